/*
 * Checks how Database stores, reloads and shows the display names of its tables. Each test works
 * on a fresh copy of a template catalogue, with a counter attached to tableDisplayNamesChanged
 * before the store is opened. Opening the store, storing names and refreshing them are each
 * expected to end in one signal, so the tests wait for a running total before reading names. What
 * reaches the Settings table is checked separately through an Inspector on the same file.
 */
#include <QtTest>

#include "DatabaseTestSupport.h"
#include "database/Database.h"

using namespace DatabaseTest;

namespace {

const QString Key = QStringLiteral("tableDisplayNames");

// Table ids start at 1, so entry 0 of the result belongs to table 1.
QStringList shownNames(const Database &db, int count)
{
    QStringList names;
    for (int tableId = 1; tableId <= count; ++tableId)
        names << db.tableDisplayName(tableId);
    return names;
}

} // namespace

class tst_TableDisplayNames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fallbackNames_data();
    void fallbackNames();
    void namesSurviveCloseAndReopen_data();
    void namesSurviveCloseAndReopen();
    void storingTwiceKeepsOneRow();
    void failedWriteKeepsStoredNames();
    void closedStoreIgnoresNames();
    void storedValueEndsAtZeroByte();
    void refreshRereadsTheFile();

private:
    // Opens the copy and waits for the first load of the names.
    bool openStore();
    QList<QVariantList> storedRows();

    CatalogueTemplate m_catalogue;
    QString m_fileName;
    QScopedPointer<Threaded<>> m_store;
    QScopedPointer<SignalCounter> m_changed;
};

void tst_TableDisplayNames::initTestCase()
{
    QVERIFY(m_catalogue.create());
}

void tst_TableDisplayNames::init()
{
    m_fileName = m_catalogue.copy();
    QVERIFY(!m_fileName.isEmpty());
    m_store.reset(new Threaded<>(m_fileName));
    m_changed.reset(new SignalCounter(m_store->db, &Database::tableDisplayNamesChanged));
}

// The counter was built on the store's Database, so it is destroyed before the store.
void tst_TableDisplayNames::cleanup()
{
    m_changed.reset();
    m_store.reset();
}

// The count is taken before open(), so the wait is for one signal more than came earlier. That
// lets a test reopen the store: with two signals already counted, the second call waits for the
// third.
bool tst_TableDisplayNames::openStore()
{
    const int before = m_changed->count;
    return (*m_store)->open() && m_changed->waitFor(before + 1);
}

QList<QVariantList> tst_TableDisplayNames::storedRows()
{
    Inspector inspector(m_fileName);
    // typeof() gives SQLite's own name for the stored type, which tells a blob from text holding
    // the same bytes.
    return inspector.rows("SELECT key, value, typeof(value) FROM Settings");
}

void tst_TableDisplayNames::fallbackNames_data()
{
    QTest::addColumn<int>("tableId");
    QTest::addColumn<QString>("shown");
    QTest::newRow("0") << 0 << "Table0";
    QTest::newRow("1") << 1 << "Table1";
    QTest::newRow("15") << 15 << "Table15";
    QTest::newRow("16") << 16 << "Table16";
    // Ids 0 and -1 lie below the first table and must still give a printable name, not an
    // out-of-range access.
    QTest::newRow("-1") << -1 << "Table-1";
}

void tst_TableDisplayNames::fallbackNames()
{
    QFETCH(int, tableId);
    QFETCH(QString, shown);

    Database &db = *m_store->db;
    QCOMPARE(db.tableDisplayName(tableId), shown);
    QVERIFY(db.tableDisplayNames().isEmpty());

    QVERIFY(openStore());
    // With no saved row the loaded list holds one empty string, while a closed store has an empty
    // list. The empty entry still falls back to the default name.
    QCOMPARE(db.tableDisplayNames(), QStringList{QString()});
    QCOMPARE(db.tableDisplayName(tableId), shown);

    // Every table gets a name here, so the default seen after close() proves that the names were
    // dropped.
    QStringList named;
    for (int i = 0; i < Database::TablesCount; ++i)
        named << "Named";
    db.setTableDisplayNames(named);
    QVERIFY(m_changed->waitFor(2));
    db.close();
    QCOMPARE(db.tableDisplayName(tableId), shown);
}

void tst_TableDisplayNames::namesSurviveCloseAndReopen_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QStringList>("readBack");
    QTest::addColumn<QStringList>("shown"); // tables 1 to 4

    // An empty entry keeps its place: "Sounds;;Ambience" splits into three entries, so table 2
    // shows its default while table 3 still gets "Ambience". Table 4 is past the end of the list
    // and falls back too.
    QTest::newRow("empty entry in the middle")
        << QStringList{"Sounds", "", "Ambience"} << QByteArray("Sounds;;Ambience")
        << QStringList{"Sounds", "", "Ambience"}
        << QStringList{"Sounds", "Table2", "Ambience", "Table4"};

    const QStringList unicode = {QString::fromUtf8("Geräusche"), QString::fromUtf8("Звуки"),
                                 QString::fromUtf8("効果音"), QString::fromUtf8("🎧 Foley")};
    QTest::newRow("non-ASCII letters")
        << unicode << unicode.join(";").toUtf8() << unicode << unicode;

    QTest::newRow("blanks kept")
        << QStringList{" Rain ", "Wind"} << QByteArray(" Rain ;Wind")
        << QStringList{" Rain ", "Wind"} << QStringList{" Rain ", "Wind", "Table3", "Table4"};

    // Joining no names gives empty bytes, and reading those back gives one empty entry, so this
    // list does not come back as it was stored.
    QTest::newRow("empty list") << QStringList() << QByteArray() << QStringList{QString()}
                                << QStringList{"Table1", "Table2", "Table3", "Table4"};

    QStringList fifteen;
    for (int i = 1; i <= Database::TablesCount; ++i)
        fifteen << QStringLiteral("Library %1").arg(i);
    QTest::newRow("fifteen names") << fifteen << fifteen.join(";").toUtf8() << fifteen
                                   << QStringList(fifteen.mid(0, 4));

    // Names are stored as given: a ";" inside one splits it on reading.
    QTest::newRow("separator inside a name")
        << QStringList{"Rain;Wind"} << QByteArray("Rain;Wind") << QStringList{"Rain", "Wind"}
        << QStringList{"Rain", "Wind", "Table3", "Table4"};
}

void tst_TableDisplayNames::namesSurviveCloseAndReopen()
{
    QFETCH(QStringList, names);
    QFETCH(QByteArray, stored);
    QFETCH(QStringList, readBack);
    QFETCH(QStringList, shown);

    Database &db = *m_store->db;
    QVERIFY(openStore());
    db.setTableDisplayNames(names);
    // The total counts from init(): the first signal came from opening, the second follows the
    // store.
    QVERIFY(m_changed->waitFor(2));
    QCOMPARE(db.tableDisplayNames(), readBack);
    QCOMPARE(shownNames(db, 4), shown);

    // The file is read while the store is still open, so the row must already be written when the
    // signal arrives.
    const QList<QVariantList> rows = storedRows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).at(0).toString(), Key);
    QCOMPARE(rows.at(0).at(1).toByteArray(), stored);
    QCOMPARE(rows.at(0).at(2).toString(), QStringLiteral("blob"));

    db.close();
    QVERIFY(db.tableDisplayNames().isEmpty());
    QCOMPARE(shownNames(db, 4), QStringList({"Table1", "Table2", "Table3", "Table4"}));

    QVERIFY(openStore());
    QCOMPARE(db.tableDisplayNames(), readBack);
    QCOMPARE(shownNames(db, 4), shown);
}

void tst_TableDisplayNames::storingTwiceKeepsOneRow()
{
    Database &db = *m_store->db;
    QVERIFY(openStore());
    // Each of the three calls must signal, even the last, which repeats the same names: one signal
    // for opening and three for storing make four.
    db.setTableDisplayNames({"First"});
    db.setTableDisplayNames({"Second", "Third"});
    db.setTableDisplayNames({"Second", "Third"});
    QVERIFY(m_changed->waitFor(4));

    const QList<QVariantList> rows = storedRows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).at(1).toByteArray(), QByteArray("Second;Third"));
    QCOMPARE(db.tableDisplayNames(), QStringList({"Second", "Third"}));
}

void tst_TableDisplayNames::failedWriteKeepsStoredNames()
{
    Database &db = *m_store->db;
    QVERIFY(openStore());
    db.setTableDisplayNames({"Kept"});
    QVERIFY(m_changed->waitFor(2));
    {
        // The row for "Kept" already exists, so the next store has to update it and runs into the
        // trigger. The inner scope destroys the Inspector before that store.
        Inspector inspector(m_fileName);
        QVERIFY(inspector.exec("CREATE TRIGGER refuseUpdate BEFORE UPDATE ON Settings "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }

    // This has to be registered before the write. QtTest also fails the test if the message never
    // appears, so the error report itself is checked.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Unable to write Settings value: .*refused"));
    db.setTableDisplayNames({"Lost"});
    // The reload still tells the receivers.
    QVERIFY(m_changed->waitFor(3));
    QCOMPARE(db.tableDisplayNames(), QStringList{"Kept"});
    QCOMPARE(db.tableDisplayName(1), QStringLiteral("Kept"));
    // value() returns a default for a missing row or column, so an empty table shows up as a
    // mismatch instead of an out-of-range access.
    QCOMPARE(storedRows().value(0).value(1).toByteArray(), QByteArray("Kept"));
}

void tst_TableDisplayNames::closedStoreIgnoresNames()
{
    Database &db = *m_store->db;
    db.setTableDisplayNames({"Never"});
    db.refreshTableDisplayNames();
    // Delivers signals already queued for this thread, so that a stray one would be counted before
    // the check.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(m_changed->count, 0);
    QVERIFY(db.tableDisplayNames().isEmpty());
    QVERIFY(storedRows().isEmpty());

    QVERIFY(openStore());
    db.close();
    db.setTableDisplayNames({"Never"});
    QCoreApplication::sendPostedEvents();
    // The one signal is from opening; neither close() nor the store after it may add another.
    QCOMPARE(m_changed->count, 1);
    QVERIFY(storedRows().isEmpty());
}

void tst_TableDisplayNames::storedValueEndsAtZeroByte()
{
    {
        Inspector inspector(m_fileName);
        // The length is explicit because QByteArray would otherwise stop at the zero byte: 9 bytes
        // of "Rain;Wind", the zero and 11 bytes of "Hidden;More" make 21.
        QVERIFY(inspector.exec("INSERT INTO Settings (key, value) VALUES (:key, :value)",
                               {{":key", Key}, {":value", QByteArray("Rain;Wind\0Hidden;More", 21)}}));
    }
    QVERIFY(openStore());
    QCOMPARE(m_store->db->tableDisplayNames(), QStringList({"Rain", "Wind"}));
}

void tst_TableDisplayNames::refreshRereadsTheFile()
{
    Database &db = *m_store->db;
    QVERIFY(openStore());
    {
        Inspector inspector(m_fileName);
        // The row is added after the first load, so the store cannot know these names until it is
        // told to refresh.
        QVERIFY(inspector.exec("INSERT INTO Settings (key, value) VALUES (:key, :value)",
                               {{":key", Key}, {":value", QByteArray("Outside;Edit")}}));
    }
    db.refreshTableDisplayNames();
    QVERIFY(m_changed->waitFor(2));
    QCOMPARE(db.tableDisplayNames(), QStringList({"Outside", "Edit"}));
    QCOMPARE(db.tableDisplayName(2), QStringLiteral("Edit"));
}

QTEST_GUILESS_MAIN(tst_TableDisplayNames)
#include "tst_TableDisplayNames.moc"
