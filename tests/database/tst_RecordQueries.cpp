/*
 * Checks how a store answers queries: which records a filter selects, in what order and page they
 * come, and at which row a record stands. One small catalogue is stored once in table 1 and shared
 * by the tests, so a test that alters what the store sees must undo it; table 2 stays empty.
 * Expected results are mostly ids, which follow from the position in the catalogue. For sorting
 * and row lookups they are worked out by comesBefore(), which repeats the ordering of the store in
 * C++.
 */
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <functional>

#include "DatabaseTestSupport.h"
#include "database/Database.h"

using namespace DatabaseTest;

namespace {

using Ids = QList<qint64>;

// The texts are UTF-8 and are decoded in recordOf(). The scan time is not part of the record that
// is pushed; initTestCase() writes it afterwards.
struct Row
{
    const char *path;
    const char *library;
    const char *description;
    double duration;
    double rating;
    int playlist;
    // Only 1000 and 2000 occur. The last scanned view is expected to give the rows with 2000, the
    // highest.
    qint64 scanTimestamp;
};

// Stored in this order, so a row's id is its position plus one. Paths are
// not in id order, ties in every sortable field differ in letter case.
const Row Catalogue[] = {
    {"/lib/Rain/Rain Light.wav", "Ambience", "Light rain on window", 12.5, 1.0, 0, 1000},
    {"/lib/Doors/Door Slam.wav", "Foley", "Heavy door slam", 2.0, 80, 1, 2000},
    {"/lib/Metal/Metal Hit.aif", "Impacts", "Metal hit 50% wet", 2.0, 80, 0, 2000},
    {"/lib/Doors/door creak.mp3", "Foley", "Old door creak, metal hinge", 4.25, 1.0, 1, 1000},
    {"/lib/Metal/metal_scrape.wav", "impacts", "metal_scrape long", 7.0, 50, 0, 2000},
    {"/lib/Quotes/It's raining.wav", "Ambience", "It's \"raining\"; hard", 30.0, 1.0, 1, 1000},
    {"/lib/Inject/x.wav", "Tests", "x') OR 1=1 --", 1.0, 1.0, 0, 1000},
    {"/lib/Misc/abc.wav", "Misc", "abc", 1.0, 20, 1, 2000},
    {"/lib/Misc/a_c.wav", "misc", "a_c", 1.5, 20, 0, 2000},
    {"/lib/Misc/500.wav", "Misc", "500 tones", 3.0, 1.0, 0, 1000},
    {"/lib/Misc/Tab.WAV", "", "tab\tseparated C:\\path", 0.5, 100, 1, 2000},
    {"/lib/Misc/Grüße.wav", "Misc", "Grüße", 9.0, 1.0, 0, 1000},
    {"/lib/Other/Door Slam.wav", "Foley", "heavy door slam", 2.0, 80, 0, 2000},
    {"/lib/Other/DOOR SLAM.WAV", "FOLEY", "Heavy Door Slam", 2.0, 80, 1, 1000},
};
// There are 14 rows. New ones belong at the end, since the expected lists name records by
// position, and a new row that matches a keyword has to be added to those lists.
const int CatalogueSize = int(sizeof Catalogue / sizeof Catalogue[0]);

MetaData recordOf(const Row &row)
{
    const QString path = QString::fromUtf8(row.path);
    // "/lib/Misc/Tab.WAV" gives the name "Tab.WAV" and, from the part after the last dot, the type
    // "wav".
    const QString fileName = path.section(QLatin1Char('/'), -1);
    // Fields not named here, such as comments, stay without a value. The cases on the comments
    // column count on finding NULL there.
    return MetaData(QVariantMap{{"filePath", path},
                                {"fileName", fileName},
                                {"fileType", fileName.section(QLatin1Char('.'), -1).toLower()},
                                {"library", QString::fromUtf8(row.library)},
                                {"description", QString::fromUtf8(row.description)},
                                {"duration", row.duration},
                                {"rating", row.rating},
                                {"sampleRate", 48000},
                                {"channelsCount", 2},
                                {"bitsPerSample", 24},
                                {"playlist", row.playlist}});
}

// Relies on a new table numbering its records from 1 without gaps.
Ids allIds()
{
    Ids ids;
    for (int i = 1; i <= CatalogueSize; ++i)
        ids << i;
    return ids;
}

// Keeps the ids ascending, because keywordFilter() compares the lists position by position.
Ids allBut(const Ids &excluded)
{
    Ids ids;
    for (qint64 id : allIds()) {
        if (!excluded.contains(id))
            ids << id;
    }
    return ids;
}

Ids idsOf(const MetaDataList &items)
{
    // Keeps the order of the items, so comparing two results also compares how they are sorted.
    Ids ids;
    for (const MetaData &item : items)
        ids << item.id();
    return ids;
}

// SQLite's NOCASE: ASCII letters folded, then the UTF-8 bytes compared.
int nocaseCompare(const QString &a, const QString &b)
{
    // These are copies, folded in place through the pointers in the loop. The UTF-8 bytes of "ü"
    // and "ß" lie outside A to Z and stay as they are.
    QByteArray left = a.toUtf8();
    QByteArray right = b.toUtf8();
    for (QByteArray *bytes : {&left, &right}) {
        for (char &c : *bytes) {
            // The direction matters for '_', which lies between the capitals and the small
            // letters. Folded down, "a_c" sorts before "abc"; folded up, it would come after it.
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        }
    }
    const int common = std::min(left.size(), right.size());
    // memcmp compares unsigned bytes, so a letter such as "ü" sorts after all ASCII ones even
    // where char is signed.
    const int result = std::memcmp(left.constData(), right.constData(), size_t(common));
    if (result != 0)
        return result;
    // When the common part is equal, the shorter text comes first: "door" before "door slam".
    return left.size() - right.size();
}

int compareField(const MetaData &a, const MetaData &b, const QString &field)
{
    const QVariant left = QVariantMap(a).value(field);
    const QVariant right = QVariantMap(b).value(field);
    // The type of the left value decides for both sides. Durations have to take the numeric way:
    // as text, 12.5 would come before 2.
    if (left.type() == QVariant::String)
        return nocaseCompare(left.toString(), right.toString());
    const double difference = left.toDouble() - right.toDouble();
    // Reduced to a sign, since a difference such as 0.5 would turn into 0 when returned as an int.
    return difference < 0 ? -1 : (difference > 0 ? 1 : 0);
}

// The order of a view: the sort field and then id in one direction, or id
// ascending when nothing sorts.
bool comesBefore(const MetaData &a, const MetaData &b, const QVariantMap &parameters)
{
    // A missing sortField reads as an empty name, which is not sortable, so the records fall back
    // to id order.
    const QString field = parameters.value("sortField").toString();
    if (!Database::fieldIsSortable(field))
        return a.id() < b.id();
    // A missing sortOrder reads as 0 and so means ascending.
    const bool descending = parameters.value("sortOrder").toInt() == 1;
    int result = compareField(a, b, field);
    // Ties are broken by id, so two different records never compare equal. The direction turns
    // this round as well: the four records with duration 2.0 come as 2, 3, 13, 14 ascending and as
    // 14, 13, 3, 2 descending.
    if (result == 0)
        result = a.id() < b.id() ? -1 : 1;
    return descending ? result > 0 : result < 0;
}

using Start = std::function<OperationReply *(Database *)>;

} // namespace

// Lets a function be a column of test data, as statementFailures_data() uses it. The macro has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Start)

class tst_RecordQueries : public QObject
{
    Q_OBJECT

private slots:
    // Runs once for the class. There is no init() here, so all tests query the same store.
    void initTestCase();
    void cleanupTestCase();

    void fieldLists_data();
    void fieldLists();
    void caseSensitivityTravelsInQueuedCalls();

    void keywordFilter_data();
    void keywordFilter();
    void keywordsNeverChangeTheStatement();
    void unknownLookupFieldIsRefused_data();
    void unknownLookupFieldIsRefused();

    void sorting_data();
    void sorting();
    void paging_data();
    void paging();
    void countIgnoresSortAndPaging();
    void emptyTable();

    void singleField_data();
    void singleField();
    void invalidSingleField_data();
    void invalidSingleField();

    void rowLookupFollowsPageOrder_data();
    void rowLookupFollowsPageOrder();
    void rowLookupOfUnknownRecord();

    void statementFailures_data();
    void statementFailures();
    void failureWhileReadingRows_data();
    void failureWhileReadingRows();

private:
    Outcome page(const QVariantMap &parameters, int tableId = 1);
    int count(const QVariantMap &parameters, int tableId = 1);
    MetaDataList everything();

    // Declared before m_store, so that the folder is removed after the store has gone.
    QTemporaryDir m_dir;
    QScopedPointer<Threaded<>> m_store;
};

void tst_RecordQueries::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_store.reset(new Threaded<>(m_dir.filePath("KelvatroneDB.dat")));
    QVERIFY((*m_store)->open());

    MetaDataList items;
    for (const Row &row : Catalogue)
        items << recordOf(row);
    // The whole list goes in with one call and in catalogue order, which gives the records the ids
    // 1 to 14.
    QScopedPointer<OperationReply> reply((*m_store)->pushMetaData(1, items));
    reply->waitForFinsihed();
    QVERIFY(!reply->hasError());
    QVERIFY(!reply->hasWarnings());

    Inspector inspector(m_dir.filePath("KelvatroneDB.dat"));
    // Sets the scan times through a second connection, so that the last scanned view has known
    // values to work on. Row i of the catalogue is record i + 1.
    for (int i = 0; i < CatalogueSize; ++i) {
        QVERIFY(inspector.exec("UPDATE MetaData1 SET scanTimestamp=:time WHERE id=:id",
                               {{":time", Catalogue[i].scanTimestamp}, {":id", i + 1}}));
    }
    QCOMPARE(everything().size(), CatalogueSize);
}

void tst_RecordQueries::cleanupTestCase()
{
    // Ends the store before m_dir removes the folder that holds its file.
    m_store.reset();
}

Outcome tst_RecordQueries::page(const QVariantMap &parameters, int tableId)
{
    return run((*m_store)->pullMetaData(tableId, parameters));
}

int tst_RecordQueries::count(const QVariantMap &parameters, int tableId)
{
    // A query that did not end, failed or gave no count returns -1, so a failure cannot pass for
    // an empty result.
    const Outcome outcome = run((*m_store)->getRowsCount(tableId, parameters));
    if (!outcome.ended || !outcome.error.isEmpty())
        return -1;
    return outcome.results.value("rowsCount", -1).toInt();
}

MetaDataList tst_RecordQueries::everything()
{
    // No parameters means no filter, no sort and no limit: all of table 1 in id order.
    return page({}).results.value("items").value<MetaDataList>();
}

// ---------------------------------------------------------------------------

void tst_RecordQueries::fieldLists_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("sortable");

    const QStringList sortable = {"filePath", "fileName", "fileType", "library", "description", "duration", "rating"};
    // These can be queried, but sorting by them falls back to id order, as sorting() shows for
    // "year" and "id".
    const QStringList others = {"id",     "sampleRate", "channelsCount", "bitsPerSample", "originReference",
                                "artist", "title",      "album",         "comments",      "genre",
                                "year",   "bitrate",    "playlist",      "scanTimestamp"};
    for (const QString &field : sortable)
        QTest::newRow(qPrintable(field)) << field << true << true;
    for (const QString &field : others)
        QTest::newRow(qPrintable(field)) << field << true << false;
    // Names are compared exactly, so a capital letter or a trailing blank makes one unknown.
    // "rowid" is refused although SQLite would accept it as a column. The quotes in the row name
    // keep the empty name and "id " readable.
    for (const char *field : {"Library", "error", "", "id ", "FILEPATH", "rowid"})
        QTest::newRow(qPrintable("not a field: '" + QString(field) + "'")) << QString(field) << false << false;
}

void tst_RecordQueries::fieldLists()
{
    QFETCH(QString, field);
    QFETCH(bool, valid);
    QFETCH(bool, sortable);
    QCOMPARE(Database::fieldIsValid(field), valid);
    QCOMPARE(Database::fieldIsSortable(field), sortable);
}

// Registered before main, under the name a queued call looks it up by.
void tst_RecordQueries::caseSensitivityTravelsInQueuedCalls()
{
    // The lookup by name has to come first. qMetaTypeId() registers the type on first use and
    // would hide that nobody had done so before.
    const int typeId = QMetaType::type("Qt::CaseSensitivity");
    QVERIFY(typeId != QMetaType::UnknownType);
    QCOMPARE(typeId, qMetaTypeId<Qt::CaseSensitivity>());
}

// ---------------------------------------------------------------------------
// Keyword filter

void tst_RecordQueries::keywordFilter_data()
{
    QTest::addColumn<QVariantMap>("parameters");
    QTest::addColumn<Ids>("expected");

    const QStringList fields = {"library", "description"};
    // The text is split into pieces, and each is looked for in both fields. A plain word has to
    // occur in at least one of them, a word after '!' in neither.
    auto lookup = [&](const QString &text) { return QVariantMap{{"lookup", text}, {"lookupFields", fields}}; };
    const Ids doors = {2, 4, 13, 14};

    QTest::newRow("plain word") << lookup("door") << doors;
    QTest::newRow("upper case") << lookup("DOOR") << doors;
    QTest::newRow("exclusion") << lookup("!door") << allBut(doors);
    QTest::newRow("word and exclusion") << lookup("door !metal") << Ids{2, 13, 14};
    QTest::newRow("two words, both must hold") << lookup("metal door") << Ids{4};
    // All four Foley records match the first word by their library. Three of them have "heavy" in
    // the description, so only 4 is left.
    QTest::newRow("word in one field, exclusion in another") << lookup("foley !heavy") << Ids{4};
    QTest::newRow("library in any case") << lookup("impacts") << Ids{3, 5};
    QTest::newRow("blanks around and between") << lookup("   door    !metal  ") << Ids{2, 13, 14};
    QTest::newRow("tabs trimmed") << lookup("\tdoor\t") << doors;
    // Blanks separate the pieces, but a tab inside a word stays part of it.
    QTest::newRow("tab inside a piece") << lookup("tab\tseparated") << Ids{11};
    QTest::newRow("no keyword") << lookup("") << allIds();
    QTest::newRow("only blanks") << lookup("     ") << allIds();
    // A '!' with nothing after it is dropped. Taken as an exclusion of the empty text, it would
    // leave no record at all.
    QTest::newRow("'!' alone") << lookup("!") << allIds();
    QTest::newRow("several '!'") << lookup("! ! door") << doors;
    // As a LIKE wildcard, the sign would also let in record 10, "500 tones".
    QTest::newRow("percent sign literal") << lookup("50%") << Ids{3};
    QTest::newRow("percent sign alone") << lookup("%") << Ids{3};
    // As a LIKE wildcard, '_' would also match "abc", record 8.
    QTest::newRow("underscore literal") << lookup("a_c") << Ids{9};
    QTest::newRow("underscore alone") << lookup("_") << Ids{5, 9};
    QTest::newRow("excluded underscore") << lookup("!_") << allBut({5, 9});
    QTest::newRow("backslash literal") << lookup("C:\\path") << Ids{11};
    // Read as an escape, the backslash would leave a plain percent sign and find record 3.
    QTest::newRow("backslash before percent") << lookup("\\%") << Ids{};
    QTest::newRow("apostrophe") << lookup("it's") << Ids{6};
    QTest::newRow("double quotes and semicolon") << lookup("\"raining\";") << Ids{6};
    // Splits at the blanks into four pieces, and record 7 is the only one that holds them all.
    QTest::newRow("would-be injection") << lookup("x') OR 1=1 --") << Ids{7};
    QTest::newRow("would-be injection, excluded") << lookup("!x')") << allBut({7});
    // LIKE folds only ASCII letters. The search text has "ü" and "ß" in the same form as record
    // 12, and only the G differs in case.
    QTest::newRow("non-ASCII letters") << lookup(QString::fromUtf8("grüße")) << Ids{12};
    QTest::newRow("no match") << lookup("thunder") << Ids{};
    // SQLite's LIKE ends a pattern at a NUL; a NUL is a character no record holds.
    const QString nul(QChar(0));
    QTest::newRow("NUL alone matches nothing") << lookup(nul) << Ids{};
    // Cut at the NUL, "impacts\0zzz" would match the libraries ending in "impacts".
    QTest::newRow("NUL inside a word matches nothing") << lookup("impacts" + nul + "zzz") << Ids{};
    QTest::newRow("NUL word beside a plain word") << lookup("door x" + nul) << Ids{};
    QTest::newRow("excluded word holding a NUL excludes nothing") << lookup("!impacts" + nul + "zzz") << allIds();
    QTest::newRow("excluded NUL beside a plain word") << lookup("door !" + nul) << doors;

    // With no field to search in, the keyword has no effect, and all records come back.
    QTest::newRow("no lookup fields") << QVariantMap{{"lookup", "door"}, {"lookupFields", QStringList()}} << allIds();
    QTest::newRow("path field") << QVariantMap{{"lookup", "doors"}, {"lookupFields", QStringList{"filePath"}}}
                                << Ids{2, 4};
    QTest::newRow("file name excluded") << QVariantMap{{"lookup", "!door"}, {"lookupFields", QStringList{"fileName"}}}
                                        << allBut(doors);
    // No record has comments. NOT LIKE on NULL gives NULL and not true, so the exclusion leaves
    // out every record although none contains "x".
    QTest::newRow("NULL column excluded by '!'")
        << QVariantMap{{"lookup", "!x"}, {"lookupFields", QStringList{"comments"}}} << Ids{};

    QTest::newRow("playlist") << QVariantMap{{"playlistOnly", true}} << Ids{2, 4, 6, 8, 11, 14};
    QTest::newRow("last scanned") << QVariantMap{{"lastScannedOnly", true}} << Ids{2, 3, 5, 8, 9, 11, 13};
    QTest::newRow("playlist and last scanned")
        << QVariantMap{{"playlistOnly", true}, {"lastScannedOnly", true}} << Ids{2, 8, 11};
    // Record 13 matches "door" as well but is not on the playlist, so the two conditions together
    // leave 2, 4 and 14.
    QVariantMap playlistDoors = lookup("door");
    playlistDoors.insert("playlistOnly", true);
    QTest::newRow("playlist and word") << playlistDoors << Ids{2, 4, 14};
    // Of the seven last scanned records, the exclusion takes away 2 and 13.
    QVariantMap lastScannedExclusion = lookup("!door");
    lastScannedExclusion.insert("lastScannedOnly", true);
    QTest::newRow("last scanned and exclusion") << lastScannedExclusion << Ids{3, 5, 8, 9, 11};
    QTest::newRow("views switched off") << QVariantMap{{"playlistOnly", false}, {"lastScannedOnly", false}} << allIds();
    QTest::newRow("unknown keys ignored") << QVariantMap{{"colour", "red"}} << allIds();
}

void tst_RecordQueries::keywordFilter()
{
    QFETCH(QVariantMap, parameters);
    QFETCH(Ids, expected);

    const Outcome outcome = page(parameters);
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.finishedCount, 1);
    const MetaDataList items = outcome.results.value("items").value<MetaDataList>();
    // Without a sort field the page comes in id order.
    QCOMPARE(idsOf(items), expected);
    // Count and page are separate requests, so this ties the filter of one to that of the other.
    QCOMPARE(count(parameters), items.size());
}

void tst_RecordQueries::keywordsNeverChangeTheStatement()
{
    const QStringList fields = {"library", "description"};
    // The third text looks like the names of bound values and has to be searched for as plain
    // text. Every piece must match, so each text gives 0. The full count after the loop shows that
    // no table was dropped or emptied.
    for (const char *text : {"x'); DROP TABLE MetaData1; --", "\"); DELETE FROM MetaData1; --", ":lookup0 :id"}) {
        QCOMPARE(count({{"lookup", text}, {"lookupFields", fields}}), 0);
    }
    QCOMPARE(count({}), CatalogueSize);
}

void tst_RecordQueries::unknownLookupFieldIsRefused_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("lookup");
    QTest::addColumn<QString>("error");

    QTest::newRow("wrong letter case") << QStringList{"Library"} << "!door"
                                       << "Invalid lookup field specified: Library";
    QTest::newRow("beside valid fields") << QStringList{"library", "nonsense", "description"} << "door"
                                         << "Invalid lookup field specified: nonsense";
    QTest::newRow("the error field") << QStringList{"error"} << "door"
                                     << "Invalid lookup field specified: error";
    // The empty name is repeated as it is, so the message ends in a blank.
    QTest::newRow("empty name") << QStringList{"library", ""} << "!door"
                                << "Invalid lookup field specified: ";
    QTest::newRow("statement text") << QStringList{"description) OR (1=1"} << "door"
                                    << "Invalid lookup field specified: description) OR (1=1";
    // The fields are checked even when there is no keyword to look for in them.
    QTest::newRow("without keywords") << QStringList{"nonsense"} << ""
                                      << "Invalid lookup field specified: nonsense";
}

void tst_RecordQueries::unknownLookupFieldIsRefused()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, lookup);
    QFETCH(QString, error);

    const QVariantMap parameters{{"lookup", lookup}, {"lookupFields", fields}};
    // The three requests that take a filter have to refuse it with the same text and without
    // partial results. Record 3 exists, so the lookup fails because of the field and not because
    // of the record.
    const Outcome counted = run((*m_store)->getRowsCount(1, parameters));
    const Outcome paged = page(parameters);
    const Outcome located = run((*m_store)->lookupMetaDataRow(1, 3, parameters));
    for (const Outcome &outcome : {counted, paged, located}) {
        QVERIFY(outcome.ended);
        QCOMPARE(outcome.finishedCount, 1);
        QCOMPARE(outcome.error, error);
        QVERIFY(outcome.results.isEmpty());
    }
}

// ---------------------------------------------------------------------------
// Sorting and paging

void tst_RecordQueries::sorting_data()
{
    QTest::addColumn<QVariantMap>("parameters");

    for (const char *field : {"fileName", "filePath", "fileType", "library", "description", "duration", "rating"}) {
        QTest::newRow(qPrintable(QString("%1 ascending").arg(field)))
            << QVariantMap{{"sortField", field}, {"sortOrder", 0}};
        QTest::newRow(qPrintable(QString("%1 descending").arg(field)))
            << QVariantMap{{"sortField", field}, {"sortOrder", 1}};
    }
    // Anything but 1 is ascending.
    QTest::newRow("sort order 2") << QVariantMap{{"sortField", "fileName"}, {"sortOrder", 2}};
    // A field that is valid but not sortable gives ascending ids, even with sortOrder 1.
    QTest::newRow("unsortable field") << QVariantMap{{"sortField", "year"}, {"sortOrder", 1}};
    QTest::newRow("id") << QVariantMap{{"sortField", "id"}, {"sortOrder", 1}};
    QTest::newRow("wrong letter case") << QVariantMap{{"sortField", "FileName"}};
    QTest::newRow("with filter") << QVariantMap{{"sortField", "description"}, {"sortOrder", 1}, {"playlistOnly", true}};
}

void tst_RecordQueries::sorting()
{
    QFETCH(QVariantMap, parameters);

    const Outcome outcome = page(parameters);
    QCOMPARE(outcome.error, QString());
    const MetaDataList items = outcome.results.value("items").value<MetaDataList>();

    // Takes the same records without a sort and orders them with comesBefore(). Only playlistOnly
    // is carried over, so a new case with another filter needs its keys added here. A case without
    // playlistOnly passes an invalid value, which counts as switched off.
    MetaDataList expected =
        page({{"playlistOnly", parameters.value("playlistOnly")}}).results.value("items").value<MetaDataList>();
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const MetaData &a, const MetaData &b) { return comesBefore(a, b, parameters); });
    QCOMPARE(idsOf(items), idsOf(expected));
}

void tst_RecordQueries::paging_data()
{
    QTest::addColumn<QVariant>("limit");
    QTest::addColumn<QVariant>("offset");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("length");

    // The columns first and length cut the expected page out of the full sorted list. An invalid
    // QVariant means that the key is left out of the parameters.
    const int n = CatalogueSize;
    QTest::newRow("first page") << QVariant(3) << QVariant() << 0 << 3;
    QTest::newRow("second page") << QVariant(3) << QVariant(3) << 3 << 3;
    // Offset 12 of 14 leaves two records for a limit of five.
    QTest::newRow("short last page") << QVariant(5) << QVariant(n - 2) << n - 2 << 2;
    QTest::newRow("just past the end") << QVariant(5) << QVariant(n) << n << 0;
    QTest::newRow("far past the end") << QVariant(50) << QVariant(n + 100) << n << 0;
    QTest::newRow("offset without limit") << QVariant() << QVariant(4) << 4 << n - 4;
    // A limit of 0 or below means no limit, so all ten records after the first four are expected.
    QTest::newRow("offset with limit 0") << QVariant(0) << QVariant(4) << 4 << n - 4;
    QTest::newRow("offset with negative limit") << QVariant(-3) << QVariant(4) << 4 << n - 4;
    QTest::newRow("no limit") << QVariant() << QVariant() << 0 << n;
    QTest::newRow("negative offset") << QVariant(2) << QVariant(-5) << 0 << 2;
    QTest::newRow("limit as text") << QVariant("2") << QVariant("1") << 1 << 2;
    // The offset is 2 to the power of 32, plus 2. Cut to 32 bits it would be 2, and five records
    // would come back instead of none.
    QTest::newRow("offset beyond 32 bits") << QVariant(5) << QVariant(qlonglong(4294967298LL)) << n << 0;
    // Cut the same way, the limit would be 2 and give two records instead of thirteen.
    QTest::newRow("limit beyond 32 bits") << QVariant(qlonglong(4294967298LL)) << QVariant(1) << 1 << n - 1;
}

void tst_RecordQueries::paging()
{
    QFETCH(QVariant, limit);
    QFETCH(QVariant, offset);
    QFETCH(int, first);
    QFETCH(int, length);

    for (int sortOrder : {0, 1}) {
        QVariantMap parameters{{"sortField", "fileName"}, {"sortOrder", sortOrder}};
        // Fetched before limit and offset are added, so it holds the complete order that the page
        // is cut from. Its size is checked because a short list would make the expected pages
        // wrong.
        const Ids whole = idsOf(page(parameters).results.value("items").value<MetaDataList>());
        QCOMPARE(whole.size(), CatalogueSize);

        if (limit.isValid())
            parameters.insert("limit", limit);
        if (offset.isValid())
            parameters.insert("offset", offset);
        const Outcome outcome = page(parameters);
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.finishedCount, 1);
        QVERIFY(outcome.results.contains("items"));
        QCOMPARE(idsOf(outcome.results.value("items").value<MetaDataList>()), whole.mid(first, length));
    }
}

void tst_RecordQueries::countIgnoresSortAndPaging()
{
    // A page would be refused for the single field "nonsense", but a count does not look at it.
    QCOMPARE(
        count({{"sortField", "fileName"}, {"sortOrder", 1}, {"limit", 2}, {"offset", 5}, {"singleField", "nonsense"}}),
        CatalogueSize);
    // Offset 100 lies past all six playlist records and still does not change the count.
    QCOMPARE(count({{"playlistOnly", true}, {"limit", 1}, {"offset", 100}}), 6);
}

void tst_RecordQueries::emptyTable()
{
    QCOMPARE(count({}, 2), 0);
    // An empty table has no latest scan time to compare with. That has to give 0 and not an error.
    QCOMPARE(count({{"lastScannedOnly", true}}, 2), 0);
    for (const QVariantMap &parameters :
         {QVariantMap(), QVariantMap{{"lastScannedOnly", true}}, QVariantMap{{"singleField", "id"}}}) {
        const Outcome outcome = page(parameters, 2);
        QCOMPARE(outcome.error, QString());
        QVERIFY(outcome.results.contains("items"));
        // Records come as a MetaDataList and single fields as a plain list, so both readings have
        // to be empty.
        QVERIFY(outcome.results.value("items").toList().isEmpty()
                && outcome.results.value("items").value<MetaDataList>().isEmpty());
    }
}

// ---------------------------------------------------------------------------
// Single field

void tst_RecordQueries::singleField_data()
{
    QTest::addColumn<QVariantMap>("parameters");

    QTest::newRow("ids of a sorted page")
        << QVariantMap{{"singleField", "id"}, {"sortField", "fileName"}, {"sortOrder", 1}, {"limit", 5}, {"offset", 2}};
    QTest::newRow("file names of a filtered view")
        << QVariantMap{{"singleField", "fileName"}, {"lookup", "door"}, {"lookupFields", QStringList{"description"}}};
    QTest::newRow("durations in id order") << QVariantMap{{"singleField", "duration"}};
    QTest::newRow("empty comments") << QVariantMap{{"singleField", "comments"}, {"limit", 3}};
}

void tst_RecordQueries::singleField()
{
    QFETCH(QVariantMap, parameters);

    const QString field = parameters.value("singleField").toString();
    QVariantMap recordParameters = parameters;
    // Without this key the same query gives whole records, and the field taken from each is the
    // expected value. Filter, sort and limit stay the same, so the positions match.
    recordParameters.remove("singleField");
    const MetaDataList records = page(recordParameters).results.value("items").value<MetaDataList>();

    const Outcome outcome = page(parameters);
    QCOMPARE(outcome.error, QString());
    const QVariant items = outcome.results.value("items");
    QCOMPARE(items.userType(), int(QMetaType::QVariantList));
    const QVariantList values = items.toList();
    QCOMPARE(values.size(), records.size());
    for (int i = 0; i < values.size(); ++i) {
        const QVariant expected = QVariantMap(records.at(i)).value(field);
        // A stored NULL has to arrive as a null value. Comparing the texts could not tell it from
        // an empty one.
        if (field == "comments")
            QVERIFY(values.at(i).isNull());
        else
            QCOMPARE(values.at(i).toString(), expected.toString());
    }
    // Ids have to arrive as 64-bit integers, and the text comparison above would not notice
    // another type.
    if (field == "id")
        QCOMPARE(values.value(0).userType(), int(QMetaType::LongLong));
}

void tst_RecordQueries::invalidSingleField_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("error") << "error";
    QTest::newRow("wrong letter case") << "Library";
    // SQLite would accept this in a SELECT, so the refusal has to come from comparing the whole
    // text with the known names.
    QTest::newRow("column list") << "id, filePath";
    QTest::newRow("statement text") << "* FROM MetaData1; --";
}

void tst_RecordQueries::invalidSingleField()
{
    QFETCH(QString, field);
    const Outcome outcome = page({{"singleField", field}, {"limit", 50}});
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.finishedCount, 1);
    // Unlike the message for lookup fields, this one does not repeat the name.
    QCOMPARE(outcome.error, QStringLiteral("Invalid single field specified"));
    QVERIFY(!outcome.results.contains("items"));
}

// ---------------------------------------------------------------------------
// Row lookup

void tst_RecordQueries::rowLookupFollowsPageOrder_data()
{
    QTest::addColumn<QVariantMap>("parameters");

    const QStringList fields = {"library", "description"};
    QTest::newRow("no sort") << QVariantMap();
    // Id is not sortable, so rows are counted along ascending ids in spite of sortOrder 1.
    QTest::newRow("id, descending asked") << QVariantMap{{"sortField", "id"}, {"sortOrder", 1}};
    for (const char *field : {"fileName", "filePath", "description", "duration", "rating", "library"}) {
        QTest::newRow(qPrintable(QString("%1 ascending").arg(field)))
            << QVariantMap{{"sortField", field}, {"sortOrder", 0}};
        QTest::newRow(qPrintable(QString("%1 descending").arg(field)))
            << QVariantMap{{"sortField", field}, {"sortOrder", 1}};
    }
    QTest::newRow("sort order 2") << QVariantMap{{"sortField", "duration"}, {"sortOrder", 2}};
    QTest::newRow("playlist") << QVariantMap{{"playlistOnly", true}};
    QTest::newRow("playlist by library") << QVariantMap{
        {"playlistOnly", true}, {"sortField", "library"}, {"sortOrder", 1}};
    QTest::newRow("last scanned") << QVariantMap{{"lastScannedOnly", true}};
    QTest::newRow("last scanned by description")
        << QVariantMap{{"lastScannedOnly", true}, {"sortField", "description"}};
    // Sorts by a field that the filter does not search, so filter and order cannot be mixed up
    // unnoticed.
    QTest::newRow("exclusion by file name")
        << QVariantMap{{"lookup", "!door"}, {"lookupFields", fields}, {"sortField", "fileName"}};
    QTest::newRow("exclusion, no sort") << QVariantMap{{"lookup", "!metal"}, {"lookupFields", fields}};
    QTest::newRow("word and playlist by rating") << QVariantMap{{"lookup", "door"},
                                                                {"lookupFields", fields},
                                                                {"playlistOnly", true},
                                                                {"sortField", "rating"},
                                                                {"sortOrder", 1}};
}

// Every record, in the view or not, is told the row it has (or would have)
// in the order the pages come in.
void tst_RecordQueries::rowLookupFollowsPageOrder()
{
    QFETCH(QVariantMap, parameters);

    const Ids view = idsOf(page(parameters).results.value("items").value<MetaDataList>());
    const MetaDataList all = everything();
    // With an empty view every expected row would be 0, and nothing would be learned about the
    // order.
    QVERIFY(!view.isEmpty());
    for (const MetaData &record : all) {
        const Outcome outcome = run((*m_store)->lookupMetaDataRow(1, int(record.id()), parameters));
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.finishedCount, 1);
        // The default of -1 differs from all expected rows, so an outcome without "row" fails.
        const int row = outcome.results.value("row", -1).toInt();

        int expected = view.indexOf(record.id());
        if (expected < 0) {
            // A record outside the view is told how many records of the view come before it. The
            // unsorted playlist is 2, 4, 6, 8, 11, 14, so record 5 gets row 2, because 2 and 4
            // precede it.
            expected = 0;
            for (const MetaData &other : all) {
                if (view.contains(other.id()) && comesBefore(other, record, parameters))
                    ++expected;
            }
        }
        QVERIFY2(row == expected,
                 qPrintable(QString("record %1: row %2, expected %3").arg(record.id()).arg(row).arg(expected)));
    }
}

void tst_RecordQueries::rowLookupOfUnknownRecord()
{
    // Two ids below the first record and one, 15, just past the last.
    for (int id : {0, -1, CatalogueSize + 1}) {
        const Outcome outcome = run((*m_store)->lookupMetaDataRow(1, id, {{"sortField", "fileName"}}));
        QCOMPARE(outcome.error, QStringLiteral("Unable to find MetaData"));
        QVERIFY(!outcome.results.contains("row"));
    }
    // Record 1 exists in table 1 only, so this fails unless the lookup goes to the table it was
    // asked for.
    const Outcome otherTable = run((*m_store)->lookupMetaDataRow(2, 1, {}));
    QCOMPARE(otherTable.error, QStringLiteral("Unable to find MetaData"));
}

// ---------------------------------------------------------------------------
// Failures of the statements themselves

void tst_RecordQueries::statementFailures_data()
{
    QTest::addColumn<Start>("start");
    QTest::addColumn<QString>("error");

    // Each lambda is wrapped in Start because a data column takes exactly its declared type.
    // Tables 0 and 16 do not exist, which makes the statements fail.
    QTest::newRow("count") << Start([](Database *db) { return db->getRowsCount(0, {}); })
                           << "Unable to get rows count: no such table: MetaData0";
    QTest::newRow("page") << Start([](Database *db) {
        return db->pullMetaData(16, {{"limit", 5}});
    }) << "Unable to select MetaData: no such table: MetaData16";
    QTest::newRow("single field") << Start([](Database *db) {
        return db->pullMetaData(0, {{"singleField", "id"}});
    }) << "Unable to select MetaData: no such table: MetaData0";
    // A failing statement is reported here with the same text as a record that is not there.
    QTest::newRow("row") << Start([](Database *db) { return db->lookupMetaDataRow(0, 1, {}); })
                         << "Unable to find MetaData";
}

void tst_RecordQueries::statementFailures()
{
    QFETCH(Start, start);
    QFETCH(QString, error);

    const Outcome outcome = run(start(m_store->db));
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.finishedCount, 1);
    QVERIFY2(outcome.error.startsWith(error), qPrintable(outcome.error));
    QVERIFY(outcome.results.isEmpty());
    // The store goes on answering.
    QCOMPARE(count({}), CatalogueSize);
}

void tst_RecordQueries::failureWhileReadingRows_data()
{
    QTest::addColumn<QVariantMap>("parameters");

    QTest::newRow("records") << QVariantMap();
    QTest::newRow("records sorted") << QVariantMap{{"sortField", "fileName"}};
    QTest::newRow("single field") << QVariantMap{{"singleField", "id"}};
}

// A statement that starts well and fails after some rows (a read error of
// the file, say) must not hand those rows back as the whole page.
void tst_RecordQueries::failureWhileReadingRows()
{
    QFETCH(QVariantMap, parameters);

    // On the store's connection, a temporary view of the same name hides
    // the table; it gives its first rows and then fails with an overflow.
    QCOMPARE(execOnStore(m_store->db,
                         {"CREATE TEMP VIEW MetaData1 AS SELECT * FROM main.MetaData1 "
                          "WHERE CASE WHEN id < 4 THEN 1 ELSE abs(-9223372036854775807 - 1) END"}),
             QString());
    // Ids 1 to 3 pass the view. From 4 on, abs() gets the smallest 64-bit integer, whose positive
    // counterpart does not fit, and the statement fails. A temporary view exists only on the
    // connection that made it, so it had to be created on the store's own.
    const Outcome outcome = page(parameters);
    // The view has to go before the outcome is checked. A failed check returns from the test, and
    // the view would then hide the table from the tests that follow.
    QCOMPARE(execOnStore(m_store->db, {"DROP VIEW temp.MetaData1"}), QString());

    QVERIFY(outcome.ended);
    QCOMPARE(outcome.finishedCount, 1);
    QVERIFY2(outcome.error.startsWith("Unable to select MetaData: "), qPrintable(outcome.error));
    QVERIFY(!outcome.results.contains("items"));
    QCOMPARE(count({}), CatalogueSize);
}

// The test class is defined in this source file, so its moc output has to be included right below.
QTEST_GUILESS_MAIN(tst_RecordQueries)
#include "tst_RecordQueries.moc"
