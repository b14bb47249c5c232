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

    // What a stream may declare and still be decoded or catalogued; anything
    // else is a damaged or hostile header. The rates cover 5,512 Hz and
    // 8 kHz recordings up to twice 768 kHz and keep the resampler's ratio
    // to any output rate, and so the work per input sample, small.
    static constexpr int MinimumSampleRate = 1000;
    static constexpr int MaximumSampleRate = 1536000;
    // As many as the decoding library opens; ambisonic and multitrack files
    // have dozens.
    static constexpr int MaximumChannelCount = 512;
    static constexpr int MaximumBitsPerSample = 64;
    // No accepted stream carries fewer bits a second (MP3's lowest bit rate,
    // and PCM at the lowest rate in 8-bit mono): a header duration longer
    // than the file's size allows at this rate is not believed.
    static constexpr int MinimumBitRate = 8000;

    // The file's format, audio properties and container tags, without
    // decoding; see AudioDecoder.cpp for the keys.
    static QVariantMap probeFile(const QString &fileName);

private:
    Q_DISABLE_COPY(AudioDecoder)

    struct FFMPEGContext;
    enum class OpenFailure;

    static OpenFailure openInput(const QString &fileName, FFMPEGContext &context, int &errorCode);
    static QString openFailureText(OpenFailure failure, int errorCode, bool withLibraryText);
    bool startFrame();
    void convertSlice();
    void clearDecodingState();

    QString m_fileName;
    QString m_errorString;
    int m_sampleRate = 44100;
    SampleFormat m_sampleFormat = SignedInt16;
    int m_channelCount = 2;
    std::shared_ptr<FFMPEGContext> m_context;
    QMap<QString, QString> m_metadata;
    double m_duration = 0.0;
    // Decoded bytes not yet read start at m_bufferOffset: reads advance the
    // offset, and the read part is dropped only once it is most of the buffer.
    QByteArray m_buffer;
    int m_bufferOffset = 0;
    bool m_endOfStream = false;
    // The decoded frame being converted, a slice at a time, and how many of
    // its samples are converted; the decoder was sent the end of the packets.
    std::shared_ptr<AVFrame> m_frame;
    int m_frameOffset = 0;
    bool m_draining = false;
};

#endif // AUDIODECODER_H
