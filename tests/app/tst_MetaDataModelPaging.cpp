/*
 * Runs the paged model against a real store and checks what rows it shows and which reads it
 * sends. Every test function works on a fresh copy of a catalogue with tables of 30000, 37 and 50
 * rows, where a page is 50 rows. Reading a cell of a missing page asks for that page, the model
 * then asks whether the page is on screen, and the answer comes from a row range the test sets.
 * Row counts arrive separately and stay -1 until proven. Tests hold the store back to fix the
 * order of replies, then drain it before comparing the logged statements, so a superfluous read
 * would show.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include "CatalogueFixture.h"
#include "app/MetaDataModel.h"

using namespace CatalogueFixture;

namespace {

// Size of table 1. Expected values derive from it: a fifth of the records match "wind" or "rain"
// (6000) and two fifths match "door" (12000).
const int Records = 30000;
// Milliseconds, the upper limit of a single wait. That it equals Records is a coincidence.
const int Wait = 30000;

// The model with a stand-in for the view's visibility answer: the rows in
// visibleRows are on screen.
struct Browser
{
    // The handler writes through the bool reference, so it has to run directly inside the emit. It
    // only ever sets true, when the two inclusive ranges overlap: with 500 to 1049 visible, page
    // 500 to 549 passes and 250 to 299 does not.
    explicit Browser(Database *db)
        : store(db)
        , model(new MetaDataModel)
    {
        QObject::connect(model.data(), &MetaDataModel::rangeVisibilityCheck, model.data(),
                         [this](int top, int bottom, bool &visible) {
                             if (top <= visibleRows.second && bottom >= visibleRows.first)
                                 visible = true;
                         });
    }

    // The spy exists before the database is set, so the signal can't be missed. True means the
    // first page has been handled; the row count may still be -1.
    bool open(int tableId = 1)
    {
        QSignalSpy requeried(model.data(), &MetaDataModel::requeried);
        model->setDatabase(store, tableId);
        return requeried.wait(Wait);
    }

    // Also waits for the proven count, so the reads of opening the table don't mix with those a
    // test is about to log.
    bool openCounted(int tableId, int rows)
    {
        return open(tableId) && QTest::qWaitFor([&] { return model->actualRowsCount() == rows; }, Wait);
    }

    // Not a passive read: a missing page is asked for, and a cached one becomes the most recently
    // used. The record is null while the page is absent.
    MetaData record(int row) const
    {
        return model->index(row, 0).data(MetaDataModel::MetaDataObjectRole).value<MetaData>();
    }

    // Asks for the row's page and waits until it is there.
    bool load(int row)
    {
        // Pages off screen are dropped from the batch, so the row has to be declared visible
        // first. A range of one row overlaps exactly one page.
        visibleRows = qMakePair(row, row);
        return QTest::qWaitFor([&] { return !record(row).isNull(); }, Wait);
    }

    // Not owned; the test's store has to outlive the browser.
    Database *store;
    QScopedPointer<MetaDataModel> model;
    // First and last row, both inclusive. The default covers page 0.
    QPair<int, int> visibleRows{0, 49};
};

// Keeps the messages logged at critical level while it lives.
class CriticalMessages
{
public:
    // The handler is installed for the whole process and the list is static, so only one instance
    // may live at a time: a second would clear the messages of the first.
    CriticalMessages()
    {
        s_messages.clear();
        m_previous = qInstallMessageHandler(&handle);
    }

    ~CriticalMessages() { qInstallMessageHandler(m_previous); }

    int count(const QString &prefix) const
    {
        int count = 0;
        for (const QString &message : qAsConst(s_messages))
            count += message.startsWith(prefix) ? 1 : 0;
        return count;
    }

private:
    // A Qt message handler is a plain function without a context argument, hence the static list.
    // Messages of other levels are swallowed, not passed on to the previous handler.
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type == QtCriticalMsg)
            s_messages << message;
    }

    static QStringList s_messages;
    QtMessageHandler m_previous;
};

QStringList CriticalMessages::s_messages;

// Records every value the model's proven row count takes.
QList<int> *watchCounts(MetaDataModel *model, QList<int> *counts)
{
    // The list also receives -1 when a proven count is withdrawn. The model is the context object,
    // so the connection ends with it.
    QObject::connect(model, &MetaDataModel::actualRowsCountChanged, model,
                     [model, counts] { *counts << model->actualRowsCount(); });
    return counts;
}

} // namespace

class tst_MetaDataModelPaging : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstPageAndCount_data();
    void firstPageAndCount();
    void shrinkKeepsEstimateUntilCounted();
    void onlyVisiblePagesNewestFirst();
    void loadedAndPendingPagesAreNotAskedAgain();
    void cacheKeepsTenMostRecentPages();
    void stalePagesShownThenCleaned();
    void emptyPageNotAskedAgain();
    void tableSwitchEmptiesWithoutRequest();
    void oneCountPerQuery();
    void failedCountAskedOncePerQuery();
    void staleRepliesAfterTableSwitchDropped();
    void newerQueryNeverAdoptsOlderCount();
    void secondRequeryWhileFirstInFlight();
    void rowLookup_data();
    void rowLookup();
    void destroyedWithRepliesOutstanding_data();
    void destroyedWithRepliesOutstanding();

private:
    // Built once for all tests; they never open it directly but work on copies.
    Catalogue m_catalogue;
    QScopedPointer<Store> m_store;
};

void tst_MetaDataModelPaging::initTestCase()
{
    // Table id and row count. 37 stays below one page, 50 fills one exactly, and 30000 spans 600
    // pages.
    QVERIFY2(m_catalogue.create({{1, Records}, {2, 37}, {3, 50}}), qPrintable(m_catalogue.error()));
}

void tst_MetaDataModelPaging::init()
{
    // Runs before every test function and every data row, so nothing a test does to its file
    // reaches the next.
    const QString fileName = m_catalogue.copy();
    QVERIFY(!fileName.isEmpty());
    m_store.reset(new Store(fileName));
    QVERIFY(m_store->opened);
}

void tst_MetaDataModelPaging::cleanup()
{
    // The test's locals are gone by now, so no model uses the store any more.
    m_store.reset();
}

void tst_MetaDataModelPaging::firstPageAndCount_data()
{
    QTest::addColumn<int>("tableId");
    QTest::addColumn<int>("rows");
    // -1 where the first page can't prove the count. 37 rows leave the page short, which shows the
    // end of the table; a full page of 50 may or may not be followed by more.
    QTest::addColumn<int>("countAfterFirstPage");
    QTest::addColumn<int>("countReads");
    // The first page resets the model once. A count of 50 equals the rows already shown and needs
    // nothing more, while going from 50 to 30000 rows takes a second reset.
    QTest::addColumn<int>("resets");
    QTest::newRow("37 rows: proven by the first page") << 2 << 37 << 37 << 0 << 1;
    QTest::newRow("exactly 50: counted, proven without a reset") << 3 << 50 << -1 << 1 << 1;
    QTest::newRow("30000 rows: counted, reset to the count") << 1 << Records << -1 << 1 << 2;
}

void tst_MetaDataModelPaging::firstPageAndCount()
{
    QFETCH(int, tableId);
    QFETCH(int, rows);
    QFETCH(int, countAfterFirstPage);
    QFETCH(int, countReads);
    QFETCH(int, resets);

    Browser browser(m_store->db);
    // Checks the model's signals and indexes throughout the test; with Fatal, a violation ends the
    // program instead of failing a comparison.
    QAbstractItemModelTester tester(browser.model.data(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    StatementLog log(m_store->db);
    QSignalSpy reset(browser.model.data(), &QAbstractItemModel::modelReset);
    QSignalSpy started(browser.model.data(), &MetaDataModel::processingStarted);
    QSignalSpy finished(browser.model.data(), &MetaDataModel::processingFinished);
    QSignalSpy tableChanged(browser.model.data(), &MetaDataModel::tableChaged);
    QVERIFY(browser.open(tableId));
    QCOMPARE(tableChanged.count(), 1);
    QCOMPARE(browser.model->actualRowsCount(), countAfterFirstPage);
    // Until the count arrives only the rows of the first page exist: 50 of the 30000, or all 37.
    QCOMPARE(browser.model->rowCount(), qMin(rows, 50));
    QTRY_COMPARE_WITH_TIMEOUT(browser.model->actualRowsCount(), rows, Wait);
    QCOMPARE(browser.model->rowCount(), rows);
    // Lets queued reads run first, otherwise a surplus page or count could come after the
    // comparison and go unnoticed.
    drainStore(m_store->db);
    QCOMPARE(log.pageOffsets(), QList<int>{0});
    QCOMPARE(log.pageLimits(), QList<int>{50});
    QCOMPARE(log.countReads(), countReads);
    QCOMPARE(reset.count(), resets);
    QCOMPARE(started.count(), 1);
    QTRY_COMPARE(finished.count(), 1);
    // The count carries no sort keys.
    if (countReads > 0)
        QVERIFY(!log.statements().last().contains("ORDER BY"));
}

void tst_MetaDataModelPaging::shrinkKeepsEstimateUntilCounted()
{
    Browser browser(m_store->db);
    QAbstractItemModelTester tester(browser.model.data(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QVERIFY(browser.openCounted(1, Records));
    StoreGate gate(m_store->db);
    // The count of the new query waits behind the gate.
    connect(browser.model.data(), &MetaDataModel::requeried, this, [&] { gate.hold(); });
    QSignalSpy requeried(browser.model.data(), &MetaDataModel::requeried);
    browser.model->setLookup(QStringLiteral("take 1234"));
    QVERIFY(requeried.wait(Wait));
    // Both words must hold: take 1234, 11234, 21234 and 12340 to 12349.
    QCOMPARE(browser.model->rowCount(), Records); // max(30000, 13)
    // The 13 records leave the page short, yet the count stays unproven here until the store's own
    // count arrives.
    QCOMPARE(browser.model->actualRowsCount(), -1);
    // A record's id is its take number plus one. In id order the matches are 1235, 11235, 12341 to
    // 12350 and 21235, so row 12 holds 21235.
    QCOMPARE(browser.record(12).id(), qint64(21235));
    QVERIFY(browser.record(13).isNull()); // rows 13 to 49 are empty
    QVERIFY(!browser.model->index(13, 0).data().isValid());
    gate.release();
    QTRY_COMPARE_WITH_TIMEOUT(browser.model->actualRowsCount(), 13, Wait);
    QCOMPARE(browser.model->rowCount(), 13);
}

void tst_MetaDataModelPaging::onlyVisiblePagesNewestFirst()
{
    Browser browser(m_store->db);
    QVERIFY(browser.openCounted(1, Records));
    StatementLog log(m_store->db);
    // A loaded page is announced by one dataChanged, so two signals mean two pages.
    QSignalSpy changed(browser.model.data(), &QAbstractItemModel::dataChanged);
    // A fast scroll paints pages 5, 10, 20 and 30; when the batch goes out
    // the view shows rows 500 to 1049 (pages 10 to 20).
    browser.visibleRows = qMakePair(500, 1049);
    for (int row : {250, 500, 1000, 1500})
        QVERIFY(browser.record(row).isNull());
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, Wait);
    drainStore(m_store->db);
    // The page asked for last is read first: 1000 before 500. Pages 250 to 299 and 1500 to 1549
    // lie outside the visible range and were never read.
    QCOMPARE(log.pageOffsets(), (QList<int>{1000, 500}));
    QCOMPARE(browser.record(1000).id(), qint64(1001));
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 1000);
    QCOMPARE(changed.at(0).at(1).value<QModelIndex>().row(), 1049);
    // The last of the seven columns: the signal covers the page's full width.
    QCOMPARE(changed.at(0).at(1).value<QModelIndex>().column(), 6);
    // The dropped requests were not merely late: after the drain these rows are still empty.
    QVERIFY(browser.record(250).isNull());
    QVERIFY(browser.record(1500).isNull());
}

void tst_MetaDataModelPaging::loadedAndPendingPagesAreNotAskedAgain()
{
    Browser browser(m_store->db);
    QVERIFY(browser.openCounted(1, Records));
    StatementLog log(m_store->db);
    // Everything counts as visible, so a low number of reads can't be due to the visibility check.
    browser.visibleRows = qMakePair(0, Records);
    QSignalSpy changed(browser.model.data(), &QAbstractItemModel::dataChanged);
    // Every cell of two pages painted many times over: one read each.
    for (int pass = 0; pass < 3; ++pass) {
        for (int row = 100; row < 200; ++row) {
            for (int column = 0; column < 7; ++column)
                browser.model->index(row, column).data();
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, Wait);
    for (int row = 100; row < 200; ++row)
        QVERIFY(!browser.record(row).isNull());
    drainStore(m_store->db);
    // 3 passes over 100 rows and 7 columns make 2100 cell reads but two page reads, the higher
    // page first because it was asked for later.
    QCOMPARE(log.pageOffsets(), (QList<int>{150, 100}));
}

void tst_MetaDataModelPaging::cacheKeepsTenMostRecentPages()
{
    Browser browser(m_store->db);
    QVERIFY(browser.openCounted(1, Records));
    // Page 0 came with the requery; pages 1 to 9 fill the cache.
    for (int page = 1; page < 10; ++page)
        QVERIFY(browser.load(50 * page));
    // No page overlaps row -1, so from here on a read shows what the cache holds without loading
    // anything.
    browser.visibleRows = qMakePair(-1, -1);
    // Reading page 0 makes it the most recent; page 1 is then the oldest.
    QVERIFY(!browser.record(0).isNull());
    browser.visibleRows = qMakePair(500, 500);
    // The eleventh page pushes out the oldest. Page 0 was just read, so page 1 goes.
    QVERIFY(browser.load(500));
    browser.visibleRows = qMakePair(-1, -1);
    QVERIFY(!browser.record(0).isNull());
    QVERIFY(browser.record(50).isNull());
    for (int page = 2; page <= 10; ++page)
        QVERIFY2(!browser.record(50 * page).isNull(), qPrintable(QString::number(page)));
    // One more evicts the least recent again, page 0 (read before page 2).
    StatementLog log(m_store->db);
    // The checks above read page 0 and then pages 2 to 10, which leaves page 0 the least recently
    // used.
    QVERIFY(browser.load(550));
    QVERIFY(browser.record(0).isNull());
    drainStore(m_store->db);
    QCOMPARE(log.pageOffsets(), QList<int>{550});
}

void tst_MetaDataModelPaging::stalePagesShownThenCleaned()
{
    Browser browser(m_store->db);
    QAbstractItemModelTester tester(browser.model.data(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QVERIFY(browser.openCounted(1, Records));
    QVERIFY(browser.load(50));
    QVERIFY(browser.load(150));
    QVERIFY(browser.load(2000));
    // Keeps page 1, rows 50 to 99, off screen, so the request made for it below is not sent.
    browser.visibleRows = qMakePair(0, 10);
    QSignalSpy requeried(browser.model.data(), &MetaDataModel::requeried);
    // The last scan holds the last 100 records: two pages.
    browser.model->setShowLastScannedOnly(true);
    QVERIFY(requeried.wait(Wait));
    // The last 100 of 30000 records have the ids 29901 to 30000.
    QCOMPARE(browser.record(0).id(), qint64(Records - 99));
    // Page 1 is stale: still shown, asked for again, but off screen.
    QSignalSpy changed(browser.model.data(), &QAbstractItemModel::dataChanged);
    // Id 51 belongs to the unfiltered query; in the new one row 50 would be 29951.
    QCOMPARE(browser.record(50).id(), qint64(51));
    QTRY_COMPARE_WITH_TIMEOUT(browser.model->actualRowsCount(), 100, Wait);
    // The clean timer removes it once loading is idle; the pages beyond the
    // 100 rows go without any notification.
    QVERIFY(changed.wait(Wait));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 50);
    QCOMPARE(changed.at(0).at(1).value<QModelIndex>().row(), 99);
    browser.visibleRows = qMakePair(50, 99);
    QVERIFY(browser.record(50).isNull());
    // Each retry reads the record again, which also asks for the page now that it is on screen.
    // Row 50 of the last 100 is 29901 + 50 = 29951.
    QTRY_COMPARE_WITH_TIMEOUT(browser.record(50).id(), qint64(Records - 49), Wait);
}

void tst_MetaDataModelPaging::emptyPageNotAskedAgain()
{
    Browser browser(m_store->db);
    QAbstractItemModelTester tester(browser.model.data(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QVERIFY(browser.openCounted(1, Records));
    // Row 60 lies on page 1, which becomes the stale page after the lookup changes.
    QVERIFY(browser.load(60));
    // Both pages are on screen, so a missing request for page 0 can't be put down to visibility.
    browser.visibleRows = qMakePair(0, 99);
    StoreGate gate(m_store->db);
    // The count of the new query waits behind the gate: the rows stay.
    connect(browser.model.data(), &MetaDataModel::requeried, this, [&] { gate.hold(); });
    StatementLog log(m_store->db);
    QSignalSpy requeried(browser.model.data(), &MetaDataModel::requeried);
    browser.model->setLookup(QStringLiteral("nothing matches this"));
    QVERIFY(requeried.wait(Wait));
    QCOMPARE(browser.model->rowCount(), Records);
    // Page 0 is known empty: not shown stale, not asked for again.
    QVERIFY(browser.record(0).isNull());
    QCOMPARE(browser.record(60).id(), qint64(61)); // page 1 is stale and asked for
    // The visibility check is emitted when a batch goes out. Once it has been seen, a request for
    // page 0 would have been part of that batch.
    bool batchSent = false;
    connect(browser.model.data(), &MetaDataModel::rangeVisibilityCheck, this, [&] { batchSent = true; });
    QVERIFY(QTest::qWaitFor([&] { return batchSent; }, Wait));
    QVERIFY(browser.record(0).isNull());
    gate.release();
    QTRY_COMPARE_WITH_TIMEOUT(browser.model->actualRowsCount(), 0, Wait);
    drainStore(m_store->db);
    // Offset 0 is the first page of the new query and 50 the stale page. A repeated request for
    // page 0 would add a second 0.
    QCOMPARE(log.pageOffsets(), (QList<int>{0, 50}));
}

void tst_MetaDataModelPaging::tableSwitchEmptiesWithoutRequest()
{
    // No model tester here: it would ask for the row count itself.
    Browser browser(m_store->db);
    QVERIFY(browser.openCounted(1, Records));
    StatementLog log(m_store->db);
    QSignalSpy tableChanged(browser.model.data(), &MetaDataModel::tableChaged);
    QSignalSpy countChanged(browser.model.data(), &MetaDataModel::actualRowsCountChanged);
    QSignalSpy requeried(browser.model.data(), &MetaDataModel::requeried);
    QSignalSpy reset(browser.model.data(), &QAbstractItemModel::modelReset);
    browser.model->setTableId(2);
    // The signals, the reset and the withdrawn count are checked without returning to the event
    // loop: the switch takes effect inside the call.
    QCOMPARE(browser.model->tableId(), 2);
    QCOMPARE(tableChanged.count(), 1);
    QCOMPARE(countChanged.count(), 1);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(browser.model->actualRowsCount(), -1);
    drainStore(m_store->db);
    QCOMPARE(log.statements(), QStringList());
    // The view's next row count asks for the count; its paint for the pages.
    QCOMPARE(browser.model->rowCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(browser.model->actualRowsCount(), 37, Wait);
    QVERIFY(browser.load(0));
    QCOMPARE(browser.record(36).filePath(), generatedFilePath(2, 36));
    // The rows came from the view's own questions, not from a requery, so this signal stays
    // silent.
    QCOMPARE(requeried.count(), 0);
    QCOMPARE(log.countReads(), 1);
    QCOMPARE(log.pageOffsets(), QList<int>{0});
}

void tst_MetaDataModelPaging::oneCountPerQuery()
{
    Browser browser(m_store->db);
    QVERIFY(browser.openCounted(1, Records));
    StatementLog log(m_store->db);
    StoreGate gate(m_store->db);
    // Keeps the count outstanding during the first 20 calls, which checks that a pending count
    // isn't asked for again. The second 20 check the same for a known one.
    gate.hold();
    browser.model->setTableId(3);
    for (int i = 0; i < 20; ++i)
        QCOMPARE(browser.model->rowCount(), 0);
    gate.release();
    QTRY_COMPARE_WITH_TIMEOUT(browser.model->actualRowsCount(), 50, Wait);
    for (int i = 0; i < 20; ++i)
        QCOMPARE(browser.model->rowCount(), 50);
    drainStore(m_store->db);
    QCOMPARE(log.countReads(), 1);
}

void tst_MetaDataModelPaging::failedCountAskedOncePerQuery()
{
    Browser browser(m_store->db);
    QVERIFY(browser.openCounted(1, Records));
    const QString countFailure = QStringLiteral("Rows count reply error: Unable to get rows count:");
    const QString pageFailure = QStringLiteral("Page request failed: Unable to select MetaData:");
    CriticalMessages messages;
    // Table 16 does not exist: every read of it fails.
    browser.model->setTableId(16);
    // Draining between rounds puts the later calls after the failure. 30 calls in all must still
    // produce a single failed count.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 10; ++i)
            QCOMPARE(browser.model->rowCount(), 0);
        drainStore(m_store->db);
    }
    QCOMPARE(messages.count(countFailure), 1);
    QCOMPARE(browser.model->actualRowsCount(), -1);
    // A new query asks once more; its first page fails as well.
    QSignalSpy finished(browser.model.data(), &MetaDataModel::processingFinished);
    browser.model->setLookup(QStringLiteral("door"));
    QVERIFY(finished.wait(Wait));
    QCOMPARE(messages.count(pageFailure), 1);
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 10; ++i)
            QCOMPARE(browser.model->rowCount(), 0);
        drainStore(m_store->db);
    }
    // One failure from the table switch and one from the new lookup.
    QCOMPARE(messages.count(countFailure), 2);
}

void tst_MetaDataModelPaging::staleRepliesAfterTableSwitchDropped()
{
    Browser browser(m_store->db);
    QAbstractItemModelTester tester(browser.model.data(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QVERIFY(browser.openCounted(2, 37));
    StoreGate gate(m_store->db);
    QSignalSpy requeried(browser.model.data(), &MetaDataModel::requeried);
    QList<int> counts;
    watchCounts(browser.model.data(), &counts);
    // The first column of the first affected row at each reset or change. It may be empty when the
    // page isn't loaded, but must not hold another table's path.
    QStringList shown;
    connect(browser.model.data(), &QAbstractItemModel::modelReset, this,
            [&] { shown << browser.model->index(0, 0).data().toString(); });
    connect(browser.model.data(), &QAbstractItemModel::dataChanged, this,
            [&](const QModelIndex &topLeft) { shown << topLeft.data().toString(); });

    // Table 1's first page, a page and its count wait behind the gate,
    // then the table switches to 3.
    gate.hold();
    // Runs while table 2 is still set, so the first page held behind the gate belongs to table 2.
    browser.model->requery();
    browser.visibleRows = qMakePair(0, Records);
    browser.model->setTableId(1);
    QCOMPARE(browser.model->rowCount(), 0); // asks table 1 for its count
    browser.model->setTableId(3);
    QCOMPARE(browser.model->rowCount(), 0);
    gate.release();
    QTRY_COMPARE_WITH_TIMEOUT(browser.model->actualRowsCount(), 50, Wait);
    QVERIFY(browser.load(49));
    // The requery was overtaken by two table switches, so its first page must not be announced
    // when it finally arrives.
    QCOMPARE(requeried.count(), 0);
    QCOMPARE(browser.record(0).filePath(), generatedFilePath(3, 0));
    // Nothing of table 2 or table 1 ever reached the view.
    for (const QString &text : qAsConst(shown))
        QVERIFY2(text.isEmpty() || text.startsWith("/sfx/T3/"), qPrintable(text));
    QVERIFY(!counts.contains(37) && !counts.contains(Records));
}

void tst_MetaDataModelPaging::newerQueryNeverAdoptsOlderCount()
{
    Browser browser(m_store->db);
    QAbstractItemModelTester tester(browser.model.data(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QVERIFY(browser.openCounted(1, Records));
    StatementLog log(m_store->db);
    StoreGate gate(m_store->db);
    QList<int> counts;
    watchCounts(browser.model.data(), &counts);
    // The first page of "wind" arrives and asks for its count, which waits
    // behind the gate while the lookup changes to "door".
    QMetaObject::Connection holdOnce =
        connect(browser.model.data(), &MetaDataModel::requeried, this, [&] { gate.hold(); });
    QSignalSpy requeried(browser.model.data(), &MetaDataModel::requeried);
    browser.model->setLookup(QStringLiteral("wind"));
    // The gate's handler was connected before the spy and runs first, so the store is already held
    // when this wait returns.
    QVERIFY(requeried.wait(Wait));
    // Otherwise the first page of "door" would close the gate again and its count would never
    // arrive.
    disconnect(holdOnce);
    browser.model->setLookup(QStringLiteral("door"));
    gate.release();
    QVERIFY(requeried.wait(Wait));
    QTRY_COMPARE_WITH_TIMEOUT(browser.model->actualRowsCount(), 2 * Records / 5, Wait);
    drainStore(m_store->db);
    // "wind" has 30000 / 5 = 6000 matches and "door" 12000. Seeing 6000 even briefly would mean a
    // count was matched to the wrong query.
    QVERIFY2(!counts.contains(Records / 5), "the count of wind was taken for door");
    QCOMPARE(counts.last(), 2 * Records / 5);
    // The count of wind was made and dropped; door asked for its own.
    QCOMPARE(log.countReads(), 2);
    QCOMPARE(browser.model->rowCount(), 2 * Records / 5);
}

void tst_MetaDataModelPaging::secondRequeryWhileFirstInFlight()
{
    Browser browser(m_store->db);
    QAbstractItemModelTester tester(browser.model.data(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QVERIFY(browser.openCounted(1, Records));
    QTRY_COMPARE(browser.model->rowCount(), Records);
    StatementLog log(m_store->db);
    StoreGate gate(m_store->db);
    QSignalSpy requeried(browser.model.data(), &MetaDataModel::requeried);
    QSignalSpy started(browser.model.data(), &MetaDataModel::processingStarted);
    QSignalSpy finished(browser.model.data(), &MetaDataModel::processingFinished);
    gate.hold();
    browser.model->setLookup(QStringLiteral("door"));
    browser.model->setLookup(QStringLiteral("rain"));
    // The second lookup joins the processing already under way; a start for each would leave the
    // started and finished signals unpaired.
    QCOMPARE(started.count(), 1);
    gate.release();
    QVERIFY(requeried.wait(Wait));
    QTRY_COMPARE_WITH_TIMEOUT(browser.model->actualRowsCount(), Records / 5, Wait);
    QTRY_COMPARE(finished.count(), 1);
    drainStore(m_store->db);
    // Both first pages were read; only the second was shown.
    QCOMPARE(log.pageReads().size(), 2);
    QCOMPARE(requeried.count(), 1);
    QCOMPARE(started.count(), 1);
    QCOMPARE(finished.count(), 1);
    QVERIFY(browser.record(0).description().startsWith("rain on roof"));
}

void tst_MetaDataModelPaging::rowLookup_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("row");
    // The expected rows follow from the ids matching "take 1234": 1235, 11235, then 12341 to 12350
    // in rows 2 to 11.
    QTest::newRow("first match") << 1235 << 0;
    QTest::newRow("second match") << 11235 << 1;
    QTest::newRow("last match") << 12350 << 11;
    // The row equals the number of matches with a smaller id. Before 5000 there is only 1235,
    // hence 1.
    QTest::newRow("excluded record: where it would stand") << 5000 << 1;
}

void tst_MetaDataModelPaging::rowLookup()
{
    QFETCH(int, id);
    QFETCH(int, row);
    Browser browser(m_store->db);
    // Set before the database, so the query sent by open() is already filtered.
    browser.model->setLookup(QStringLiteral("take 1234"));
    QVERIFY(browser.open());
    // The caller owns the reply.
    QScopedPointer<OperationReply> reply(browser.model->lookupMetaDataRow(id));
    reply->waitForFinsihed();
    QCOMPARE(reply->errorString(), QString());
    QCOMPARE(reply->result("row").toInt(), row);
}

void tst_MetaDataModelPaging::destroyedWithRepliesOutstanding_data()
{
    QTest::addColumn<bool>("stopStore");
    QTest::newRow("store still running") << false;
    QTest::newRow("store thread stopped") << true;
}

void tst_MetaDataModelPaging::destroyedWithRepliesOutstanding()
{
    QFETCH(bool, stopStore);
    Browser browser(m_store->db);
    QVERIFY(browser.openCounted(1, Records));
    StoreGate gate(m_store->db);
    if (stopStore)
        m_store->stopThread(); // what is queued from now on never runs
    else
        gate.hold();
    // A first page, a count, a page and a field collection outstanding.
    bool batchSent = false;
    connect(browser.model.data(), &MetaDataModel::rangeVisibilityCheck, this, [&] { batchSent = true; });
    browser.visibleRows = qMakePair(0, Records);
    // Asks for page 2. The request isn't sent at once but with the next batch, so the test waits
    // for that before going on.
    browser.record(100);
    QVERIFY(QTest::qWaitFor([&] { return batchSent; }, Wait));
    QScopedPointer<OperationReply> collection(
        browser.model->collectFields({browser.model->index(0, 0)}, QStringLiteral("id")));
    browser.model->setTableId(2);
    browser.model->rowCount();
    browser.model->requery();
    // A running store answers the collection's page while the model waits
    // for it; the other replies are still outstanding when it goes.
    gate.release();
    browser.model.reset();
    // Checked right after the model is destroyed, with no event loop in between: the destructor
    // itself has to end the collection, even when the store can no longer answer.
    QVERIFY(collection->isFinished());
    QCOMPARE(collection->errorString(), QStringLiteral("Canceled"));
    if (!stopStore)
        drainStore(m_store->db);
    // Deferred deletions normally wait for the event loop to return; sending them here carries
    // them out while the store still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The replies go with the store or when they finish (leaks show under
    // the sanitizer).
    m_store.reset();
}

// The class with Q_OBJECT is declared in a .cpp file, so its generated moc code has to be included
// below.
QTEST_MAIN(tst_MetaDataModelPaging)
#include "tst_MetaDataModelPaging.moc"
