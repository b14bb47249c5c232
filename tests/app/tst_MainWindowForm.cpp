// The main window's form as built: objects, actions, menus, texts, layouts,
// focus chain and the button groups, read from a real window.

#include <QAction>
#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QtTest>

#include "MainWindowFixture.h"
#include "widgets/GreyButton.h"
#include "widgets/LogoWidget.h"
#include "widgets/PanelWidget.h"
#include "widgets/PixmapWidget.h"
#include "widgets/WhiteButton.h"
#include "widgets/WhiteLeftButton.h"
#include "widgets/WhiteLineEdit.h"
#include "widgets/WhiteMiddleButton.h"
#include "widgets/WhiteRightButton.h"
#include "widgets/WhiteSlider.h"

namespace {

// The entries of a menu by object name; "-" for a separator, ">" before
// the title of a submenu.
QStringList menuEntries(const QMenu *menu)
{
    // Entries keep the order of the menu's own action list, so callers can compare positions as
    // well as names.
    QStringList entries;
    for (const QAction *action : menu->actions()) {
        // The separator test comes first, because a separator without an object name would
        // otherwise add an empty string. An action that carries a menu but has a name of its own
        // falls through to the last branch: columnsAction is listed as "columnsAction", not as ">"
        // and the name of its menu.
        if (action->isSeparator())
            entries << QStringLiteral("-");
        else if (action->menu() && action->objectName().isEmpty())
            entries << QStringLiteral(">") + action->menu()->objectName();
        else
            entries << action->objectName();
    }
    return entries;
}

// The items of a box layout: object names, "spacer WxH" for spacers, each
// with its stretch when not 0.
QStringList layoutItems(const QBoxLayout *layout)
{
    // The layout must not be null, since it is used at once. An empty layout gives an empty list.
    QStringList items;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        QString text;
        // spacerItem() is null for anything but a spacer, so it serves both as the test and as the
        // access.
        if (QSpacerItem *spacer = item->spacerItem()) {
            // Only the horizontal policy is read, and whatever is not Expanding is written as
            // "fixed". A spacer 24 wide and 0 high with a Minimum policy would also read "spacer
            // 24x0 fixed".
            const QSizePolicy policy = spacer->sizePolicy();
            text = QStringLiteral("spacer %1x%2 %3")
                       .arg(spacer->sizeHint().width())
                       .arg(spacer->sizeHint().height())
                       .arg(policy.horizontalPolicy() == QSizePolicy::Expanding ? "expanding" : "fixed");
        } else if (item->widget()) {
            // An item that is neither a spacer nor a widget, such as a nested layout, leaves the
            // text empty but still takes its place in the list, so the comparison shows it.
            text = item->widget()->objectName();
        }
        // The factor belongs to the position in the layout, not to the widget, so it is asked for
        // by index. The playback slider with a factor of 1 becomes "playbackSlider stretch 1".
        if (layout->stretch(i) != 0)
            text += QStringLiteral(" stretch %1").arg(layout->stretch(i));
        items << text;
    }
    return items;
}

} // namespace

// Compares a real main window with the form it is meant to have, looking objects up by name
// through the fixture. Qt Test calls initTestCase() once and init() and cleanup() around each test
// function and each data row, so a click in one test does not reach the next. The functions ending
// in _data fill the table for the function of the same name, and the two helpers above turn menus
// and box layouts into string lists that one comparison can check.
class tst_MainWindowForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void objectsHaveTheirClasses();
    void actions_data();
    void actions();
    void menus();
    void texts_data();
    void texts();
    void layouts();
    void sliders();
    void tabChainSkipsSearchFieldAndSliders();
    void viewButtonsExcludeEachOther();
    void aboutIsOneActionInTwoMenus();
    void commandsWithoutCodeAreDisabled();
    void playButtonKeepsOneWidth();

private:
    // Owns the window of the running test. It is filled by init() and emptied by cleanup(), so it
    // is valid only between the two.
    QScopedPointer<MainWindowFixture> m_fixture;
};

// A failed check here makes Qt Test run none of the test functions.
void tst_MainWindowForm::initTestCase()
{
    QVERIFY(MainWindowFixture::createTemplate());
}

void tst_MainWindowForm::init()
{
    // The fixture is stored before it is opened, so cleanup() also gets rid of one whose open()
    // failed.
    m_fixture.reset(new MainWindowFixture);
    QVERIFY(m_fixture->open());
}

// Runs after a failed test as well, so the old window is gone before init() builds the next.
void tst_MainWindowForm::cleanup()
{
    m_fixture.reset();
}

void tst_MainWindowForm::objectsHaveTheirClasses()
{
    const MainWindowFixture &f = *m_fixture;
    QCOMPARE(f.window()->objectName(), QStringLiteral("MainWindow"));

    // The checks are all evaluated while the list is built; the loop below only reports them. To
    // cover another object, add a pair of its name and its condition.
    const QList<QPair<const char *, bool>> objects = {
        {"centralWidget", f.window()->centralWidget() == f.widget<QWidget>("centralWidget")},
        {"topPanel", f.is<PanelWidget>("topPanel")},
        {"scanFilesButton", f.is<WhiteButton>("scanFilesButton")},
        {"viewAllButton", f.is<WhiteLeftButton>("viewAllButton")},
        {"viewLastScannedButton", f.is<WhiteMiddleButton>("viewLastScannedButton")},
        {"viewPlaylistButton", f.is<WhiteRightButton>("viewPlaylistButton")},
        {"progressIconWidget", f.is<PixmapWidget>("progressIconWidget")},
        {"autoPlayButton", f.is<WhiteLeftButton>("autoPlayButton")},
        {"playbackButton", f.is<WhiteRightButton>("playbackButton")},
        {"playbackSlider", f.is<WhiteSlider>("playbackSlider")},
        {"playbackVolumeSlider", f.is<WhiteSlider>("playbackVolumeSlider")},
        {"workFolderButton", f.is<WhiteButton>("workFolderButton")},
        {"lookupEdit", f.is<WhiteLineEdit>("lookupEdit")},
        {"rowCountersLabel", f.is<QLabel>("rowCountersLabel")},
        {"showInfoButton", f.is<GreyButton>("showInfoButton")},
        {"revealInSystemFileManager", f.is<GreyButton>("revealInSystemFileManager")},
        {"copyToWorkFolderButton", f.is<GreyButton>("copyToWorkFolderButton")},
        {"addToPlaylistButton", f.is<GreyButton>("addToPlaylistButton")},
        {"removeFromPlaylistButton", f.is<GreyButton>("removeFromPlaylistButton")},
        {"logoWidget", f.is<LogoWidget>("logoWidget")},
        {"metaDataView", f.is<MetaDataView>("metaDataView")},
        {"menuBar", f.window()->menuBar() == f.widget<QMenuBar>("menuBar")},
    };
    // The object name is passed on as the failure message, because the condition alone would not
    // tell which entry failed. The first failure ends the test.
    for (const auto &object : objects)
        QVERIFY2(object.second, object.first);

    // The plain white buttons are no segments.
    QVERIFY(!f.is<WhiteLeftButton>("scanFilesButton"));
    QVERIFY(!f.is<WhiteRightButton>("workFolderButton"));
    QCOMPARE(f.widget<QWidget>("logoWidget")->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(f.widget<QFrame>("metaDataView")->frameShape(), QFrame::NoFrame);
}

// The columns must be filled in the order they are added here, and their types must match those
// that actions() fetches.
void tst_MainWindowForm::actions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<bool>("checkable");

    // One character, U+2026, and not three full stops. The texts are compared exactly, so the two
    // are not interchangeable.
    const QString ellipsis(QChar(0x2026));
    // Adds one row whose title is also the object name to look up. An empty tool tip means that
    // the expected one is derived from the text, so it is given only where the two differ, as with
    // "Quit" for "Quit Kelvatrone".
    auto row = [](const char *name, const QString &text, const QString &toolTip = QString(),
                  const QString &shortcut = QString(), bool checkable = false) {
        // The text is copied first because remove() changes the string in place. A text "&Open"
        // would give the expected tool tip "Open", as Qt drops the mnemonic mark there too.
        QTest::newRow(name) << name << text << (toolTip.isEmpty() ? QString(text).remove(QLatin1Char('&')) : toolTip)
                            << shortcut << checkable;
    };
    row("openTableAction", "Open Table");
    row("quitAction", "Quit Kelvatrone", "Quit", "Ctrl+Q");
    row("scanFilesAction", "Scan Files" + ellipsis);
    row("tableDisplayNamesAction", "Set Table Names" + ellipsis);
    row("deleteAllAction", "Delete All");
    row("backupDatabaseAction", "Backup Database" + ellipsis);
    row("restoreDatabaseAction", "Restore Database" + ellipsis);
    row("workFolderAction", "Choose Work Folder" + ellipsis);
    // The empty tool tip only fills the place before the shortcut; the expected one still comes
    // from the text.
    row("printReportAction", "Print Report" + ellipsis, QString(), "Ctrl+P");
    row("exportAction", "Export Records" + ellipsis, QString(), "Ctrl+E");
    row("aboutAction", "About Kelvatrone");
    // The one row that expects a checkable action; the others leave the last argument at false.
    row("filePathLookupAction", "Search in File Path", QString(), QString(), true);
    row("searchAndReplaceAction", "Search and Replace" + ellipsis);
    row("libraryEvaluationRulesAction", "Set Library Evaluation Rules" + ellipsis);
    row("rebuildDatabaseAction", "Rebuild Database");
    row("columnsAction", "Columns");
    row("evaluateLibrariesAction", "(Re)Evaluate Libraries");
}

void tst_MainWindowForm::actions()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);
    QFETCH(QString, shortcut);
    QFETCH(bool, checkable);

    // The lookup is not limited to widgets: the template argument names the class wanted, here an
    // action.
    QAction *action = m_fixture->widget<QAction>(qPrintable(name));
    // Ends the test before the pointer is used when no such action is found.
    QVERIFY(action);
    // As children of the window the actions belong to it and are deleted with it, whichever menus
    // they are shown in.
    QCOMPARE(action->parent(), m_fixture->window());
    QCOMPARE(action->text(), text);
    // Without a tool tip of its own an action shows its text.
    QCOMPARE(action->toolTip(), toolTip);
    // toString() gives the portable form, so "Ctrl+Q" is expected on each platform. An action
    // without a shortcut gives an empty string, which matches the default of the row.
    QCOMPARE(action->shortcut().toString(), shortcut);
    QCOMPARE(action->isCheckable(), checkable);
}

void tst_MainWindowForm::menus()
{
    const MainWindowFixture &f = *m_fixture;
    QStringList bar;
    // Each entry of the bar must carry a menu, whose name is read without a check. Visibility is
    // folded into the string, so one comparison covers order, names and the hidden Help menu.
    for (const QAction *action : f.widget<QMenuBar>("menuBar")->actions())
        bar << action->menu()->objectName() + (action->isVisible() ? "" : " hidden");
    QCOMPARE(bar, QStringList({"fileMenu", "editMenu", "viewMenu", "helpMenu hidden"}));

    // The record commands add their entries to these menus as they come.
    QStringList file = menuEntries(f.widget<QMenu>("fileMenu"));
    // removeAll() does nothing when the entry is absent, so the comparisons below hold with and
    // without these commands.
    for (const char *later : {"deleteSelectedAction", "revealInSystemFileManagerAction", "copyToWorkFolderAction"})
        file.removeAll(QLatin1String(later));
    // Only the start and the end of the File menu are pinned down. Entries between the first five
    // and the last seven are not compared.
    QCOMPARE(file.mid(0, 5),
             QStringList({"openTableAction", "scanFilesAction", "exportAction", "printReportAction", "-"}));
    QCOMPARE(file.mid(file.size() - 7),
             QStringList({"rebuildDatabaseAction", "-", "backupDatabaseAction", "restoreDatabaseAction", "-",
                          "aboutAction", "quitAction"}));

    QStringList edit = menuEntries(f.widget<QMenu>("editMenu"));
    // What is left is compared in full, so a new entry in the Edit menu has to be added to the
    // expected list.
    edit.removeAll(QStringLiteral("deleteSelectedAction"));
    QCOMPARE(edit,
             QStringList({"workFolderAction", "tableDisplayNamesAction", "libraryEvaluationRulesAction",
                          "evaluateLibrariesAction", "searchAndReplaceAction", "filePathLookupAction", "-",
                          "deleteAllAction"}));
    QCOMPARE(menuEntries(f.widget<QMenu>("viewMenu")), QStringList({"columnsAction"}));
    // The Help menu is filled although the bar hides it.
    QCOMPARE(menuEntries(f.widget<QMenu>("helpMenu")), QStringList({"aboutAction"}));

    // The two actions that carry a menu of the window's making.
    QVERIFY(f.widget<QAction>("openTableAction")->menu());
    // Compares pointers: the action has to carry the very menu that the view hands out, not one
    // with equal entries.
    QCOMPARE(f.widget<QAction>("columnsAction")->menu(), f.view()->columnsMenu());
}

// The row title appears in the test output, while the name column is what texts() looks up. Which
// property holds the text follows from the class of the object, so the rows do not say it.
void tst_MainWindowForm::texts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");

    const QString ellipsis(QChar(0x2026));
    QTest::newRow("scan button") << "scanFilesButton"
                                 << "Scan Files" + ellipsis;
    QTest::newRow("view label") << "viewLabel"
                                << "View:";
    QTest::newRow("All view") << "viewAllButton"
                              << "All";
    QTest::newRow("Last Scanned view") << "viewLastScannedButton"
                                       << "Last Scanned";
    QTest::newRow("Playlist view") << "viewPlaylistButton"
                                   << "Playlist";
    QTest::newRow("automatic playback") << "autoPlayButton"
                                        << "Auto";
    QTest::newRow("play button") << "playbackButton"
                                 << "Play";
    QTest::newRow("volume label") << "playbackVolumeLabel"
                                  << "Volume:";
    QTest::newRow("work folder button") << "workFolderButton"
                                        << "Choose Work Folder" + ellipsis;
    // For the search field the expected text is the placeholder, not the content.
    QTest::newRow("search field placeholder") << "lookupEdit"
                                              << "Search Keywords";
    QTest::newRow("show info button") << "showInfoButton"
                                      << "Show Info" + ellipsis;
    QTest::newRow("copy button") << "copyToWorkFolderButton"
                                 << "Copy to Work Folder";
    QTest::newRow("add button") << "addToPlaylistButton"
                                << "Add to Playlist";
    QTest::newRow("remove button") << "removeFromPlaylistButton"
                                   << "Remove from Playlist";
    // Menu titles are compared with any mnemonic mark included, so "&File" would not match "File".
    QTest::newRow("File menu") << "fileMenu"
                               << "File";
    QTest::newRow("Edit menu") << "editMenu"
                               << "Edit";
    QTest::newRow("View menu") << "viewMenu"
                               << "View";
    QTest::newRow("Help menu") << "helpMenu"
                               << "Help";
}

void tst_MainWindowForm::texts()
{
    QFETCH(QString, name);
    QFETCH(QString, text);

    // Fetched as a plain QObject because the rows mix buttons, labels, a line edit and menus.
    QObject *object = m_fixture->widget<QObject>(qPrintable(name));
    QVERIFY(object);
    // None of these four classes derives from another, so the order of the casts does not matter.
    // An object of some other class ends in the failure at the bottom instead of passing
    // unchecked.
    if (auto *button = qobject_cast<QAbstractButton *>(object))
        QCOMPARE(button->text(), text);
    else if (auto *label = qobject_cast<QLabel *>(object))
        QCOMPARE(label->text(), text);
    else if (auto *edit = qobject_cast<QLineEdit *>(object))
        QCOMPARE(edit->placeholderText(), text);
    else if (auto *menu = qobject_cast<QMenu *>(object))
        QCOMPARE(menu->title(), text);
    else
        QFAIL("no text to compare");
}

void tst_MainWindowForm::layouts()
{
    const MainWindowFixture &f = *m_fixture;
    // The cast gives null for a grid as well as for a missing layout, so the check below covers
    // both.
    auto *central = qobject_cast<QBoxLayout *>(f.widget<QWidget>("centralWidget")->layout());
    QVERIFY(central);
    QCOMPARE(central->spacing(), 0);
    // A default QMargins is zero on all four sides, so the panel and the view reach the edges of
    // the central widget.
    QCOMPARE(central->contentsMargins(), QMargins());
    QCOMPARE(layoutItems(central), QStringList({"topPanel", "metaDataView"}));

    auto *grid = qobject_cast<QGridLayout *>(f.widget<QWidget>("topPanel")->layout());
    QVERIFY(grid);
    QCOMPARE(grid->horizontalSpacing(), 6);
    QCOMPARE(grid->verticalSpacing(), 9);
    QCOMPARE(grid->contentsMargins(), QMargins(6, 7, 6, 7));
    // Output variables shared by both position queries below.
    int row, column, rowSpan, columnSpan;
    // The expected 0, 1, 2, 1 reads as row 0, column 1, two rows high and one column wide: the
    // logo stands beside both the upper and the lower row.
    grid->getItemPosition(grid->indexOf(f.widget<QWidget>("logoWidget")), &row, &column, &rowSpan, &columnSpan);
    QCOMPARE(QList<int>({row, column, rowSpan, columnSpan}), QList<int>({0, 1, 2, 1}));
    // The spans are fetched because the call demands them, but only row and column are compared.
    grid->getItemPosition(grid->indexOf(f.widget<QWidget>("lowerWidget")), &row, &column, &rowSpan, &columnSpan);
    QCOMPARE(QList<int>({row, column}), QList<int>({1, 0}));

    auto *upper = qobject_cast<QBoxLayout *>(f.widget<QWidget>("upperWidget")->layout());
    QVERIFY(upper);
    QCOMPARE(upper->spacing(), 9);
    // The playback slider is the only item here with a stretch factor, so it takes the spare width
    // while the fixed gaps keep theirs.
    QCOMPARE(
        layoutItems(upper),
        QStringList({"scanFilesButton", "spacer 24x0 fixed", "viewLabel", "viewButtonsWidget", "progressIconWidget",
                     "spacer 12x0 fixed", "playButtonsWidget", "playbackSlider stretch 1", "spacer 24x0 fixed",
                     "playbackVolumeLabel", "playbackVolumeSlider", "spacer 38x0 fixed", "workFolderButton"}));
    // The cast is passed on without a check, so both button groups must have a box layout.
    QCOMPARE(layoutItems(qobject_cast<QBoxLayout *>(f.widget<QWidget>("viewButtonsWidget")->layout())),
             QStringList({"viewAllButton", "viewLastScannedButton", "viewPlaylistButton"}));
    QCOMPARE(layoutItems(qobject_cast<QBoxLayout *>(f.widget<QWidget>("playButtonsWidget")->layout())),
             QStringList({"autoPlayButton", "playbackButton"}));

    auto *lower = qobject_cast<QBoxLayout *>(f.widget<QWidget>("lowerWidget")->layout());
    QVERIFY(lower);
    QCOMPARE(lower->spacing(), 6);
    // Spare width is shared 1 to 2 between the search field and the expanding spacer, which pushes
    // the buttons to the far end. The 40x20 is only the size hint of the spacer.
    QCOMPARE(layoutItems(lower),
             QStringList({"lookupEdit stretch 1", "rowCountersLabel", "spacer 40x20 expanding stretch 2",
                          "showInfoButton", "revealInSystemFileManager", "copyToWorkFolderButton",
                          "addToPlaylistButton", "removeFromPlaylistButton"}));

    QWidget *busy = f.widget<QWidget>("progressIconWidget");
    // An equal minimum and maximum pins the size, so the layout can neither stretch nor squeeze
    // this widget.
    QCOMPARE(busy->minimumSize(), QSize(20, 20));
    QCOMPARE(busy->maximumSize(), QSize(20, 20));
    auto *lookup = f.widget<QLineEdit>("lookupEdit");
    // The 0 sets no minimum height; only the width has a lower limit.
    QCOMPARE(lookup->minimumSize(), QSize(250, 0));
    // The field takes the focus from a mouse click but not from the Tab key, which
    // tabChainSkipsSearchFieldAndSliders() checks from the other side.
    QCOMPARE(lookup->focusPolicy(), Qt::ClickFocus);
    QVERIFY(lookup->isClearButtonEnabled());
}

void tst_MainWindowForm::sliders()
{
    auto *position = m_fixture->widget<QSlider>("playbackSlider");
    auto *volume = m_fixture->widget<QSlider>("playbackVolumeSlider");
    QCOMPARE(position->orientation(), Qt::Horizontal);
    QCOMPARE(position->minimumSize(), QSize(200, 0));
    // Goes with the stretch factor of 1 that layouts() expects for this slider.
    QCOMPARE(position->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(position->focusPolicy(), Qt::NoFocus);
    // As built the range is empty, so the handle has nowhere to go until a range is set.
    QCOMPARE(QList<int>({position->minimum(), position->maximum()}), QList<int>({0, 0}));
    QCOMPARE(volume->minimumSize(), QSize(80, 0));
    QCOMPARE(volume->focusPolicy(), Qt::NoFocus);
    QCOMPARE(QList<int>({volume->minimum(), volume->maximum()}), QList<int>({0, 100}));
}

void tst_MainWindowForm::tabChainSkipsSearchFieldAndSliders()
{
    // Serves twice: as the expected result and as the filter for the walk below. It starts with
    // the view because the walk does.
    const QStringList order = {"metaDataView",
                               "scanFilesButton",
                               "viewAllButton",
                               "viewLastScannedButton",
                               "viewPlaylistButton",
                               "autoPlayButton",
                               "playbackButton",
                               "workFolderButton",
                               "showInfoButton",
                               "revealInSystemFileManager",
                               "copyToWorkFolderButton",
                               "addToPlaylistButton",
                               "removeFromPlaylistButton"};
    // The chain as the form orders it; the styled buttons themselves never
    // take the focus.
    QWidget *start = m_fixture->view();
    QStringList chain;
    // The focus chain is a ring, so the walk ends when it is back at the start. The test comes
    // after the body, since with the test in front the loop would end before its first step.
    QWidget *widget = start;
    do {
        // Widgets not listed in the expected order, such as containers, are passed over, and a
        // name counts only where it is first met. A listed button that is not in the chain makes
        // the result shorter, and the comparison fails.
        if (order.contains(widget->objectName()) && !chain.contains(widget->objectName()))
            chain << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != start);
    QCOMPARE(chain, order);

    // A bit test, because stronger policies such as StrongFocus contain the Tab bit too.
    QVERIFY(m_fixture->view()->focusPolicy() & Qt::TabFocus);
    // The walk ignores names outside its list, so it cannot show that the search field and the
    // sliders are skipped. These policy checks do.
    QVERIFY(!(m_fixture->widget<QWidget>("lookupEdit")->focusPolicy() & Qt::TabFocus));
    QCOMPARE(m_fixture->widget<QWidget>("playbackSlider")->focusPolicy(), Qt::NoFocus);
    QCOMPARE(m_fixture->widget<QWidget>("playbackVolumeSlider")->focusPolicy(), Qt::NoFocus);
}

void tst_MainWindowForm::viewButtonsExcludeEachOther()
{
    const MainWindowFixture &f = *m_fixture;
    // The segments have different classes, so they are handled through their common base.
    auto *all = f.widget<QAbstractButton>("viewAllButton");
    auto *lastScanned = f.widget<QAbstractButton>("viewLastScannedButton");
    auto *playlist = f.widget<QAbstractButton>("viewPlaylistButton");
    auto *autoPlay = f.widget<QAbstractButton>("autoPlayButton");
    auto *play = f.widget<QAbstractButton>("playbackButton");
    // Reads the state anew at each call, in the order All, Last Scanned, Playlist.
    auto checked = [&] { return QList<bool>({all->isChecked(), lastScanned->isChecked(), playlist->isChecked()}); };

    QCOMPARE(checked(), QList<bool>({true, false, false}));
    // click() acts like a click of the user and does nothing on a disabled button, so this also
    // needs the view buttons to be enabled.
    lastScanned->click();
    QCOMPARE(checked(), QList<bool>({false, true, false}));
    playlist->click();
    QCOMPARE(checked(), QList<bool>({false, false, true}));

    // The playback switch must not disturb the view group, so the Playlist view stays checked.
    autoPlay->click();
    QVERIFY(autoPlay->isChecked());
    QCOMPARE(checked(), QList<bool>({false, false, true}));
    // A second click unchecks it, which a checked button in an exclusive group would not allow. So
    // it is a switch of its own.
    autoPlay->click();
    QVERIFY(!autoPlay->isChecked());

    QVERIFY(!play->isCheckable());
}

void tst_MainWindowForm::aboutIsOneActionInTwoMenus()
{
    QAction *about = m_fixture->widget<QAction>("aboutAction");
    // contains() compares pointers, so both menus have to hold this same action and not two with
    // equal texts.
    QVERIFY(m_fixture->widget<QMenu>("fileMenu")->actions().contains(about));
    QVERIFY(m_fixture->widget<QMenu>("helpMenu")->actions().contains(about));
}

void tst_MainWindowForm::commandsWithoutCodeAreDisabled()
{
    // A command is enabled exactly when the window has its by-name slot.
    const QMetaObject *meta = m_fixture->window()->metaObject();
    // For scanFilesAction the signature looked up is "on_scanFilesAction_triggered()".
    // indexOfSlot() compares the whole signature and gives -1 when nothing matches, so a slot
    // taking only the checked state would not count.
    for (const char *name :
         {"scanFilesAction", "tableDisplayNamesAction", "deleteAllAction", "backupDatabaseAction",
          "restoreDatabaseAction", "workFolderAction", "printReportAction", "exportAction", "searchAndReplaceAction",
          "libraryEvaluationRulesAction", "rebuildDatabaseAction", "evaluateLibrariesAction"}) {
        const bool wired = meta->indexOfSlot(qPrintable(QStringLiteral("on_%1_triggered()").arg(name))) >= 0;
        // Passes for a wired and enabled command and for an unwired and disabled one, so the list
        // stays the same when a command gets its slot.
        QVERIFY2(m_fixture->widget<QAction>(name)->isEnabled() == wired, name);
    }
    // The buttons have to agree with their actions, whichever state those are in.
    QCOMPARE(m_fixture->widget<QWidget>("scanFilesButton")->isEnabled(),
             m_fixture->widget<QAction>("scanFilesAction")->isEnabled());
    QCOMPARE(m_fixture->widget<QWidget>("workFolderButton")->isEnabled(),
             m_fixture->widget<QAction>("workFolderAction")->isEnabled());
    // These must be enabled whether or not the window has a by-name slot for them, which is why
    // they are not in the list above.
    for (const char *name : {"openTableAction", "quitAction", "aboutAction", "filePathLookupAction", "columnsAction"})
        QVERIFY2(m_fixture->widget<QAction>(name)->isEnabled(), name);
}

void tst_MainWindowForm::playButtonKeepsOneWidth()
{
    auto *play = m_fixture->widget<QWidget>("playbackButton");
    // Measured from "Pause" with a W on either side, although the button says "Play" as built. The
    // width depends on the font, so it is computed from the button's own one rather than written
    // down as a number.
    const int width = QFontMetrics(play->font()).horizontalAdvance(QStringLiteral("WPauseW"));
    // With minimum and maximum equal, a change of caption cannot shift the widgets beside the
    // button.
    QCOMPARE(play->minimumWidth(), width);
    QCOMPARE(play->maximumWidth(), width);
}

QTEST_MAIN(tst_MainWindowForm)

#include "tst_MainWindowForm.moc"
