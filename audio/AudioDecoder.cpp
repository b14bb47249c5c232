#include "audio/AudioDecoder.h"

#include "audio/AudioFileName.h"
#include "audio/AudioLibraryInitializer.h"

#include <QFileInfo>
#include <QVarLengthArray>
#include <QtDebug>

#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace {

void cleanupAVFormatContext(AVFormatContext *context)
{
    // Closing the input also frees the context.
    avformat_close_input(&context);
}

void cleanupAVCodecContext(AVCodecContext *context)
{
    avcodec_free_context(&context);
}

void cleanupSwrContext(SwrContext *context)
{
    swr_free(&context);
}

void cleanupAVFrame(AVFrame *frame)
{
    av_frame_free(&frame);
}

struct AVPacketDeleter
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};

struct AVDictionaryDeleter
{
    void operator()(AVDictionary *dictionary) const { av_dict_free(&dictionary); }
};

using AVPacketPointer = std::unique_ptr<AVPacket, AVPacketDeleter>;

AVSampleFormat librarySampleFormat(AudioDecoder::SampleFormat format)
{
    switch (format) {
    case AudioDecoder::UnsignedInt8:
        return AV_SAMPLE_FMT_U8;
    case AudioDecoder::SignedInt16:
        return AV_SAMPLE_FMT_S16;
    case AudioDecoder::SignedInt32:
        return AV_SAMPLE_FMT_S32;
    case AudioDecoder::Float32:
        return AV_SAMPLE_FMT_FLT;
    case AudioDecoder::Float64:
        return AV_SAMPLE_FMT_DBL;
    }
    return AV_SAMPLE_FMT_NONE;
}

QString libraryErrorText(int errorCode)
{
    char text[255] = {};
    av_strerror(errorCode, text, sizeof(text));
    return QString::fromLatin1(text);
}

// A layout of unspecified order stands for the default layout of its count.
AVChannelLayout usableChannelLayout(const AVChannelLayout &layout)
{
    AVChannelLayout result = {};
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy(&result, &layout) < 0)
        av_channel_layout_default(&result, layout.nb_channels);
    return result;
}

// Output samples (per channel) of one conversion step: what a frame holds
// is converted in slices of this size, so that no frame, however few its
// input samples per second, asks for an output buffer of unbounded size.
const int sliceSamples = 65536;

// Shown by the probe for a stream outside the limits in AudioDecoder.h.
const char unsupportedPropertiesText[] = "Unsupported audio properties";

bool isResamplableRate(int rate)
{
    return rate >= AudioDecoder::MinimumSampleRate && rate <= AudioDecoder::MaximumSampleRate;
}

// The stream's own duration, else the container's, else 0 (unknown).
double headerDuration(const AVFormatContext *formatContext, const AVStream *stream)
{
    if (stream->duration != AV_NOPTS_VALUE && stream->duration >= 0 && stream->time_base.den != 0)
        return stream->duration * av_q2d(stream->time_base);
    if (formatContext->duration != AV_NOPTS_VALUE && formatContext->duration >= 0)
        return formatContext->duration / double(AV_TIME_BASE);
    return 0.0;
}

// The header's duration when the file can hold it at the lowest bit rate;
// beyond that (a corrupt frame count) the duration the file's size gives at
// the stream's bit rate, when that is plausible; else -1: not known at all.
double streamDuration(const AVFormatContext *formatContext, const AVStream *stream)
{
    const double duration = headerDuration(formatContext, stream);
    const int64_t size = formatContext->pb ? avio_size(formatContext->pb) : -1;
    if (size <= 0 || duration <= size * 8.0 / AudioDecoder::MinimumBitRate)
        return duration;
    // The container's bit rate is no help: the library derives it from the
    // same duration when the stream declares none.
    const int64_t bitRate = stream->codecpar->bit_rate;
    if (bitRate >= AudioDecoder::MinimumBitRate && bitRate <= std::numeric_limits<int>::max())
        return size * 8.0 / double(bitRate);
    return -1.0;
}

bool hasSupportedProperties(int sampleRate, int channels, int bits, double duration)
{
    return isResamplableRate(sampleRate) && channels >= 1 && channels <= AudioDecoder::MaximumChannelCount && bits >= 1
        && bits <= AudioDecoder::MaximumBitsPerSample && duration >= 0.0;
}

QString nonNullText(const char *utf8)
{
    const QString text = QString::fromUtf8(utf8);
    return text.isNull() ? QStringLiteral("") : text;
}

QMap<QString, QString> containerTags(const AVFormatContext *formatContext)
{
    QMap<QString, QString> tags;
    const AVDictionaryEntry *entry = nullptr;
    while ((entry = av_dict_get(formatContext->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)))
        tags.insert(nonNullText(entry->key).toLower(), nonNullText(entry->value));
    return tags;
}

int bitsPerSample(const AVCodecContext *codecContext)
{
    if (codecContext->bits_per_raw_sample > 0)
        return codecContext->bits_per_raw_sample;
    if (codecContext->bits_per_coded_sample > 0)
        return codecContext->bits_per_coded_sample;
    return 8 * av_get_bytes_per_sample(codecContext->sample_fmt);
}

} // namespace

enum class AudioDecoder::OpenFailure { None, Input, StreamInfo, NoAudioStream, NoDecoder, Codec };

struct AudioDecoder::FFMPEGContext
{
    // Members are released in reverse order: resampler, codec, input.
    std::shared_ptr<AVFormatContext> formatContext;
    int streamIndex = -1;
    double timeBase = 0.0;
    std::shared_ptr<AVCodecContext> codecContext;
    int outputFormat = AV_SAMPLE_FMT_NONE;
    std::shared_ptr<SwrContext> resampler;
    // What the resampler was set up for; a frame that differs (a stream that
    // changes its rate or channels midway) gets a new resampler.
    int resamplerInputChannels = 0;
    int resamplerInputFormat = AV_SAMPLE_FMT_NONE;
    int resamplerInputRate = 0;
};

namespace {

std::shared_ptr<SwrContext> createResampler(const AVChannelLayout &inputLayout, int inputFormat, int inputRate,
                                            int outputChannels, int outputFormat, int outputRate)
{
    // Checked before the library is asked: a rate of a billion hertz makes
    // it build filters for seconds and gigabytes, a rate of a few hertz
    // makes every input sample thousands of output samples, and without an
    // output format a conversion that changes nothing would be accepted.
    if (!isResamplableRate(inputRate) || !isResamplableRate(outputRate) || outputChannels <= 0
        || outputFormat == AV_SAMPLE_FMT_NONE)
        return {};
    AVChannelLayout input = usableChannelLayout(inputLayout);
    AVChannelLayout output = {};
    av_channel_layout_default(&output, outputChannels);
    SwrContext *resampler = nullptr;
    int result = swr_alloc_set_opts2(&resampler, &output, AVSampleFormat(outputFormat), outputRate, &input,
                                     AVSampleFormat(inputFormat), inputRate, 0, nullptr);
    av_channel_layout_uninit(&input);
    av_channel_layout_uninit(&output);
    if (result < 0 || !resampler)
        return {};
    std::shared_ptr<SwrContext> pointer(resampler, cleanupSwrContext);
    if (swr_init(resampler) < 0)
        return {};
    return pointer;
}

} // namespace

AudioDecoder::AudioDecoder(const QString &fileName)
    : m_fileName(fileName)
{
}

AudioDecoder::~AudioDecoder() = default;

QString AudioDecoder::fileName() const
{
    return m_fileName;
}

void AudioDecoder::setFileName(const QString &fileName)
{
    if (!isOpened())
        m_fileName = fileName;
}

int AudioDecoder::sampleRate() const
{
    return m_sampleRate;
}

void AudioDecoder::setSampleRate(int sampleRate)
{
    if (!isOpened())
        m_sampleRate = sampleRate;
}

AudioDecoder::SampleFormat AudioDecoder::sampleFormat() const
{
    return m_sampleFormat;
}

void AudioDecoder::setSampleFormat(SampleFormat sampleFormat)
{
    if (!isOpened())
        m_sampleFormat = sampleFormat;
}

int AudioDecoder::channelCount() const
{
    return m_channelCount;
}

void AudioDecoder::setChannelCount(int channelCount)
{
    if (!isOpened())
        m_channelCount = channelCount;
}

bool AudioDecoder::isOpened() const
{
    return bool(m_context);
}

QString AudioDecoder::errorString() const
{
    return m_errorString;
}

// The opening steps shared by open() and probeFile(): input, stream info,
// first audio stream, its decoder. Fills the context's input and codec.
AudioDecoder::OpenFailure AudioDecoder::openInput(const QString &fileName, FFMPEGContext &context, int &errorCode)
{
    errorCode = 0;
    // A FIFO or a device would block the library's open, or never end.
    const QFileInfo info(AudioFileName::existing(fileName));
    if (info.exists() && !info.isFile()) {
        errorCode = AVERROR(EINVAL);
        return OpenFailure::Input;
    }
    // Media files are untrusted: the library may read local files only, and
    // no demultiplexer that would follow references to other files or URLs.
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", AudioLibraryInitializer::allowedInputFormats().constData(), 0);
    std::unique_ptr<AVDictionary *, void (*)(AVDictionary **)> optionsGuard(&options, av_dict_free);

    // The "file:" prefix keeps a name with a colon from being read as a URL.
    const QByteArray url = "file:" + AudioFileName::encoded(fileName);
    const AVInputFormat *forcedFormat = AudioLibraryInitializer::inputFormat(QFileInfo(fileName).suffix());
    AVFormatContext *formatContext = nullptr;
    errorCode = avformat_open_input(&formatContext, url.constData(), forcedFormat, &options);
    if (errorCode < 0)
        return OpenFailure::Input;
    context.formatContext.reset(formatContext, cleanupAVFormatContext);

    errorCode = avformat_find_stream_info(formatContext, nullptr);
    if (errorCode < 0)
        return OpenFailure::StreamInfo;

    AVStream *stream = nullptr;
    for (unsigned int index = 0; index < formatContext->nb_streams; ++index) {
        if (formatContext->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            stream = formatContext->streams[index];
            break;
        }
    }
    if (!stream)
        return OpenFailure::NoAudioStream;
    // A demultiplexer forced on data of another kind may "find" a stream of
    // 0 Hz and no channels: that is stream info not found, not a result.
    if (stream->codecpar->sample_rate <= 0 || stream->codecpar->ch_layout.nb_channels <= 0) {
        errorCode = AVERROR_INVALIDDATA;
        return OpenFailure::StreamInfo;
    }
    context.streamIndex = stream->index;
    context.timeBase = av_q2d(stream->time_base);

    const AVCodec *decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        return OpenFailure::NoDecoder;
    AVCodecContext *codecContext = avcodec_alloc_context3(decoder);
    if (!codecContext) {
        errorCode = AVERROR(ENOMEM);
        return OpenFailure::Codec;
    }
    context.codecContext.reset(codecContext, cleanupAVCodecContext);
    errorCode = avcodec_parameters_to_context(codecContext, stream->codecpar);
    if (errorCode < 0)
        return OpenFailure::Codec;
    codecContext->pkt_timebase = stream->time_base;
    errorCode = avcodec_open2(codecContext, decoder, nullptr);
    if (errorCode < 0)
        return OpenFailure::Codec;
    return OpenFailure::None;
}

bool AudioDecoder::open()
{
    if (isOpened()) {
        m_errorString = QStringLiteral("Audio decoder is already opened");
        return false;
    }
    if (m_fileName.isEmpty()) {
        m_errorString = QStringLiteral("Audio decoder file name is empty");
        return false;
    }
    m_metadata.clear();

    auto context = std::make_shared<FFMPEGContext>();
    int errorCode = 0;
    const OpenFailure failure = openInput(m_fileName, *context, errorCode);
    if (failure != OpenFailure::None) {
        m_errorString = openFailureText(failure, errorCode, true);
        return false;
    }

    const AVCodecContext *codecContext = context->codecContext.get();
    context->outputFormat = librarySampleFormat(m_sampleFormat);
    context->resampler = createResampler(codecContext->ch_layout, codecContext->sample_fmt, codecContext->sample_rate,
                                         m_channelCount, context->outputFormat, m_sampleRate);
    if (!context->resampler) {
        m_errorString = QStringLiteral("Could not initialize audio resampler");
        return false;
    }
    context->resamplerInputChannels = codecContext->ch_layout.nb_channels;
    context->resamplerInputFormat = codecContext->sample_fmt;
    context->resamplerInputRate = codecContext->sample_rate;

    const AVFormatContext *formatContext = context->formatContext.get();
    m_metadata = containerTags(formatContext);
    // A duration that cannot be told is 0: playable, not seekable.
    m_duration = qMax(0.0, streamDuration(formatContext, formatContext->streams[context->streamIndex]));
    m_context = context;
    clearDecodingState();
    m_endOfStream = false;
    return true;
}

void AudioDecoder::close()
{
    clearDecodingState();
    m_context.reset();
    m_duration = 0.0;
    m_endOfStream = false;
    m_metadata.clear();
}

// The text of a failed opening step; open() adds the library's reason where
// it has one, the probe never does.
QString AudioDecoder::openFailureText(OpenFailure failure, int errorCode, bool withLibraryText)
{
    QString text;
    bool hasLibraryText = false;
    switch (failure) {
    case OpenFailure::None:
        break;
    case OpenFailure::Input:
        text = QStringLiteral("Unable to open input");
        hasLibraryText = true;
        break;
    case OpenFailure::StreamInfo:
        text = QStringLiteral("Cannot find stream info");
        hasLibraryText = true;
        break;
    case OpenFailure::NoAudioStream:
        text = QStringLiteral("No audio stream found");
        break;
    case OpenFailure::NoDecoder:
        text = QStringLiteral("Unable to find decoder");
        break;
    case OpenFailure::Codec:
        text = QStringLiteral("Unable to open codec");
        hasLibraryText = true;
        break;
    }
    if (withLibraryText && hasLibraryText)
        text += QStringLiteral(": ") + libraryErrorText(errorCode);
    return text;
}

// Drops the decoded bytes and the frame in conversion.
void AudioDecoder::clearDecodingState()
{
    m_buffer.clear();
    m_bufferOffset = 0;
    m_frame.reset();
    m_frameOffset = 0;
    m_draining = false;
}

QMap<QString, QString> AudioDecoder::metadata() const
{
    return m_metadata;
}

QString AudioDecoder::metadata(const QString &key) const
{
    return m_metadata.value(key.toLower());
}

double AudioDecoder::duration() const
{
    return m_duration;
}

bool AudioDecoder::seek(double seconds)
{
    if (!isOpened()) {
        m_errorString = QStringLiteral("Audio decoder is not opened");
        return false;
    }
    const double position = qMax(0.0, qMin(m_duration, seconds));
    const double ticks = m_context->timeBase > 0.0 ? position / m_context->timeBase : 0.0;
    const qint64 timestamp = ticks < double(std::numeric_limits<qint64>::max()) ? qint64(ticks) : 0;
    clearDecodingState();
    if (av_seek_frame(m_context->formatContext.get(), m_context->streamIndex, timestamp, AVSEEK_FLAG_ANY) < 0) {
        m_errorString = QStringLiteral("Unable to seek to specified position");
        m_endOfStream = true;
        return false;
    }
    // Frames from before the seek are stale, and a decoder drained at the end
    // of the file takes packets again only after a flush. So are the samples
    // the resampler holds back for its filter: initialising it again drops them.
    avcodec_flush_buffers(m_context->codecContext.get());
    if (m_context->resampler)
        swr_init(m_context->resampler.get());
    m_endOfStream = false;
    return true;
}

QByteArray AudioDecoder::read(qint64 maxSize)
{
    if (!isOpened() || maxSize <= 0)
        return QByteArray();
    while (isOpened() && !m_endOfStream && m_buffer.size() - m_bufferOffset < maxSize)
        decodeNextFrame();
    const int count = int(qMin<qint64>(maxSize, m_buffer.size() - m_bufferOffset));
    const QByteArray result = m_buffer.mid(m_bufferOffset, count);
    m_bufferOffset += count;
    if (m_bufferOffset == m_buffer.size()) {
        m_buffer.clear();
        m_bufferOffset = 0;
    }
    return result;
}

// One step: a slice of the frame in conversion, else the next frame from
// the decoder, which is fed packets as it asks for them.
bool AudioDecoder::decodeNextFrame()
{
    if (!isOpened())
        return false;
    if (m_frame && m_frameOffset < m_frame->nb_samples) {
        convertSlice();
        return true;
    }
    if (!m_frame)
        m_frame.reset(av_frame_alloc(), cleanupAVFrame);
    AVPacketPointer packet(av_packet_alloc());
    if (!m_frame || !packet) {
        m_endOfStream = true;
        return true;
    }
    AVFormatContext *formatContext = m_context->formatContext.get();
    AVCodecContext *codecContext = m_context->codecContext.get();
    for (;;) {
        av_frame_unref(m_frame.get());
        m_frameOffset = 0;
        const int received = avcodec_receive_frame(codecContext, m_frame.get());
        if (received == 0) {
            if (startFrame()) {
                convertSlice();
                return true;
            }
            continue;
        }
        if (received == AVERROR_EOF || m_draining) {
            av_frame_unref(m_frame.get());
            m_endOfStream = true;
            return true;
        }
        if (av_read_frame(formatContext, packet.get()) != 0) {
            // End of the packets: the decoder hands out what it still holds.
            avcodec_send_packet(codecContext, nullptr);
            m_draining = true;
            continue;
        }
        // A damaged packet is skipped; so are packets of other streams.
        if (packet->stream_index == m_context->streamIndex)
            avcodec_send_packet(codecContext, packet.get());
        av_packet_unref(packet.get());
    }
}

// Readies the resampler for the frame just received; false drops the frame.
bool AudioDecoder::startFrame()
{
    FFMPEGContext &context = *m_context;
    const AVFrame *frame = m_frame.get();
    if (frame->nb_samples <= 0)
        return false;
    if (frame->ch_layout.nb_channels != context.resamplerInputChannels || frame->format != context.resamplerInputFormat
        || frame->sample_rate != context.resamplerInputRate) {
        // The resampler reads as many planes as it was set up for: a frame of
        // other shape must never reach it.
        context.resampler = createResampler(frame->ch_layout, frame->format, frame->sample_rate, m_channelCount,
                                            context.outputFormat, m_sampleRate);
        if (!context.resampler) {
            context.resamplerInputChannels = 0;
            return false;
        }
        context.resamplerInputChannels = frame->ch_layout.nb_channels;
        context.resamplerInputFormat = frame->format;
        context.resamplerInputRate = frame->sample_rate;
    }
    return true;
}

// Converts the next input samples of the frame whose output fits one slice
// and appends the output to the buffer.
void AudioDecoder::convertSlice()
{
    FFMPEGContext &context = *m_context;
    const AVFrame *frame = m_frame.get();
    SwrContext *resampler = context.resampler.get();
    const int inputRate = context.resamplerInputRate;
    const int64_t fitting = av_rescale_rnd(sliceSamples, inputRate, m_sampleRate, AV_ROUND_DOWN);
    const int count = int(qBound<int64_t>(1, fitting, frame->nb_samples - m_frameOffset));

    const AVSampleFormat inputFormat = AVSampleFormat(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(inputFormat);
    const qint64 step = qint64(av_get_bytes_per_sample(inputFormat)) * (planar ? 1 : channels);
    QVarLengthArray<const uint8_t *, 8> input(planar ? channels : 1);
    for (int plane = 0; plane < input.size(); ++plane)
        input[plane] = frame->extended_data[plane] + m_frameOffset * step;
    m_frameOffset += count;

    const int64_t capacity =
        av_rescale_rnd(swr_get_delay(resampler, inputRate) + count, m_sampleRate, inputRate, AV_ROUND_UP);
    if (capacity <= 0 || capacity > std::numeric_limits<int>::max())
        return;
    const AVSampleFormat outputFormat = AVSampleFormat(context.outputFormat);
    uint8_t **samples = nullptr;
    if (av_samples_alloc_array_and_samples(&samples, nullptr, m_channelCount, int(capacity), outputFormat, 0) < 0) {
        qWarning("Could not allocate source samples");
        return;
    }
    const int converted = swr_convert(resampler, samples, int(capacity), input.data(), count);
    if (converted > 0) {
        const int size = av_samples_get_buffer_size(nullptr, m_channelCount, converted, outputFormat, 1);
        if (size > 0) {
            // Dropping the read part only once it is at least half the buffer
            // moves each byte a bounded number of times.
            if (m_bufferOffset > 0 && m_bufferOffset >= m_buffer.size() / 2) {
                m_buffer.remove(0, m_bufferOffset);
                m_bufferOffset = 0;
            }
            m_buffer.append(reinterpret_cast<const char *>(samples[0]), size);
        }
    }
    av_freep(&samples[0]);
    av_freep(&samples);
}

bool AudioDecoder::atEnd() const
{
    return m_buffer.size() == m_bufferOffset && m_endOfStream;
}

int AudioDecoder::sampleSize(SampleFormat format)
{
    switch (format) {
    case UnsignedInt8:
        return 1;
    case SignedInt16:
        return 2;
    case SignedInt32:
    case Float32:
        return 4;
    case Float64:
        return 8;
    }
    return -1;
}

// Keys of the result: "error" alone on failure; else "format" (the
// demultiplexer's name), "sampleRate", "channelsCount", "bitsPerSample",
// "duration" (seconds) and "metadata/<tag>" per container tag, the tag name
// lower-cased, the value without replacement characters. A stream outside the
// limits in AudioDecoder.h gives the error "Unsupported audio properties".
QVariantMap AudioDecoder::probeFile(const QString &fileName)
{
    QVariantMap result;
    if (fileName.isEmpty()) {
        result.insert(QStringLiteral("error"), QStringLiteral("File name is empty"));
        return result;
    }

    FFMPEGContext context;
    int errorCode = 0;
    const OpenFailure failure = openInput(fileName, context, errorCode);
    if (failure != OpenFailure::None) {
        result.insert(QStringLiteral("error"), openFailureText(failure, errorCode, false));
        return result;
    }

    const AVFormatContext *formatContext = context.formatContext.get();
    const AVCodecContext *codecContext = context.codecContext.get();
    const int sampleRate = codecContext->sample_rate;
    const int channels = codecContext->ch_layout.nb_channels;
    const int bits = bitsPerSample(codecContext);
    const double duration = streamDuration(formatContext, formatContext->streams[context.streamIndex]);
    // A damaged or forged header is no record of a sound.
    if (!hasSupportedProperties(sampleRate, channels, bits, duration)) {
        result.insert(QStringLiteral("error"), QString::fromLatin1(unsupportedPropertiesText));
        return result;
    }
    result.insert(QStringLiteral("format"), nonNullText(formatContext->iformat->name).toLower());
    result.insert(QStringLiteral("sampleRate"), sampleRate);
    result.insert(QStringLiteral("channelsCount"), channels);
    result.insert(QStringLiteral("bitsPerSample"), bits);
    result.insert(QStringLiteral("duration"), duration);
    const QMap<QString, QString> tags = containerTags(formatContext);
    for (auto tag = tags.cbegin(); tag != tags.cend(); ++tag) {
        QString value = tag.value();
        value.remove(QChar::ReplacementCharacter);
        result.insert(QStringLiteral("metadata/") + tag.key(), value);
    }
    return result;
}
