/*
 * Checks how MetaDataHandler walks a table page by page, using a subclass that records each step
 * it is asked to take. A walk prepares, counts the records, hands on pages of up to 10,000,
 * completes and finally finalizes; the tests compare the pages, ids and progress with what plain
 * SQL gives. Cancels and errors are injected through hooks at chosen steps, and they must end the
 * walk early while it is still finalized once. Each test row works on its own copy of the template
 * catalogue, whose store runs apart from the walker, so run() is needed to drive a walk to its
 * end.
 */
#include <QtTest>

#include <functional>

#include "app/MetaDataHandler.h"
#include "app/MetaDataView.h"
#include "database/Database.h"
#include "foundation/OperationReply.h"
#include "tests/database/DatabaseTestSupport.h"
#include "tests/database/StoreHooks.h"

using namespace DatabaseTest;

namespace {

// A walker that notes everything it is handed; hooks let a test act at a
// chosen step.
class RecordingWalker : public MetaDataHandler
{
public:
    // The wait has to be in this destructor. Once its body is over, the overrides and the recorded
    // members are gone, and a walk still running could no longer call them.
    ~RecordingWalker() override { waitUntilFinished(); }

    // The hooks are optional and run after the step has been recorded, so a hook already sees its
    // own call in the counters.
    std::function<void(RecordingWalker *)> onPrepare;
    std::function<void(RecordingWalker *, int page)> onPage;
    std::function<void(RecordingWalker *)> onComplete;

    // One entry for each call of handleItems(), including an empty page, so the list gives both
    // the number of pages and their sizes. It is not cleared between walks.
    QList<int> pageSizes;
    QVariantList ids;
    int prepareCalls = 0;
    int completeCalls = 0;
    int finalizeCalls = 0;
    OperationReply *finalizedReply = nullptr;
    // Points to a variable outside the walker, for the test that has to know about the finalizing
    // after the walker has been deleted.
    bool *finalizedFlag = nullptr;

    using MetaDataHandler::setErrorString;

protected:
    void prepareHandle() override
    {
        ++prepareCalls;
        if (onPrepare)
            onPrepare(this);
    }

    void handleItems(const MetaDataList &items) override
    {
        pageSizes << items.size();
        for (const MetaData &item : items)
            ids << item.id();
        // The size has just been appended, so pages are numbered from 1.
        if (onPage)
            onPage(this, pageSizes.size());
    }

    void completeHandle() override
    {
        ++completeCalls;
        if (onComplete)
            onComplete(this);
    }

    void finalizeHandle(OperationReply *reply) override
    {
        ++finalizeCalls;
        finalizedReply = reply;
        if (finalizedFlag)
            *finalizedFlag = true;
    }
};

// Posts the call so that it runs after everything already posted and
// after whatever those calls post in turn.
void postTwice(const std::function<void()> &call)
{
    // The call is copied into the outer lambda, so the caller's function object may be gone by the
    // time it runs.
    QMetaObject::invokeMethod(
        qApp, [call] { QMetaObject::invokeMethod(qApp, call, Qt::QueuedConnection); }, Qt::QueuedConnection);
}

} // namespace

class tst_MetaDataHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void walk_data();
    void walk();
    void cancelBetweenPages();
    void cancelWhilePageInFlight();
    void failures_data();
    void failures();
    void prepareFailureReadsNothing();
    void subclassFailureStopsTheWalk_data();
    void subclassFailureStopsTheWalk();
    void startWaitsForTheRunningWalk();
    void destructorWaitsForTheRunningWalk();
    void settersAndAccessors();
    void initializeFromTheView();

private:
    // count records; every second one on the playlist; names that sort
    // differently from their ids.
    void fill(int count);
    // Reads the ids with plain SQL from the database file, independent of the walker, so a mistake
    // in its paging cannot hide in the expected value.
    QVariantList expectedIds(const QString &where, const QString &order);
    QString storeError(OperationReply *reply);

    CatalogueTemplate m_catalogue;
    QString m_fileName;
    QScopedPointer<Threaded<>> m_store;
};

void tst_MetaDataHandler::initTestCase()
{
    QVERIFY(m_catalogue.create());
}

void tst_MetaDataHandler::init()
{
    m_fileName = m_catalogue.copy();
    QVERIFY(!m_fileName.isEmpty());
    m_store.reset(new Threaded<>(m_fileName));
    QVERIFY((*m_store)->open());
}

void tst_MetaDataHandler::cleanup()
{
    m_store.reset();
}

void tst_MetaDataHandler::fill(int count)
{
    // The recursive query starts with the row 1 before it tests its limit, so a count of 0 would
    // still insert one record.
    if (count == 0)
        return;
    Inspector inspector(m_fileName);
    // Odd numbers are on the playlist. The names repeat after 1000 records: 1 gives 919.wav, 2
    // gives 838.wav and 1001 gives 919.wav again. Larger counts therefore have equal names, whose
    // order must be settled by the id or pages could overlap.
    QVERIFY2(
        inspector.exec(
            QStringLiteral("INSERT INTO MetaData1 (filePath, fileName, fileType, description, duration, sampleRate, "
                           "channelsCount, bitsPerSample, playlist, scanTimestamp) "
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "SELECT '/sfx/' || i || '.wav', ((i * 7919) % 1000) || '.wav', 'wav', 'd' || i, 1.0, "
                           "48000, 2, 24, i % 2, 5 FROM n")
                .arg(count)),
        qPrintable(inspector.lastError()));
}

QVariantList tst_MetaDataHandler::expectedIds(const QString &where, const QString &order)
{
    Inspector inspector(m_fileName);
    QVariantList ids;
    for (const QVariant &id : inspector.column(QStringLiteral("SELECT id FROM MetaData1 %1 %2").arg(where, order)))
        ids << id.toLongLong();
    return ids;
}

// The error text the store itself gives for a read, to compare exactly.
QString tst_MetaDataHandler::storeError(OperationReply *reply)
{
    return run(reply).error;
}

// ---------------------------------------------------------------------------

void tst_MetaDataHandler::walk_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QVariantMap>("parameters");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("order");
    QTest::addColumn<QList<int>>("pageSizes");
    QTest::addColumn<Progress>("progress");

    const QVariantMap byNameDescending{{"sortField", "fileName"}, {"sortOrder", 1}};
    // Records with equal names follow the id in the same direction as the sort, here descending,
    // and ascending in the playlist row.
    const QString nameDescending = "ORDER BY fileName DESC, id DESC";

    // With a count of 0 no page is read and the total is never reported, yet the walk completes
    // and finalizes as a success.
    QTest::newRow("empty view: no page, finishes")
        << 0 << byNameDescending << "" << nameDescending << QList<int>{} << Progress{{0, -1}};
    // A page with fewer than 10,000 records is known to be the last, so one read is enough.
    QTest::newRow("one record") << 1 << byNameDescending << "" << nameDescending << QList<int>{1}
                                << Progress{{0, -1}, {0, 1}, {1, 1}};
    // A full page does not show whether more follows. The next read comes back empty, is still
    // handed on as a page of 0, and repeats the last progress pair.
    QTest::newRow("exactly one page: a second, empty read ends it")
        << 10000 << byNameDescending << "" << nameDescending << QList<int>{10000, 0}
        << Progress{{0, -1}, {0, 10000}, {10000, 10000}, {10000, 10000}};
    // The third page has 5000 records, fewer than a full one, and ends the walk without a fourth
    // read.
    QTest::newRow("25,000 sorted by name")
        << 25000 << byNameDescending << "" << nameDescending << QList<int>{10000, 10000, 5000}
        << Progress{{0, -1}, {0, 25000}, {10000, 25000}, {20000, 25000}, {25000, 25000}};
    QTest::newRow("10,500 in id order, no sort keys")
        << 10500 << QVariantMap() << ""
        << "ORDER BY id" << QList<int>{10000, 500} << Progress{{0, -1}, {0, 10500}, {10000, 10500}, {10500, 10500}};
    // Half of the 4000 records have an odd number. The total in the progress is the filtered 2000,
    // not the size of the table.
    QTest::newRow("filtered to the playlist")
        << 4000 << QVariantMap{{"playlistOnly", true}, {"sortField", "fileName"}, {"sortOrder", 0}}
        << "WHERE playlist = 1"
        << "ORDER BY fileName ASC, id ASC" << QList<int>{2000} << Progress{{0, -1}, {0, 2000}, {2000, 2000}};
    // "WHERE 0" selects nothing, so the expected ids are empty. The walk behaves as for an empty
    // table, although there are 100 records.
    QTest::newRow("a lookup that matches nothing")
        << 100 << QVariantMap{{"lookup", "nowhere"}, {"lookupFields", QStringList{"description"}}} << "WHERE 0"
        << "" << QList<int>{} << Progress{{0, -1}};
}

void tst_MetaDataHandler::walk()
{
    QFETCH(int, count);
    QFETCH(QVariantMap, parameters);
    QFETCH(QString, where);
    QFETCH(QString, order);
    QFETCH(QList<int>, pageSizes);
    QFETCH(Progress, progress);

    fill(count);
    RecordingWalker walker;
    walker.setDatabase(m_store->db, 1);
    walker.setViewParameters(parameters);

    OperationReply *reply = walker.start();
    const Outcome outcome = run(reply);
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(outcome.progress, progress);
    QCOMPARE(walker.pageSizes, pageSizes);
    QCOMPARE(walker.ids, expectedIds(where, order));
    QCOMPARE(walker.prepareCalls, 1);
    QCOMPARE(walker.completeCalls, 1);
    QCOMPARE(walker.finalizeCalls, 1);
    // Only the address is compared; the reply is not used any more after run().
    QCOMPARE(walker.finalizedReply, reply);
    // The view parameters are the walker's own; its pages do not change them.
    QCOMPARE(walker.viewParameters(), parameters);
}

void tst_MetaDataHandler::cancelBetweenPages()
{
    fill(10500);
    RecordingWalker walker;
    walker.setDatabase(m_store->db, 1);
    OperationReply *reply = nullptr;
    // The reply is captured by reference because it does not exist yet. It is set when start()
    // returns, before the first page can arrive.
    walker.onPage = [&reply](RecordingWalker *, int page) {
        if (page == 1)
            reply->cancel();
    };
    reply = walker.start();
    const Outcome outcome = run(reply);
    QCOMPARE(outcome.error, QString(MetaDataHandler::CanceledError));
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(walker.pageSizes, QList<int>{10000});
    QCOMPARE(walker.completeCalls, 0);
    QCOMPARE(walker.finalizeCalls, 1);
    // The page during which the cancel came still counts as handled, so the progress moves to
    // 10000 and stops there.
    QCOMPARE(outcome.progress.last(), qMakePair(10000, 10500));
}

void tst_MetaDataHandler::cancelWhilePageInFlight()
{
    fill(10500);
    RecordingWalker walker;
    walker.setDatabase(m_store->db, 1);
    OperationReply *reply = nullptr;
    // Starts at zero, so acquire() blocks the store's thread until the test releases it.
    QSemaphore storeHeld;
    walker.onPage = [&](RecordingWalker *, int page) {
        if (page != 1)
            return;
        // The store waits, so that the next page read is queued behind
        // this; the cancel comes once the walker has asked for it.
        QMetaObject::invokeMethod(
            m_store->db, [&storeHeld] { storeHeld.acquire(); }, Qt::QueuedConnection);
        // Posted twice, so the walker has left this page and asked for the next one before the
        // cancel runs. The cancel comes before the release: the held page can only be delivered to
        // an operation that is already canceled. The captured locals stay alive because run() does
        // not return before the walk has ended.
        postTwice([&] {
            reply->cancel();
            storeHeld.release();
        });
    };
    reply = walker.start();
    const Outcome outcome = run(reply);
    QCOMPARE(outcome.error, QString(MetaDataHandler::CanceledError));
    // The page that arrived after the cancel was not handed on.
    QCOMPARE(walker.pageSizes, QList<int>{10000});
    QCOMPARE(walker.finalizeCalls, 1);
}

void tst_MetaDataHandler::failures_data()
{
    QTest::addColumn<bool>("failCount");

    QTest::newRow("the count fails") << true;
    QTest::newRow("the second page read fails") << false;
}

void tst_MetaDataHandler::failures()
{
    QFETCH(bool, failCount);

    fill(10500);
    RecordingWalker walker;
    walker.setDatabase(m_store->db, 1);
    // The table goes away, at once or once the first page has been handled.
    const QStringList dropTable{"DROP TABLE MetaData1"};
    // Dropped before the start, so the first query of the walk, the count, is the one that fails.
    if (failCount) {
        QCOMPARE(execOnStore(m_store->db, dropTable), QString());
    } else {
        walker.onPage = [&](RecordingWalker *, int page) {
            // Dropped while the first page is being handled, when the count is already known and
            // the second page has not been read.
            if (page == 1)
                QCOMPARE(execOnStore(m_store->db, dropTable), QString());
        };
    }

    const Outcome outcome = run(walker.start());
    QString expected;
    if (failCount) {
        expected = QString(MetaDataHandler::RowsCountError).arg(storeError((*m_store)->getRowsCount(1, {})));
    } else {
        // The same read that the walker fails on: the second page starts at offset 10000. The
        // table is still missing, so the store gives the same error text.
        expected = QString(MetaDataHandler::PageError)
                       .arg(storeError((*m_store)->pullMetaData(1, {{"limit", 10000}, {"offset", 10000}})));
    }
    // If the store gave no reason, the message would end in ": " and the comparison below would
    // pass without proving that the reason is passed on.
    QVERIFY(!expected.endsWith(": "));
    QCOMPARE(outcome.error, expected);
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(walker.pageSizes, failCount ? QList<int>{} : QList<int>{10000});
    QCOMPARE(walker.completeCalls, 0);
    QCOMPARE(walker.finalizeCalls, 1);
}

void tst_MetaDataHandler::prepareFailureReadsNothing()
{
    fill(10);
    RecordingWalker walker;
    walker.setDatabase(m_store->db, 1);
    walker.onPrepare = [](RecordingWalker *self) { self->setErrorString("Not today"); };
    OperationReply *reply = walker.start();
    // The preparation runs inside start(), so the error is there before any event is processed,
    // while the finish is still reported once to run().
    QVERIFY(reply->hasError());
    const Outcome outcome = run(reply);
    QCOMPARE(outcome.error, QString("Not today"));
    QCOMPARE(outcome.finishedCount, 1);
    // The total was never reported, so the count was not reached either.
    QCOMPARE(outcome.progress, (Progress{{0, -1}}));
    QCOMPARE(walker.pageSizes, QList<int>{});
    QCOMPARE(walker.finalizeCalls, 1);
}

void tst_MetaDataHandler::subclassFailureStopsTheWalk_data()
{
    QTest::addColumn<bool>("onFirstPage");

    QTest::newRow("fails while handling the first page") << true;
    QTest::newRow("fails when completing") << false;
}

void tst_MetaDataHandler::subclassFailureStopsTheWalk()
{
    QFETCH(bool, onFirstPage);

    fill(10500);
    RecordingWalker walker;
    walker.setDatabase(m_store->db, 1);
    if (onFirstPage)
        walker.onPage = [](RecordingWalker *self, int) { self->setErrorString("Disk full"); };
    else
        walker.onComplete = [](RecordingWalker *self) { self->setErrorString("Disk full"); };

    const Outcome outcome = run(walker.start());
    QCOMPARE(outcome.error, QString("Disk full"));
    QCOMPARE(outcome.finishedCount, 1);
    // A failure on the first page keeps the second from being read. A failure on completing comes
    // after the short page of 500 that ended the reading.
    QCOMPARE(walker.pageSizes, onFirstPage ? QList<int>{10000} : (QList<int>{10000, 500}));
    QCOMPARE(walker.completeCalls, onFirstPage ? 0 : 1);
    QCOMPARE(walker.finalizeCalls, 1);
}

void tst_MetaDataHandler::startWaitsForTheRunningWalk()
{
    fill(10500);
    RecordingWalker walker;
    walker.setDatabase(m_store->db, 1);
    QScopedPointer<OperationReply> first(walker.start());
    // Nothing runs the event loop between the two starts, so the second start() itself has to wait
    // until the first walk has ended.
    QScopedPointer<OperationReply> second(walker.start());
    QVERIFY(first->isFinished());
    QCOMPARE(first->errorString(), QString());
    QCOMPARE(walker.finalizeCalls, 1);
    QCOMPARE(walker.finalizedReply, first.data());

    // take() releases the second reply from its scoped pointer before run() gets it. The first one
    // is not passed to run() and stays owned here.
    const Outcome outcome = run(second.take());
    QCOMPARE(outcome.error, QString());
    // The walker keeps adding to the same list, so both walks show up in full, one after the
    // other.
    QCOMPARE(walker.pageSizes, (QList<int>{10000, 500, 10000, 500}));
    QCOMPARE(walker.finalizeCalls, 2);
}

void tst_MetaDataHandler::destructorWaitsForTheRunningWalk()
{
    fill(10500);
    bool finalized = false;
    auto *walker = new RecordingWalker;
    walker->finalizedFlag = &finalized;
    walker->setDatabase(m_store->db, 1);
    QScopedPointer<OperationReply> reply(walker->start());
    // Deleting the walker lets the walk run to its end instead of canceling it, which is why the
    // reply has no error. The reply itself is not deleted with the walker and can still be asked.
    delete walker;
    QVERIFY(finalized);
    QVERIFY(reply->isFinished());
    QCOMPARE(reply->errorString(), QString());
}

void tst_MetaDataHandler::settersAndAccessors()
{
    RecordingWalker walker;
    QCOMPARE(walker.database(), static_cast<Database *>(nullptr));
    QCOMPARE(walker.tableId(), 0);
    QCOMPARE(walker.viewParameters(), QVariantMap());

    // The ids 3 and 7 are only stored and read back; no walk is started on them.
    walker.setDatabase(m_store->db, 3);
    QCOMPARE(walker.database(), m_store->db);
    QCOMPARE(walker.tableId(), 3);
    walker.setTableId(7);
    QCOMPARE(walker.tableId(), 7);

    // Without a database the walk fails at its count instead of crashing.
    RecordingWalker unset;
    const Outcome outcome = run(unset.start());
    // The reason is nested: the message about the count carries the text about the missing
    // database.
    QCOMPARE(outcome.error, QString(MetaDataHandler::RowsCountError).arg(MetaDataHandler::NoDatabaseError));
    QCOMPARE(unset.finalizeCalls, 1);
}

void tst_MetaDataHandler::initializeFromTheView()
{
    fill(12000);
    MetaDataView view;
    view.setDatabase(m_store->db, 1);
    view.setShowPlaylistOnly(true);
    view.sortByColumn(1, Qt::DescendingOrder); // File Name

    RecordingWalker walker;
    // Has to disappear: initialize() replaces the parameters with those of the view and does not
    // merge them.
    walker.setViewParameters({{"lookup", "stale"}});
    QVERIFY(walker.initialize(&view));
    QCOMPARE(walker.database(), m_store->db);
    QCOMPARE(walker.tableId(), 1);
    QCOMPARE(walker.viewParameters(), view.getViewParameters());
    QCOMPARE(walker.viewParameters().value("sortField"), QVariant("fileName"));

    const Outcome outcome = run(walker.start());
    QCOMPARE(outcome.error, QString());
    // Half of the 12,000 records are on the playlist, which is less than a full page. Without the
    // view's filter there would be two pages, 10,000 and 2000.
    QCOMPARE(walker.pageSizes, (QList<int>{6000}));
    QCOMPARE(walker.ids, expectedIds("WHERE playlist = 1", "ORDER BY fileName DESC, id DESC"));

    // No view: the database and the table are cleared, the parameters kept.
    QVERIFY(!walker.initialize(nullptr));
    QCOMPARE(walker.database(), static_cast<Database *>(nullptr));
    QCOMPARE(walker.tableId(), 0);
    QCOMPARE(walker.viewParameters(), view.getViewParameters());
}

QTEST_MAIN(tst_MetaDataHandler)
#include "tst_MetaDataHandler.moc"
