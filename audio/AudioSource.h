#ifndef AUDIOSOURCE_H
#define AUDIOSOURCE_H

#include "audio/AudioDecoder.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

class QRunnable;

// The device the audio output pulls the playing file from: 96,000 Hz,
// signed 32-bit, stereo PCM. Decoded bytes are buffered and refilled on the
// global thread pool whenever the buffer runs low, so a pull rarely has to
// wait for decoding. Sequential and read-only.
class AudioSource : public QIODevice
{
    Q_OBJECT

public:
    // A refill decodes this many bytes (0.4 s of playback).
    static constexpr qint64 ChunkSize = 307200;
    // A pull that leaves fewer bytes than this in the buffer queues a refill.
    static constexpr qint64 LowWaterMark = 102400;

    explicit AudioSource(QObject *parent = nullptr);
    ~AudioSource() override;

    using QIODevice::open;
    bool open(const QString &fileName);

    bool isSequential() const override;
    void close() override;
    bool seek(qint64 pos) override;
    bool atEnd() const override;
    qint64 bytesAvailable() const override;

    QString fileName() const;
    QString title() const;
    double duration() const;

    void seekAudio(double position);

protected:
    qint64 readData(char *data, qint64 maxLength) override;
    qint64 writeData(const char *data, qint64 length) override;

private slots:
    void decodeNextChunk();
    void decodeNextChunkAsync();

private:
    Q_DISABLE_COPY(AudioSource)

    class RefillTask;

    QString titleFromTags() const;
    void finishRefill(QRunnable *task);

    QString m_fileName;
    double m_duration = 0.0;
    QString m_title;
    mutable QMutex m_lock;
    AudioDecoder m_decoder;
    QByteArray m_buffer;
    // Refills handed to the pool and not yet finished; the destructor waits
    // for them (and only for them).
    QList<QRunnable *> m_refills;
    QWaitCondition m_refillsFinished;
};

#endif // AUDIOSOURCE_H
