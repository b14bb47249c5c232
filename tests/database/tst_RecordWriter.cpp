/*
 * Tests how catalogue records reach a SQLite table: inserts, updates by id, updates by path,
 * refused records and database errors. A test builds records with record() or fields(), sends them
 * through a Database subclass that lives in its own thread, and waits for the reply to end. It
 * then checks two things: the records handed back as failed, and the table itself, read from the
 * database file by a separate Inspector. Each test function, and each row of its data, starts from
 * a fresh copy of a catalogue that is created once.
 */
#include <QtTest>

#include <cmath>
#include <functional>

#include "DatabaseTestSupport.h"
#include "database/Database.h"

using namespace DatabaseTest;

namespace {

// Reaches the record writer the way the scan and the search and replace
// do: in the database thread, with a scan time and lookup by path.
class WriterDatabase : public Database
{
    Q_OBJECT

public:
    using Database::Database;

    // Returns the reply that the private slot of the same name fills in later; the caller has to
    // wait for it, as runWrite() does, before reading the results.
    OperationReply *write(int tableId, const MetaDataList &items, qint64 scanTimestamp, bool lookupByPath)
    {
        // The arguments must keep the order and types of the slot's parameters after the reply.
        // Q_ARG passes type names as text, so a mismatch shows up at run time and not when
        // compiling.
        return invoke("write", Q_ARG(int, tableId), Q_ARG(MetaDataList, items), Q_ARG(qint64, scanTimestamp),
                      Q_ARG(bool, lookupByPath));
    }

    // As the scan writes: the first error that is no constraint violation
    // stops the call, and its text is the result "stopError".
    OperationReply *writeUntilError(int tableId, const MetaDataList &items)
    {
        return invoke("writeUntilError", Q_ARG(int, tableId), Q_ARG(MetaDataList, items));
    }

private slots:
    void write(OperationReply *reply, int tableId, const MetaDataList &items, qint64 scanTimestamp, bool lookupByPath)
    {
        // The list of failed records goes into the reply before finish(), because whoever waits on
        // the reply reads it as soon as it ends.
        reply->setResult("failed", QVariant::fromValue(pushMetaData(tableId, items, scanTimestamp, lookupByPath)));
        reply->finish();
    }

    void writeUntilError(OperationReply *reply, int tableId, const MetaDataList &items)
    {
        // If nothing stops the write, this stays a default error whose text is empty, and the
        // caller can tell the two endings apart by that text.
        QSqlError stopError;
        // Passing the address of stopError is what selects stopping; write() leaves it out and
        // gets a result for each record instead. The scan time is 0 and lookup by path is on.
        reply->setResult("failed", QVariant::fromValue(pushMetaData(tableId, items, 0, true, &stopError)));
        reply->setResult("stopError", stopError.text());
        reply->finish();
    }
};

// What a write left in its reply, with the records it gave back.
struct WriteOutcome : Outcome
{
    MetaDataList failed;
};

// Waits for the reply through run() and lifts the "failed" list out of the generic results. A
// reply without that entry also gives an empty list here, so a test that cares about the
// difference has to look into results itself.
WriteOutcome runWrite(OperationReply *started)
{
    WriteOutcome outcome{run(started), {}};
    outcome.failed = outcome.results.value("failed").value<MetaDataList>();
    return outcome;
}

// Gives a complete set of values that the table accepts, with name and type taken from the path:
// "/sfx/One renamed.WAV" gives the name "One renamed.WAV" and the type "wav". Texts such as
// library, artist and year are left out and so count as never set.
QVariantMap fields(const QString &path)
{
    const QString fileName = path.section('/', -1);
    return {{"filePath", path},           {"fileName", fileName}, {"fileType", fileName.section('.', -1).toLower()},
            {"description", "Door slam"}, {"duration", 2.5},      {"rating", 1.0},
            {"sampleRate", 48000},        {"channelsCount", 2},   {"bitsPerSample", 24}};
}

// Applies the changes after name and type have been derived, so they win and nothing is derived
// again. Changing only filePath to "/sfx/First.wav" on a record made for "/sfx/Refused.wav" keeps
// the file name "Refused.wav".
MetaData record(const QString &path, const QVariantMap &changes = {})
{
    QVariantMap map = fields(path);
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        // An invalid QVariant means "remove this field", while an empty string is valid and is
        // stored in the map as a set but empty text. The tests on NULL and '' depend on this
        // difference.
        if (it.value().isValid())
            map.insert(it.key(), it.value());
        else
            map.remove(it.key()); // never set: a null text
    }
    return MetaData(map);
}

// The order is a contract: tests pick values by position, for example 1 for filePath, 4 for
// library, 5 for description, 7 for rating, 19 for playlist and 20 for scanTimestamp. The names
// are also split at ", " and used as map keys, so the separator and the spelling matter as well.
const QString Columns =
    QStringLiteral("id, filePath, fileName, fileType, library, description, duration, rating, sampleRate, "
                   "channelsCount, bitsPerSample, originReference, artist, title, album, comments, genre, year, "
                   "bitrate, playlist, scanTimestamp");

const QString ConstraintViolation = QStringLiteral("Database constraint violation");

} // namespace

// Qt Test runs the private slots in the order of their declaration and pairs a test with the slot
// of the same name ending in _data. Helpers that take arguments therefore stand in the plain
// private section, where they are not run as tests.
class tst_RecordWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void insertStoresEveryColumn();
    void nullAndEmptyTexts();
    void emptyList();
    void constraintsFailPerRecord_data();
    void constraintsFailPerRecord();
    void recordsWithErrorsPassThrough();
    void updateById();
    void lookupByPath_data();
    void lookupByPath();
    void rescanWritesEveryDifference_data();
    void rescanWritesEveryDifference();
    void idsBeyond32Bits();
    void singleWriteReportsWarnings();
    void unknownDatabaseError();
    void missingTableStops();

private:
    WriteOutcome write(const MetaDataList &items, qint64 scanTimestamp = 0, bool lookupByPath = false);
    QList<QVariantList> rows(const QString &where = QString());

    CatalogueTemplate m_catalogue;
    QString m_fileName;
    // Replaced for each test and declared last, so it is also destroyed before the catalogue
    // template and the file name.
    QScopedPointer<Threaded<WriterDatabase>> m_store;
};

void tst_RecordWriter::initTestCase()
{
    // Building the catalogue is done once for the whole run; the tests work on copies of it and
    // leave the template as it is.
    QVERIFY(m_catalogue.create());
}

// Runs before each test function and before each data row, so ids start again at 1 and no row sees
// what another one wrote.
void tst_RecordWriter::init()
{
    m_fileName = m_catalogue.copy();
    QVERIFY(!m_fileName.isEmpty());
    m_store.reset(new Threaded<WriterDatabase>(m_fileName));
    // The star gives the Threaded wrapper and the arrow goes on to the WriterDatabase inside it. A
    // failure here keeps the test itself from running on a closed database.
    QVERIFY((*m_store)->open());
}

// Qt Test calls this after a failed test too, so the store does not live on into the next one.
void tst_RecordWriter::cleanup()
{
    m_store.reset();
}

WriteOutcome tst_RecordWriter::write(const MetaDataList &items, qint64 scanTimestamp, bool lookupByPath)
{
    // Writes go to table 1, the same MetaData1 that rows() reads.
    return runWrite((*m_store)->write(1, items, scanTimestamp, lookupByPath));
}

// Reads the file through a connection of its own, so the result shows what the writer really
// stored and not what it reports. Sorting by id puts newly inserted rows in the order in which
// they were written.
QList<QVariantList> tst_RecordWriter::rows(const QString &where)
{
    Inspector inspector(m_fileName);
    return inspector.rows(QStringLiteral("SELECT %1 FROM MetaData1 %2 ORDER BY id").arg(Columns, where));
}

// ---------------------------------------------------------------------------

void tst_RecordWriter::insertStoresEveryColumn()
{
    // The id 0 asks for a new row, which gets id 1 in the empty table. The scan time 42 inside the
    // record has to lose against the one passed to write(), a number too large for 32 bits.
    const MetaData item(QVariantMap{{"id", 0},
                                    {"filePath", "/Lib/Doors/Slam 01.wav"},
                                    {"fileName", "Slam 01.wav"},
                                    {"fileType", "wav"},
                                    {"library", "Foley"},
                                    {"description", QString::fromUtf8("Tür, schwer")},
                                    {"duration", 2.25},
                                    {"rating", 75.5},
                                    {"sampleRate", 96000},
                                    {"channelsCount", 6},
                                    {"bitsPerSample", 32},
                                    {"originReference", "USID123"},
                                    {"artist", "Team"},
                                    {"title", "Slam"},
                                    {"album", "Doors"},
                                    {"comments", "close"},
                                    {"genre", "Foley"},
                                    {"year", "2019"},
                                    {"bitrate", "4608000"},
                                    {"playlist", 1},
                                    {"scanTimestamp", 42},
                                    {"error", QString()}});
    const WriteOutcome outcome = write({item}, 1600000000123LL);
    QVERIFY(outcome.ended);
    QVERIFY(outcome.failed.isEmpty());

    const QList<QVariantList> stored = rows();
    QCOMPARE(stored.size(), 1);
    // Lists the values in the order of Columns; only the first and the last differ from what the
    // record was given.
    const QVariantList expected = {1,
                                   "/Lib/Doors/Slam 01.wav",
                                   "Slam 01.wav",
                                   "wav",
                                   "Foley",
                                   QString::fromUtf8("Tür, schwer"),
                                   2.25,
                                   75.5,
                                   96000,
                                   6,
                                   32,
                                   "USID123",
                                   "Team",
                                   "Slam",
                                   "Doors",
                                   "close",
                                   "Foley",
                                   "2019",
                                   "4608000",
                                   1,
                                   1600000000123LL};
    const QStringList names = Columns.split(", ");
    // Comparing as text lets an int here match the 64-bit integer that SQLite returns: both read
    // "96000". The column name serves as the message, since the index alone would say little.
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(stored.first().at(i).toString() == expected.at(i).toString(), qPrintable(names.at(i)));

    // And the record read back carries the same values.
    const Outcome read = run((*m_store)->pullMetaData(1, {}));
    const MetaDataList items = read.results.value("items").value<MetaDataList>();
    QCOMPARE(items.size(), 1);
    const QVariantMap readBack = items.first();
    // The same list is checked by name this time, so the keys of the record's map have to equal
    // the column names.
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(readBack.value(names.at(i)).toString() == expected.at(i).toString(), qPrintable(names.at(i)));
}

void tst_RecordWriter::nullAndEmptyTexts()
{
    // Never set: stored as NULL, but the library as ''. Set to empty: ''.
    const MetaData unset = record("/a/Unset.wav", {{"library", QVariant()}});
    const MetaData empty = record("/a/Empty.wav", {{"library", ""}, {"artist", ""}, {"year", ""}});
    QVERIFY(write({unset, empty}).failed.isEmpty());

    // The SQL function quote() turns NULL into the text NULL and an empty text into two quotes. A
    // plain read converted with toString() would give an empty string for both.
    Inspector inspector(m_fileName);
    const QList<QVariantList> stored =
        inspector.rows("SELECT quote(library), quote(artist), quote(year), quote(comments) FROM MetaData1 ORDER BY id");
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored.at(0), QVariantList({"''", "NULL", "NULL", "NULL"}));
    QCOMPARE(stored.at(1), QVariantList({"''", "''", "''", "NULL"}));
}

void tst_RecordWriter::emptyList()
{
    // Even with nothing to do the reply must end and carry its result.
    const WriteOutcome outcome = write({}, 5, true);
    QVERIFY(outcome.ended);
    // Checked separately because runWrite() would turn a missing result into the same empty list.
    QVERIFY(outcome.results.contains("failed"));
    QVERIFY(outcome.failed.isEmpty());
    QVERIFY(rows().isEmpty());
}

// Each row spoils one field of an otherwise acceptable record, so the refusal can only come from
// that field.
void tst_RecordWriter::constraintsFailPerRecord_data()
{
    QTest::addColumn<QVariantMap>("changes");

    QTest::newRow("zero duration") << QVariantMap{{"duration", 0.0}};
    QTest::newRow("negative duration") << QVariantMap{{"duration", -1.0}};
    QTest::newRow("zero sample rate") << QVariantMap{{"sampleRate", 0}};
    QTest::newRow("zero channels") << QVariantMap{{"channelsCount", 0}};
    QTest::newRow("zero bits per sample") << QVariantMap{{"bitsPerSample", 0}};
    QTest::newRow("null description") << QVariantMap{{"description", QVariant()}};
    QTest::newRow("null file path") << QVariantMap{{"filePath", QVariant()}};
    QTest::newRow("null file name") << QVariantMap{{"fileName", QVariant()}};
    QTest::newRow("null file type") << QVariantMap{{"fileType", QVariant()}};
    // Collides with a record from the same list, written just before it, and not with an older
    // row.
    QTest::newRow("path of the first record") << QVariantMap{{"filePath", "/sfx/First.wav"}};
    // SQLite would store a NaN as NULL, past the checks, and an infinity as a number.
    QTest::newRow("NaN duration") << QVariantMap{{"duration", qQNaN()}};
    QTest::newRow("infinite duration") << QVariantMap{{"duration", qInf()}};
    QTest::newRow("negative infinite duration") << QVariantMap{{"duration", -qInf()}};
    QTest::newRow("NaN rating") << QVariantMap{{"rating", qQNaN()}};
    QTest::newRow("infinite rating") << QVariantMap{{"rating", qInf()}};
}

// The refused record comes back with its error; the ones around it are
// stored, and the caller's records stay as they were.
void tst_RecordWriter::constraintsFailPerRecord()
{
    QFETCH(QVariantMap, changes);

    const MetaData first = record("/sfx/First.wav");
    const MetaData refused = record("/sfx/Refused.wav", changes);
    const MetaData last = record("/sfx/Last.wav");
    const MetaDataList items = {first, refused, last};

    // The refused record sits between two good ones, which shows both that earlier rows survive
    // the failure and that the list is carried on after it.
    const WriteOutcome outcome = write(items, 7);
    QCOMPARE(outcome.failed.size(), 1);
    QCOMPARE(outcome.failed.first().error(), ConstraintViolation);
    QCOMPARE(outcome.failed.first().filePath(), refused.filePath());
    // The record must come back with the values it was sent with. The NaN row relies on QCOMPARE
    // taking two NaNs as equal, which the == operator does not.
    QCOMPARE(outcome.failed.first().duration(), refused.duration());
    QVERIFY(!refused.hasError());
    QVERIFY(items.at(1) == refused);

    const QList<QVariantList> stored = rows();
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored.at(0).at(1).toString(), QStringLiteral("/sfx/First.wav"));
    QCOMPARE(stored.at(1).at(1).toString(), QStringLiteral("/sfx/Last.wav"));
}

void tst_RecordWriter::recordsWithErrorsPassThrough()
{
    // Apart from its error this record would be accepted, so the error alone keeps it out of the
    // table. It returns with its own text, not with one from the database.
    MetaData unreadable = record("/sfx/Broken.wav");
    unreadable.setError("Unable to open file");
    const WriteOutcome outcome = write({unreadable, record("/sfx/Good.wav")}, 1, true);
    QCOMPARE(outcome.failed.size(), 1);
    QVERIFY(outcome.failed.first() == unreadable);
    QCOMPARE(outcome.failed.first().error(), QStringLiteral("Unable to open file"));
    QCOMPARE(rows().size(), 1);
    QCOMPARE(rows().first().at(1).toString(), QStringLiteral("/sfx/Good.wav"));
}

void tst_RecordWriter::updateById()
{
    // The two rows get the ids 1 and 2, and the scan time 100 that the update below must leave
    // alone.
    QVERIFY(write({record("/sfx/One.wav"), record("/sfx/Two.wav")}, 100).failed.isEmpty());

    QVariantMap changed = fields("/sfx/One renamed.WAV");
    changed.insert("id", 1);
    changed.insert("library", "Doors");
    changed.insert("rating", 90.0);
    changed.insert("playlist", 1);
    changed.insert("artist", "Someone");
    // Neither this 555 nor the 999 passed to write() may reach the row.
    changed.insert("scanTimestamp", 555);
    QVariantMap missing = fields("/sfx/Missing.wav");
    missing.insert("id", 77);

    // The id 77 matches no row. That is not reported as a failure and inserts nothing either: the
    // table still has two rows afterwards.
    const WriteOutcome outcome = write({MetaData(changed), MetaData(missing)}, 999);
    QVERIFY(outcome.failed.isEmpty());

    const QList<QVariantList> stored = rows();
    QCOMPARE(stored.size(), 2);
    const QVariantList &one = stored.at(0);
    QCOMPARE(one.at(0).toInt(), 1);
    QCOMPARE(one.at(1).toString(), QStringLiteral("/sfx/One renamed.WAV"));
    QCOMPARE(one.at(2).toString(), QStringLiteral("One renamed.WAV"));
    QCOMPARE(one.at(4).toString(), QStringLiteral("Doors"));
    QCOMPARE(one.at(7).toDouble(), 90.0);
    QCOMPARE(one.at(12).toString(), QStringLiteral("Someone"));
    QCOMPARE(one.at(19).toInt(), 1);
    // An update by id keeps the scan time of the row.
    QCOMPARE(one.at(20).toLongLong(), 100LL);
    QCOMPARE(stored.at(1).at(1).toString(), QStringLiteral("/sfx/Two.wav"));
}

// The paths and times columns describe the same rows side by side: a time of 100 means the row was
// left alone, 200 that it was added or rewritten by the second write.
void tst_RecordWriter::lookupByPath_data()
{
    QTest::addColumn<QStringList>("stored");  // written first at time 100
    QTest::addColumn<QStringList>("written"); // then at time 200
    QTest::addColumn<bool>("lookupByPath");
    QTest::addColumn<QStringList>("paths"); // the table afterwards, by id
    QTest::addColumn<QList<qint64>>("times");
    QTest::addColumn<int>("refused");

    QTest::newRow("rescan updates") << QStringList{"/x/Door.wav", "/x/Wall.wav"} << QStringList{"/x/Door.wav"} << true
                                    << QStringList{"/x/Door.wav", "/x/Wall.wav"} << QList<qint64>{200, 100} << 0;
    QTest::newRow("paths differing in case are two files")
        << QStringList{"/x/Door.wav"} << QStringList{"/x/door.wav", "/X/DOOR.WAV"} << true
        << QStringList{"/x/Door.wav", "/x/door.wav", "/X/DOOR.WAV"} << QList<qint64>{100, 200, 200} << 0;
    // A lookup that missed rows added earlier in the same call would let the second entry collide
    // with the first. One row and no refusal are expected.
    QTest::newRow("same file twice in one batch") << QStringList() << QStringList{"/x/Door.wav", "/x/Door.wav"} << true
                                                  << QStringList{"/x/Door.wav"} << QList<qint64>{200} << 0;
    // Door.wav is refused and keeps its time 100, while New.wav after it is still stored at 200.
    QTest::newRow("without lookup the path collides")
        << QStringList{"/x/Door.wav"} << QStringList{"/x/Door.wav", "/x/New.wav"} << false
        << QStringList{"/x/Door.wav", "/x/New.wav"} << QList<qint64>{100, 200} << 1;
    QTest::newRow("without lookup, other letter case is another file")
        << QStringList{"/x/Door.wav"} << QStringList{"/x/DOOR.wav"} << false
        << QStringList{"/x/Door.wav", "/x/DOOR.wav"} << QList<qint64>{100, 200} << 0;
    // Taken as a LIKE pattern, a_b%.wav would also match aXbY.wav, with X for the underscore and Y
    // for the percent sign. That row already exists when the second path is looked up, so a
    // pattern search could hit the wrong one.
    QTest::newRow("path with LIKE characters")
        << QStringList{"/x/a_b%.wav"} << QStringList{"/x/aXbY.wav", "/x/a_b%.wav"} << true
        << QStringList{"/x/a_b%.wav", "/x/aXbY.wav"} << QList<qint64>{200, 200} << 0;
}

void tst_RecordWriter::lookupByPath()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, written);
    QFETCH(bool, lookupByPath);
    QFETCH(QStringList, paths);
    QFETCH(QList<qint64>, times);
    QFETCH(int, refused);

    MetaDataList first;
    for (const QString &path : stored) {
        // Playlist, library and rating get values that the second record does not have, so
        // anything carried over from the old row becomes visible.
        MetaData item = record(path, {{"playlist", 1}, {"library", "Old"}});
        item.setRating(80.0);
        first << item;
    }
    QVERIFY(write(first, 100, true).failed.isEmpty());

    MetaDataList second;
    // Carries no library and no playlist, and a rating of 1.0 from fields(); these are what a
    // rewritten row must show.
    for (const QString &path : written)
        second << record(path, {{"description", "Rescanned"}});
    const WriteOutcome outcome = write(second, 200, lookupByPath);
    QCOMPARE(outcome.failed.size(), refused);
    for (const MetaData &item : outcome.failed)
        QCOMPARE(item.error(), ConstraintViolation);

    QStringList actualPaths;
    QList<qint64> actualTimes;
    for (const QVariantList &row : rows()) {
        actualPaths << row.at(1).toString();
        actualTimes << row.at(20).toLongLong();
        // A record written again takes every value of the new one.
        if (row.at(20).toLongLong() == 200) {
            QCOMPARE(row.at(5).toString(), QStringLiteral("Rescanned"));
            QCOMPARE(row.at(7).toDouble(), 1.0);
            // The playlist mark is dropped as well, because the new record does not set one.
            QCOMPARE(row.at(19).toInt(), 0);
            QCOMPARE(row.at(4).toString(), QStringLiteral("")); // no library from the new record
        }
    }
    QCOMPARE(actualPaths, paths);
    QCOMPARE(actualTimes, times);
}

// A rescanned record that differs from the stored row in any way, however
// slight, is written whole; one that does not keeps its row.
void tst_RecordWriter::rescanWritesEveryDifference_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("stored");  // invalid: never set, a null text
    QTest::addColumn<QVariant>("rescanned");

    // Even with nothing changed the row must take the new scan time, as the test checks for 200 in
    // each case.
    QTest::newRow("same description") << "description" << QVariant("Door slam") << QVariant("Door slam");
    QTest::newRow("description in other letter case") << "description" << QVariant("Door slam") << QVariant("Door Slam");
    QTest::newRow("file name in other letter case") << "fileName" << QVariant("Door.wav") << QVariant("DOOR.wav");
    QTest::newRow("file type in other letter case") << "fileType" << QVariant("wav") << QVariant("WAV");
    QTest::newRow("library in other letter case") << "library" << QVariant("Doors") << QVariant("doors");
    QTest::newRow("library found") << "library" << QVariant() << QVariant("Doors");
    // SQLite's own NOCASE folds only ASCII letters, so this pair covers comparisons that fold
    // accented letters too.
    QTest::newRow("accented description in other case") << "description" << QVariant("Éclat") << QVariant("éclat");
    // In SQL, comparing NULL with '' gives neither true nor false, so a plain <> would overlook
    // this change. The next row takes the opposite direction.
    QTest::newRow("artist from none to empty") << "artist" << QVariant() << QVariant("");
    QTest::newRow("artist from empty to none") << "artist" << QVariant("") << QVariant();
    QTest::newRow("same empty artist") << "artist" << QVariant("") << QVariant("");
    QTest::newRow("title found") << "title" << QVariant() << QVariant("Slam");
    QTest::newRow("year with a trailing space") << "year" << QVariant("2001") << QVariant("2001 ");
    QTest::newRow("duration by the last bit") << "duration" << QVariant(2.5) << QVariant(std::nextafter(2.5, 3.0));
    QTest::newRow("rating") << "rating" << QVariant(1.0) << QVariant(2.0);
    QTest::newRow("sample rate") << "sampleRate" << QVariant(48000) << QVariant(44100);
    QTest::newRow("bits per sample") << "bitsPerSample" << QVariant(24) << QVariant(16);
    QTest::newRow("playlist mark") << "playlist" << QVariant(0) << QVariant(1);
}

void tst_RecordWriter::rescanWritesEveryDifference()
{
    QFETCH(QString, column);
    QFETCH(QVariant, stored);
    QFETCH(QVariant, rescanned);

    const QString path = QStringLiteral("/x/Door.wav");
    // Both writes use the same path with lookup, so the second one has to find the row of the
    // first; a table of two rows or a refusal would fail the test.
    QVERIFY(write({record(path, {{column, stored}})}, 100, true).failed.isEmpty());
    QVERIFY(write({record(path, {{column, rescanned}})}, 200, true).failed.isEmpty());

    const QList<QVariantList> table = rows();
    QCOMPARE(table.size(), 1);
    const QVariantList &row = table.first();
    QCOMPARE(row.at(20).toLongLong(), qint64(200));
    // Turns the column name into its position in the row, for example "artist" into 12.
    const QVariant value = row.at(Columns.split(QStringLiteral(", ")).indexOf(column));
    // The library column is never NULL: no library is stored as ''.
    const bool expectNull = !rescanned.isValid() && column != QLatin1String("library");
    QCOMPARE(value.isNull(), expectNull);
    // Texts are compared as text, which keeps letter case and trailing spaces significant, and
    // numbers as doubles. An invalid value needs nothing beyond the NULL check above.
    if (rescanned.userType() == QMetaType::QString)
        QCOMPARE(value.toString(), rescanned.toString());
    else if (rescanned.isValid())
        QCOMPARE(value.toDouble(), rescanned.toDouble());
}

void tst_RecordWriter::idsBeyond32Bits()
{
    const qint64 big = 5000000000LL;             // beyond 32 bits
    // Works out as 5000000000 - 4294967296 = 705032704. A row with this id exists too, so an id
    // cut to 32 bits would hit a real but wrong row instead of none.
    const qint64 truncated = big & 0xffffffffLL; // what a 32-bit id would hit
    {
        // The rows are inserted with plain SQL because the writer cannot create a row under a
        // chosen id: an unknown id writes nothing, as updateById() shows. The block ends the
        // inspector's connection before the store is used.
        Inspector inspector(m_fileName);
        for (qint64 id : {truncated, big}) {
            QVariantMap map = fields(QStringLiteral("/big/%1.wav").arg(id));
            QVERIFY(inspector.exec(
                "INSERT INTO MetaData1 (id, filePath, fileName, fileType, "
                "description, duration, sampleRate, channelsCount, bitsPerSample) "
                "VALUES (:id, :filePath, :fileName, 'wav', 'Big', 1.0, 48000, 2, 24)",
                {{":id", id}, {":filePath", map.value("filePath")}, {":fileName", map.value("fileName")}}));
        }
    }

    // Read back in the map form and as a single field.
    const Outcome read = run((*m_store)->pullMetaData(1, {}));
    const MetaDataList items = read.results.value("items").value<MetaDataList>();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(1).id(), big);
    QCOMPARE(QVariantMap(items.at(1)).value("id").toLongLong(), big);
    // With this option the items are plain values and not records, so the id takes another way out
    // of the database and needs its own check.
    const Outcome ids = run((*m_store)->pullMetaData(1, {{"singleField", "id"}}));
    QCOMPARE(ids.results.value("items").toList().value(1).toLongLong(), big);

    // Updated by its own id, found by its path, and followed by new ids.
    QVariantMap byId = fields(QStringLiteral("/big/%1.wav").arg(big));
    byId.insert("id", big);
    byId.insert("description", "Updated by id");
    const MetaData byPath = record(QStringLiteral("/big/%1.wav").arg(big), {{"description", "Found by path"}});
    QVERIFY(write({MetaData(byId)}, 300).failed.isEmpty());
    // Using value() instead of at() makes a missing row give an empty text, and so a failed
    // comparison, not an access out of range.
    QCOMPARE(rows(QStringLiteral("WHERE id=%1").arg(big)).value(0).value(5).toString(),
             QStringLiteral("Updated by id"));
    // The record byPath has no id, so only the lookup can lead it to the big row; the second
    // record has a new path and needs a new id.
    QVERIFY(write({byPath, record("/big/new.wav")}, 400, true).failed.isEmpty());

    const QList<QVariantList> stored = rows();
    QCOMPARE(stored.size(), 3);
    QCOMPARE(stored.at(0).at(0).toLongLong(), truncated);
    // The row with the shortened id still has its first description, so neither update went
    // astray.
    QCOMPARE(stored.at(0).at(5).toString(), QStringLiteral("Big"));
    QCOMPARE(stored.at(1).at(0).toLongLong(), big);
    QCOMPARE(stored.at(1).at(5).toString(), QStringLiteral("Found by path"));
    QCOMPARE(stored.at(1).at(20).toLongLong(), 400LL);
    // SQLite gives a new row the largest id plus one, here 5000000001, which again needs more than
    // 32 bits.
    QCOMPARE(stored.at(2).at(0).toLongLong(), big + 1);
}

// The public write: one record or a list, each failure one warning, the
// reply never an error.
void tst_RecordWriter::singleWriteReportsWarnings()
{
    const Outcome first = run((*m_store)->pushMetaData(1, record("/x/Door.wav")));
    QCOMPARE(first.error, QString());
    QVERIFY(first.warnings.isEmpty());

    // This write does not look up by path: the same path again is a collision and not an update of
    // the first row.
    const Outcome collision = run((*m_store)->pushMetaData(1, record("/x/Door.wav")));
    QVERIFY(collision.ended);
    QCOMPARE(collision.error, QString());
    QCOMPARE(collision.warnings, QStringList{"Database constraint violation: /x/Door.wav"});

    // One good record, two refused and one good again. The %1 in a file name must appear unchanged
    // in the warning, which would not hold if the path were treated as a format text.
    const Outcome list =
        run((*m_store)->pushMetaData(1,
                                     MetaDataList{record("/x/door.wav"), record("/x/Zero %1.wav", {{"duration", 0.0}}),
                                                  record("/x/Door.wav"), record("/x/Wall.wav")}));
    QCOMPARE(list.error, QString());
    QCOMPARE(
        list.warnings,
        QStringList({"Database constraint violation: /x/Zero %1.wav", "Database constraint violation: /x/Door.wav"}));
    // Door.wav, door.wav and Wall.wav; the two refused records left nothing behind.
    QCOMPARE(rows().size(), 3);
}

void tst_RecordWriter::unknownDatabaseError()
{
    // Table 0 does not exist. Without a stop error to fill, the write goes on to the second record
    // and warns about both.
    const Outcome outcome = run((*m_store)->pushMetaData(0, MetaDataList{record("/x/One.wav"), record("/x/Two.wav")}));
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.warnings,
             QStringList({"Unknown database error: /x/One.wav", "Unknown database error: /x/Two.wav"}));

    const WriteOutcome direct = runWrite((*m_store)->write(0, {record("/x/One.wav")}, 0, true));
    QCOMPARE(direct.failed.size(), 1);
    QCOMPARE(direct.failed.first().error(), QStringLiteral("Unknown database error"));
}

// A table that does not exist: the statements cannot be prepared, and the
// error says so instead of a parameter count mismatch.
void tst_RecordWriter::missingTableStops()
{
    // Two records go in and one comes back: the first fails with an error that is no constraint
    // violation, and the second is not tried.
    const WriteOutcome outcome =
        runWrite((*m_store)->writeUntilError(0, MetaDataList{record("/x/One.wav"), record("/x/Two.wav")}));
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.failed.size(), 1);
    QCOMPARE(outcome.failed.first().filePath(), QStringLiteral("/x/One.wav"));
    QCOMPARE(outcome.failed.first().error(), QStringLiteral("Unknown database error"));
    const QString stopError = outcome.results.value("stopError").toString();
    // The text must name the table, so that the cause can be told from the stop error; the record
    // itself has only the general message.
    QVERIFY2(stopError.contains("no such table: MetaData0"), qPrintable(stopError));

    // A table that exists still takes the same records.
    const WriteOutcome stored =
        runWrite((*m_store)->writeUntilError(1, MetaDataList{record("/x/One.wav"), record("/x/Two.wav")}));
    QVERIFY(stored.failed.isEmpty());
    // An empty text here means that the write ran to its end, and that the failed call before it
    // left the database usable.
    QCOMPARE(stored.results.value("stopError").toString(), QString());
    QCOMPARE(rows().size(), 2);
}

// A core application without a window system is enough here. The moc file is included because the
// classes with Q_OBJECT are defined in this source and not in a header.
QTEST_GUILESS_MAIN(tst_RecordWriter)
#include "tst_RecordWriter.moc"
