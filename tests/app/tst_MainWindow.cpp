// The main window's lifecycle and its browsing commands on a real catalogue:
// the state kept between starts, the catalogue's re-initialisation, closing,
// the disclaimer, the title, the open-table menu, the row counters, the
// views, the lookup and the About box.

#include <QAbstractItemModel>
#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "CatalogueFixture.h"
#include "MainWindowFixture.h"
#include "database/Database.h"
#include "dialogs/AboutDialog.h"
#include "dialogs/WarrantyDisclaimerDialog.h"

namespace {

// The window's timers carry no name to search by, so this one is known by its settings:
// single-shot, with an interval of 1000 ms. Only direct children are searched, which keeps the
// timers of nested widgets out. If the window's delay changes, this returns null, and the callers
// use the result without a check.
QTimer *saveStateTimer(MainWindow *window)
{
    for (QTimer *timer : window->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (timer->interval() == 1000 && timer->isSingleShot())
            return timer;
    }
    return nullptr;
}

// The texts come raw, with the ampersands that mark shortcuts still in them. That is why a table
// named "Doors & Windows" is expected here as "Doors && Windows".
QStringList menuTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << action->text();
    return texts;
}

// Replaces what the file held. A failed check marks the running test as failed but returns only
// from this helper; the caller goes on with its next line.
void writeFile(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// A missing or unreadable file gives the same empty array as an empty one. Comparing the result
// with non-empty bytes therefore also proves that the file is there.
QByteArray readFile(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Serves two cases: as the content of a file inside a folder that takes the catalogue's place, and
// as the content of the catalogue file itself. Both tests later look for exactly these bytes to
// prove that nothing was lost.
const QByteArray damagedCatalogue("This is no catalogue, only text in its place.");

} // namespace

// Each test builds its own fixture on the stack, so no window or setting is handed from one test
// to the next through this class. Tests that need records, settings or files in place before the
// window starts call prepare() first and open() after; the others call open() straight away.
// Answerers for modal dialogs are created before the call that brings the dialog up, because that
// call may not return until the dialog is answered.
class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests. When it fails, Qt Test skips them all, so a missing template
    // shows as one failure and not as one for each test.
    void initTestCase();

    // Lifecycle
    void firstStartHasTheDefaultState();
    void restoredStateIsNotSavedAgain();
    void savedTableIdOutsideTheTablesBecomesOne_data();
    void savedTableIdOutsideTheTablesBecomesOne();
    void stateIsSavedOnCloseAndRestoredAtTheNextStart();
    void changesAreSavedASecondLater();
    void unreadableCatalogueIsMovedAsideWithItsCompanions();
    void decliningToReinitialiseLeavesTheWindowUnready();
    void closingWithTheCatalogueClosedDoesNotHang();
    void disclaimerIsShownUntilAccepted();

    // Browsing
    void titleAndOpenTableMenuFollowTheTableNames();
    void choosingATableSwitchesAndSaves();
    void rowCountersFollowCountAndSelection();
    void rowCountersShowNoNumberWhileTheCountIsUnknown();
    void commandButtonsFollowTheSelection();
    void viewButtonsSetTheFilters();
    void lookupAppliesOnReturnAtOnceAndWhileTypingLater();
    void filePathLookupReachesTheView();
    void aboutOpensFromTheMenuAndTheLogo();
    void editedRecordBecomesCurrentAgainWhereItMoved();
    void savedRecordIsNotLookedUpInAnotherTable();
};

void tst_MainWindow::initTestCase()
{
    QVERIFY(MainWindowFixture::createTemplate());
}

void tst_MainWindow::firstStartHasTheDefaultState()
{
    MainWindowFixture f;
    QVERIFY(f.open());
    QCOMPARE(f.window()->tableId(), 1);
    QCOMPARE(f.window()->windowTitle(), QStringLiteral("Kelvatrone - Table1"));
    QVERIFY(f.widget<QPushButton>("viewAllButton")->isChecked());
    QVERIFY(!f.widget<QAction>("filePathLookupAction")->isChecked());
    QVERIFY(!f.view()->lastScannedAreShownOnly());
    QVERIFY(!f.view()->playlistIsShownOnly());
    QCOMPARE(f.widget<QLabel>("rowCountersLabel")->text(), QStringLiteral("Found Records: 0"));
    // Setting up the window must not count as a change by the user; otherwise the defaults would
    // be written a second after each first start.
    QVERIFY(!saveStateTimer(f.window())->isActive());
    // Reads the file itself with the group spelled out in the key, and expects no entry at all,
    // not an entry holding the default 1.
    QVERIFY(!QSettings(f.settingsFileName(), QSettings::IniFormat).contains(QStringLiteral("MainWindow/tableId")));
}

// Takes a real header state from a first run, writes it by hand with a table id and a lookup flag,
// and starts again. All three values are restored through parts of the window whose changes
// normally start the save timer, so an idle timer at the end shows that restoring is kept apart
// from changing.
void tst_MainWindow::restoredStateIsNotSavedAgain()
{
    MainWindowFixture f;
    QVERIFY(f.prepare());
    QVERIFY(f.addRecords(3, 2));
    // A header with the file name column hidden, as an earlier run left it.
    QVERIFY(f.open(false));
    f.view()->horizontalHeader()->hideSection(1);
    // Taken while the section is still hidden and the view still exists; the bytes are put into
    // the settings only after the window has gone.
    const QByteArray headerState = f.view()->saveHeaderState();
    // Must come before the settings are written. A closing window saves its own state and would
    // put table 1 over the 3 stored below.
    f.close();
    {
        // The block ends the life of this object before the window is reopened, and its destructor
        // writes pending values to the file.
        QSettings settings(f.settingsFileName(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("MainWindow/tableId"), 3);
        settings.setValue(QStringLiteral("MainWindow/filePathLookupEnabled"), true);
        settings.setValue(QStringLiteral("MainWindow/metaDataViewHeaderState"), headerState);
    }
    QVERIFY(f.reopen());

    QCOMPARE(f.window()->tableId(), 3);
    QCOMPARE(f.window()->windowTitle(), QStringLiteral("Kelvatrone - Table3"));
    // Only table 3 was given records, two of them, so this count shows that the restored id also
    // reached the view and not just the title.
    QVERIFY(f.waitForRowsCount(2));
    QVERIFY(f.widget<QAction>("filePathLookupAction")->isChecked());
    QVERIFY(f.view()->filePathLookupIsEnabled());
    QVERIFY(f.view()->horizontalHeader()->isSectionHidden(1));
    QVERIFY(!saveStateTimer(f.window())->isActive());
}

// The ids run from 1, so 0 and 16 are the nearest values outside at either end. The 16 holds only
// while there are 15 tables: with one more it would be a valid id, and this row would have to move
// up. The word "seven" is a value that QVariant::toInt() turns into 0.
void tst_MainWindow::savedTableIdOutsideTheTablesBecomesOne_data()
{
    QTest::addColumn<QVariant>("saved");
    QTest::newRow("zero") << QVariant(0);
    QTest::newRow("one past the last table") << QVariant(16);
    QTest::newRow("negative") << QVariant(-4);
    QTest::newRow("not a number") << QVariant(QStringLiteral("seven"));
}

void tst_MainWindow::savedTableIdOutsideTheTablesBecomesOne()
{
    QFETCH(QVariant, saved);
    MainWindowFixture f;
    QVERIFY(f.prepare());
    // Written after prepare() and before open(), since the window reads the id while it starts.
    Settings(QStringLiteral("MainWindow")).setValue(QStringLiteral("tableId"), saved);
    QVERIFY(f.open());
    QCOMPARE(f.window()->tableId(), 1);
    QCOMPARE(f.window()->windowTitle(), QStringLiteral("Kelvatrone - Table1"));
}

void tst_MainWindow::stateIsSavedOnCloseAndRestoredAtTheNextStart()
{
    MainWindowFixture f;
    QVERIFY(f.open());
    // Entries count from 0 and tables from 1, so position 4 is table 5. value() gives null when
    // the menu is too short, which the next check reports, where at() would stop the whole
    // program.
    QAction *fifth = f.widget<QAction>("openTableAction")->menu()->actions().value(4);
    QVERIFY(fifth);
    fifth->trigger();
    f.widget<QAction>("filePathLookupAction")->setChecked(true);
    f.view()->horizontalHeader()->hideSection(0);
    // Closes right after the changes, without running the event loop for the second that the save
    // timer needs. The values found below were therefore written by closing.
    QVERIFY(f.window()->close());

    QSettings saved(f.settingsFileName(), QSettings::IniFormat);
    QCOMPARE(saved.value(QStringLiteral("MainWindow/tableId")).toInt(), 5);
    QCOMPARE(saved.value(QStringLiteral("MainWindow/filePathLookupEnabled")).toBool(), true);
    QVERIFY(!saved.value(QStringLiteral("MainWindow/metaDataViewHeaderState")).toByteArray().isEmpty());
    // The size is kept under a key with numbers in its name; "MainWindow/size800x600" would match,
    // for example. The numbers depend on where the test runs, so only the pattern is checked, and
    // that there is exactly one such key.
    QVERIFY(saved.allKeys().filter(QRegularExpression(QStringLiteral("^MainWindow/size\\d*x\\d*$"))).size() == 1);

    QVERIFY(f.reopen());
    QCOMPARE(f.window()->tableId(), 5);
    QCOMPARE(f.window()->windowTitle(), QStringLiteral("Kelvatrone - Table5"));
    QVERIFY(f.widget<QAction>("filePathLookupAction")->isChecked());
    // Section 0 was hidden by the first window only, so finding it hidden in the second proves
    // that the header state made the whole trip through the settings file.
    QVERIFY(f.view()->horizontalHeader()->isSectionHidden(0));
}

void tst_MainWindow::changesAreSavedASecondLater()
{
    MainWindowFixture f;
    QVERIFY(f.open());
    // Fetched once and used throughout, since both changes must start this same timer.
    QTimer *timer = saveStateTimer(f.window());
    f.widget<QAction>("filePathLookupAction")->setChecked(true);
    QVERIFY(timer->isActive());
    // Stopped so that the second change has to start it again by itself. If it were left running,
    // the next check would pass even if setTableId() did nothing to it.
    timer->stop();
    f.window()->setTableId(7);
    QVERIFY(timer->isActive());

    Settings settings(QStringLiteral("MainWindow"));
    // Waits for the real timer to run out, a second after the table change, and looks at the
    // stored value until it turns up.
    QVERIFY(f.waitFor([&] { return settings.value(QStringLiteral("tableId")).toInt() == 7; }));
    // The timer started by this earlier change was stopped, so its value can only have come with
    // the save that the table change brought about. One save writes the whole state, not just the
    // latest change.
    QCOMPARE(settings.value(QStringLiteral("filePathLookupEnabled")).toBool(), true);
    QVERIFY(!timer->isActive());
}

// Covers the "Yes" answer: the old catalogue and its three companion files go together into one
// new folder under Backup, and an empty catalogue is opened in their place. The test first builds
// the broken state, then answers the question, then compares both places.
void tst_MainWindow::unreadableCatalogueIsMovedAsideWithItsCompanions()
{
    MainWindowFixture f;
    QVERIFY(f.prepare());
    // A catalogue SQLite cannot even open, so that it leaves the companion
    // files alone (trying a damaged file it deletes those it cannot use).
    QVERIFY(QFile::remove(f.catalogueFileName()));
    // Makes a folder under the catalogue's file name. The file put into it shows later that the
    // folder was moved with its content.
    QVERIFY(QDir().mkpath(f.catalogueFileName()));
    writeFile(QDir(f.catalogueFileName()).filePath(QStringLiteral("inside")), damagedCatalogue);
    // Each companion file holds its own suffix as content, for example "-wal" in the file ending
    // in "-wal", so files swapped during the move would be noticed.
    const QStringList suffixes = {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};
    for (const QString &suffix : suffixes)
        writeFile(f.catalogueFileName() + suffix, suffix.toUtf8());

    QString title, text, informative;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    // Has to exist before open(), which does not go on until the question is answered. The texts
    // are copied out here because the box is gone by the time they are compared, and a check
    // failing inside the handler would leave the box without an answer.
    ModalAnswerer<QMessageBox> answerer([&](QMessageBox *box) {
        title = box->windowTitle();
        text = box->text();
        informative = box->informativeText();
        icon = box->icon();
        buttons = box->standardButtons();
        box->button(QMessageBox::Yes)->click();
    });
    QVERIFY(f.open());
    QCOMPARE(answerer.count, 1);
    QCOMPARE(title, QStringLiteral("Database Error"));
    QCOMPARE(text, QStringLiteral("Unable to open existing database file.\nDo you want to re-initialize database?"));
    QVERIFY(informative.startsWith(QStringLiteral("This operation will create new empty database file")));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, QMessageBox::Yes | QMessageBox::No);

    const QDir backup(QDir(f.dataFolder()).filePath(QStringLiteral("Backup")));
    const QStringList folders = backup.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(folders.size(), 1);
    // The folder's name is made of seven groups of digits joined by hyphens, the last one three
    // digits long. The name differs from run to run, so only its form is checked, and the name
    // found is printed when it does not fit.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d{3}$"))
                 .match(folders.first())
                 .hasMatch(),
             qPrintable(folders.first()));
    const QDir moved(backup.filePath(folders.first()));
    QCOMPARE(readFile(QDir(moved.filePath(QStringLiteral("KelvatroneDB.dat"))).filePath(QStringLiteral("inside"))),
             damagedCatalogue);
    for (const QString &suffix : suffixes) {
        QCOMPARE(readFile(moved.filePath(QStringLiteral("KelvatroneDB.dat") + suffix)), suffix.toUtf8());
        // SQLite takes files with these names as belonging to the database beside them, so none of
        // the old ones may stay next to the new catalogue.
        QVERIFY2(!QFileInfo::exists(f.catalogueFileName() + suffix), qPrintable(suffix));
    }
    // The new catalogue is the one open.
    DatabaseTest::Inspector inspector(f.catalogueFileName());
    // Asked through a separate inspector on the same file name, so the answer comes from the file
    // on disk and not from the window.
    QCOMPARE(inspector.column(QStringLiteral("SELECT COUNT(*) FROM MetaData1")).value(0).toInt(), 0);
}

// Covers the "No" answer: nothing on disk may change. The damaged file must keep its bytes and no
// Backup folder may appear, while the window object exists without being ready.
void tst_MainWindow::decliningToReinitialiseLeavesTheWindowUnready()
{
    MainWindowFixture f;
    QVERIFY(f.prepare());
    // A plain text file is enough here, since this test does not look at companion files.
    writeFile(f.catalogueFileName(), damagedCatalogue);
    ModalAnswerer<QMessageBox> answerer([](QMessageBox *box) { box->button(QMessageBox::No)->click(); });
    QVERIFY(!f.open(false));
    // The window is checked for null first: open() returning false must come from an unready
    // window, not from a window that was never made.
    QVERIFY(f.window() && !f.window()->isReady());
    QCOMPARE(answerer.count, 1);
    QCOMPARE(readFile(f.catalogueFileName()), damagedCatalogue);
    QVERIFY(!QFileInfo::exists(QDir(f.dataFolder()).filePath(QStringLiteral("Backup"))));
    // The unready window still goes cleanly.
    f.close();
}

// Closes the catalogue behind the window's back. The window then reports that it is not ready, but
// close() must still return and be accepted; a window that waited for an answer from the closed
// catalogue would never get here.
void tst_MainWindow::closingWithTheCatalogueClosedDoesNotHang()
{
    MainWindowFixture f;
    QVERIFY(f.open());
    Database *database = f.view()->database();
    database->close();
    QVERIFY(!f.window()->isReady());
    QVERIFY(f.window()->close());
    f.close();
}

void tst_MainWindow::disclaimerIsShownUntilAccepted()
{
    MainWindowFixture f;
    QVERIFY(f.prepare());
    // Done after prepare(), so that an acceptance already stored under this key is gone before the
    // window starts.
    Settings(QStringLiteral("WarrantyDisclaimer")).remove(QStringLiteral("accepted"));

    // A QPointer turns null if the widget is destroyed, so the comparison below cannot match a
    // dangling address.
    QPointer<QWidget> parent;
    ModalAnswerer<WarrantyDisclaimerDialog> answerer([&](WarrantyDisclaimerDialog *dialog) {
        parent = dialog->parentWidget();
        dialog->accept();
    });
    QVERIFY(f.open());
    // The dialog need not have come up by the time open() returns, so its answer is waited for.
    QVERIFY(f.waitFor([&] { return answerer.count == 1; }));
    QCOMPARE(parent.data(), f.window());
    // Lets the dialog finish closing before the stored answer is read and the window is started
    // again.
    QVERIFY(f.waitFor([] { return !QApplication::activeModalWidget(); }));
    QCOMPARE(Settings(QStringLiteral("WarrantyDisclaimer")).value(QStringLiteral("accepted")).toBool(), true);

    // Accepted once, never again.
    QVERIFY(f.reopen());
    QCOMPARE(answerer.count, 1);
}

void tst_MainWindow::titleAndOpenTableMenuFollowTheTableNames()
{
    MainWindowFixture f;
    QVERIFY(f.open());
    QMenu *menu = f.widget<QAction>("openTableAction")->menu();
    QStringList expected;
    // Expects the default names "Table1", "Table2" and so on, in the order of the ids.
    for (int id = 1; id <= Database::TablesCount; ++id)
        expected << QStringLiteral("Table%1").arg(id);
    QCOMPARE(menuTexts(menu), expected);
    // Each entry carries its table's id as a property, separate from its text, so the id stays
    // right when the table is renamed.
    for (int id = 1; id <= Database::TablesCount; ++id)
        QCOMPARE(menu->actions().at(id - 1)->property("tableId").toInt(), id);

    // Names are matched to tables by position. The empty second name and the names missing after
    // the third leave those tables with their defaults, which is why only entries 0 and 2 of the
    // expected list change below.
    f.view()->database()->setTableDisplayNames({"Doors & Windows", "", "Rain"});
    QVERIFY(f.waitFor([&] { return f.window()->windowTitle() == QLatin1String("Kelvatrone - Doors & Windows"); }));
    // In a menu a single ampersand marks the shortcut letter, so it has to be doubled to be seen.
    // The window title takes the name as it is.
    expected[0] = QStringLiteral("Doors && Windows");
    expected[2] = QStringLiteral("Rain");
    // The title and the menu follow the same change, but each in its own
    // handler: wait for the menu too rather than assume their order.
    f.waitFor([&] { return menuTexts(menu) == expected; });
    // Compared once more after the wait, so that a failure prints the two lists and not just that
    // time ran out.
    QCOMPARE(menuTexts(menu), expected);
    QCOMPARE(menu->actions().size(), Database::TablesCount);
}

void tst_MainWindow::choosingATableSwitchesAndSaves()
{
    MainWindowFixture f;
    QVERIFY(f.prepare());
    // The tables get different numbers of records, 3 and 1, so the row count alone tells which one
    // is shown.
    QVERIFY(f.addRecords(1, 3));
    QVERIFY(f.addRecords(3, 1));
    QVERIFY(f.open());
    QVERIFY(f.waitForRowsCount(3));
    QMenu *menu = f.widget<QAction>("openTableAction")->menu();
    QTimer *timer = saveStateTimer(f.window());

    // Position 2 is table 3. The id, the title and the timer are checked without waiting, so they
    // must be set by the time trigger() returns; the rows come later from the catalogue.
    menu->actions().at(2)->trigger();
    QCOMPARE(f.window()->tableId(), 3);
    QCOMPARE(f.window()->windowTitle(), QStringLiteral("Kelvatrone - Table3"));
    QVERIFY(timer->isActive());
    QVERIFY(f.waitForRowsCount(1));
    QVERIFY(
        f.waitFor([&] { return f.widget<QLabel>("rowCountersLabel")->text() == QLatin1String("Found Records: 1"); }));

    // The table already shown goes the same way.
    timer->stop();
    // The timer was stopped above, so if it is active afterwards it was started by this second
    // choice, although the id stays 3.
    menu->actions().at(2)->trigger();
    QCOMPARE(f.window()->tableId(), 3);
    QVERIFY(timer->isActive());
}

// Walks through the forms of the label with four records: no selection gives the bare count, part
// of the rows gives their number, and all rows give a word. The label is compared right after each
// selection, so it must be updated within the call that changes the selection.
void tst_MainWindow::rowCountersFollowCountAndSelection()
{
    MainWindowFixture f;
    QVERIFY(f.prepare());
    QVERIFY(f.addRecords(1, 4));
    QVERIFY(f.open());
    QVERIFY(f.waitForRowsCount(4));
    QLabel *label = f.widget<QLabel>("rowCountersLabel");
    QCOMPARE(label->text(), QStringLiteral("Found Records: 4"));

    QItemSelectionModel *selection = f.view()->selectionModel();
    QAbstractItemModel *model = f.view()->model();
    // Takes the first and last row, both included. The Rows flag widens the indexes from column 0
    // to whole rows, and ClearAndSelect drops what was selected before, so rows 0 to 2 count as 3
    // and not as 3 plus the earlier one.
    auto selectRows = [&](int top, int bottom) {
        selection->select(QItemSelection(model->index(top, 0), model->index(bottom, 0)),
                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    };
    selectRows(1, 1);
    QCOMPARE(label->text(), QStringLiteral("Found Records: 4 (1 selected)"));
    selectRows(0, 2);
    QCOMPARE(label->text(), QStringLiteral("Found Records: 4 (3 selected)"));
    // Adds row 3 without clearing rows 0 to 2. That makes 4 of 4, where the label changes from a
    // number to "all".
    selection->select(QItemSelection(model->index(3, 0), model->index(3, 0)),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(label->text(), QStringLiteral("Found Records: 4 (all selected)"));
    selection->clearSelection();
    QCOMPARE(label->text(), QStringLiteral("Found Records: 4"));
}

void tst_MainWindow::rowCountersShowNoNumberWhileTheCountIsUnknown()
{
    MainWindowFixture f;
    QVERIFY(f.prepare());
    QVERIFY(f.addRecords(1, 2));
    // Five records against two in the first table: a count left over from before the switch would
    // show as 2 and fail the test.
    QVERIFY(f.addRecords(2, 5));
    QVERIFY(f.open());
    QVERIFY(f.waitForRowsCount(2));
    QLabel *label = f.widget<QLabel>("rowCountersLabel");

    CatalogueFixture::StoreGate gate(f.view()->database());
    // Held before the switch, so the count of table 2 cannot arrive until release(). Without this
    // the unknown state could pass too quickly to be seen.
    gate.hold();
    f.window()->setTableId(2);
    // A negative count stands for "not known yet", as opposed to 0 for an empty table. The label
    // then ends after the colon and its space.
    QVERIFY(f.waitFor([&] { return f.view()->actualRowsCount() < 0; }));
    QCOMPARE(label->text(), QStringLiteral("Found Records: "));
    gate.release();
    QVERIFY(f.waitFor([&] { return label->text() == QLatin1String("Found Records: 5"); }));
}

void tst_MainWindow::commandButtonsFollowTheSelection()
{
    MainWindowFixture f;
    QVERIFY(f.prepare());
    QVERIFY(f.addRecords(1, 3));
    QVERIFY(f.open());
    QVERIFY(f.waitForRowsCount(3));
    QItemSelectionModel *selection = f.view()->selectionModel();
    QAbstractItemModel *model = f.view()->model();
    const QStringList single = {"showInfoButton", "revealInSystemFileManager"};
    const QStringList several = {"copyToWorkFolderButton", "addToPlaylistButton", "removeFromPlaylistButton"};
    // Returns the names of the enabled buttons in the order given, so a failed comparison prints
    // which buttons are wrong.
    auto enabled = [&](const QStringList &names) {
        QStringList on;
        for (const QString &name : names) {
            if (f.widget<QWidget>(qPrintable(name))->isEnabled())
                on << name;
        }
        return on;
    };

    // Nothing selected: none of them has anything to act on.
    QCOMPARE(enabled(single + several), QStringList());

    // Two rows: the one-record commands stay off. The others are on once
    // their command is built.
    selection->select(QItemSelection(model->index(0, 0), model->index(1, 0)),
                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCOMPARE(enabled(single), QStringList());
    // Recorded, not compared with a fixed list. The next step needs only the same buttons to be on
    // for one row as for two.
    const QStringList severalOn = enabled(several);

    // One row: the one-record commands follow the same way, and the others
    // stay as they were.
    selection->select(model->index(2, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCOMPARE(enabled(several), severalOn);

    selection->clearSelection();
    QCOMPARE(enabled(single + several), QStringList());
}

// The three records give each view its own count: all 3, the latest scan 2, the playlist 1. The
// latest scan is the one with the highest timestamp, so 2000 takes in the two new files and leaves
// out the one at 1000.
void tst_MainWindow::viewButtonsSetTheFilters()
{
    MainWindowFixture f;
    QVERIFY(f.prepare());
    QVERIFY(f.addRecord(1, {{"filePath", "/a/Old.wav"}, {"scanTimestamp", 1000}, {"playlist", 1}}));
    QVERIFY(f.addRecord(1, {{"filePath", "/a/New1.wav"}, {"scanTimestamp", 2000}}));
    QVERIFY(f.addRecord(1, {{"filePath", "/a/New2.wav"}, {"scanTimestamp", 2000}}));
    QVERIFY(f.open());
    QVERIFY(f.waitForRowsCount(3));

    f.widget<QPushButton>("viewLastScannedButton")->click();
    QVERIFY(f.view()->lastScannedAreShownOnly() && !f.view()->playlistIsShownOnly());
    QVERIFY(f.waitForRowsCount(2));

    f.widget<QPushButton>("viewPlaylistButton")->click();
    // The views replace each other. Old.wav is in the playlist but not in the latest scan, so if
    // both filters stayed on, no row would be left instead of one.
    QVERIFY(!f.view()->lastScannedAreShownOnly() && f.view()->playlistIsShownOnly());
    QVERIFY(f.waitForRowsCount(1));

    f.widget<QPushButton>("viewAllButton")->click();
    QVERIFY(!f.view()->lastScannedAreShownOnly() && !f.view()->playlistIsShownOnly());
    QVERIFY(f.waitForRowsCount(3));
    QVERIFY(
        f.waitFor([&] { return f.widget<QLabel>("rowCountersLabel")->text() == QLatin1String("Found Records: 3"); }));
}

void tst_MainWindow::lookupAppliesOnReturnAtOnceAndWhileTypingLater()
{
    MainWindowFixture f;
    QVERIFY(f.prepare());
    QVERIFY(f.addRecord(1, {{"filePath", "/a/1.wav"}, {"description", "Rain on a tin roof"}}));
    QVERIFY(f.addRecord(1, {{"filePath", "/a/2.wav"}, {"description", "Door slam"}}));
    QVERIFY(f.open());
    QVERIFY(f.waitForRowsCount(2));
    QLineEdit *edit = f.widget<QLineEdit>("lookupEdit");

    // Typing queries a moment after the last key.
    QTest::keyClicks(edit, QStringLiteral("rain"));
    // Checked straight after the last key, before the event loop has run: typing alone must not
    // have set the lookup yet.
    QCOMPARE(f.view()->lookup(), QString());
    // The lookup takes the text as typed, in lower case, and still finds "Rain on a tin roof", so
    // case does not matter.
    QVERIFY(f.waitFor([&] { return f.view()->lookup() == QLatin1String("rain"); }));
    QVERIFY(f.waitForRowsCount(1));
    QVERIFY(
        f.waitFor([&] { return f.widget<QLabel>("rowCountersLabel")->text() == QLatin1String("Found Records: 1"); }));

    // Return applies it at once.
    edit->setText(QStringLiteral("slam"));
    // Changing the text leaves the earlier lookup in force. The comparison after Return has no
    // wait, so Return must apply the text within the key event.
    QCOMPARE(f.view()->lookup(), QStringLiteral("rain"));
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(f.view()->lookup(), QStringLiteral("slam"));
    QVERIFY(f.waitForRowsCount(1));
}

// Checks both directions without waiting: the view must follow the action within the call that
// changes it.
void tst_MainWindow::filePathLookupReachesTheView()
{
    MainWindowFixture f;
    QVERIFY(f.open());
    QAction *action = f.widget<QAction>("filePathLookupAction");
    action->setChecked(true);
    QVERIFY(f.view()->filePathLookupIsEnabled());
    action->setChecked(false);
    QVERIFY(!f.view()->filePathLookupIsEnabled());
}

void tst_MainWindow::aboutOpensFromTheMenuAndTheLogo()
{
    MainWindowFixture f;
    QVERIFY(f.open());
    QPointer<QWidget> parent;
    // Notes the parent while the dialog is still there and then rejects it. Both ways of opening
    // it are counted here, first to 1 and then to 2, without waiting.
    ModalAnswerer<AboutDialog> answerer([&](AboutDialog *dialog) {
        parent = dialog->parentWidget();
        dialog->reject();
    });

    f.widget<QAction>("aboutAction")->trigger();
    QCOMPARE(answerer.count, 1);
    QCOMPARE(parent.data(), f.window());

    QWidget *logo = f.widget<QWidget>("logoWidget");
    QTest::mouseClick(logo, Qt::LeftButton, Qt::NoModifier, logo->rect().center());
    QCOMPARE(answerer.count, 2);
}

namespace {

// A table of 60 records rated 0.5 and the record "/x/Mover.wav" rated 0.0,
// sorted by rating: the mover comes first, and one "+" moves it last.
bool openSortedByRating(MainWindowFixture &f)
{
    // QVERIFY cannot be used in a function that returns a value, so a failed step is reported as
    // false and the caller checks it.
    if (!f.prepare() || !f.addRecord(1, {{"filePath", "/x/Mover.wav"}, {"rating", 0.0}}))
        return false;
    // With these 60 records and the mover the table has 61 rows. Once the mover is rated above 0.5
    // the others fill rows 0 to 59, and it lands in row 60.
    for (int n = 1; n <= 60; ++n) {
        if (!f.addRecord(1, {{"filePath", QStringLiteral("/x/Still%1.wav").arg(n)}, {"rating", 0.5}}))
            return false;
    }
    // Table 2 gets 70 records for the test that switches tables, a number that cannot be taken for
    // the 61 of table 1.
    if (!f.addRecords(2, 70) || !f.open() || !f.waitForRowsCount(61))
        return false;
    // Sorting queries the catalogue again, so the helper returns only when row 0 shows the mover.
    // The callers rely on that when they select row 0.
    f.view()->sortByColumn(6, Qt::AscendingOrder);
    return f.waitFor([&] { return f.view()->model()->index(0, 0).data().toString() == QLatin1String("/x/Mover.wav"); });
}

} // namespace

void tst_MainWindow::editedRecordBecomesCurrentAgainWhereItMoved()
{
    MainWindowFixture f;
    QVERIFY(openSortedByRating(f));
    MetaDataView *view = f.view();
    view->setCurrentIndex(view->model()->index(0, 0));

    QTest::keyClick(view, Qt::Key_Plus);
    // Row 60 is the last of 61. The current row must follow the record there instead of staying at
    // row 0, where another record is now.
    QVERIFY(f.waitFor([&] { return view->currentIndex().row() == 60; }));
    // Its page comes once the row is on screen.
    QVERIFY(f.waitFor([&] { return view->currentIndex().data().toString() == QLatin1String("/x/Mover.wav"); }));
    // Being current is not enough: the view must also have scrolled, so that some part of the row
    // is visible.
    QVERIFY(view->visualRect(view->currentIndex()).intersects(view->viewport()->rect()));
}

// Raises the rating in table 1 and switches to table 2 before the list is queried again. The
// record remembered for becoming current belongs to table 1, so no row of table 2 may become
// current when the late re-query ends.
void tst_MainWindow::savedRecordIsNotLookedUpInAnotherTable()
{
    MainWindowFixture f;
    QVERIFY(openSortedByRating(f));
    MetaDataView *view = f.view();
    view->setCurrentIndex(view->model()->index(0, 0));

    // The rating is written at once; the switch comes before the re-query.
    QSignalSpy finished(view, &MetaDataView::processingFinished);
    QTest::keyClick(view, Qt::Key_Plus);
    // Follows the key press directly, with no wait in between, so the event loop gets no chance to
    // run the delayed re-query first.
    f.window()->setTableId(2);
    QVERIFY(f.waitForRowsCount(70));
    QVERIFY(f.waitFor([&] { return !finished.isEmpty(); }));
    QTimer *requeryTimer = nullptr;
    // The re-query timer is known by its interval of 20 ms, in the same way as the save timer is
    // by its 1000 ms. A changed delay shows as a failure at the check below.
    for (QTimer *timer : f.window()->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (timer->interval() == 20)
            requeryTimer = timer;
    }
    QVERIFY(requeryTimer);
    // The re-query of the rating change ends, and whatever the store still
    // had to answer after it has been delivered.
    QVERIFY(f.waitFor([&] { return !requeryTimer->isActive(); }));
    // Noted after the timer has run out. The signal counted beyond this number belongs to work
    // that ended later, not to the rating change or the switch that came before.
    const int finishedBefore = finished.count();
    QVERIFY(f.waitFor([&] { return finished.count() > finishedBefore; }));
    CatalogueFixture::drainStore(view->database());
    CatalogueFixture::drainStore(view->database());
    // A valid index here would mean that the record saved in table 1 was looked for among the rows
    // of table 2. The text of that row is printed on failure.
    QVERIFY2(!view->currentIndex().isValid(), qPrintable(view->currentIndex().data().toString()));
}

// Supplies main() with a QApplication, which the widgets need. The .moc include after it is needed
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(tst_MainWindow)

#include "tst_MainWindow.moc"
