#include "audio/AudioPlayer.h"

#include "audio/AudioSource.h"

#include <QAudioDeviceInfo>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <QtDebug>

#include <cmath>

AudioPlayer::AudioPlayer(QObject *parent)
    : QObject(parent)
{
    m_format.setSampleRate(96000);
    m_format.setChannelCount(2);
    m_format.setSampleSize(32);
    m_format.setCodec(QStringLiteral("audio/pcm"));
    m_format.setSampleType(QAudioFormat::SignedInt);
    m_format.setByteOrder(QAudioFormat::LittleEndian);
    if (!QAudioDeviceInfo::defaultOutputDevice().isFormatSupported(m_format))
        qWarning("Raw audio format not supported by backend, cannot play audio");
    m_positionTimer = new QTimer(this);
    m_positionTimer->setInterval(NotifyInterval);
    connect(m_positionTimer, &QTimer::timeout, this, &AudioPlayer::emitCurrentPosition);
    setUpOutput();
    m_source = new AudioSource(this);
}

AudioPlayer::~AudioPlayer()
{
    // Nothing may reach a window that is being destroyed; and deleting an
    // output runs the event loop, which must not deliver queued calls (an
    // end-of-file reset, a position report) to a player half destroyed.
    blockSignals(true);
    QCoreApplication::removePostedEvents(this);
    retireOutput();
    const QList<QPointer<QAudioOutput>> outputs = m_retiredOutputs;
    m_retiredOutputs.clear();
    for (const QPointer<QAudioOutput> &output : outputs)
        delete output.data();
}

bool AudioPlayer::isLoaded() const
{
    return m_source->isOpen();
}

QString AudioPlayer::fileName() const
{
    return m_source->fileName();
}

QString AudioPlayer::title() const
{
    return m_source->title();
}

double AudioPlayer::duration() const
{
    return m_source->duration();
}

double AudioPlayer::currentPosition() const
{
    if (m_output->state() == QAudio::StoppedState)
        return m_position;
    return m_position + m_output->processedUSecs() / 1000000.0;
}

QAudio::State AudioPlayer::state() const
{
    return m_output->state();
}

bool AudioPlayer::isActive() const
{
    return m_output->state() == QAudio::ActiveState;
}

double AudioPlayer::volume() const
{
    return m_volume;
}

void AudioPlayer::setVolume(double volume)
{
    // "Not above 0" also catches NaN.
    m_volume = volume > 0.0 ? qMin(volume, 1.0) : 0.0;
    m_output->setVolume(m_volume);
    emit volumeChanged();
}

bool AudioPlayer::load(const QString &fileName)
{
    stopOutput();
    m_source->close();
    m_position = 0.0;
    ++m_run;
    emit changed();
    const bool opened = m_source->open(fileName);
    if (opened)
        emit changed();
    return opened;
}

void AudioPlayer::reset()
{
    stopOutput();
    m_source->close();
    m_position = 0.0;
    ++m_run;
    emit changed();
}

void AudioPlayer::seek(qreal position)
{
    const QAudio::State previous = m_output->state();
    if (previous != QAudio::StoppedState) {
        m_output->suspend();
        m_output->stop();
        m_output->reset();
        ++m_run;
    }
    // Where the decoder will really be: within the file, never NaN.
    m_position = std::isnan(position) ? 0.0 : qBound(0.0, double(position), qMax(0.0, duration()));
    if (previous != QAudio::ActiveState)
        return;
    m_source->seekAudio(m_position);
    m_output->start(m_source);
}

void AudioPlayer::togglePlayback()
{
    switch (m_output->state()) {
    case QAudio::SuspendedState:
        m_output->resume();
        return;
    case QAudio::ActiveState:
        m_output->suspend();
        return;
    case QAudio::IdleState:
        // Ran dry for a moment in mid-file: a pause, here and now.
        if (!m_source->atEnd()) {
            m_output->suspend();
            return;
        }
        break;
    case QAudio::StoppedState:
    case QAudio::InterruptedState:
        break;
    }
    if (!isLoaded())
        return;
    setUpOutput();
    ++m_run;
    m_source->seekAudio(m_position);
    m_output->start(m_source);
}

void AudioPlayer::handleAudioOutputStateChange(QAudio::State state)
{
    if (state == QAudio::ActiveState)
        m_positionTimer->start();
    else
        m_positionTimer->stop();
    if ((state == QAudio::SuspendedState || state == QAudio::IdleState) && playedToEnd()) {
        // The end of the file: unload it, unless another run (a load, a
        // seek, a new start) begins before the call arrives.
        const quint64 run = m_run;
        QMetaObject::invokeMethod(
            this,
            [this, run] {
                if (run == m_run)
                    reset();
            },
            Qt::QueuedConnection);
        m_position = 0.0;
    }
    QMetaObject::invokeMethod(this, &AudioPlayer::emitCurrentPosition, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, &AudioPlayer::stateChanged, Qt::QueuedConnection);
}

void AudioPlayer::emitCurrentPosition()
{
    emit currentPositionChanged(currentPosition());
}

// Everything decoded was pulled and everything written has been played.
bool AudioPlayer::playedToEnd() const
{
    return m_source->atEnd() && m_output->bytesFree() == m_output->bufferSize();
}

void AudioPlayer::setUpOutput()
{
    retireOutput();
    m_output = new QAudioOutput(QAudioDeviceInfo::defaultOutputDevice(), m_format);
    m_output->setBufferSize(OutputBufferSize);
    m_output->setNotifyInterval(NotifyInterval);
    m_output->setVolume(m_volume);
    connect(m_output, &QAudioOutput::stateChanged, this, &AudioPlayer::handleAudioOutputStateChange);
}

// The current output goes silent and deaf to the player at once; it is
// deleted later, because deleting an output runs the event loop. Stopped
// first even when idle: an idle output still pulls from the source.
void AudioPlayer::retireOutput()
{
    QAudioOutput *output = m_output;
    m_output = nullptr;
    if (!output)
        return;
    disconnect(output, nullptr, this, nullptr);
    m_positionTimer->stop();
    if (output->state() == QAudio::ActiveState)
        output->suspend();
    if (output->state() != QAudio::StoppedState)
        output->stop();
    output->reset();
    m_retiredOutputs.removeAll(QPointer<QAudioOutput>());
    m_retiredOutputs.append(output);
    output->deleteLater();
}

void AudioPlayer::stopOutput()
{
    if (m_output->state() == QAudio::StoppedState)
        return;
    m_output->suspend();
    m_output->stop();
}
