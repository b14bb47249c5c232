// The main window's scanning and library commands on a real catalogue: the
// scan from the menu and from dropped files with the "last scanned" option,
// a drop during a scan, a cancelled scan, the rules file and its editor, the
// re-evaluation and the search and replace. Audio files are made with sox.

#include <QAction>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include "CatalogueFixture.h"
#include "MainWindowFixture.h"
#include "ModalDialogDriver.h"
#include "dialogs/LibraryEvaluationRulesDialog.h"
#include "dialogs/SearchAndReplaceDialog.h"

namespace {

// Looked up in the fixture's data folder. The built-in rules are a resource with the same file
// name.
const QString RulesFileName = QStringLiteral("LibraryEvaluationRules.txt");

// count short WAV files "<prefix><n>.wav" in the folder; false when sox fails.
bool makeSounds(const QString &folder, const QString &prefix, int count)
{
    // Creates missing parent folders too and succeeds when the folder is already there.
    QDir().mkpath(folder);
    for (int n = 1; n <= count; ++n) {
        // For the prefix "DOOR_" and n = 2 this gives "DOOR_2.wav".
        const QString path = QDir(folder).filePath(QStringLiteral("%1%2.wav").arg(prefix).arg(n));
        // Blocks until sox has ended. A program that cannot be started or that crashes gives a
        // negative code, so both count as failures as well. The arguments ask for 0.2 seconds of a
        // 440 Hz sine, without an input file, as 16-bit stereo at 48000 Hz.
        const int code = QProcess::execute(QStringLiteral("sox"),
                                           {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
                                            QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
                                            QStringLiteral("16"), path, QStringLiteral("synth"), QStringLiteral("0.2"),
                                            QStringLiteral("sine"), QStringLiteral("440")});
        if (code != 0)
            return false;
    }
    return true;
}

// Drops the local paths on the record table as a file manager does.
void dropPaths(MetaDataView *view, const QStringList &paths)
{
    // The two events only point to this object, which ends with the function. sendEvent delivers
    // at once, so the view has to take what it needs before the call returns.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    // The application delivers a drop to the widget that took the drag's entry.
    const QPoint where = view->viewport()->rect().center();
    QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QDropEvent drop(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
}

// Opens the settings anew on each call, so a check sees what is stored at that moment and not a
// value held by the window.
QVariant scanSetting(const QString &key)
{
    return Settings(QStringLiteral("ScanDialog")).value(key);
}

// Values are compared as text: a count of five comes back as "5" and a NULL as an empty string.
QStringList column(const QString &fileName, const QString &statement)
{
    DatabaseTest::Inspector inspector(fileName);
    QStringList values;
    for (const QVariant &value : inspector.column(statement))
        values << value.toString();
    return values;
}

// Sorting by id keeps the order in which the records were added, so the expected lists can be
// written in that order.
QStringList libraries(const QString &fileName)
{
    return column(fileName, QStringLiteral("SELECT library FROM MetaData1 ORDER BY id"));
}

// A folder bound read-only onto itself for as long as the object lives.
class ReadOnlyFolder
{
public:
    // Takes two mounts, because Linux ignores the read-only flag while a bind mount is being made
    // and applies it only on a remount. Both need the right to mount; where it is missing, error()
    // holds the system's text and the caller decides what to do.
    explicit ReadOnlyFolder(const QString &folder)
        : m_path(QFile::encodeName(folder))
    {
        if (::mount(m_path.constData(), m_path.constData(), nullptr, MS_BIND, nullptr) != 0) {
            // errno is read straight after the failed call, before another call can change it.
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        // Set before the remount, so that the destructor also removes a bind mount which could not
        // be made read-only.
        m_mounted = true;
        if (::mount(nullptr, m_path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }

    // MNT_DETACH takes the mount away even while files below it are open. The folder itself was
    // only covered, so its content reappears with its former access rights.
    ~ReadOnlyFolder()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }

    // Empty when both mounts succeeded, which means that the folder is read-only now.
    QString error() const { return m_error; }

private:
    QByteArray m_path;
    QString m_error;
    bool m_mounted = false;
};

} // namespace

// Each test opens its own window, while the sound files are made once and shared. A
// ModalDialogDriver answers the dialogs through its hooks and lists them in the order they appear.
// The hooks run inside the modal loops that a command starts, so they have to be set before the
// command, and whatever they refer to has to outlive it.
class tst_MainWindowScanning : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void scanFromMenu_data();
    void scanFromMenu();
    void scanByDrop();
    void dropDuringScanIsIgnored();
    void cancelledScanChangesNothing();

    void rulesShownInEditor_data();
    void rulesShownInEditor();
    void rulesSaved_data();
    void rulesSaved();
    void rulesWriteFailure();
    void evaluationResult_data();
    void evaluationResult();

    void searchAndReplace();
    void searchAndReplaceInView();

private:
    // The expected numbers come from this folder: Library/A holds 3 files and Library/B holds 2.
    // It is removed together with the test object.
    QTemporaryDir m_sounds;
    QString m_folderA;
    QString m_folderB;
};

void tst_MainWindowScanning::initTestCase()
{
    QVERIFY(MainWindowFixture::createTemplate());
    QVERIFY(m_sounds.isValid());
    // Both folders share the parent Library, which is the folder the next file dialog is expected
    // to open in after A was scanned.
    m_folderA = m_sounds.filePath(QStringLiteral("Library/A"));
    m_folderB = m_sounds.filePath(QStringLiteral("Library/B"));
    QVERIFY(makeSounds(m_folderA, QStringLiteral("DOOR_"), 3));
    QVERIFY(makeSounds(m_folderB, QStringLiteral("WIND_"), 2));
}

// The table starts with 2 records and the scan of folder A adds 3. Showing all records therefore
// gives 5 rows, and showing the last scan gives 3.
void tst_MainWindowScanning::scanFromMenu_data()
{
    QTest::addColumn<bool>("lastScannedShown");
    QTest::addColumn<bool>("optionChecked");
    QTest::addColumn<bool>("lastScannedAfter");
    QTest::addColumn<int>("rowsAfter");

    QTest::newRow("option checked on All: switches to the last scan") << false << true << true << 3;
    QTest::newRow("option checked on Last Scanned: re-queried") << true << true << true << 3;
    QTest::newRow("option unchecked on All: re-queried") << false << false << false << 5;
}

void tst_MainWindowScanning::scanFromMenu()
{
    QFETCH(bool, lastScannedShown);
    QFETCH(bool, optionChecked);
    QFETCH(bool, lastScannedAfter);
    QFETCH(int, rowsAfter);

    MainWindowFixture fixture;
    QVERIFY(fixture.prepare());
    QVERIFY(fixture.addRecords(1, 2));
    // Stores the opposite of what the test will choose. The dialog then has to show the stored
    // state, and the choice has to be saved, for the checks below to pass.
    Settings(QStringLiteral("ScanDialog")).setValue(QStringLiteral("showLastScannedOnly"), !optionChecked);
    QVERIFY(fixture.open());
    QVERIFY(fixture.waitForRowsCount(2));
    auto *lastScannedButton = fixture.widget<QAbstractButton>("viewLastScannedButton");
    if (lastScannedShown) {
        // The two prepared records appear in this view as well, so the number of rows stays 2.
        lastScannedButton->click();
        QVERIFY(fixture.waitForRowsCount(2));
    }

    ModalDialogDriver driver;
    QString startFolder;
    driver.fileDialog = [&](QFileDialog *dialog) {
        // Taken before a folder is chosen, as choosing may move the dialog elsewhere.
        startFolder = dialog->directory().absolutePath();
        QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
        QVERIFY(dialog->testOption(QFileDialog::ReadOnly));
        ModalDialogDriver::choose(dialog, m_folderA);
    };
    // Starts with the value that would be wrong. If the hook never ran, the comparison with
    // !optionChecked would fail.
    bool optionShownChecked = optionChecked;
    driver.operationDialog = [&](OperationDialog *dialog) {
        optionShownChecked = dialog->isOptionChecked();
        dialog->findChild<QCheckBox *>(QStringLiteral("optionCheckBox"))->setChecked(optionChecked);
    };
    // The click runs the file dialog and then the scan, and returns when both are closed, so the
    // results are checked right after it.
    fixture.widget<QAbstractButton>("scanFilesButton")->click();

    QCOMPARE(startFolder, QDir::homePath());
    QCOMPARE(driver.classNames(), QStringList({"QFileDialog", "OperationDialog"}));
    QCOMPARE(driver.seen().at(1).title, QStringLiteral("Scanning Media Files"));
    QCOMPARE(driver.seen().at(1).text, QStringLiteral("Files scanned: 3 of 3"));
    QCOMPARE(optionShownChecked, !optionChecked); // the remembered state
    // What is stored is the parent of the scanned folder, not the folder itself: scanning
    // Library/A stores Library.
    QCOMPARE(scanSetting(QStringLiteral("lookupDirectory")).toString(), QFileInfo(m_folderA).path());
    QCOMPARE(scanSetting(QStringLiteral("showLastScannedOnly")).toBool(), optionChecked);
    QCOMPARE(lastScannedButton->isChecked(), lastScannedAfter);
    QVERIFY(fixture.waitForRowsCount(rowsAfter));
    // 2 records from before plus 3 scanned. The file is asked because the view may be limited to
    // the last scan.
    QCOMPARE(column(fixture.catalogueFileName(), QStringLiteral("SELECT COUNT(*) FROM MetaData1")),
             QStringList{QStringLiteral("5")});

    // The next dialog opens in the folder above the one scanned.
    driver.fileDialog = [&](QFileDialog *dialog) {
        startFolder = dialog->directory().absolutePath();
        // Queued, so that the dialog is rejected after the hook has returned and not from within
        // it.
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    };
    fixture.widget<QAction>("scanFilesAction")->trigger();
    QCOMPARE(startFolder, QFileInfo(m_folderA).path());
    // Still the one from the first run: cancelling the file dialog starts no scan.
    QCOMPARE(driver.count(QStringLiteral("OperationDialog")), 1);
}

void tst_MainWindowScanning::scanByDrop()
{
    MainWindowFixture fixture;
    QVERIFY(fixture.open());
    QVERIFY(fixture.waitForRowsCount(0));

    ModalDialogDriver driver;
    QSignalSpy requested(fixture.view(), &MetaDataView::scanRequested);
    // A folder and a single file in one drop: 3 files from A and WIND_1.wav make 4. WIND_2.wav
    // lies beside it and has to be left out.
    dropPaths(fixture.view(), {m_folderA, QDir(m_folderB).filePath(QStringLiteral("WIND_1.wav"))});
    // wait() only accepts a signal that arrives after it was called. The view therefore has to
    // announce the scan once the drop event is over; a signal sent during the drop would make this
    // fail.
    QVERIFY(requested.wait());
    QTRY_COMPARE_WITH_TIMEOUT(driver.count(QStringLiteral("OperationDialog")), 1, 30000);
    // The dialog is counted when it appears, so its end has to be awaited separately.
    QVERIFY(fixture.waitFor([&] { return !QApplication::activeModalWidget(); }));

    QCOMPARE(driver.seen().at(0).text, QStringLiteral("Files scanned: 4 of 4"));
    // This test stores nothing for the option, and the scan ends with the last scanned records on
    // show.
    QVERIFY(fixture.widget<QAbstractButton>("viewLastScannedButton")->isChecked());
    QVERIFY(fixture.waitForRowsCount(4));
    QCOMPARE(libraries(fixture.catalogueFileName()).size(), 4);
}

void tst_MainWindowScanning::dropDuringScanIsIgnored()
{
    MainWindowFixture fixture;
    QVERIFY(fixture.open());
    QVERIFY(fixture.waitForRowsCount(0));

    // The first scan waits behind the held store until the second drop has
    // been announced while its dialog is open. The window takes each
    // announcement before this test does, so the first one reaches the test
    // only after its scan has ended.
    CatalogueFixture::StoreGate gate(fixture.view()->database());
    // Held before the first drop, so the scan cannot finish before its dialog has been used for
    // the second drop.
    gate.hold();
    int requests = 0;
    // The first drop opens the dialog, whose hook drops folder B. That second announcement reaches
    // this counter first, makes it 1 and releases the store. The scan can then finish, the window
    // returns from the first announcement, and the counter goes to 2.
    connect(fixture.view(), &MetaDataView::scanRequested, this, [&] {
        ++requests;
        gate.release();
    });
    ModalDialogDriver driver;
    int dialogs = 0;
    driver.operationDialog = [&](OperationDialog *) {
        // Only the first dialog drops again; without the condition, each scan would start another
        // one.
        if (++dialogs == 1)
            dropPaths(fixture.view(), {m_folderB});
        else
            gate.release(); // a second scan: let both end, and fail below
    };
    dropPaths(fixture.view(), {m_folderA});

    // Both announcements have arrived, so the second drop was really seen and not merely late.
    QTRY_COMPARE_WITH_TIMEOUT(requests, 2, 30000);
    QVERIFY(fixture.waitFor([&] { return !QApplication::activeModalWidget(); }));
    QCOMPARE(driver.count(QStringLiteral("OperationDialog")), 1);
    QVERIFY(fixture.waitForRowsCount(3));
    // The names show which drop was carried out: the files of folder A, none from B.
    QCOMPARE(column(fixture.catalogueFileName(), QStringLiteral("SELECT fileName FROM MetaData1 ORDER BY fileName")),
             QStringList({"DOOR_1.wav", "DOOR_2.wav", "DOOR_3.wav"}));

    // Once the dialog is closed, a drop scans again.
    dropPaths(fixture.view(), {m_folderB});
    // This dialog is the second one for the hook, so it drops nothing more.
    QTRY_COMPARE_WITH_TIMEOUT(driver.count(QStringLiteral("OperationDialog")), 2, 30000);
    QVERIFY(fixture.waitFor([&] { return !QApplication::activeModalWidget(); }));
    // 3 files from the first scan and 2 from this one.
    QCOMPARE(column(fixture.catalogueFileName(), QStringLiteral("SELECT COUNT(*) FROM MetaData1")),
             QStringList{QStringLiteral("5")});
}

void tst_MainWindowScanning::cancelledScanChangesNothing()
{
    MainWindowFixture fixture;
    QVERIFY(fixture.prepare());
    QVERIFY(fixture.addRecords(1, 2));
    Settings(QStringLiteral("ScanDialog")).setValue(QStringLiteral("showLastScannedOnly"), false);
    QVERIFY(fixture.open());
    QVERIFY(fixture.waitForRowsCount(2));
    // A text copy of the table contents, so that a change to any value in it is found and not just
    // a different number of records.
    const QString before = DatabaseTest::tableText(fixture.catalogueFileName());

    CatalogueFixture::StoreGate gate(fixture.view()->database());
    // While the store is held, the scan cannot get ahead of the click on Cancel.
    gate.hold();
    ModalDialogDriver driver;
    driver.operationDialog = [&](OperationDialog *dialog) {
        // The option is changed before cancelling, so the check further down can tell whether a
        // cancelled dialog still saves it.
        dialog->findChild<QCheckBox *>(QStringLiteral("optionCheckBox"))->setChecked(true);
        // Cancelled before the store has even started the scan.
        ModalDialogDriver::button(dialog, QDialogButtonBox::RejectRole)->click();
        // Comes after the click, so the store finds the scan already cancelled when it gets to it.
        gate.release();
    };
    dropPaths(fixture.view(), {m_folderA});
    QTRY_COMPARE_WITH_TIMEOUT(driver.count(QStringLiteral("OperationDialog")), 1, 30000);
    QVERIFY(fixture.waitFor([&] { return !QApplication::activeModalWidget(); }));

    QCOMPARE(DatabaseTest::tableText(fixture.catalogueFileName()), before);
    // The box was checked in the dialog, but the stored value is still the one set at the start.
    QCOMPARE(scanSetting(QStringLiteral("showLastScannedOnly")).toBool(), false);
    QVERIFY(fixture.widget<QAbstractButton>("viewAllButton")->isChecked());
    QCOMPARE(fixture.view()->actualRowsCount(), 2);
}

void tst_MainWindowScanning::rulesShownInEditor_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("shown");

    // Read from the resource itself, so that the expected text follows the built-in rules when
    // they are edited. Its byte-order mark is verified first, because removing three bytes would
    // otherwise cut into the rules.
    QFile builtIn(QStringLiteral(":/Resources/LibraryEvaluationRules.txt"));
    QVERIFY(builtIn.open(QIODevice::ReadOnly));
    QByteArray builtInRules = builtIn.readAll();
    QVERIFY(builtInRules.startsWith("\xEF\xBB\xBF"));
    builtInRules.remove(0, 3);

    QTest::newRow("no rules file: the built-in rules, without their mark")
        << false << QByteArray() << QString::fromUtf8(builtInRules);
    // The literal is in two pieces because a hex escape takes in all hex digits that follow: the D
    // of "Doors" would become part of the last escape.
    QTest::newRow("a byte-order mark is dropped") << true
                                                  << QByteArray("\xEF\xBB\xBF"
                                                                "Doors: ^DOOR_\n")
                                                  << QStringLiteral("Doors: ^DOOR_\n");
    QTest::newRow("UTF-8 without a mark") << true
                                          << QByteArray("Gr\xC3\xBC"
                                                        "n: ^GR\n")
                                          << QString::fromUtf8("Gr\xC3\xBC"
                                                               "n: ^GR\n");
    // The length is given because a byte array made from a plain literal would end at the zero
    // byte. 6 bytes before it, the zero byte and 6 after it make 13.
    QTest::newRow("a zero byte ends the text")
        << true << QByteArray("A: ^a\n\0B: ^b\n", 13) << QStringLiteral("A: ^a\n");
    // Differs from the first row only in that the file exists, so an empty file and a missing one
    // have to be told apart.
    QTest::newRow("an empty file: no rules, not the built-in ones") << true << QByteArray() << QString();
}

void tst_MainWindowScanning::rulesShownInEditor()
{
    QFETCH(bool, fileExists);
    QFETCH(QByteArray, content);
    QFETCH(QString, shown);

    MainWindowFixture fixture;
    QVERIFY(fixture.prepare());
    // The file is written after prepare has set up the data folder and before the window opens. It
    // closes at the end of this block, which puts the content on disk.
    if (fileExists) {
        QFile file(QDir(fixture.dataFolder()).filePath(RulesFileName));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), qint64(content.size()));
    }
    QVERIFY(fixture.open());

    ModalDialogDriver driver;
    QString rules;
    driver.otherDialog = [&](QDialog *dialog) {
        // Read while the dialog is open; rejecting it afterwards leaves the rules unsaved.
        rules = qobject_cast<LibraryEvaluationRulesDialog *>(dialog)->rules();
        dialog->reject();
        return true;
    };
    fixture.widget<QAction>("libraryEvaluationRulesAction")->trigger();
    QCOMPARE(driver.classNames(), QStringList{"LibraryEvaluationRulesDialog"});
    QCOMPARE(rules, shown);
    // Looking at the rules must not create the file: after the first data row there is still none.
    QCOMPARE(QFileInfo::exists(QDir(fixture.dataFolder()).filePath(RulesFileName)), fileExists);
}

void tst_MainWindowScanning::rulesSaved_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QStringList>("librariesAfter");
    QTest::addColumn<QStringList>("dialogs");

    // The libraries are listed in the order of the records: DOOR_1, WIND_1, Other. After a plain
    // Save they are as they were added.
    QTest::newRow("Save: written, nothing evaluated")
        << int(QDialogButtonBox::Save) << QStringList({"", "Old", ""}) << QStringList{"LibraryEvaluationRulesDialog"};
    // DOOR_1 goes from empty to "Doors" and WIND_1 from "Old" to "Winds", while Other matches no
    // rule and stays empty. That makes the two evaluations the message reports.
    QTest::newRow("Save and evaluate: evaluated with the text written")
        << int(QDialogButtonBox::SaveAll) << QStringList({"Doors", "Winds", ""})
        << QStringList({"LibraryEvaluationRulesDialog", "OperationDialog", "QMessageBox"});
}

void tst_MainWindowScanning::rulesSaved()
{
    QFETCH(int, button);
    QFETCH(QStringList, librariesAfter);
    QFETCH(QStringList, dialogs);

    MainWindowFixture fixture;
    QVERIFY(fixture.prepare());
    QVERIFY(fixture.addRecord(1, {{"filePath", "/sfx/DOOR_1.wav"}, {"library", ""}}));
    QVERIFY(fixture.addRecord(1, {{"filePath", "/sfx/WIND_1.wav"}, {"library", "Old"}}));
    QVERIFY(fixture.addRecord(1, {{"filePath", "/sfx/Other.wav"}, {"library", ""}}));
    QVERIFY(fixture.open());
    QVERIFY(fixture.waitForRowsCount(3));

    // The last rule line is a comment with accented letters, so the written bytes show the
    // encoding as well as the text.
    const QString rules = QString::fromUtf8("Doors: ^DOOR_\nWinds: ^WIND_\n# \xC3\xA9t\xC3\xA9\n");
    ModalDialogDriver driver;
    driver.otherDialog = [&](QDialog *dialog) {
        dialog->findChild<QPlainTextEdit *>(QStringLiteral("rulesEdit"))->setPlainText(rules);
        dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))
            ->button(QDialogButtonBox::StandardButton(button))
            ->click();
        return true;
    };
    fixture.widget<QAction>("libraryEvaluationRulesAction")->trigger();
    QVERIFY(fixture.waitFor([&] { return !QApplication::activeModalWidget(); }));

    QCOMPARE(driver.classNames(), dialogs);
    QFile file(QDir(fixture.dataFolder()).filePath(RulesFileName));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compared as bytes, since decoding the text first could hide a byte-order mark.
    QCOMPARE(file.readAll(), rules.toUtf8()); // no byte-order mark
    QCOMPARE(libraries(fixture.catalogueFileName()), librariesAfter);
    // The message box belongs to the evaluation, so a plain Save has none to compare.
    if (dialogs.contains(QStringLiteral("QMessageBox")))
        QCOMPARE(driver.messages(), QStringList{"2 libraries (re)evaluated"});
}

void tst_MainWindowScanning::rulesWriteFailure()
{
    MainWindowFixture fixture;
    QVERIFY(fixture.prepare());
    // The new rules would match this file name, so an evaluation in spite of the failed save would
    // replace "Kept".
    QVERIFY(fixture.addRecord(1, {{"filePath", "/sfx/DOOR_1.wav"}, {"library", "Kept"}}));
    const QString rulesFile = QDir(fixture.dataFolder()).filePath(RulesFileName);
    {
        // The block closes the file, which puts its content on disk before the window opens.
        QFile file(rulesFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Old: ^OLD\n");
    }
    QVERIFY(fixture.open());
    QVERIFY(fixture.waitForRowsCount(1));

    ModalDialogDriver driver;
    driver.otherDialog = [&](QDialog *dialog) {
        dialog->findChild<QPlainTextEdit *>(QStringLiteral("rulesEdit"))->setPlainText(QStringLiteral("New: ^DOOR\n"));
        // Save and evaluate is pressed, so the test also shows that a failed save stops the
        // evaluation.
        dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::SaveAll)->click();
        return true;
    };
    {
        // The block keeps the folder read-only for the command alone; the mount is gone before the
        // results are examined.
        ReadOnlyFolder readOnly(fixture.dataFolder());
        // Mounting needs rights that a normal user does not have. The test is then skipped instead
        // of reported as failed, and leaving the block still undoes a mount that was half made.
        if (!readOnly.error().isEmpty())
            QSKIP(qPrintable(QStringLiteral("Cannot bind the data folder read-only: %1").arg(readOnly.error())));
        fixture.widget<QAction>("libraryEvaluationRulesAction")->trigger();
        QVERIFY(fixture.waitFor([&] { return !QApplication::activeModalWidget(); }));
    }

    // No operation dialog appears between the editor and the error message, hence no evaluation
    // was started.
    QCOMPARE(driver.classNames(), QStringList({"LibraryEvaluationRulesDialog", "QMessageBox"}));
    QCOMPARE(driver.seen().at(1).title, QStringLiteral("Library Evaluation Rules"));
    QCOMPARE(driver.seen().at(1).text, QStringLiteral("Unable to save library evaluation rules"));
    QVERIFY(driver.seen().at(1).informativeText.endsWith(rulesFile));
    QFile file(rulesFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The old rules are complete: the failed save neither emptied the file nor wrote part of the
    // new text.
    QCOMPARE(file.readAll(), QByteArray("Old: ^OLD\n"));
    QCOMPARE(libraries(fixture.catalogueFileName()), QStringList{"Kept"});
    // The pattern also matches names that continue after the rules file's name, hidden ones
    // included, so a temporary file left beside it would be found.
    QCOMPARE(QDir(fixture.dataFolder()).entryList({RulesFileName + QStringLiteral("*")}, QDir::Files | QDir::Hidden),
             QStringList{RulesFileName});
}

void tst_MainWindowScanning::evaluationResult_data()
{
    QTest::addColumn<int>("changed");
    QTest::addColumn<QString>("message");

    // The message has its own wording for none and for one; the number appears from two on.
    QTest::newRow("nothing changed") << 0 << QStringLiteral("Nothing new evaluated");
    QTest::newRow("one changed") << 1 << QStringLiteral("One new library (re)evaluated");
    QTest::newRow("three changed") << 3 << QStringLiteral("3 libraries (re)evaluated");
}

void tst_MainWindowScanning::evaluationResult()
{
    QFETCH(int, changed);
    QFETCH(QString, message);

    MainWindowFixture fixture;
    QVERIFY(fixture.prepare());
    for (int n = 1; n <= 3; ++n) {
        // The first changed records have an empty library and the others already have the one the
        // rule gives. With changed = 1, record 1 is evaluated anew, while 2 and 3 get the value
        // they had and do not count.
        const QString library = n <= changed ? QStringLiteral("") : QStringLiteral("Doors");
        QVERIFY(fixture.addRecord(1, {{"filePath", QStringLiteral("/sfx/DOOR_%1.wav").arg(n)}, {"library", library}}));
    }
    QFile file(QDir(fixture.dataFolder()).filePath(RulesFileName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Doors: ^DOOR_\n");
    // Closed by hand, because file lives until the end of the test and the window has to find the
    // written text.
    file.close();
    QVERIFY(fixture.open());
    QVERIFY(fixture.waitForRowsCount(3));

    ModalDialogDriver driver;
    fixture.widget<QAction>("evaluateLibrariesAction")->trigger();
    QCOMPARE(driver.classNames(), QStringList({"OperationDialog", "QMessageBox"}));
    QCOMPARE(driver.seen().at(0).title, QStringLiteral("Evaluating Meta Data Libraries"));
    QCOMPARE(driver.seen().at(1).title, QStringLiteral("Libraries Evaluation"));
    QCOMPARE(driver.messages(), QStringList{message});
    QCOMPARE(libraries(fixture.catalogueFileName()), QStringList({"Doors", "Doors", "Doors"}));
}

void tst_MainWindowScanning::searchAndReplace()
{
    MainWindowFixture fixture;
    QVERIFY(fixture.prepare());
    // The library also contains the word replaced in the first run. It has to stay "door" there,
    // because that run searches the description only.
    QVERIFY(fixture.addRecord(1, {{"filePath", "/sfx/a.wav"}, {"description", "Door slam"}, {"library", "door"}}));
    QVERIFY(fixture.addRecord(1, {{"filePath", "/sfx/b.wav"}, {"description", "old door"}}));
    QVERIFY(fixture.addRecord(1, {{"filePath", "/sfx/c.wav"}, {"description", "Wind"}}));
    QVERIFY(fixture.open());
    QVERIFY(fixture.waitForRowsCount(3));
    const QString descriptions = QStringLiteral("SELECT description FROM MetaData1 ORDER BY id");

    // One use of the command: what is entered in the dialog, followed by the message and the
    // descriptions expected afterwards.
    struct Run
    {
        QStringList fields;
        QString before;
        QString after;
        Qt::CaseSensitivity caseSensitivity;
        QString message;
        QStringList descriptionsAfter;
    };
    // The runs work on the same records in turn. The first ignores case, so "Door" and "door" both
    // become "gate", exactly as typed. The second looks for "wind" with case and does not match
    // "Wind". The third has the right case and finds one.
    const QList<Run> runs = {
        {{"description"},
         "door",
         "gate",
         Qt::CaseInsensitive,
         "2 occurences replaced",
         {"gate slam", "old gate", "Wind"}},
        {{"description"},
         "wind",
         "Breeze",
         Qt::CaseSensitive,
         "No occurences found",
         {"gate slam", "old gate", "Wind"}},
        {{"library", "description"},
         "Wind",
         "Breeze",
         Qt::CaseSensitive,
         "One occurence replaced",
         {"gate slam", "old gate", "Breeze"}},
    };

    ModalDialogDriver driver;
    QStringList offeredFields;
    QString offeredBefore;
    QString offeredAfter;
    // Starts with the value the first run does not expect, so a hook that never ran would be
    // noticed.
    Qt::CaseSensitivity offeredCase = Qt::CaseSensitive;
    // Points at the run in progress. The hook reads through it, so it has to be set before the
    // action is triggered.
    const Run *run = nullptr;
    driver.otherDialog = [&](QDialog *dialog) {
        auto *options = qobject_cast<SearchAndReplaceDialog *>(dialog);
        // The offered values are read before the hook overwrites them with those of the current
        // run.
        offeredFields = options->fields();
        offeredBefore = options->before();
        offeredAfter = options->after();
        offeredCase = options->caseSensitivity();
        options->setFields(run->fields);
        options->setBefore(run->before);
        options->setAfter(run->after);
        options->setCaseSensitivity(run->caseSensitivity);
        ModalDialogDriver::button(dialog, QDialogButtonBox::AcceptRole)->click();
        return true;
    };

    for (int i = 0; i < runs.size(); ++i) {
        run = &runs.at(i);
        // The driver's list grows with each run, so the entries of this run are those after the
        // present size.
        const int seenBefore = driver.seen().size();
        fixture.widget<QAction>("searchAndReplaceAction")->trigger();
        QVERIFY(fixture.waitFor([&] { return !QApplication::activeModalWidget(); }));

        if (i == 0) {
            QCOMPARE(offeredFields, QStringList({"filePath", "library", "description"}));
            QCOMPARE(offeredBefore, QString());
            QCOMPARE(offeredAfter, QString());
            QCOMPARE(offeredCase, Qt::CaseInsensitive);
        } else {
            // From the second run on, the dialog has to offer what was entered the time before.
            const Run &previous = runs.at(i - 1);
            QCOMPARE(offeredFields, previous.fields);
            QCOMPARE(offeredBefore, previous.before);
            QCOMPARE(offeredAfter, previous.after);
            QCOMPARE(offeredCase, previous.caseSensitivity);
        }
        const QList<ModalDialogDriver::Seen> seen = driver.seen().mid(seenBefore);
        // The options dialog, the operation dialog and the message with the result. The middle one
        // appears even when nothing is found.
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen.at(1).title, QStringLiteral("Searching and Replacing Meta Data"));
        QCOMPARE(seen.at(2).title, QStringLiteral("Search and Replace"));
        QCOMPARE(seen.at(2).text, run->message);
        QCOMPARE(column(fixture.catalogueFileName(), descriptions), run->descriptionsAfter);
        // The fields and the case setting are also kept in the window's settings, the latter as a
        // number.
        Settings windowSettings(QStringLiteral("MainWindow"));
        QCOMPARE(windowSettings.value(QStringLiteral("searchAndReplaceFields")).toStringList(), run->fields);
        QCOMPARE(windowSettings.value(QStringLiteral("searchAndReplaceCaseSensitivity")).toInt(),
                 int(run->caseSensitivity));
    }
    // The library field was searched only in the last run.
    QCOMPARE(libraries(fixture.catalogueFileName()), QStringList({"door", "", ""}));
}

void tst_MainWindowScanning::searchAndReplaceInView()
{
    MainWindowFixture fixture;
    QVERIFY(fixture.prepare());
    // Both descriptions contain "door", but only this record is in the playlist.
    QVERIFY(fixture.addRecord(1, {{"filePath", "/sfx/a.wav"}, {"description", "door slam"}, {"playlist", 1}}));
    QVERIFY(fixture.addRecord(1, {{"filePath", "/sfx/b.wav"}, {"description", "door creak"}}));
    QVERIFY(fixture.open());
    QVERIFY(fixture.waitForRowsCount(2));
    fixture.widget<QAbstractButton>("viewPlaylistButton")->click();
    // The command works on the records in view, so the window has to have finished switching to
    // the playlist before it is started.
    QVERIFY(fixture.waitForRowsCount(1));

    ModalDialogDriver driver;
    driver.otherDialog = [&](QDialog *dialog) {
        auto *options = qobject_cast<SearchAndReplaceDialog *>(dialog);
        options->setFields({QStringLiteral("description")});
        options->setBefore(QStringLiteral("door"));
        options->setAfter(QStringLiteral("gate"));
        ModalDialogDriver::button(dialog, QDialogButtonBox::AcceptRole)->click();
        return true;
    };
    fixture.widget<QAction>("searchAndReplaceAction")->trigger();
    QVERIFY(fixture.waitFor([&] { return !QApplication::activeModalWidget(); }));

    QCOMPARE(driver.messages(), QStringList{"One occurence replaced"});
    // The second record has the word as well and keeps it, because the playlist view does not show
    // that record.
    QCOMPARE(column(fixture.catalogueFileName(), QStringLiteral("SELECT description FROM MetaData1 ORDER BY id")),
             QStringList({"gate slam", "door creak"}));
}

QTEST_MAIN(tst_MainWindowScanning)
#include "tst_MainWindowScanning.moc"
