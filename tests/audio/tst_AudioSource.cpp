/*
 * Checks a read-only, sequential audio device against the output of AudioDecoder, with small audio
 * files made once in a temporary folder. The decoder alone, set to 96 kHz 32-bit stereo, gives the
 * reference bytes, and the device must deliver the same bytes whatever the pull size and whether
 * or not events run between pulls. Other tests cover the refill threshold, the end of the data,
 * titles, closing, failed opens and seeking. The last two delete a device whose refill is still
 * waiting for a thread or may be running. The fixtures must exist before the tests, and refills
 * run on the global thread pool, which some tests block or wait for.
 */
#include "audio/AudioDecoder.h"
#include "audio/AudioSource.h"

#include "AudioFixtures.h"

#include <QAtomicInt>
#include <QRunnable>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtEndian>
#include <QtTest>

#include <cmath>

using namespace AudioFixtures;

namespace {

const qint64 chunk = AudioSource::ChunkSize;
const qint64 frameSize = 2 * 4; // stereo, 32-bit

// Gives the tests the device's own read and write entry points.
class ExposedSource : public AudioSource
{
public:
    using AudioSource::readData;
    using AudioSource::writeData;
};

// What the decoder alone delivers in the playback format.
QByteArray decodeWhole(const QString &fileName)
{
    // These three settings must match what AudioSource delivers, as the two outputs are compared
    // byte for byte. If the file cannot be opened the result is empty, and comparisons with it
    // fail.
    AudioDecoder decoder(fileName);
    decoder.setSampleRate(96000);
    decoder.setSampleFormat(AudioDecoder::SignedInt32);
    decoder.setChannelCount(2);
    if (!decoder.open())
        return QByteArray();
    QByteArray result;
    for (QByteArray part; !(part = decoder.read(65536)).isEmpty();)
        result += part;
    return result;
}

// Pulls the device dry with reads of the given size; with the event loop
// running between pulls, the background refills take part.
QByteArray pullAll(AudioSource &source, qint64 readSize, bool runEventLoop)
{
    QByteArray result;
    QByteArray part(int(readSize), Qt::Uninitialized);
    for (;;) {
        const qint64 count = source.read(part.data(), readSize);
        // Zero means drained and a negative count means an error; both end the loop. A source that
        // returned 0 while audio was still to come would leave the result short, which the size
        // checks of the callers show.
        if (count <= 0)
            break;
        result.append(part.constData(), int(count));
        if (runEventLoop)
            QCoreApplication::processEvents();
    }
    return result;
}

// 16-bit stereo: a sine of amplitude 0.5 for loudSeconds, then digital silence.
QByteArray loudThenSilent(int rate, double loudSeconds, double silentSeconds)
{
    QByteArray samples;
    // For 48,000 Hz and one second of each part, frames 0 to 47,999 are loud and 48,000 to 95,999
    // are zero; at 4 bytes a frame that makes 384,000 bytes.
    const int loudFrames = int(rate * loudSeconds);
    const int frames = loudFrames + int(rate * silentSeconds);
    for (int frame = 0; frame < frames; ++frame) {
        const double value = frame < loudFrames ? 16384.0 * std::sin(2.0 * M_PI * 997.0 * frame / rate) : 0.0;
        // Left and right get the same sample. The step through qint16 keeps negative values
        // defined: -1 becomes 0xFFFF, while a direct conversion of -1.0 to an unsigned type is
        // undefined.
        appendLE16(samples, quint16(qint16(value)));
        appendLE16(samples, quint16(qint16(value)));
    }
    return samples;
}

// Occupies every thread of the global pool until released.
class PoolBlocker
{
public:
    // Starts one task per pool thread. Each reports in and then sleeps on m_release, so none can
    // finish early and let one thread serve two of them. The constructor returns only when all
    // have reported, so work started later has to queue.
    PoolBlocker()
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        m_count = pool->maxThreadCount();
        for (int index = 0; index < m_count; ++index) {
            pool->start(QRunnable::create([this] {
                m_started.release();
                m_release.acquire();
            }));
        }
        m_started.acquire(m_count);
    }
    ~PoolBlocker() { release(); }
    // Gives each blocked task its permit. The count is then zeroed, so a second call, such as the
    // one from the destructor, releases nothing more. m_count is a plain int, so calls from
    // different threads must not overlap.
    void release()
    {
        m_release.release(m_count);
        m_count = 0;
    }

private:
    int m_count = 0;
    QSemaphore m_started;
    QSemaphore m_release;
};

} // namespace

// Qt Test runs initTestCase first and then the other private slots. A slot ending in _data fills
// the table for the test of the same name, which runs once for each row.
class tst_AudioSource : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void deviceContract();
    void readsExactlyTheDecoderOutput_data();
    void readsExactlyTheDecoderOutput();
    void refillsWhenLow_data();
    void refillsWhenLow();
    void atEndOnlyWhenDrained();
    void title_data();
    void title();
    void openTwiceKeepsTheFirstFile();
    void closeClearsEverything();
    void openFailureIsLogged();
    void seekDropsEverythingBuffered_data();
    void seekDropsEverythingBuffered();
    void destructionWithdrawsPendingRefills();
    void destructionWaitsForRunningRefills();

private:
    QString path(const QString &fileName) const { return m_dir.filePath(fileName); }

    QTemporaryDir m_dir;
};

void tst_AudioSource::initTestCase()
{
    REQUIRE_TOOL("ffmpeg");
    QVERIFY(m_dir.isValid());

    struct Fixture
    {
        QString sine;
        QStringList output;
        QString fileName;
    };
    const QList<Fixture> fixtures{
        {"f=440:d=3:sample_rate=48000", {"-ac", "2", "-c:a", "pcm_s24le"}, "tone.wav"},
        {"f=440:d=2", {"-c:a", "libmp3lame", "-b:a", "192k"}, "tone.mp3"},
        {"f=440:d=2:sample_rate=48000", {"-ac", "2", "-c:a", "pcm_s16be"}, "tone.aiff"},
        {"f=440:d=0.1:sample_rate=96000", {"-ac", "2", "-c:a", "pcm_s32le"}, "short.wav"},
    };
    for (const Fixture &fixture : fixtures) {
        const QString error = ffmpegSine(fixture.sine, fixture.output, path(fixture.fileName));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    QVERIFY(writeFile(path("halves.wav"), wavFile(48000, 2, 16, loudThenSilent(48000, 1.0, 1.0))));
    QVERIFY(writeFile(path("broken.wav"), "This is no audio file, only its name says so.\n"));

    // 4,410 frames at 44,100 Hz are the 0.1 s that title() expects of all four files. They differ
    // only in which of the two tags they carry, INAM for the title and IART for the artist.
    const QByteArray samples = sine16(44100, 2, 4410, 440.0);
    QVERIFY(writeFile(path("Artist and Title.wav"),
                      wavFile(44100, 2, 16, samples, {{"INAM", "Door Slam"}, {"IART", "Foley Team"}})));
    QVERIFY(writeFile(path("Title only.wav"), wavFile(44100, 2, 16, samples, {{"INAM", "Door Slam"}})));
    QVERIFY(writeFile(path("Artist only.wav"), wavFile(44100, 2, 16, samples, {{"IART", "Foley Team"}})));
    QVERIFY(writeFile(path("No tags.wav"), wavFile(44100, 2, 16, samples)));
}

void tst_AudioSource::deviceContract()
{
    ExposedSource source;
    QVERIFY(source.isSequential());
    QVERIFY(source.open(path("tone.wav")));
    QCOMPARE(source.openMode(), QIODevice::ReadOnly | QIODevice::Unbuffered);
    QVERIFY(!source.seek(0));
    QVERIFY(!source.seek(1000));
    QCOMPARE(source.writeData("abcd", 4), qint64(-1));
    // Opening leaves the buffer empty, yet that is not the end of the data, so atEnd cannot go by
    // the buffer alone.
    QCOMPARE(source.bytesAvailable(), qint64(0));
    QVERIFY(!source.atEnd());
}

void tst_AudioSource::readsExactlyTheDecoderOutput_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<qint64>("readSize");
    QTest::addColumn<bool>("runEventLoop");

    // The audio output pulls whatever its buffer has room for, and the
    // refills run on the pool while it does.
    QTest::newRow("WAV 48 kHz 24-bit, small pulls, refills in the background") << "tone.wav" << qint64(4096) << true;
    // 19,203 bytes are 2,400 frames and 3 bytes, so these pulls cut through frames and the next
    // one must go on in the middle of a sample.
    QTest::newRow("WAV 48 kHz 24-bit, odd pulls, refills in the background") << "tone.wav" << qint64(19203) << true;
    QTest::newRow("WAV 48 kHz 24-bit, pulls larger than a refill") << "tone.wav" << qint64(500000) << true;
    QTest::newRow("WAV 48 kHz 24-bit, no event loop") << "tone.wav" << qint64(65536) << false;
    QTest::newRow("MP3 44.1 kHz, refills in the background") << "tone.mp3" << qint64(12000) << true;
    QTest::newRow("AIFF 48 kHz 16-bit, refills in the background") << "tone.aiff" << qint64(32768) << true;
}

void tst_AudioSource::readsExactlyTheDecoderOutput()
{
    QFETCH(QString, fileName);
    QFETCH(qint64, readSize);
    QFETCH(bool, runEventLoop);

    const QByteArray expected = decodeWhole(path(fileName));
    // The audio has to span more than two chunks, or the first pull and a single refill could
    // deliver it all and the joins between chunks would hardly be tested. The 3 s of tone.wav give
    // 2,304,000 bytes.
    QVERIFY(expected.size() > 2 * chunk);

    AudioSource source;
    QVERIFY(source.open(path(fileName)));
    const QByteArray pulled = pullAll(source, readSize, runEventLoop);
    QVERIFY(source.atEnd());
    QCOMPARE(pulled.size(), expected.size());
    QVERIFY(pulled == expected);
}

void tst_AudioSource::refillsWhenLow_data()
{
    QTest::addColumn<qint64>("firstPull");
    QTest::addColumn<bool>("refills");

    // The first pull decodes one chunk itself and takes firstPull bytes of it.
    QTest::newRow("leaves 102,400 bytes: no refill") << chunk - 102400 << false;
    // A refill starts only when fewer than 102,400 bytes are left. This row and the one before it
    // lie one byte apart on either side of that limit.
    QTest::newRow("leaves 102,399 bytes: refill") << chunk - 102399 << true;
    QTest::newRow("leaves 200,000 bytes: no refill") << chunk - 200000 << false;
    QTest::newRow("takes the whole chunk: refill") << chunk << true;
}

void tst_AudioSource::refillsWhenLow()
{
    QFETCH(qint64, firstPull);
    QFETCH(bool, refills);

    AudioSource source;
    QSignalSpy readyRead(&source, &QIODevice::readyRead);
    QVERIFY(source.open(path("tone.wav")));
    QByteArray data(int(firstPull), Qt::Uninitialized);
    QCOMPARE(source.read(data.data(), firstPull), firstPull);
    const qint64 left = chunk - firstPull;
    QCOMPARE(source.bytesAvailable(), left);

    if (refills) {
        // One refill of exactly one chunk arrives from the pool.
        QTRY_COMPARE(source.bytesAvailable(), left + chunk);
        // One signal comes without a refill too, and the refill adds the second. After it at least
        // a whole chunk is buffered, which is above the limit, so no further refill follows.
        QTRY_COMPARE(readyRead.count(), 2);
    } else {
        // Showing that nothing happens takes three steps: deliver a request that may be queued,
        // let the pool finish what it was given, then deliver what a task may have sent back. A
        // check made sooner could miss a late refill.
        QCoreApplication::processEvents();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
        QCoreApplication::processEvents();
        QCOMPARE(source.bytesAvailable(), left);
        QCOMPARE(readyRead.count(), 1);
    }
}

void tst_AudioSource::atEndOnlyWhenDrained()
{
    // 0.1 s: the first pull decodes the whole file, so the decoder is done
    // while the source still holds most of it.
    const QByteArray expected = decodeWhole(path("short.wav"));
    // 0.1 s at 96 kHz is 9,600 frames of 8 bytes, 76,800 in all, so 75,800 must be left after the
    // pull of 1,000.
    QCOMPARE(expected.size(), 9600 * int(frameSize));

    AudioSource source;
    QVERIFY(source.open(path("short.wav")));
    QByteArray data(1000, Qt::Uninitialized);
    QCOMPARE(source.read(data.data(), 1000), qint64(1000));
    QVERIFY(!source.atEnd());
    QCOMPARE(source.bytesAvailable(), qint64(expected.size() - 1000));

    QByteArray rest(expected.size(), Qt::Uninitialized);
    QCOMPARE(source.read(rest.data(), rest.size()), qint64(expected.size() - 1000));
    QVERIFY(source.atEnd());
    QCOMPARE(source.bytesAvailable(), qint64(0));
    QCOMPARE(source.read(rest.data(), rest.size()), qint64(0));
    QVERIFY(source.atEnd());
}

void tst_AudioSource::title_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("title");

    QTest::newRow("artist and title") << "Artist and Title.wav" << "Foley Team - Door Slam";
    // A missing artist is filled in as Unknown, but a missing title is not: the file name then
    // stands alone, and an artist tag is ignored.
    QTest::newRow("title only") << "Title only.wav" << "Unknown - Door Slam";
    QTest::newRow("artist only: the file name") << "Artist only.wav" << "Artist only.wav";
    QTest::newRow("no tags: the file name") << "No tags.wav" << "No tags.wav";
}

void tst_AudioSource::title()
{
    QFETCH(QString, fileName);
    QFETCH(QString, title);

    AudioSource source;
    QVERIFY(source.open(path(fileName)));
    QCOMPARE(source.title(), title);
    QCOMPARE(source.fileName(), path(fileName));
    QCOMPARE(source.duration(), 0.1);
}

void tst_AudioSource::openTwiceKeepsTheFirstFile()
{
    AudioSource source;
    QVERIFY(source.open(path("tone.wav")));
    // The refused open must leave the first file alone: the duration stays at 3.0 s and does not
    // become the 0.1 s of the second one.
    QVERIFY(!source.open(path("No tags.wav")));
    QCOMPARE(source.fileName(), path("tone.wav"));
    QCOMPARE(source.duration(), 3.0);
    QVERIFY(source.isOpen());

    // Also when only the device was opened, by the base's own open.
    AudioSource other;
    QVERIFY(other.open(QIODevice::ReadOnly));
    QVERIFY(!other.open(path("tone.wav")));
    QVERIFY(other.fileName().isEmpty());
}

void tst_AudioSource::closeClearsEverything()
{
    ExposedSource source;
    QVERIFY(source.open(path("Artist and Title.wav")));
    QByteArray data(4096, Qt::Uninitialized);
    QCOMPARE(source.read(data.data(), data.size()), qint64(data.size()));
    QVERIFY(source.bytesAvailable() > 0);

    source.close();
    QVERIFY(!source.isOpen());
    QVERIFY(source.fileName().isEmpty());
    QVERIFY(source.title().isEmpty());
    QCOMPARE(source.duration(), 0.0);
    QCOMPARE(source.bytesAvailable(), qint64(0));
    // Calls readData directly, because QIODevice::read turns down a closed device before it gets
    // that far.
    QCOMPARE(source.readData(data.data(), data.size()), qint64(0));

    // Reusable for another file, from its start.
    QVERIFY(source.open(path("tone.wav")));
    QCOMPARE(source.title(), QStringLiteral("tone.wav"));
    const QByteArray expected = decodeWhole(path("tone.wav"));
    QCOMPARE(source.read(data.data(), data.size()), qint64(data.size()));
    QVERIFY(data == expected.left(data.size()));
}

void tst_AudioSource::openFailureIsLogged()
{
    AudioSource source;
    const QString fileName = path("broken.wav");
    // Both messages must be announced before the call that logs them, and Qt Test fails the test
    // if one does not come. The pattern leaves the library's own wording open.
    QTest::ignoreMessage(QtCriticalMsg, qPrintable("Unable to open source file: " + fileName));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Decoder error: (Unable to open input|Cannot find stream info): "));
    QVERIFY(!source.open(fileName));
    QVERIFY(!source.isOpen());
    QVERIFY(source.fileName().isEmpty());
    QVERIFY(source.title().isEmpty());
    QCOMPARE(source.duration(), 0.0);
    QVERIFY(source.open(path("tone.wav")));
}

void tst_AudioSource::seekDropsEverythingBuffered_data()
{
    QTest::addColumn<double>("position");
    QTest::addColumn<bool>("silent");

    // halves.wav: a loud second, then a silent one.
    QTest::newRow("into the silence") << 1.5 << true;
    QTest::newRow("back to the start") << 0.0 << false;
}

void tst_AudioSource::seekDropsEverythingBuffered()
{
    QFETCH(double, position);
    QFETCH(bool, silent);

    const QByteArray whole = decodeWhole(path("halves.wav"));
    AudioSource source;
    QVERIFY(source.open(path("halves.wav")));
    // Loud audio is buffered in the source and held in the resampler.
    QByteArray data(100000, Qt::Uninitialized);
    QCOMPARE(source.read(data.data(), data.size()), qint64(data.size()));
    QCOMPARE(source.bytesAvailable(), chunk - data.size());

    source.seekAudio(position);
    QCOMPARE(source.bytesAvailable(), qint64(0));
    // From 1.5 s of 2 s, half a second remains: 48,000 frames at 96 kHz, or 384,000 bytes. The
    // silent case allows 64 frames either way for the edges of the resampling, but every byte must
    // be zero.
    const QByteArray after = pullAll(source, 8192, true);
    if (silent) {
        // Nothing of the loud part survives the seek; the rest is the silent half.
        QVERIFY2(qAbs(after.size() - 48000 * frameSize) <= 64 * frameSize, qPrintable(QString::number(after.size())));
        QVERIFY(after == QByteArray(after.size(), '\0'));
    } else {
        // From the start again, exactly as first decoded.
        QCOMPARE(after.size(), whole.size());
        QVERIFY(after == whole);
    }
}

void tst_AudioSource::destructionWithdrawsPendingRefills()
{
    // Settles who came first: 0 is undecided, 1 means the watchdog and 2 the finished destructor.
    // testAndSetOrdered lets only one of the two threads move it away from 0.
    QAtomicInt watchdogFired;
    PoolBlocker blocker;
    // Should the destructor wait for the blocked pool, the watchdog frees it,
    // and the test fails instead of hanging.
    QScopedPointer<QThread> watchdog(QThread::create([&] {
        // 600 steps of 50 ms give the destructor about 30 s. Once the test has set the flag the
        // loop ends within one step, so a passing run does not wait that long.
        for (int step = 0; step < 600 && !watchdogFired.loadAcquire(); ++step)
            QThread::msleep(50);
        if (watchdogFired.testAndSetOrdered(0, 1))
            blocker.release();
    }));
    watchdog->start();

    auto *source = new AudioSource;
    QVERIFY(source->open(path("tone.wav")));
    QByteArray data(int(chunk), Qt::Uninitialized);
    // Taking the whole chunk leaves nothing buffered, which is below the limit and so asks for a
    // refill.
    QCOMPARE(source->read(data.data(), chunk), chunk);
    // The refill goes to the pool, which has no thread free for it.
    QCoreApplication::processEvents();
    QCOMPARE(source->bytesAvailable(), qint64(0));
    delete source;
    const bool destroyedWhileBlocked = watchdogFired.testAndSetOrdered(0, 2);
    // The watchdog holds the blocker and the flag by reference, so it must have ended before they
    // go out of scope and before release is called from this thread.
    watchdog->wait();
    blocker.release();
    // The withdrawn refill never runs on the destroyed source.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
    QVERIFY2(destroyedWhileBlocked, "The destructor waited for the blocked pool");
}

void tst_AudioSource::destructionWaitsForRunningRefills()
{
    // Each source goes while its refills are being handed out and decoded;
    // a refill that outlived its source would be caught by the sanitizers.
    for (int round = 0; round < 200; ++round) {
        auto *source = new AudioSource;
        QVERIFY(source->open(path(round % 2 ? "tone.mp3" : "tone.wav")));
        QByteArray data(int(chunk), Qt::Uninitialized);
        QCOMPARE(source->read(data.data(), chunk), chunk);
        QCoreApplication::processEvents();
        // The moment of deletion varies: every third round sleeps for as many microseconds as its
        // number, and every fourth closes first. Round 12 reads tone.wav, sleeps 12 microseconds
        // and closes; round 13 reads tone.mp3 and deletes at once.
        if (round % 3 == 0)
            QThread::usleep(round % 200);
        if (round % 4 == 0)
            source->close();
        delete source;
    }
    QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
}

QTEST_GUILESS_MAIN(tst_AudioSource)

#include "tst_AudioSource.moc"
