#include "audio/AudioPlayer.h"

#include "AudioFixtures.h"
#include "SoundServer.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVector>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>

using namespace AudioFixtures;

namespace {

const int recordRate = 96000;
const double fullScale = 2147483648.0;
const int waitLimit = 30000; // ms; playback runs in real time, slowly under the sanitizers

// 16-bit stereo sine frames of the given amplitude (1.0 = full scale).
QByteArray sineFrames(int rate, double seconds, double frequency, double amplitude)
{
    QByteArray samples;
    const int frames = int(rate * seconds);
    for (int frame = 0; frame < frames; ++frame) {
        const double value = amplitude * 32767.0 * std::sin(2.0 * M_PI * frequency * frame / rate);
        appendLE16(samples, quint16(qint16(std::lround(value))));
        appendLE16(samples, quint16(qint16(std::lround(value))));
    }
    return samples;
}

QVector<qint32> leftChannel(const QByteArray &recording)
{
    QVector<qint32> samples(int(recording.size() / 8));
    for (int frame = 0; frame < samples.size(); ++frame)
        samples[frame] = qFromLittleEndian<qint32>(recording.constData() + frame * 8);
    return samples;
}

struct Run
{
    int begin = 0;
    int end = 0;
    double seconds() const { return double(end - begin) / recordRate; }
};

// Stretches of sound (above 1 % of full scale); the sine's own zero
// crossings (gaps under 5 ms) do not split a stretch.
QVector<Run> soundRuns(const QVector<qint32> &samples)
{
    const double threshold = 0.01 * fullScale;
    const int bridge = recordRate / 200;
    QVector<Run> runs;
    for (int frame = 0; frame < samples.size(); ++frame) {
        if (std::abs(double(samples[frame])) <= threshold)
            continue;
        if (!runs.isEmpty() && frame - runs.last().end < bridge)
            runs.last().end = frame + 1;
        else
            runs.append({frame, frame + 1});
    }
    return runs;
}

double soundSeconds(const QVector<Run> &runs)
{
    double seconds = 0.0;
    for (const Run &run : runs)
        seconds += run.seconds();
    return seconds;
}

double soundSeconds(const SinkRecorder &recorder)
{
    return soundSeconds(soundRuns(leftChannel(recorder.data())));
}

int zeroCrossings(const QVector<qint32> &samples, int begin, int end)
{
    int crossings = 0;
    for (int frame = begin + 1; frame < end; ++frame) {
        if ((samples[frame - 1] < 0) != (samples[frame] < 0))
            ++crossings;
    }
    return crossings;
}

double frequency(const QVector<qint32> &samples, const Run &run)
{
    return zeroCrossings(samples, run.begin, run.end) / 2.0 / run.seconds();
}

double rmsLevel(const QVector<qint32> &samples, int begin, int end)
{
    double sum = 0.0;
    for (int frame = begin; frame < end; ++frame)
        sum += double(samples[frame]) * samples[frame];
    return std::sqrt(sum / qMax(1, end - begin)) / fullScale;
}

// How long each of the two tones of "two tones.wav" sounds in a recording,
// judged in 10 ms windows. Only windows at the tones' full level count: one
// partly silent could pass for the lower tone by its zero crossings.
struct ToneTimes
{
    double low = 0.0;  // 500 Hz
    double high = 0.0; // 2,000 Hz
    bool lowAfterHigh = false;
    double firstLowAfterHigh = 0.0; // seconds into the recording
};

ToneTimes toneTimes(const QVector<qint32> &samples)
{
    const int window = recordRate / 100;
    ToneTimes times;
    for (int begin = 0; begin + window <= samples.size(); begin += window) {
        if (rmsLevel(samples, begin, begin + window) < 0.25)
            continue;
        const double hertz = zeroCrossings(samples, begin, begin + window) * 50.0;
        if (hertz > 400.0 && hertz < 600.0) {
            times.low += 0.01;
            if (times.high > 0.0 && !times.lowAfterHigh) {
                times.lowAfterHigh = true;
                times.firstLowAfterHigh = double(begin) / recordRate;
            }
        } else if (hertz > 1800.0 && hertz < 2200.0) {
            times.high += 0.01;
        }
    }
    return times;
}

QString describe(const QVector<Run> &runs)
{
    QStringList parts;
    for (const Run &run : runs)
        parts << QStringLiteral("%1 s at %2 s").arg(run.seconds()).arg(double(run.begin) / recordRate);
    return parts.join(QStringLiteral(", "));
}

// Keeps the event loop from running, so nothing feeds the output, until the
// sound server reports it ran dry. On a busy machine the server may not have
// started the stream yet (too little was written to begin playing), so then
// the loop runs briefly to feed a little more and the wait starts again.
void blockEventLoopUntilIdle(const AudioPlayer &player)
{
    for (int attempt = 0; attempt < 3 && player.state() != QAudio::IdleState; ++attempt) {
        if (attempt > 0)
            QTest::qWait(200);
        QElapsedTimer blocked;
        blocked.start();
        while (player.state() != QAudio::IdleState && blocked.elapsed() < 5000)
            QTest::qSleep(100);
    }
}

// Runs an action just before the first queued call reaches the object: the
// moment after the player has posted something to itself and before it
// arrives.
class BeforeFirstQueuedCall : public QObject
{
public:
    explicit BeforeFirstQueuedCall(std::function<void()> action)
        : m_action(std::move(action))
    {
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall && m_action) {
            const std::function<void()> action = std::move(m_action);
            m_action = nullptr;
            action();
        }
        return QObject::eventFilter(watched, event);
    }
    bool done() const { return !m_action; }

private:
    std::function<void()> m_action;
};

} // namespace

class tst_AudioPlayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void loadAndFailedLoad();
    void volumeIsClamped_data();
    void volumeIsClamped();
    void playsToTheEndAndUnloads_data();
    void playsToTheEndAndUnloads();
    void reportsThePositionWhilePlaying();
    void pauseStopsAndResumeContinues();
    void seekPlaysTheRest_data();
    void seekPlaysTheRest();
    void underrunInMidFileTogglesToPause();
    void ranDryAtTheEndTogglesToRestart();
    void loadRightAtTheEndIsKept();
    void seekStaysWithinTheFile_data();
    void seekStaysWithinTheFile();
    void anyOrderOfCommandsAndDestruction();

private:
    QString path(const QString &fileName) const { return m_dir.filePath(fileName); }
    void startRecording(SinkRecorder &recorder);

    SoundServer m_server;
    QTemporaryDir m_dir;
};

void tst_AudioPlayer::initTestCase()
{
    REQUIRE_TOOL("pulseaudio");
    REQUIRE_TOOL("parec");
    QVERIFY(m_dir.isValid());

    const QString error = m_server.start();
    if (!error.isEmpty()) {
        if (qgetenv("CI") == "true")
            QFAIL(qPrintable("No sound server: " + error));
        QSKIP(qPrintable("No sound server: " + error));
    }
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
    QCOMPARE(device.deviceName(), SoundServer::sinkName());
    QAudioFormat format;
    format.setSampleRate(96000);
    format.setChannelCount(2);
    format.setSampleSize(32);
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setSampleType(QAudioFormat::SignedInt);
    format.setByteOrder(QAudioFormat::LittleEndian);
    QVERIFY(device.isFormatSupported(format));

    QVERIFY(writeFile(path("tone.wav"), wavFile(48000, 2, 16, sineFrames(48000, 1.0, 1000.0, 0.5))));
    QVERIFY(writeFile(path("long.wav"), wavFile(48000, 2, 16, sineFrames(48000, 3.0, 1000.0, 0.5))));
    QVERIFY(writeFile(path("two tones.wav"),
                      wavFile(44100, 2, 16, sineFrames(44100, 1.0, 500.0, 0.5) + sineFrames(44100, 1.0, 2000.0, 0.5))));
    QVERIFY(writeFile(path("broken.wav"), "Not audio, whatever the name says.\n"));
}

void tst_AudioPlayer::cleanupTestCase()
{
    m_server.stop();
}

void tst_AudioPlayer::startRecording(SinkRecorder &recorder)
{
    const QString error = recorder.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_AudioPlayer::loadAndFailedLoad()
{
    AudioPlayer player;
    QCOMPARE(player.state(), QAudio::StoppedState);
    QVERIFY(!player.isLoaded());
    QCOMPARE(player.volume(), 1.0);

    // Nothing loaded: nothing to play.
    player.togglePlayback();
    QTest::qWait(100);
    QCOMPARE(player.state(), QAudio::StoppedState);

    QSignalSpy changed(&player, &AudioPlayer::changed);
    QVERIFY(player.load(path("tone.wav")));
    QCOMPARE(changed.count(), 2);
    QVERIFY(player.isLoaded());
    QCOMPARE(player.state(), QAudio::StoppedState);
    QCOMPARE(player.currentPosition(), 0.0);
    QCOMPARE(player.duration(), 1.0);
    QCOMPARE(player.fileName(), path("tone.wav"));
    QCOMPARE(player.title(), QStringLiteral("tone.wav"));

    // A broken file, loaded while the previous one plays.
    player.togglePlayback();
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), QAudio::ActiveState, waitLimit);
    changed.clear();
    QTest::ignoreMessage(QtCriticalMsg, qPrintable("Unable to open source file: " + path("broken.wav")));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Decoder error: "));
    QVERIFY(!player.load(path("broken.wav")));
    QCOMPARE(changed.count(), 1);
    QVERIFY(!player.isLoaded());
    QCOMPARE(player.state(), QAudio::StoppedState);
    QCOMPARE(player.currentPosition(), 0.0);
    QCOMPARE(player.duration(), 0.0);
    QVERIFY(player.fileName().isEmpty());
    QTest::qWait(200);
    QCOMPARE(player.state(), QAudio::StoppedState);
    QVERIFY(!player.isLoaded());
}

void tst_AudioPlayer::volumeIsClamped_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("stored");

    QTest::newRow("inside") << 0.37 << 0.37;
    QTest::newRow("silent") << 0.0 << 0.0;
    QTest::newRow("full") << 1.0 << 1.0;
    QTest::newRow("above 1") << 1.5 << 1.0;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 1.0;
    QTest::newRow("negative") << -1.0 << 0.0;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0;
}

void tst_AudioPlayer::volumeIsClamped()
{
    QFETCH(double, value);
    QFETCH(double, stored);

    AudioPlayer player;
    QSignalSpy volumeChanged(&player, &AudioPlayer::volumeChanged);
    player.setVolume(value);
    QCOMPARE(player.volume(), stored);
    QCOMPARE(volumeChanged.count(), 1);
    // Again, with nothing to change: reported all the same.
    player.setVolume(value);
    QCOMPARE(player.volume(), stored);
    QCOMPARE(volumeChanged.count(), 2);
}

void tst_AudioPlayer::playsToTheEndAndUnloads_data()
{
    QTest::addColumn<double>("volume");
    QTest::newRow("full volume") << 1.0;
    QTest::newRow("half volume") << 0.5;
}

void tst_AudioPlayer::playsToTheEndAndUnloads()
{
    QFETCH(double, volume);

    SinkRecorder recorder;
    startRecording(recorder);
    AudioPlayer player;
    player.setVolume(volume);
    QVERIFY(player.load(path("tone.wav")));
    QSignalSpy changed(&player, &AudioPlayer::changed);
    QSignalSpy stateChanged(&player, &AudioPlayer::stateChanged);
    QSignalSpy positions(&player, &AudioPlayer::currentPositionChanged);

    player.togglePlayback();
    QTRY_VERIFY_WITH_TIMEOUT(!player.isLoaded(), waitLimit);
    QVERIFY(changed.count() >= 1);
    QVERIFY(stateChanged.count() >= 2);
    QCOMPARE(player.state(), QAudio::StoppedState);
    QCOMPARE(player.currentPosition(), 0.0);
    // The last report is the return to the start.
    QTRY_COMPARE_WITH_TIMEOUT(positions.last().at(0).toDouble(), 0.0, waitLimit);
    for (const QList<QVariant> &position : qAsConst(positions)) {
        const double value = position.at(0).toDouble();
        QVERIFY2(value >= 0.0 && value <= 1.0 + 1e-6, qPrintable(QString::number(value)));
    }

    // Let the tail of the sound reach the recording.
    QTest::qWait(500);
    recorder.stop();
    const QVector<qint32> samples = leftChannel(recorder.data());
    const QVector<Run> runs = soundRuns(samples);
    QVERIFY2(runs.size() == 1, qPrintable(describe(runs)));
    const Run &tone = runs.first();
    QVERIFY2(qAbs(tone.seconds() - 1.0) < 0.1, qPrintable(describe(runs)));
    const double hertz = frequency(samples, tone);
    QVERIFY2(qAbs(hertz - 1000.0) < 10.0, qPrintable(QString::number(hertz)));
    // A sine of amplitude 0.5 has the level 0.5 / sqrt(2); the volume scales it.
    const int margin = recordRate / 20;
    const double level = rmsLevel(samples, tone.begin + margin, tone.end - margin);
    const double expected = 0.5 / std::sqrt(2.0) * volume;
    QVERIFY2(qAbs(level / expected - 1.0) < 0.05, qPrintable(QStringLiteral("%1, expected %2").arg(level).arg(expected)));
}

void tst_AudioPlayer::reportsThePositionWhilePlaying()
{
    // No recording here: alone, the null sink takes its data in large
    // blocks, and the output writes (and notifies) only between them.
    AudioPlayer player;
    QVERIFY(player.load(path("long.wav")));
    QElapsedTimer clock;
    QVector<qint64> times;
    double last = 0.0;
    bool ordered = true;
    connect(&player, &AudioPlayer::currentPositionChanged, this, [&](qreal value) {
        if (!player.isActive())
            return;
        times.append(clock.elapsed());
        ordered = ordered && value >= last;
        last = value;
    });
    clock.start();
    player.togglePlayback();
    QTRY_COMPARE_WITH_TIMEOUT(player.state(), QAudio::ActiveState, waitLimit);
    QTest::qWait(1500);
    player.reset();

    QVERIFY2(times.size() >= 2, qPrintable(QString::number(times.size())));
    QVERIFY(ordered);
    QVERIFY(last > 0.0 && last <= 3.0);
    // Reports at least every 100 ms: longer gaps (a busy machine) make up
    // less than a tenth of the time played.
    qint64 uncovered = 0;
    for (int index = 1; index < times.size(); ++index) {
        const qint64 gap = times[index] - times[index - 1];
        if (gap > 100)
            uncovered += gap;
    }
    const qint64 played = times.last() - times.first();
    QVERIFY2(uncovered * 10 < played, qPrintable(QStringLiteral("%1 of %2 ms without a report").arg(uncovered).arg(played)));
}

void tst_AudioPlayer::pauseStopsAndResumeContinues()
{
    SinkRecorder recorder;
    startRecording(recorder);
    AudioPlayer player;
    QVERIFY(player.load(path("long.wav")));
    player.togglePlayback();
    QTRY_VERIFY_WITH_TIMEOUT(soundSeconds(recorder) > 0.5, waitLimit);
    QCOMPARE(player.state(), QAudio::ActiveState);

    player.togglePlayback();
    QCOMPARE(player.state(), QAudio::SuspendedState);
    const double pausedAt = player.currentPosition();
    QVERIFY2(pausedAt > 0.0 && pausedAt < 3.0, qPrintable(QString::number(pausedAt)));
    QTest::qWait(300);
    const double soundAtPause = soundSeconds(recorder);
    const qint64 framesAtPause = recorder.frames();
    QTest::qWait(1000);
    // Silence goes on being recorded, the sound does not.
    QVERIFY(recorder.frames() > framesAtPause + recordRate / 2);
    QCOMPARE(soundSeconds(recorder), soundAtPause);
    QCOMPARE(player.currentPosition(), pausedAt);
    QCOMPARE(player.state(), QAudio::SuspendedState);
    QVERIFY(player.isLoaded());

    player.togglePlayback();
    QCOMPARE(player.state(), QAudio::ActiveState);
    QVERIFY(player.currentPosition() >= pausedAt);
    QVERIFY(player.currentPosition() < pausedAt + 0.5);
    QTRY_VERIFY_WITH_TIMEOUT(!player.isLoaded(), waitLimit);

    QTest::qWait(500);
    recorder.stop();
    // Resumed where it paused: the 3 s are heard once, in two parts.
    const QVector<Run> runs = soundRuns(leftChannel(recorder.data()));
    QVERIFY2(runs.size() == 2, qPrintable(describe(runs)));
    QVERIFY2(qAbs(soundSeconds(runs) - 3.0) < 0.1, qPrintable(describe(runs)));
    QVERIFY2(double(runs[1].begin - runs[0].end) / recordRate > 0.8, qPrintable(describe(runs)));
}

void tst_AudioPlayer::seekPlaysTheRest_data()
{
    QTest::addColumn<QAudio::State>("stateAtSeek");
    QTest::newRow("stopped") << QAudio::StoppedState;
    QTest::newRow("paused") << QAudio::SuspendedState;
    QTest::newRow("playing") << QAudio::ActiveState;
}

void tst_AudioPlayer::seekPlaysTheRest()
{
    QFETCH(QAudio::State, stateAtSeek);

    SinkRecorder recorder;
    startRecording(recorder);
    AudioPlayer player;
    // A second of 500 Hz, then a second of 2,000 Hz.
    QVERIFY(player.load(path("two tones.wav")));
    if (stateAtSeek != QAudio::StoppedState) {
        player.togglePlayback();
        QTRY_VERIFY_WITH_TIMEOUT(soundSeconds(recorder) > 0.2, waitLimit);
        if (stateAtSeek == QAudio::SuspendedState)
            player.togglePlayback();
        QCOMPARE(player.state(), stateAtSeek);
    }

    player.seek(1.0);
    if (stateAtSeek == QAudio::ActiveState) {
        // Playback goes on from there.
        QVERIFY(player.state() != QAudio::StoppedState);
        QVERIFY(player.currentPosition() >= 1.0);
    } else {
        // The next start begins there.
        QCOMPARE(player.state(), QAudio::StoppedState);
        QCOMPARE(player.currentPosition(), 1.0);
        player.togglePlayback();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!player.isLoaded(), waitLimit);

    QTest::qWait(500);
    recorder.stop();
    const ToneTimes times = toneTimes(leftChannel(recorder.data()));
    QString found = QStringLiteral("%1 s of 500 Hz, %2 s of 2,000 Hz").arg(times.low).arg(times.high);
    if (times.lowAfterHigh)
        found += QStringLiteral(", 500 Hz again at %1 s").arg(times.firstLowAfterHigh);
    // The whole second half, once, and nothing of the first after it.
    QVERIFY2(qAbs(times.high - 1.0) < 0.1, qPrintable(found));
    QVERIFY2(!times.lowAfterHigh, qPrintable(found));
    if (stateAtSeek == QAudio::StoppedState)
        QVERIFY2(times.low < 0.05, qPrintable(found));
    else
        QVERIFY2(times.low > 0.1 && times.low < 0.9, qPrintable(found));
}

void tst_AudioPlayer::underrunInMidFileTogglesToPause()
{
    AudioPlayer player;
    QVERIFY(player.load(path("long.wav")));
    player.togglePlayback();
    QTRY_VERIFY_WITH_TIMEOUT(player.isActive() && player.currentPosition() > 0.0, waitLimit);

    // A busy event loop lets the output run dry in mid-file.
    blockEventLoopUntilIdle(player);
    QCOMPARE(player.state(), QAudio::IdleState);
    const double position = player.currentPosition();
    QVERIFY2(position > 0.0 && position < 3.0, qPrintable(QString::number(position)));

    // Not the end of the file: a pause where it stands, not a restart.
    player.togglePlayback();
    QCOMPARE(player.state(), QAudio::SuspendedState);
    QCOMPARE(player.currentPosition(), position);
    QTest::qWait(300);
    QCOMPARE(player.state(), QAudio::SuspendedState);
    QVERIFY(player.isLoaded());
    QCOMPARE(player.currentPosition(), position);

    player.togglePlayback();
    QCOMPARE(player.state(), QAudio::ActiveState);
    QVERIFY(player.currentPosition() >= position);
    QTRY_VERIFY_WITH_TIMEOUT(!player.isLoaded(), waitLimit);
}

void tst_AudioPlayer::ranDryAtTheEndTogglesToRestart()
{
    AudioPlayer player;
    QVERIFY(player.load(path("long.wav")));
    player.togglePlayback();
    // Everything decoded has gone to the output.
    QTRY_VERIFY_WITH_TIMEOUT(player.isActive() && player.currentPosition() > 2.99, waitLimit);
    blockEventLoopUntilIdle(player);
    QCOMPARE(player.state(), QAudio::IdleState);

    // A new output from the start; the dry one must neither go on pulling
    // from the source nor bring the process down when it goes.
    QSignalSpy positions(&player, &AudioPlayer::currentPositionChanged);
    player.togglePlayback();
    QCOMPARE(player.state(), QAudio::ActiveState);
    QVERIFY(player.currentPosition() < 1.0);
    QTest::qWait(500);
    QVERIFY(player.isLoaded());
    QCOMPARE(player.state(), QAudio::ActiveState);
    // What the dry output still reports arrives late and changes nothing.
    const int reports = positions.count();
    QTest::qWait(500);
    QVERIFY2(positions.count() >= reports + 3, qPrintable(QStringLiteral("%1, then %2").arg(reports).arg(positions.count())));
    QTRY_VERIFY_WITH_TIMEOUT(!player.isLoaded(), waitLimit);
}

void tst_AudioPlayer::loadRightAtTheEndIsKept()
{
    AudioPlayer player;
    QVERIFY(player.load(path("tone.wav")));
    player.togglePlayback();
    QTRY_VERIFY_WITH_TIMEOUT(player.isActive() && player.currentPosition() > 0.99, waitLimit);

    // The end of the file posts the player's reset; a file loaded before
    // that call arrives (say, by the next row's automatic playback) stays.
    bool loaded = false;
    BeforeFirstQueuedCall loadNext([&] { loaded = player.load(path("two tones.wav")); });
    player.installEventFilter(&loadNext);
    QTRY_VERIFY_WITH_TIMEOUT(loadNext.done(), waitLimit);
    player.removeEventFilter(&loadNext);
    QVERIFY(loaded);
    QTest::qWait(300);
    QVERIFY(player.isLoaded());
    QCOMPARE(player.fileName(), path("two tones.wav"));
    QCOMPARE(player.state(), QAudio::StoppedState);
    QCOMPARE(player.currentPosition(), 0.0);
}

void tst_AudioPlayer::seekStaysWithinTheFile_data()
{
    QTest::addColumn<double>("position");
    QTest::addColumn<double>("expected");

    QTest::newRow("before the start") << -1.0 << 0.0;
    QTest::newRow("past the end") << 5.0 << 2.0;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0;
}

void tst_AudioPlayer::seekStaysWithinTheFile()
{
    QFETCH(double, position);
    QFETCH(double, expected);

    AudioPlayer player;
    QVERIFY(player.load(path("two tones.wav")));
    player.seek(position);
    QCOMPARE(player.state(), QAudio::StoppedState);
    QCOMPARE(player.currentPosition(), expected);
}

void tst_AudioPlayer::anyOrderOfCommandsAndDestruction()
{
    auto *player = new AudioPlayer;
    bool destroying = false;
    int lateSignals = 0;
    const auto late = [&] {
        if (destroying)
            ++lateSignals;
    };
    connect(player, &AudioPlayer::changed, this, late);
    connect(player, &AudioPlayer::stateChanged, this, late);
    connect(player, &AudioPlayer::currentPositionChanged, this, late);
    connect(player, &AudioPlayer::volumeChanged, this, late);

    // Every start makes a new output; the replaced ones go while the event
    // loop runs between the commands.
    const auto settle = [] { QTest::qWait(150); };
    QVERIFY(player->load(path("long.wav")));
    player->togglePlayback();
    QTRY_COMPARE_WITH_TIMEOUT(player->state(), QAudio::ActiveState, waitLimit);
    settle();
    player->togglePlayback();
    QCOMPARE(player->state(), QAudio::SuspendedState);
    settle();
    player->seek(2.0);
    QCOMPARE(player->state(), QAudio::StoppedState);
    player->togglePlayback();
    QTRY_COMPARE_WITH_TIMEOUT(player->state(), QAudio::ActiveState, waitLimit);
    QVERIFY(player->currentPosition() >= 2.0);
    player->seek(0.5);
    settle();
    player->setVolume(0.25);
    QVERIFY(player->load(path("tone.wav")));
    QCOMPARE(player->state(), QAudio::StoppedState);
    player->togglePlayback();
    settle();
    player->reset();
    QVERIFY(!player->isLoaded());
    player->togglePlayback();
    QCOMPARE(player->state(), QAudio::StoppedState);
    QVERIFY(player->load(path("long.wav")));
    for (int round = 0; round < 5; ++round) {
        player->togglePlayback();
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE_WITH_TIMEOUT(player->state(), QAudio::ActiveState, waitLimit);
    settle();

    // Destroyed while it plays: nothing more reaches the receivers.
    destroying = true;
    delete player;
    QTest::qWait(300);
    QCOMPARE(lateSignals, 0);
}

QTEST_GUILESS_MAIN(tst_AudioPlayer)

#include "tst_AudioPlayer.moc"
