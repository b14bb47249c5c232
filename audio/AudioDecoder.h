#ifndef AUDIODECODER_H
#define AUDIODECODER_H

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <memory>

struct AVFrame;

// Decodes one audio file into interleaved PCM bytes of a chosen format
// (sample rate, sample format, channel count) and can seek in it. One
// decoder is used by one thread at a time; separate decoders and probeFile()
// may run on many threads at once.
class AudioDecoder
{
public:
    enum SampleFormat {
        UnsignedInt8 = 0,
        SignedInt16 = 1,
        SignedInt32 = 2,
        Float32 = 3,
        Float64 = 4
    };

    explicit AudioDecoder(const QString &fileName = QString());
    ~AudioDecoder();

    QString fileName() const;
    void setFileName(const QString &fileName);
    int sampleRate() const;
    void setSampleRate(int sampleRate);
    SampleFormat sampleFormat() const;
    void setSampleFormat(SampleFormat sampleFormat);
    int channelCount() const;
    void setChannelCount(int channelCount);

    bool isOpened() const;
    QString errorString() const;

    bool open();
    void close();

    QMap<QString, QString> metadata() const;
    QString metadata(const QString &key) const;
    double duration() const;

    bool seek(double seconds);
    QByteArray read(qint64 maxSize);
    bool decodeNextFrame();
    bool atEnd() const;

    static int sampleSize(SampleFormat format);

    // The file's format, audio properties and container tags, without
    // decoding; see AudioDecoder.cpp for the keys.
    static QVariantMap probeFile(const QString &fileName);

private:
    Q_DISABLE_COPY(AudioDecoder)

    struct FFMPEGContext;
    enum class OpenFailure;

    static OpenFailure openInput(const QString &fileName, FFMPEGContext &context, int &errorCode);
    int receiveFrames();
    void convertFrame(const AVFrame *frame);

    QString m_fileName;
    QString m_errorString;
    int m_sampleRate = 44100;
    SampleFormat m_sampleFormat = SignedInt16;
    int m_channelCount = 2;
    std::shared_ptr<FFMPEGContext> m_context;
    QMap<QString, QString> m_metadata;
    double m_duration = 0.0;
    QByteArray m_buffer;
    bool m_endOfStream = false;
};

#endif // AUDIODECODER_H
