/*
 * Runs search-and-replace over the MetaData1 table of a catalogue and checks the records, the
 * reported count, the progress steps, the warnings and the errors. Each test row works on a fresh
 * copy of a template database: init() opens the store on it, insert() or fill() writes records
 * through a separate Inspector connection, replace() runs the operation and gathers an Outcome,
 * and column() or tableText() reads the file back. Besides the text rules, the tests pin down the
 * transaction: a refused, canceled or failed replace leaves the table as it was. Where a failure
 * is provoked on a working store, a second replace then has to succeed, which shows that no
 * transaction was left open.
 */
#include <QtTest>

#include "DatabaseTestSupport.h"
#include "StoreHooks.h"
#include "database/Database.h"

using namespace DatabaseTest;

// QTest::addColumn and QFETCH carry values by meta-type, so the enum has to be declared before it
// can serve as a test data column.
Q_DECLARE_METATYPE(Qt::CaseSensitivity)

class tst_SearchAndReplace : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls initTestCase() once, but init() and cleanup() around every data row, so rows
    // cannot see each other's changes.
    void initTestCase();
    void init();
    void cleanup();

    // QTest pairs a slot with its data by name: replacing_data() fills the table and replacing()
    // then runs once per row. Renaming one of the two without the other breaks the pair.
    void replacing_data();
    void replacing();
    void filePathChange();
    void pathCollisionIsWarning();
    void filteredViewFullyReplaced_data();
    void filteredViewFullyReplaced();
    void onlyTheView();
    void nothingMatches();
    void fieldsRefused_data();
    void fieldsRefused();
    void cancelRollsBack_data();
    void cancelRollsBack();
    void failures_data();
    void failures();
    void failedCommitIsRolledBack();

private:
    // Rows given as "filePath|library|description|artist", NULL for a null artist.
    void insert(const QStringList &rows);
    // descriptionSql is an SQL expression, not plain text. It may use the row number i, and
    // literal text in it needs its own SQL quotes, as in "'Rain ' || i".
    void fill(int count, const QString &descriptionSql);
    QString table() const { return tableText(m_fileName); }
    QStringList column(const QString &name);
    Outcome replace(const QStringList &fields, const QString &before, const QString &after,
                    Qt::CaseSensitivity caseSensitivity = Qt::CaseInsensitive,
                    const QVariantMap &parameters = QVariantMap());

    // Members are destroyed in reverse order, so the store goes before the template and the file
    // name it was made from.
    CatalogueTemplate m_catalogue;
    QString m_fileName;
    QScopedPointer<Threaded<>> m_store;
};

void tst_SearchAndReplace::initTestCase()
{
    QVERIFY(m_catalogue.create());
}

void tst_SearchAndReplace::init()
{
    // An empty name means the copy failed, so it is checked before a store is built on it.
    m_fileName = m_catalogue.copy();
    QVERIFY(!m_fileName.isEmpty());
    m_store.reset(new Threaded<>(m_fileName));
    QVERIFY((*m_store)->open());
}

void tst_SearchAndReplace::cleanup()
{
    m_store.reset();
}

void tst_SearchAndReplace::insert(const QStringList &rows)
{
    // The QVERIFY checks in here return from this helper only. A failed insert marks the test as
    // failed, but the calling test still runs on.
    Inspector inspector(m_fileName);
    for (const QString &row : rows) {
        const QStringList values = row.split('|');
        // A row needs its closing bar to give an empty artist: "/sfx/4.wav|Rain Pack|RAIN rain
        // Rain|" splits into four parts, the last one empty. The word NULL becomes a null variant
        // instead, so that null and empty artists can be told apart in the results.
        QVariantMap bindings{{":filePath", values.at(0)},
                             {":fileName", values.at(0).section('/', -1)},
                             {":library", values.value(1)},
                             {":description", values.value(2)},
                             {":artist", values.value(3) == "NULL" ? QVariant(QVariant::String) : values.value(3)}};
        // The file type is 'wav' whatever the suffix of the path, which lets filePathChange() see
        // whether a record's type was recomputed. Rating 42, playlist mark 1 and scan time 777 are
        // distinctive values, so a replace that reset them would show.
        QVERIFY2(inspector.exec("INSERT INTO MetaData1 (filePath, fileName, fileType, library, description, "
                                "duration, rating, sampleRate, channelsCount, bitsPerSample, artist, playlist, "
                                "scanTimestamp) VALUES (:filePath, :fileName, 'wav', :library, :description, "
                                "1.5, 42.0, 48000, 2, 24, :artist, 1, 777)",
                                bindings),
                 qPrintable(inspector.lastError()));
    }
}

void tst_SearchAndReplace::fill(int count, const QString &descriptionSql)
{
    Inspector inspector(m_fileName);
    // The spaces in "i % 2" and "i % 3" matter: QString::arg() would take "%2" as a placeholder.
    // The description goes in last, so percent signs inside it are not scanned. Row 5, for
    // example, gets the path /sfx/5.wav, playlist mark 1 and scan time 2.
    QVERIFY2(inspector.exec(QStringLiteral(
                 "INSERT INTO MetaData1 (filePath, fileName, fileType, description, duration, sampleRate, "
                 "channelsCount, bitsPerSample, playlist, scanTimestamp) "
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                 "SELECT '/sfx/' || i || '.wav', i || '.wav', 'wav', %2, 1.0, 48000, 2, 24, i % 2, i % 3 "
                 "FROM n").arg(count).arg(descriptionSql)),
             qPrintable(inspector.lastError()));
}

QStringList tst_SearchAndReplace::column(const QString &name)
{
    Inspector inspector(m_fileName);
    QStringList values;
    // The name is put into the query as it stands, so a whole SQL expression works too. In SQL a
    // || chain with one NULL operand is NULL altogether, so a chain is only useful over columns
    // that are filled. Ordering by id gives the values in the order the records were inserted.
    for (const QVariant &value : inspector.column(QStringLiteral("SELECT %1 FROM MetaData1 ORDER BY id").arg(name)))
        values << (value.isNull() ? QStringLiteral("NULL") : value.toString());
    return values;
}

Outcome tst_SearchAndReplace::replace(const QStringList &fields, const QString &before, const QString &after,
                                      Qt::CaseSensitivity caseSensitivity, const QVariantMap &parameters)
{
    // The table id is fixed at 1, which is the MetaData1 table the helpers write to. failures()
    // calls the store directly because it needs another id.
    return run((*m_store)->replace(1, fields, before, after, caseSensitivity, parameters));
}

// ---------------------------------------------------------------------------

void tst_SearchAndReplace::replacing_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<Qt::CaseSensitivity>("caseSensitivity");
    QTest::addColumn<QStringList>("libraries");
    QTest::addColumn<QStringList>("descriptions");
    QTest::addColumn<QStringList>("artists");
    QTest::addColumn<int>("count");

    // The records: see replacing().
    const QStringList libraries{"Weather", "", "", "Rain Pack"};
    // The count in the rows below is of changed records, not of occurrences: "rain" without regard
    // to case occurs twice in the first text and three times in the last, yet the expected count
    // is 2.
    const QStringList descriptions{"Rain on a roof, light rain", "Wind", "", "RAIN rain Rain"};
    const QStringList artists{"NULL", "Crew", "NULL", ""};

    QTest::newRow("case-insensitive")
        << QStringList{"description"} << "rain" << "snow" << Qt::CaseInsensitive << libraries
        << QStringList{"snow on a roof, light snow", "Wind", "", "snow snow snow"} << artists << 2;
    QTest::newRow("case-sensitive")
        << QStringList{"description"} << "rain" << "snow" << Qt::CaseSensitive << libraries
        << QStringList{"Rain on a roof, light snow", "Wind", "", "RAIN snow Rain"} << artists << 2;
    // The search text ends in a space, so the "rain" at the end of the first description stays,
    // and "RAIN rain Rain" loses its first two words but keeps the last.
    QTest::newRow("removing")
        << QStringList{"description"} << "rain " << "" << Qt::CaseInsensitive << libraries
        << QStringList{"on a roof, light rain", "Wind", "", "Rain"} << artists << 2;
    // Inserted text is not searched again: each "a" becomes "aa" once, so "Rain Pack" turns into
    // "Raain Paack" and the replace comes to an end.
    QTest::newRow("occurrences do not overlap")
        << QStringList{"library"} << "a" << "aa" << Qt::CaseSensitive
        << QStringList{"Weaather", "", "", "Raain Paack"} << descriptions << artists << 2;
    // The last record changes in both its library and its description but adds only one to the
    // count.
    QTest::newRow("two fields, counted once per record")
        << QStringList{"library", "description"} << "rain" << "Hail" << Qt::CaseInsensitive
        << QStringList{"Weather", "", "", "Hail Pack"}
        << QStringList{"Hail on a roof, light Hail", "Wind", "", "Hail Hail Hail"} << artists << 2;
    // An empty search text matches only a field that is empty as a whole, not the gaps between
    // characters, so "Weather" stays as it is.
    QTest::newRow("empty search text fills empty libraries")
        << QStringList{"library"} << "" << "Unsorted" << Qt::CaseSensitive
        << QStringList{"Weather", "Unsorted", "Unsorted", "Rain Pack"} << descriptions << artists << 2;
    // The third record has a null artist and an empty description. Both are filled, yet it counts
    // once, which makes 3 with the first and last records.
    QTest::newRow("empty search text fills empty and null texts")
        << QStringList{"artist", "description"} << "" << "Unknown" << Qt::CaseSensitive << libraries
        << QStringList{"Rain on a roof, light rain", "Wind", "Unknown", "RAIN rain Rain"}
        << QStringList{"Unknown", "Crew", "Unknown", "Unknown"} << 3;
    // The null artists must stay NULL here; turning them into empty strings would be a change,
    // even though both stand for no text.
    QTest::newRow("empty by empty changes nothing")
        << QStringList{"library", "artist"} << "" << "" << Qt::CaseSensitive << libraries << descriptions << artists
        << 0;
    QTest::newRow("a text by itself changes nothing")
        << QStringList{"description"} << "Wind" << "Wind" << Qt::CaseSensitive << libraries << descriptions
        << artists << 0;
    // The text is found, but the result equals what is already stored. Whether a record counts
    // depends on the changed value, not on the match.
    QTest::newRow("same text, other case, case-insensitive")
        << QStringList{"description"} << "wind" << "Wind" << Qt::CaseInsensitive << libraries << descriptions
        << artists << 0;
    // Column names are compared with regard to case, so "Description" is unknown too. Unknown
    // names are passed over without an error, unlike the existing columns in fieldsRefused(),
    // which stop the whole replace.
    QTest::newRow("a field that is no column is skipped")
        << QStringList{"Description", "error", "libary"} << "rain" << "snow" << Qt::CaseInsensitive << libraries
        << descriptions << artists << 0;
    QTest::newRow("no occurrence") << QStringList{"description"} << "thunder" << "snow" << Qt::CaseInsensitive
                                   << libraries << descriptions << artists << 0;
}

void tst_SearchAndReplace::replacing()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(Qt::CaseSensitivity, caseSensitivity);
    QFETCH(QStringList, libraries);
    QFETCH(QStringList, descriptions);
    QFETCH(QStringList, artists);
    QFETCH(int, count);

    insert({"/sfx/1.wav|Weather|Rain on a roof, light rain|NULL", "/sfx/2.wav||Wind|Crew", "/sfx/3.wav|||NULL",
            "/sfx/4.wav|Rain Pack|RAIN rain Rain|"});
    // Taken before the replace, so that the same expression afterwards shows any side effect on
    // the columns that were not named.
    const QStringList untouched = column("filePath || fileName || fileType || duration || rating || sampleRate "
                                         "|| channelsCount || bitsPerSample || playlist || scanTimestamp");

    const Outcome outcome = replace(fields, before, after, caseSensitivity);
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(outcome.error, QString());
    QVERIFY(outcome.warnings.isEmpty());
    QCOMPARE(outcome.results.value("replacementsCount").toInt(), count);
    // toInt() would also accept a 64-bit or text value, so the stored type is checked on its own.
    QCOMPARE(outcome.results.value("replacementsCount").userType(), int(QMetaType::Int));
    // The total is -1 until the records are counted. The four records then fit in one page, so
    // progress goes straight from 0 to 4, even in rows where nothing is changed.
    QCOMPARE(outcome.progress, Progress({{0, -1}, {0, 4}, {4, 4}}));
    QCOMPARE(column("library"), libraries);
    QCOMPARE(column("description"), descriptions);
    QCOMPARE(column("artist"), artists);
    // Ratings, marks and scan times stay, also on the rewritten records.
    QCOMPARE(column("filePath || fileName || fileType || duration || rating || sampleRate || channelsCount "
                    "|| bitsPerSample || playlist || scanTimestamp"),
             untouched);
}

void tst_SearchAndReplace::filePathChange()
{
    insert({"/old/Rain.WAV|Weather|Rain|", "/old/Wind.wav||Wind|", "/elsewhere/Old.aif||Thunder|"});
    // The search ignores case, so "/old/Rain.wav" finds "/old/Rain.WAV", while the new path is
    // stored exactly as written.
    const Outcome outcome = replace({"filePath"}, "/old/Rain.wav", "/new/rain.take2.Aiff");
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.results.value("replacementsCount").toInt(), 1);
    QCOMPARE(column("filePath"), QStringList({"/new/rain.take2.Aiff", "/old/Wind.wav", "/elsewhere/Old.aif"}));
    QCOMPARE(column("fileName"), QStringList({"rain.take2.Aiff", "Wind.wav", "Old.aif"}));
    // The type is the last suffix in lower case, so "rain.take2.Aiff" gives "aiff". The third
    // record keeps the 'wav' that insert() gave it despite its .aif path, because only rewritten
    // records have their type derived again.
    QCOMPARE(column("fileType"), QStringList({"aiff", "wav", "wav"}));

    // A path without a suffix.
    QCOMPARE(replace({"filePath"}, ".aif", "", Qt::CaseSensitive).error, QString());
    // Matching case keeps the first record out of this replace: its ".Aiff" would otherwise lose
    // ".Aif" and end in "take2f". Only "Old.aif" loses its suffix.
    QCOMPARE(column("fileName").at(2), QStringLiteral("Old"));
    QCOMPARE(column("fileType").at(2), QString(""));
    Inspector inspector(m_fileName);
    // A missing suffix has to be stored as an empty text, not as NULL.
    QCOMPARE(inspector.column("SELECT count(*) FROM MetaData1 WHERE fileType IS NULL").value(0).toInt(), 0);
}

void tst_SearchAndReplace::pathCollisionIsWarning()
{
    insert({"/sfx/a/Rain.wav||Rain|", "/sfx/b/Rain.wav||Other rain|", "/sfx/a/Wind.wav||Wind|"});
    const QString before = table();
    // Two paths start with "/sfx/a/". Rain.wav would land on the path of the second record and is
    // refused, while Wind.wav finds its new path free. No description contains the search text, so
    // the count of 2 comes from the paths alone.
    const Outcome outcome = replace({"filePath", "description"}, "/sfx/a/", "/sfx/b/", Qt::CaseSensitive);
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.finishedCount, 1);
    // Refused, still counted; the other record is committed.
    QCOMPARE(outcome.warnings, QStringList{"Database constraint violation: /sfx/b/Rain.wav"});
    QCOMPARE(outcome.warningSignals, 1);
    QCOMPARE(outcome.results.value("replacementsCount").toInt(), 2);
    QCOMPARE(column("filePath"), QStringList({"/sfx/a/Rain.wav", "/sfx/b/Rain.wav", "/sfx/b/Wind.wav"}));
    QCOMPARE(table().section('\n', 0, 1), before.section('\n', 0, 1));
}

void tst_SearchAndReplace::filteredViewFullyReplaced_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("pageSize");
    QTest::newRow("1000 records, pages of 100") << 1000 << 100;
    QTest::newRow("120 records, pages of 50") << 120 << 50;
}

// The lookup is over the field being replaced: rewritten records leave the
// view while it is walked, and still every record is visited once.
void tst_SearchAndReplace::filteredViewFullyReplaced()
{
    QFETCH(int, count);
    QFETCH(int, pageSize);

    // Every record matches; the odd ones twice.
    fill(count, "CASE WHEN i % 2 = 1 THEN 'Rain and rain ' ELSE 'Light rain ' END || i");
    {
        Inspector inspector(m_fileName);
        // The ids become 3, 6, 9 and so on, so a walk cannot rely on them being consecutive. They
        // pass through negative values because a direct id * 3 would move id 1 onto the existing
        // id 3 and break uniqueness midway.
        QVERIFY(inspector.exec("UPDATE MetaData1 SET id = -id"));
        QVERIFY(inspector.exec("UPDATE MetaData1 SET id = -id * 3"));
    }
    // Offset and limit describe what a view shows and must not narrow the replace: all records are
    // expected to change, not 20. Paging by offset would fail here, since once the first 100
    // records have left the view, offset 100 would skip the next 100.
    const QVariantMap view{{"lookup", "rain"}, {"lookupFields", QStringList{"description"}},
                           {"sortField", "description"}, {"sortOrder", 1}, {"offset", 40}, {"limit", 20}};
    const Outcome outcome = replace({"description"}, "rain", "snow", Qt::CaseInsensitive, view);
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.results.value("replacementsCount").toInt(), count);

    QCOMPARE(outcome.progress, walkProgress(count, pageSize));

    Inspector inspector(m_fileName);
    QCOMPARE(inspector.column("SELECT count(*) FROM MetaData1 WHERE description LIKE '%rain%'").value(0).toInt(), 0);
    // id / 3 gives back the original i, so each text is matched with its own record. Only odd i
    // had two occurrences: 500 of 1000 records, or 60 of 120.
    QCOMPARE(inspector.column("SELECT count(*) FROM MetaData1 WHERE description = 'snow and snow ' || (id / 3)")
                 .value(0).toInt(),
             (count + 1) / 2);
}

void tst_SearchAndReplace::onlyTheView()
{
    // Playlist marks on the odd ids, scan time 1, 2 and 0 in turn.
    fill(30, "'Rain ' || i");
    // All three conditions apply together. Odd ids with the highest scan time, 2, are 5, 11, 17,
    // 23 and 29; the lookup "!1" then drops 11 and 17, as it excludes records with a "1" in the
    // description or path.
    const QVariantMap view{{"playlistOnly", true}, {"lastScannedOnly", true},
                           {"lookup", "!1"}, {"lookupFields", QStringList{"description", "filePath"}}};
    const Outcome outcome = replace({"library"}, "", "Picked", Qt::CaseSensitive, view);
    QCOMPARE(outcome.error, QString());
    // Odd ids with scan time 2 and no "1": 5, 23, 29.
    QCOMPARE(outcome.results.value("replacementsCount").toInt(), 3);
    Inspector inspector(m_fileName);
    QCOMPARE(inspector.column("SELECT group_concat(id) FROM (SELECT id FROM MetaData1 WHERE library = 'Picked' "
                              "ORDER BY id)").value(0).toString(),
             QStringLiteral("5,23,29"));
}

void tst_SearchAndReplace::nothingMatches()
{
    fill(10, "'Rain ' || i");
    const QString before = table();
    const Outcome outcome = replace({"description"}, "rain", "snow", Qt::CaseInsensitive,
                                    {{"lookup", "thunder"}, {"lookupFields", QStringList{"description"}}});
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.finishedCount, 1);
    // The count is reported as 0 rather than left out, which sets an empty view apart from a
    // canceled replace, where the key is absent.
    QCOMPARE(outcome.results.value("replacementsCount"), QVariant(0));
    QCOMPARE(outcome.progress, Progress({{0, -1}, {0, 0}}));
    QCOMPARE(table(), before);
}

void tst_SearchAndReplace::fieldsRefused_data()
{
    QTest::addColumn<QString>("field");
    for (const char *field : {"id", "playlist", "scanTimestamp", "rating", "duration", "sampleRate",
                              "channelsCount", "bitsPerSample"})
        QTest::newRow(field) << field;
}

// Replacing "1" by "2" in an id would overwrite another record.
void tst_SearchAndReplace::fieldsRefused()
{
    QFETCH(QString, field);
    fill(30, "'Rain ' || i");
    const QString before = table();
    // The valid field comes first, and many descriptions contain a "1". An unchanged table
    // therefore shows that the field list is checked as a whole before anything is written.
    const Outcome outcome = replace({"description", field}, "1", "2", Qt::CaseSensitive);
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(outcome.error, QStringLiteral("Invalid replace field specified: %1").arg(field));
    // Progress stops at the unknown total, so the refusal comes before the records are counted.
    QCOMPARE(outcome.progress, Progress({{0, -1}}));
    QCOMPARE(table(), before);
}

void tst_SearchAndReplace::cancelRollsBack_data()
{
    QTest::addColumn<int>("cancelAtId");
    QTest::addColumn<Progress>("progress");
    // Id 150 lies in the second page of 100. That page still reports its progress, 200, before the
    // cancel takes effect.
    QTest::newRow("on the second page") << 150 << Progress({{0, -1}, {0, 1000}, {100, 1000}, {200, 1000}});
    // All 1000 records have been rewritten by then, but a cancel that arrives before the commit
    // must still undo them all.
    QTest::newRow("on the last page") << 1000
                                      << Progress({{0, -1}, {0, 1000}, {100, 1000}, {200, 1000}, {300, 1000},
                                                   {400, 1000}, {500, 1000}, {600, 1000}, {700, 1000},
                                                   {800, 1000}, {900, 1000}, {1000, 1000}});
}

void tst_SearchAndReplace::cancelRollsBack()
{
    QFETCH(int, cancelAtId);
    QFETCH(Progress, progress);

    fill(1000, "'Rain ' || i");
    const QString before = table();
    {
        // Canceling from an SQL trigger ties it to the update of one given id, so the moment does
        // not depend on thread timing. The trigger is confined to this block because the second
        // replace below updates the same id again.
        CancelTrigger trigger(m_store->db, "AFTER UPDATE ON MetaData1",
                              QStringLiteral("new.id = %1").arg(cancelAtId));
        QCOMPARE(trigger.error(), QString());
        const Outcome outcome = run(trigger.start([this] {
            return (*m_store)->replace(1, {"description"}, "Rain", "Snow", Qt::CaseSensitive, QVariantMap());
        }));
        QVERIFY(outcome.ended);
        QCOMPARE(outcome.finishedCount, 1);
        QCOMPARE(outcome.error, QStringLiteral("Canceled"));
        QVERIFY(!outcome.results.contains("replacementsCount"));
        QCOMPARE(outcome.progress, progress);
    }
    QCOMPARE(table(), before);

    // A transaction left open by the cancel would get in the way of this replace.
    const Outcome next = replace({"description"}, "Rain", "Snow", Qt::CaseSensitive);
    QCOMPARE(next.error, QString());
    QCOMPARE(next.results.value("replacementsCount").toInt(), 1000);
}

void tst_SearchAndReplace::failures_data()
{
    QTest::addColumn<int>("tableId");
    QTest::addColumn<QVariantMap>("parameters");
    QTest::addColumn<QString>("onStore");
    QTest::addColumn<QString>("error");
    QTest::addColumn<Progress>("progress");

    // The id becomes part of the table name, so 0 leads to MetaData0 and the count query fails
    // before any total is known.
    QTest::newRow("no such table") << 0 << QVariantMap() << QString()
                                   << "Unable to get rows count: no such table: MetaData0" << Progress({{0, -1}});
    QTest::newRow("lookup field that is no column")
        << 1 << QVariantMap{{"lookup", "rain"}, {"lookupFields", QStringList{"description", "nothing"}}} << QString()
        << "Invalid lookup field specified: nothing" << Progress({{0, -1}});
    // Unlike a path collision, which is only a warning, this error ends the replace. Counting
    // still works on a read-only connection, so the total of 300 is reported before the first
    // write fails.
    QTest::newRow("write error that is no constraint violation")
        << 1 << QVariantMap() << "PRAGMA query_only = 1"
        << "Unable to write MetaData: attempt to write a readonly database" << Progress({{0, -1}, {0, 300}});
}

void tst_SearchAndReplace::failures()
{
    QFETCH(int, tableId);
    QFETCH(QVariantMap, parameters);
    QFETCH(QString, onStore);
    QFETCH(QString, error);
    QFETCH(Progress, progress);

    fill(300, "'Rain ' || i");
    const QString before = table();
    // query_only belongs to a connection, so it has to be set on the store's own one; setting it
    // through an Inspector would not affect the replace.
    if (!onStore.isEmpty())
        QCOMPARE(execOnStore(m_store->db, {onStore}), QString());
    const Outcome outcome =
        run((*m_store)->replace(tableId, {"description"}, "Rain", "Snow", Qt::CaseSensitive, parameters));
    QCOMPARE(execOnStore(m_store->db, {"PRAGMA query_only = 0"}), QString());
    QCOMPARE(outcome.finishedCount, 1);
    // Only the start is compared, since the database driver may add its own text after it.
    QVERIFY2(outcome.error.startsWith(error), qPrintable(outcome.error));
    QCOMPARE(outcome.progress, progress);
    QVERIFY(outcome.warnings.isEmpty());
    QCOMPARE(table(), before);

    const Outcome next = replace({"description"}, "Rain", "Snow", Qt::CaseSensitive);
    QCOMPARE(next.error, QString());
    QCOMPARE(next.results.value("replacementsCount").toInt(), 300);
}

void tst_SearchAndReplace::failedCommitIsRolledBack()
{
    fill(20, "'Rain ' || i");
    const QString before = table();
    {
        Inspector reader(m_fileName);
        // BEGIN alone takes no lock in SQLite; the SELECT after it does. With a rollback journal,
        // that shared lock lets the store write its changes but keeps the commit from finishing
        // until the reader ends its transaction.
        QVERIFY(reader.exec("BEGIN"));
        QCOMPARE(reader.column("SELECT count(*) FROM MetaData1").value(0).toInt(), 20);
        const Outcome outcome = replace({"description"}, "Rain", "Snow", Qt::CaseSensitive);
        QCOMPARE(outcome.finishedCount, 1);
        QVERIFY2(outcome.error.startsWith("Unable to commit replace transaction: "), qPrintable(outcome.error));
        // The reader lets go of its lock here; the replace below could not commit otherwise.
        QVERIFY(reader.exec("COMMIT"));
    }
    QCOMPARE(table(), before);

    // SQLite keeps a transaction open when its commit fails because the database is busy, so this
    // replace works only if the failed one was rolled back.
    QCOMPARE(replace({"description"}, "Rain", "Snow", Qt::CaseSensitive).error, QString());
    (*m_store)->close();
    // Closing the connection would discard uncommitted changes, so the 20 records found after
    // reopening were really committed.
    QVERIFY((*m_store)->open());
    Inspector inspector(m_fileName);
    QCOMPARE(inspector.column("SELECT count(*) FROM MetaData1 WHERE description LIKE 'Snow %'").value(0).toInt(), 20);
}

// The main function sets up a QCoreApplication without any GUI. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_SearchAndReplace)
#include "tst_SearchAndReplace.moc"
