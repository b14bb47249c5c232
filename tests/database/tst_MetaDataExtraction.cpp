/*
 * Checks how an audio file becomes a MetaData record, at two levels. Files made with ffmpeg, sox,
 * id3v2 and the fixture writers go through the whole extraction, while hand-written decoder and
 * tag maps go straight to the step that chooses each field, so its order of preference can be
 * tried without files. initTestCase() has to run first, since it writes the readable files to a
 * temporary folder and fills the table that the generated-file test indexes. Unreadable input must
 * give an error record instead of a null one, and the last test checks that such records are kept
 * when a list is built.
 */
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include "database/Database.h"
#include "tests/audio/AudioFixtures.h"
#include "tests/audio/HostileHeaders.h"

using namespace AudioFixtures;

namespace {

// Reaches the extraction the way the scan does.
class Extractor : public Database
{
public:
    using Database::extractMetaData;
};

// One readable file: how to make it and what its record must hold. The recipe is stored with the
// expectations, and initTestCase() runs it before generatedFiles() reads the result.
struct FileCase
{
    QString fileName;
    std::function<QString(const QString &path)> make; // an error text, empty on success
    QString description;
    QString originReference;
    // The suffix in lower case, whatever the case in the file name; empty without a suffix.
    QString fileType;
    // Seconds, compared with a tolerance of 0.001.
    double duration;
    int sampleRate;
    int channels;
    int bits;
    QVariantMap others; // further fields to compare
};

// Puts the path first and makes the output options optional, so table rows stay short. Like the
// other makers it returns an error text that is empty on success.
QString sine(const QString &path, const QString &parameters, const QStringList &output = {})
{
    return ffmpegSine(parameters, output, path);
}

// Starts the output options with the codec; further options follow it.
QStringList pcm(const char *codec, const QStringList &more = {})
{
    return QStringList{QStringLiteral("-c:a"), QLatin1String(codec)} + more;
}

// The -n stands for no input file. The format options stand before the path, so they describe the
// output file, and the synth effect after it supplies half a second of a 440 Hz sine.
QString soxSine(const QString &path, const QStringList &format)
{
    return run(QStringLiteral("sox"), QStringList{QStringLiteral("-n")} + format
                                          + QStringList{path, "synth", "0.5", "sine", "440"});
}

// Takes the result of the step that made the file: an error from there is passed on unchanged, and
// the tag chunk is added only to a file that was written.
QString tagged(const QString &error, const QString &path, const Id3Fields &fields)
{
    if (!error.isEmpty())
        return error;
    return addId3Chunk(path, fields) ? QString() : QStringLiteral("cannot tag ") + path;
}

// The fields that a record built from probe maps must have, others at defaults.
struct MapCase
{
    QString path;
    // Stream properties have plain keys such as "sampleRate"; texts from the container have the
    // prefix "metadata/".
    QVariantMap decoder;
    // Texts from the tag reader, under keys without a prefix, so the same field can be present in
    // both maps.
    QVariantMap tags;
    // Keyed like the map form of a record; fieldPreferences() compares just the keys listed here.
    QVariantMap expected;
};

// Common starting point of most rows; a row states only what differs from it.
const QVariantMap wavProperties{{"format", "wav"}, {"sampleRate", 48000}, {"channelsCount", 2},
                                {"bitsPerSample", 24}, {"duration", 2.5}};

// Entries of the second map replace those of the first. The first is taken by value, so
// wavProperties itself stays as it is.
QVariantMap with(QVariantMap map, const QVariantMap &more)
{
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// The new format replaces "wav" first and the further entries are laid over that, so they have the
// last word.
QVariantMap withFormat(const QString &format, const QVariantMap &more = {})
{
    return with(with(wavProperties, {{"format", format}}), more);
}

} // namespace

Q_DECLARE_METATYPE(MapCase)
Q_DECLARE_METATYPE(HostileHeaders::Header)

class tst_MetaDataExtraction : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once, before the first data function; if it fails, the tests below are
    // not run.
    void initTestCase();

    void generatedFiles_data();
    void generatedFiles();
    void unreadableFiles_data();
    void unreadableFiles();
    void hostileHeaders_data();
    void hostileHeaders();
    void fieldPreferences_data();
    void fieldPreferences();
    void reduceKeepsRecords();

private:
    QString path(const QString &fileName) const { return m_dir.filePath(fileName); }

    // Deletes the folder and the files in it when the test object is destroyed.
    QTemporaryDir m_dir;
    // Filled once by initTestCase() and not changed later, so an index stays a valid handle for a
    // row.
    QVector<FileCase> m_cases;
};

void tst_MetaDataExtraction::initTestCase()
{
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("sox");
    REQUIRE_TOOL("id3v2");
    QVERIFY(m_dir.isValid());

    const QStringList s16 = pcm("pcm_s16le");
    // 4800 frames at 48000 Hz last 0.1 s, the duration expected of the rows that write these
    // bytes.
    const QByteArray stereoWav = wavFile(48000, 2, 16, sine16(48000, 2, 4800, 440.0));
    // Turns the success flag of writeFile() into the error text that a maker has to return.
    auto writeWav = [](const QString &p, const QByteArray &bytes) {
        return writeFile(p, bytes) ? QString() : QStringLiteral("cannot write ") + p;
    };
    // The description a record falls back to when neither tags nor container offer one: "u8.wav"
    // gives "u8.wav (No description found)".
    auto none = [](const QString &name) { return name + QStringLiteral(" (No description found)"); };

    // The makers capture by value because they are stored in m_cases, which outlives the local
    // variables of this function.
    m_cases = {
        {"plain.wav", [=](const QString &p) { return sine(p, "f=440:d=1", s16); },
         none("plain.wav"), QString(), "wav", 1.0, 44100, 1, 16,
         {{"rating", 1.0}, {"title", QString()}, {"comments", QString()}, {"year", QString()}}},
        {"broadcast.wav",
         [=](const QString &p) {
             // The one description has to arrive both as description and as comments, and the
             // originator and its reference are joined with a space.
             return sine(p, "f=440:d=2:sample_rate=48000",
                         pcm("pcm_s24le", {"-ac", "2", "-write_bext", "1", "-metadata",
                                                     "description=Door slam, heavy", "-metadata",
                                                     "originator=Studio X", "-metadata",
                                                     "originator_reference=USID-REF-0001"}));
         },
         "Door slam, heavy", "Studio X USID-REF-0001", "wav", 2.0, 48000, 2, 24,
         {{"comments", "Door slam, heavy"}}},
        {"info.wav",
         [=](const QString &p) {
             // The blanks around the comment are deliberate: they must survive in both description
             // and comments. The encoded_by text becomes the origin reference, and the date
             // supplies the year.
             return sine(p, "f=440:d=1",
                         pcm("pcm_s16le", {"-metadata", "title=Rain", "-metadata", "artist=Field Crew",
                                                     "-metadata", "album=Weather", "-metadata",
                                                     "comment= Light rain on a roof ", "-metadata",
                                                     "genre=Ambience", "-metadata", "date=2001", "-metadata",
                                                     "encoded_by=Rain Dept"}));
         },
         // TagLib reads no INFO chunk here; only a tag comment is trimmed.
         " Light rain on a roof ", "Rain Dept", "wav", 1.0, 44100, 1, 16,
         {{"title", "Rain"}, {"artist", "Field Crew"}, {"album", "Weather"}, {"genre", "Ambience"},
          {"comments", " Light rain on a roof "}, {"year", "2001"}}},
        {"id3.mp3",
         [=](const QString &p) {
             // MP3 stores whole frames of 1152 samples, so one second of sound grows with the
             // encoder's padding to 40 frames: 46080 / 44100 = 1.0449 s. The bitrate field stays
             // empty despite the 128k setting, since it is taken from texts, not from the stream.
             const QString error = sine(p, "f=440:d=1", {"-c:a", "libmp3lame", "-b:a", "128k"});
             // Stops before tagging, so that the reason from ffmpeg is reported and not a later
             // failure of id3v2.
             if (!error.isEmpty())
                 return error;
             // Publisher and TOAL text are both set, giving "Sound Co Vol 3"; the encoded-by value
             // "Mastering Ltd" is then left out.
             return run("id3v2", {"-t", "Glass Break", "-a", "Foley Team", "-A", "Household", "-c",
                                  "Bottle smashed on tiles", "-y", "1999", "--TCON", "Foley", "--TPUB",
                                  "Sound Co", "--TOAL", "Vol 3", "--TENC", "Mastering Ltd", p});
         },
         "Bottle smashed on tiles", "Sound Co Vol 3", "mp3", 1.0449, 44100, 1, 32,
         {{"title", "Glass Break"}, {"artist", "Foley Team"}, {"album", "Household"}, {"genre", "Foley"},
          {"year", "1999"}, {"comments", "Bottle smashed on tiles"}, {"bitrate", QString()}}},
        // Without a publisher, the encoded-by value; no broadcast-wave reference in an MP3.
        {"encoded.mp3",
         [=](const QString &p) {
             const QString error = sine(p, "f=440:d=1", {"-c:a", "libmp3lame"});
             if (!error.isEmpty())
                 return error;
             // The genre is set to show that an MP3 does not use it as a description: the record
             // keeps the fallback text while its genre field reads "Foley".
             return run("id3v2", {"--TENC", "Mastering Ltd", "--TCON", "Foley", p});
         },
         none("encoded.mp3"), "Mastering Ltd", "mp3", 1.0449, 44100, 1, 32, {{"genre", "Foley"}}},
        {"named.aiff",
         [=](const QString &p) {
             // Comment and title are both present, and the comment becomes the description; the
             // next row has a title alone, which then takes its place.
             return sine(p, "f=440:d=1", {"-metadata", "title=Thunder", "-metadata", "comment=Distant thunder roll"});
         },
         "Distant thunder roll", QString(), "aiff", 1.0, 44100, 1, 16,
         {{"title", "Thunder"}, {"comments", "Distant thunder roll"}}},
        {"title-only.aiff", [=](const QString &p) { return sine(p, "f=440:d=1", {"-metadata", "title=Thunder"}); },
         "Thunder", QString(), "aiff", 1.0, 44100, 1, 16, {{"title", "Thunder"}}},
        {"genre.aif", [=](const QString &p) { return tagged(sine(p, "f=440:d=1"), p, {{}, {}, {}, "Ambience"}); },
         "Ambience", QString(), "aif", 1.0, 44100, 1, 16, {{"genre", "Ambience"}}},
        {"two-artists.wav",
         [=](const QString &p) {
             // The artist tag holds two values, which the record joins with a space to "Ann Bob".
             return tagged(writeWav(p, stereoWav), p,
                           {TagLib::StringList("Take 4"), TagLib::StringList("Ann").append("Bob"), "Wind gust", {}});
         },
         "Wind gust", QString(), "wav", 0.1, 48000, 2, 16,
         {{"title", "Take 4"}, {"artist", "Ann Bob"}, {"comments", "Wind gust"}}},
        {"u8.wav", [=](const QString &p) { return sine(p, "f=440:d=1", pcm("pcm_u8")); },
         none("u8.wav"), QString(), "wav", 1.0, 44100, 1, 8, {}},
        {"s32.wav", [=](const QString &p) { return sine(p, "f=440:d=1", pcm("pcm_s32le")); },
         none("s32.wav"), QString(), "wav", 1.0, 44100, 1, 32, {}},
        {"float.wav", [=](const QString &p) { return sine(p, "f=440:d=1", pcm("pcm_f32le", {"-ac", "2"})); },
         none("float.wav"), QString(), "wav", 1.0, 44100, 2, 32, {}},
        {"sox24.aif", [=](const QString &p) { return soxSine(p, {"-r", "48000", "-b", "24", "-c", "2"}); },
         none("sox24.aif"), QString(), "aif", 0.5, 48000, 2, 24, {}},
        {"QUIET.WAV", [=](const QString &p) { return writeWav(p, stereoWav); },
         none("QUIET.WAV"), QString(), "wav", 0.1, 48000, 2, 16, {}},
        {"LOUD.MP3", [=](const QString &p) { return sine(p, "f=440:d=1", {"-c:a", "libmp3lame", "-f", "mp3"}); },
         none("LOUD.MP3"), QString(), "mp3", 1.0449, 44100, 1, 32, {}},
        {"UPPER.AIFF", [=](const QString &p) { return sine(p, "f=440:d=1", {"-f", "aiff"}); },
         none("UPPER.AIFF"), QString(), "aiff", 1.0, 44100, 1, 16, {}},
        {"take.2.final.Wav", [=](const QString &p) { return writeWav(p, stereoWav); },
         none("take.2.final.Wav"), QString(), "wav", 0.1, 48000, 2, 16, {}},
        {"no-suffix", [=](const QString &p) { return writeWav(p, stereoWav); },
         none("no-suffix"), QString(), "", 0.1, 48000, 2, 16, {}},
        // Opens, but holds no sample: the record is made, the table refuses it.
        {"silent.wav", [=](const QString &p) { return writeWav(p, wavFile(44100, 2, 16, QByteArray())); },
         none("silent.wav"), QString(), "wav", 0.0, 44100, 2, 16, {}},
    };

    // qAsConst keeps the loop from detaching the vector, which would copy it if it were shared.
    for (const FileCase &fileCase : qAsConst(m_cases)) {
        const QString error = fileCase.make(path(fileCase.fileName));
        // Names the file along with the error, since a failure here belongs to no test row.
        QVERIFY2(error.isEmpty(), qPrintable(fileCase.fileName + QStringLiteral(": ") + error));
    }
}

// The rows carry an index because a FileCase is not declared as a meta-type; the file name labels
// the row in the output.
void tst_MetaDataExtraction::generatedFiles_data()
{
    QTest::addColumn<int>("index");
    for (int index = 0; index < m_cases.size(); ++index)
        QTest::newRow(qPrintable(m_cases.at(index).fileName)) << index;
}

void tst_MetaDataExtraction::generatedFiles()
{
    QFETCH(int, index);
    const FileCase &expected = m_cases.at(index);
    const QString filePath = path(expected.fileName);
    // Takes the whole path from file to record, unlike fieldPreferences(), which passes in the
    // probe results.
    const MetaData record = Extractor::extractMetaData(filePath);

    QVERIFY(!record.isNull());
    QVERIFY2(!record.hasError(), qPrintable(record.error()));
    QCOMPARE(record.filePath(), filePath);
    QCOMPARE(record.fileName(), expected.fileName);
    QCOMPARE(record.fileType(), expected.fileType);
    // QCOMPARE treats a null and an empty QString as equal, so the file without a suffix needs
    // this check to show that its type is empty but not null.
    QVERIFY(!record.fileType().isNull());
    QCOMPARE(record.description(), expected.description);
    QCOMPARE(record.originReference(), expected.originReference);
    // The tolerance covers rounded expectations such as 1.0449 for 1.044898.
    QVERIFY2(qAbs(record.duration() - expected.duration) < 0.001, qPrintable(QString::number(record.duration())));
    QCOMPARE(record.sampleRate(), expected.sampleRate);
    QCOMPARE(record.channelsCount(), expected.channels);
    QCOMPARE(record.bitsPerSample(), expected.bits);
    // A readable file starts with a rating of 1; an error record has 0.
    QCOMPARE(record.rating(), 1.0);

    // What the scan and the rules fill in later.
    QCOMPARE(record.id(), 0);
    QVERIFY(record.library().isNull());
    QCOMPARE(record.playlist(), 0);
    QCOMPARE(record.scanTimestamp(), 0);

    // The map form lets a row name its extra fields by key. They are compared as text, so a null
    // and an empty text count as the same.
    const QVariantMap fields = record;
    for (auto it = expected.others.cbegin(); it != expected.others.cend(); ++it)
        QCOMPARE(fields.value(it.key()).toString(), it.value().toString());
}

// The content "-" is a marker for a file that is not written, as in the "missing" row; an empty
// array does write a file, of zero bytes.
void tst_MetaDataExtraction::unreadableFiles_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("fileType");
    QTest::addColumn<QString>("error");

    // 27 characters repeated 50 times give 1350 bytes of plain text.
    const QByteArray text = QByteArray("Take 12, rain on the roof.\n").repeated(50);
    QTest::newRow("text .wav") << "notes.wav" << text << "wav" << "Unable to open input";
    // The same text as in the row above gives another error here: under this suffix the input
    // opens, but has no audio stream in it.
    QTest::newRow("text .txt") << "notes.txt" << text << "txt" << "No audio stream found";
    // Also shows that an error record has its suffix put in lower case.
    QTest::newRow("zero bytes .MP3") << "empty.MP3" << QByteArray() << "mp3" << "Unable to open input";
    QTest::newRow("text, no suffix") << "README" << text << "" << "Unable to open input";
    QTest::newRow("missing") << "missing.aiff" << QByteArray("-") << "aiff" << "Unable to open input";
}

void tst_MetaDataExtraction::unreadableFiles()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, fileType);
    QFETCH(QString, error);
    const QString filePath = path(fileName);
    // Skipping the write leaves the path without a file, which the extraction must report as an
    // error like the others.
    if (content != "-")
        QVERIFY(writeFile(filePath, content));

    // Failure is reported inside the record: it is non-null, has the error text and still
    // identifies its file by path, name and type.
    const MetaData record = Extractor::extractMetaData(filePath);
    QVERIFY(!record.isNull());
    QCOMPARE(record.error(), error);
    QCOMPARE(record.filePath(), filePath);
    QCOMPARE(record.fileName(), fileName);
    QCOMPARE(record.fileType(), fileType);
    QVERIFY(!record.fileType().isNull());
    // Nothing else: the table never sees it.
    QVERIFY(record.description().isNull());
    // Not the 1.0 of a readable file: for an error record the rating is left at its default.
    QCOMPARE(record.rating(), 0.0);
    QCOMPARE(record.duration(), 0.0);
    QCOMPARE(record.sampleRate(), 0);
    QVERIFY(record.originReference().isNull());
    QVERIFY(record.comments().isNull());
}

// Headers no recording has become unreadable files, never records of
// impossible values; the nearest real ones stay records.
void tst_MetaDataExtraction::hostileHeaders_data()
{
    // The headers come from a shared table, each with its own maker and expected outcome.
    QTest::addColumn<HostileHeaders::Header>("header");
    for (const HostileHeaders::Header &header : HostileHeaders::headers())
        QTest::newRow(header.name) << header;
}

void tst_MetaDataExtraction::hostileHeaders()
{
    QFETCH(HostileHeaders::Header, header);
    // A subfolder keeps these files apart from the ones initTestCase() made.
    const QString filePath = path(QStringLiteral("hostile/") + header.fileName);
    // mkpath() also succeeds if the folder already exists, so each row can call it and be run on
    // its own.
    QVERIFY(QDir().mkpath(path(QStringLiteral("hostile"))));
    const QString made = header.make(filePath);
    QVERIFY2(made.isEmpty(), qPrintable(made));

    const MetaData record = Extractor::extractMetaData(filePath);
    QCOMPARE(record.filePath(), filePath);
    QCOMPARE(record.fileName(), header.fileName);
    // A row with a probe error expects that exact text and no trace of the header's values; a row
    // without one expects a normal record and goes on below.
    if (!header.probeError.isEmpty()) {
        QCOMPARE(record.error(), header.probeError);
        QCOMPARE(record.duration(), 0.0);
        QCOMPARE(record.sampleRate(), 0);
        QCOMPARE(record.channelsCount(), 0);
        QCOMPARE(record.bitsPerSample(), 0);
        QVERIFY(record.description().isNull());
        return;
    }
    QVERIFY2(!record.hasError(), qPrintable(record.error()));
    QCOMPARE(record.sampleRate(), header.sampleRate);
    QCOMPARE(record.channelsCount(), header.channels);
    QCOMPARE(record.bitsPerSample(), header.bits);
    // The duration may lie anywhere between the two limits of the row; 1e-6 at either end allows
    // for floating-point rounding.
    QVERIFY2(record.duration() >= header.minimumDuration - 1e-6 && record.duration() <= header.maximumDuration + 1e-6,
             qPrintable(QString::number(record.duration())));
}

// Each row gives a path, a decoder map, a tag map and the fields to expect. Rows often include a
// value that must lose, so that a changed order of preference shows.
void tst_MetaDataExtraction::fieldPreferences_data()
{
    QTest::addColumn<MapCase>("item");

    // These paths are never created; they serve for their names and suffixes.
    const QString wav = QStringLiteral("/sfx/Door.wav");
    const QString mp3 = QStringLiteral("/sfx/Door.mp3");
    const QString aiff = QStringLiteral("/sfx/Door.aiff");
    // The MapCase parameter lets a row be written as a braced list, which could not be streamed
    // into the test row directly.
    auto rowOf = [](const char *name, const MapCase &item) { QTest::newRow(name) << item; };

    // Origin reference.
    rowOf("publisher, toal and originator reference",
          {wav, withFormat("wav", {{"metadata/publisher", "Pub"}, {"metadata/toal", "Vol 2"},
                                   {"metadata/encoded_by", "Enc By"}, {"metadata/encoder", "Lavf"},
                                   {"metadata/originator_reference", "REF1"}}),
           {}, {{"originReference", "Pub Vol 2 REF1"}}});
    // A publisher on its own is enough; the encoded-by value is an alternative to it, not an
    // addition.
    rowOf("publisher without toal",
          {wav, withFormat("wav", {{"metadata/publisher", "Pub"}, {"metadata/encoded_by", "Enc By"}}), {},
           {{"originReference", "Pub"}}});
    // The toal text counts only behind a publisher, so the choice moves on to encoded-by.
    rowOf("toal without publisher is not used",
          {wav, withFormat("wav", {{"metadata/toal", "Vol 2"}, {"metadata/encoded_by", "Enc By"}}), {},
           {{"originReference", "Enc By"}}});
    // The originator reference is appended to whichever name was chosen, after a space.
    rowOf("encoded-by and originator reference",
          {wav, withFormat("wav", {{"metadata/encoded_by", "Enc By"}, {"metadata/originator_reference", "REF1"}}),
           {}, {{"originReference", "Enc By REF1"}}});
    // The encoder serves when there is neither a publisher nor an encoded-by text.
    rowOf("encoder only", {wav, withFormat("wav", {{"metadata/encoder", "Recorder 2"}}), {},
                           {{"originReference", "Recorder 2"}}});
    rowOf("originator reference only",
          {wav, withFormat("wav", {{"metadata/originator_reference", "REF1"}}), {}, {{"originReference", "REF1"}}});
    rowOf("originator reference of an MP3 is ignored",
          {mp3, withFormat("mp3", {{"metadata/encoder", "LAME"}, {"metadata/originator_reference", "REF1"}}), {},
           {{"originReference", "LAME"}}});
    // Only a missing or empty text is passed over. A single blank is taken as it is, so "Enc By"
    // is not used.
    rowOf("blank publisher counts as found",
          {wav, withFormat("wav", {{"metadata/publisher", " "}, {"metadata/encoded_by", "Enc By"}}), {},
           {{"originReference", " "}}});

    // Description.
    rowOf("tag comment trimmed first",
          {wav, withFormat("wav", {{"metadata/description", "Container"}}), {{"comment", "  Tag words  "}},
           {{"description", "Tag words"}, {"comments", "  Tag words  "}}});
    // Trimmed, the tag comment is empty, so the description comes from the container, where
    // "Container" is preferred to "Other". The comments field takes the untrimmed text and
    // therefore keeps the three blanks.
    rowOf("blank tag comment falls through, comments keep it",
          {wav, withFormat("wav", {{"metadata/description", "Container"}, {"metadata/comment", "Other"}}),
           {{"comment", "   "}}, {{"description", "Container"}, {"comments", "   "}}});
    // The container comment fills two fields at once, and the title still reaches its own field.
    rowOf("container comment before title",
          {wav, withFormat("wav", {{"metadata/comment", "Said"}, {"metadata/title", "Name"}}), {},
           {{"description", "Said"}, {"comments", "Said"}, {"title", "Name"}}});
    rowOf("container title",
          {wav, withFormat("wav", {{"metadata/title", "Name"}, {"metadata/genre", "Foley"}}), {},
           {{"description", "Name"}}});
    // The genre serves as a description for AIFF, after comment and title; the MP3 row below has
    // the same genre and gets the fallback text.
    rowOf("genre of an AIFF file",
          {aiff, withFormat("aiff", {{"metadata/genre", "Ambience"}}), {}, {{"description", "Ambience"}}});
    rowOf("genre of an MP3 file is no description",
          {mp3, withFormat("mp3", {{"metadata/genre", "Ambience"}}), {},
           {{"description", "Door.mp3 (No description found)"}, {"genre", "Ambience"}}});
    // With no "format" entry the suffix .aiff makes the genre count as a description. The missing
    // duration reads as 0.
    rowOf("without format the suffix stands in",
          {"/sfx/Old.aiff", {{"sampleRate", 8000}, {"metadata/genre", "Ambience"}}, {},
           {{"description", "Ambience"}, {"duration", 0.0}}});
    // The suffix says AIFF but the format says WAV, so the genre is not used as a description and
    // the fallback text appears.
    rowOf("format decides over the suffix",
          {"/sfx/Odd.aiff", withFormat("wav", {{"metadata/genre", "Ambience"}, {"metadata/originator_reference", "R"}}),
           {}, {{"description", "Odd.aiff (No description found)"}, {"originReference", "R"}}});

    // Tags before container tags; the year under its other names.
    rowOf("tags win",
          {wav, withFormat("wav", {{"metadata/artist", "C"}, {"metadata/album", "C"}, {"metadata/genre", "C"},
                                   {"metadata/year", "1990"}, {"metadata/bitrate", "C"}}),
           {{"artist", "T"}, {"album", "T"}, {"genre", "T"}, {"year", "2000"}, {"bitrate", "T"}, {"title", "T"}},
           {{"artist", "T"}, {"album", "T"}, {"genre", "T"}, {"year", "2000"}, {"bitrate", "T"}, {"title", "T"}}});
    // An empty tag text does not hide the container's text.
    rowOf("empty tag title, container title",
          {wav, withFormat("wav", {{"metadata/title", "Container title"}}), {{"title", ""}},
           {{"title", "Container title"}}});
    // With the rows around it this fixes the order for the year: tag year, container year, tag
    // date, container date. Here 1990 beats 1970 and 1980; without it the tag's 1970 wins, and
    // 1980 is used only when nothing else is there.
    rowOf("container year before tag date",
          {wav, withFormat("wav", {{"metadata/year", "1990"}, {"metadata/date", "1980"}}), {{"date", "1970"}},
           {{"year", "1990"}}});
    rowOf("tag date", {wav, withFormat("wav", {{"metadata/date", "1980"}}), {{"date", "1970"}}, {{"year", "1970"}}});
    rowOf("container date", {wav, withFormat("wav", {{"metadata/date", "1980"}}), {}, {{"year", "1980"}}});

    // Properties.
    rowOf("properties taken unchanged",
          {wav, wavProperties, {}, {{"duration", 2.5}, {"sampleRate", 48000}, {"channelsCount", 2},
                                    {"bitsPerSample", 24}, {"rating", 1.0}, {"fileType", "wav"}}});
    rowOf("no duration is zero",
          {wav, {{"format", "wav"}, {"sampleRate", 48000}, {"channelsCount", 1}, {"bitsPerSample", 16}}, {},
           {{"duration", 0.0}, {"sampleRate", 48000}}});
    // The path still gives the name and the type, "Broken.WAV" and "wav"; the good properties and
    // the tag comment passed along with the error must not leak into the record.
    rowOf("an error record ignores every value",
          {"/sfx/Broken.WAV", with(wavProperties, {{"error", "Cannot find stream info"}}), {{"comment", "Tag"}},
           {{"error", "Cannot find stream info"}, {"fileName", "Broken.WAV"}, {"fileType", "wav"},
            {"description", QString()}, {"rating", 0.0}, {"duration", 0.0}, {"sampleRate", 0}, {"comments", QString()}}});
    rowOf("no suffix", {"/sfx/Door", wavProperties, {}, {{"fileName", "Door"}, {"fileType", ""}}});
    // The suffix is what follows the last dot of the file name, here nothing.
    rowOf("a dot ends the name", {"/sfx/Door.", wavProperties, {}, {{"fileName", "Door."}, {"fileType", ""}}});
    // The dots in "sfx.lib" and "v1.2" belong to folders, so "Door" has no suffix.
    rowOf("dots in folders", {"/sfx.lib/v1.2/Door", wavProperties, {}, {{"fileName", "Door"}, {"fileType", ""}}});
}

void tst_MetaDataExtraction::fieldPreferences()
{
    QFETCH(MapCase, item);
    // This overload takes the probe results as maps, so no file is opened for them here.
    const MetaData record = Extractor::extractMetaData(item.path, item.decoder, item.tags);
    QVERIFY(!record.isNull());
    const QVariantMap fields = record;
    for (auto it = item.expected.cbegin(); it != item.expected.cend(); ++it) {
        const QVariant actual = fields.value(it.key());
        // Numbers are compared as doubles, so the int and double fields need no separate cases.
        if (it.value().userType() == QMetaType::QString)
            QCOMPARE(actual.toString(), it.value().toString());
        else
            QCOMPARE(actual.toDouble(), it.value().toDouble());
    }
    // The texts the table holds as NOT NULL are never null.
    QVERIFY(!record.fileName().isNull());
    // The comparison above cannot tell null from empty, so the rows with an empty type depend on
    // this check.
    QVERIFY(!record.fileType().isNull());
    QCOMPARE(record.filePath(), item.path);
    // A readable record always has some description, if only the fallback made from its file name.
    if (!record.hasError())
        QVERIFY(!record.description().isEmpty());
}

// A null record adds nothing to the list, while an error record and one with default values are
// both kept: three calls, two entries.
void tst_MetaDataExtraction::reduceKeepsRecords()
{
    // The using-declaration makes the inherited function callable from this test, as Extractor
    // does for the extraction.
    struct Reducer : public Database
    {
        using Database::addToMetaDataList;
    };
    MetaDataList items;
    Reducer::addToMetaDataList(items, MetaData());
    QVERIFY(items.isEmpty());
    const MetaData failed(QVariantMap{{"filePath", "/a.wav"}, {"error", "Unable to open input"}});
    Reducer::addToMetaDataList(items, failed);
    // Built from an empty map, this record is not null and so has to be kept, though its fields
    // are all defaults.
    Reducer::addToMetaDataList(items, MetaData(QVariantMap()));
    QCOMPARE(items.size(), 2);
    // Records compare by shared payload, so this proves that the list holds the same record in
    // first place, not one rebuilt from its fields.
    QVERIFY(items.first() == failed);
}

// A QCoreApplication is enough for these tests; no display is needed.
QTEST_GUILESS_MAIN(tst_MetaDataExtraction)
#include "tst_MetaDataExtraction.moc"
