#include "audio/AudioDecoder.h"

#include "audio/AudioFileName.h"
#include "audio/AudioLibraryInitializer.h"

#include <QFileInfo>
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

struct AVFrameDeleter
{
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};

struct AVPacketDeleter
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};

struct AVDictionaryDeleter
{
    void operator()(AVDictionary *dictionary) const { av_dict_free(&dictionary); }
};

using AVFramePointer = std::unique_ptr<AVFrame, AVFrameDeleter>;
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

// The stream's own duration, else the container's, else 0 (unknown).
double streamDuration(const AVFormatContext *formatContext, const AVStream *stream)
{
    if (stream->duration != AV_NOPTS_VALUE && stream->duration >= 0 && stream->time_base.den != 0)
        return stream->duration * av_q2d(stream->time_base);
    if (formatContext->duration != AV_NOPTS_VALUE && formatContext->duration >= 0)
        return formatContext->duration / double(AV_TIME_BASE);
    return 0.0;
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
    switch (openInput(m_fileName, *context, errorCode)) {
    case OpenFailure::None:
        break;
    case OpenFailure::Input:
        m_errorString = QStringLiteral("Unable to open input: %1").arg(libraryErrorText(errorCode));
        return false;
    case OpenFailure::StreamInfo:
        m_errorString = QStringLiteral("Cannot find stream info: %1").arg(libraryErrorText(errorCode));
        return false;
    case OpenFailure::NoAudioStream:
        m_errorString = QStringLiteral("No audio stream found");
        return false;
    case OpenFailure::NoDecoder:
        m_errorString = QStringLiteral("Unable to find decoder");
        return false;
    case OpenFailure::Codec:
        m_errorString = QStringLiteral("Unable to open codec: %1").arg(libraryErrorText(errorCode));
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
    m_duration = streamDuration(formatContext, formatContext->streams[context->streamIndex]);
    m_context = context;
    m_endOfStream = false;
    return true;
}

void AudioDecoder::close()
{
    m_context.reset();
    m_duration = 0.0;
    m_endOfStream = false;
    m_metadata.clear();
    m_buffer.clear();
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
    m_buffer.clear();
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
    while (isOpened() && !m_endOfStream && m_buffer.size() < maxSize)
        decodeNextFrame();
    const int count = int(qMin<qint64>(maxSize, m_buffer.size()));
    const QByteArray result = m_buffer.left(count);
    m_buffer.remove(0, count);
    return result;
}

bool AudioDecoder::decodeNextFrame()
{
    if (!isOpened())
        return false;
    AVFormatContext *formatContext = m_context->formatContext.get();
    AVCodecContext *codecContext = m_context->codecContext.get();
    AVPacketPointer packet(av_packet_alloc());
    if (!packet) {
        m_endOfStream = true;
        return true;
    }
    for (;;) {
        if (av_read_frame(formatContext, packet.get()) != 0) {
            // End of the packets: drain the frames the decoder still holds.
            avcodec_send_packet(codecContext, nullptr);
            receiveFrames();
            m_endOfStream = true;
            return true;
        }
        if (packet->stream_index != m_context->streamIndex) {
            av_packet_unref(packet.get());
            continue;
        }
        int frames = 0;
        int result = avcodec_send_packet(codecContext, packet.get());
        if (result == AVERROR(EAGAIN)) {
            frames += receiveFrames();
            result = avcodec_send_packet(codecContext, packet.get());
        }
        av_packet_unref(packet.get());
        // A damaged packet is skipped; so is one that completes no frame yet.
        if (result >= 0)
            frames += receiveFrames();
        if (frames > 0)
            return true;
    }
}

// Converts every frame the decoder has ready; returns how many there were.
int AudioDecoder::receiveFrames()
{
    AVFramePointer frame(av_frame_alloc());
    if (!frame)
        return 0;
    int frames = 0;
    while (avcodec_receive_frame(m_context->codecContext.get(), frame.get()) == 0) {
        convertFrame(frame.get());
        av_frame_unref(frame.get());
        ++frames;
    }
    return frames;
}

void AudioDecoder::convertFrame(const AVFrame *frame)
{
    FFMPEGContext &context = *m_context;
    if (frame->nb_samples <= 0)
        return;
    if (frame->ch_layout.nb_channels != context.resamplerInputChannels || frame->format != context.resamplerInputFormat
        || frame->sample_rate != context.resamplerInputRate) {
        // The resampler reads as many planes as it was set up for: a frame of
        // other shape must never reach it.
        context.resampler = createResampler(frame->ch_layout, frame->format, frame->sample_rate, m_channelCount,
                                            context.outputFormat, m_sampleRate);
        if (!context.resampler) {
            context.resamplerInputChannels = 0;
            return;
        }
        context.resamplerInputChannels = frame->ch_layout.nb_channels;
        context.resamplerInputFormat = frame->format;
        context.resamplerInputRate = frame->sample_rate;
    }
    SwrContext *resampler = context.resampler.get();
    const int inputRate = context.resamplerInputRate;
    const int64_t capacity = av_rescale_rnd(swr_get_delay(resampler, inputRate) + frame->nb_samples, m_sampleRate,
                                            inputRate, AV_ROUND_UP);
    if (capacity <= 0 || capacity > std::numeric_limits<int>::max())
        return;

    const AVSampleFormat outputFormat = AVSampleFormat(context.outputFormat);
    uint8_t **samples = nullptr;
    if (av_samples_alloc_array_and_samples(&samples, nullptr, m_channelCount, int(capacity), outputFormat, 0) < 0) {
        qWarning("Could not allocate source samples");
        return;
    }
    const int converted = swr_convert(resampler, samples, int(capacity),
                                      const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
    if (converted > 0) {
        const int size = av_samples_get_buffer_size(nullptr, m_channelCount, converted, outputFormat, 1);
        if (size > 0)
            m_buffer.append(reinterpret_cast<const char *>(samples[0]), size);
    }
    av_freep(&samples[0]);
    av_freep(&samples);
}

bool AudioDecoder::atEnd() const
{
    return m_buffer.isEmpty() && m_endOfStream;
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
// lower-cased, the value without replacement characters.
QVariantMap AudioDecoder::probeFile(const QString &fileName)
{
    QVariantMap result;
    if (fileName.isEmpty()) {
        result.insert(QStringLiteral("error"), QStringLiteral("File name is empty"));
        return result;
    }

    FFMPEGContext context;
    int errorCode = 0;
    switch (openInput(fileName, context, errorCode)) {
    case OpenFailure::None:
        break;
    case OpenFailure::Input:
        result.insert(QStringLiteral("error"), QStringLiteral("Unable to open input"));
        return result;
    case OpenFailure::StreamInfo:
        result.insert(QStringLiteral("error"), QStringLiteral("Cannot find stream info"));
        return result;
    case OpenFailure::NoAudioStream:
        result.insert(QStringLiteral("error"), QStringLiteral("No audio stream found"));
        return result;
    case OpenFailure::NoDecoder:
        result.insert(QStringLiteral("error"), QStringLiteral("Unable to find decoder"));
        return result;
    case OpenFailure::Codec:
        result.insert(QStringLiteral("error"), QStringLiteral("Unable to open codec"));
        return result;
    }

    const AVFormatContext *formatContext = context.formatContext.get();
    const AVCodecContext *codecContext = context.codecContext.get();
    result.insert(QStringLiteral("format"), nonNullText(formatContext->iformat->name).toLower());
    result.insert(QStringLiteral("sampleRate"), codecContext->sample_rate);
    result.insert(QStringLiteral("channelsCount"), codecContext->ch_layout.nb_channels);
    result.insert(QStringLiteral("bitsPerSample"), bitsPerSample(codecContext));
    result.insert(QStringLiteral("duration"), streamDuration(formatContext, formatContext->streams[context.streamIndex]));
    const QMap<QString, QString> tags = containerTags(formatContext);
    for (auto tag = tags.cbegin(); tag != tags.cend(); ++tag) {
        QString value = tag.value();
        value.remove(QChar::ReplacementCharacter);
        result.insert(QStringLiteral("metadata/") + tag.key(), value);
    }
    return result;
}
