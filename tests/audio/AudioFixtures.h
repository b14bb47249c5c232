#ifndef AUDIOFIXTURES_H
#define AUDIOFIXTURES_H

// Helpers shared by the audio tests: they make the audio files the tests
// read, with the command-line tools (ffmpeg, sox, id3v2), with TagLib, or
// byte by byte.

#include <QByteArray>
#include <QFile>
#include <QPair>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtEndian>
#include <QtTest>

#include <taglib/aifffile.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>

#include <cmath>

// In CI the tools are installed, so a missing one is a failure there.
#define REQUIRE_TOOL(tool)                                                                          \
    do {                                                                                            \
        if (QStandardPaths::findExecutable(QStringLiteral(tool)).isEmpty()) {                       \
            if (qgetenv("CI") == "true")                                                            \
                QFAIL("The tool " tool " is not installed");                                        \
            QSKIP("The tool " tool " is not installed");                                            \
        }                                                                                           \
    } while (false)

namespace AudioFixtures {

// Runs a tool; returns its error output on failure, an empty text on success.
inline QString run(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStandardPaths::findExecutable(tool), arguments);
    if (!process.waitForStarted(30000))
        return tool + QStringLiteral(": cannot start");
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return tool + QStringLiteral(": timed out");
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return tool + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError());
    return QString();
}

// ffmpeg with a generated sine as input: "ffmpeg -f lavfi -i sine=<sine>
// <output arguments> <path>", bit-exact so that no encoder tag appears.
inline QString ffmpegSine(const QString &sine, const QStringList &outputArguments, const QString &path)
{
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                          QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                          QStringLiteral("-i"), QStringLiteral("sine=") + sine,
                          QStringLiteral("-fflags"), QStringLiteral("+bitexact")};
    arguments << outputArguments << path;
    return run(QStringLiteral("ffmpeg"), arguments);
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void appendLE32(QByteArray &bytes, quint32 value)
{
    char data[4];
    qToLittleEndian(value, data);
    bytes.append(data, 4);
}

inline void appendLE16(QByteArray &bytes, quint16 value)
{
    char data[2];
    qToLittleEndian(value, data);
    bytes.append(data, 2);
}

inline QByteArray riffChunk(const QByteArray &id, const QByteArray &payload)
{
    QByteArray chunk = id;
    appendLE32(chunk, quint32(payload.size()));
    chunk.append(payload);
    if (payload.size() % 2)
        chunk.append('\0');
    return chunk;
}

using InfoTags = QVector<QPair<QByteArray, QByteArray>>;

// A PCM WAV file written byte by byte: "fmt " chunk, an optional LIST INFO
// chunk with the given tags, and "data" with the samples. declaredDataSize
// other than -1 is written as the data chunk's size, whatever follows.
inline QByteArray wavFile(int sampleRate, int channels, int bits, const QByteArray &samples,
                          const InfoTags &infoTags = {}, qint64 declaredDataSize = -1)
{
    QByteArray format;
    appendLE16(format, 1);
    appendLE16(format, quint16(channels));
    appendLE32(format, quint32(sampleRate));
    appendLE32(format, quint32(sampleRate * channels * bits / 8));
    appendLE16(format, quint16(channels * bits / 8));
    appendLE16(format, quint16(bits));

    QByteArray body = "WAVE" + riffChunk("fmt ", format);
    if (!infoTags.isEmpty()) {
        QByteArray info = "INFO";
        for (const auto &tag : infoTags)
            info += riffChunk(tag.first, tag.second + '\0');
        body += riffChunk("LIST", info);
    }
    body += "data";
    appendLE32(body, quint32(declaredDataSize >= 0 ? declaredDataSize : samples.size()));
    body += samples;
    QByteArray file = "RIFF";
    appendLE32(file, quint32(body.size()));
    return file + body;
}

// Interleaved signed 16-bit samples of a sine per channel (frequency times
// the channel's number), with a little noise so no two frames are equal.
inline QByteArray sine16(int sampleRate, int channels, int frames, double frequency)
{
    QByteArray samples;
    samples.reserve(frames * channels * 2);
    quint32 noise = 12345;
    for (int frame = 0; frame < frames; ++frame) {
        for (int channel = 0; channel < channels; ++channel) {
            noise = noise * 1103515245u + 12345u;
            const double value = 12000.0 * std::sin(2.0 * M_PI * frequency * (channel + 1) * frame / sampleRate);
            appendLE16(samples, quint16(qint16(value + int((noise >> 16) % 64) - 32)));
        }
    }
    return samples;
}

inline void setId3Text(TagLib::ID3v2::Tag *tag, const char *frameId, const TagLib::StringList &values)
{
    tag->removeFrames(frameId);
    auto *frame = new TagLib::ID3v2::TextIdentificationFrame(frameId, TagLib::String::UTF8);
    frame->setText(values);
    tag->addFrame(frame);
}

struct Id3Fields
{
    TagLib::StringList title;
    TagLib::StringList artist;
    QString comment;
    QString genre;
};

inline void fillId3(TagLib::ID3v2::Tag *tag, const Id3Fields &fields)
{
    if (!fields.title.isEmpty())
        setId3Text(tag, "TIT2", fields.title);
    if (!fields.artist.isEmpty())
        setId3Text(tag, "TPE1", fields.artist);
    if (!fields.comment.isEmpty())
        tag->setComment(TagLib::String(fields.comment.toStdString(), TagLib::String::UTF8));
    if (!fields.genre.isEmpty())
        tag->setGenre(TagLib::String(fields.genre.toStdString(), TagLib::String::UTF8));
}

// Adds an ID3 chunk to an existing WAV or AIFF file.
inline bool addId3Chunk(const QString &path, const Id3Fields &fields)
{
    const QByteArray name = QFile::encodeName(path);
    if (path.endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive)) {
        TagLib::RIFF::WAV::File file(name.constData());
        if (!file.isValid())
            return false;
        fillId3(file.ID3v2Tag(), fields);
        return file.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripNone);
    }
    TagLib::RIFF::AIFF::File file(name.constData());
    if (!file.isValid())
        return false;
    fillId3(file.tag(), fields);
    return file.save();
}

} // namespace AudioFixtures

#endif // AUDIOFIXTURES_H
