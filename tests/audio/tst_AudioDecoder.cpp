/*
 * Checks AudioDecoder through its public interface, on files that initTestCase() makes once in a
 * temporary folder and the tests then only read. A test builds a decoder of its own, so the tests
 * do not depend on each other's order, only on those files. Where input and output formats are
 * equal, the decoded bytes must match the generated samples exactly. Where audio is resampled or
 * was compressed, the tests compare frame counts, zero crossings and peak level instead. Functions
 * ending in _data supply the rows that the test of the same name fetches.
 */
#include "audio/AudioDecoder.h"

#include "AudioFixtures.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace AudioFixtures;

namespace {

// The tests that compare bytes open "exact.wav" without calling a setter, so these values must
// stay equal to the decoder's default output format. A frame is 2 channels of 2 bytes, 4 bytes in
// all.
const int rate = 44100;
const int channels = 2;
const int bytesPerFrame = channels * 2;

// Reads until read() returns nothing. An error in mid-file would end the loop just as the end of
// the file does, so callers have to check the size or the content of the result.
QByteArray readAll(AudioDecoder &decoder, qint64 chunkSize = 65536)
{
    QByteArray result;
    for (QByteArray chunk; !(chunk = decoder.read(chunkSize)).isEmpty();)
        result += chunk;
    return result;
}

// For interleaved stereo of 32-bit samples only: frame 10, channel 1 is sample 21, at byte 84.
// Nothing checks the range, so the caller must keep the frame inside the data.
qint32 sampleAt(const QByteArray &pcm32, qint64 frame, int channel)
{
    return qFromLittleEndian<qint32>(pcm32.constData() + (frame * 2 + channel) * 4);
}

} // namespace

class tst_AudioDecoder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void defaultsAndSettersWhileOpen();
    void openErrors();
    void sampleSize_data();
    void sampleSize();
    void unusableOutputFormat_data();
    void unusableOutputFormat();
    void slicedConversion_data();
    void slicedConversion();
    void passThroughReads_data();
    void passThroughReads();
    void seek_data();
    void seek();
    void seekWhenClosed();
    void playbackFormat_data();
    void playbackFormat();
    void opensEveryKindOfName_data();
    void opensEveryKindOfName();
    void closeAndReopenOtherFile();

private:
    QString path(const QString &fileName) const { return m_dir.filePath(fileName); }

    // Deletes the folder and every generated file when the test object is destroyed.
    QTemporaryDir m_dir;
    QByteArray m_samples; // the data chunk of "exact.wav"
};

// Makes all the files before the first test runs. If a check here fails or skips, Qt Test runs
// none of the test functions, so they can take the files for granted.
void tst_AudioDecoder::initTestCase()
{
    // The macro returns from the function it stands in when the tool is missing, so it has to be
    // used here directly and not in a helper.
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("id3v2");
    QVERIFY(m_dir.isValid());

    // 1.5 s of 16-bit 44.1 kHz stereo, the decoder's own default format.
    m_samples = sine16(rate, channels, rate * 3 / 2, 330.0);
    // The same bytes under three names: a known suffix, an unknown one and none. A difference in
    // how they open can therefore come only from the name.
    QVERIFY(writeFile(path("exact.wav"), wavFile(rate, channels, 16, m_samples)));
    QVERIFY(writeFile(path("probed.data"), wavFile(rate, channels, 16, m_samples)));
    QVERIFY(writeFile(path("no-suffix"), wavFile(rate, channels, 16, m_samples)));
    // 10,000 frames at 1,000 Hz last 10 s. sine16() multiplies the frequency by the channel's
    // number, so the left channel carries 100 Hz and the right one 200 Hz, as
    // slicedConversion_data() expects.
    QVERIFY(writeFile(path("slow.wav"), wavFile(1000, 2, 16, sine16(1000, 2, 10000, 100.0))));

    // One call of ffmpegSine(): the options after "sine=", the output arguments and the file to
    // write.
    struct Fixture
    {
        QString sine;
        QStringList output;
        QString fileName;
    };
    // The sine source gives 44,100 Hz mono unless told otherwise, so only "tone.aiff" differs in
    // rate and channels. The expected durations and frame counts in the data functions follow from
    // these lengths.
    const QList<Fixture> fixtures{
        {"f=1000:d=2", {"-c:a", "pcm_s16le"}, "tone.wav"},
        {"f=1000:d=2:sample_rate=48000", {"-ac", "2", "-c:a", "pcm_s24be"}, "tone.aiff"},
        {"f=1000:d=2", {"-c:a", "libmp3lame", "-b:a", "192k"}, "tone.mp3"},
        {"f=1000:d=2", {"-c:a", "libmp3lame", "-f", "mp3"}, "LOUD.MP3"},
        {"f=1000:d=2", {"-f", "aiff"}, "UPPER.AIFF"},
        {"f=1000:d=1", {"-c:a", "libmp3lame", "-metadata", "title=Glass Break"}, "titled.mp3"},
    };
    {
        // The sine source has a single channel. This expression gives 1,000 Hz on the left and 500
        // Hz on the right, so that swapped or mixed channels would show up in the crossing counts.
        const QString error = run("ffmpeg",
                                  {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   "aevalsrc=0.5*sin(2*PI*1000*t)|0.5*sin(2*PI*500*t):s=8000:d=2", "-c:a", "libmp3lame",
                                   "-b:a", "32k", path("slow.mp3")});
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    for (const Fixture &fixture : fixtures) {
        const QString error = ffmpegSine(fixture.sine, fixture.output, path(fixture.fileName));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    // The order of the -map options makes the video stream 0 and the sine stream 1, so a decoder
    // that simply took the first stream would find no audio.
    const QString error = run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                         "color=size=16x16:d=1", "-f", "lavfi", "-i", "sine=d=1", "-map", "0",
                                         "-map", "1", "-c:v", "ffv1", "-c:a", "pcm_s16le", "-fflags", "+bitexact",
                                         path("video-first.mkv")});
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// Covers the state before open(), settings made before it, which count, and settings made while
// open, which must be ignored until close().
void tst_AudioDecoder::defaultsAndSettersWhileOpen()
{
    AudioDecoder decoder;
    QCOMPARE(decoder.fileName(), QString());
    QCOMPARE(decoder.sampleRate(), 44100);
    QCOMPARE(decoder.sampleFormat(), AudioDecoder::SignedInt16);
    QCOMPARE(decoder.channelCount(), 2);
    QVERIFY(!decoder.isOpened());
    QVERIFY(decoder.errorString().isEmpty());
    QCOMPARE(decoder.duration(), 0.0);
    // A decoder that was never opened is not "at the end", although it has nothing to read.
    QVERIFY(!decoder.atEnd());
    QVERIFY(!decoder.decodeNextFrame());
    QVERIFY(decoder.read(100).isEmpty());

    decoder.setFileName(path("exact.wav"));
    decoder.setSampleRate(22050);
    decoder.setSampleFormat(AudioDecoder::Float32);
    decoder.setChannelCount(1);
    QVERIFY2(decoder.open(), qPrintable(decoder.errorString()));
    QVERIFY(decoder.isOpened());
    // Decodes ahead of the setters below. The length check further down counts from the start of
    // the file, so this frame must still come out of read().
    QVERIFY(decoder.decodeNextFrame());

    // Each value differs from the one in use, so a setter that took effect while the decoder is
    // open would be noticed.
    decoder.setFileName(path("tone.wav"));
    decoder.setSampleRate(96000);
    decoder.setSampleFormat(AudioDecoder::SignedInt32);
    decoder.setChannelCount(2);
    QCOMPARE(decoder.fileName(), path("exact.wav"));
    QCOMPARE(decoder.sampleRate(), 22050);
    QCOMPARE(decoder.sampleFormat(), AudioDecoder::Float32);
    QCOMPARE(decoder.channelCount(), 1);
    // What it decodes follows the settings it was opened with: 1.5 s of mono float at 22,050 Hz.
    const QByteArray decoded = readAll(decoder);
    // 1.5 s at 22,050 Hz are 33,075 frames of one 4-byte sample. The margin of 64 frames allows
    // for the resampler's edges.
    QVERIFY2(qAbs(decoded.size() / 4 - 33075) < 64, qPrintable(QString::number(decoded.size())));

    decoder.close();
    decoder.setSampleRate(96000);
    QCOMPARE(decoder.sampleRate(), 96000);
}

// A refused open() must leave an error text and must not disturb a decoder that is already open.
void tst_AudioDecoder::openErrors()
{
    AudioDecoder unnamed;
    QVERIFY(!unnamed.open());
    QCOMPARE(unnamed.errorString(), QStringLiteral("Audio decoder file name is empty"));
    QVERIFY(!unnamed.isOpened());

    AudioDecoder decoder(path("exact.wav"));
    QVERIFY2(decoder.open(), qPrintable(decoder.errorString()));
    QVERIFY(!decoder.open());
    QCOMPARE(decoder.errorString(), QStringLiteral("Audio decoder is already opened"));
    // The first open is untouched.
    QVERIFY(decoder.isOpened());
    QCOMPARE(readAll(decoder), m_samples);
}

// The formats are passed as plain integers, which also pins the enumerators' numeric values.
// Values outside the enumeration must give -1.
void tst_AudioDecoder::sampleSize_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("size");
    QTest::newRow("unsigned 8-bit") << 0 << 1;
    QTest::newRow("signed 16-bit") << 1 << 2;
    QTest::newRow("signed 32-bit") << 2 << 4;
    QTest::newRow("32-bit float") << 3 << 4;
    QTest::newRow("64-bit float") << 4 << 8;
    QTest::newRow("unknown 5") << 5 << -1;
    QTest::newRow("unknown -1") << -1 << -1;
}

void tst_AudioDecoder::sampleSize()
{
    QFETCH(int, format);
    QFETCH(int, size);
    QCOMPARE(AudioDecoder::sampleSize(AudioDecoder::SampleFormat(format)), size);
}

// Each row spoils one output setting and leaves the others usable. "titled.mp3" is mono and needs
// converting to stereo anyway, while "exact.wav" already has the default format.
void tst_AudioDecoder::unusableOutputFormat_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("channelCount");
    QTest::addColumn<int>("sampleRate");
    QTest::newRow("sample format 5") << "titled.mp3" << 5 << 2 << 44100;
    // 44.1 kHz stereo 16-bit in and out: nothing to convert but the format.
    QTest::newRow("sample format 5, input needing no conversion") << "exact.wav" << 5 << 2 << 44100;
    QTest::newRow("no channels") << "titled.mp3" << 1 << 0 << 44100;
    QTest::newRow("no sample rate") << "titled.mp3" << 1 << 2 << 0;
    QTest::newRow("rate below the lowest") << "exact.wav" << 1 << 2 << AudioDecoder::MinimumSampleRate - 1;
    QTest::newRow("rate above the highest") << "exact.wav" << 1 << 2 << AudioDecoder::MaximumSampleRate + 1;
}

void tst_AudioDecoder::unusableOutputFormat()
{
    QFETCH(QString, fileName);
    QFETCH(int, format);
    QFETCH(int, channelCount);
    QFETCH(int, sampleRate);
    AudioDecoder decoder(path(fileName));
    decoder.setSampleFormat(AudioDecoder::SampleFormat(format));
    decoder.setChannelCount(channelCount);
    decoder.setSampleRate(sampleRate);
    QVERIFY(!decoder.open());
    QCOMPARE(decoder.errorString(), QStringLiteral("Could not initialize audio resampler"));
    QVERIFY(!decoder.isOpened());
    // "titled.mp3" has a title tag, so empty metadata shows that a failed open() keeps nothing of
    // the file.
    QVERIFY(decoder.metadata().isEmpty());
    QCOMPARE(decoder.duration(), 0.0);
}

// Frames whose output is larger than one conversion slice: a 1,000 Hz PCM
// packet of 2,048 samples gives 196,608 samples at 96 kHz, and a planar MP3
// frame at 8 kHz gives 110,592 at the highest output rate. The slices must
// join without a gap or a repeat: the tone's zero crossings are all there.
void tst_AudioDecoder::slicedConversion_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("outputRate");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("leftFrequency");
    QTest::addColumn<double>("rightFrequency");
    QTest::newRow("1,000 Hz PCM to 96 kHz") << "slow.wav" << 96000 << 10.0 << 100.0 << 200.0;
    QTest::newRow("8 kHz planar MP3 to the highest rate")
        << "slow.mp3" << AudioDecoder::MaximumSampleRate << 2.0 << 1000.0 << 500.0;
}

void tst_AudioDecoder::slicedConversion()
{
    QFETCH(QString, fileName);
    QFETCH(int, outputRate);
    QFETCH(double, seconds);
    QFETCH(double, leftFrequency);
    QFETCH(double, rightFrequency);
    AudioDecoder decoder(path(fileName));
    decoder.setSampleRate(outputRate);
    decoder.setSampleFormat(AudioDecoder::SignedInt32);
    decoder.setChannelCount(2);
    QVERIFY2(decoder.open(), qPrintable(decoder.errorString()));
    const QByteArray decoded = readAll(decoder, 307200);
    const qint64 frames = decoded.size() / 8;
    // The allowance grows with the output rate: at 96,000 Hz it is 4096 * 3 = 12,288 frames, about
    // 0.13 s.
    QVERIFY2(qAbs(frames - qRound64(seconds * outputRate)) <= 4096 * (outputRate / 48000 + 1),
             qPrintable(QString::number(frames)));

    // Whole seconds from the middle, away from the encoder's padding.
    const qint64 first = outputRate / 4;
    // The window starts 0.25 s in and leaves 0.75 s at the end, so reading frame + 1 stays inside
    // the data. "slow.wav" at 96 kHz is examined from frame 24,000 to 888,000, which is 9 s. A row
    // needs a whole number of seconds, at least 2, or the window is cut short or empty.
    const qint64 last = first + qint64(seconds - 1) * outputRate;
    for (int channel = 0; channel < 2; ++channel) {
        int crossings = 0;
        for (qint64 frame = first; frame < last; ++frame) {
            // Zero counts as positive, so a sample of exactly zero between two half-waves makes
            // one crossing and not two.
            if ((sampleAt(decoded, frame, channel) >= 0) != (sampleAt(decoded, frame + 1, channel) >= 0))
                ++crossings;
        }
        // A sine crosses zero twice per period: 100 Hz over 9 s gives 1,800 crossings. A few may
        // be lost or gained at the window's edges.
        const double expected = 2 * (channel == 0 ? leftFrequency : rightFrequency) * (seconds - 1);
        QVERIFY2(qAbs(crossings - expected) <= 4,
                 qPrintable(QStringLiteral("channel %1: %2").arg(channel).arg(crossings)));
    }
}

// "exact.wav" holds 66,150 frames, 264,600 bytes. Reads of 1 and 4,097 bytes split samples and
// frames; the last two sizes take the whole file in one short read.
void tst_AudioDecoder::passThroughReads_data()
{
    QTest::addColumn<int>("chunkSize");
    QTest::newRow("one byte") << 1;
    QTest::newRow("one frame") << bytesPerFrame;
    QTest::newRow("odd size") << 4097;
    QTest::newRow("refill size") << 307200;
    QTest::newRow("larger than the file") << (1 << 22);
}

void tst_AudioDecoder::passThroughReads()
{
    QFETCH(int, chunkSize);
    AudioDecoder decoder(path("exact.wav"));
    QVERIFY2(decoder.open(), qPrintable(decoder.errorString()));
    QCOMPARE(decoder.duration(), 1.5);

    QByteArray decoded;
    for (;;) {
        // The end is reported only after a read came up short. With one-byte reads, all 264,600
        // bytes have been handed out and atEnd() must still be false until the next, empty read.
        QVERIFY(!decoder.atEnd());
        const QByteArray chunk = decoder.read(chunkSize);
        decoded += chunk;
        if (chunk.size() < chunkSize)
            break;
    }
    // After the short read: drained and at the end, with nothing more to come.
    QVERIFY(decoder.atEnd());
    QVERIFY(decoder.read(chunkSize).isEmpty());
    QVERIFY(decoder.atEnd());
    QCOMPARE(decoded.size(), m_samples.size());
    QVERIFY(decoded == m_samples);
}

// Targets outside the file are clamped to its start or end instead of failing. The expected frame
// is the first one that read() must return after the seek.
void tst_AudioDecoder::seek_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<bool>("afterEnd");
    QTest::addColumn<int>("expectedFrame");

    const int frames = m_samples.size() / bytesPerFrame;
    QTest::newRow("inside") << 0.5 << false << rate / 2;
    QTest::newRow("inside, after the end was reached") << 0.25 << true << rate / 4;
    // The product may fall just beside 12345 / 44100 in floating point, so the position has to be
    // rounded to the nearest frame; cutting it off could land one frame early.
    QTest::newRow("odd sample") << 1.0 / rate * 12345 << false << 12345;
    QTest::newRow("to the duration") << 1.5 << false << frames;
    QTest::newRow("past the end") << 10.0 << false << frames;
    QTest::newRow("before the start") << -3.0 << false << 0;
    QTest::newRow("before the start, after the end was reached") << -0.1 << true << 0;
}

void tst_AudioDecoder::seek()
{
    QFETCH(double, seconds);
    QFETCH(bool, afterEnd);
    QFETCH(int, expectedFrame);
    AudioDecoder decoder(path("exact.wav"));
    QVERIFY2(decoder.open(), qPrintable(decoder.errorString()));
    // Something is buffered (or everything read) before the seek.
    if (afterEnd)
        QCOMPARE(readAll(decoder).size(), m_samples.size());
    else
        QCOMPARE(decoder.read(1000).size(), 1000);

    QVERIFY2(decoder.seek(seconds), qPrintable(decoder.errorString()));
    // This holds even for a seek to the very end: only the next read finds that nothing is left.
    QVERIFY(!decoder.atEnd());
    const QByteArray rest = readAll(decoder, 10000);
    // A seek to 0.5 s lands on frame 22,050, byte 88,200, and leaves 176,400 bytes. Bytes buffered
    // before the seek would make the rest too long.
    QCOMPARE(rest.size(), m_samples.size() - expectedFrame * bytesPerFrame);
    QVERIFY(rest == m_samples.mid(expectedFrame * bytesPerFrame));
    QVERIFY(decoder.atEnd());
}

// Having a file name is not enough: seek() does not open the file by itself.
void tst_AudioDecoder::seekWhenClosed()
{
    AudioDecoder decoder(path("exact.wav"));
    QVERIFY(!decoder.seek(0.5));
    QCOMPARE(decoder.errorString(), QStringLiteral("Audio decoder is not opened"));
}

void tst_AudioDecoder::playbackFormat_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<double>("seconds");  // the sine's length
    // Kept apart from the sine's length because they differ for MP3: 2.0376 s are 89,856 samples,
    // 78 MP3 frames of 1,152.
    QTest::addColumn<double>("duration"); // what the container says

    QTest::newRow("WAV, 44.1 kHz mono 16-bit") << "tone.wav" << 2.0 << 2.0;
    QTest::newRow("AIFF, 48 kHz stereo 24-bit") << "tone.aiff" << 2.0 << 2.0;
    // The container's duration of an MP3 counts the encoder's padding too.
    QTest::newRow("MP3, 44.1 kHz mono") << "tone.mp3" << 2.0 << 2.0376;
}

void tst_AudioDecoder::playbackFormat()
{
    QFETCH(QString, fileName);
    QFETCH(double, seconds);
    QFETCH(double, duration);

    AudioDecoder decoder(path(fileName));
    decoder.setSampleRate(96000);
    decoder.setSampleFormat(AudioDecoder::SignedInt32);
    decoder.setChannelCount(2);
    QVERIFY2(decoder.open(), qPrintable(decoder.errorString()));
    QVERIFY2(qAbs(decoder.duration() - duration) < 0.001, qPrintable(QString::number(decoder.duration())));

    const QByteArray decoded = readAll(decoder, 307200);
    const qint64 frameSize = 2 * 4;
    QCOMPARE(decoded.size() % frameSize, 0);
    const qint64 frames = decoded.size() / frameSize;
    const qint64 expectedFrames = qRound64(seconds * 96000);
    // 4,096 frames are about 43 ms at 96 kHz, room for what resampling adds or drops at the ends.
    QVERIFY2(qAbs(frames - expectedFrames) <= 4096, qPrintable(QString::number(frames)));

    // A 1 kHz sine crosses zero 2,000 times a second; both channels carry it.
    int crossings = 0;
    const qint64 first = 24000;
    const qint64 last = 24000 + 96000;
    for (qint64 frame = first; frame < last; ++frame) {
        if ((sampleAt(decoded, frame, 0) >= 0) != (sampleAt(decoded, frame + 1, 0) >= 0))
            ++crossings;
        // Both channels come from one mono sine, whether the decoder or ffmpeg doubled it, so they
        // must be equal to the last bit.
        QCOMPARE(sampleAt(decoded, frame, 1), sampleAt(decoded, frame, 0));
    }
    QVERIFY2(qAbs(crossings - 2000) <= 4, qPrintable(QString::number(crossings)));
    // Full scale of 32 bits: the sine (amplitude 1/8 from the generator) is not left at 16-bit size.
    qint32 peak = 0;
    for (qint64 frame = first; frame < last; ++frame)
        peak = qMax(peak, sampleAt(decoded, frame, 0));
    // An eighth of full scale is 2^31 / 8 = 2^28, and the limits are half and twice that. Samples
    // left at 16-bit size would peak near 2^12.
    QVERIFY2(peak > (1 << 27) && peak < (1 << 29), qPrintable(QString::number(peak)));
}

void tst_AudioDecoder::opensEveryKindOfName_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<double>("duration");
    // Counts the sine alone. For "LOUD.MP3" that is 88,200 frames, although its container's
    // duration includes the padding.
    QTest::addColumn<int>("frames"); // decoded at 44.1 kHz

    QTest::newRow("upper-case .MP3") << "LOUD.MP3" << 2.0376 << 2 * rate;
    QTest::newRow("upper-case .AIFF") << "UPPER.AIFF" << 2.0 << 2 * rate;
    QTest::newRow("unknown suffix") << "probed.data" << 1.5 << rate * 3 / 2;
    QTest::newRow("no suffix") << "no-suffix" << 1.5 << rate * 3 / 2;
    // The video stream comes first; the stream has no duration, the container has.
    QTest::newRow("video before audio") << "video-first.mkv" << 1.0 << rate;
}

void tst_AudioDecoder::opensEveryKindOfName()
{
    QFETCH(QString, fileName);
    QFETCH(double, duration);
    QFETCH(int, frames);
    AudioDecoder decoder(path(fileName));
    QVERIFY2(decoder.open(), qPrintable(decoder.errorString()));
    QVERIFY2(qAbs(decoder.duration() - duration) < 0.001, qPrintable(QString::number(decoder.duration())));
    // An exact match, without a margin: the encoder's padding must have been trimmed from the MP3,
    // so "LOUD.MP3" gives 88,200 * 4 = 352,800 bytes.
    QCOMPARE(readAll(decoder).size(), frames * bytesPerFrame);
}

// One decoder object must be usable for several files in turn, with no tags, duration or samples
// carried over from the one before.
void tst_AudioDecoder::closeAndReopenOtherFile()
{
    AudioDecoder decoder(path("titled.mp3"));
    QVERIFY2(decoder.open(), qPrintable(decoder.errorString()));
    QCOMPARE(decoder.metadata(QStringLiteral("title")), QStringLiteral("Glass Break"));
    // Looking up a single tag ignores the case of its key.
    QCOMPARE(decoder.metadata(QStringLiteral("TITLE")), QStringLiteral("Glass Break"));
    QCOMPARE(decoder.metadata().value(QStringLiteral("title")), QStringLiteral("Glass Break"));
    // Stops in the middle of the file, so that close() has decoding under way to discard.
    QVERIFY(!decoder.read(5000).isEmpty());

    decoder.close();
    QVERIFY(!decoder.isOpened());
    QCOMPARE(decoder.duration(), 0.0);
    QVERIFY(decoder.metadata().isEmpty());
    QVERIFY(decoder.read(5000).isEmpty());
    // After close() the decoder answers as one that was never opened: no data, yet not at the end.
    QVERIFY(!decoder.atEnd());

    decoder.setFileName(path("exact.wav"));
    QCOMPARE(decoder.fileName(), path("exact.wav"));
    QVERIFY2(decoder.open(), qPrintable(decoder.errorString()));
    QVERIFY(decoder.metadata(QStringLiteral("title")).isEmpty());
    QCOMPARE(decoder.duration(), 1.5);
    // Nothing of the first file is left in the buffer.
    QVERIFY(readAll(decoder) == m_samples);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_AudioDecoder)
#include "tst_AudioDecoder.moc"
