/*
 * Drives a real MetaDataView over a catalogue of 20000 records and checks its header, columns
 * menu, delayed lookup, keys, drag and drop, and what survives a requery. initTestCase() builds
 * the catalogue once, and init() opens a store on a fresh copy for each run. Tests that need rows
 * call open(), which returns only when the first page has been requested and the row count is
 * complete. Since the view answers asynchronously, signals are spied on and waited for, and events
 * are sent straight to the view or its viewport instead of coming from a user.
 */
#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "CatalogueFixture.h"
#include "app/MetaDataModel.h"
#include "app/MetaDataView.h"
#include "database/MetaDataColumns.h"
#include "tests/widgets/WidgetTestSupport.h"

using namespace CatalogueFixture;

namespace {

// Expected row counts are fractions of this: the lookup "rain" finds a fifth, 4000 rows, and the
// playlist holds a tenth, 2000 rows.
const int Records = 20000;
// Upper limit in milliseconds for each wait; a wait ends as soon as its condition holds, so a
// large value only costs time on failure.
const int Wait = 30000;

// Null when the view's model is of another type, which construction() uses as its check.
MetaDataModel *modelOf(MetaDataView &view)
{
    return qobject_cast<MetaDataModel *>(view.model());
}

// The view's own single-shot timer of the given interval.
QTimer *timerOf(MetaDataView &view, int interval)
{
    // Only direct children are searched, which leaves out timers belonging to the header or other
    // child widgets. The interval is the sole key, so the first match wins if two timers share
    // one.
    for (QTimer *timer : view.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (timer->interval() == interval)
            return timer;
    }
    return nullptr;
}

// Reaches the drop handler without the toolkit's delivery.
class DroppableView : public MetaDataView
{
public:
    // dropEvent() is protected, so a subclass is needed to call it from outside.
    void handleDrop(QDropEvent *event) { dropEvent(event); }
};

// The caller owns the result; the events built from it only point to it, so it must outlive them.
QMimeData *urlData(const QList<QUrl> &urls)
{
    auto *mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

// A drop as the toolkit delivers it: only to the widget that accepted the
// drag's entry.
void drop(MetaDataView &view, const QMimeData *mime)
{
    // QApplication remembers the widget that accepted the entry and hands the later drop to it.
    // Without this event, or when the view refuses it, the drop reaches nobody.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    QDropEvent event(QPointF(20, 20), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &event);
}

// Whether the view takes a drag of the data: enter, then move.
bool acceptsDrag(MetaDataView &view, const QMimeData *mime)
{
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    QDragMoveEvent move(QPoint(30, 40), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    // Ends the drag, so that no target is left over for the next one.
    QDragLeaveEvent leave;
    QApplication::sendEvent(view.viewport(), &leave);
    // Accepting is not enough: the proposed action must still be a copy after the move.
    return enter.isAccepted() && move.isAccepted() && move.dropAction() == Qt::CopyAction;
}

// selectedRows() reports a row only when it is selected in all its columns, and in no promised
// order, hence the sorting.
QList<int> selectedRows(MetaDataView &view)
{
    QList<int> rows;
    for (const QModelIndex &index : view.selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace

class tst_MetaDataView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void construction();
    void columnsMenu();
    void forwardsTheModel();
    void rangeVisibility_data();
    void rangeVisibility();
    void delayedLookup();
    void lookupAppliedAtOnce();
    void keys_data();
    void keys();
    void dropsMergedIntoOneScan();
    void dropOfWebLinkOnly();
    void dragMoveOfFilesAccepted_data();
    void dragMoveOfFilesAccepted();
    void ownRowsDroppedBackStartNoScan();
    void requeryKeepsSelectionAndCurrentRow();
    void requeryKeepsOnlyCurrentRow();
    void lookupChangeGoesToTop();
    void looksRight();

private:
    // False when the wait for the first request or for the full count times out. The row count
    // must be exactly Records, so the view may not have a lookup or filter set beforehand.
    bool open(MetaDataView &view, int tableId = 1);

    Catalogue m_catalogue;
    QScopedPointer<Store> m_store;
};

void tst_MetaDataView::initTestCase()
{
    // A fixed font comes before any view is made, because column widths and the grabbed image
    // depend on it.
    setTestApplicationFont(13);
    QVERIFY2(m_catalogue.create({{1, Records}}), qPrintable(m_catalogue.error()));
}

void tst_MetaDataView::init()
{
    const QString fileName = m_catalogue.copy();
    QVERIFY(!fileName.isEmpty());
    m_store.reset(new Store(fileName));
    QVERIFY(m_store->opened);
}

void tst_MetaDataView::cleanup()
{
    m_store.reset();
}

bool tst_MetaDataView::open(MetaDataView &view, int tableId)
{
    // Connected before setDatabase(), so the signal cannot be missed.
    QSignalSpy requeried(&view, &MetaDataView::requeried);
    // The header starts sorted descending; these tests read the table in
    // the order of the records.
    view.sortByColumn(0, Qt::AscendingOrder);
    view.setDatabase(m_store->db, tableId);
    // The signal and the final row count arrive separately: requeried comes first, and the count
    // is then polled until it is complete.
    return requeried.wait(Wait) && QTest::qWaitFor([&] { return view.actualRowsCount() == Records; }, Wait);
}

void tst_MetaDataView::construction()
{
    MetaDataView view;
    QVERIFY(modelOf(view));
    QCOMPARE(modelOf(view)->parent(), &view);
    QHeaderView *header = view.horizontalHeader();
    QVERIFY(!header->isHidden());
    QVERIFY(header->sectionsMovable());
    QVERIFY(header->sectionsClickable());
    QVERIFY(!header->highlightSections());
    QVERIFY(header->isSortIndicatorShown());
    QVERIFY(!header->stretchLastSection());
    QCOMPARE(view.selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(view.selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(view.isSortingEnabled());
    QVERIFY(view.dragEnabled());
    QVERIFY(view.viewport()->acceptDrops());
    QVERIFY(!view.showDropIndicator());

    const QFontMetrics metrics(view.font());
    // The extra pixel is part of each expected width. With margins of 3 and 3 and "ABCD" 36 pixels
    // wide, margins is 7 and a wide column is 5 * 36 + 7 = 187.
    const int margins = view.preferedTextMargins().left() + view.preferedTextMargins().right() + 1;
    const int wide = 5 * metrics.horizontalAdvance("ABCD") + margins;
    const QList<QHeaderView::ResizeMode> modes{QHeaderView::Interactive, QHeaderView::Interactive, QHeaderView::Fixed,
                                               QHeaderView::Interactive, QHeaderView::Stretch,     QHeaderView::Fixed,
                                               QHeaderView::Fixed};
    // The -1 belongs to column 4, the stretched one: its width follows from the size of the view,
    // so it is not compared.
    const QList<int> widths{wide,
                            wide,
                            metrics.horizontalAdvance("ABCDE") + margins,
                            wide,
                            -1,
                            metrics.horizontalAdvance("000:00WW") + margins,
                            metrics.horizontalAdvance("00.0WWW") + margins};
    for (int column = 0; column < 7; ++column) {
        QCOMPARE(header->sectionResizeMode(column), modes.at(column));
        if (widths.at(column) > 0)
            QCOMPARE(header->sectionSize(column), widths.at(column));
    }
    // Enabling sorting sorted by the header's indicator without a request.
    QVERIFY(view.database() == nullptr);
    QCOMPARE(view.getViewParameters().value("sortField").toString(), QStringLiteral("filePath"));
    // Compared with the header rather than a fixed order, since what matters is that the model and
    // the indicator agree from the start.
    QCOMPARE(view.getViewParameters().value("sortOrder").toInt(), int(view.horizontalHeader()->sortIndicatorOrder()));
}

void tst_MetaDataView::columnsMenu()
{
    MetaDataView view;
    const QList<QAction *> actions = view.columnsMenu()->actions();
    QCOMPARE(actions.size(), 7);
    const QStringList titles{"File Path", "File Name", "Type", "Library", "Description", "Duration", "Rating"};
    for (int column = 0; column < 7; ++column) {
        QAction *action = actions.at(column);
        QCOMPARE(action->text(), titles.at(column));
        QCOMPARE(action->property("columnLogicalIndex"), QVariant(column));
        QVERIFY(action->isCheckable());
        QVERIFY(action->isChecked());
        // Column 4, Description, is the one that cannot be switched off, so the table never loses
        // its stretching column through the menu.
        QCOMPARE(action->isEnabled(), column != 4);
    }
    QCOMPARE(view.columnsMenu()->parent(), &view);

    // The menu drives the header here; further down it is the other way round, and the restored
    // header state must update the check marks.
    actions.at(0)->setChecked(false);
    QVERIFY(view.horizontalHeader()->isSectionHidden(0));
    actions.at(0)->setChecked(true);
    QVERIFY(!view.horizontalHeader()->isSectionHidden(0));

    // A restored header state with File Name and Rating hidden.
    MetaDataView other;
    other.horizontalHeader()->setSectionHidden(1, true);
    other.horizontalHeader()->setSectionHidden(6, true);
    // The actions fetched at the beginning are checked again afterwards, so restoring has to
    // update the existing actions and must not replace them.
    view.restoreHeaderState(other.saveHeaderState());
    for (int column = 0; column < 7; ++column)
        QCOMPARE(actions.at(column)->isChecked(), column != 1 && column != 6);
}

void tst_MetaDataView::forwardsTheModel()
{
    MetaDataView view;
    QSignalSpy started(&view, &MetaDataView::processingStarted);
    QSignalSpy finished(&view, &MetaDataView::processingFinished);
    QSignalSpy counted(&view, &MetaDataView::actualRowsCountChanged);
    QSignalSpy tableChanged(&view, &MetaDataView::tableChaged);
    QVERIFY(open(view));
    QCOMPARE(view.database(), m_store->db);
    QCOMPARE(view.tableId(), 1);
    QCOMPARE(started.count(), 1);
    // The end of processing may come after open() has returned, so it is waited for, while the
    // start is already counted.
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(counted.count() >= 1);
    QCOMPARE(tableChanged.count(), 1);

    // The first argument is the last scanned filter and the second the playlist filter, as the two
    // getters show. The single setters then swap them, so each must change its own filter and
    // leave the other alone.
    view.setFilters(true, false);
    QVERIFY(view.lastScannedAreShownOnly());
    QVERIFY(!view.playlistIsShownOnly());
    view.setShowPlaylistOnly(true);
    view.setShowLastScannedOnly(false);
    QVERIFY(view.playlistIsShownOnly());
    view.setFilePathLookupEnabled(true);
    QVERIFY(view.filePathLookupIsEnabled());
    QCOMPARE(view.getViewParameters(), modelOf(view)->getViewParameters(true));
    QCOMPARE(view.getViewParameters().size(), 6);
    // Waits for the filtered count, because the row numbers below hold only for the playlist's
    // rows.
    QTRY_COMPARE_WITH_TIMEOUT(view.actualRowsCount(), Records / 10, Wait);

    // In the playlist row r holds the record with id 10 * r + 1: id 11 is found in row 1, and row
    // 2 gives id 21. The replies belong to the caller, and their results are read only after
    // waiting for them.
    QScopedPointer<OperationReply> row(view.lookupMetaDataRow(11));
    row->waitForFinsihed();
    QCOMPARE(row->result("row").toInt(), 1);
    QScopedPointer<OperationReply> ids(view.collectFields({modelOf(view)->index(2, 3)}, MetaDataColumns::Id));
    ids->waitForFinsihed();
    QCOMPARE(ids->result("items").toList(), QVariantList{21});

    view.setTableId(2);
    QCOMPARE(view.tableId(), 2);
    // One signal came from setDatabase() in open(), the second from setTableId().
    QCOMPARE(tableChanged.count(), 2);
}

void tst_MetaDataView::rangeVisibility_data()
{
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("bottom");
    QTest::addColumn<bool>("visible");
    // A viewport of 300 pixels, rows of 20 and row 40 at the top: rows 40
    // to 54 are on screen, and the first row below still counts.
    QTest::newRow("the page below the last row") << 55 << 104 << true;
    QTest::newRow("one row further") << 56 << 105 << false;
    QTest::newRow("the rows above") << 0 << 39 << false;
    QTest::newRow("ends on the top row") << 0 << 40 << true;
    QTest::newRow("on screen") << 45 << 46 << true;
    QTest::newRow("around the screen") << 0 << 1000 << true;
}

void tst_MetaDataView::rangeVisibility()
{
    QFETCH(int, top);
    QFETCH(int, bottom);
    QFETCH(bool, visible);
    MetaDataView view;
    view.setPreferedRowHeight(20);
    QVERIFY(open(view));
    view.resize(800, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Corrects the view's height by what the header and frame take up: if the viewport got 375 of
    // the 400 pixels, the view becomes 400 + 300 - 375 = 325 high and the viewport 300.
    view.resize(800, 400 + 300 - view.viewport()->height());
    QTRY_COMPARE(view.viewport()->height(), 300);
    // The scroll bar counts in rows, not pixels, as the next check confirms.
    view.verticalScrollBar()->setValue(40);
    QCOMPARE(view.rowAt(0), 40);

    bool answer = false;
    // The test raises the model's signal itself. The view replies through the reference, which
    // works only if its slot runs during the emit.
    emit modelOf(view)->rangeVisibilityCheck(top, bottom, answer);
    QCOMPARE(answer, visible);
    // The answer is never set back to false.
    bool already = true;
    // Because a listener may only turn the answer to true, several views on one model could not
    // cancel each other's answers.
    emit modelOf(view)->rangeVisibilityCheck(top, bottom, already);
    QVERIFY(already);
}

void tst_MetaDataView::delayedLookup()
{
    MetaDataView view;
    QVERIFY(open(view));
    // Started after open(), so that the page reads of the first request are not counted.
    StatementLog log(m_store->db);
    QSignalSpy requeried(&view, &MetaDataView::requeried);
    QElapsedTimer sinceLastKey;
    for (const char *text : {"d", "do", "doo", "door", "door "}) {
        view.setLookup(text);
        // Restarted with each text, so it ends up measuring from the last one. The old lookup must
        // stay in force in the meantime.
        sinceLastKey.start();
        QCOMPARE(view.lookup(), QString());
    }
    QVERIFY(requeried.wait(Wait));
    // A coarse timer may fire a little early.
    QVERIFY(sinceLastKey.elapsed() >= MetaDataView::LookupDelay * 8 / 10);
    QCOMPARE(view.lookup(), QStringLiteral("door "));
    QCOMPARE(modelOf(view)->lookup(), QStringLiteral("door "));
    // Counting comes after this call, so that a second request still under way would show up. Five
    // texts in a row must lead to one requery and one page read.
    drainStore(m_store->db);
    QCOMPARE(requeried.count(), 1);
    QCOMPARE(log.pageReads().size(), 1);
}

void tst_MetaDataView::lookupAppliedAtOnce()
{
    MetaDataView view;
    QVERIFY(open(view));
    QTimer *lookupTimer = timerOf(view, MetaDataView::LookupDelay);
    QVERIFY(lookupTimer);
    QVERIFY(lookupTimer->isSingleShot());
    view.setLookup(QStringLiteral("rai"));
    QVERIFY(lookupTimer->isActive());
    // With true the lookup applies at once and the running timer stops; otherwise the waiting
    // "rai" could replace "rain" a moment later.
    view.setLookup(QStringLiteral("rain"), true);
    QVERIFY(!lookupTimer->isActive());
    QCOMPARE(view.lookup(), QStringLiteral("rain"));
    // Connecting after setLookup() is early enough because requeried is sent later from the event
    // loop, not from within the call.
    QSignalSpy requeried(&view, &MetaDataView::requeried);
    QVERIFY(requeried.wait(Wait));
    QTRY_COMPARE_WITH_TIMEOUT(view.actualRowsCount(), Records / 5, Wait);
}

void tst_MetaDataView::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("autoRepeat");
    // The name of the one signal expected for the key; empty when none may be sent.
    QTest::addColumn<QString>("signal");

    QTest::newRow("space") << int(Qt::Key_Space) << " " << 0 << false << "spacePressed";
    QTest::newRow("plus") << int(Qt::Key_Plus) << "+" << 0 << false << "plusPressed";
    QTest::newRow("equals") << int(Qt::Key_Equal) << "=" << 0 << false << "plusPressed";
    QTest::newRow("minus") << int(Qt::Key_Minus) << "-" << 0 << false << "minusPressed";
    QTest::newRow("underscore") << int(Qt::Key_Underscore) << "_" << 0 << false << "minusPressed";
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << "" << 0 << false << "deletePressed";
    QTest::newRow("delete") << int(Qt::Key_Delete) << "" << 0 << false << "deletePressed";
    QTest::newRow("return") << int(Qt::Key_Return) << "\r" << 0 << false << "returnPressed";
    // The keypad's Enter is a key of its own, Key_Enter and not Key_Return, and sends no signal.
    QTest::newRow("keypad enter: nothing") << int(Qt::Key_Enter) << "\r" << int(Qt::KeypadModifier) << false << "";
    QTest::newRow("held plus: nothing") << int(Qt::Key_Plus) << "+" << 0 << true << "";
    QTest::newRow("held return: nothing") << int(Qt::Key_Return) << "\r" << 0 << true << "";
    QTest::newRow("a letter: nothing") << int(Qt::Key_A) << "a" << 0 << false << "";
}

void tst_MetaDataView::keys()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(int, modifiers);
    QFETCH(bool, autoRepeat);
    QFETCH(QString, signal);

    MetaDataView view;
    QVERIFY(open(view));
    view.setCurrentIndex(view.model()->index(5, 0));
    const QStringList names{"spacePressed", "plusPressed", "minusPressed", "deletePressed", "returnPressed"};
    // QSignalSpy cannot be copied, so the list holds shared pointers to the spies.
    QList<QSharedPointer<QSignalSpy>> spies;
    for (const QString &name : names) {
        // Builds by hand what the SIGNAL() macro would give, a code digit before the signature,
        // such as "2spacePressed()", because the name is known only at run time.
        const QByteArray signature = QByteArray::number(QSIGNAL_CODE) + name.toLatin1() + "()";
        spies << QSharedPointer<QSignalSpy>::create(&view, signature.constData());
    }
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text, autoRepeat);
    QApplication::sendEvent(&view, &press);
    // All five signals are checked, so a key that sends a second one fails as well.
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(spies.at(i)->count(), names.at(i) == signal ? 1 : 0);
    // The key still reaches the table: Down moves the current row.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(&view, &down);
    // From row 5 to row 6: a tested key that moved the current row itself would also be noticed
    // here.
    QCOMPARE(view.currentIndex().row(), 6);
}

void tst_MetaDataView::dropsMergedIntoOneScan()
{
    MetaDataView view;
    QSignalSpy scan(&view, &MetaDataView::scanRequested);
    QScopedPointer<QMimeData> folder(urlData({QUrl::fromLocalFile("/sfx/New Library")}));
    QScopedPointer<QMimeData> files(urlData(
        {QUrl::fromLocalFile("/sfx/a.wav"), QUrl("https://example.com/b.wav"), QUrl::fromLocalFile("/sfx/c.aif")}));
    drop(view, folder.data());
    drop(view, files.data());
    // Nothing is sent from within the drop; the paths wait for the scan delay, which is how the
    // second drop can join the first.
    QCOMPARE(scan.count(), 0);
    QVERIFY(scan.wait(Wait));
    QCOMPARE(scan.count(), 1);
    // The paths keep the order of the drops, and the web link between the two files is left out.
    QCOMPARE(scan.at(0).at(0).toStringList(), (QStringList{"/sfx/New Library", "/sfx/a.wav", "/sfx/c.aif"}));
    // The next drop is a scan of its own.
    drop(view, folder.data());
    QVERIFY(scan.wait(Wait));
    QCOMPARE(scan.at(1).at(0).toStringList(), QStringList{"/sfx/New Library"});
}

// A drop without any local file still leads to scanRequested, only with an empty list, so
// receivers have to cope with one.
void tst_MetaDataView::dropOfWebLinkOnly()
{
    MetaDataView view;
    QSignalSpy scan(&view, &MetaDataView::scanRequested);
    QScopedPointer<QMimeData> link(urlData({QUrl("https://example.com/sounds")}));
    drop(view, link.data());
    QVERIFY(scan.wait(Wait));
    QCOMPARE(scan.at(0).at(0).toStringList(), QStringList());
}

void tst_MetaDataView::dragMoveOfFilesAccepted_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("files from a file manager") << "files" << true;
    QTest::newRow("plain text") << "text" << false;
    // These rows carry file URLs as well, so the refusal must rest on the source of the drag and
    // not on its contents.
    QTest::newRow("the view's own rows") << "own" << false;
}

void tst_MetaDataView::dragMoveOfFilesAccepted()
{
    QFETCH(QString, kind);
    QFETCH(bool, accepted);
    MetaDataView view;
    QVERIFY(open(view));
    view.resize(600, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QScopedPointer<QMimeData> mime;
    if (kind == "files") {
        mime.reset(urlData({QUrl::fromLocalFile("/sfx/a.wav")}));
    } else if (kind == "text") {
        mime.reset(new QMimeData);
        mime->setText("/sfx/a.wav");
    } else {
        // Taken from the view's own model, so the data is marked the way a real drag of these rows
        // would be.
        mime.reset(view.model()->mimeData({view.model()->index(0, 0), view.model()->index(1, 0)}));
    }
    QCOMPARE(acceptsDrag(view, mime.data()), accepted);
}

void tst_MetaDataView::ownRowsDroppedBackStartNoScan()
{
    DroppableView view;
    QVERIFY(open(view));
    QSignalSpy scan(&view, &MetaDataView::scanRequested);
    view.selectionModel()->select(QItemSelection(view.model()->index(2, 0), view.model()->index(4, 0)),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QScopedPointer<QMimeData> own(view.model()->mimeData(view.selectionModel()->selectedIndexes()));
    // Three selected rows of seven columns are 21 indexes, yet each file is listed once.
    QCOMPARE(own->urls().size(), 3);
    // Refused on entry, so the toolkit never delivers the drop; and a drop
    // that arrives all the same is no scan either.
    drop(view, own.data());
    QDropEvent direct(QPointF(20, 20), Qt::CopyAction, own.data(), Qt::LeftButton, Qt::NoModifier);
    static_cast<DroppableView &>(view).handleDrop(&direct);
    QVERIFY(!direct.isAccepted());
    // Looking at the timer shows at once that no scan is pending, without waiting for the delay to
    // pass.
    QVERIFY(!timerOf(view, MetaDataView::ScanDelay)->isActive());
    // Another model's rows are files from elsewhere, like a file manager's.
    MetaDataModel otherModel;
    QScopedPointer<QMimeData> foreign(urlData({QUrl::fromLocalFile("/sfx/other.wav")}));
    // The data has the same marker format as the view's own rows but another model's token, so the
    // view must compare the token and not just look for the format.
    foreign->setData(MetaDataModel::DragSourceMimeType, otherModel.dragSourceToken());
    drop(view, foreign.data());
    QVERIFY(scan.wait(Wait));
    QCOMPARE(scan.count(), 1);
    QCOMPARE(scan.at(0).at(0).toStringList(), QStringList{"/sfx/other.wav"});
    // Nothing was handed to the model: the table is as it was.
    QCOMPARE(view.model()->rowCount(), Records);
}

void tst_MetaDataView::requeryKeepsSelectionAndCurrentRow()
{
    MetaDataView view;
    QVERIFY(open(view));
    view.resize(600, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QAbstractItemModel *model = view.model();
    view.selectionModel()->select(QItemSelection(model->index(3, 0), model->index(5, 0)),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Select without Clear adds row 9 to rows 3 to 5. The current cell is put in column 2 so that
    // a restore which keeps only the row would be noticed.
    view.selectionModel()->setCurrentIndex(model->index(9, 2), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(selectedRows(view), (QList<int>{3, 4, 5, 9}));
    QSignalSpy requeried(&view, &MetaDataView::requeried);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    view.requery(true);
    QVERIFY(requeried.wait(Wait));
    // The selection may return only after requeried, once the rows are there, so it is polled.
    QTRY_COMPARE(selectedRows(view), (QList<int>{3, 4, 5, 9}));
    QCOMPARE(view.currentIndex().row(), 9);
    QCOMPARE(view.currentIndex().column(), 2);
    // The requery resets the model once; restoring the selection must not cause a second reset.
    QCOMPARE(reset.count(), 1);
}

void tst_MetaDataView::requeryKeepsOnlyCurrentRow()
{
    MetaDataView view;
    QVERIFY(open(view));
    QAbstractItemModel *model = view.model();
    view.selectionModel()->select(QItemSelection(model->index(3, 0), model->index(5, 0)),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // NoUpdate makes row 9 current without selecting it, so the selection is still rows 3 to 5.
    view.selectionModel()->setCurrentIndex(model->index(9, 0), QItemSelectionModel::NoUpdate);
    QSignalSpy requeried(&view, &MetaDataView::requeried);
    view.requery(false);
    QVERIFY(requeried.wait(Wait));
    QTRY_COMPARE(view.currentIndex().row(), 9);
    // With false the old selection is dropped and the current row becomes the only selected one.
    QCOMPARE(selectedRows(view), QList<int>{9});
}

void tst_MetaDataView::lookupChangeGoesToTop()
{
    MetaDataView view;
    QVERIFY(open(view));
    view.resize(600, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setCurrentIndex(view.model()->index(30, 0));
    // The view is scrolled away from the top on purpose, since otherwise the value 0 below would
    // prove nothing.
    view.verticalScrollBar()->setValue(25);
    QSignalSpy requeried(&view, &MetaDataView::requeried);
    view.setLookup(QStringLiteral("wind"), true);
    QVERIFY(requeried.wait(Wait));
    // The scroll position must already be right when requeried arrives, while the current index
    // may be cleared a little later. Unlike after requery(), no row is kept, as other records now
    // match.
    QCOMPARE(view.verticalScrollBar()->value(), 0);
    QTRY_VERIFY(!view.currentIndex().isValid());
    QCOMPARE(selectedRows(view), QList<int>());
}

void tst_MetaDataView::looksRight()
{
    MetaDataView view;
    QVERIFY(open(view));
    view.setLookup(QStringLiteral("door"), true);
    QSignalSpy requeried(&view, &MetaDataView::requeried);
    QVERIFY(requeried.wait(Wait));
    view.resize(1000, 420);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Row 2 is highlighted, so the cells compared further down are taken from rows 0 and 3, which
    // are not selected.
    view.selectRow(2);
    // Every visible row painted from its page, none still waiting.
    QTRY_VERIFY_WITH_TIMEOUT(
        !view.model()->index(view.rowAt(view.viewport()->height() - 1), 0).data().toString().isEmpty(), Wait);
    const QImage image = grabImage(&view, QImage::Format_RGB32);
    // The picture is written only when this variable names a folder; otherwise it is used just for
    // the checks below.
    const QString folder = qEnvironmentVariable("KELVATRONE_GRAB_DIR");
    if (!folder.isEmpty())
        image.save(QDir(folder).filePath("MetaDataView.png"));

    // The Undefined library (row 3, i = 5... the rows of "door" are the
    // records 0, 2, 5, 7, ...) is drawn faded: lighter than its neighbours.
    const QRect undefined = view.visualRect(view.model()->index(3, 3));
    const QRect defined = view.visualRect(view.model()->index(0, 3));
    auto darkest = [&](const QRect &cell) {
        int value = 255;
        // visualRect() counts from the viewport but the image shows the whole view, so the offset
        // adds the frame and the header.
        const QPoint offset = view.viewport()->mapTo(&view, QPoint(0, 0));
        // The cell's edges are left out, so that grid lines are not taken for text. The smallest
        // grey value found is the darkest spot, 255 being pure white.
        for (int y = cell.top() + 2; y < cell.bottom() - 1; ++y) {
            for (int x = cell.left() + 2; x < cell.right() - 1; ++x)
                value = qMin(value, qGray(image.pixel(offset + QPoint(x, y))));
        }
        return value;
    };
    // Makes sure that the faded cell really is an Undefined one before its colour is judged.
    QCOMPARE(view.model()->index(3, 3).data().toString(), QStringLiteral("Undefined"));
    // The limits lie apart, below 60 for normal text and above 90 for faded text, so a slight
    // difference in shade is not enough to pass.
    QVERIFY2(darkest(defined) < 60, qPrintable(QString::number(darkest(defined))));
    QVERIFY2(darkest(undefined) > 90, qPrintable(QString::number(darkest(undefined))));
}

QTEST_MAIN(tst_MetaDataView)
#include "tst_MetaDataView.moc"
