/*
 * Exercises the writes of a store that runs in a thread of its own: batched deletes and playlist
 * marks, clearing a table and rebuilding the file. Each run works on a fresh copy of one template
 * file, fills it through a second connection, starts an operation and lets run() collect its
 * outcome. The file is then read back through an Inspector, so the checks rest on committed data
 * as well as on what the store reports. Several failure cases end by showing that the same store
 * can still write.
 */
#include <QSemaphore>
#include <QtTest>

#include "DatabaseTestSupport.h"
#include "database/Database.h"

using namespace DatabaseTest;

namespace {

// A store whose thread can be held, so that a reply can be cancelled
// before its operation starts.
class HeldDatabase : public Database
{
    Q_OBJECT

public:
    using Database::Database;

    // The text names the slot below that takes a reply, so the two names must stay the same.
    OperationReply *hold() { return invoke("hold"); }

    // Starts with no permits, so each hold waits for one release() from the test.
    QSemaphore released;

private slots:
    void hold(OperationReply *reply)
    {
        // Blocks the store's thread, so calls queued after this one wait behind it. A test that
        // holds and never releases would leave the thread stuck here.
        released.acquire();
        reply->finish();
    }
};

// Both ends are included. idRange(1, 0) gives an empty list, which the progress case with count 0
// relies on.
QVariantList idRange(int first, int last)
{
    QVariantList ids;
    for (int id = first; id <= last; ++id)
        ids << qlonglong(id);
    return ids;
}

MetaData record(const QString &path)
{
    // The file name is the part after the last slash, "New.wav" for "/after/New.wav". No id is
    // given; clearTable() reads back the one the store assigned.
    return MetaData(QVariantMap{{"filePath", path},
                                {"fileName", path.section('/', -1)},
                                {"fileType", "wav"},
                                {"description", "Written after"},
                                {"duration", 1.0},
                                {"sampleRate", 44100},
                                {"channelsCount", 1},
                                {"bitsPerSample", 16}});
}

enum Operation { Delete, MarkPlaylist };

} // namespace

// Needed to carry the enum in a column of test data. It specializes a Qt template, so it has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Operation)

class tst_RecordEdits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // QtTest calls init() and cleanup() around every data row too, so each row of a data-driven
    // test gets its own file and store.
    void init();
    void cleanup();

    void progress_data();
    void progress();
    void idsWithoutRecords_data();
    void idsWithoutRecords();
    void markingMarkedRecords();
    void cancelLeavesTableUnchanged_data();
    void cancelLeavesTableUnchanged();
    void failedStatementRollsBack_data();
    void failedStatementRollsBack();
    void failedCommitIsRolledBack_data();
    void failedCommitIsRolledBack();

    void clearTable();
    void clearTableFailure();
    void rebuild();
    void rebuildFailure();

private:
    void fill(int count, int tableId = 1);
    OperationReply *start(Operation operation, const QVariantList &ids);
    QString state(int tableId = 1);
    void checkStoreStillWrites();

    // Created once and only copied afterwards, so the changes of one test do not reach the next.
    CatalogueTemplate m_catalogue;
    QString m_fileName;
    QScopedPointer<Threaded<HeldDatabase>> m_store;
};

void tst_RecordEdits::initTestCase()
{
    QVERIFY(m_catalogue.create());
}

void tst_RecordEdits::init()
{
    m_fileName = m_catalogue.copy();
    QVERIFY(!m_fileName.isEmpty());
    m_store.reset(new Threaded<HeldDatabase>(m_fileName));
    QVERIFY((*m_store)->open());
}

void tst_RecordEdits::cleanup()
{
    // Ends the store before init() points m_fileName at the next copy.
    m_store.reset();
}

// Records 1 to count, a third of them on the playlist.
void tst_RecordEdits::fill(int count, int tableId)
{
    Inspector inspector(m_fileName);
    // The recursion yields 1 before it tests the limit, so count has to be at least 1. fill(10)
    // writes records 1 to 10 and marks 3, 6 and 9. In "i % 3" the space keeps arg() from taking
    // the sign for a place marker. A failure here returns from this helper only; the calling test
    // runs on.
    QVERIFY2(inspector.exec(
                 QStringLiteral("INSERT INTO MetaData%1 (filePath, fileName, fileType, description, duration, "
                                "sampleRate, channelsCount, bitsPerSample, playlist) "
                                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %2) "
                                "SELECT '/sfx/' || i || '.wav', i || '.wav', 'wav', 'Effect ' || i, 1.0, 48000, 2, "
                                "24, i % 3 = 0 FROM n")
                     .arg(tableId)
                     .arg(count)),
             qPrintable(inspector.lastError()));
}

OperationReply *tst_RecordEdits::start(Operation operation, const QVariantList &ids)
{
    if (operation == Delete)
        return (*m_store)->deleteMetaData(1, ids);
    return (*m_store)->setMetaDataPlaylist(1, ids, 1);
}

// Everything a table holds that these operations change, as one text.
QString tst_RecordEdits::state(int tableId)
{
    // Three filled records give "1:0,2:0,3:1", and an empty table gives an empty text, which
    // clearTable() compares against. The fixed order makes a text taken before an operation
    // comparable with one taken after it.
    Inspector inspector(m_fileName);
    QStringList rows;
    for (const QVariantList &row :
         inspector.rows(QStringLiteral("SELECT id, playlist FROM MetaData%1 ORDER BY id").arg(tableId)))
        rows << row.at(0).toString() + ":" + row.at(1).toString();
    return rows.join(',');
}

// A transaction left open would make the next BEGIN fail and lose the
// single-record writes at close.
void tst_RecordEdits::checkStoreStillWrites()
{
    // Needs records 1 and 2 in table 1, which are deleted and unmarked below. Every caller has
    // filled at least ten.
    const Outcome written = run((*m_store)->pushMetaData(1, record("/after/New.wav")));
    QCOMPARE(written.error, QString());
    QVERIFY(written.warnings.isEmpty());
    const Outcome deleted = run((*m_store)->deleteMetaData(1, {qlonglong(1)}));
    QCOMPARE(deleted.error, QString());
    const Outcome marked = run((*m_store)->setMetaDataPlaylist(1, {qlonglong(2)}, 0));
    QCOMPARE(marked.error, QString());

    (*m_store)->close();
    // The store was closed first so that the counts below show what reached the file for good.
    QVERIFY((*m_store)->open());
    Inspector inspector(m_fileName);
    QCOMPARE(inspector.column("SELECT count(*) FROM MetaData1 WHERE filePath='/after/New.wav'").value(0).toInt(), 1);
    QCOMPARE(inspector.column("SELECT count(*) FROM MetaData1 WHERE id=1").value(0).toInt(), 0);
    QCOMPARE(inspector.column("SELECT playlist FROM MetaData1 WHERE id=2").value(0).toInt(), 0);
}

// ---------------------------------------------------------------------------
// Deletes and playlist marks

void tst_RecordEdits::progress_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<int>("count");
    QTest::addColumn<Progress>("expected");

    // Each list opens with {0, -1} and {0, count}, then gains an entry for each full batch of
    // 1000. A remainder gets none: 2500 ends at {2000, 2500}, and 999 has no batch entry at all.
    const QList<QPair<int, Progress>> cases = {
        {0, {{0, -1}, {0, 0}}},
        {999, {{0, -1}, {0, 999}}},
        {1000, {{0, -1}, {0, 1000}, {1000, 1000}}},
        {2500, {{0, -1}, {0, 2500}, {1000, 2500}, {2000, 2500}}},
    };
    for (const auto &item : cases) {
        QTest::addRow("delete %d", item.first) << Delete << item.first << item.second;
        QTest::addRow("playlist %d", item.first) << MarkPlaylist << item.first << item.second;
    }
}

void tst_RecordEdits::progress()
{
    QFETCH(Operation, operation);
    QFETCH(int, count);
    QFETCH(Progress, expected);

    // More than the largest count, so there are always records past the range to check, 500 of
    // them for 2500.
    fill(3000);
    const Outcome outcome = run(start(operation, idRange(1, count)));
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.progress, expected);

    Inspector inspector(m_fileName);
    if (operation == Delete) {
        QCOMPARE(inspector.column("SELECT count(*) FROM MetaData1").value(0).toInt(), 3000 - count);
        // The lowest id left shows that the right records went, not just the right number: 2501
        // after deleting 1 to 2500.
        QCOMPARE(inspector.column("SELECT min(id) FROM MetaData1").value(0).toInt(), count + 1);
    } else {
        // Counts the exceptions, so 0 means that the whole range is marked, whatever each record
        // had before.
        QCOMPARE(inspector
                     .column(QStringLiteral("SELECT count(*) FROM MetaData1 WHERE id <= %1 "
                                            "AND playlist <> 1")
                                 .arg(count))
                     .value(0)
                     .toInt(),
                 0);
        // The records after them keep their marks.
        QCOMPARE(inspector
                     .column(QStringLiteral("SELECT count(*) FROM MetaData1 WHERE id > %1 "
                                            "AND playlist <> (id % 3 = 0)")
                                 .arg(count))
                     .value(0)
                     .toInt(),
                 0);
    }
}

void tst_RecordEdits::idsWithoutRecords_data()
{
    // The cancel test takes these rows as well, through cancelLeavesTableUnchanged_data().
    QTest::addColumn<Operation>("operation");
    QTest::newRow("delete") << Delete;
    QTest::newRow("playlist") << MarkPlaylist;
}

void tst_RecordEdits::idsWithoutRecords()
{
    QFETCH(Operation, operation);

    fill(10);
    const QString before = state();
    // Id 11 is one past the last record, and 5000000000 does not fit in 32 bits. Read as a number,
    // the text could become 7; pasted into a statement, it would match every record. Record 7
    // starts unmarked, so either reading would change state().
    const Outcome outcome = run(
        start(operation, {qlonglong(11), qlonglong(0), qlonglong(-3), qlonglong(5000000000LL), QString("7 OR 1=1")}));
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(state(), before);
}

void tst_RecordEdits::markingMarkedRecords()
{
    fill(10);
    // These are the marks fill(10) sets, so the first call changes nothing and the second leaves
    // no mark in the table.
    const QVariantList marked = {qlonglong(3), qlonglong(6), qlonglong(9)};
    const QString before = state();
    QCOMPARE(run((*m_store)->setMetaDataPlaylist(1, marked, 1)).error, QString());
    QCOMPARE(state(), before);

    QCOMPARE(run((*m_store)->setMetaDataPlaylist(1, marked, 0)).error, QString());
    Inspector inspector(m_fileName);
    QCOMPARE(inspector.column("SELECT count(*) FROM MetaData1 WHERE playlist=1").value(0).toInt(), 0);
}

void tst_RecordEdits::cancelLeavesTableUnchanged_data()
{
    idsWithoutRecords_data();
}

void tst_RecordEdits::cancelLeavesTableUnchanged()
{
    QFETCH(Operation, operation);

    fill(2500);
    const QString before = state();
    // Occupies the store's thread first, so that the operation started next has to queue. When
    // that operation has ended, hold() is done with its reply too, and the reply can be deleted.
    QScopedPointer<OperationReply> held((*m_store)->hold());
    const Outcome outcome = run(start(operation, idRange(1, 2500)), [this](OperationReply *reply) {
        // Cancelling has to come before the release; the other way round, the operation could get
        // under way first.
        reply->cancel();
        (*m_store)->released.release();
    });
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(outcome.error, QStringLiteral("Canceled"));
    // The total is still reported, but no batch of 1000 is.
    QCOMPARE(outcome.progress, Progress({{0, -1}, {0, 2500}}));
    QCOMPARE(state(), before);
    checkStoreStillWrites();
}

void tst_RecordEdits::failedStatementRollsBack_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("error");

    // Record 1500 is in the second batch, so the first thousand are already changed when the
    // statement fails. ABORT undoes only the failing statement and leaves the transaction open, so
    // undoing the first batch takes a rollback by the store.
    QTest::newRow("delete") << Delete
                            << "CREATE TRIGGER refuse BEFORE DELETE ON MetaData1 WHEN old.id = 1500 "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END"
                            << "MetaData delete failed";
    QTest::newRow("playlist") << MarkPlaylist
                              << "CREATE TRIGGER refuse BEFORE UPDATE OF playlist ON MetaData1 "
                                 "WHEN old.id = 1500 BEGIN SELECT RAISE(ABORT, 'refused'); END"
                              << "MetaData playlist update failed";
}

void tst_RecordEdits::failedStatementRollsBack()
{
    QFETCH(Operation, operation);
    QFETCH(QString, trigger);
    QFETCH(QString, error);

    fill(2500);
    const QString before = state();
    {
        Inspector inspector(m_fileName);
        QVERIFY2(inspector.exec(trigger), qPrintable(inspector.lastError()));
    }
    const Outcome outcome = run(start(operation, idRange(1, 2500)));
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(outcome.error, error);
    // The first batch is reported although it is rolled back afterwards, so progress does not tell
    // what was kept.
    QCOMPARE(outcome.progress, Progress({{0, -1}, {0, 2500}, {1000, 2500}}));
    QCOMPARE(state(), before);

    {
        Inspector inspector(m_fileName);
        // Another connection can write here only once the store has given up its own write
        // transaction.
        QVERIFY(inspector.exec("DROP TRIGGER refuse"));
    }
    checkStoreStillWrites();
}

void tst_RecordEdits::failedCommitIsRolledBack_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("error");
    // The texts stop before the reason. The test checks the start and then that something follows
    // it.
    QTest::newRow("delete") << Delete << "Unable to finalize delete transaction: ";
    QTest::newRow("playlist") << MarkPlaylist << "Unable to finalize update transaction: ";
}

// A reader on another connection keeps the store from committing; the
// store gives up after its busy timeout.
void tst_RecordEdits::failedCommitIsRolledBack()
{
    QFETCH(Operation, operation);
    QFETCH(QString, error);

    fill(20);
    const QString before = state();
    {
        Inspector reader(m_fileName);
        // A plain BEGIN takes no lock in SQLite; the count on the next line does, and keeps it
        // until COMMIT.
        QVERIFY(reader.exec("BEGIN"));
        QCOMPARE(reader.column("SELECT count(*) FROM MetaData1").value(0).toInt(), 20);

        const Outcome outcome = run(start(operation, idRange(1, 20)));
        QVERIFY(outcome.ended);
        QCOMPARE(outcome.finishedCount, 1);
        QVERIFY2(outcome.error.startsWith(error), qPrintable(outcome.error));
        QVERIFY(outcome.error.size() > error.size());
        // The read has to end before checkStoreStillWrites(), whose own commits it would block as
        // well.
        QVERIFY(reader.exec("COMMIT"));
    }
    QCOMPARE(state(), before);
    checkStoreStillWrites();
}

// ---------------------------------------------------------------------------
// Clearing and rebuilding

void tst_RecordEdits::clearTable()
{
    fill(50);
    fill(5, 2);
    const QString otherTable = state(2);

    const Outcome outcome = run((*m_store)->clearTable(1));
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(state(), QString());
    QCOMPARE(state(2), otherTable);

    // Ids are never given twice.
    QCOMPARE(run((*m_store)->pushMetaData(1, record("/again/One.wav"))).error, QString());
    Inspector inspector(m_fileName);
    // The emptied table goes on at 51 after 50 records. Ids counted from the highest one present
    // would start again at 1.
    QCOMPARE(inspector.column("SELECT id FROM MetaData1").value(0).toInt(), 51);
}

void tst_RecordEdits::clearTableFailure()
{
    // Table 0 does not exist, so SQLite's own message has to follow the store's.
    const Outcome outcome = run((*m_store)->clearTable(0));
    QVERIFY2(outcome.error.startsWith("Unable to clear table: no such table: MetaData0"), qPrintable(outcome.error));
    QCOMPARE(outcome.finishedCount, 1);
}

void tst_RecordEdits::rebuild()
{
    fill(3000);
    // Leaves 100 of 3000 records, so the file has unused space for the rebuild to give back.
    QCOMPARE(run((*m_store)->deleteMetaData(1, idRange(1, 2900))).error, QString());
    const QString before = state();
    const qint64 sizeBefore = QFileInfo(m_fileName).size();

    const Outcome outcome = run((*m_store)->rebuild());
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(outcome.progress, Progress({{0, -1}, {0, 1}}));
    QCOMPARE(state(), before);
    // A new QFileInfo is made for the second size, because one object may keep the size it read
    // first.
    QVERIFY(QFileInfo(m_fileName).size() < sizeBefore);
    Inspector inspector(m_fileName);
    // 65536 is the largest page size SQLite supports.
    QCOMPARE(inspector.column("PRAGMA page_size").value(0).toInt(), 65536);
    QCOMPARE(inspector.column("PRAGMA integrity_check").value(0).toString(), QStringLiteral("ok"));
}

void tst_RecordEdits::rebuildFailure()
{
    fill(10);
    Inspector reader(m_fileName);
    QVERIFY(reader.exec("BEGIN"));
    QCOMPARE(reader.column("SELECT count(*) FROM MetaData1").value(0).toInt(), 10);

    const Outcome outcome = run((*m_store)->rebuild());
    QVERIFY2(outcome.error.startsWith("Unable to rebuild database: "), qPrintable(outcome.error));
    QCOMPARE(outcome.finishedCount, 1);
    // A refused rebuild does not get to the {0, 1} entry that rebuild() expects.
    QCOMPARE(outcome.progress, Progress({{0, -1}}));
    QVERIFY(reader.exec("COMMIT"));
    checkStoreStillWrites();
}

// Runs without a GUI application. The moc file is included below because both Q_OBJECT classes are
// defined in this source file.
QTEST_GUILESS_MAIN(tst_RecordEdits)
#include "tst_RecordEdits.moc"
