#include "audio/AudioLibraryInitializer.h"

#include <QMap>

#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace {

// Filled once before main() and only read afterwards, so threads may share it.
QMap<QString, const AVInputFormat *> inputFormatsMap;
QByteArray allowedInputFormatsList;

// Demultiplexers that follow references to other files or network addresses,
// or open the files beside the file, named after it (numbered video chunks,
// the .sub of a subtitle index).
const char *const referencingInputFormats[] = {
    "concat", "dash", "hls", "imf", "mlv", "rtp", "rtsp", "sdp", "vobsub",
};

bool isReferencingInputFormat(const char *name)
{
    for (const char *referencing : referencingInputFormats) {
        if (std::strcmp(name, referencing) == 0)
            return true;
    }
    return false;
}

QByteArray buildAllowedInputFormats()
{
    QByteArray names;
    void *iterator = nullptr;
    while (const AVInputFormat *format = av_demuxer_iterate(&iterator)) {
        if (isReferencingInputFormat(format->name))
            continue;
        if (!names.isEmpty())
            names.append(',');
        names.append(format->name);
    }
    return names;
}

// Declared after the map and the list it fills: objects of one translation
// unit are constructed in order of definition.
const AudioLibraryInitializer audioLibraryInitializer;

} // namespace

AudioLibraryInitializer::AudioLibraryInitializer()
{
    avformat_network_init();
    av_log_set_level(AV_LOG_QUIET);
    inputFormatsMap.insert(QStringLiteral("mp3"), av_find_input_format("mp3"));
    inputFormatsMap.insert(QStringLiteral("wav"), av_find_input_format("wav"));
    inputFormatsMap.insert(QStringLiteral("aif"), av_find_input_format("aiff"));
    inputFormatsMap.insert(QStringLiteral("aiff"), av_find_input_format("aiff"));
    allowedInputFormatsList = buildAllowedInputFormats();
}

AudioLibraryInitializer::~AudioLibraryInitializer()
{
    inputFormatsMap.clear();
    avformat_network_deinit();
}

const AVInputFormat *AudioLibraryInitializer::inputFormat(const QString &suffix)
{
    return inputFormatsMap.value(suffix.toLower(), nullptr);
}

QByteArray AudioLibraryInitializer::allowedInputFormats()
{
    return allowedInputFormatsList;
}
