/*
 * Drives a real main window, clicks and key presses included, and checks what its audio player,
 * button and sliders do. A private sound server is started once before the tests and shared by
 * them, as are three generated sine files in a temporary directory. Each test builds its own
 * window fixture, and those that play files first add them as records and wait for the rows. The
 * last test also records the server's output and measures its length and level, so the volume is
 * checked in the sound itself and not just in the player's properties.
 */
#include <QtTest>

#include <QAbstractButton>
#include <QSlider>

#include <cmath>

#include "audio/AudioPlayer.h"
#include "tests/app/CommandTestSupport.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/audio/AudioFixtures.h"
#include "tests/audio/SoundServer.h"

using namespace CommandTest;

namespace {

const int recordRate = 96000;
// 2 to the power of 31, the magnitude of the most negative 32-bit sample; dividing by it maps
// recorded samples to the range -1.0 to 1.0.
const double fullScale = 2147483648.0;

// 16-bit stereo sine frames of the given amplitude (1.0 = full scale).
QByteArray sineFrames(int rate, double seconds, double frequency, double amplitude)
{
    // Each frame holds the same value twice, for left and right. A fraction of a frame is cut off,
    // and an amplitude above 1.0 would wrap around in the cast to 16 bits.
    QByteArray samples;
    const int frames = int(rate * seconds);
    for (int frame = 0; frame < frames; ++frame) {
        const double value = amplitude * 32767.0 * std::sin(2.0 * M_PI * frequency * frame / rate);
        AudioFixtures::appendLE16(samples, quint16(qint16(std::lround(value))));
        AudioFixtures::appendLE16(samples, quint16(qint16(std::lround(value))));
    }
    return samples;
}

// Expects interleaved stereo with 32-bit little-endian samples, so a frame takes 8 bytes and its
// first 4 are the left sample. An incomplete frame at the end is dropped by the integer division.
QVector<qint32> leftChannel(const QByteArray &recording)
{
    QVector<qint32> samples(int(recording.size() / 8));
    for (int frame = 0; frame < samples.size(); ++frame)
        samples[frame] = qFromLittleEndian<qint32>(recording.constData() + frame * 8);
    return samples;
}

// The first and last frame above 1 % of full scale, or (-1, -1).
QPair<int, int> soundSpan(const QVector<qint32> &samples)
{
    const double threshold = 0.01 * fullScale;
    int first = -1;
    int last = -1;
    for (int frame = 0; frame < samples.size(); ++frame) {
        // Converting to double first keeps the absolute value of the most negative sample
        // representable. Zero crossings inside the tone do no harm, since only the outermost loud
        // frames count.
        if (std::abs(double(samples[frame])) > threshold) {
            if (first < 0)
                first = frame;
            last = frame;
        }
    }
    return {first, last};
}

// Root mean square of the frames from begin up to but not including end, as a fraction of full
// scale. An empty range gives 0.0, because the divisor is at least 1.
double rmsLevel(const QVector<qint32> &samples, int begin, int end)
{
    double sum = 0.0;
    for (int frame = begin; frame < end; ++frame)
        sum += double(samples[frame]) * samples[frame];
    return std::sqrt(sum / qMax(1, end - begin)) / fullScale;
}

} // namespace

// Auditioning from the main window on a private sound server: the play
// button, Space, the position slider, automatic playback and the volume.
class tst_MainWindowPlayback : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void playButtonAndSpace();
    void severalSelectedRowsPlayNothing_data();
    void severalSelectedRowsPlayNothing();
    void sliderHoldsTheHandleAndSeeks();
    void automaticPlaybackPlaysWhereTheMovementStops();
    void savedVolumeSurvivesExactly_data();
    void savedVolumeSurvivesExactly();
    void volumeSliderSetsAndSavesTheVolume();
    void volumeIsHeardAtTheLevelSet();

private:
    bool openOn(MainWindowFixture &fixture, const QStringList &files);
    // The player is looked up among the window's children at each call, so the window must be
    // open; after a reopen this finds the new window's player.
    AudioPlayer *player(MainWindowFixture &fixture) const { return fixture.window()->findChild<AudioPlayer *>(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Runs from initTestCase() to cleanupTestCase(), so the tests all play to the same server.
    SoundServer m_server;
    QTemporaryDir m_dir;
};

void tst_MainWindowPlayback::initTestCase()
{
    QVERIFY(MainWindowFixture::createTemplate());
    QVERIFY(m_dir.isValid());
    REQUIRE_TOOL("pulseaudio");
    REQUIRE_TOOL("parec");
    // Before the first player asks for the default output.
    const QString error = m_server.start();
    // On a CI machine a missing sound server is a failure, so the tests cannot drop out unnoticed;
    // elsewhere they are skipped.
    if (!error.isEmpty()) {
        if (qgetenv("CI") == "true")
            QFAIL(qPrintable("No sound server: " + error));
        QSKIP(qPrintable("No sound server: " + error));
    }
    // The one-second tone is short enough to be played to its end and measured. The six-second
    // files leave time to pause, seek and change rows while they still play.
    QVERIFY(AudioFixtures::writeFile(path("tone.wav"), AudioFixtures::wavFile(48000, 2, 16, sineFrames(48000, 1.0, 1000.0, 0.5))));
    QVERIFY(AudioFixtures::writeFile(path("long.wav"), AudioFixtures::wavFile(48000, 2, 16, sineFrames(48000, 6.0, 500.0, 0.5))));
    QVERIFY(AudioFixtures::writeFile(path("other.wav"), AudioFixtures::wavFile(48000, 2, 16, sineFrames(48000, 6.0, 700.0, 0.5))));
}

void tst_MainWindowPlayback::cleanupTestCase()
{
    m_server.stop();
}

// The records must be in place before the window opens. Stops at the first step that fails and
// returns false; on success the row count is right and row 0 is loaded, but the other rows are not
// waited for.
bool tst_MainWindowPlayback::openOn(MainWindowFixture &fixture, const QStringList &files)
{
    if (!fixture.prepare())
        return false;
    for (const QString &file : files) {
        if (!fixture.addRecord(1, {{QStringLiteral("filePath"), path(file)}}))
            return false;
    }
    return fixture.open() && fixture.waitForRowsCount(files.size()) && waitForRowLoaded(fixture.view(), 0);
}

void tst_MainWindowPlayback::playButtonAndSpace()
{
    MainWindowFixture fixture;
    QVERIFY(openOn(fixture, {"long.wav"}));
    MetaDataView *view = fixture.view();
    AudioPlayer *audio = player(fixture);
    QAbstractButton *button = fixture.widget<QAbstractButton>("playbackButton");
    QSlider *slider = fixture.widget<QSlider>("playbackSlider");
    // Selects the whole row and nothing else, since playback needs a single selected row.
    view->selectionModel()->setCurrentIndex(view->model()->index(0, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCOMPARE(button->text(), QStringLiteral("Play"));
    QCOMPARE(slider->maximum(), 0);

    // Nothing loaded: the button plays the current row.
    button->click();
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Pause"), 30000);
    QCOMPARE(audio->fileName(), path("long.wav"));
    // The slider counts tenths of a second: 6.0 s give 60 steps.
    QCOMPARE(slider->maximum(), 60);
    // Waiting for 0.3 s of playback makes sure that the paused position checked below lies clearly
    // past the start.
    QTRY_VERIFY_WITH_TIMEOUT(slider->value() >= 3, 30000);

    // The button pauses and resumes where it was.
    button->click();
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Play"), 30000);
    const double paused = audio->currentPosition();
    QVERIFY(paused > 0.2);
    QVERIFY(audio->isLoaded());
    button->click();
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Pause"), 30000);
    // A restart from the beginning would show up here as a position below the paused one.
    QVERIFY(audio->currentPosition() >= paused);

    // Space stops a file that plays and unloads it.
    QTest::keyClick(view, Qt::Key_Space);
    // Unloading has to be complete when the key press returns, so this is checked without waiting;
    // only the button text may follow later.
    QVERIFY(!audio->isLoaded());
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Play"), 30000);
    QCOMPARE(slider->maximum(), 0);
    QCOMPARE(slider->value(), 0);

    // Space again plays from the start; so does Space on a paused file.
    QTest::keyClick(view, Qt::Key_Space);
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Pause"), 30000);
    // Playing past 0.3 s first lets the check below 0.2 s tell a restart from a resume.
    QTRY_VERIFY_WITH_TIMEOUT(audio->currentPosition() > 0.3, 30000);
    button->click();
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Play"), 30000);
    QVERIFY(audio->currentPosition() > 0.3);
    QTest::keyClick(view, Qt::Key_Space);
    QVERIFY(audio->currentPosition() < 0.2);
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Pause"), 30000);

    // A re-query stops playback.
    view->requery();
    QTRY_VERIFY_WITH_TIMEOUT(!audio->isLoaded(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Play"), 30000);
}

void tst_MainWindowPlayback::severalSelectedRowsPlayNothing_data()
{
    // One row for each way to start playback; the test below branches on this text.
    QTest::addColumn<QString>("how");
    QTest::newRow("Space") << "space";
    QTest::newRow("the play button") << "button";
    QTest::newRow("automatic playback") << "automatic";
}

void tst_MainWindowPlayback::severalSelectedRowsPlayNothing()
{
    QFETCH(QString, how);

    MainWindowFixture fixture;
    QVERIFY(openOn(fixture, {"long.wav", "other.wav"}));
    MetaDataView *view = fixture.view();
    AudioPlayer *audio = player(fixture);
    // Switched on before the selection is made, so that the row changes that follow are seen by
    // automatic playback.
    if (how == QLatin1String("automatic"))
        fixture.widget<QAbstractButton>("autoPlayButton")->click();
    // Row 1 becomes current and selected, then row 0 joins the selection without becoming current.
    // Both steps run without returning to the event loop, so a delayed start cannot fire while
    // just one row is selected.
    view->selectionModel()->setCurrentIndex(view->model()->index(1, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->selectionModel()->select(view->model()->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (how == QLatin1String("space"))
        QTest::keyClick(view, Qt::Key_Space);
    else if (how == QLatin1String("button"))
        fixture.widget<QAbstractButton>("playbackButton")->click();
    else
        // A row change that leaves two rows selected.
        view->selectionModel()->setCurrentIndex(view->model()->index(0, 0), QItemSelectionModel::NoUpdate);
    // Automatic playback would start 100 ms after the row change.
    if (how == QLatin1String("automatic"))
        QTest::qWait(300);
    // The fixture is new for each data row, so nothing was loaded before; a loaded file here could
    // only come from the input just given.
    QVERIFY(!audio->isLoaded());
    QCOMPARE(audio->state(), QAudio::StoppedState);
}

void tst_MainWindowPlayback::sliderHoldsTheHandleAndSeeks()
{
    MainWindowFixture fixture;
    QVERIFY(openOn(fixture, {"long.wav"}));
    MetaDataView *view = fixture.view();
    AudioPlayer *audio = player(fixture);
    QSlider *slider = fixture.widget<QSlider>("playbackSlider");
    view->selectionModel()->setCurrentIndex(view->model()->index(0, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::keyClick(view, Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(audio->isActive(), 30000);

    // The user holds the handle at 4.0 s while playback goes on.
    slider->setSliderDown(true);
    slider->setSliderPosition(40);
    // Created after the handle was moved, so the three position updates counted all arrive while
    // it is held. They would pull the handle away from 40 if the slider followed them.
    QSignalSpy positions(audio, &AudioPlayer::currentPositionChanged);
    QTRY_VERIFY_WITH_TIMEOUT(positions.count() >= 3, 30000);
    QCOMPARE(slider->sliderPosition(), 40);
    // Still below 3.0 s, which shows that moving the held handle to 4.0 s has not sought yet.
    QVERIFY(audio->currentPosition() < 3.0);

    // Letting go seeks there (tenths of a second).
    slider->setSliderDown(false);
    QVERIFY(audio->currentPosition() >= 4.0);
    QVERIFY(audio->currentPosition() < 5.0);
    QVERIFY(audio->isActive());
    // The slider follows playback again: 41 is the first step past the place where the handle was
    // released.
    QTRY_VERIFY_WITH_TIMEOUT(slider->value() >= 41, 30000);
}

void tst_MainWindowPlayback::automaticPlaybackPlaysWhereTheMovementStops()
{
    MainWindowFixture fixture;
    QVERIFY(openOn(fixture, {"long.wav", "other.wav", "tone.wav"}));
    MetaDataView *view = fixture.view();
    AudioPlayer *audio = player(fixture);
    QAbstractButton *automatic = fixture.widget<QAbstractButton>("autoPlayButton");
    automatic->click();
    QVERIFY(automatic->isChecked());

    // Moving through the rows faster than 100 ms plays only the last.
    for (int row = 0; row < 3; ++row)
        QTest::keyClick(view, row == 0 ? Qt::Key_Home : Qt::Key_Down);
    // The file name is read from the current row, so the test does not depend on the order in
    // which the view sorts the records.
    const QString last = MetaData(view->currentIndex().data(MetaDataModel::MetaDataObjectRole)).filePath();
    QTRY_VERIFY_WITH_TIMEOUT(audio->isActive(), 30000);
    QCOMPARE(audio->fileName(), last);
    QCOMPARE(view->currentIndex().row(), 2);

    // A new current row stops the one playing and plays itself.
    QTest::keyClick(view, Qt::Key_Up);
    // The old file is unloaded within the key press, while the new one starts only after the delay
    // and has to be waited for.
    QVERIFY(!audio->isLoaded());
    QTRY_VERIFY_WITH_TIMEOUT(audio->isActive(), 30000);
    QCOMPARE(audio->fileName(), MetaData(view->currentIndex().data(MetaDataModel::MetaDataObjectRole)).filePath());

    // Switched off: a row change only stops playback. The choice is saved.
    automatic->click();
    QVERIFY(fixture.waitFor([] {
        return Settings(QStringLiteral("MainWindow")).value(QStringLiteral("autoPlaybackEnabled")) == QVariant(false);
    }));
    QTest::keyClick(view, Qt::Key_Up);
    QVERIFY(!audio->isLoaded());
    // Three times the 100 ms delay, enough for a start that was still pending to show itself.
    QTest::qWait(300);
    QVERIFY(!audio->isLoaded());
}

void tst_MainWindowPlayback::savedVolumeSurvivesExactly_data()
{
    QTest::addColumn<double>("saved");
    QTest::addColumn<int>("sliderValue");

    // 0.29 * 100 gives 28.999999999999996 in floating point, so cutting off the fraction would put
    // the slider at 28; rounding gives 29.
    QTest::newRow("0.29, which times 100 is just below 29") << 0.29 << 29;
    QTest::newRow("0.37") << 0.37 << 37;
    // The slider shows 30, but a volume read back from it would be 0.30. The saved 0.295 survives
    // only if the slider's rounding does not flow back into the player.
    QTest::newRow("0.295, between two steps") << 0.295 << 30;
    QTest::newRow("silent") << 0.0 << 0;
    QTest::newRow("full") << 1.0 << 100;
}

void tst_MainWindowPlayback::savedVolumeSurvivesExactly()
{
    QFETCH(double, saved);
    QFETCH(int, sliderValue);

    MainWindowFixture fixture;
    QVERIFY(fixture.prepare());
    // Written after prepare() and before open(), so that the window finds the value when it
    // starts.
    Settings(QStringLiteral("MainWindow")).setValue(QStringLiteral("playbackVolume"), saved);
    QVERIFY(fixture.open());
    QCOMPARE(fixture.widget<QSlider>("playbackVolumeSlider")->value(), sliderValue);
    // QCOMPARE allows doubles a tiny relative difference, far smaller than the gap between 0.295
    // and 0.30.
    QCOMPARE(player(fixture)->volume(), saved);

    // Closing saves the state; the next start finds the same volume.
    fixture.window()->close();
    QCOMPARE(Settings(QStringLiteral("MainWindow")).value(QStringLiteral("playbackVolume")).toDouble(), saved);
    QVERIFY(fixture.reopen());
    QCOMPARE(player(fixture)->volume(), saved);
    QCOMPARE(fixture.widget<QSlider>("playbackVolumeSlider")->value(), sliderValue);
}

void tst_MainWindowPlayback::volumeSliderSetsAndSavesTheVolume()
{
    MainWindowFixture fixture;
    QVERIFY(fixture.prepare());
    QVERIFY(fixture.open());
    QSlider *slider = fixture.widget<QSlider>("playbackVolumeSlider");
    AudioPlayer *audio = player(fixture);
    // With no volume saved, the window starts at full volume.
    QCOMPARE(slider->value(), 100);
    QCOMPARE(audio->volume(), 1.0);

    // Starts counting before the slider moves; if the two kept setting each other, the count would
    // exceed one.
    QSignalSpy volumeChanged(audio, &AudioPlayer::volumeChanged);
    slider->setValue(80);
    QCOMPARE(audio->volume(), 0.8);
    // One change, no bounce between the slider and the player.
    QCOMPARE(volumeChanged.count(), 1);
    QCOMPARE(slider->value(), 80);
    // The volume is saved while the window stays open, possibly some time after the change, so the
    // settings are polled.
    QVERIFY(fixture.waitFor([] {
        return Settings(QStringLiteral("MainWindow")).value(QStringLiteral("playbackVolume")).toDouble() == 0.8;
    }));

    // The player moves the slider.
    audio->setVolume(0.29);
    QCOMPARE(slider->value(), 29);
    QCOMPARE(audio->volume(), 0.29);
}

void tst_MainWindowPlayback::volumeIsHeardAtTheLevelSet()
{
    MainWindowFixture fixture;
    QVERIFY(openOn(fixture, {"tone.wav"}));
    MetaDataView *view = fixture.view();
    AudioPlayer *audio = player(fixture);
    // Set before playback starts, so the whole tone is played at 0.4.
    fixture.widget<QSlider>("playbackVolumeSlider")->setValue(40);
    view->selectionModel()->setCurrentIndex(view->model()->index(0, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    // Recording begins before the click, so the start of the tone is not lost and its full length
    // can be measured.
    SinkRecorder recorder;
    const QString error = recorder.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    fixture.widget<QAbstractButton>("playbackButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(audio->isActive(), 30000);
    // Played to its end, the file is unloaded.
    QTRY_VERIFY_WITH_TIMEOUT(!audio->isLoaded(), 30000);
    // Leaves time for the last of the sound to reach the recording before it stops.
    QTest::qWait(500);
    recorder.stop();

    const QVector<qint32> samples = leftChannel(recorder.data());
    const QPair<int, int> span = soundSpan(samples);
    // A first frame of -1 means that the recording holds nothing above the threshold.
    QVERIFY(span.first >= 0);
    // The tone lasts 1.0 s; a result more than 0.1 s off points to lost sound or a wrong rate.
    const double seconds = double(span.second - span.first) / recordRate;
    QVERIFY2(qAbs(seconds - 1.0) < 0.1, qPrintable(QString::number(seconds)));
    // A sine of amplitude 0.5 has the level 0.5 / sqrt(2); the volume scales it.
    const int margin = recordRate / 20;
    const double level = rmsLevel(samples, span.first + margin, span.second - margin);
    // 0.5 / 1.4142 * 0.4 is about 0.1414; the 5 % tolerance accepts levels from about 0.134 to
    // 0.148.
    const double expected = 0.5 / std::sqrt(2.0) * 0.4;
    QVERIFY2(qAbs(level / expected - 1.0) < 0.05, qPrintable(QStringLiteral("%1, expected %2").arg(level).arg(expected)));
}

// The test class is declared in this source file, so its moc output has to be included here, after
// the class.
QTEST_MAIN(tst_MainWindowPlayback)
#include "tst_MainWindowPlayback.moc"
