/*
 * Runs MetaDataExporter against a real catalogue database and compares the file it writes, byte
 * for byte, with the expected text. Every test row starts from a fresh copy of a template
 * catalogue, opened through a threaded store, and an empty temporary folder. The rows are inserted
 * straight into the database file by insertSamples() or fill(), then exportTo() runs one export
 * and hands back its Outcome: the error, the progress pairs and how often it finished. The
 * remaining tests cover refused target names, a full disk and a cancel halfway, and look at what
 * is left on disk afterwards.
 */
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

#include "app/MetaDataExporter.h"
#include "database/Database.h"
#include "database/MetaDataColumns.h"
#include "foundation/OperationReply.h"
#include "tests/database/DatabaseTestSupport.h"
#include "tests/database/StoreHooks.h"
#include "RecordsOutTestSupport.h"

using namespace DatabaseTest;

namespace {

// A small tmpfs mounted for one test, unmounted when it goes.
class SmallFileSystem
{
public:
    // The size is passed on as the mount's option string, for example "size=64k". A failure is
    // kept in error() rather than raised, so that a test can skip itself where mounting is not
    // permitted.
    explicit SmallFileSystem(const char *size)
    {
        if (!m_mountPoint.isValid()) {
            m_error = QStringLiteral("No folder to mount on");
            return;
        }
        m_path = QFile::encodeName(m_mountPoint.path());
        if (::mount("tmpfs", m_path.constData(), "tmpfs", 0, size) != 0) {
            m_error = QStringLiteral("Cannot mount a small tmpfs: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            // An empty path tells the destructor that there is nothing to unmount.
            m_path.clear();
        }
    }

    // The body runs before m_mountPoint is destroyed, so the temporary folder is an ordinary one
    // again by the time it is removed. MNT_DETACH lets the unmount succeed even while a file on it
    // is still open.
    ~SmallFileSystem()
    {
        if (!m_path.isEmpty())
            ::umount2(m_path.constData(), MNT_DETACH);
    }

    QString error() const { return m_error; }
    QString filePath(const QString &name) const { return m_mountPoint.filePath(name); }

    // Fills every free block, so that the next byte written fails.
    bool fill()
    {
        QFile filler(filePath(QStringLiteral("filler")));
        // Unbuffered, so that each write reaches the file system and its result shows whether
        // there was room. With a buffer, the writes would seem to succeed and the loops below
        // would not end at the right moment.
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray block(4096, 'x');
        while (filler.write(block) > 0) { }
        // The last partial block.
        while (filler.write(block.left(1)) > 0) { }
        // True means that the filler could be opened and was written until a single byte no longer
        // fitted. The filler stays on the mount and keeps it full.
        return true;
    }

private:
    QTemporaryDir m_mountPoint;
    QByteArray m_path;
    QString m_error;
};

QString noSpaceText()
{
    // Asked of the system instead of spelled out, so that the expected text follows the wording of
    // the platform and its locale.
    return QString::fromLocal8Bit(strerror(ENOSPC));
}

QByteArray readAll(const QString &fileName)
{
    QFile file(fileName);
    // The marker keeps a file that cannot be opened apart from an empty one, so a missing export
    // shows up as such in a failed comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

bool writeFile(const QString &fileName, const QByteArray &content)
{
    QFile file(fileName);
    // WriteOnly truncates a file that is already there, and a short write counts as a failure.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

class tst_MetaDataExporter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void exportedBytes_data();
    void exportedBytes();
    void fieldsKeepOnlyRecordFields();
    void manyRecordsInPages();
    void refusedNames_data();
    void refusedNames();
    void dataFolderRefused_data();
    void dataFolderRefused();
    void replacesAnExistingFile();
    void fullDisk_data();
    void fullDisk();
    void canceledKeepsWhatWasWritten();

private:
    void insertSamples();
    void fill(int count);
    Outcome exportTo(const QString &fileName, const QStringList &fields, const QVariantMap &parameters = QVariantMap());

    CatalogueTemplate m_catalogue;
    QString m_fileName;
    // The arrow operator reaches the store's own calls such as open(), while the db member is the
    // Database that the exporter is given.
    QScopedPointer<Threaded<>> m_store;
    QScopedPointer<QTemporaryDir> m_folder;
};

void tst_MetaDataExporter::initTestCase()
{
    QVERIFY(m_catalogue.create());
}

// Called before each data row, not just once per test function, so no row sees records or files
// left by another.
void tst_MetaDataExporter::init()
{
    m_fileName = m_catalogue.copy();
    QVERIFY(!m_fileName.isEmpty());
    m_store.reset(new Threaded<>(m_fileName));
    QVERIFY((*m_store)->open());
    m_folder.reset(new QTemporaryDir);
    QVERIFY(m_folder->isValid());
}

void tst_MetaDataExporter::cleanup()
{
    m_store.reset();
    m_folder.reset();
}

// Three records with every column set, ids 1 to 3. By file name they sort
// a.aif, Door Slam.wav, Grüße ドア.mp3 (ids 3, 1, 2).
void tst_MetaDataExporter::insertSamples()
{
    Inspector inspector(m_fileName);
    const QString insert = QStringLiteral(
        "INSERT INTO MetaData1 (filePath, fileName, fileType, library, description, duration, rating, "
        "sampleRate, channelsCount, bitsPerSample, originReference, artist, title, album, comments, genre, "
        "year, bitrate, playlist, scanTimestamp) VALUES (:filePath, :fileName, :fileType, :library, "
        ":description, :duration, :rating, :sampleRate, :channelsCount, :bitsPerSample, :originReference, "
        ":artist, :title, :album, :comments, :genre, :year, :bitrate, :playlist, :scanTimestamp)");
    // A null of type String is bound as SQL NULL. The second record uses it where the third has
    // empty strings, which lets the export show that both come out as an empty field.
    const QVariant null(QVariant::String);
    const QList<QVariantMap> rows{
        {{":filePath", "/sfx/Door Slam.wav"},
         {":fileName", "Door Slam.wav"},
         {":fileType", "wav"},
         {":library", "Doors"},
         {":description", "Heavy\tdoor slam"},
         {":duration", 61.2},
         {":rating", 42.5},
         {":sampleRate", 48000},
         {":channelsCount", 2},
         {":bitsPerSample", 24},
         {":originReference", "BBC 123"},
         {":artist", "Crew"},
         {":title", "Slam"},
         {":album", "Doors Vol 1"},
         {":comments", "take one\ntake two"},
         {":genre", "Foley"},
         {":year", "1999"},
         {":bitrate", "1536"},
         {":playlist", 1},
         {":scanTimestamp", 777}},
        {{":filePath", QString::fromUtf8("/sfx/Grüße ドア.mp3")},
         {":fileName", QString::fromUtf8("Grüße ドア.mp3")},
         {":fileType", "mp3"},
         {":library", ""},
         {":description", "line\r\nbreak\rand\n\nmore"},
         {":duration", 0.5},
         {":rating", 100.0},
         {":sampleRate", 44100},
         {":channelsCount", 1},
         {":bitsPerSample", 16},
         {":originReference", null},
         {":artist", null},
         {":title", null},
         {":album", null},
         {":comments", null},
         {":genre", null},
         {":year", null},
         {":bitrate", "320"},
         {":playlist", 0},
         {":scanTimestamp", 778}},
        {{":filePath", "/sfx/a.aif"},
         {":fileName", "a.aif"},
         {":fileType", "aif"},
         {":library", "Ambience"},
         {":description", "Wind & <b>gusts</b>"},
         {":duration", 3600.0},
         {":rating", 0.0},
         {":sampleRate", 96000},
         {":channelsCount", 6},
         {":bitsPerSample", 32},
         {":originReference", ""},
         {":artist", ""},
         {":title", ""},
         {":album", ""},
         {":comments", "\t"},
         {":genre", ""},
         {":year", ""},
         {":bitrate", ""},
         {":playlist", 1},
         {":scanTimestamp", 778}},
    };
    // The statement names no id, so the order of this list decides the ids. Moving a row would
    // change the expected bytes in most of the tests that use the samples.
    for (const QVariantMap &row : rows)
        QVERIFY2(inspector.exec(insert, row), qPrintable(inspector.lastError()));
}

// The last two arguments are SQL expressions over the record number i. The final one makes the
// duration i seconds, which manyRecordsInPages() relies on when it checks single lines.
void tst_MetaDataExporter::fill(int count)
{
    RecordsOutTest::insertNumberedRecords(m_fileName, count, QStringLiteral("'d' || i"), QStringLiteral("i"));
}

// Leaving out the parameters exports the whole table in id order. The exporter is local to this
// call, so run() has to see the operation end before the exporter is destroyed.
Outcome tst_MetaDataExporter::exportTo(const QString &fileName, const QStringList &fields,
                                       const QVariantMap &parameters)
{
    MetaDataExporter exporter;
    exporter.setDatabase(m_store->db, 1);
    exporter.setViewParameters(parameters);
    exporter.setFileName(fileName);
    exporter.setFields(fields);
    return run(exporter.start());
}

// ---------------------------------------------------------------------------

void tst_MetaDataExporter::exportedBytes_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QVariantMap>("parameters");
    QTest::addColumn<QByteArray>("expected");

    // A sortOrder of 0 is ascending and 1 descending, as in Qt::SortOrder. The name sort ignores
    // case: by plain byte order "Door Slam.wav" would come before "a.aif".
    const QVariantMap byName{{"sortField", "fileName"}, {"sortOrder", 0}};

    // Tabs and line breaks inside a value become blanks, or they would split the record. A CR LF
    // pair gives one blank but two line feeds give two, so "line\r\nbreak\rand\n\nmore" turns into
    // "line break and  more". The literals are cut after \x9f because the following "e" would
    // otherwise be read as another hex digit.
    QTest::newRow("every column, in the order given, sorted by name")
        << MetaDataColumns::all() << byName
        << QByteArray("id\tfilePath\tfileName\tfileType\tlibrary\tdescription\tduration\trating\tsampleRate\t"
                      "channelsCount\tbitsPerSample\toriginReference\tartist\ttitle\talbum\tcomments\tgenre\t"
                      "year\tbitrate\tplaylist\tscanTimestamp\n"
                      "3\t/sfx/a.aif\ta.aif\taif\tAmbience\tWind & <b>gusts</b>\t60:00\t0\t96000\t6\t32\t"
                      "\t\t\t\t \t\t\t\t1\t778\n"
                      "1\t/sfx/Door Slam.wav\tDoor Slam.wav\twav\tDoors\tHeavy door slam\t01:02\t42.5\t48000\t"
                      "2\t24\tBBC 123\tCrew\tSlam\tDoors Vol 1\ttake one take two\tFoley\t1999\t1536\t1\t777\n"
                      "2\t/sfx/Gr\xc3\xbc\xc3\x9f"
                      "e \xe3\x83\x89\xe3\x82\xa2.mp3\tGr\xc3\xbc\xc3\x9f"
                      "e \xe3\x83\x89\xe3\x82\xa2.mp3\tmp3\t\tline break and  more\t00:01\t100\t44100\t"
                      "1\t16\t\t\t\t\t\t\t\t320\t0\t778\n");
    // Durations are rounded up to whole seconds and shown as minutes and seconds without hours:
    // 61.2 gives 01:02, 0.5 gives 00:01 and 3600 gives 60:00.
    QTest::newRow("a name that is no field is dropped") << QStringList{"duration", "noSuchField", "id"} << QVariantMap()
                                                        << QByteArray("duration\tid\n01:02\t1\n00:01\t2\n60:00\t3\n");
    // "ID", "Rating" and "error" match no column exactly and are dropped, which leaves the two
    // "rating" entries. A whole number is written without decimals, so 100.0 becomes 100.
    QTest::newRow("names are case-sensitive; duplicates stay")
        << QStringList{"ID", "rating", "Rating", "rating", "error"} << QVariantMap()
        << QByteArray("rating\trating\n42.5\t42.5\n100\t100\n0\t0\n");
    // The sort field need not be exported: durations 3600, 61.2 and 0.5 put aif before wav before
    // mp3 although only the type is written.
    QTest::newRow("the view's sort, descending")
        << QStringList{"fileType"} << QVariantMap{{"sortField", "duration"}, {"sortOrder", 1}}
        << QByteArray("fileType\naif\nwav\nmp3\n");
    // Records 1 and 3 have playlist set to 1, record 2 has 0.
    QTest::newRow("the view's filter") << QStringList{"id", "fileName"} << QVariantMap{{"playlistOnly", true}}
                                       << QByteArray("id\tfileName\n1\tDoor Slam.wav\n3\ta.aif\n");
    // No description contains the lookup text, so no record is written, yet the export still
    // succeeds and leaves a file.
    QTest::newRow("an empty view gives the header alone")
        << QStringList{"id", "library"}
        << QVariantMap{{"lookup", "nowhere"}, {"lookupFields", QStringList{"description"}}}
        << QByteArray("id\tlibrary\n");
    // One line feed for the header and three for the records make the four expected bytes.
    QTest::newRow("no fields: an empty header and one empty line per record")
        << QStringList() << QVariantMap() << QByteArray("\n\n\n\n");
}

void tst_MetaDataExporter::exportedBytes()
{
    QFETCH(QStringList, fields);
    QFETCH(QVariantMap, parameters);
    QFETCH(QByteArray, expected);

    insertSamples();
    const QString target = m_folder->filePath("out.txt");
    const Outcome outcome = exportTo(target, fields, parameters);
    QCOMPARE(outcome.error, QString());
    // The reply has to finish exactly once, on success as well as on failure.
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(readAll(target), expected);
}

// The filtering happens in setFields() itself, so it can be read back without a database or an
// export. The order and the repeated "year" survive, while the empty name goes with the unknown
// ones.
void tst_MetaDataExporter::fieldsKeepOnlyRecordFields()
{
    MetaDataExporter exporter;
    exporter.setFields({"year", "", "nope", "id", "year", "error"});
    QCOMPARE(exporter.fields(), (QStringList{"year", "id", "year"}));
    exporter.setFileName("/tmp/x.txt");
    QCOMPARE(exporter.fileName(), QString("/tmp/x.txt"));
}

void tst_MetaDataExporter::manyRecordsInPages()
{
    // More than the 10,000 records of one page, so the export has to join two pages without a gap
    // or a repeat.
    fill(12000);
    const QString target = m_folder->filePath("many.txt");
    const Outcome outcome = exportTo(target, {"id", "duration"});
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.progress.last(), qMakePair(12000, 12000));
    const QList<QByteArray> lines = readAll(target).split('\n');
    QCOMPARE(lines.size(), 12002); // header, records, and the empty rest after the last line feed
    QCOMPARE(lines.first(), QByteArray("id\tduration"));
    QCOMPARE(lines.at(1), QByteArray("1\t00:01"));
    QCOMPARE(lines.at(10001), QByteArray("10001\t166:41"));
    QCOMPARE(lines.at(12000), QByteArray("12000\t200:00"));
    QCOMPARE(lines.last(), QByteArray());
}

void tst_MetaDataExporter::refusedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");

    QTest::newRow("a bare file name") << "out.txt" << QString(MetaDataExporter::InvalidFileNameError).arg("out.txt");
    QTest::newRow("a relative path") << "sub/out.txt"
                                     << QString(MetaDataExporter::InvalidFileNameError).arg("sub/out.txt");
    QTest::newRow("no name") << "" << QString(MetaDataExporter::InvalidFileNameError).arg("");
    QTest::newRow("a blank") << " " << QString(MetaDataExporter::InvalidFileNameError).arg(" ");
    // The %1 is still open when arg() puts this text into the message. It is resolved later in
    // refusedNames(), by the same replacement in the name and in the error, because the folder
    // differs for each row.
    const QString missing = "%1/missing/out.txt";
    QTest::newRow("a folder that does not exist") << missing << QString(MetaDataExporter::OpenError).arg(missing);
    // The name is the temporary folder itself, which exists but cannot be opened as a file for
    // writing.
    QTest::newRow("a folder") << "%1" << QString(MetaDataExporter::OpenError).arg("%1");
}

void tst_MetaDataExporter::refusedNames()
{
    QFETCH(QString, name);
    QFETCH(QString, error);

    insertSamples();
    // Relative names are looked at from the folder, to see nothing is written there.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_folder->path()));
    name.replace("%1", m_folder->path());
    error.replace("%1", m_folder->path());
    const Outcome outcome = exportTo(name, {"id"});
    // Restored before the comparisons, since a failing QCOMPARE returns at once and would leave
    // later tests with a current folder that has been removed.
    QDir::setCurrent(previous);

    QCOMPARE(outcome.error, error);
    // Each progress pair is a value and its total; {0, -1} is the state before the records are
    // counted.
    QCOMPARE(outcome.finishedCount, 1);
    // Nothing was counted, nothing created.
    QCOMPARE(outcome.progress, (Progress{{0, -1}}));
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void tst_MetaDataExporter::dataFolderRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refused");

    // %1 is the data folder, %2 a folder outside it.
    QTest::newRow("the catalogue") << "%1/KelvatroneDB.dat" << true;
    QTest::newRow("a new file in the data folder") << "%1/export.txt" << true;
    QTest::newRow("a backup inside it") << "%1/Backup/2026-12-28-10-00-00-000/KelvatroneDB.dat" << true;
    // %3 is the data folder's own name, so the path leaves the folder and enters it again. It
    // names the same file, although the text differs from the plain path.
    QTest::newRow("the catalogue by a path through its parent") << "%1/../%3/KelvatroneDB.dat" << true;
    QTest::newRow("the catalogue by a symbolic link") << "%2/link-to-catalogue" << true;
    // The target does not exist yet, so the link can only be followed through the folder that is
    // to hold it.
    QTest::newRow("a file in a linked data folder") << "%2/linked-data/new.txt" << true;
    // Comparing the start of the path without a separator would take "<data folder>-other" for
    // part of the data folder and wrongly refuse it.
    QTest::newRow("a sibling whose name starts alike") << "%1-other/out.txt" << false;
}

void tst_MetaDataExporter::dataFolderRefused()
{
    QFETCH(QString, name);
    QFETCH(bool, refused);

    insertSamples();
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::DataLocation);
    QVERIFY(!dataFolder.isEmpty());
    // The data folder is not inside m_folder and outlasts a single row. mkpath() also succeeds
    // when the folder is already there, so every row can run this setup again.
    QVERIFY(QDir().mkpath(dataFolder + "/Backup/2026-12-28-10-00-00-000"));
    QVERIFY(QDir().mkpath(dataFolder + "-other"));
    const QByteArray content("SQLite format 3");
    QVERIFY(writeFile(dataFolder + "/KelvatroneDB.dat", content));
    QVERIFY(writeFile(dataFolder + "/Backup/2026-12-28-10-00-00-000/KelvatroneDB.dat", content));
    QFile::remove(m_folder->filePath("link-to-catalogue"));
    // The first argument is the existing file, the second the link to create.
    QVERIFY(QFile::link(dataFolder + "/KelvatroneDB.dat", m_folder->filePath("link-to-catalogue")));
    QVERIFY(QFile::link(dataFolder, m_folder->filePath("linked-data")));

    name.replace("%1", dataFolder).replace("%2", m_folder->path()).replace("%3", QFileInfo(dataFolder).fileName());
    const Outcome outcome = exportTo(name, {"id"});
    if (refused) {
        // The message quotes the name as it was passed in, not the path it resolves to.
        QCOMPARE(outcome.error, QString(MetaDataExporter::DataFolderError).arg(name));
        QCOMPARE(outcome.progress, (Progress{{0, -1}}));
    } else {
        QCOMPARE(outcome.error, QString());
        QCOMPARE(readAll(name), QByteArray("id\n1\n2\n3\n"));
    }
    // Nothing in the data folder changed.
    QCOMPARE(readAll(dataFolder + "/KelvatroneDB.dat"), content);
    QCOMPARE(readAll(dataFolder + "/Backup/2026-12-28-10-00-00-000/KelvatroneDB.dat"), content);
    // The listing is sorted by name and has to hold exactly these two entries, so a stray
    // export.txt or new.txt in the data folder would be caught too.
    QCOMPARE(QDir(dataFolder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             (QStringList{"Backup", "KelvatroneDB.dat"}));
    // The sibling folder lies outside m_folder, so the temporary folder's removal does not take it
    // along.
    QVERIFY(QDir(dataFolder + "-other").removeRecursively());
}

void tst_MetaDataExporter::replacesAnExistingFile()
{
    insertSamples();
    const QString target = m_folder->filePath("out.txt");
    // Far longer than the nine bytes of the new export, so any part of the old content that was
    // not truncated would show after the last record.
    QVERIFY(writeFile(target, QByteArray(10000, 'z')));
    const Outcome outcome = exportTo(target, {"id"});
    QCOMPARE(outcome.error, QString());
    QCOMPARE(readAll(target), QByteArray("id\n1\n2\n3\n"));
}

void tst_MetaDataExporter::fullDisk_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("fullBefore");

    // Lines averaging 22 bytes are enough: 3000 of them make 66,000 bytes, more than the 65,536 of
    // the mount. All records still fit in one page.
    QTest::newRow("fills up while the records are written") << 3000 << false;
    QTest::newRow("full from the start: the header fails") << 3 << true;
}

void tst_MetaDataExporter::fullDisk()
{
    QFETCH(int, records);
    QFETCH(bool, fullBefore);

    // Declared before the export runs, so the mount outlives it.
    SmallFileSystem disk("size=64k");
    if (!disk.error().isEmpty())
        QSKIP(qPrintable(disk.error()));
    if (fullBefore)
        QVERIFY(disk.fill());
    // The catalogue is not on the small disk, so the records can be inserted even when that disk
    // is already full.
    fill(records);

    const QString target = disk.filePath("out.txt");
    const Outcome outcome = exportTo(target, {"id", "filePath", "fileName", "description", "duration"});
    QCOMPARE(outcome.error, QString(MetaDataExporter::WriteError).arg(target, noSpaceText()));
    QCOMPARE(outcome.finishedCount, 1);
    // The walk stopped on its first page, or before counting.
    QCOMPARE(outcome.progress, fullBefore ? (Progress{{0, -1}}) : (Progress{{0, -1}, {0, records}}));
}

void tst_MetaDataExporter::canceledKeepsWhatWasWritten()
{
    fill(10500);
    const QString target = m_folder->filePath("out.txt");
    MetaDataExporter exporter;
    exporter.setDatabase(m_store->db, 1);
    exporter.setFileName(target);
    exporter.setFields({"id"});
    // exportTo() does not fit here, because the reply is needed between start() and run() to
    // attach the cancel.
    OperationReply *reply = exporter.start();
    // The first full page cancels the walk.
    connect(reply, &OperationReply::progress, reply, [reply](int value) {
        // The value reaches 10000 only once the first page has been handled, so its records are
        // already part of the file when the cancel comes.
        if (value == 10000)
            reply->cancel();
    });
    const Outcome outcome = run(reply);
    QCOMPARE(outcome.error, QString(MetaDataHandler::CanceledError));
    const QList<QByteArray> lines = readAll(target).split('\n');
    // The header, 10,000 records and the empty rest after the last line feed. The file is kept,
    // ends on a whole line and has nothing from the second page.
    QCOMPARE(lines.size(), 10002);
    QCOMPARE(lines.at(10000), QByteArray("10000"));
}

// No window system is needed, so a core application is enough. The moc output is included below
// because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(tst_MetaDataExporter)
#include "tst_MetaDataExporter.moc"
