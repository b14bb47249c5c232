// The main window's commands on the catalogue file as a whole, on a real
// catalogue: rebuild, backup and restore end to end, every way a backup or a
// restore can fail without costing the catalogue (onto itself, a full disk,
// a junk file, a cancelled copy, a folder that refuses the set-aside rename,
// a catalogue that does not open again), and the table names dialog.

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include "MainWindowFixture.h"
#include "ModalDialogDriver.h"

namespace {

// The folder stored for the next backup or restore dialog, read from the settings at each call. It
// is empty when nothing has been stored.
QString backupSetting()
{
    return Settings(QStringLiteral("BackupDatabaseDialog")).value(QStringLiteral("lookupDirectory")).toString();
}

// The table names as the catalogue file holds them, read by a connection
// of the test's own (a second store would take over the window's connection
// name).
QString storedTableNames(const QString &fileName)
{
    // The inspector lives only for this call, so each call sees what the file holds at that
    // moment.
    DatabaseTest::Inspector inspector(fileName);
    const QVariantList values =
        inspector.column(QStringLiteral("SELECT value FROM Settings WHERE key='tableDisplayNames'"));
    // "(none)" tells a missing row from a row with an empty value.
    return values.isEmpty() ? QStringLiteral("(none)") : QString::fromUtf8(values.first().toByteArray());
}

// The names the window shows for the stored ones.
QStringList displayNames(const QStringList &stored)
{
    QStringList names;
    // Table ids start at 1 and list positions at 0. value() gives an empty string past the end, so
    // a short list is fine: "Effects", "Music" becomes "Effects", "Music", "Table3" and so on up
    // to the number of tables.
    for (int tableId = 1; tableId <= Database::TablesCount; ++tableId) {
        const QString name = stored.value(tableId - 1);
        names << (name.isEmpty() ? QStringLiteral("Table%1").arg(tableId) : name);
    }
    return names;
}

// The error a store gives when it opens that file. Only while the window
// has no store open: a second store takes over the connection name.
QString openError(const QString &fileName)
{
    // Opens a copy, so that the store cannot change the file under test. The folder is declared
    // before the store and is therefore removed after the store has gone.
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("copy.dat"));
    QFile::copy(fileName, copy);
    DatabaseTest::Threaded<> store(copy);
    // An empty string means that the file did open.
    return store->open() ? QString() : store->errorString();
}

// Replaces whatever the file held. The result is true only when all bytes were taken, so a short
// write counts as a failure.
bool writeFile(const QString &fileName, const QByteArray &content)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray readFile(const QString &fileName)
{
    QFile file(fileName);
    // A marker instead of an empty array, so that an unreadable file is not mistaken for an empty
    // one in a comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// The files of a folder, hidden ones included.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The current catalogue moved out of the way by a restore ends in .backup. The tests expect none
// to be left after a restore that worked, failed or was cancelled.
QStringList setAsideFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.backup")}, QDir::Files | QDir::Hidden);
}

// The menu is looked up again at each call, so a retrying comparison sees entries that change in
// the meantime.
QStringList openTableMenuTexts(MainWindowFixture &fixture)
{
    QStringList texts;
    for (QAction *action : fixture.widget<QAction>("openTableAction")->menu()->actions())
        texts << action->text();
    return texts;
}

// A mount for as long as the object lives, unmounted even when a test fails.
class Mount
{
public:
    // A tmpfs of that size on the folder.
    static Mount tmpfs(const QString &folder, const char *options)
    {
        // Mounting needs rights that a test run may lack. A failure is therefore kept as text for
        // the caller, who skips the test, and errno is read right after the call before anything
        // can change it.
        Mount mount(folder);
        if (::mount("tmpfs", mount.m_path.constData(), "tmpfs", 0, options) == 0)
            mount.m_mounted = true;
        else
            mount.m_error = QString::fromLocal8Bit(std::strerror(errno));
        return mount;
    }

    // The folder bound read-only onto itself.
    static Mount readOnly(const QString &folder)
    {
        Mount mount(folder);
        // Two calls are needed, because Linux ignores the read-only flag while it makes a bind
        // mount; only the remount below applies it.
        if (::mount(mount.m_path.constData(), mount.m_path.constData(), nullptr, MS_BIND, nullptr) != 0) {
            mount.m_error = QString::fromLocal8Bit(std::strerror(errno));
            return mount;
        }
        // Set before the remount: if that one fails, the bind mount already exists and must still
        // be undone by the destructor.
        mount.m_mounted = true;
        if (::mount(nullptr, mount.m_path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            mount.m_error = QString::fromLocal8Bit(std::strerror(errno));
        return mount;
    }

    // Hands over the duty to unmount when a factory returns its object by value. Declaring it also
    // rules out copies, so two objects can never both own one mount.
    Mount(Mount &&other) noexcept
        : m_path(other.m_path)
        , m_error(other.m_error)
        , m_mounted(other.m_mounted)
    {
        // Without this the destructor of the emptied object would unmount the folder under the new
        // owner.
        other.m_mounted = false;
    }

    ~Mount() { unmount(); }

    // Can be called more than once: the flag is cleared, so a later call, such as the one from the
    // destructor, does nothing.
    void unmount()
    {
        // MNT_DETACH takes the mount out of the tree at once and lets it end when its last file is
        // closed, so open files do not make the call fail.
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
        m_mounted = false;
    }

    // Empty when the mount is in place as asked.
    QString error() const { return m_error; }

private:
    // Only the two factories can make an object. The path is encoded once into the bytes that the
    // system calls take.
    explicit Mount(const QString &folder)
        : m_path(QFile::encodeName(folder))
    {
    }

    QByteArray m_path;
    QString m_error;
    // True as long as there is a mount to undo, even when error() reports a failed remount.
    bool m_mounted = false;
};

} // namespace

// Runs the commands as a user would and checks dialogs, files and window afterwards. Each test
// function makes a fixture of its own, gives a ModalDialogDriver the answers for the dialogs to
// come and then triggers the action. Handlers have to be set before trigger(), because the dialogs
// are answered while it runs; the driver's record of what it saw is read after it. Most tests
// compare file contents or table text from before and after, so a command that reports the right
// thing but harms the catalogue still fails.
class tst_MainWindowMaintenance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void rebuild_data();
    void rebuild();

    void backupAndRestore();
    void backupReplacesOlderBackup();
    void backupSuffixAddedAsksBeforeReplacing_data();
    void backupSuffixAddedAsksBeforeReplacing();
    void backupOntoCatalogueRefused_data();
    void backupOntoCatalogueRefused();
    void failedBackupKeepsOlderBackup();
    void catalogueNotOpeningAfterBackup();

    void restoreOfJunkFile();
    void cancelledRestore();
    void failedSetAsideRename();

    void tableDisplayNames();

private:
    // The window on a catalogue with three records in table 1, named tables.
    bool openWithRecords(MainWindowFixture &fixture);
};

void tst_MainWindowMaintenance::initTestCase()
{
    QVERIFY(MainWindowFixture::createTemplate());
}

// Reports failure through its result, because QVERIFY can only be used in a function without one.
// Callers wrap the call in QVERIFY.
bool tst_MainWindowMaintenance::openWithRecords(MainWindowFixture &fixture)
{
    // The records are written before the window opens, so it loads them at the start. Waiting for
    // three rows also shows that it starts on table 1, as table 2 has just one.
    if (!fixture.prepare() || !fixture.addRecords(1, 3) || !fixture.addRecords(2, 1, QStringLiteral("Other"))
        || !fixture.open() || !fixture.waitForRowsCount(3))
        return false;
    Database *database = fixture.view()->database();
    // The spy has to exist before the names are set, or a signal sent at once would be missed.
    QSignalSpy changed(database, &Database::tableDisplayNamesChanged);
    database->setTableDisplayNames({QStringLiteral("Effects"), QStringLiteral("Music")});
    // Waits for the signal and then for the title, so that a test does not start while the window
    // is still taking over the new names.
    return changed.wait(MainWindowFixture::WaitMilliseconds)
        && fixture.waitFor([&] { return fixture.window()->windowTitle() == QLatin1String("Kelvatrone - Effects"); });
}

void tst_MainWindowMaintenance::rebuild_data()
{
    // The button is kept as an int in the table and turned back into a button in rebuild().
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("dialogs");

    QTest::newRow("Yes rebuilds") << int(QMessageBox::Yes) << QStringList({"QMessageBox", "OperationDialog"});
    QTest::newRow("No does nothing") << int(QMessageBox::No) << QStringList{"QMessageBox"};
}

void tst_MainWindowMaintenance::rebuild()
{
    QFETCH(int, answer);
    QFETCH(QStringList, dialogs);

    MainWindowFixture fixture;
    QVERIFY(openWithRecords(fixture));
    const QString before = DatabaseTest::tableText(fixture.catalogueFileName());

    ModalDialogDriver driver;
    // Starts as true, so the check further down also fails when no operation dialog ever appeared.
    bool cancelEnabled = true;
    driver.messageBox = [&](QMessageBox *) { return QMessageBox::StandardButton(answer); };
    driver.operationDialog = [&](OperationDialog *dialog) { cancelEnabled = dialog->cancelEnabled(); };
    fixture.widget<QAction>("rebuildDatabaseAction")->trigger();

    // The list is compared first, because the lines below take entries out of it by position.
    QCOMPARE(driver.classNames(), dialogs);
    QCOMPARE(driver.seen().at(0).title, QStringLiteral("Rebuild Database"));
    QCOMPARE(driver.seen().at(0).text, QStringLiteral("Are you sure you want to rebuild the entire database?"));
    QCOMPARE(driver.seen().at(0).informativeText,
             QStringLiteral("This operation can take a lot of time and cannot be canceled"));
    // Only a confirmed rebuild has a second dialog to look at.
    if (answer == QMessageBox::Yes) {
        QCOMPARE(driver.seen().at(1).title, QStringLiteral("Rebuilding Database"));
        QCOMPARE(driver.seen().at(1).text, QStringLiteral("Database rebuild complete"));
        QVERIFY(!cancelEnabled);
    }
    // Holds for both answers: a rebuild must keep the records just as a refused one does.
    QCOMPARE(DatabaseTest::tableText(fixture.catalogueFileName()), before);
    QVERIFY(fixture.window()->isReady());
}

void tst_MainWindowMaintenance::backupAndRestore()
{
    MainWindowFixture fixture;
    QVERIFY(openWithRecords(fixture));
    const QString catalogue = fixture.catalogueFileName();
    const QString records = DatabaseTest::tableText(catalogue);
    const QString names = storedTableNames(catalogue);
    // The catalogue stores the names as one text joined by semicolons.
    QCOMPARE(names, QStringLiteral("Effects;Music"));

    QTemporaryDir folder;
    ModalDialogDriver driver;
    QString startFolder;
    driver.fileDialog = [&](QFileDialog *dialog) {
        // Noted before a file is chosen, since choosing may move the dialog to another folder.
        startFolder = dialog->directory().absolutePath();
        // Named without the suffix that the restore dialog lists.
        ModalDialogDriver::choose(dialog, folder.filePath(QStringLiteral("Monday")));
    };
    fixture.widget<QAction>("backupDatabaseAction")->trigger();

    // No backup has been made yet, so the dialog starts in the home folder.
    QCOMPARE(startFolder, QDir::homePath());
    QCOMPARE(driver.classNames(), QStringList({"QFileDialog", "OperationDialog", "QMessageBox"}));
    QCOMPARE(driver.seen().at(1).title, QStringLiteral("Copying Database File"));
    QCOMPARE(driver.seen().at(2).title, QStringLiteral("Database Backup"));
    QCOMPARE(driver.messages(), QStringList{"Database backup created successfully"});
    const QString backup = folder.filePath(QStringLiteral("Monday.dat"));
    // The suffix was added, and neither a file without it nor a leftover of the copying is in the
    // folder.
    QCOMPARE(filesIn(folder.path()), QStringList{"Monday.dat"});
    // The folder is stored, which is where the restore dialog below has to start.
    QCOMPARE(backupSetting(), folder.path());
    QVERIFY(fixture.window()->isReady());
    QCOMPARE(DatabaseTest::tableText(backup), records);
    QCOMPARE(storedTableNames(backup), names);

    // Changed after the backup: records, names and the table shown.
    QVERIFY(fixture.addRecords(1, 2, QStringLiteral("Later")));
    Database *database = fixture.view()->database();
    QSignalSpy changed(database, &Database::tableDisplayNamesChanged);
    database->setTableDisplayNames({QStringLiteral("Renamed")});
    QVERIFY(changed.wait());
    // Leaves the window on table 2 with its single row, so the return to table 1 and three rows
    // after the restore cannot be a leftover.
    fixture.window()->setTableId(2);
    QVERIFY(fixture.waitForRowsCount(1));
    // Guards the test itself: if the catalogue had not changed, the comparison after the restore
    // would prove nothing.
    QVERIFY(DatabaseTest::tableText(catalogue) != records);

    // A handler can be exchanged between two commands. A failed comparison inside it leaves only
    // the handler, so no file is chosen then.
    driver.fileDialog = [&](QFileDialog *dialog) {
        startFolder = dialog->directory().absolutePath();
        QCOMPARE(dialog->nameFilters(), QStringList{"Kelvatrone Database Files (*.dat)"});
        ModalDialogDriver::choose(dialog, backup);
    };
    // The driver keeps the dialogs of the backup in its list, so the restore is judged by the
    // entries after this position.
    const int seenBefore = driver.seen().size();
    fixture.widget<QAction>("restoreDatabaseAction")->trigger();

    QCOMPARE(startFolder, folder.path());
    const QList<ModalDialogDriver::Seen> seen = driver.seen().mid(seenBefore);
    QCOMPARE(seen.size(), 3);
    QCOMPARE(seen.at(1).title, QStringLiteral("Copying Database File"));
    QCOMPARE(seen.at(2).title, QStringLiteral("Database Restore"));
    QCOMPARE(seen.at(2).text, QStringLiteral("Database restored successfully"));
    QVERIFY(fixture.window()->isReady());
    QCOMPARE(fixture.window()->tableId(), 1);
    // Three rows again, without the two added after the backup.
    QVERIFY(fixture.waitForRowsCount(3));
    QCOMPARE(DatabaseTest::tableText(catalogue), records);
    QCOMPARE(storedTableNames(catalogue), names);
    QCOMPARE(setAsideFiles(fixture.dataFolder()), QStringList());
    // Title and menu may follow after trigger() has returned, so both are tried repeatedly.
    QTRY_COMPARE(fixture.window()->windowTitle(), QStringLiteral("Kelvatrone - Effects"));
    QTRY_COMPARE(openTableMenuTexts(fixture), displayNames({QStringLiteral("Effects"), QStringLiteral("Music")}));
}

void tst_MainWindowMaintenance::backupReplacesOlderBackup()
{
    MainWindowFixture fixture;
    QVERIFY(openWithRecords(fixture));
    QTemporaryDir folder;
    const QString backup = folder.filePath(QStringLiteral("Backup.dat"));
    QVERIFY(writeFile(backup, "an older backup"));

    ModalDialogDriver driver;
    driver.fileDialog = [&](QFileDialog *dialog) { ModalDialogDriver::choose(dialog, backup); };
    fixture.widget<QAction>("backupDatabaseAction")->trigger();

    // The file dialog's own question about the existing file comes first.
    QCOMPARE(driver.messages().last(), QStringLiteral("Database backup created successfully"));
    QCOMPARE(filesIn(folder.path()), QStringList{"Backup.dat"});
    // Compared as table text, which also proves that the old content, no database at all, was
    // replaced.
    QCOMPARE(DatabaseTest::tableText(backup), DatabaseTest::tableText(fixture.catalogueFileName()));
}

void tst_MainWindowMaintenance::backupSuffixAddedAsksBeforeReplacing_data()
{
    QTest::addColumn<bool>("replace");

    QTest::newRow("Yes replaces the older backup") << true;
    QTest::newRow("No keeps it and copies nothing") << false;
}

// A name typed without the suffix gets it; an older backup of the suffixed
// name is replaced only after its own question.
void tst_MainWindowMaintenance::backupSuffixAddedAsksBeforeReplacing()
{
    QFETCH(bool, replace);

    MainWindowFixture fixture;
    QVERIFY(openWithRecords(fixture));
    QTemporaryDir folder;
    const QString backup = folder.filePath(QStringLiteral("Backup.dat"));
    QVERIFY(writeFile(backup, "an older backup"));

    ModalDialogDriver driver;
    // No file named "Backup" exists, only "Backup.dat", so the question has to come once the
    // suffix is added.
    driver.fileDialog = [&](QFileDialog *dialog) {
        ModalDialogDriver::choose(dialog, folder.filePath(QStringLiteral("Backup")));
    };
    // The driver answers each message box through this one handler, so the question is told from
    // the closing message by the end of its text.
    driver.messageBox = [&](QMessageBox *box) {
        if (box->text().endsWith(QLatin1String("Do you want to replace it?")))
            return replace ? QMessageBox::Yes : QMessageBox::No;
        return QMessageBox::Close;
    };
    fixture.widget<QAction>("backupDatabaseAction")->trigger();

    // The question names the file with its suffix, in the notation of the platform.
    QCOMPARE(driver.messages().first(),
             QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QDir::toNativeSeparators(backup)));
    QCOMPARE(filesIn(folder.path()), QStringList{"Backup.dat"});
    if (replace) {
        QCOMPARE(driver.messages().last(), QStringLiteral("Database backup created successfully"));
        QCOMPARE(DatabaseTest::tableText(backup), DatabaseTest::tableText(fixture.catalogueFileName()));
    } else {
        // The question was the only message: after No there is neither a success nor an error to
        // report.
        QCOMPARE(driver.messages().size(), 1);
        QCOMPARE(readFile(backup), QByteArray("an older backup"));
    }
}

void tst_MainWindowMaintenance::backupOntoCatalogueRefused_data()
{
    // Three paths to one file. Only the first equals the catalogue's path as text, so comparing
    // strings would not catch the other two.
    QTest::addColumn<QString>("how");

    QTest::newRow("the catalogue's own path") << "path";
    QTest::newRow("a symbolic link to the catalogue") << "link";
    QTest::newRow("the catalogue's folder through a symbolic link") << "folder link";
}

void tst_MainWindowMaintenance::backupOntoCatalogueRefused()
{
    QFETCH(QString, how);

    MainWindowFixture fixture;
    QVERIFY(openWithRecords(fixture));
    const QString catalogue = fixture.catalogueFileName();
    // Raw bytes, since a refused backup must not touch the catalogue at all.
    const QByteArray content = readFile(catalogue);
    QTemporaryDir links;
    QString target = catalogue;
    if (how == QLatin1String("link")) {
        // Here the chosen file is itself a link and lies in another folder.
        target = links.filePath(QStringLiteral("Link.dat"));
        QVERIFY(QFile::link(catalogue, target));
    } else if (how == QLatin1String("folder link")) {
        // Here the file is no link, but a folder on the way to it is. The file name below has to
        // be that of the catalogue.
        const QString folderLink = links.filePath(QStringLiteral("Data"));
        QVERIFY(QFile::link(fixture.dataFolder(), folderLink));
        target = QDir(folderLink).filePath(QStringLiteral("KelvatroneDB.dat"));
    }
    // Listed while the window has the catalogue open, as it does again at the comparison below.
    const QStringList dataFiles = filesIn(fixture.dataFolder());

    ModalDialogDriver driver;
    driver.fileDialog = [&](QFileDialog *dialog) { ModalDialogDriver::choose(dialog, target); };
    fixture.widget<QAction>("backupDatabaseAction")->trigger();

    const ModalDialogDriver::Seen refusal = driver.seen().last();
    QCOMPARE(refusal.title, QStringLiteral("Database Backup"));
    QCOMPARE(refusal.text, QStringLiteral("Unable to backup the database onto itself"));
    // The refusal names the open catalogue, not the path that was chosen.
    QCOMPARE(refusal.informativeText,
             QStringLiteral("Choose another file than the open database file %1").arg(catalogue));
    // The refusal comes before any copying starts.
    QCOMPARE(driver.count(QStringLiteral("OperationDialog")), 0);
    QCOMPARE(readFile(catalogue), content);
    QCOMPARE(filesIn(fixture.dataFolder()), dataFiles);
    QVERIFY(fixture.window()->isReady());
    // exists() follows links, so this would fail if the link led nowhere any more.
    QVERIFY(QFileInfo(target).exists());
}

void tst_MainWindowMaintenance::failedBackupKeepsOlderBackup()
{
    MainWindowFixture fixture;
    QVERIFY(openWithRecords(fixture));
    // Declared before the mount, so it is destroyed after it: the mount goes first, then the
    // folder is removed.
    QTemporaryDir folder;
    // Room for the older backup, not for a copy of the catalogue.
    Mount disk = Mount::tmpfs(folder.path(), "size=64k");
    if (!disk.error().isEmpty())
        QSKIP(qPrintable(QStringLiteral("Cannot mount a small tmpfs: %1").arg(disk.error())));
    // The disk holds 65536 bytes. A smaller catalogue might fit, and the failure wanted here would
    // not happen.
    QVERIFY(QFileInfo(fixture.catalogueFileName()).size() > 64 * 1024);
    const QString backup = folder.filePath(QStringLiteral("Backup.dat"));
    QVERIFY(writeFile(backup, "the older backup"));

    ModalDialogDriver driver;
    driver.fileDialog = [&](QFileDialog *dialog) { ModalDialogDriver::choose(dialog, backup); };
    fixture.widget<QAction>("backupDatabaseAction")->trigger();

    // The failed copy is the last thing seen, so no further message follows the copy dialog.
    const ModalDialogDriver::Seen copy = driver.seen().last();
    QCOMPARE(copy.className, QStringLiteral("OperationDialog"));
    QCOMPARE(copy.text, QStringLiteral("Operation failed"));
    // Only the beginning is compared, because the reason after it comes from elsewhere.
    QVERIFY2(copy.details.startsWith(QLatin1String("Unable to write target file: ")), qPrintable(copy.details));
    QVERIFY(!driver.messages().contains(QStringLiteral("Database backup created successfully")));
    // The older backup is intact and no half-written copy lies beside it, so the new file cannot
    // have been written over the old one directly.
    QCOMPARE(readFile(backup), QByteArray("the older backup"));
    QCOMPARE(filesIn(folder.path()), QStringList{"Backup.dat"});
    QVERIFY(fixture.window()->isReady());
    QVERIFY(fixture.waitForRowsCount(3));
}

void tst_MainWindowMaintenance::catalogueNotOpeningAfterBackup()
{
    QTemporaryDir folder;
    const QString spoilt = folder.filePath(QStringLiteral("Spoilt.dat"));
    QVERIFY(writeFile(spoilt, "spoilt"));
    // Asked before the fixture exists, as openError() must not run while a window has its store
    // open.
    const QString expectedError = openError(spoilt);
    MainWindowFixture fixture;
    QVERIFY(openWithRecords(fixture));
    const QString catalogue = fixture.catalogueFileName();
    // The good content, compared with the backup at the end.
    const QByteArray content = readFile(catalogue);

    ModalDialogDriver driver;
    driver.fileDialog = [&](QFileDialog *dialog) {
        ModalDialogDriver::choose(dialog, folder.filePath(QStringLiteral("Backup.dat")));
    };
    // While the catalogue is closed after the copy, something spoils it.
    driver.messageBox = [&](QMessageBox *box) {
        // The success message is the moment to step in: the copy is finished and the window has
        // not opened the catalogue again yet.
        if (box->text() == QLatin1String("Database backup created successfully"))
            writeFile(catalogue, "spoilt");
        return QMessageBox::Close;
    };
    fixture.widget<QAction>("backupDatabaseAction")->trigger();

    const ModalDialogDriver::Seen failure = driver.seen().last();
    QCOMPARE(failure.title, QStringLiteral("Database Error"));
    QCOMPARE(failure.text, QStringLiteral("Unable to open the database file again"));
    // Both values go into one call, so a percent sign with a digit in the error text would not be
    // taken for a place to fill.
    QCOMPARE(failure.informativeText, QStringLiteral("%1\n%2").arg(expectedError, catalogue));
    QVERIFY(!fixture.window()->isReady());
    // The window may close a little after the message, so this is tried repeatedly.
    QTRY_VERIFY(!fixture.window()->isVisible());
    QVERIFY(!fixture.view()->isEnabled());
    // The backup was complete before the catalogue was spoilt, so it still holds the good content.
    QCOMPARE(readFile(folder.filePath(QStringLiteral("Backup.dat"))), content);
}

void tst_MainWindowMaintenance::restoreOfJunkFile()
{
    QTemporaryDir folder;
    const QString junk = folder.filePath(QStringLiteral("Junk.dat"));
    QVERIFY(writeFile(junk, QByteArray(100000, 'j')));
    const QString expectedError = openError(junk);
    // Makes sure that the store really rejects the file, and that the comparison below is not one
    // of two empty texts.
    QVERIFY(!expectedError.isEmpty());
    MainWindowFixture fixture;
    QVERIFY(openWithRecords(fixture));
    const QString catalogue = fixture.catalogueFileName();
    const QString records = DatabaseTest::tableText(catalogue);
    const QString names = storedTableNames(catalogue);

    ModalDialogDriver driver;
    driver.fileDialog = [&](QFileDialog *dialog) { ModalDialogDriver::choose(dialog, junk); };
    fixture.widget<QAction>("restoreDatabaseAction")->trigger();

    // The junk is copied before it is found to be junk, so the catalogue set aside has to be put
    // back.
    QCOMPARE(driver.classNames(), QStringList({"QFileDialog", "OperationDialog", "QMessageBox"}));
    const ModalDialogDriver::Seen failure = driver.seen().last();
    QCOMPARE(failure.title, QStringLiteral("Database Restore"));
    QCOMPARE(failure.text, QStringLiteral("Database restore failed"));
    QCOMPARE(failure.informativeText, expectedError);
    QVERIFY(fixture.window()->isReady());
    QCOMPARE(DatabaseTest::tableText(catalogue), records);
    QCOMPARE(storedTableNames(catalogue), names);
    QCOMPARE(setAsideFiles(fixture.dataFolder()), QStringList());
    // The file the user chose is left as it was.
    QCOMPARE(readFile(junk), QByteArray(100000, 'j'));
}

void tst_MainWindowMaintenance::cancelledRestore()
{
    MainWindowFixture fixture;
    QVERIFY(openWithRecords(fixture));
    const QString catalogue = fixture.catalogueFileName();
    QTemporaryDir folder;
    const QString other = folder.filePath(QStringLiteral("Other.dat"));
    // Taken before the extra record is added, so a restore that went through after all would lose
    // "OnlyHere" and show in the comparison.
    QVERIFY(QFile::copy(catalogue, other));
    QVERIFY(fixture.addRecords(1, 1, QStringLiteral("OnlyHere")));
    const QString records = DatabaseTest::tableText(catalogue);

    // The copy waits for a pool thread until the dialog has cancelled it.
    QThreadPool *pool = QThreadPool::globalInstance();
    // The pool is shared by the whole program, so its size is noted and put back.
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore poolFree;
    // The semaphore starts at zero, so this task occupies the only thread and whatever is started
    // later has to queue.
    pool->start([&poolFree] { poolFree.acquire(); });
    // A local object, so that the pool is put right on each way out, a failed check included. It
    // is declared after the semaphore and so destroyed while that still exists.
    struct Restore
    {
        QThreadPool *pool;
        QSemaphore &poolFree;
        int threads;
        ~Restore()
        {
            // Must come before the wait, or the wait would never end in a run where no dialog
            // released the task. After a normal run it just adds a second permit that nobody
            // takes.
            poolFree.release();
            pool->waitForDone();
            pool->setMaxThreadCount(threads);
        }
    } restore{pool, poolFree, threads};

    ModalDialogDriver driver;
    driver.fileDialog = [&](QFileDialog *dialog) { ModalDialogDriver::choose(dialog, other); };
    driver.operationDialog = [&](OperationDialog *dialog) {
        // Cancel first, release second: the copy then gets its thread only when it has already
        // been cancelled.
        ModalDialogDriver::button(dialog, QDialogButtonBox::RejectRole)->click();
        poolFree.release();
    };
    fixture.widget<QAction>("restoreDatabaseAction")->trigger();

    // A cancelled copy is the copy dialog's to report.
    QCOMPARE(driver.classNames(), QStringList({"QFileDialog", "OperationDialog"}));
    QVERIFY(fixture.window()->isReady());
    QCOMPARE(DatabaseTest::tableText(catalogue), records);
    QCOMPARE(setAsideFiles(fixture.dataFolder()), QStringList());
    QVERIFY(fixture.waitForRowsCount(3));
}

void tst_MainWindowMaintenance::failedSetAsideRename()
{
    MainWindowFixture fixture;
    QVERIFY(openWithRecords(fixture));
    const QString catalogue = fixture.catalogueFileName();
    QTemporaryDir folder;
    const QString other = folder.filePath(QStringLiteral("Other.dat"));
    // A sound catalogue, so that the restore can fail only because of the folder.
    QVERIFY(QFile::copy(catalogue, other));
    QVERIFY(fixture.addRecords(1, 1, QStringLiteral("OnlyHere")));
    const QByteArray content = readFile(catalogue);
    const QStringList dataFiles = filesIn(fixture.dataFolder());

    ModalDialogDriver driver;
    driver.fileDialog = [&](QFileDialog *dialog) { ModalDialogDriver::choose(dialog, other); };
    {
        // The block ends the mount before the files are compared, and also when the test is
        // skipped or a check in it fails.
        Mount readOnly = Mount::readOnly(fixture.dataFolder());
        if (!readOnly.error().isEmpty())
            QSKIP(qPrintable(QStringLiteral("Cannot bind the data folder read-only: %1").arg(readOnly.error())));
        fixture.widget<QAction>("restoreDatabaseAction")->trigger();
        QVERIFY(fixture.window()->isReady());
    }

    // No operation dialog appears: without the rename the copy is not even started.
    QCOMPARE(driver.classNames(), QStringList({"QFileDialog", "QMessageBox"}));
    const ModalDialogDriver::Seen failure = driver.seen().last();
    QCOMPARE(failure.title, QStringLiteral("Database Restore"));
    QCOMPARE(failure.text, QStringLiteral("Database restore failed"));
    // The reason is built from the error number for a read-only file system, because its wording
    // depends on the system.
    QCOMPARE(failure.informativeText,
             QStringLiteral("Unable to set the current database file aside: %1")
                 .arg(QString::fromLocal8Bit(std::strerror(EROFS))));
    QCOMPARE(readFile(catalogue), content);
    // Nothing was added to or removed from the data folder.
    QCOMPARE(filesIn(fixture.dataFolder()), dataFiles);
}

void tst_MainWindowMaintenance::tableDisplayNames()
{
    MainWindowFixture fixture;
    // Opened without openWithRecords(), so the tables have no names of their own yet.
    QVERIFY(fixture.open());

    ModalDialogDriver driver;
    driver.otherDialog = [&](QDialog *dialog) {
        // The edits are found by object name and used at once, so these names must match the
        // dialog. Table 2 is left out on purpose, to see a gap between two named tables.
        dialog->findChild<QLineEdit *>(QStringLiteral("table1DisplayNameEdit"))->setText(QStringLiteral("Effects"));
        dialog->findChild<QLineEdit *>(QStringLiteral("table3DisplayNameEdit"))->setText(QStringLiteral("Music"));
        dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Save)->click();
        return true;
    };
    fixture.widget<QAction>("tableDisplayNamesAction")->trigger();

    QCOMPARE(driver.classNames(), QStringList{"TableDisplayNamesDialog"});
    QTRY_COMPARE(fixture.window()->windowTitle(), QStringLiteral("Kelvatrone - Effects"));
    // Table 2 keeps its default name, and "Music" stays with table 3 instead of moving up.
    QStringList expected = {QStringLiteral("Effects"), QStringLiteral("Table2"), QStringLiteral("Music")};
    for (int tableId = 4; tableId <= Database::TablesCount; ++tableId)
        expected << QStringLiteral("Table%1").arg(tableId);
    QTRY_COMPARE(openTableMenuTexts(fixture), expected);
}

QTEST_MAIN(tst_MainWindowMaintenance)
#include "tst_MainWindowMaintenance.moc"
