#include <QTemporaryDir>
#include <QtTest>

#include "DatabaseTestSupport.h"
#include "database/Database.h"

using namespace DatabaseTest;

namespace {

struct Column
{
    const char *name;
    const char *type;
    bool notNull;
    QVariant defaultValue; // as PRAGMA table_info writes it; invalid = none
};

const QList<Column> &expectedColumns()
{
    static const QList<Column> columns = {
        {"id", "INTEGER", true, {}},
        {"filePath", "TEXT", true, {}},
        {"fileName", "TEXT", true, {}},
        {"fileType", "TEXT", true, {}},
        {"library", "TEXT", true, "''"},
        {"description", "TEXT", true, {}},
        {"duration", "REAL", false, {}},
        {"rating", "REAL", false, "1.0"},
        {"sampleRate", "INTEGER", false, {}},
        {"channelsCount", "INTEGER", false, {}},
        {"bitsPerSample", "INTEGER", false, {}},
        {"originReference", "TEXT", false, {}},
        {"artist", "TEXT", false, {}},
        {"title", "TEXT", false, {}},
        {"album", "TEXT", false, {}},
        {"comments", "TEXT", false, {}},
        {"genre", "TEXT", false, {}},
        {"year", "TEXT", false, {}},
        {"bitrate", "TEXT", false, {}},
        {"playlist", "INTEGER", false, "0"},
        {"scanTimestamp", "INTEGER", false, "0"},
    };
    return columns;
}

struct Index
{
    QString name;
    QStringList columns;
    bool unique;
    bool partial;
    QString filePathCollation; // for the indexes that hold filePath
};

// Gives 22 indexes for a table: one exact index on the path, then seven columns in three forms
// (alone, after scanTimestamp, after playlist), so 1 + 3 * 7. The total that indexes() checks uses
// the same 22.
QList<Index> expectedIndexes(const QString &table)
{
    QList<Index> indexes;
    // The unique index compares bytes, so paths that differ only in letter case are two records,
    // while the plain filePath index below ignores case.
    indexes << Index{table + "_filePath_exact", {"filePath"}, true, false, "BINARY"};
    const QStringList single = {"filePath", "fileName", "fileType", "library", "description",
                                "duration", "rating"};
    for (const QString &column : single)
        indexes << Index{table + "_" + column, {column}, false, false, "NOCASE"};
    for (const QString &column : single)
        indexes << Index{table + "_scanTimestamp_" + column, {"scanTimestamp", column}, false,
                         false, "NOCASE"};
    // These are partial indexes, holding just the rows with playlist=1; indexes() checks that
    // condition separately in the stored SQL.
    for (const QString &column : single)
        indexes << Index{table + "_playlist_" + column, {"playlist", column}, false, true,
                         "NOCASE"};
    return indexes;
}

// A record that meets the constraints tested here. It leaves out library, rating, playlist and
// scanTimestamp, which then take the defaults that defaultsAndIds looks at.
QVariantMap validRecord(const QString &filePath)
{
    return {{"filePath", filePath},
            {"fileName", "One.wav"},
            {"fileType", "wav"},
            {"description", "One"},
            {"duration", 1.5},
            {"sampleRate", 48000},
            {"channelsCount", 2},
            {"bitsPerSample", 24}};
}

// Builds the statement from the keys of the map, so a column missing from the record is left to
// its default, while a null value is bound as an explicit NULL. Keys go into the SQL text as they
// stand and must be column names. Returns false when the row is refused, with the reason in the
// inspector's lastError().
bool insert(Inspector &inspector, const QVariantMap &record)
{
    QStringList columns;
    QStringList placeholders;
    QVariantMap bindings;
    for (auto it = record.cbegin(); it != record.cend(); ++it) {
        columns << it.key();
        placeholders << ":" + it.key();
        bindings.insert(":" + it.key(), it.value());
    }
    return inspector.exec(QStringLiteral("INSERT INTO MetaData1 (%1) VALUES (%2)")
                              .arg(columns.join(","), placeholders.join(",")),
                          bindings);
}

// A null of string type: put into a record it keeps its key, so insert() names the column and the
// default does not step in.
const QVariant Null = QVariant(QVariant::String);

} // namespace

class tst_DatabaseSchema : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void tables();
    void pageSize();
    void recordTableColumns();
    void indexes();
    void settingsTable();
    void constraints_data();
    void constraints();
    void textColumnsIgnoreLetterCase_data();
    void textColumnsIgnoreLetterCase();
    void defaultsAndIds();

private:
    QTemporaryDir m_templateDir;
    QString m_fresh;
    QScopedPointer<QTemporaryDir> m_dir;
    QString m_copy;
};

void tst_DatabaseSchema::initTestCase()
{
    QVERIFY(m_templateDir.isValid());
    m_fresh = m_templateDir.filePath("KelvatroneDB.dat");
    // Opening a store on a path that has no file yet creates the catalogue. The store goes out of
    // scope here, before the tests read the file.
    Threaded<> store(m_fresh);
    QVERIFY(store->open());
}

// Tests that write get a copy of the fresh catalogue.
void tst_DatabaseSchema::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_copy = m_dir->filePath("KelvatroneDB.dat");
    QVERIFY(QFile::copy(m_fresh, m_copy));
}

void tst_DatabaseSchema::tables()
{
    Inspector inspector(m_fresh);
    QStringList actual;
    for (const QVariant &name : inspector.column("SELECT name FROM sqlite_master WHERE type='table'"))
        actual << name.toString();
    // SQLite adds sqlite_sequence by itself once a table uses AUTOINCREMENT, so it belongs to the
    // expected list.
    QStringList expected = recordTableNames() << "Settings" << "sqlite_sequence";
    actual.sort();
    expected.sort();
    QCOMPARE(actual, expected);
}

void tst_DatabaseSchema::pageSize()
{
    Inspector inspector(m_fresh);
    QCOMPARE(inspector.column("PRAGMA page_size").value(0).toInt(), 65536);
}

void tst_DatabaseSchema::recordTableColumns()
{
    Inspector inspector(m_fresh);
    for (const QString &table : recordTableNames()) {
        const QList<QVariantList> rows = inspector.rows(QStringLiteral("PRAGMA table_info(%1)").arg(table));
        // The sizes must agree before the loop, which uses the row number to index the expected
        // list.
        QCOMPARE(rows.size(), expectedColumns().size());
        for (int i = 0; i < rows.size(); ++i) {
            const Column &column = expectedColumns().at(i);
            const QVariantList &row = rows.at(i); // cid, name, type, notnull, dflt_value, pk
            const QByteArray where = (table + "." + column.name).toUtf8();
            QVERIFY2(row.at(1).toString() == column.name, where);
            QVERIFY2(row.at(2).toString() == column.type, where);
            QVERIFY2(row.at(3).toBool() == column.notNull, where);
            // dflt_value is NULL for a column without a default and otherwise the SQL text of the
            // default, so for library it is the two quote characters and not an empty string.
            QVERIFY2(row.at(4).isNull() == !column.defaultValue.isValid(), where);
            if (column.defaultValue.isValid())
                QVERIFY2(row.at(4).toString() == column.defaultValue.toString(), where);
            QVERIFY2(row.at(5).toInt() == (i == 0 ? 1 : 0), where);
        }
    }
}

void tst_DatabaseSchema::indexes()
{
    Inspector inspector(m_fresh);
    // sqlite_master also lists indexes that SQLite makes for UNIQUE and PRIMARY KEY constraints,
    // so the exact total shows that there are none beyond the expected ones.
    QCOMPARE(inspector.column("SELECT count(*) FROM sqlite_master WHERE type='index'").value(0).toInt(),
             Database::TablesCount * 22);

    for (const QString &table : recordTableNames()) {
        // seq, name, unique, origin, partial
        QMap<QString, QVariantList> actual;
        for (const QVariantList &row : inspector.rows(QStringLiteral("PRAGMA index_list(%1)").arg(table)))
            actual.insert(row.at(1).toString(), row);

        const QList<Index> expected = expectedIndexes(table);
        QCOMPARE(actual.size(), expected.size());
        for (const Index &index : expected) {
            const QByteArray where = index.name.toUtf8();
            QVERIFY2(actual.contains(index.name), where);
            const QVariantList &row = actual.value(index.name);
            QVERIFY2(row.at(2).toBool() == index.unique, where);
            // Origin "c" means made by CREATE INDEX, not by a constraint in the table definition.
            QVERIFY2(row.at(3).toString() == "c", where);
            QVERIFY2(row.at(4).toBool() == index.partial, where);

            // seqno, cid, name, desc, coll, key
            QStringList columns;
            for (const QVariantList &part :
                 inspector.rows(QStringLiteral("PRAGMA index_xinfo(%1)").arg(index.name))) {
                // index_xinfo also returns columns that are stored in the index but are not part
                // of its key, such as the rowid; those are passed over.
                if (!part.at(5).toBool())
                    continue;
                columns << part.at(2).toString();
                if (part.at(2).toString() == "filePath")
                    QVERIFY2(part.at(4).toString() == index.filePathCollation, where);
            }
            QVERIFY2(columns == index.columns, where);
        }
    }

    // index_list tells only that an index is partial, so the condition is read from the stored
    // SQL, which must end in exactly this spacing. There are seven such indexes per table.
    const QVariantList predicates = inspector.column(
        "SELECT count(*) FROM sqlite_master WHERE type='index' AND sql LIKE '%WHERE playlist=1'");
    QCOMPARE(predicates.value(0).toInt(), Database::TablesCount * 7);
}

void tst_DatabaseSchema::settingsTable()
{
    Inspector inspector(m_fresh);
    const QList<QVariantList> rows = inspector.rows("PRAGMA table_info(Settings)");
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).at(1).toString(), QStringLiteral("key"));
    QCOMPARE(rows.at(0).at(2).toString(), QStringLiteral("TEXT"));
    QCOMPARE(rows.at(0).at(5).toInt(), 1);
    QCOMPARE(rows.at(1).at(1).toString(), QStringLiteral("value"));
    QCOMPARE(rows.at(1).at(2).toString(), QStringLiteral("BLOB"));

    // A table made WITHOUT ROWID has no such column, so this query has to fail. ok starts as true,
    // so a call that left it alone would fail the test too.
    bool ok = true;
    inspector.column("SELECT rowid FROM Settings", &ok);
    QVERIFY2(!ok, "Settings has a rowid");
    QCOMPARE(inspector.column("SELECT count(*) FROM Settings").value(0).toInt(), 0);
}

void tst_DatabaseSchema::constraints_data()
{
    QTest::addColumn<QVariantMap>("changes");
    QTest::addColumn<bool>("stored");

    // Rows that break another rule also take a new path; otherwise the unique path index would
    // refuse the record and hide whether the rule works.
    const QString other = "/Lib/Two.wav";
    QTest::newRow("another path") << QVariantMap{{"filePath", other}} << true;
    QTest::newRow("path differing only in letter case")
        << QVariantMap{{"filePath", "/lib/ONE.wav"}} << true;
    QTest::newRow("the same path") << QVariantMap() << false;
    QTest::newRow("duration 0") << QVariantMap{{"filePath", other}, {"duration", 0.0}} << false;
    QTest::newRow("negative duration") << QVariantMap{{"filePath", other}, {"duration", -1.0}} << false;
    QTest::newRow("sampleRate 0") << QVariantMap{{"filePath", other}, {"sampleRate", 0}} << false;
    QTest::newRow("channelsCount 0") << QVariantMap{{"filePath", other}, {"channelsCount", 0}} << false;
    QTest::newRow("bitsPerSample 0") << QVariantMap{{"filePath", other}, {"bitsPerSample", 0}} << false;
    QTest::newRow("no filePath") << QVariantMap{{"filePath", Null}} << false;
    QTest::newRow("no fileName") << QVariantMap{{"filePath", other}, {"fileName", Null}} << false;
    QTest::newRow("no fileType") << QVariantMap{{"filePath", other}, {"fileType", Null}} << false;
    QTest::newRow("no description") << QVariantMap{{"filePath", other}, {"description", Null}} << false;
    // library is NOT NULL with a default, which covers a column left out of the statement but not
    // an explicit NULL.
    QTest::newRow("no library") << QVariantMap{{"filePath", other}, {"library", Null}} << false;
}

void tst_DatabaseSchema::constraints()
{
    QFETCH(QVariantMap, changes);
    QFETCH(bool, stored);

    Inspector inspector(m_copy);
    QVERIFY2(insert(inspector, validRecord("/Lib/One.wav")), qPrintable(inspector.lastError()));

    QVariantMap record = validRecord("/Lib/One.wav");
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        record.insert(it.key(), it.value());
    QCOMPARE(insert(inspector, record), stored);
    // A refusal for another reason, such as a mistake in the statement, must not pass for a
    // constraint at work.
    if (!stored)
        QVERIFY2(inspector.lastError().contains("constraint"), qPrintable(inspector.lastError()));
    QCOMPARE(inspector.column("SELECT count(*) FROM MetaData1").value(0).toInt(), stored ? 2 : 1);
}

void tst_DatabaseSchema::textColumnsIgnoreLetterCase_data()
{
    QTest::addColumn<QString>("column");
    QTest::newRow("filePath") << "filePath";
    QTest::newRow("fileName") << "fileName";
    QTest::newRow("fileType") << "fileType";
    QTest::newRow("library") << "library";
    QTest::newRow("description") << "description";
}

void tst_DatabaseSchema::textColumnsIgnoreLetterCase()
{
    QFETCH(QString, column);

    Inspector inspector(m_copy);
    QVariantMap record = validRecord("/Lib/Wind.wav");
    record.insert(column, "Wind Gust");
    QVERIFY2(insert(inspector, record), qPrintable(inspector.lastError()));
    // The order of these two lines matters when the tested column is filePath: "rain drops" then
    // has to overwrite the path. For the other columns the new path keeps the second record from
    // clashing with the first.
    record.insert("filePath", "/Lib/Rain.wav");
    record.insert(column, "rain drops");
    QVERIFY2(insert(inspector, record), qPrintable(inspector.lastError()));

    // Matches only through the column's own collation. In the ordered query further down, byte
    // order would put "Wind Gust" first, since W is 0x57 and r is 0x72.
    QCOMPARE(inspector.column(QStringLiteral("SELECT count(*) FROM MetaData1 WHERE %1='WIND GUST'")
                                  .arg(column)).value(0).toInt(), 1);
    // Case-insensitive order: "rain drops" before "Wind Gust".
    QCOMPARE(inspector.column(QStringLiteral("SELECT %1 FROM MetaData1 ORDER BY %1").arg(column))
                 .value(0).toString(), QStringLiteral("rain drops"));
}

void tst_DatabaseSchema::defaultsAndIds()
{
    Inspector inspector(m_copy);
    QVariantMap record = validRecord("/Lib/One.wav");
    QVERIFY2(insert(inspector, record), qPrintable(inspector.lastError()));
    record.insert("filePath", "/Lib/Two.wav");
    QVERIFY(insert(inspector, record));

    const QList<QVariantList> rows =
        inspector.rows("SELECT id, rating, playlist, scanTimestamp, library FROM MetaData1 ORDER BY id");
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).at(0).toLongLong(), 1);
    QCOMPARE(rows.at(0).at(1).toDouble(), 1.0);
    QCOMPARE(rows.at(0).at(2).toInt(), 0);
    QCOMPARE(rows.at(0).at(3).toLongLong(), 0);
    // toString() turns NULL into an empty string as well, so this check is needed to tell the
    // default '' from a missing value.
    QVERIFY(!rows.at(0).at(4).isNull());
    QCOMPARE(rows.at(0).at(4).toString(), QString());

    // Ids are never reused.
    QVERIFY(inspector.exec("DELETE FROM MetaData1 WHERE id=2"));
    // The deleted id 2 was the highest. A plain INTEGER PRIMARY KEY would hand it out again, while
    // AUTOINCREMENT goes on to 3.
    record.insert("filePath", "/Lib/Three.wav");
    QVERIFY(insert(inspector, record));
    QCOMPARE(inspector.column("SELECT max(id) FROM MetaData1").value(0).toLongLong(), 3);

    // Each table counts on its own.
    QVERIFY(inspector.exec("INSERT INTO MetaData2 (filePath, fileName, fileType, description) "
                           "VALUES ('/x.wav', 'x.wav', 'wav', 'x')"));
    QCOMPARE(inspector.column("SELECT id FROM MetaData2").value(0).toLongLong(), 1);
}

QTEST_GUILESS_MAIN(tst_DatabaseSchema)
#include "tst_DatabaseSchema.moc"
