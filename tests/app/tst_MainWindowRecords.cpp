/*
 * Drives the main window with key presses, button clicks and menu actions on a catalogue file,
 * then compares the stored values and the rows the view shows. Each test builds its own
 * MainWindowFixture; openOn is the usual way in and fixes the order: records, extra SQL
 * statements, window, loaded first row. SQL triggers added by those statements count writes or
 * refuse them. A ModalWatcher answers and records the dialogs, so its hooks and answers have to be
 * in place before the command that opens one. The session bus and its fake file manager are shared
 * by the whole run and start before the first window.
 */
#include <QtDBus>
#include <QtTest>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include "tests/app/CommandTestSupport.h"
#include "tests/foundation/PrivateSessionBus.h"
#include "tests/app/MainWindowFixture.h"

using namespace CommandTest;

// Stands in for the desktop's file manager on a private session bus.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // One entry per ShowItems call, holding the URIs of that call, so the size counts the calls.
    QList<QStringList> shownItems;

public slots:
    // The slot's name and argument types form the D-Bus method, a string list followed by a
    // string. Changing either type changes the signature that callers have to match, which is why
    // the second argument stays although it is not used.
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId)
        shownItems << uris;
    }
};

// The record commands of the main window: rating keys, playlist marks, the
// record dialog, reveal, deleting, and the menus that reach them.
class tst_MainWindowRecords : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot once, before the first test. When it fails, the tests do not run.
    void initTestCase();

    void menusAndButtons();
    // Qt Test pairs a test with the slot of the same name ending in _data and runs the test once
    // for each row added there. QFETCH reads a column by name, so the names in the two functions
    // have to agree.
    void ratingKeys_data();
    void ratingKeys();
    void nothingIsLostBetweenWrites_data();
    void nothingIsLostBetweenWrites();
    void unloadedRowIsNeverWritten();
    void recordDialogWritesTheEdit();
    void playlistMarks_data();
    void playlistMarks();
    void tableSwitchWhileGatheringKeepsTheTable_data();
    void tableSwitchWhileGatheringKeepsTheTable();
    void deleteSelected_data();
    void deleteSelected();
    void deleteAll_data();
    void deleteAll();
    void failuresAreShown_data();
    void failuresAreShown();
    void revealShowsTheCurrentFile();

private:
    // The window on a catalogue of count records in table 1.
    bool openOn(MainWindowFixture &fixture, int count, const QStringList &statements = QStringList());
    static QAction *menuAction(MainWindowFixture &fixture, const char *menu, const QString &text);
    static void makeCurrent(MetaDataView *view, int row);
    static QString catalogueValue(MainWindowFixture &fixture, const QString &statement);
    static int catalogueCount(MainWindowFixture &fixture, const QString &statement);

    // Declared before m_bus, so it is destroyed after the bus that was given its address.
    FakeFileManager m_fileManager;
    PrivateSessionBus m_bus;
};

void tst_MainWindowRecords::initTestCase()
{
    QVERIFY(MainWindowFixture::createTemplate());

    // Reveal talks to the file manager on the session bus: a private bus
    // with a fake file manager, set before anything asks for the bus.
    const QString failure = m_bus.start(&m_fileManager);
    // An empty string means that the bus is up; any other text is the reason, and it becomes the
    // failure message.
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// The statements run after the records are in the file and before the window opens. An UPDATE
// therefore reaches all count records, a trigger created here does not count their insertion, and
// the window's first query already sees the result. The first step that fails ends the function
// with false.
bool tst_MainWindowRecords::openOn(MainWindowFixture &fixture, int count, const QStringList &statements)
{
    if (!fixture.prepare() || !addManyRecords(fixture.catalogueFileName(), 1, count))
        return false;
    DatabaseTest::Inspector inspector(fixture.catalogueFileName());
    for (const QString &statement : statements) {
        if (!inspector.exec(statement))
            return false;
    }
    if (!fixture.open())
        return false;
    // The window's first show has posted its follow-up (the disclaimer
    // check); it runs now, while the settings are still there.
    QCoreApplication::processEvents();
    // The number of rows can be known before their records are loaded, so row 0 is awaited
    // separately. With a count of 0 there is no such row, and waiting for it would time out.
    return fixture.waitForRowsCount(count) && (count == 0 || waitForRowLoaded(fixture.view(), 0));
}

// Compares the whole visible text, so an ellipsis counts. The first match wins, and null is
// returned when no entry has the text.
QAction *tst_MainWindowRecords::menuAction(MainWindowFixture &fixture, const char *menu, const QString &text)
{
    for (QAction *action : fixture.widget<QMenu>(menu)->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Makes the row current and also the single selected one, so that commands working on the current
// record and commands working on the selection meet the same record.
void tst_MainWindowRecords::makeCurrent(MetaDataView *view, int row)
{
    view->selectionModel()->setCurrentIndex(view->model()->index(row, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Reads the catalogue file rather than the view, so a test can tell what was written from what is
// displayed. A NULL comes back as an empty string.
QString tst_MainWindowRecords::catalogueValue(MainWindowFixture &fixture, const QString &statement)
{
    return storedValue(fixture.catalogueFileName(), statement).toString();
}

// Also used for single number columns such as playlist. toInt gives 0 for a value that is no
// number, so a result of 0 alone does not prove that a record was found.
int tst_MainWindowRecords::catalogueCount(MainWindowFixture &fixture, const QString &statement)
{
    return storedValue(fixture.catalogueFileName(), statement).toInt();
}

void tst_MainWindowRecords::menusAndButtons()
{
    MainWindowFixture fixture;
    QVERIFY(openOn(fixture, 3));
    MetaDataView *view = fixture.view();

    // The context menu, in order.
    QAction *deleteSelected = menuAction(fixture, "editMenu", QStringLiteral("Delete Selected"));
    QVERIFY(deleteSelected);
    QMenu *contextMenu = nullptr;
    // The context menu is recognised by sharing the Delete Selected action with the Edit menu: it
    // is the menu that contains the action and is not editMenu itself.
    for (QMenu *menu : fixture.window()->findChildren<QMenu *>()) {
        if (menu->actions().contains(deleteSelected) && menu->objectName() != QLatin1String("editMenu"))
            contextMenu = menu;
    }
    QVERIFY(contextMenu);
    QStringList texts;
    // Separators have no text of their own, so they are written as a bar to make their place part
    // of the comparison.
    for (QAction *action : contextMenu->actions())
        texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
    const QString reveal = QStringLiteral("Reveal In File Manager");
    QCOMPARE(texts, (QStringList{QStringLiteral("Show Info\u2026"), reveal, QStringLiteral("Copy To Work Folder"),
                                 QStringLiteral("Add to Playlist"), QStringLiteral("Remove from Playlist"),
                                 QStringLiteral("|"), QStringLiteral("Delete Selected")}));
    QCOMPARE(fixture.widget<QPushButton>("revealInSystemFileManager")->text(), reveal);
    // Position 2 is Copy To Work Folder, as the list compared above has just established. The
    // positions used further down rest on the same list.
    QCOMPARE(contextMenu->actions().at(2)->shortcut(), QKeySequence(Qt::SHIFT + Qt::Key_C));

    // Their places in the File and Edit menus.
    const QList<QAction *> editActions = fixture.widget<QMenu>("editMenu")->actions();
    // Delete Selected has to stand directly before Delete All: if it is at position 5, the other
    // has to be at 6.
    QCOMPARE(editActions.indexOf(deleteSelected) + 1, editActions.indexOf(fixture.widget<QAction>("deleteAllAction")));
    const QList<QAction *> fileActions = fixture.widget<QMenu>("fileMenu")->actions();
    const int rebuild = fileActions.indexOf(fixture.widget<QAction>("rebuildDatabaseAction"));
    // Four entries before the rebuild action are looked up by position, and at() needs a valid
    // index. With rebuild at 7, they are the separator at 6, the copy command at 5, reveal at 4
    // and another separator at 3.
    QVERIFY(rebuild >= 4);
    QVERIFY(fileActions.at(rebuild - 1)->isSeparator());
    QCOMPARE(fileActions.at(rebuild - 2)->text(), QStringLiteral("Copy To Work Folder"));
    QCOMPARE(fileActions.at(rebuild - 3)->text(), reveal);
    QVERIFY(fileActions.at(rebuild - 4)->isSeparator());

    // The view asks for the menu at a point of its viewport.
    QSignalSpy shown(contextMenu, &QMenu::aboutToShow);
    // Emitting the signal takes the place of a right click. The menu's aboutToShow has to come
    // while the signal is being handled, so its count is read without waiting; only the visibility
    // is polled.
    emit view->customContextMenuRequested(QPoint(10, 10));
    QCOMPARE(shown.count(), 1);
    QTRY_VERIFY(contextMenu->isVisible());
    // An open popup takes mouse and keyboard input, so it is closed before the test goes on.
    contextMenu->hide();

    // Enabled by the selection.
    selectRows(view, 0, 1);
    // selectRows includes both ends, so rows 0 and 1 are selected here. Show Info at position 0
    // works on a single record and is disabled, while Add to Playlist at position 3 takes several.
    QVERIFY(!contextMenu->actions().at(0)->isEnabled());
    QVERIFY(contextMenu->actions().at(3)->isEnabled());
    selectRows(view, 1, 1);
    QVERIFY(contextMenu->actions().at(0)->isEnabled());
    QVERIFY(deleteSelected->isEnabled());
}

// A key press moves the rating by 1 and stops at 0 and 100: 99.5 plus 1 would be 100.5 and ends at
// 100. The written column separates a press that stops at the limit from one that is already there
// and must not touch the file.
void tst_MainWindowRecords::ratingKeys_data()
{
    QTest::addColumn<double>("rating");
    QTest::addColumn<int>("key");
    QTest::addColumn<double>("expected");
    QTest::addColumn<bool>("written");

    QTest::newRow("plus on 50.0 gives 51.0") << 50.0 << int(Qt::Key_Plus) << 51.0 << true;
    QTest::newRow("equals key is plus") << 50.0 << int(Qt::Key_Equal) << 51.0 << true;
    QTest::newRow("minus on 50.0 gives 49.0") << 50.0 << int(Qt::Key_Minus) << 49.0 << true;
    QTest::newRow("plus on 99.5 stops at 100.0") << 99.5 << int(Qt::Key_Plus) << 100.0 << true;
    QTest::newRow("plus on 100.0 writes nothing") << 100.0 << int(Qt::Key_Plus) << 100.0 << false;
    QTest::newRow("minus on 0.5 stops at 0.0") << 0.5 << int(Qt::Key_Minus) << 0.0 << true;
    QTest::newRow("minus on 0.0 writes nothing") << 0.0 << int(Qt::Key_Minus) << 0.0 << false;
}

void tst_MainWindowRecords::ratingKeys()
{
    QFETCH(double, rating);
    QFETCH(int, key);
    QFETCH(double, expected);
    QFETCH(bool, written);

    MainWindowFixture fixture;
    // The order of the statements matters. The rating is set before the trigger exists; the other
    // way round, Writes would already hold one row before the key is pressed.
    QVERIFY(openOn(fixture, 5,
                   {QStringLiteral("UPDATE MetaData1 SET rating=%1 WHERE id=3").arg(rating),
                    QStringLiteral("CREATE TABLE Writes (id INTEGER)"),
                    QStringLiteral("CREATE TRIGGER CountWrites AFTER UPDATE ON MetaData1 BEGIN "
                                   "INSERT INTO Writes VALUES (new.id); END")}));
    MetaDataView *view = fixture.view();
    makeCurrent(view, 2);
    // Confirms that the view has the prepared rating, since the key press starts from the record
    // in the view.
    QCOMPARE(rowRecord(view, 2).rating(), rating);

    QTest::keyClick(view, Qt::Key(key));
    // There is no waiting here: the write has to be in the file by the time the key press returns.
    // Where the rating is already at its limit the count has to stay 0, so writing the same value
    // again would fail the row.
    QCOMPARE(catalogueCount(fixture, QStringLiteral("SELECT COUNT(*) FROM Writes")), written ? 1 : 0);
    QCOMPARE(storedValue(fixture.catalogueFileName(), QStringLiteral("SELECT rating FROM MetaData1 WHERE id=3")).toDouble(),
             expected);
    // Without a write there is no re-query, hence nothing to wait for below.
    if (!written)
        return;
    // The re-query shows the new rating, on the same record made current again.
    QVERIFY(fixture.waitFor([&] { return rowRecord(view, 2).rating() == expected; }));
    // The new rating and the current row are awaited separately, because the re-query may deliver
    // the record before it is made current again. Row 2 holds id 3, as the ids count up from 1.
    QVERIFY(fixture.waitFor([&] { return view->currentIndex().row() == 2; }));
    QCOMPARE(rowRecord(view, 2).id(), 3);
}

void tst_MainWindowRecords::nothingIsLostBetweenWrites_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("playlist");
    QTest::addColumn<double>("rating");

    // The record starts with playlist 0 and rating 50; an empty description
    // stands for the one it had.
    QTest::newRow("plus right after Save in the record dialog") << "save" << "Edited in the dialog" << 0 << 51.0;
    QTest::newRow("plus right after Add to Playlist") << "playlist" << "" << 1 << 51.0;
    // Starting at 50, the first press stores 51 and the second has to build on that to reach 52. A
    // second press based on the row still displayed would store 51 again.
    QTest::newRow("plus twice before the re-query") << "plus" << "" << 0 << 52.0;
}

// After a write the view shows the old record until its re-query is done. A following write that
// took its values from there would put the old description, playlist mark or rating back, so each
// data row makes one change, presses plus at once and expects to find both.
void tst_MainWindowRecords::nothingIsLostBetweenWrites()
{
    QFETCH(QString, before);
    QFETCH(QString, description);
    QFETCH(int, playlist);
    QFETCH(double, rating);

    MainWindowFixture fixture;
    QVERIFY(openOn(fixture, 3, {QStringLiteral("UPDATE MetaData1 SET rating=50")}));
    MetaDataView *view = fixture.view();
    makeCurrent(view, 0);
    const MetaData original = rowRecord(view, 0);
    if (description.isEmpty())
        description = original.description();
    const QString where = QStringLiteral(" FROM MetaData1 WHERE id=%1").arg(original.id());
    ModalWatcher watcher;
    // Used by the "save" row alone; the other two first steps open no record dialog.
    watcher.metaDataDialogHook = [](MetaDataDialog *dialog) {
        dialog->findChild<QPlainTextEdit *>(QStringLiteral("descriptionValueEdit"))
            ->setPlainText(QStringLiteral("Edited in the dialog"));
        QPushButton *save = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save);
        // Clicking a disabled button does nothing, so the hook waits until Save can be used.
        // QVERIFY returns from the lambda only: after a failure here, the test function itself
        // still carries on.
        QVERIFY(QTest::qWaitFor([save] { return save->isEnabled(); }, 30000));
        save->click();
    };

    // Each first step returns before its re-query has delivered the record
    // again; the key press follows at once.
    if (before == QLatin1String("save"))
        QTest::keyClick(view, Qt::Key_Return);
    else if (before == QLatin1String("playlist"))
        fixture.widget<QPushButton>("addToPlaylistButton")->click();
    else
        QTest::keyClick(view, Qt::Key_Plus);
    // The second write in all three cases. In the "plus" case it is the second press of the same
    // key.
    QTest::keyClick(view, Qt::Key_Plus);

    // The dialog's write is not awaited; the rating's is.
    QVERIFY(fixture.waitFor([&] { return catalogueValue(fixture, "SELECT rating" + where).toDouble() == rating; }));
    // The rating was written last, so once it is in the file the earlier change has to be there
    // too. The description and the playlist mark are therefore compared without further waiting.
    QCOMPARE(catalogueValue(fixture, "SELECT description" + where), description);
    QCOMPARE(catalogueCount(fixture, "SELECT playlist" + where), playlist);
    QVERIFY(fixture.waitFor([&] { return rowRecord(view, 0).rating() == rating; }));
    QCOMPARE(rowRecord(view, 0).description(), description);
    QCOMPARE(rowRecord(view, 0).playlist(), playlist);
    // Still three records, so neither write added a new one in place of updating.
    QCOMPARE(catalogueCount(fixture, QStringLiteral("SELECT COUNT(*) FROM MetaData1")), 3);
}

void tst_MainWindowRecords::unloadedRowIsNeverWritten()
{
    MainWindowFixture fixture;
    // 600 records keep row 550 outside the pages loaded at the start. Inserts are counted as well
    // as updates, so that an empty record stored as a new one would be noticed too. The triggers
    // come after the 600 insertions, which leaves Writes empty at first.
    QVERIFY(openOn(fixture, 600,
                   {QStringLiteral("CREATE TABLE Writes (id INTEGER)"),
                    QStringLiteral("CREATE TRIGGER CountUpdates AFTER UPDATE ON MetaData1 BEGIN "
                                   "INSERT INTO Writes VALUES (new.id); END"),
                    QStringLiteral("CREATE TRIGGER CountInserts AFTER INSERT ON MetaData1 BEGIN "
                                   "INSERT INTO Writes VALUES (new.id); END")}));
    MetaDataView *view = fixture.view();
    ModalWatcher watcher;
    bool dialogShown = false;
    // A dialog that did appear would be closed at once, so the test ends with a failed check and
    // does not hang in a modal loop.
    watcher.metaDataDialogHook = [&dialogShown](MetaDataDialog *dialog) {
        dialogShown = true;
        dialog->reject();
    };

    // Row 550 is far below the loaded pages; its record is not there yet.
    makeCurrent(view, 550);
    // This has to be checked before the event loop runs again, because making the row current may
    // start loading it. With a loaded record, the key presses below would prove nothing.
    QVERIFY(rowRecord(view, 550).isNull());
    QTest::keyClick(view, Qt::Key_Plus);
    QTest::keyClick(view, Qt::Key_Return);
    QVERIFY(!dialogShown);
    QCOMPARE(catalogueCount(fixture, QStringLiteral("SELECT COUNT(*) FROM Writes")), 0);

    // Once loaded it is rated as usual.
    QVERIFY(waitForRowLoaded(view, 550));
    QTest::keyClick(view, Qt::Key_Plus);
    // Exactly one write: the press made while the record was missing was dropped and not kept for
    // later, otherwise there would be two.
    QCOMPARE(catalogueCount(fixture, QStringLiteral("SELECT COUNT(*) FROM Writes")), 1);
    QCOMPARE(catalogueCount(fixture, QStringLiteral("SELECT COUNT(*) FROM MetaData1")), 600);
}

void tst_MainWindowRecords::recordDialogWritesTheEdit()
{
    MainWindowFixture fixture;
    QVERIFY(openOn(fixture, 20));
    MetaDataView *view = fixture.view();
    makeCurrent(view, 6);
    const MetaData original = rowRecord(view, 6);
    const QString where = QStringLiteral(" FROM MetaData1 WHERE id=%1").arg(original.id());

    ModalWatcher watcher;
    MetaData shown;
    // The record is copied before the field is edited, so the comparison below sees what the
    // dialog was opened with.
    watcher.metaDataDialogHook = [&shown](MetaDataDialog *dialog) {
        shown = dialog->metaData();
        dialog->findChild<QLineEdit *>(QStringLiteral("libraryValueEdit"))->setText(QStringLiteral("Doors"));
        QPushButton *save = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save);
        QVERIFY(QTest::qWaitFor([save] { return save->isEnabled(); }, 30000));
        save->click();
    };
    // The click returns after the dialog has closed, so the hook has filled shown by then.
    fixture.widget<QPushButton>("showInfoButton")->click();
    QCOMPARE(shown.id(), original.id());
    QCOMPARE(shown.filePath(), original.filePath());

    // Closing the dialog does not mean that the record is stored yet, so the file is polled.
    QVERIFY(fixture.waitFor([&] { return catalogueValue(fixture, "SELECT library" + where) == "Doors"; }));
    // The table re-queries and the edited record is current again.
    QVERIFY(fixture.waitFor([&] { return rowRecord(view, 6).library() == QLatin1String("Doors"); }));
    QVERIFY(fixture.waitFor([&] { return view->currentIndex().row() == 6; }));

    // Cancelled: nothing is written.
    watcher.metaDataDialogHook = [](MetaDataDialog *dialog) {
        // The field is really changed before the dialog is rejected. Without a change, a dialog
        // that saved on cancel would go unnoticed.
        dialog->findChild<QLineEdit *>(QStringLiteral("libraryValueEdit"))->setText(QStringLiteral("Windows"));
        dialog->reject();
    };
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(catalogueValue(fixture, "SELECT library" + where), QStringLiteral("Doors"));
}

// The limit lies between 500 and 501 records. Up to 500 the command shows no operation dialog;
// from 501 on it shows one for gathering the selection and one for the change itself, and the
// titles are compared letter for letter and in order.
void tst_MainWindowRecords::playlistMarks_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("playlist");
    QTest::addColumn<QStringList>("dialogs");

    QTest::newRow("adding 500 records: awaited directly") << 500 << 1 << QStringList();
    QTest::newRow("adding 501 records: the gathering and the marking dialogs")
        << 501 << 1
        << QStringList{QStringLiteral("Gathering Selected Items"), QStringLiteral("Adding Mata Data records to Playlist")};
    QTest::newRow("removing 500 records: awaited directly") << 500 << 0 << QStringList();
    QTest::newRow("removing 501 records: the gathering and the marking dialogs")
        << 501 << 0
        << QStringList{QStringLiteral("Gathering Selected Items"),
                       QStringLiteral("Removing Mata Data records from Playlist")};
}

void tst_MainWindowRecords::playlistMarks()
{
    QFETCH(int, selected);
    QFETCH(int, playlist);
    QFETCH(QStringList, dialogs);

    // Before the change every record has the other mark.
    MainWindowFixture fixture;
    // 1 - playlist gives the opposite mark: when adding, all 510 records start with 0, and when
    // removing with 1. The count checked later then covers both sides: after adding 501 records
    // exactly 501 have the mark, so the other 9 kept theirs.
    QVERIFY(openOn(fixture, 510, {QStringLiteral("UPDATE MetaData1 SET playlist=%1").arg(1 - playlist)}));
    MetaDataView *view = fixture.view();
    selectRows(view, 0, selected - 1);
    // The last row left out keeps its mark.
    QVERIFY(waitForRowLoaded(view, 0));
    // The id is taken before the command, as the file is checked by id and not by row.
    const qint64 firstId = rowRecord(view, 0).id();

    ModalWatcher watcher;
    fixture.widget<QPushButton>(playlist == 1 ? "addToPlaylistButton" : "removeFromPlaylistButton")->click();
    // Read directly after the click, because the command returns only when its dialogs are
    // finished.
    QCOMPARE(watcher.operationDialogTitles, dialogs);
    QVERIFY(!watcher.operationDialogsHadParent);
    QCOMPARE(catalogueCount(fixture, QStringLiteral("SELECT COUNT(*) FROM MetaData1 WHERE playlist=%1").arg(playlist)),
             selected);
    QCOMPARE(catalogueCount(fixture, QStringLiteral("SELECT playlist FROM MetaData1 WHERE id=%1").arg(firstId)),
             playlist);
    // The view re-queries keeping the selection.
    QVERIFY(fixture.waitFor([&] { return rowRecord(view, 0).playlist() == playlist; }));
    // The selection is restored after the re-query, possibly later than the records arrive, so it
    // gets its own wait.
    QVERIFY(fixture.waitFor([&] { return view->selectionModel()->selectedRows().size() == selected; }));
}

void tst_MainWindowRecords::tableSwitchWhileGatheringKeepsTheTable_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("playlist marks") << "playlist";
    QTest::newRow("delete") << "delete";
}

// The gathering runs the event loop; another table shown meanwhile holds
// records of the same ids, which must stay untouched.
void tst_MainWindowRecords::tableSwitchWhileGatheringKeepsTheTable()
{
    QFETCH(QString, command);

    MainWindowFixture fixture;
    QVERIFY(fixture.prepare());
    // 501 records are the smallest number that brings up the gathering dialog. Both tables get as
    // many, so each id of the first is found in the second as well.
    QVERIFY(addManyRecords(fixture.catalogueFileName(), 1, 501));
    QVERIFY(addManyRecords(fixture.catalogueFileName(), 2, 501, QStringLiteral("Other")));
    QVERIFY(fixture.open());
    QVERIFY(fixture.waitForRowsCount(501));
    selectRows(fixture.view(), 0, 500);

    ModalWatcher watcher;
    // The hook runs for both operation dialogs but switches only during the gathering, when the
    // command has started and the ids are not complete yet. The command has to keep the table it
    // started with.
    watcher.operationDialogHook = [&fixture](OperationDialog *dialog) {
        if (dialog->windowTitle() == QLatin1String("Gathering Selected Items"))
            fixture.window()->setTableId(2);
    };
    if (command == QLatin1String("playlist")) {
        fixture.widget<QPushButton>("addToPlaylistButton")->click();
        QCOMPARE(catalogueCount(fixture, QStringLiteral("SELECT COUNT(*) FROM MetaData1 WHERE playlist=1")), 501);
    } else {
        menuAction(fixture, "editMenu", QStringLiteral("Delete Selected"))->trigger();
        QCOMPARE(catalogueCount(fixture, QStringLiteral("SELECT COUNT(*) FROM MetaData1")), 0);
    }
    // The window stays on the table chosen meanwhile; the command does not switch it back.
    QCOMPARE(fixture.window()->tableId(), 2);
    QCOMPARE(watcher.operationDialogTitles.size(), 2);
    // The count catches a delete that followed the switch, the next check a playlist mark that
    // did.
    QCOMPARE(catalogueCount(fixture, QStringLiteral("SELECT COUNT(*) FROM MetaData2")), 501);
    QCOMPARE(catalogueCount(fixture, QStringLiteral("SELECT COUNT(*) FROM MetaData2 WHERE playlist=1")), 0);
}

void tst_MainWindowRecords::deleteSelected_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<QStringList>("dialogs");

    QTest::newRow("one record, No keeps it") << 1 << int(QMessageBox::No) << 0 << QStringList();
    QTest::newRow("one record, Yes deletes it") << 1 << int(QMessageBox::Yes) << 1 << QStringList();
    // The question comes up even with an empty selection, and answering Yes deletes nothing.
    QTest::newRow("nothing selected: asked, nothing done") << 0 << int(QMessageBox::Yes) << 0 << QStringList();
    QTest::newRow("500 records, No keeps them") << 500 << int(QMessageBox::No) << 0 << QStringList();
    QTest::newRow("500 records: awaited directly") << 500 << int(QMessageBox::Yes) << 500 << QStringList();
    QTest::newRow("501 records: the gathering and the deleting dialogs")
        << 501 << int(QMessageBox::Yes) << 501
        << QStringList{QStringLiteral("Gathering Selected Items"), QStringLiteral("Deleting Mata Data Records")};
}

void tst_MainWindowRecords::deleteSelected()
{
    QFETCH(int, selected);
    QFETCH(int, answer);
    QFETCH(int, deleted);
    QFETCH(QStringList, dialogs);

    MainWindowFixture fixture;
    QVERIFY(openOn(fixture, 510));
    MetaDataView *view = fixture.view();
    // Read now, because the row holds another record once the first one is deleted.
    const qint64 firstId = rowRecord(view, 0).id();
    // With nothing to select, selected - 1 would be -1, which is no row, so the selection is
    // cleared instead.
    if (selected > 0)
        selectRows(view, 0, selected - 1);
    else
        view->selectionModel()->clearSelection();

    ModalWatcher watcher;
    // The answer has to be set before the trigger, which runs the message box and returns after it
    // has closed.
    watcher.messageBoxAnswer = QMessageBox::StandardButton(answer);
    QAction *action = menuAction(fixture, "editMenu", QStringLiteral("Delete Selected"));
    QVERIFY(action);
    action->trigger();

    QCOMPARE(watcher.messageBoxes.size(), 1);
    const MessageBoxSeen &box = watcher.messageBoxes.first();
    QCOMPARE(box.icon, QMessageBox::Warning);
    QVERIFY(!box.hasParent);
    // The singular wording is for exactly one record. An empty selection gets the plural like 500
    // records do.
    if (selected == 1) {
        QCOMPARE(box.title, QStringLiteral("Delete Meta Data Record"));
        QCOMPARE(box.text, QStringLiteral("Are you sure you want to delete this Meta Data record from database?"));
    } else {
        QCOMPARE(box.title, QStringLiteral("Delete Meta Data Records"));
        QCOMPARE(box.text, QStringLiteral("Are you sure you want to delete these Meta Data records from database?"));
    }
    QCOMPARE(box.informativeText, QStringLiteral("You cannot undo this action"));
    QCOMPARE(watcher.operationDialogTitles, dialogs);
    // Deleting 501 of 510 leaves 9; after a No all 510 are still there.
    QCOMPARE(catalogueCount(fixture, QStringLiteral("SELECT COUNT(*) FROM MetaData1")), 510 - deleted);
    // The selected records went, the others stay.
    QCOMPARE(catalogueCount(fixture, QStringLiteral("SELECT COUNT(*) FROM MetaData1 WHERE id=%1").arg(firstId)),
             deleted > 0 ? 0 : 1);
    QVERIFY(fixture.waitForRowsCount(510 - deleted));
}

void tst_MainWindowRecords::deleteAll_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("remaining");

    QTest::newRow("Yes empties the current table") << int(QMessageBox::Yes) << 0;
    QTest::newRow("No keeps it") << int(QMessageBox::No) << 4;
}

void tst_MainWindowRecords::deleteAll()
{
    QFETCH(int, answer);
    QFETCH(int, remaining);

    MainWindowFixture fixture;
    QVERIFY(fixture.prepare());
    QVERIFY(addManyRecords(fixture.catalogueFileName(), 2, 4));
    QVERIFY(addManyRecords(fixture.catalogueFileName(), 3, 2));
    // The window reads its table from the settings when it opens, so this has to stand between
    // prepare and open. Table 2 then holds the 4 records shown, and the 2 in table 3 show whether
    // the delete stays within one table.
    Settings(QStringLiteral("MainWindow")).setValue(QStringLiteral("tableId"), 2);
    QVERIFY(fixture.open());
    QVERIFY(fixture.waitForRowsCount(4));

    ModalWatcher watcher;
    watcher.messageBoxAnswer = QMessageBox::StandardButton(answer);
    fixture.widget<QAction>("deleteAllAction")->trigger();
    QCOMPARE(watcher.messageBoxes.size(), 1);
    const MessageBoxSeen &box = watcher.messageBoxes.first();
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.title, QStringLiteral("Delete All MetaData Records"));
    QCOMPARE(box.text, QStringLiteral("Are you sure you want to delete all Meta Data records from the current database table?"));
    QCOMPARE(box.informativeText, QStringLiteral("You cannot undo this action"));

    // The delete need not be finished when the action returns, so both the view and the file are
    // awaited.
    QVERIFY(fixture.waitForRowsCount(remaining));
    QVERIFY(fixture.waitFor([&] { return catalogueCount(fixture, QStringLiteral("SELECT COUNT(*) FROM MetaData2")) == remaining; }));
    QCOMPARE(catalogueCount(fixture, QStringLiteral("SELECT COUNT(*) FROM MetaData3")), 2);
    // Checked again after the delete: no second box, such as an error message, has followed the
    // question.
    QCOMPARE(watcher.messageBoxes.size(), 1);
}

void tst_MainWindowRecords::failuresAreShown_data()
{
    QTest::addColumn<QString>("command");
    // The timing and event part of the CREATE TRIGGER statement, which decides the kind of write
    // to be refused.
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    QTest::newRow("a refused rating write")
        << "rating" << "BEFORE UPDATE ON MetaData1" << "Unable to Save Meta Data Record"
        << "Database constraint violation: %1";
    QTest::newRow("a refused playlist mark")
        << "playlist" << "BEFORE UPDATE ON MetaData1" << "Adding Mata Data records to Playlist"
        << "MetaData playlist update failed";
    QTest::newRow("a refused delete")
        << "delete" << "BEFORE DELETE ON MetaData1" << "Deleting Mata Data Records" << "MetaData delete failed";
    QTest::newRow("a refused record dialog write")
        << "dialog" << "BEFORE UPDATE ON MetaData1" << "Unable to Save Meta Data Record"
        << "Database constraint violation: %1";
}

void tst_MainWindowRecords::failuresAreShown()
{
    QFETCH(QString, command);
    QFETCH(QString, trigger);
    QFETCH(QString, title);
    QFETCH(QString, text);

    MainWindowFixture fixture;
    // The rating is set first, since the trigger would refuse that update too. RAISE(ABORT) undoes
    // the statement and makes SQLite report a constraint error, which is what the window's message
    // names.
    QVERIFY(openOn(fixture, 3,
                   {QStringLiteral("UPDATE MetaData1 SET rating=50"),
                    QStringLiteral("CREATE TRIGGER Refuse %1 BEGIN SELECT RAISE(ABORT, 'refused'); END").arg(trigger)}));
    MetaDataView *view = fixture.view();
    makeCurrent(view, 0);
    const MetaData original = rowRecord(view, 0);
    // Replaced by hand rather than with arg(), because the playlist and delete texts have no
    // marker and stay as they are.
    text.replace(QLatin1String("%1"), original.filePath());
    const QString where = QStringLiteral(" FROM MetaData1 WHERE id=%1").arg(original.id());
    ModalWatcher watcher;
    watcher.metaDataDialogHook = [](MetaDataDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("libraryValueEdit"))->setText(QStringLiteral("Doors"));
        QPushButton *save = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save);
        QVERIFY(QTest::qWaitFor([save] { return save->isEnabled(); }, 30000));
        save->click();
    };

    if (command == QLatin1String("rating"))
        QTest::keyClick(view, Qt::Key_Plus);
    else if (command == QLatin1String("playlist"))
        fixture.widget<QPushButton>("addToPlaylistButton")->click();
    else if (command == QLatin1String("delete"))
        menuAction(fixture, "editMenu", QStringLiteral("Delete Selected"))->trigger();
    else
        fixture.widget<QPushButton>("showInfoButton")->click();

    // The last box is the one to look at: a delete asks its question first and reports the failure
    // afterwards.
    QVERIFY(fixture.waitFor([&] { return !watcher.messageBoxes.isEmpty() && watcher.messageBoxes.last().title == title; }));
    const MessageBoxSeen &box = watcher.messageBoxes.last();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.text, text);
    QVERIFY(!box.hasParent);
    // Nothing was deleted and no mark was set, whichever command was refused.
    QCOMPARE(catalogueCount(fixture, QStringLiteral("SELECT COUNT(*) FROM MetaData1")), 3);
    QCOMPARE(catalogueCount(fixture, QStringLiteral("SELECT COUNT(*) FROM MetaData1 WHERE playlist=1")), 0);

    // What was refused is not carried into the next write.
    if (command != QLatin1String("rating") && command != QLatin1String("dialog"))
        return;
    // While the error box is open, it blocks input to the main window and the next key press would
    // be lost.
    QVERIFY(fixture.waitFor([] { return !QApplication::activeModalWidget(); }));
    // The dialog's write ends with a re-query that makes the record current again.
    QVERIFY(fixture.waitFor([&] {
        // The current index can be invalid while the table re-queries, so it is tested before its
        // row is used. Comparing ids makes sure that the key press will meet the same record.
        const QModelIndex current = view->currentIndex();
        return current.isValid() && rowRecord(view, current.row()).id() == original.id();
    }));
    // From here on updates are accepted again.
    DatabaseTest::Inspector(fixture.catalogueFileName()).exec(QStringLiteral("DROP TRIGGER Refuse"));
    QTest::keyClick(view, Qt::Key_Plus);
    // 50 plus 1 is 51. If the refused press had been remembered, the result would be 52; if the
    // refused dialog edit had been, the library below would be "Doors".
    QCOMPARE(catalogueValue(fixture, "SELECT rating" + where).toDouble(), 51.0);
    QCOMPARE(catalogueValue(fixture, "SELECT library" + where), QString());
}

void tst_MainWindowRecords::revealShowsTheCurrentFile()
{
    MainWindowFixture fixture;
    QVERIFY(openOn(fixture, 3));
    MetaDataView *view = fixture.view();
    // The fake file manager lives as long as the test object, so calls from earlier are removed
    // before counting.
    m_fileManager.shownItems.clear();
    makeCurrent(view, 1);
    fixture.widget<QPushButton>("revealInSystemFileManager")->click();
    // The call travels over the bus and is delivered by the event loop, so it is polled for up to
    // 20 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(m_fileManager.shownItems.size(), 1, 20000);
    // The path is sent as a file URL, in a list of exactly one entry.
    QCOMPARE(m_fileManager.shownItems.first(),
             QStringList{QUrl::fromLocalFile(rowRecord(view, 1).filePath()).toString()});
}

// QTEST_MAIN creates the application object before the test object. The moc output is included
// below because the Q_OBJECT classes are defined in this source file.
QTEST_MAIN(tst_MainWindowRecords)
#include "tst_MainWindowRecords.moc"
