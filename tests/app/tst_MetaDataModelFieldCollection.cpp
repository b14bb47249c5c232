/*
 * Checks how MetaDataModel::collectFields() gathers one field for a set of selected rows: which
 * pages it reads, how it reports progress, and how it ends on success, failure, cancellation or
 * deletion. Each test opens a model on a fresh copy of the catalogue and usually hands the
 * returned reply to a Watch, which gathers its signals and results into an Outcome. StoreGate
 * holds back the store's work, so a test can change the query, cancel or delete while a read is
 * certainly outstanding. Replies belong to the caller, not to the model.
 */
#include <QSignalSpy>
#include <QtTest>

#include "CatalogueFixture.h"
#include "app/MetaDataModel.h"
#include "database/MetaDataColumns.h"

using namespace CatalogueFixture;

namespace {

const int Records = 30000;
const int Wait = 60000;

using Progress = QList<QPair<int, int>>;

// Everything a collection's reply told.
struct Outcome
{
    bool ended = false;
    QString error;
    QVariantList items;
    // Kept apart from items because an absent "items" entry and an empty list look the same after
    // toList().
    bool hasItems = false;
    Progress progress;
};

class Watch
{
public:
    // Connects at once, so the opening report of 0 values is caught too; for that, create the
    // Watch before the event loop runs again. The slot writes into this object, which must stay
    // alive until wait() has deleted the reply.
    explicit Watch(OperationReply *reply)
        : m_reply(reply)
    {
        QObject::connect(reply, &OperationReply::progress,
                         [this](int value, int total) { m_outcome.progress << qMakePair(value, total); });
    }

    // Takes ownership of the reply and deletes it on return, so call it once only. Everything
    // needed is copied into the Outcome before that.
    Outcome wait()
    {
        QScopedPointer<OperationReply> reply(m_reply);
        QSignalSpy finished(reply.data(), &OperationReply::finished);
        // The spy is new at this point, so even a reply that is already finished has to deliver
        // its signal through the event loop. If none comes within Wait, ended stays false.
        m_outcome.ended = reply->isFinished() ? finished.count() > 0 || finished.wait(Wait) : finished.wait(Wait);
        QCoreApplication::processEvents();
        m_outcome.error = reply->errorString();
        m_outcome.hasItems = reply->results().contains("items");
        m_outcome.items = reply->result("items").toList();
        return m_outcome;
    }

private:
    OperationReply *m_reply;
    Outcome m_outcome;
};

// Values are gathered page by page, and their order is not part of what the tests check.
// Duplicates are kept, so a row collected twice still fails the comparison.
QList<qlonglong> sortedIds(const QVariantList &values)
{
    QList<qlonglong> ids;
    for (const QVariant &value : values)
        ids << value.toLongLong();
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

class tst_MetaDataModelFieldCollection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void collectsSelectedRows_data();
    void collectsSelectedRows();
    void followsTheQueryOfItsStart();
    void tableFrozenAtStart();
    void emptyIndexList();
    void failedPageRead();
    void cancelWhileFirstPageInFlight();
    void callerDeletesReplyEarly();
    void destructionWaitsForRunningCollection();

private:
    MetaDataModel *openModel();

    Catalogue m_catalogue;
    QScopedPointer<Store> m_store;
    QScopedPointer<MetaDataModel> m_model;
};

void tst_MetaDataModelFieldCollection::initTestCase()
{
    QVERIFY2(m_catalogue.create({{1, Records}, {2, 100}}), qPrintable(m_catalogue.error()));
}

void tst_MetaDataModelFieldCollection::init()
{
    const QString fileName = m_catalogue.copy();
    QVERIFY(!fileName.isEmpty());
    m_store.reset(new Store(fileName));
    QVERIFY(m_store->opened);
}

void tst_MetaDataModelFieldCollection::cleanup()
{
    // The model goes first: its destructor ends running collections, and those use the store.
    m_model.reset();
    m_store.reset();
}

// Returns null on failure instead of asserting, because QVERIFY returns without a value and fits
// only void functions. Callers check the pointer. m_model keeps ownership.
MetaDataModel *tst_MetaDataModelFieldCollection::openModel()
{
    m_model.reset(new MetaDataModel);
    QSignalSpy requeried(m_model.data(), &MetaDataModel::requeried);
    m_model->setDatabase(m_store->db, 1);
    if (!requeried.wait(Wait))
        return nullptr;
    // Rows are addressable only up to the current row count, so index(29999, 0) would be invalid
    // before the total of 30000 has arrived.
    if (!QTest::qWaitFor([this] { return m_model->actualRowsCount() == Records; }, Wait))
        return nullptr;
    return m_model.data();
}

void tst_MetaDataModelFieldCollection::collectsSelectedRows_data()
{
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<QList<int>>("offsets");

    // Page 1, offset 50, holds no selected row and must be skipped: rows 0 and 1 fall into page 0,
    // and row 120 into 120 / 50 = page 2 at offset 100.
    QTest::newRow("rows 0, 1 and 120: pages 0 and 2") << QList<int>{0, 1, 120} << 1 << 50 << QList<int>{0, 100};
    QTest::newRow("several columns of a row count once") << QList<int>{7, 8} << 7 << 50 << QList<int>{0};
    QList<int> rows600;
    for (int row = 1000; row < 1600; ++row)
        rows600 << row;
    // Pages grow with the selection: 600 rows are read 60 at a time and 30000 rows 3000 at a time,
    // while small selections keep 50. Offsets are multiples of the page size, so row 1000 lies in
    // page 16 at offset 960 and row 1599 in page 26 at offset 1560.
    QTest::newRow("600 rows: pages of 60")
        << rows600 << 1 << 60 << QList<int>{960, 1020, 1080, 1140, 1200, 1260, 1320, 1380, 1440, 1500, 1560};
    QList<int> all;
    QList<int> allOffsets;
    for (int row = 0; row < Records; ++row)
        all << row;
    for (int page = 0; page < 10; ++page)
        allOffsets << page * 3000;
    QTest::newRow("every row: ten pages of 3000") << all << 2 << 3000 << allOffsets;
    QTest::newRow("rows far apart") << QList<int>{5, 29999} << 1 << 50 << QList<int>{0, 29950};
}

void tst_MetaDataModelFieldCollection::collectsSelectedRows()
{
    QFETCH(QList<int>, rows);
    QFETCH(int, columns);
    QFETCH(int, pageSize);
    QFETCH(QList<int>, offsets);

    MetaDataModel *model = openModel();
    QVERIFY(model);
    QModelIndexList indexes;
    for (int row : rows) {
        for (int column = 0; column < columns; ++column)
            indexes << model->index(row, column);
    }
    // Created after openModel(), so the model's own first page is not among the logged reads.
    StatementLog log(m_store->db);
    const Outcome outcome = Watch(model->collectFields(indexes, MetaDataColumns::Id)).wait();
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.error, QString());
    QList<qlonglong> expected;
    for (int row : rows)
        expected << row + 1; // rows follow the path order, which is the id order
    QCOMPARE(sortedIds(outcome.items), expected);

    QList<int> readOffsets = log.pageOffsets();
    std::sort(readOffsets.begin(), readOffsets.end());
    QCOMPARE(readOffsets, offsets);
    // The last page uses the full limit as well, even where fewer rows are needed from it.
    for (int limit : log.pageLimits())
        QCOMPARE(limit, pageSize);
    // Only the requested field is selected, not whole records.
    for (const QString &statement : log.pageReads())
        QVERIFY2(statement.startsWith("SELECT id FROM MetaData1"), qPrintable(statement));

    // Progress: none yet of all rows, then the values collected after each page.
    QCOMPARE(outcome.progress.first(), qMakePair(0, rows.size()));
    // One opening report and one for each page. Rows 0, 1 and 120 give (0, 3), (2, 3) and (3, 3)
    // if page 0 is read first.
    QCOMPARE(outcome.progress.size(), offsets.size() + 1);
    QCOMPARE(outcome.progress.last(), qMakePair(rows.size(), rows.size()));
    for (int i = 1; i < outcome.progress.size(); ++i)
        QVERIFY(outcome.progress.at(i).first > outcome.progress.at(i - 1).first);
}

void tst_MetaDataModelFieldCollection::followsTheQueryOfItsStart()
{
    MetaDataModel *model = openModel();
    QVERIFY(model);
    QSignalSpy requeried(model, &MetaDataModel::requeried);
    model->setLookup(QStringLiteral("take 1234"));
    model->sort(1, Qt::DescendingOrder);
    QVERIFY(requeried.wait(Wait));
    // 13 matches among 30000 records: takes 1234, 11234 and 21234, and takes 12340 to 12349.
    QTRY_COMPARE_WITH_TIMEOUT(model->actualRowsCount(), 13, Wait);
    StoreGate gate(m_store->db);
    // With the store held, the collection cannot read anything before the lookup and the order are
    // changed back below.
    gate.hold();
    Watch watch(model->collectFields({model->index(0, 0), model->index(12, 0)}, MetaDataColumns::FilePath));
    // Changes made while it runs do not reach it.
    model->setLookup(QString());
    model->sort(1, Qt::AscendingOrder);
    gate.release();
    const Outcome outcome = watch.wait();
    QCOMPARE(outcome.error, QString());
    QStringList paths;
    for (const QVariant &value : outcome.items)
        paths << value.toString();
    paths.sort();
    // By descending name row 0 is the last match (21234) and row 12 the first.
    QCOMPARE(paths, (QStringList{generatedFilePath(1, 1234), generatedFilePath(1, 21234)}));
}

void tst_MetaDataModelFieldCollection::tableFrozenAtStart()
{
    MetaDataModel *model = openModel();
    QVERIFY(model);
    StoreGate gate(m_store->db);
    gate.hold();
    QModelIndexList indexes;
    // Rows 0, 50, 100 up to 29950 spread the collection over many pages, so most of its reads are
    // still to come when the table is switched.
    for (int row = 0; row < 600; ++row)
        indexes << model->index(row * 50, 0);
    Watch watch(model->collectFields(indexes, MetaDataColumns::FilePath));
    // Table 2 has 100 records: with the switch its ids would be mixed in.
    model->setTableId(2);
    gate.release();
    const Outcome outcome = watch.wait();
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.items.size(), 600);
    for (const QVariant &value : outcome.items)
        QVERIFY2(value.toString().startsWith("/sfx/T1/"), qPrintable(value.toString()));
}

void tst_MetaDataModelFieldCollection::emptyIndexList()
{
    MetaDataModel model; // not even a database is needed
    QSignalSpy released(&model, &MetaDataModel::fieldsCollectionContextsReleased);
    OperationReply *reply = model.collectFields({}, MetaDataColumns::Id);
    // Without a parent, nothing but the caller deletes the reply.
    QVERIFY(reply->parent() == nullptr);
    QVERIFY(reply->isFinished());
    const Outcome outcome = Watch(reply).wait();
    QCOMPARE(outcome.error, QStringLiteral("Index list is empty"));
    QVERIFY(!outcome.hasItems);
    // No collection was started, so none may be reported as released.
    QCOMPARE(released.count(), 0);
}

void tst_MetaDataModelFieldCollection::failedPageRead()
{
    MetaDataModel *model = openModel();
    QVERIFY(model);
    QSignalSpy released(model, &MetaDataModel::fieldsCollectionContextsReleased);
    // The store refuses the field name: the page read fails.
    const Outcome outcome = Watch(model->collectFields({model->index(3, 0), model->index(200, 0)}, "Library")).wait();
    QCOMPARE(outcome.error, QStringLiteral("Unable to receive MetaData page"));
    QVERIFY(!outcome.hasItems);
    QTRY_COMPARE(released.count(), 1);
}

void tst_MetaDataModelFieldCollection::cancelWhileFirstPageInFlight()
{
    MetaDataModel *model = openModel();
    QVERIFY(model);
    StatementLog log(m_store->db);
    StoreGate gate(m_store->db);
    gate.hold();
    QSignalSpy released(model, &MetaDataModel::fieldsCollectionContextsReleased);
    OperationReply *reply = model->collectFields({model->index(0, 0), model->index(5000, 0)}, MetaDataColumns::Id);
    Watch watch(reply);
    reply->cancel();
    gate.release();
    const Outcome outcome = watch.wait();
    QCOMPARE(outcome.error, QStringLiteral("Canceled"));
    QVERIFY(!outcome.hasItems);
    // The page in flight was still read and handled; no further one.
    QCOMPARE(log.pageReads().size(), 1);
    QCOMPARE(outcome.progress.size(), 2);
    // Row 0's value was still counted, 1 of 2, although a cancelled reply hands out no items.
    QCOMPARE(outcome.progress.at(1), qMakePair(1, 2));
    QTRY_COMPARE(released.count(), 1);
}

void tst_MetaDataModelFieldCollection::callerDeletesReplyEarly()
{
    MetaDataModel *model = openModel();
    QVERIFY(model);
    StoreGate gate(m_store->db);
    gate.hold();
    QSignalSpy released(model, &MetaDataModel::fieldsCollectionContextsReleased);
    delete model->collectFields({model->index(0, 0), model->index(5000, 0)}, MetaDataColumns::Id);
    // The release is signalled from within the delete, without a turn of the event loop, while the
    // page read is still held back by the gate.
    QCOMPARE(released.count(), 1);
    gate.release();
    // Lets the held read complete with its reply gone; the late answer must be dropped without
    // touching the deleted object.
    drainStore(m_store->db);
    // A second collection runs as usual.
    const Outcome outcome = Watch(model->collectFields({model->index(1, 0)}, MetaDataColumns::Id)).wait();
    QCOMPARE(sortedIds(outcome.items), QList<qlonglong>{2});
}

void tst_MetaDataModelFieldCollection::destructionWaitsForRunningCollection()
{
    MetaDataModel *model = openModel();
    QVERIFY(model);
    QModelIndexList indexes;
    // Every seventh row gives 4286 rows over the whole table, enough work for the collection to be
    // still running when the model is destroyed.
    for (int row = 0; row < Records; row += 7)
        indexes << model->index(row, 0);
    QScopedPointer<OperationReply> first(model->collectFields(indexes, MetaDataColumns::FilePath));
    QScopedPointer<OperationReply> second(model->collectFields(indexes.mid(0, 10), MetaDataColumns::Id));
    QVERIFY(!first->isFinished());
    // The destructor has to finish both collections itself, as no event loop runs between this
    // line and the checks. The replies are owned here and outlive the model.
    m_model.reset();
    // Both were cancelled and ended before the model went.
    QVERIFY(first->isFinished());
    QVERIFY(second->isFinished());
    QCOMPARE(first->errorString(), QStringLiteral("Canceled"));
    QCOMPARE(second->errorString(), QStringLiteral("Canceled"));
    QVERIFY(!first->results().contains("items"));
}

QTEST_MAIN(tst_MetaDataModelFieldCollection)
#include "tst_MetaDataModelFieldCollection.moc"
