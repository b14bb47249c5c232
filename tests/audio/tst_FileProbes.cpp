/*
 * Compares what two file probes report, one map from AudioDecoder and one from TagReader, with the
 * known contents of generated audio files. initTestCase makes the files with ffmpeg, sox and id3v2
 * or writes their bytes directly, and keeps them in a table with the expected values. Later tests
 * go through that table or reuse single files from it, so it has to come first. Broken or
 * misleading input must give a plain error, a truncated file just the audio it holds, and names in
 * either Unicode spelling must be found. The last test probes on many threads and expects the same
 * maps as probing in turn.
 */
#include "audio/AudioDecoder.h"
#include "audio/TagReader.h"

#include "AudioFixtures.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include <functional>

#include <sys/stat.h>

using namespace AudioFixtures;

namespace {

// The container tags that the catalogue's metadata extraction looks at.
const QStringList extractedTags{
    QStringLiteral("description"), QStringLiteral("comment"), QStringLiteral("title"), QStringLiteral("genre"),
    QStringLiteral("artist"), QStringLiteral("album"), QStringLiteral("date"), QStringLiteral("year"),
    QStringLiteral("bitrate"), QStringLiteral("publisher"), QStringLiteral("toal"), QStringLiteral("encoded_by"),
    QStringLiteral("encoder"), QStringLiteral("originator_reference")};

using Tags = QMap<QString, QString>;

// One generated file and what both probes must say of it. fileName is the name on disk as well as
// the name of the test row, so it must be unique: a second entry of the same name would overwrite
// the first file.
struct ProbeCase
{
    QString fileName;
    std::function<QString(const QString &path)> make; // returns an error text, empty on success
    QString format;
    int sampleRate;
    int channels;
    int bits;
    double duration;
    Tags containerTags;  // of extractedTags; the others must be absent
    Tags tagProperties;  // the whole tag probe map
};

// Turns the expected texts into the type the tag probe returns, so that whole maps can be compared
// and a key too many fails just like a missing one.
QVariantMap variantMap(const Tags &tags)
{
    QVariantMap map;
    for (auto it = tags.cbegin(); it != tags.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

QString sine(const QString &path, const QString &parameters, const QStringList &output = {})
{
    return ffmpegSine(parameters, output, path);
}

QString writeWav(const QString &path, const QByteArray &bytes)
{
    return writeFile(path, bytes) ? QString() : QStringLiteral("cannot write ") + path;
}

// Takes the result of the step that made the file. That argument is evaluated before the body
// runs, so calls can be nested: the file is there by the time it is tagged, and an earlier error
// is passed on with no attempt at tagging.
QString withId3Chunk(const QString &error, const QString &path, const Id3Fields &fields)
{
    if (!error.isEmpty())
        return error;
    return addId3Chunk(path, fields) ? QString() : QStringLiteral("cannot tag ") + path;
}

} // namespace

class tst_FileProbes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void probeMaps_data();
    void probeMaps();
    void emptyFileName();
    void brokenInput_data();
    void brokenInput();
    void damagedButReadable_data();
    void damagedButReadable();
    void accentedNames_data();
    void accentedNames();
    void parallelProbesMatchSequential();

private:
    QString path(const QString &fileName) const { return m_dir.filePath(fileName); }

    QTemporaryDir m_dir;
    // Filled by initTestCase and only read afterwards; the rows of probeMaps refer to it by index.
    QVector<ProbeCase> m_cases;
};

void tst_FileProbes::initTestCase()
{
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("sox");
    REQUIRE_TOOL("id3v2");
    QVERIFY(m_dir.isValid());

    const QStringList pcm16{QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")};
    auto codec = [](const char *name) { return QStringList{QStringLiteral("-c:a"), QString::fromLatin1(name)}; };
    // The returned function outlives the argument it was made from, so it keeps its own copy of
    // the list. sox gets -n in place of an input file, and the format options stand before the
    // output name and so apply to the output. The tone lasts 0.5 s, the duration expected in the
    // sox rows.
    auto soxSine = [](const QStringList &format) {
        return [format](const QString &path) {
            return run(QStringLiteral("sox"), QStringList{QStringLiteral("-n")} + format
                                                  + QStringList{path, QStringLiteral("synth"), QStringLiteral("0.5"),
                                                                QStringLiteral("sine"), QStringLiteral("440")});
        };
    };
    // 4,800 frames at 48,000 Hz make the 0.1 s expected of the files written from these bytes.
    const QByteArray stereoWav = wavFile(48000, 2, 16, sine16(48000, 2, 4800, 440.0));

    // After the name and the function that makes the file come format, sample rate, channels,
    // bits, duration, the container tags and the tag reader's map. The functions capture by value
    // because they stay in m_cases after this method has returned and its locals are gone.
    m_cases = {
        {"plain.wav", [=](const QString &p) { return sine(p, "f=440:d=1", pcm16); },
         "wav", 44100, 1, 16, 1.0, {}, {}},
        {"stereo.wav", [=](const QString &p) { return sine(p, "f=440:d=2:sample_rate=48000", pcm16 + QStringList{"-ac", "2"}); },
         "wav", 48000, 2, 16, 2.0, {}, {}},
        {"u8.wav", [=](const QString &p) { return sine(p, "f=440:d=1", codec("pcm_u8")); },
         "wav", 44100, 1, 8, 1.0, {}, {}},
        {"s24.wav", [=](const QString &p) { return sine(p, "f=440:d=1", codec("pcm_s24le")); },
         "wav", 44100, 1, 24, 1.0, {}, {}},
        {"s32.wav", [=](const QString &p) { return sine(p, "f=440:d=1", codec("pcm_s32le")); },
         "wav", 44100, 1, 32, 1.0, {}, {}},
        {"f32.wav", [=](const QString &p) { return sine(p, "f=440:d=1", codec("pcm_f32le")); },
         "wav", 44100, 1, 32, 1.0, {}, {}},
        {"f64.wav", [=](const QString &p) { return sine(p, "f=440:d=1", codec("pcm_f64le")); },
         "wav", 44100, 1, 64, 1.0, {}, {}},
        {"broadcast.wav",
         [=](const QString &p) {
             // The tags come back under other names than they were given: the description as
             // comment and the originator as encoded_by. As the expected list is complete for
             // extractedTags, a description key must not appear beside the comment.
             return sine(p, "f=440:d=1",
                         pcm16 + QStringList{"-write_bext", "1", "-metadata", "description=Door slam, heavy",
                                             "-metadata", "originator=Studio X", "-metadata",
                                             "originator_reference=USID-REF-0001"});
         },
         "wav", 44100, 1, 16, 1.0,
         {{"comment", "Door slam, heavy"}, {"encoded_by", "Studio X"}, {"originator_reference", "USID-REF-0001"}},
         {}},
        {"info.wav",
         [=](const QString &p) {
             // All seven texts show up as container tags, while the tag reader's map stays empty.
             // An ID3 chunk in a WAV file is a different matter: in two-artists.wav both probes
             // report it.
             return sine(p, "f=440:d=1",
                         pcm16 + QStringList{"-metadata", "title=Rain", "-metadata", "artist=Field Crew",
                                             "-metadata", "album=Weather", "-metadata", "comment=Light rain on a roof",
                                             "-metadata", "genre=Ambience", "-metadata", "date=2001",
                                             "-metadata", "encoded_by=Rain Dept"});
         },
         "wav", 44100, 1, 16, 1.0,
         {{"title", "Rain"}, {"artist", "Field Crew"}, {"album", "Weather"}, {"comment", "Light rain on a roof"},
          {"genre", "Ambience"}, {"date", "2001"}, {"encoded_by", "Rain Dept"}},
         {}},
        // A title with a byte that is no UTF-8 arrives without the replacement character.
        {"encoder.wav",
         [=](const QString &p) {
             // The byte 0xFF cannot occur in UTF-8, and it must vanish from the title without a
             // trace. The space after it also ends the hex escape in the source text. ISFT comes
             // back as encoder and INAM as title.
             return writeWav(p, wavFile(48000, 2, 16, sine16(48000, 2, 4800, 440.0),
                                        {{"ISFT", "Recorder 2.0"}, {"INAM", "Rain\xff on roof"}}));
         },
         "wav", 48000, 2, 16, 0.1, {{"encoder", "Recorder 2.0"}, {"title", "Rain on roof"}}, {}},
        {"id3.mp3",
         [=](const QString &p) {
             // The file must exist before id3v2 can tag it, so an ffmpeg error is returned first.
             // MP3 audio comes in whole frames of 1,152 samples: 40 of them are 46,080 samples, at
             // 44,100 Hz the 1.0449 s expected instead of 1 s. The container lists all ten fields,
             // the tag reader only six, without publisher, toal, encoded_by and encoder.
             const QString error = sine(p, "f=440:d=1", {"-c:a", "libmp3lame", "-b:a", "128k"});
             if (!error.isEmpty())
                 return error;
             return run("id3v2", {"-t", "Glass Break", "-a", "Foley Team", "-A", "Household", "-c",
                                  "Bottle smashed on tiles", "-y", "1999", "--TCON", "Foley", "--TPUB",
                                  "Sound Co", "--TOAL", "Vol 3", "--TENC", "Mastering Ltd", "--TSSE", "LAME", p});
         },
         "mp3", 44100, 1, 32, 1.0449,
         {{"title", "Glass Break"}, {"artist", "Foley Team"}, {"album", "Household"},
          {"comment", "Bottle smashed on tiles"}, {"genre", "Foley"}, {"date", "1999"}, {"publisher", "Sound Co"},
          {"toal", "Vol 3"}, {"encoded_by", "Mastering Ltd"}, {"encoder", "LAME"}},
         {{"title", "Glass Break"}, {"artist", "Foley Team"}, {"album", "Household"},
          {"comment", "Bottle smashed on tiles"}, {"genre", "Foley"}, {"date", "1999"}}},
        {"LOUD.MP3", [=](const QString &p) { return sine(p, "f=440:d=1", {"-c:a", "libmp3lame", "-f", "mp3"}); },
         "mp3", 44100, 1, 32, 1.0449, {}, {}},
        {"named.aiff",
         [=](const QString &p) {
             // These two texts are expected from the container alone. In genre.aif, the next
             // entry, the genre sits in an ID3 chunk and both probes report it.
             return sine(p, "f=440:d=1", {"-metadata", "title=Thunder", "-metadata", "comment=Distant thunder roll"});
         },
         "aiff", 44100, 1, 16, 1.0, {{"title", "Thunder"}, {"comment", "Distant thunder roll"}}, {}},
        {"genre.aif",
         [=](const QString &p) { return withId3Chunk(sine(p, "f=440:d=1"), p, {{}, {}, {}, "Ambience"}); },
         "aiff", 44100, 1, 16, 1.0, {{"genre", "Ambience"}}, {{"genre", "Ambience"}}},
        {"UPPER.AIFF", [=](const QString &p) { return sine(p, "f=440:d=1", {"-f", "aiff"}); },
         "aiff", 44100, 1, 16, 1.0, {}, {}},
        {"QUIET.WAV", [=](const QString &p) { return writeWav(p, stereoWav); },
         "wav", 48000, 2, 16, 0.1, {}, {}},
        {"sox24.aif", soxSine({"-r", "48000", "-b", "24", "-c", "1"}), "aiff", 48000, 1, 24, 0.5, {}, {}},
        {"sox8.aiff", soxSine({"-r", "22050", "-e", "signed", "-b", "8", "-c", "1"}), "aiff", 22050, 1, 8, 0.5, {}, {}},
        {"extensible.wav", soxSine({"-r", "96000", "-b", "24", "-c", "2"}), "wav", 96000, 2, 24, 0.5, {}, {}},
        // An ID3 chunk in a WAV file; a frame with two values (the container keeps
        // the first, the tag reader joins both).
        {"two-artists.wav",
         [=](const QString &p) {
             return withId3Chunk(writeWav(p, stereoWav), p,
                                 {TagLib::StringList("Take 4"), TagLib::StringList("Ann").append("Bob"),
                                  "Wind gust", {}});
         },
         "wav", 48000, 2, 16, 0.1,
         {{"title", "Take 4"}, {"artist", "Ann"}, {"comment", "Wind gust"}},
         {{"title", "Take 4"}, {"artist", "Ann Bob"}, {"comment", "Wind gust"}}},
        // Video first, audio second; the streams carry no duration, the container does.
        {"video-first.mkv",
         [=](const QString &p) {
             // The order of the two maps makes the video stream number 0, so a probe that simply
             // took the first stream would find no audio. The bitexact flag keeps the library
             // version out of the encoder tag, so the expected text is just Lavf.
             return run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   "color=size=16x16:d=1", "-f", "lavfi", "-i", "sine=d=1", "-map", "0", "-map",
                                   "1", "-c:v", "ffv1", "-c:a", "pcm_s16le", "-fflags", "+bitexact", p});
         },
         "matroska,webm", 44100, 1, 16, 1.0, {{"encoder", "Lavf"}}, {}},
        // Without a known suffix the library finds the format itself.
        {"probed.data", [=](const QString &p) { return writeWav(p, stereoWav); },
         "wav", 48000, 2, 16, 0.1, {}, {}},
        {"no-suffix", [=](const QString &p) { return writeWav(p, stereoWav); },
         "wav", 48000, 2, 16, 0.1, {}, {}},
    };

    // The first file that cannot be made ends the run with its name in the message, as Qt Test
    // skips the other tests once initTestCase has failed.
    for (const ProbeCase &probeCase : qAsConst(m_cases)) {
        const QString error = probeCase.make(path(probeCase.fileName));
        QVERIFY2(error.isEmpty(), qPrintable(probeCase.fileName + QStringLiteral(": ") + error));
    }
}

// Qt Test calls this after initTestCase, so the table is already filled. A row carries only an
// index, because a test column needs a type known to Qt's meta-type system and ProbeCase is not
// declared as one.
void tst_FileProbes::probeMaps_data()
{
    QTest::addColumn<int>("index");
    for (int index = 0; index < m_cases.size(); ++index)
        QTest::newRow(qPrintable(m_cases.at(index).fileName)) << index;
}

void tst_FileProbes::probeMaps()
{
    QFETCH(int, index);
    const ProbeCase &expected = m_cases.at(index);
    const QVariantMap probe = AudioDecoder::probeFile(path(expected.fileName));

    QVERIFY2(!probe.contains(QStringLiteral("error")), qPrintable(probe.value(QStringLiteral("error")).toString()));
    // The stored type is checked apart from the value, since QVariant converts without complaint:
    // a sample rate kept as the text 48000 would pass toInt just as well.
    QCOMPARE(probe.value(QStringLiteral("format")).userType(), int(QMetaType::QString));
    QCOMPARE(probe.value(QStringLiteral("format")).toString(), expected.format);
    QCOMPARE(probe.value(QStringLiteral("sampleRate")).userType(), int(QMetaType::Int));
    QCOMPARE(probe.value(QStringLiteral("sampleRate")).toInt(), expected.sampleRate);
    QCOMPARE(probe.value(QStringLiteral("channelsCount")).userType(), int(QMetaType::Int));
    QCOMPARE(probe.value(QStringLiteral("channelsCount")).toInt(), expected.channels);
    QCOMPARE(probe.value(QStringLiteral("bitsPerSample")).userType(), int(QMetaType::Int));
    QCOMPARE(probe.value(QStringLiteral("bitsPerSample")).toInt(), expected.bits);
    QCOMPARE(probe.value(QStringLiteral("duration")).userType(), int(QMetaType::Double));
    const double duration = probe.value(QStringLiteral("duration")).toDouble();
    // Durations are compared to within a millisecond, as the table holds rounded values: 1.0449
    // stands for 46,080 / 44,100, which is 1.04490 and some further digits.
    QVERIFY2(qAbs(duration - expected.duration) < 0.001, qPrintable(QString::number(duration)));

    // Apart from the five properties, only container tags, each a text.
    for (auto it = probe.cbegin(); it != probe.cend(); ++it) {
        static const QStringList properties{QStringLiteral("format"), QStringLiteral("sampleRate"),
                                            QStringLiteral("channelsCount"), QStringLiteral("bitsPerSample"),
                                            QStringLiteral("duration")};
        if (properties.contains(it.key()))
            continue;
        QVERIFY2(it.key().startsWith(QStringLiteral("metadata/")), qPrintable(it.key()));
        QCOMPARE(it.key(), it.key().toLower());
        QCOMPARE(it.value().userType(), int(QMetaType::QString));
        QVERIFY(!it.value().toString().isNull());
    }
    // Container tags outside this list may be present and are not compared. The fourteen in it
    // must match or be absent, so for plain.wav, which expects none, any one of them fails the
    // test.
    for (const QString &tag : extractedTags) {
        const QString key = QStringLiteral("metadata/") + tag;
        if (expected.containerTags.contains(tag))
            QCOMPARE(probe.value(key).toString(), expected.containerTags.value(tag));
        else
            QVERIFY2(!probe.contains(key), qPrintable(key + QStringLiteral(" = ") + probe.value(key).toString()));
    }

    const QVariantMap tags = TagReader::probeFile(path(expected.fileName));
    QCOMPARE(tags, variantMap(expected.tagProperties));
    for (const QVariant &value : tags)
        QVERIFY(!value.toString().isNull());
}

void tst_FileProbes::emptyFileName()
{
    const QVariantMap probe = AudioDecoder::probeFile(QString());
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(probe, (QVariantMap{{QStringLiteral("error"), QStringLiteral("File name is empty")}}));
    QVERIFY(TagReader::probeFile(QString()).isEmpty());
}

// Three contents are markers and not data: fifo, folder and a single dash tell brokenInput to make
// a pipe, make a folder or make nothing.
void tst_FileProbes::brokenInput_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    // Names the stage that fails. Only the WAV data named .MP3 gets past the opening and fails in
    // the search for streams.
    QTest::addColumn<QString>("error");

    const QByteArray text = QByteArray("Take 12, rain on the roof, close microphone.\n").repeated(50);
    // The fixed seed gives the same noise in each run, so a failure can be repeated. fillRange
    // counts in 32-bit words, hence 65,536 / 4 = 16,384.
    QRandomGenerator random(20240601);
    QByteArray noise(64 * 1024, '\0');
    random.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    const QByteArray mp3 = readFile(path(QStringLiteral("id3.mp3")));
    // An empty read would turn the MP3 rows into copies of the zero-byte case, which expects the
    // same error, and they would pass without testing anything.
    QVERIFY(!mp3.isEmpty());

    // Scripts and playlists that name a real audio file beside them: the
    // library must not follow them to it.
    const QByteArray concat = "ffconcat version 1.0\nfile plain.wav\n";
    const QByteArray hls = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nid3.mp3\n#EXT-X-ENDLIST\n";

    // Files that make their demultiplexer open the files beside them, named
    // after their own name: the numbered chunks of a Magic Lantern video
    // (take.snd opens take.s00 to take.s99) and the .sub of a VobSub index.
    QByteArray mlv = "MLVI";
    // 52 is the length of the first block. The parts of 4, 4, 8 and 8 bytes make 24, and 28 zeros
    // fill it up; 64 more zeros follow, 116 bytes in all. The length of 8 given with the text
    // below keeps its zero bytes, which a plain C string would lose.
    appendLE32(mlv, 52);
    mlv += QByteArray("v2.0\0\0\0\0", 8);
    mlv += QByteArray(8, '\1');
    mlv += QByteArray(52 - mlv.size(), '\0');
    mlv += QByteArray(64, '\0');
    // The neighbour holds real audio under the name the video file leads to, so the expected
    // refusal cannot be put down to a missing or unreadable file. The .sub file below serves the
    // same end.
    QVERIFY(writeFile(path(QStringLiteral("take.s00")), readFile(path(QStringLiteral("plain.wav")))));
    const QByteArray vobsub = "# VobSub index file, v7 (do not modify this line!)\nsize: 720x576\n"
                              "id: en, index: 0\ntimestamp: 00:00:01:000, filepos: 000000000\n";
    QVERIFY(writeFile(path(QStringLiteral("subs.sub")), readFile(path(QStringLiteral("plain.wav")))));

    QTest::newRow("zero bytes") << "empty.wav" << QByteArray() << "Unable to open input";
    QTest::newRow("text .wav") << "text.wav" << text << "Unable to open input";
    QTest::newRow("text .mp3") << "text.mp3" << text << "Unable to open input";
    QTest::newRow("text .aif") << "text.aif" << text << "Unable to open input";
    QTest::newRow("mp3 data named .wav") << "mp3data.wav" << mp3 << "Unable to open input";
    QTest::newRow("random .wav") << "random.wav" << noise << "Unable to open input";
    QTest::newRow("random .mp3") << "random.mp3" << noise << "Unable to open input";
    QTest::newRow("random .aiff") << "random.aiff" << noise << "Unable to open input";
    QTest::newRow("random, no known suffix") << "random.bin" << noise << "Unable to open input";
    // The demultiplexer is chosen by the suffix, whatever its case.
    QTest::newRow("WAV data named .MP3") << "wavdata.MP3" << readFile(path(QStringLiteral("plain.wav")))
                                         << "Cannot find stream info";
    QTest::newRow("MP3 data named .AIF") << "mp3data.AIF" << mp3 << "Unable to open input";
    QTest::newRow("concat script .wav") << "concat.wav" << concat << "Unable to open input";
    QTest::newRow("concat script .txt") << "concat.txt" << concat << "Unable to open input";
    QTest::newRow("concat script, no suffix") << "concat" << concat << "Unable to open input";
    QTest::newRow("playlist .wav") << "playlist.wav" << hls << "Unable to open input";
    QTest::newRow("playlist .m3u8") << "playlist.m3u8" << hls << "Unable to open input";
    QTest::newRow("video chunks, numbered files beside it") << "take.snd" << mlv << "Unable to open input";
    QTest::newRow("subtitle index, .sub beside it") << "subs.idx" << vobsub << "Unable to open input";
    QTest::newRow("missing file") << "missing.wav" << QByteArray("-") << "Unable to open input";
    // Opening a FIFO waits for a writer that never comes.
    QTest::newRow("FIFO") << "pipe.wav" << QByteArray("fifo") << "Unable to open input";
    QTest::newRow("folder") << "folder.wav" << QByteArray("folder") << "Unable to open input";
}

void tst_FileProbes::brokenInput()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    const QString filePath = path(fileName);
    // Each row has a file name of its own, so nothing left by an earlier row is in the way of
    // mkfifo, which fails if the name exists.
    if (content == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(filePath).constData(), 0600), 0);
    else if (content == "folder")
        QVERIFY(QDir().mkpath(filePath));
    else if (content != "-")
        QVERIFY(writeFile(filePath, content));
    // The files named by the concat script and the playlist must be there. Without them the open
    // would fail for that reason alone, and the rows would not show that the names were left
    // unfollowed.
    QVERIFY(QFileInfo::exists(path(QStringLiteral("plain.wav"))));
    QVERIFY(QFileInfo::exists(path(QStringLiteral("id3.mp3"))));

    // A failed probe returns the error as its only entry, with no properties beside it, and the
    // tag reader returns an empty map.
    QCOMPARE(AudioDecoder::probeFile(filePath), (QVariantMap{{QStringLiteral("error"), error}}));
    QCOMPARE(TagReader::probeFile(filePath), QVariantMap());

    AudioDecoder decoder(filePath);
    QVERIFY(!decoder.open());
    // The decoder's text adds the library's reason.
    const QString prefix = error + QStringLiteral(": ");
    QVERIFY2(decoder.errorString().startsWith(prefix), qPrintable(decoder.errorString()));
    QVERIFY(decoder.errorString().size() > prefix.size());
    // After the failed open the decoder must act as if empty: no metadata, a duration of zero and
    // a read that returns nothing.
    QVERIFY(!decoder.isOpened());
    QVERIFY(decoder.metadata().isEmpty());
    QCOMPARE(decoder.duration(), 0.0);
    QVERIFY(decoder.read(4096).isEmpty());
}

void tst_FileProbes::damagedButReadable_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("presentFrames");

    const QByteArray samples = sine16(44100, 2, 44100, 440.0);
    // The header promises a second of audio; the file ends after a tenth.
    const QByteArray truncated = wavFile(44100, 2, 16, samples).left(44 + 4410 * 4);
    // The file has 44 header bytes and 4,410 frames of 4 bytes, 17,684 bytes where the full second
    // would take 176,444. The duration expected is 4,410 / 44,100 = 0.1 s.
    QTest::newRow("truncated mid-data") << "truncated.wav" << truncated << 4410;
    QTest::newRow("no samples") << "silent.wav" << wavFile(44100, 2, 16, QByteArray()) << 0;
}

void tst_FileProbes::damagedButReadable()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(int, presentFrames);
    const QString filePath = path(fileName);
    QVERIFY(writeFile(filePath, content));

    const QVariantMap probe = AudioDecoder::probeFile(filePath);
    QVERIFY(!probe.contains(QStringLiteral("error")));
    QCOMPARE(probe.value(QStringLiteral("sampleRate")).toInt(), 44100);
    QCOMPARE(probe.value(QStringLiteral("channelsCount")).toInt(), 2);
    // The duration is what the file holds, never the header's promise.
    QVERIFY2(qAbs(probe.value(QStringLiteral("duration")).toDouble() - presentFrames / 44100.0) < 0.001,
             qPrintable(probe.value(QStringLiteral("duration")).toString()));

    // No output format is set on this decoder, so the samples must come out just as they are
    // stored, 16-bit stereo at 44,100 Hz.
    AudioDecoder decoder(filePath);
    QVERIFY2(decoder.open(), qPrintable(decoder.errorString()));
    QByteArray decoded;
    for (QByteArray chunk; !(chunk = decoder.read(10000)).isEmpty();)
        decoded += chunk;
    QVERIFY(decoder.atEnd());
    // Without tags the samples start at byte 44, so the rest of the file is the expected output.
    // For the file without samples both sides are empty.
    QCOMPARE(decoded, content.mid(44));
}

void tst_FileProbes::accentedNames_data()
{
    QTest::addColumn<QString>("nameOnDisk");
    QTest::addColumn<QString>("nameGiven");

    // The composed form has é as the single character U+00E9, the decomposed one as e followed by
    // U+0301. They look alike but are different strings, which the check below confirms.
    const QString composed = QStringLiteral("Caf\u00e9 cr\u00e8me.aiff");
    const QString decomposed = composed.normalized(QString::NormalizationForm_D);
    QVERIFY(composed != decomposed);
    QTest::newRow("composed on disk, composed given") << composed << composed;
    QTest::newRow("composed on disk, decomposed given") << composed << decomposed;
    QTest::newRow("decomposed on disk, composed given") << decomposed << composed;
    QTest::newRow("decomposed on disk, decomposed given") << decomposed << decomposed;
}

void tst_FileProbes::accentedNames()
{
    QFETCH(QString, nameOnDisk);
    QFETCH(QString, nameGiven);
    // Each row gets a folder of its own, so that only one spelling of the name is in it and a file
    // from another row cannot answer for it.
    QTemporaryDir dir(m_dir.filePath(QStringLiteral("accents-XXXXXX")));
    QVERIFY(dir.isValid());
    QVERIFY(QFile::copy(path(QStringLiteral("genre.aif")), dir.filePath(nameOnDisk)));
    // Some file systems change the spelling of a name when they store it. This check makes sure
    // that the name on disk is the one the row speaks of.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{nameOnDisk});

    // Where the file system keeps the two spellings apart, the mixed rows pass only if the probe
    // finds the file under the other spelling. The tag reader and the opened decoder below must
    // manage the same.
    const QVariantMap probe = AudioDecoder::probeFile(dir.filePath(nameGiven));
    QCOMPARE(probe.value(QStringLiteral("format")).toString(), QStringLiteral("aiff"));
    QCOMPARE(probe.value(QStringLiteral("metadata/genre")).toString(), QStringLiteral("Ambience"));
    QCOMPARE(TagReader::probeFile(dir.filePath(nameGiven)).value(QStringLiteral("genre")).toString(),
             QStringLiteral("Ambience"));
    AudioDecoder decoder(dir.filePath(nameGiven));
    QVERIFY2(decoder.open(), qPrintable(decoder.errorString()));
    QCOMPARE(decoder.metadata(QStringLiteral("genre")), QStringLiteral("Ambience"));
}

void tst_FileProbes::parallelProbesMatchSequential()
{
    // The 23 files of the table and one missing file, eight times over, make 192 entries. The
    // repeats let several threads work on the same file at once, and the missing one brings the
    // error path in.
    QStringList files;
    for (int round = 0; round < 8; ++round) {
        for (const ProbeCase &probeCase : qAsConst(m_cases))
            files << path(probeCase.fileName);
        files << path(QStringLiteral("missing.wav"));
    }
    using Maps = QPair<QVariantMap, QVariantMap>;
    auto probe = [](const QString &file) { return Maps(AudioDecoder::probeFile(file), TagReader::probeFile(file)); };

    // Probing in turn gives the reference, so this test looks only for differences caused by
    // running in parallel; the values themselves are checked in probeMaps.
    QVector<Maps> sequential;
    for (const QString &file : qAsConst(files))
        sequential << probe(file);
    // At least 8 threads let probes overlap even on a machine with few cores. The setting holds
    // for the global pool from here on, and no other test follows.
    QThreadPool::globalInstance()->setMaxThreadCount(qMax(8, QThread::idealThreadCount()));
    // blockingMapped waits for all results and returns them in the order of the input, so they can
    // be compared by index. std::function supplies the result type that QtConcurrent may look for
    // and a bare lambda does not declare.
    const QVector<Maps> parallel = QtConcurrent::blockingMapped<QVector<Maps>>(
        files.cbegin(), files.cend(), std::function<Maps(const QString &)>(probe));

    QCOMPARE(parallel.size(), sequential.size());
    for (int index = 0; index < files.size(); ++index) {
        QCOMPARE(parallel.at(index).first, sequential.at(index).first);
        QCOMPARE(parallel.at(index).second, sequential.at(index).second);
    }
}

QTEST_GUILESS_MAIN(tst_FileProbes)
#include "tst_FileProbes.moc"
