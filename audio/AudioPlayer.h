#ifndef AUDIOPLAYER_H
#define AUDIOPLAYER_H

#include <QAudio>
#include <QAudioFormat>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class AudioSource;
class QAudioOutput;
class QTimer;

// Plays one file at a time on the default audio output: load, play and
// pause, seek, volume and position. GUI thread only.
class AudioPlayer : public QObject
{
    Q_OBJECT

public:
    static constexpr int OutputBufferSize = 307200;
    static constexpr int NotifyInterval = 40;

    explicit AudioPlayer(QObject *parent = nullptr);
    ~AudioPlayer() override;

    bool isLoaded() const;
    QString fileName() const;
    QString title() const;
    double duration() const;
    double currentPosition() const;
    QAudio::State state() const;
    bool isActive() const;
    double volume() const;
    void setVolume(double volume);

public slots:
    bool load(const QString &fileName);
    void reset();
    void seek(qreal position);
    void togglePlayback();

signals:
    void changed();
    void currentPositionChanged(qreal value);
    void stateChanged();
    void volumeChanged();

private slots:
    void handleAudioOutputStateChange(QAudio::State state);
    void emitCurrentPosition();

private:
    Q_DISABLE_COPY(AudioPlayer)

    void setUpOutput();
    void retireOutput();
    void stopOutput();
    bool playedToEnd() const;

    QAudioFormat m_format;
    QAudioOutput *m_output = nullptr;
    AudioSource *m_source = nullptr;
    // Reports the position while playing. The output's own notify() comes
    // only when it writes, which on PulseAudio can be in bursts 0.4 s apart.
    QTimer *m_positionTimer = nullptr;
    double m_position = 0.0;
    double m_volume = 1.0;
    // Counts the starts, loads and resets; an end-of-file reset posted for
    // one run is dropped once another has begun.
    quint64 m_run = 0;
    // Replaced outputs waiting for their deferred deletion.
    QList<QPointer<QAudioOutput>> m_retiredOutputs;
};

#endif // AUDIOPLAYER_H
