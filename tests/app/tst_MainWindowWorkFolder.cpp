/*
 * Drives the main window through choosing a work folder and copying the selected rows' files into
 * it, then checks the dialogs, the files on disk and the stored settings. Each test prepares a
 * MainWindowFixture, writes records and settings, opens the window, selects rows and triggers a
 * button. The dialogs run while that click is still in progress, so a ModalWatcher hook has to be
 * set before the click; it works the dialog and hands values back through captured locals. The
 * tests share one folder of sources and one fake launcher, whose record file tells which folders
 * were opened.
 */
#include <QtTest>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/OperationReply.h"
#include "tests/app/CommandTestSupport.h"
#include "tests/app/MainWindowFixture.h"

using namespace CommandTest;

namespace {

const QString CopyTitle = QStringLiteral("Copying Media Files to Work Folder");

// Lists a folder's file names, sorted.
QStringList folderEntries(const QString &path)
{
    // System also lists pipes and Hidden lists dot files, so a leftover of either kind in the work
    // folder fails the comparison too. A folder that does not exist gives an empty list.
    return QDir(path).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
}

// A file that cannot be opened reads as empty, the same as an empty file. openedFolders() counts
// on this when nothing has been launched and the record does not exist.
QByteArray fileContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces what the file held before, so both rows of a data-driven test can write the same name.
// The file is flushed and closed when the local object goes, before the caller continues.
bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

} // namespace

// Choosing the work folder and copying the selected records' files into it.
class tst_MainWindowWorkFolder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void choosingTheWorkFolder();
    void noWorkFolderAsksFirst();
    void copySkipsAndWarns();
    void optionIsRememberedOnlyAfterSuccess_data();
    void optionIsRememberedOnlyAfterSuccess();
    void cancelRemovesThisRunsCopies();
    void manySelectedAreGatheredFirst();

private:
    // The window on records for the given files, in table 1.
    bool openOn(MainWindowFixture &fixture, const QStringList &filePaths);
    QStringList openedFolders() const;

    // Sources shared by several tests, so their names must not clash: "c missing.wav" and
    // "gone.wav" have to stay absent for the tests that expect a warning.
    QTemporaryDir m_files;
    // Holds the fake xdg-open and its record. As a member it lasts as long as PATH points to it.
    QTemporaryDir m_bin;
    QString m_launchRecord;
};

void tst_MainWindowWorkFolder::initTestCase()
{
    QVERIFY(MainWindowFixture::createTemplate());
    QVERIFY(m_files.isValid());
    QVERIFY(m_bin.isValid());
    // Opening the folder in the file manager goes to a fake "xdg-open",
    // which writes down the folder it was given.
    m_launchRecord = m_bin.filePath(QStringLiteral("opened"));
    QFile script(m_bin.filePath(QStringLiteral("xdg-open")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // Appends one line for each launch, so two launches would show as two entries instead of the
    // second hiding the first.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + QFile::encodeName(m_launchRecord) + "\"\n");
    script.close();
    // Without the execute bit the PATH search would pass over the script and go on to a real
    // xdg-open.
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    // Put in front of the old PATH so that the fake is found first; processes started later from
    // this test inherit it.
    qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + qgetenv("PATH"));
}

// Runs before each test function and each data row, so a folder opened in one row is not counted
// in the next. On the first run there is no file to remove, which does no harm.
void tst_MainWindowWorkFolder::init()
{
    QFile::remove(m_launchRecord);
}

QStringList tst_MainWindowWorkFolder::openedFolders() const
{
    // Each record line ends with a newline, so a plain split of "/tmp/work" and its newline would
    // give a second, empty entry; skipping empty parts leaves just the folder.
    return QString::fromUtf8(fileContents(m_launchRecord)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// For tests that need no settings of their own: prepare() and open() both happen in here, which
// leaves no place to write a setting between them. Stops with false at the first step that fails.
bool tst_MainWindowWorkFolder::openOn(MainWindowFixture &fixture, const QStringList &filePaths)
{
    if (!fixture.prepare())
        return false;
    for (const QString &filePath : filePaths) {
        if (!fixture.addRecord(1, {{QStringLiteral("filePath"), filePath}}))
            return false;
    }
    // With no files there is no row 0 to wait for, so that wait is left out.
    return fixture.open() && fixture.waitForRowsCount(filePaths.size())
           && (filePaths.isEmpty() || waitForRowLoaded(fixture.view(), 0));
}

void tst_MainWindowWorkFolder::choosingTheWorkFolder()
{
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    const QString lookup = folders.filePath(QStringLiteral("lookup"));
    // Two levels deep, so that the parent, "projects", differs from both the chosen folder and the
    // first lookup folder. The check on lookupDirectory can then tell the three apart.
    const QString work = folders.filePath(QStringLiteral("projects/work"));
    QVERIFY(QDir().mkpath(lookup));
    QVERIFY(QDir().mkpath(work));

    MainWindowFixture fixture;
    QVERIFY(fixture.prepare());
    Settings(QStringLiteral("WorkFolderDialog")).setValue(QStringLiteral("lookupDirectory"), lookup);
    QVERIFY(fixture.open());

    ModalWatcher watcher;
    QString openedIn;
    QString title;
    bool parentless = false;
    // Runs inside the click below. A check that fails in a hook returns from the hook only, not
    // from the test function, so most values are noted here and compared after the click.
    watcher.fileDialogHook = [&](QFileDialog *dialog) {
        openedIn = dialog->directory().absolutePath();
        title = dialog->windowTitle();
        parentless = !dialog->parentWidget();
        QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
        dialog->setDirectory(work);
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog *>(dialog)->accept();
    };
    fixture.widget<QAbstractButton>("workFolderButton")->click();
    QCOMPARE(title, QStringLiteral("Choose Work Folder"));
    QVERIFY(parentless);
    QCOMPARE(openedIn, lookup);
    // Choosing projects/work stores projects: the lookup folder becomes the parent of the choice,
    // not the choice itself.
    QCOMPARE(Settings(QStringLiteral("WorkFolderDialog")).value(QStringLiteral("lookupDirectory")).toString(),
             folders.filePath(QStringLiteral("projects")));
    // Saved by the save-state timer about a second later.
    QVERIFY(fixture.waitFor([&] {
        return Settings(QStringLiteral("MainWindow")).value(QStringLiteral("workFolderPath")).toString() == work;
    }));

    // After a restart the dialog opens in the work folder; cancelling it
    // changes nothing.
    QVERIFY(fixture.reopen());
    watcher.fileDialogHook = [&](QFileDialog *dialog) {
        openedIn = dialog->directory().absolutePath();
        dialog->reject();
    };
    fixture.widget<QAction>("workFolderAction")->trigger();
    // lookupDirectory holds projects at this point, so opening in projects/work shows that a work
    // folder already set comes before it.
    QCOMPARE(openedIn, work);
    QCOMPARE(Settings(QStringLiteral("WorkFolderDialog")).value(QStringLiteral("lookupDirectory")).toString(),
             folders.filePath(QStringLiteral("projects")));
}

// Nothing sets workFolderPath here, so the copy has to ask for a folder first. Rejecting that
// dialog must end the action before an operation dialog appears.
void tst_MainWindowWorkFolder::noWorkFolderAsksFirst()
{
    const QString source = m_files.filePath(QStringLiteral("ask.wav"));
    QVERIFY(writeFile(source, "ask"));
    MainWindowFixture fixture;
    QVERIFY(openOn(fixture, {source}));
    selectRows(fixture.view(), 0, 0);

    ModalWatcher watcher;
    int asked = 0;
    watcher.fileDialogHook = [&asked](QFileDialog *dialog) {
        ++asked;
        dialog->reject();
    };
    fixture.widget<QAbstractButton>("copyToWorkFolderButton")->click();
    QCOMPARE(asked, 1);
    QVERIFY(watcher.operationDialogTitles.isEmpty());
}

// Four sources cover the outcomes: two are copied, one meets a file of the same name and one does
// not exist. Neither problem may stop the files that follow.
void tst_MainWindowWorkFolder::copySkipsAndWarns()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString copied = m_files.filePath(QStringLiteral("a door.wav"));
    const QString taken = m_files.filePath(QStringLiteral("b wind.wav"));
    const QString missing = m_files.filePath(QStringLiteral("c missing.wav"));
    const QString alsoCopied = m_files.filePath(QStringLiteral("d rain.wav"));
    QVERIFY(writeFile(copied, "door"));
    QVERIFY(writeFile(taken, "new wind"));
    QVERIFY(writeFile(alsoCopied, "rain"));
    // In the work folder a file of the same name waits, with other contents.
    const QString existing = work.filePath(QStringLiteral("b wind.wav"));
    QVERIFY(writeFile(existing, "old wind"));

    MainWindowFixture fixture;
    QVERIFY(fixture.prepare());
    Settings(QStringLiteral("MainWindow")).setValue(QStringLiteral("workFolderPath"), work.path());
    for (const QString &path : {copied, taken, missing, alsoCopied})
        QVERIFY(fixture.addRecord(1, {{QStringLiteral("filePath"), path}}));
    QVERIFY(fixture.open());
    QVERIFY(fixture.waitForRowsCount(4));
    selectRows(fixture.view(), 0, 3);

    ModalWatcher watcher;
    QStringList warnings;
    QString caption;
    bool optionShown = false;
    watcher.operationDialogHook = [&](OperationDialog *dialog) {
        // One button serves both purposes: it cancels while the copy runs and reads "Finish" once
        // the copy is over. Waiting for the text keeps the click from being a cancel.
        QAbstractButton *button = buttonOfRole(dialog->findChild<QDialogButtonBox *>(), QDialogButtonBox::RejectRole);
        // With warnings the dialog stays open until the user closes it.
        QVERIFY(QTest::qWaitFor([button] { return button->text() == QLatin1String("Finish"); }, 30000));
        warnings = dialog->findChild<QPlainTextEdit *>(QStringLiteral("warningsConsole"))
                       ->toPlainText()
                       .split(QLatin1Char('\n'));
        caption = dialog->findChild<QLabel *>(QStringLiteral("progressLabel"))->text();
        // Asks whether the box would show along with its dialog, so the answer does not depend on
        // the dialog itself being on screen.
        optionShown = dialog->findChild<QCheckBox *>(QStringLiteral("optionCheckBox"))->isVisibleTo(dialog);
        button->click();
    };
    fixture.widget<QAbstractButton>("copyToWorkFolderButton")->click();

    QCOMPARE(watcher.operationDialogTitles, QStringList{CopyTitle});
    QVERIFY(!watcher.operationDialogsHadParent);
    QVERIFY(optionShown);
    // The warnings come in the order the files were handled. Sorting puts "Invalid" before
    // "Target" whatever that order was.
    warnings.sort();
    QCOMPARE(warnings, (QStringList{QStringLiteral("Invalid source file: ") + missing,
                                    QStringLiteral("Target file with the same name exists: ") + existing}));
    // Four selected, less one missing and one name clash, leaves 2 copied and 2 warnings.
    QCOMPARE(caption, QStringLiteral("Files copied: 2 of 4 (warnings: 2)"));
    QCOMPARE(folderEntries(work.path()),
             (QStringList{QStringLiteral("a door.wav"), QStringLiteral("b wind.wav"), QStringLiteral("d rain.wav")}));
    // The source holds "new wind", so an overwrite would show here.
    QCOMPARE(fileContents(existing), QByteArray("old wind"));
    QCOMPARE(fileContents(work.filePath(QStringLiteral("a door.wav"))), QByteArray("door"));
    QCOMPARE(fileContents(work.filePath(QStringLiteral("d rain.wav"))), QByteArray("rain"));
    // The option was left unchecked: stored as such, and nothing opened.
    QCOMPARE(Settings(QStringLiteral("FilesCopyDialog")).value(QStringLiteral("openFolderInSystemFileManager")),
             QVariant(false));
    QVERIFY(openedFolders().isEmpty());
}

void tst_MainWindowWorkFolder::optionIsRememberedOnlyAfterSuccess_data()
{
    QTest::addColumn<bool>("validFolder");
    QTest::addColumn<QString>("error");

    QTest::newRow("a copy that finished: remembered, folder opened") << true << QString();
    QTest::newRow("a work folder that is gone: not remembered")
        << false << QStringLiteral("Target directory is not valid: %1");
}

void tst_MainWindowWorkFolder::optionIsRememberedOnlyAfterSuccess()
{
    QFETCH(bool, validFolder);
    QFETCH(QString, error);

    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    const QString work = folders.filePath(QStringLiteral("work"));
    if (validFolder)
        QVERIFY(QDir().mkpath(work));
    // The folder's path is known only at run time, so the data row carries %1 and it is filled in
    // here.
    error = error.arg(work);
    const QString source = m_files.filePath(QStringLiteral("option.wav"));
    QVERIFY(writeFile(source, "option"));
    const QString gone = m_files.filePath(QStringLiteral("gone.wav"));

    MainWindowFixture fixture;
    QVERIFY(fixture.prepare());
    Settings(QStringLiteral("MainWindow")).setValue(QStringLiteral("workFolderPath"), work);
    // A missing source keeps the dialog open for the user's click.
    for (const QString &path : {source, gone})
        QVERIFY(fixture.addRecord(1, {{QStringLiteral("filePath"), path}}));
    QVERIFY(fixture.open());
    QVERIFY(fixture.waitForRowsCount(2));
    selectRows(fixture.view(), 0, 1);

    ModalWatcher watcher;
    QString lastLine;
    watcher.operationDialogHook = [&](OperationDialog *dialog) {
        QCheckBox *option = dialog->findChild<QCheckBox *>(QStringLiteral("optionCheckBox"));
        QCOMPARE(option->text(), QStringLiteral("Open work folder when finished"));
        // Needs settings without a stored value from an earlier test or row, since this box would
        // otherwise start from that value.
        QVERIFY(!option->isChecked());
        option->click();
        QAbstractButton *button = buttonOfRole(dialog->findChild<QDialogButtonBox *>(), QDialogButtonBox::RejectRole);
        QVERIFY(QTest::qWaitFor([button] { return button->text() == QLatin1String("Finish"); }, 30000));
        // In the valid row the missing source gives the only warning. In the other row the message
        // about the folder has to be the last one.
        lastLine = dialog->findChild<QPlainTextEdit *>(QStringLiteral("warningsConsole"))
                       ->toPlainText()
                       .split(QLatin1Char('\n'))
                       .last();
        button->click();
    };
    fixture.widget<QAbstractButton>("copyToWorkFolderButton")->click();

    QCOMPARE(watcher.operationDialogTitles, QStringList{CopyTitle});
    const QVariant stored =
        Settings(QStringLiteral("FilesCopyDialog")).value(QStringLiteral("openFolderInSystemFileManager"));
    if (validFolder) {
        QCOMPARE(lastLine, QStringLiteral("Invalid source file: ") + gone);
        QCOMPARE(stored, QVariant(true));
        // The fake xdg-open is a separate process and writes its line in its own time, so this
        // check is repeated until it holds or 20 seconds pass.
        QTRY_COMPARE_WITH_TIMEOUT(openedFolders(), QStringList{work}, 20000);
        QCOMPARE(folderEntries(work), QStringList{QStringLiteral("option.wav")});
    } else {
        QCOMPARE(lastLine, error);
        // An invalid value means the key is absent, which is not the same as a stored false.
        QVERIFY(!stored.isValid());
        QVERIFY(openedFolders().isEmpty());
        QVERIFY(!QFileInfo::exists(work));
    }
}

void tst_MainWindowWorkFolder::cancelRemovesThisRunsCopies()
{
    // Ten sources; the seventh and the sixth (fourth and fifth in the
    // table's descending path order) are pipes: opening one waits until this
    // test opens its other end. The copy is let into the first, cancelled,
    // and only then let into the second, so that it cannot run to its end
    // before it sees the cancel.
    QTemporaryDir sources;
    QTemporaryDir work;
    QVERIFY(sources.isValid());
    QVERIFY(work.isValid());
    QStringList paths;
    for (int n = 1; n <= 10; ++n) {
        // Padded to two digits, so 7 gives s07.wav and sorting by name equals sorting by number.
        // Unpadded, s10 would sort before s2 and the pipes would land on other rows.
        const QString path = sources.filePath(QStringLiteral("s%1.wav").arg(n, 2, 10, QLatin1Char('0')));
        if (n == 7 || n == 6)
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            QVERIFY(writeFile(path, QByteArray::number(n)));
        paths << path;
    }
    // Was there before the copy, so it must survive when the cancelled run removes its own files.
    const QString before = work.filePath(QStringLiteral("before.wav"));
    QVERIFY(writeFile(before, "before"));

    MainWindowFixture fixture;
    QVERIFY(fixture.prepare());
    Settings(QStringLiteral("MainWindow")).setValue(QStringLiteral("workFolderPath"), work.path());
    for (const QString &path : qAsConst(paths))
        QVERIFY(fixture.addRecord(1, {{QStringLiteral("filePath"), path}}));
    QVERIFY(fixture.open());
    QVERIFY(fixture.waitForRowsCount(10));
    QVERIFY(waitForRowLoaded(fixture.view(), 0));
    // Descending order gives s10, s09, s08, s07, so row 3 is s07, the first pipe. The counts
    // checked at the end rest on three plain files coming before it.
    QCOMPARE(rowRecord(fixture.view(), 3).filePath(), paths.at(6));
    selectRows(fixture.view(), 0, 9);

    const QByteArray pipe = QFile::encodeName(paths.at(6));
    const QByteArray secondPipe = QFile::encodeName(paths.at(5));
    // The handshake between the threads: the writer sets reading once the copy has opened the
    // first pipe, the hook sets release after clicking cancel, and the test sets stop once the
    // click has returned.
    std::atomic<bool> reading{false};
    std::atomic<bool> release{false};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // Opens once the copy opens the first pipe.
        const int fd = ::open(pipe.constData(), O_WRONLY);
        reading = true;
        // While this end stays open and sends nothing, the copy's read cannot reach the end of the
        // file. Closing it gives end of file and lets the copy go on.
        while (!release)
            std::this_thread::yield();
        if (fd >= 0)
            ::close(fd);
        // The second pipe: once the copy waits on it (when it did not stop
        // before it).
        while (!stop) {
            // With O_NONBLOCK, opening a pipe for writing fails until a reader has it open, so
            // success means the copy is at the second pipe. A blocking open would hang the thread
            // for good if the copy had stopped earlier.
            const int second = ::open(secondPipe.constData(), O_WRONLY | O_NONBLOCK);
            if (second >= 0) {
                ::close(second);
                break;
            }
            std::this_thread::yield();
        }
    });

    ModalWatcher watcher;
    QList<int> progress;
    bool canceledInTime = false;
    watcher.operationDialogHook = [&](OperationDialog *dialog) {
        OperationReply *reply = fixture.window()->findChild<OperationReply *>();
        QVERIFY(reply);
        // Values sent before this connection are not recorded, so the checks below look only at
        // the end of the list. With the dialog as context, the connection ends when the dialog is
        // destroyed.
        connect(reply, &OperationReply::progress, dialog, [&progress](int value, int) { progress << value; });
        // qWaitFor keeps handling events, so the window and the reply go on working during the
        // wait.
        canceledInTime = QTest::qWaitFor([&] { return reading.load(); }, 30000);
        buttonOfRole(dialog->findChild<QDialogButtonBox *>(), QDialogButtonBox::RejectRole)->click();
        release = true;
    };
    fixture.widget<QAbstractButton>("copyToWorkFolderButton")->click();
    // The dialog is done by now, so nothing will open the second pipe any more and the writer can
    // stop trying.
    stop = true;
    // A non-blocking open for reading succeeds at once and frees the writer from its own open. The
    // descriptor is kept until after the join, so that the writer is sure to find a reader. The
    // join comes before QFAIL because returning with a joinable std::thread ends the program.
    if (!reading) {
        // The copy never reached the pipe: let the writer go.
        const int fd = ::open(pipe.constData(), O_RDONLY | O_NONBLOCK);
        release = true;
        writer.join();
        ::close(fd);
        QFAIL("the copy did not reach the pipe");
    }
    // Joined before the checks below, since a failing one returns from the function.
    writer.join();

    QVERIFY(canceledInTime);
    QCOMPARE(watcher.operationDialogTitles, QStringList{CopyTitle});
    // Four copies were made (five when the copy already waited on the second
    // pipe); the removal counts them down to 0.
    QString seen;
    for (int value : qAsConst(progress))
        seen += QString::number(value) + QLatin1Char(' ');
    QVERIFY2(progress.size() >= 4, qPrintable(seen));
    // Removing four copies reports 3, 2, 1, 0 and removing five reports 4, 3, 2, 1, 0; the last
    // four values are the same either way.
    QCOMPARE(progress.mid(progress.size() - 4), (QList<int>{3, 2, 1, 0}));
    QCOMPARE(folderEntries(work.path()), QStringList{QStringLiteral("before.wav")});
    QCOMPARE(fileContents(before), QByteArray("before"));
    // Not remembered after a cancel.
    QVERIFY(!Settings(QStringLiteral("FilesCopyDialog")).contains(QStringLiteral("openFolderInSystemFileManager")));
}

// With 501 rows selected, a gathering dialog has to come before the copying dialog, and the copy
// must still receive the whole selection.
void tst_MainWindowWorkFolder::manySelectedAreGatheredFirst()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    MainWindowFixture fixture;
    QVERIFY(fixture.prepare());
    Settings(QStringLiteral("MainWindow")).setValue(QStringLiteral("workFolderPath"), work.path());
    // Files that do not exist: each gives a warning, nothing is copied.
    QVERIFY(addManyRecords(fixture.catalogueFileName(), 1, 501));
    QVERIFY(fixture.open());
    QVERIFY(fixture.waitForRowsCount(501));
    selectRows(fixture.view(), 0, 500);

    ModalWatcher watcher;
    int warnings = 0;
    watcher.operationDialogHook = [&](OperationDialog *dialog) {
        // The hook is called for the gathering dialog as well. That one is left alone, to close by
        // itself.
        if (dialog->windowTitle() != CopyTitle)
            return;
        QAbstractButton *button = buttonOfRole(dialog->findChild<QDialogButtonBox *>(), QDialogButtonBox::RejectRole);
        QVERIFY(QTest::qWaitFor([button] { return button->text() == QLatin1String("Finish"); }, 30000));
        // Each warning is one line and so one text block, which makes 501 missing files count as
        // 501. An empty console would count as 1, not 0.
        warnings = dialog->findChild<QPlainTextEdit *>(QStringLiteral("warningsConsole"))->blockCount();
        button->click();
    };
    fixture.widget<QAbstractButton>("copyToWorkFolderButton")->click();
    QCOMPARE(watcher.operationDialogTitles, (QStringList{QStringLiteral("Gathering Selected Items"), CopyTitle}));
    QCOMPARE(warnings, 501);
    QVERIFY(folderEntries(work.path()).isEmpty());
}

// The class with Q_OBJECT is defined in this .cpp, so its moc code has to be included after the
// definition.
QTEST_MAIN(tst_MainWindowWorkFolder)
#include "tst_MainWindowWorkFolder.moc"
