/*
 * Tests the scan that reads audio files from folders into a table of the catalogue, against a
 * store that works in its own thread. initTestCase builds one tree of good, unreadable and ignored
 * files; init gives each test a new catalogue and an open store. A test starts an operation, lets
 * run() collect its progress, warnings and error into an Outcome, and then reads the file over a
 * separate Inspector connection. Tests of scans that are canceled or fail midway compare the whole
 * table before and after, and use checkStoreStillScans to show that the store is still usable.
 */
#include <QDateTime>
#include <QDir>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

#include "DatabaseTestSupport.h"
#include "StoreHooks.h"
#include "database/Database.h"
#include "tests/audio/AudioFixtures.h"

using namespace DatabaseTest;
using namespace AudioFixtures;

namespace {

// Makes the inherited extractMetaData callable from here, so that scanOfFolderTree can work out
// its expected rows with it.
class Extractor : public Database
{
public:
    using Database::extractMetaData;
};

// One "library: pattern" per line. The last pattern matches any absolute path, so a scan that
// applied the rules to whole paths would file records under Folders; scanOfFolderTree checks that
// there are none.
const QString Rules = QStringLiteral("Doors: ^DOOR_\nWeather: ^(Rain|Wind|Thunder)\nFolders: ^/");

// The columns a scan writes, "|" between them, for comparing rows with
// what the extraction gives.
const QStringList ScannedColumns =
    QStringLiteral("filePath;fileName;fileType;library;description;duration;rating;sampleRate;channelsCount;"
                   "bitsPerSample;originReference;artist;title;album;comments;genre;year;bitrate;playlist")
        .split(';');

// Writes NULL for a null or absent field so that it differs from an empty string; scanOfFolderTree
// has to allow for this with library.
QString rowText(const QVariantMap &fields)
{
    QStringList values;
    for (const QString &column : ScannedColumns) {
        const QVariant value = fields.value(column);
        values << (value.isNull() ? QStringLiteral("NULL") : value.toString());
    }
    return values.join('|');
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class tst_FolderScan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void scanOfFolderTree();
    void batchesAndProgress();
    void rescanUpdatesRecords();
    void rescanOfUnchangedTreeMatchesFullRewrite();
    void samePathTwice();
    void nothingToScan_data();
    void nothingToScan();
    void oddEntriesAreWarnings_data();
    void oddEntriesAreWarnings();
    void cancelBeforeStart();
    void cancelDuringScan_data();
    void cancelDuringScan();
    void writeErrorEndsScan_data();
    void writeErrorEndsScan();
    void failedScanTimeUpdateEndsScan();
    void failedCommitIsRolledBack();
    void missingTable();
    void closedStore();

private:
    QString source(const QString &name) const { return m_sources.filePath(name); }
    // count copies of a short WAV file, "f<n>.wav" in the folder.
    QStringList makeCopies(const QString &folder, int count);
    // The whole of table 1, ids and scan times included.
    QString table() const { return tableText(m_fileName); }
    QStringList tableRows(const QString &where = QString());
    // Every row of table 1 in id order, the scan time given as whether it
    // is the latest one: for comparing two catalogues scanned at two times.
    static QStringList rowsByLatestScan(const QString &fileName);
    // Scans in a store of its own on the file, then closes it.
    Outcome scanInStore(const QString &fileName, const QStringList &paths, const QStringList &onStore = {});
    // The checks inside these two helpers return only from the helper: a failure is recorded, but
    // the calling test goes on.
    void prefill();
    void checkStoreStillScans();

    // The members from here to m_catalogue are set up once and shared, so files that a test adds
    // or changes there stay for later tests. m_fileName and m_store are renewed by init.
    QTemporaryDir m_sources;
    QString m_tree;
    QStringList m_goodFiles;
    QStringList m_unreadable; // "<error>: <path>"
    CatalogueTemplate m_catalogue;
    QString m_fileName;
    QScopedPointer<Threaded<>> m_store;
};

void tst_FolderScan::initTestCase()
{
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("sox");
    REQUIRE_TOOL("id3v2");
    QVERIFY(m_sources.isValid());
    QVERIFY(m_catalogue.create());

    // tree/
    //   DOOR_Slam.wav Rain.WAV Wind.aif Glass.mp3 notes.txt README .hidden.wav
    //   broken.wav empty.mp3 silent.wav loop -> tree   .private/Secret.wav
    //   deeper/Thunder.AIFF deeper/further/DOOR_Creak.wav
    m_tree = source("tree");
    QVERIFY(QDir().mkpath(m_tree + "/deeper/further"));
    QVERIFY(QDir().mkpath(m_tree + "/.private"));
    const QByteArray stereo = wavFile(48000, 2, 16, sine16(48000, 2, 4800, 440.0));
    const QByteArray mono = wavFile(44100, 1, 16, sine16(44100, 1, 2205, 220.0));
    auto file = [this](const QString &name) { return m_tree + "/" + name; };

    // The metadata fields go into the broadcast chunk of the WAV file. scanOfFolderTree expects
    // originator and reference joined as "Studio X REF42".
    QCOMPARE(ffmpegSine("f=440:d=1",
                        {"-c:a", "pcm_s24le", "-write_bext", "1", "-metadata", "description=Heavy door slam",
                         "-metadata", "originator=Studio X", "-metadata", "originator_reference=REF42"},
                        file("DOOR_Slam.wav")),
             QString());
    // The upper-case suffixes here and in Thunder.AIFF show that the walk does not depend on
    // letter case.
    QVERIFY(writeFile(file("Rain.WAV"), stereo));
    QCOMPARE(run("sox", {"-n", "-r", "48000", "-b", "24", "-c", "1", file("Wind.aif"), "synth", "0.5", "sine", "300"}),
             QString());
    QCOMPARE(ffmpegSine("f=440:d=1", {"-c:a", "libmp3lame"}, file("Glass.mp3")), QString());
    QCOMPARE(run("id3v2", {"-c", "Glass breaking", "--TPUB", "Sound Co", file("Glass.mp3")}), QString());
    QCOMPARE(ffmpegSine("f=440:d=1", {"-metadata", "title=Far thunder"}, file("deeper/Thunder.AIFF")), QString());
    QVERIFY(writeFile(file("deeper/further/DOOR_Creak.wav"), mono));
    m_goodFiles = QStringList{file("DOOR_Slam.wav"),
                              file("Rain.WAV"),
                              file("Wind.aif"),
                              file("Glass.mp3"),
                              file("deeper/Thunder.AIFF"),
                              file("deeper/further/DOOR_Creak.wav")};

    // A walk passes over notes.txt and README for their names, and over the next two files for
    // being hidden or in a hidden folder.
    QVERIFY(writeFile(file("notes.txt"), "Recorded on the roof.\n"));
    QVERIFY(writeFile(file("README"), "Library notes.\n"));
    QVERIFY(writeFile(file(".hidden.wav"), stereo));
    QVERIFY(writeFile(file(".private/Secret.wav"), stereo));
    // These three have audio names, so the scan tries them and has to warn. silent.wav is a proper
    // WAV file without samples: it can be read, but the table's constraints refuse its record.
    QVERIFY(writeFile(file("broken.wav"), QByteArray("not audio at all\n").repeated(40)));
    QVERIFY(writeFile(file("empty.mp3"), QByteArray()));
    QVERIFY(writeFile(file("silent.wav"), wavFile(44100, 2, 16, QByteArray())));
    // A link back to the tree itself. A walk that followed it would find the files again, and the
    // totals of 9 and 10 that the tests expect would not hold.
    QVERIFY(QFile::link(m_tree, file("loop")));
    m_unreadable =
        QStringList{"Unable to open input: " + file("broken.wav"), "Unable to open input: " + file("empty.mp3"),
                    "Database constraint violation: " + file("silent.wav")};

    QVERIFY(writeFile(source("copy.wav"), mono));
}

void tst_FolderScan::init()
{
    m_fileName = m_catalogue.copy();
    QVERIFY(!m_fileName.isEmpty());
    m_store.reset(new Threaded<>(m_fileName));
    QVERIFY((*m_store)->open());
}

void tst_FolderScan::cleanup()
{
    // Qt Test also runs this after a failed test, so the store does not stay open into the next
    // one.
    m_store.reset();
}

// Makes f1.wav to f<count>.wav, or takes those that an earlier test or data row left in the
// folder, as the source directory lasts for the whole run. Returns an empty list if a copy fails.
QStringList tst_FolderScan::makeCopies(const QString &folder, int count)
{
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 1; i <= count; ++i) {
        const QString path = QStringLiteral("%1/f%2.wav").arg(folder).arg(i);
        if (!QFileInfo::exists(path) && !QFile::copy(source("copy.wav"), path))
            return QStringList();
        paths << path;
    }
    return paths;
}

QStringList tst_FolderScan::tableRows(const QString &where)
{
    Inspector inspector(m_fileName);
    QStringList rows;
    // Byte order matches the sorted QStringList of the expected rows. The column's own order
    // ignores case and would put deeper/ before DOOR_Slam.wav, as e comes before o.
    const QString statement = QStringLiteral("SELECT %1 FROM MetaData1 %2 ORDER BY filePath COLLATE BINARY")
                                  .arg(ScannedColumns.join(','), where);
    for (const QVariantList &row : inspector.rows(statement)) {
        QVariantMap fields;
        for (int i = 0; i < ScannedColumns.size(); ++i)
            fields.insert(ScannedColumns.at(i), row.at(i));
        rows << rowText(fields);
    }
    return rows;
}

// Two records that no scan here touches, and one of a file that the scans read.
void tst_FolderScan::prefill()
{
    // In a new catalogue these take ids 1 to 3, with Rain.WAV as 3. Scan time 5 is far below a
    // real one, so it tells the records that a scan left alone from those it touched.
    Inspector inspector(m_fileName);
    QVERIFY2(inspector.exec(
                 QStringLiteral("INSERT INTO MetaData1 (filePath, fileName, fileType, library, description, duration, "
                                "rating, sampleRate, channelsCount, bitsPerSample, playlist, scanTimestamp) VALUES "
                                "('/elsewhere/a.wav', 'a.wav', 'wav', 'Kept', 'Kept', 1.0, 70.0, 44100, 1, 16, 1, 5), "
                                "('/elsewhere/b.wav', 'b.wav', 'wav', '', 'Kept', 2.0, 1.0, 44100, 2, 24, 0, 5), "
                                "('%1', 'Rain.WAV', 'wav', 'Mine', 'My rain', 9.0, 99.0, 8000, 1, 8, 1, 5)")
                     .arg(m_tree + "/Rain.WAV")),
             qPrintable(inspector.lastError()));
}

QStringList tst_FolderScan::rowsByLatestScan(const QString &fileName)
{
    Inspector inspector(fileName);
    QStringList rows;
    // The ids are part of the row, so a rescan that replaced a record instead of updating it would
    // show up.
    const QString statement =
        QStringLiteral("SELECT id, %1, scanTimestamp = (SELECT MAX(scanTimestamp) FROM MetaData1) FROM MetaData1 "
                       "ORDER BY id")
            .arg(ScannedColumns.join(','));
    for (const QVariantList &row : inspector.rows(statement)) {
        QStringList values;
        for (const QVariant &value : row)
            values << (value.isNull() ? QStringLiteral("NULL") : value.toString());
        rows << values.join('|');
    }
    return rows;
}

// The extra statements run on the store's own connection, because a TEMP trigger acts only on the
// connection that made it. If the store does not open or a statement fails, there is no scan and
// outcome.error tells why. After the scan m_store is empty, so the caller needs a new store for
// anything further.
Outcome tst_FolderScan::scanInStore(const QString &fileName, const QStringList &paths, const QStringList &onStore)
{
    m_store.reset(new Threaded<>(fileName));
    Outcome outcome;
    if (!(*m_store)->open()) {
        outcome.error = (*m_store)->errorString();
        return outcome;
    }
    outcome.error = execOnStore(m_store->db, onStore);
    if (outcome.error.isEmpty())
        outcome = run((*m_store)->scan(1, paths, Rules));
    m_store.reset();
    return outcome;
}

void tst_FolderScan::checkStoreStillScans()
{
    // deeper/ holds two good files, Thunder.AIFF and further/DOOR_Creak.wav. SQLite refuses a
    // BEGIN inside a transaction, so this scan also shows that the operation before it left none
    // open. Reopening then shows that the result is in the file.
    const Outcome again = run((*m_store)->scan(1, {m_tree + "/deeper"}, Rules));
    QCOMPARE(again.error, QString());
    (*m_store)->close();
    QVERIFY((*m_store)->open());
    Inspector inspector(m_fileName);
    QCOMPARE(
        inspector.column(QStringLiteral("SELECT count(*) FROM MetaData1 WHERE filePath LIKE '%1/deeper/%'").arg(m_tree))
            .value(0)
            .toInt(),
        2);
}

// ---------------------------------------------------------------------------

void tst_FolderScan::scanOfFolderTree()
{
    const QString direct = m_tree + "/notes.txt";
    const qint64 startedAfter = QDateTime::currentMSecsSinceEpoch();
    const Outcome outcome = run((*m_store)->scan(1, {m_tree, direct}, Rules));
    const qint64 endedBefore = QDateTime::currentMSecsSinceEpoch();

    QVERIFY(outcome.ended);
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(outcome.error, QString());
    QVERIFY(outcome.results.isEmpty());
    // A total of -1 comes before the files are counted. The 10 are the six good files, the three
    // unreadable ones and notes.txt, so files that fail count as done.
    QCOMPARE(outcome.progress, Progress({{0, -1}, {0, 10}, {10, 10}}));
    // A file given by its path is read whatever its name.
    QCOMPARE(sorted(outcome.warnings), sorted(m_unreadable + QStringList{"Unable to open input: " + direct}));
    QCOMPARE(outcome.warningSignals, 1);

    // Exactly the good files, as the extraction reads them, with the rules' libraries.
    QStringList expected;
    for (const QString &path : sorted(m_goodFiles)) {
        MetaDataList items{Extractor::extractMetaData(path)};
        Database::applyLibraryEvaluationRules(items, Database::getLibraryEvaluationRules(Rules));
        QVariantMap fields = items.first();
        // The column is NOT NULL, so a file that matches no rule is stored with an empty library,
        // whereas rowText would write the missing field as NULL.
        if (fields.value("library").toString().isEmpty())
            fields.insert("library", "");
        expected << rowText(fields);
    }
    QCOMPARE(tableRows(), expected);

    Inspector inspector(m_fileName);
    QCOMPARE(inspector.column("SELECT library FROM MetaData1 WHERE fileName = 'DOOR_Slam.wav'").value(0).toString(),
             QStringLiteral("Doors"));
    QCOMPARE(inspector.column("SELECT description FROM MetaData1 WHERE fileName = 'DOOR_Slam.wav'").value(0).toString(),
             QStringLiteral("Heavy door slam"));
    QCOMPARE(
        inspector.column("SELECT originReference FROM MetaData1 WHERE fileName = 'DOOR_Slam.wav'").value(0).toString(),
        QStringLiteral("Studio X REF42"));
    QCOMPARE(inspector.column("SELECT library FROM MetaData1 WHERE fileName = 'Glass.mp3'").value(0).toString(),
             QString(""));
    // The folders never name a library.
    QCOMPARE(inspector.column("SELECT count(*) FROM MetaData1 WHERE library = 'Folders'").value(0).toInt(), 0);

    // One scan time for all, read when the scan started.
    const QVariantList times = inspector.column("SELECT DISTINCT scanTimestamp FROM MetaData1");
    QCOMPARE(times.size(), 1);
    QVERIFY(times.first().toLongLong() >= startedAfter);
    QVERIFY(times.first().toLongLong() <= endedBefore);
}

void tst_FolderScan::batchesAndProgress()
{
    const QStringList files = makeCopies(source("hundred"), 100);
    QCOMPARE(files.size(), 100);
    const Outcome outcome = run((*m_store)->scan(1, {source("hundred")}, QString()));
    QCOMPARE(outcome.error, QString());
    // Progress moves in batches of 40 files, the last one holding the remaining 20.
    QCOMPARE(outcome.progress, Progress({{0, -1}, {0, 100}, {40, 100}, {80, 100}, {100, 100}}));
    QVERIFY(outcome.warnings.isEmpty());
    QCOMPARE(outcome.warningSignals, 0);
    Inspector inspector(m_fileName);
    QCOMPARE(inspector.column("SELECT count(*) FROM MetaData1").value(0).toInt(), 100);
    QCOMPARE(inspector.column("SELECT count(*) FROM MetaData1 WHERE library <> ''").value(0).toInt(), 0);
}

void tst_FolderScan::rescanUpdatesRecords()
{
    // The prefilled Rain.WAV has rating 99.0, library Mine, one channel and a playlist mark, so
    // the check of record 3 below can pass only if the scan refreshed those fields.
    prefill();
    QCOMPARE(run((*m_store)->scan(1, {m_tree}, Rules)).error, QString());
    Inspector inspector(m_fileName);
    // Reading the ids in path order before and after the second scan shows whether each record
    // kept its own.
    const QVariantList ids = inspector.column("SELECT id FROM MetaData1 ORDER BY filePath");
    const qint64 firstScan = inspector.column("SELECT max(scanTimestamp) FROM MetaData1").value(0).toLongLong();
    // The earlier record of Rain.WAV was found by its path and refreshed.
    QCOMPARE(inspector
                 .column(QStringLiteral("SELECT count(*) FROM MetaData1 WHERE id = 3 AND rating = 1.0 "
                                        "AND library = 'Weather' AND channelsCount = 2 AND playlist = 0 "
                                        "AND scanTimestamp = %1")
                             .arg(firstScan))
                 .value(0)
                 .toInt(),
             1);

    // The user's changes, and a file changed on disk.
    QVERIFY(inspector.exec("UPDATE MetaData1 SET rating = 80.0, playlist = 1, library = 'Typed', "
                           "description = 'Edited' WHERE fileName <> 'a.wav' AND fileName <> 'b.wav'"));
    // The new contents stay in the shared tree. Later tests need this file to be readable but do
    // not depend on its format.
    QVERIFY(writeFile(m_tree + "/deeper/further/DOOR_Creak.wav", wavFile(96000, 2, 16, sine16(96000, 2, 9600, 440.0))));
    QTest::qWait(2); // a later millisecond for the second scan

    const Outcome again = run((*m_store)->scan(1, {m_tree}, Rules));
    QCOMPARE(again.error, QString());
    QCOMPARE(inspector.column("SELECT id FROM MetaData1 ORDER BY filePath"), ids);
    const qint64 secondScan = inspector.column("SELECT max(scanTimestamp) FROM MetaData1").value(0).toLongLong();
    QVERIFY(secondScan > firstScan);
    QCOMPARE(inspector.column("SELECT sampleRate FROM MetaData1 WHERE fileName = 'DOOR_Creak.wav'").value(0).toInt(),
             96000);
    // a.wav is counted for its rating of 70.0 and its playlist mark; b.wav has the default rating
    // and no mark.
    QCOMPARE(inspector
                 .column("SELECT count(*) FROM MetaData1 WHERE rating <> 1.0 OR playlist <> 0 "
                         "OR library = 'Typed' OR description = 'Edited'")
                 .value(0)
                 .toInt(),
             1); // only a.wav, which no scan read
    // The others outside the scan keep their time and values.
    QCOMPARE(inspector.column("SELECT count(*) FROM MetaData1 WHERE scanTimestamp = 5").value(0).toInt(), 2);

    // The last-scanned view holds the rescanned files.
    QVariantMap lastScanned{{"lastScannedOnly", true}, {"sortField", "filePath"}};
    const Outcome view = run((*m_store)->pullMetaData(1, lastScanned));
    QCOMPARE(view.error, QString());
    QStringList viewed;
    for (const MetaData &item : view.results.value("items").value<MetaDataList>())
        viewed << item.filePath();
    QStringList expected = m_goodFiles;
    expected.sort(Qt::CaseInsensitive);
    QCOMPARE(viewed, expected);

    // A scan of one file: the view holds that one.
    QTest::qWait(2);
    // Just this file gets the new latest time, so the others drop out of the view although their
    // records remain.
    QCOMPARE(run((*m_store)->scan(1, {m_tree + "/Wind.aif"}, Rules)).error, QString());
    const Outcome single = run((*m_store)->pullMetaData(1, lastScanned));
    const MetaDataList items = single.results.value("items").value<MetaDataList>();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().filePath(), m_tree + "/Wind.aif");
}

// A rescan leaves an unchanged file's row alone but for its scan time: the
// table ends exactly as when every record is written again.
void tst_FolderScan::rescanOfUnchangedTreeMatchesFullRewrite()
{
    prefill();
    const QStringList paths{m_tree, source("rewrite")};
    QCOMPARE(makeCopies(source("rewrite"), 90).size(), 90);
    QCOMPARE(run((*m_store)->scan(1, paths, Rules)).error, QString());
    // The store lets go of the file before it is copied and before other connections write to it.
    m_store.reset();

    // A copy in which every scanned record differs from its file, so that
    // the rescan writes each of them again. In both, the user marked one.
    const QString rewritten = m_fileName + QStringLiteral("-rewritten");
    QVERIFY(QFile::copy(m_fileName, rewritten));
    // Time 5 marks the two prefilled records outside the scan, which have to stay as they are.
    // Rain.WAV got a new time from the first scan and is therefore included.
    QVERIFY(Inspector(rewritten).exec("UPDATE MetaData1 SET description = 'Stale' WHERE scanTimestamp <> 5"));
    for (const QString &fileName : {m_fileName, rewritten})
        QVERIFY(Inspector(fileName).exec("UPDATE MetaData1 SET playlist = 1 WHERE fileName = 'Wind.aif'"));
    const QStringList before = rowsByLatestScan(m_fileName);
    QTest::qWait(2); // a later millisecond for the rescans

    // Any rewrite of a record but the marked one would fail the rescan.
    const Outcome rescan = scanInStore(m_fileName, paths,
                                       {"CREATE TEMP TRIGGER test_no_rewrite AFTER UPDATE OF description ON MetaData1 "
                                        "WHEN new.fileName <> 'Wind.aif' BEGIN SELECT RAISE(ABORT, 'rewritten'); END"});
    QCOMPARE(rescan.error, QString());
    // RAISE gives a constraint error, which a scan can report as a warning and carry on, as it
    // does for silent.wav. An empty error alone would therefore not prove that nothing was
    // rewritten.
    QCOMPARE(sorted(rescan.warnings), sorted(m_unreadable));
    const Outcome rewrite = scanInStore(rewritten, paths);
    QCOMPARE(rewrite.error, QString());
    QCOMPARE(sorted(rewrite.warnings), sorted(m_unreadable));

    const QStringList after = rowsByLatestScan(m_fileName);
    QCOMPARE(after, rowsByLatestScan(rewritten));
    QCOMPARE(after.size(), before.size());
    // The mark is undone as before, and every scanned file is in the latest scan.
    QCOMPARE(Inspector(m_fileName).column("SELECT playlist FROM MetaData1 WHERE fileName = 'Wind.aif'"),
             QVariantList{0});
    QCOMPARE(Inspector(m_fileName)
                 .column("SELECT count(*) FROM MetaData1 WHERE scanTimestamp = (SELECT MAX(scanTimestamp) FROM "
                         "MetaData1)")
                 .value(0)
                 .toInt(),
             m_goodFiles.size() + 90);
}

void tst_FolderScan::samePathTwice()
{
    const QString path = m_tree + "/Rain.WAV";
    // In one batch, and in two.
    QStringList paths{path, path};
    // The list is Rain.WAV twice, 45 copies and Rain.WAV again, 48 entries in all. With batches of
    // 40 the first pair falls in the first batch and the last entry in the second. Progress counts
    // the repeats, while the table ends with 46 rows.
    paths << makeCopies(source("twice"), 45) << path;
    const Outcome outcome = run((*m_store)->scan(1, paths, Rules));
    QCOMPARE(outcome.error, QString());
    QVERIFY(outcome.warnings.isEmpty());
    QCOMPARE(outcome.progress, Progress({{0, -1}, {0, 48}, {40, 48}, {48, 48}}));
    Inspector inspector(m_fileName);
    QCOMPARE(inspector.column(QStringLiteral("SELECT count(*) FROM MetaData1 WHERE filePath = '%1'").arg(path))
                 .value(0)
                 .toInt(),
             1);
    QCOMPARE(inspector.column("SELECT count(*) FROM MetaData1").value(0).toInt(), 46);
    // The repeated path took no id of its own.
    QCOMPARE(inspector.column("SELECT max(id) FROM MetaData1").value(0).toInt(), 46);
}

void tst_FolderScan::nothingToScan_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("no path") << QStringList();
    QTest::newRow("missing path") << QStringList{"/no/such/folder", "/no/such/file.wav"};
    QTest::newRow("folder without audio files") << QStringList{QStringLiteral("<sources>/quiet")};
    QTest::newRow("only hidden audio files") << QStringList{QStringLiteral("<sources>/hidden")};
}

void tst_FolderScan::nothingToScan()
{
    QFETCH(QStringList, paths);
    QDir().mkpath(source("quiet"));
    QVERIFY(writeFile(source("quiet/notes.txt"), "nothing\n"));
    QDir().mkpath(source("hidden/.folder"));
    // The sources outlive a data row, so from the second row on the file exists already and
    // QFile::copy, which does not overwrite, returns false.
    QVERIFY(QFile::copy(source("copy.wav"), source("hidden/.take.wav"))
            || QFileInfo::exists(source("hidden/.take.wav")));
    QVERIFY(QFile::copy(source("copy.wav"), source("hidden/.folder/take.wav"))
            || QFileInfo::exists(source("hidden/.folder/take.wav")));
    paths.replaceInStrings("<sources>", m_sources.path());
    prefill();
    const QString before = table();

    const Outcome outcome = run((*m_store)->scan(1, paths, Rules));
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(outcome.error, QStringLiteral("Canceled"));
    QCOMPARE(outcome.progress, Progress({{0, -1}}));
    QCOMPARE(table(), before);
    checkStoreStillScans();
}

// A FIFO blocks whoever opens it until a writer comes, and a name that is
// not valid UTF-8 has no path text that opens it: each is a warning, and
// every record's path opens the file it was read from.
void tst_FolderScan::oddEntriesAreWarnings_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("catalogued");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<QString>("error");

    // The warnings show this character for the byte that cannot be decoded: \xe9 before a dot or
    // at the end of a name is not valid UTF-8, whereas \xc3\xa9 is one letter and makes an
    // ordinary name.
    const QString replaced(QChar::ReplacementCharacter);
    const QString cafe = QString::fromUtf8("caf\xc3\xa9.wav");
    // The FIFO is both in the folder and given directly, yet one warning is expected, and the link
    // to it adds none. The folder with the undecodable name gets one warning, and the file inside
    // it none of its own.
    QTest::newRow("odd names and special files in a folder, a FIFO given directly")
        << QStringList{"odd", "odd/pipe.wav"} << QStringList{cafe, "plain.wav"}
        << QStringList{"File name is not valid UTF-8: <odd>/caf" + replaced + ".wav",
                       "File name is not valid UTF-8: <odd>/dir" + replaced, "Not a regular file: <odd>/pipe.wav"}
        << QString();
    QTest::newRow("only a FIFO") << QStringList{"odd/pipe.wav"} << QStringList()
                                 << QStringList{"Not a regular file: <odd>/pipe.wav"} << QStringLiteral("Canceled");
    // Reading /dev/zero never comes to an end, so it has to be turned down before it is read.
    QTest::newRow("only a device") << QStringList{"/dev/zero"} << QStringList()
                                   << QStringList{"Not a regular file: /dev/zero"} << QStringLiteral("Canceled");
}

void tst_FolderScan::oddEntriesAreWarnings()
{
    QFETCH(QStringList, paths);
    QFETCH(QStringList, catalogued);
    QFETCH(QStringList, warnings);
    QFETCH(QString, error);

    const QString odd = source("odd");
    const QByteArray wav = readFile(source("copy.wav"));
    // Made by the first row and kept for the others, as mkdir, mkfifo and O_EXCL fail on entries
    // that exist.
    if (!QFileInfo::exists(odd)) {
        QVERIFY(QDir().mkpath(odd));
        QVERIFY(writeFile(odd + "/plain.wav", wav));
        QVERIFY(writeFile(odd + QString::fromUtf8("/caf\xc3\xa9.wav"), wav));
        // Names that are not valid UTF-8 can only be made as bytes.
        const QByteArray encoded = QFile::encodeName(odd);
        QCOMPARE(::mkdir(QByteArray(encoded + "/dir\xe9").constData(), 0700), 0);
        for (const QByteArray &name : {QByteArray("/caf\xe9.wav"), QByteArray("/dir\xe9/inside.wav")}) {
            QFile file;
            const int descriptor = ::open(QByteArray(encoded + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            QVERIFY(descriptor >= 0);
            QVERIFY(file.open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
            QCOMPARE(file.write(wav), qint64(wav.size()));
        }
        QCOMPARE(::mkfifo(QByteArray(encoded + "/pipe.wav").constData(), 0600), 0);
        QVERIFY(QFile::link(odd + "/pipe.wav", odd + "/pipe-link.wav"));
    }
    for (QString &path : paths) {
        // Leaves /dev/zero as it is; the other paths are relative to the sources.
        if (!path.startsWith('/'))
            path = source(path);
    }
    warnings.replaceInStrings("<odd>", odd);

    const Outcome outcome = run((*m_store)->scan(1, paths, Rules), {}, 60000);
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.error, error);
    QCOMPARE(sorted(outcome.warnings), sorted(warnings));

    Inspector inspector(m_fileName);
    QStringList stored;
    for (const QVariant &path : inspector.column("SELECT filePath FROM MetaData1")) {
        stored << QFileInfo(path.toString()).fileName();
        // The stored path text has to lead back to the file. The readable files here all hold the
        // same bytes, so one comparison serves for each.
        QCOMPARE(readFile(path.toString()), wav);
    }
    QCOMPARE(sorted(stored), sorted(catalogued));
}

void tst_FolderScan::cancelBeforeStart()
{
    prefill();
    const QString before = table();
    // The queued function keeps the store's thread waiting until the scan has been requested and
    // canceled, so the cancel comes first however the threads are scheduled. Without the release
    // the store would wait forever.
    QSemaphore released;
    QMetaObject::invokeMethod(
        m_store->db, [&released] { released.acquire(); }, Qt::QueuedConnection);
    OperationReply *reply = (*m_store)->scan(1, {m_tree}, Rules);
    reply->cancel();
    released.release();
    const Outcome outcome = run(reply);
    QCOMPARE(outcome.error, QStringLiteral("Canceled"));
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(outcome.progress, Progress({{0, -1}}));
    QCOMPARE(table(), before);
    checkStoreStillScans();
}

void tst_FolderScan::cancelDuringScan_data()
{
    QTest::addColumn<int>("cancelAtFile");
    QTest::addColumn<Progress>("progress");
    // With batches of 40, f100 is in the third one (files 81 to 120), which is finished before the
    // scan stops. f290 is the 291st file, because Rain.WAV is put in before it, and so falls in
    // the eighth and last batch (281 to 300): progress reaches 300 of 300 and the scan still ends
    // as Canceled.
    QTest::newRow("third batch") << 100 << Progress({{0, -1}, {0, 300}, {40, 300}, {80, 300}, {120, 300}});
    QTest::newRow("last batch") << 290
                                << Progress({{0, -1},
                                             {0, 300},
                                             {40, 300},
                                             {80, 300},
                                             {120, 300},
                                             {160, 300},
                                             {200, 300},
                                             {240, 300},
                                             {280, 300},
                                             {300, 300}});
}

// The batch under way is written, then everything is rolled back.
void tst_FolderScan::cancelDuringScan()
{
    QFETCH(int, cancelAtFile);
    QFETCH(Progress, progress);

    // The 299 copies and Rain.WAV make up the 300 files of the expected progress. Rain.WAV is the
    // 151st, in the fourth batch, so only the row that cancels in the last batch gets as far as
    // updating it.
    QStringList files = makeCopies(source("many"), 299);
    QCOMPARE(files.size(), 299);
    files.insert(150, m_tree + "/Rain.WAV"); // stored before: updated, then rolled back
    prefill();
    const QString before = table();
    {
        // Cancels the scan when the chosen file is inserted, which ties the cancel to a place in
        // the work and not to a delay. The enclosing block ends the trigger object before the
        // store is used again.
        CancelTrigger trigger(m_store->db, "AFTER INSERT ON MetaData1",
                              QStringLiteral("new.fileName = 'f%1.wav'").arg(cancelAtFile));
        QCOMPARE(trigger.error(), QString());
        const Outcome outcome = run(trigger.start([&] { return (*m_store)->scan(1, files, Rules); }));
        QVERIFY(outcome.ended);
        QCOMPARE(outcome.finishedCount, 1);
        QCOMPARE(outcome.error, QStringLiteral("Canceled"));
        QCOMPARE(outcome.progress, progress);
    }
    QCOMPARE(table(), before);
    checkStoreStillScans();
}

void tst_FolderScan::writeErrorEndsScan_data()
{
    QTest::addColumn<QStringList>("setUp");
    QTest::addColumn<QStringList>("tearDown");
    QTest::addColumn<QString>("error");

    QTest::newRow("read-only connection")
        << QStringList{"PRAGMA query_only = 1"} << QStringList{"PRAGMA query_only = 0"}
        << "Unable to write MetaData: attempt to write a readonly database";
    // The file may not grow: the long descriptions need new pages.
    QTest::newRow("full disk") << QStringList{"PRAGMA max_page_count = 1"}
                               << QStringList{"PRAGMA max_page_count = 1073741823"}
                               << "Unable to write MetaData: database or disk is full";
}

// A failure that is no constraint violation ends the scan at once and
// leaves the table as it was; the records after it are not written
// outside the transaction.
void tst_FolderScan::writeErrorEndsScan()
{
    QFETCH(QStringList, setUp);
    QFETCH(QStringList, tearDown);
    QFETCH(QString, error);

    // First in the walk, each with a description too long for the pages the file has.
    QStringList paths;
    // 20 characters repeated 4000 times make 80000 bytes, more than a whole page of 65536, so such
    // a text cannot fit into the free space of one existing page.
    const QString comment = QStringLiteral("Rain on a tin roof, ").repeated(4000);
    for (int i = 1; i <= 3; ++i) {
        paths << source(QStringLiteral("Long%1.wav").arg(i));
        if (!QFileInfo::exists(paths.last())) {
            QCOMPARE(ffmpegSine("f=440:d=0.1", {"-c:a", "pcm_s16le", "-metadata", "comment=" + comment}, paths.last()),
                     QString());
        }
    }
    // Short records that might still be stored after the error. On a full disk SQLite may roll
    // back the transaction by itself, and each later insert would then commit on its own;
    // comparing the table with its earlier text would show that.
    paths << makeCopies(source("after-long"), 60);
    prefill();
    const QString before = table();

    QCOMPARE(execOnStore(m_store->db, setUp), QString());
    const Outcome outcome = run((*m_store)->scan(1, paths, Rules));
    QCOMPARE(execOnStore(m_store->db, tearDown), QString());

    QVERIFY(outcome.ended);
    QCOMPARE(outcome.finishedCount, 1);
    QVERIFY2(outcome.error.startsWith(error), qPrintable(outcome.error));
    QCOMPARE(outcome.progress, Progress({{0, -1}, {0, 63}}));
    QVERIFY(outcome.warnings.isEmpty());
    QCOMPARE(table(), before);
    checkStoreStillScans();
}

// Giving a file found by its path the new scan time is a write like the
// others: when it fails with an error that is no constraint violation, the
// scan ends and leaves the table as it was.
void tst_FolderScan::failedScanTimeUpdateEndsScan()
{
    prefill();
    const QString before = table();
    // Rain.WAV is in the table from prefill, so the scan finds it by its path; the five copies are
    // new. Together they make the 6 in the progress.
    const QStringList paths = QStringList{m_tree + "/Rain.WAV"} << makeCopies(source("after-touch"), 5);

    // abs() of the smallest 64-bit integer has no result and raises integer overflow, an ordinary
    // error, whereas RAISE would give a constraint violation and miss the case under test. The
    // value is written as a subtraction because 9223372036854775808 does not fit an integer
    // literal and would be read as a REAL.
    QCOMPARE(execOnStore(m_store->db,
                         {"CREATE TEMP TRIGGER test_touch_fails AFTER UPDATE OF scanTimestamp ON MetaData1 "
                          "BEGIN SELECT abs(-9223372036854775807 - 1); END"}),
             QString());
    const Outcome outcome = run((*m_store)->scan(1, paths, Rules));
    QCOMPARE(execOnStore(m_store->db, {"DROP TRIGGER temp.test_touch_fails"}), QString());

    QVERIFY(outcome.ended);
    QCOMPARE(outcome.finishedCount, 1);
    QVERIFY2(outcome.error.startsWith("Unable to write MetaData: integer overflow"), qPrintable(outcome.error));
    QCOMPARE(outcome.progress, Progress({{0, -1}, {0, 6}}));
    QVERIFY(outcome.warnings.isEmpty());
    QCOMPARE(table(), before);
    checkStoreStillScans();
}

// A reader on another connection keeps the store from committing.
void tst_FolderScan::failedCommitIsRolledBack()
{
    prefill();
    const QString before = table();
    {
        Inspector reader(m_fileName);
        // BEGIN alone takes no lock. The SELECT after it does, and holds it until the COMMIT
        // below, so the store can prepare its changes but not commit them.
        QVERIFY(reader.exec("BEGIN"));
        QCOMPARE(reader.column("SELECT count(*) FROM MetaData1").value(0).toInt(), 3);
        const Outcome outcome = run((*m_store)->scan(1, {m_tree}, Rules));
        QCOMPARE(outcome.finishedCount, 1);
        QVERIFY2(outcome.error.startsWith("Unable to finalize scan transaction: "), qPrintable(outcome.error));
        QVERIFY(outcome.error.size() > QString("Unable to finalize scan transaction: ").size());
        // The read transaction has to end before the store can commit again in
        // checkStoreStillScans.
        QVERIFY(reader.exec("COMMIT"));
    }
    QCOMPARE(table(), before);
    checkStoreStillScans();
}

// Every record would fail alike: the scan ends at the first.
void tst_FolderScan::missingTable()
{
    prefill();
    const QString before = table();
    const Outcome outcome = run((*m_store)->scan(16, {m_tree}, Rules));
    QCOMPARE(outcome.finishedCount, 1);
    QVERIFY2(outcome.error.startsWith("Unable to write MetaData: "), qPrintable(outcome.error));
    QVERIFY2(outcome.error.contains("no such table: MetaData16"), qPrintable(outcome.error));
    // No warnings are expected although the tree holds unreadable files: the scan reports the
    // write error alone. The 9 files in the progress are the six good and the three unreadable
    // ones.
    QVERIFY(outcome.warnings.isEmpty());
    QCOMPARE(outcome.progress, Progress({{0, -1}, {0, 9}}));
    QCOMPARE(table(), before);
    checkStoreStillScans();
}

void tst_FolderScan::closedStore()
{
    (*m_store)->close();
    // Held as functions so that each operation starts only after the one before has ended. On a
    // closed store each must still finish exactly once, with an error, and not leave its caller
    // waiting.
    const QList<std::function<OperationReply *()>> operations{
        [this] { return (*m_store)->scan(1, {m_tree}, Rules); },
        [this] { return (*m_store)->evaluateLibraries(1, Rules); },
        [this] { return (*m_store)->replace(1, {"library"}, "a", "b", Qt::CaseSensitive, QVariantMap()); }};
    for (const auto &operation : operations) {
        const Outcome outcome = run(operation());
        QCOMPARE(outcome.finishedCount, 1);
        QCOMPARE(outcome.error, QStringLiteral("Database is not opened"));
    }
}

QTEST_GUILESS_MAIN(tst_FolderScan)
#include "tst_FolderScan.moc"
