#ifndef HOSTILEHEADERS_H
#define HOSTILEHEADERS_H

// Small audio files whose headers declare what no recording has (a rate of
// a few hertz or a billion, no channels or thousands, a huge bit depth, a
// frame count far beyond the file), beside the nearest headers that real
// files do have. Shared by the decoder's and the catalogue's tests: each
// case says what the probe, the decoder and so the scan must make of it.

#include "AudioFixtures.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>
#include <QtEndian>

#include <cmath>
#include <functional>

namespace HostileHeaders {

// Expected of one file; an empty error text means the step succeeds.
struct Header
{
    const char *name;
    QString fileName;
    std::function<QString(const QString &path)> make; // an error text, empty on success
    QString probeError;
    QString openError;
    // What the probe reports when it succeeds; the durations also bound
    // what the decoder gives.
    int sampleRate = 0;
    int channels = 0;
    int bits = 0;
    double minimumDuration = 0.0; // the duration, or the range an estimate may take
    double maximumDuration = 0.0;
};

inline void appendBE16(QByteArray &bytes, quint16 value)
{
    char data[2];
    qToBigEndian(value, data);
    bytes.append(data, 2);
}

inline void appendBE32(QByteArray &bytes, quint32 value)
{
    char data[4];
    qToBigEndian(value, data);
    bytes.append(data, 4);
}

// A WAV file of any header values, computed at full width (the fixtures'
// own writer multiplies in int).
inline QByteArray wav(quint32 sampleRate, quint16 channels, quint16 bits, const QByteArray &data, quint16 formatTag = 1)
{
    QByteArray format;
    AudioFixtures::appendLE16(format, formatTag);
    AudioFixtures::appendLE16(format, channels);
    AudioFixtures::appendLE32(format, sampleRate);
    AudioFixtures::appendLE32(format, quint32(quint64(sampleRate) * channels * bits / 8));
    AudioFixtures::appendLE16(format, quint16(quint32(channels) * bits / 8));
    AudioFixtures::appendLE16(format, bits);
    const QByteArray body = "WAVE" + AudioFixtures::riffChunk("fmt ", format) + AudioFixtures::riffChunk("data", data);
    QByteArray file = "RIFF";
    AudioFixtures::appendLE32(file, quint32(body.size()));
    return file + body;
}

// The 80-bit extended float of an AIFF sample rate.
inline QByteArray extended80(double value)
{
    int exponent = 0;
    const double mantissa = std::frexp(value, &exponent); // value = mantissa * 2^exponent, mantissa in [0.5, 1)
    QByteArray bytes;
    appendBE16(bytes, quint16(16383 + exponent - 1));
    const quint64 bits = quint64(std::ldexp(mantissa, 64));
    appendBE32(bytes, quint32(bits >> 32));
    appendBE32(bytes, quint32(bits));
    return bytes;
}

inline QByteArray aiff(double sampleRate, quint16 channels, quint16 bits, const QByteArray &data)
{
    QByteArray common;
    appendBE16(common, channels);
    appendBE32(common, quint32(data.size() / qMax(1, channels * ((bits + 7) / 8))));
    appendBE16(common, bits);
    common += extended80(sampleRate);
    QByteArray sound;
    appendBE32(sound, 0);
    appendBE32(sound, 0);
    sound += data;
    QByteArray body = "AIFF";
    body += "COMM";
    appendBE32(body, quint32(common.size()));
    body += common;
    body += "SSND";
    appendBE32(body, quint32(sound.size()));
    body += sound;
    QByteArray file = "FORM";
    appendBE32(file, quint32(body.size()));
    return file + body;
}

inline QString write(const QString &path, const QByteArray &bytes)
{
    return AudioFixtures::writeFile(path, bytes) ? QString() : QStringLiteral("cannot write ") + path;
}

// 0.2 s of a sine as MP3 at 48 kHz, mono, with the encoder's frame count
// header ("Info" for constant, "Xing" for variable bit rate).
inline QString mp3(const QString &path, bool variableBitRate, QByteArray &bytes)
{
    const QString source = path + QStringLiteral(".source.mp3");
    const QStringList quality = variableBitRate ? QStringList{QStringLiteral("-q:a"), QStringLiteral("4")}
                                                : QStringList{QStringLiteral("-b:a"), QStringLiteral("128k")};
    const QString error =
        AudioFixtures::ffmpegSine(QStringLiteral("f=440:d=0.2:sample_rate=48000"),
                                  QStringList{QStringLiteral("-c:a"), QStringLiteral("libmp3lame")} + quality, source);
    if (!error.isEmpty())
        return error;
    bytes = AudioFixtures::readFile(source);
    QFile::remove(source);
    return bytes.isEmpty() ? QStringLiteral("cannot read ") + source : QString();
}

// The MP3 with its frame count set to 2^32 - 1: 103,079,215 s at 48 kHz.
inline QString corruptFrameCount(const QString &path, bool variableBitRate)
{
    QByteArray bytes;
    const QString error = mp3(path, variableBitRate, bytes);
    if (!error.isEmpty())
        return error;
    const int tag = bytes.indexOf(variableBitRate ? "Xing" : "Info");
    if (tag < 0 || !(qFromBigEndian<quint32>(bytes.constData() + tag + 4) & 1))
        return QStringLiteral("no frame count in the encoder's header");
    qToBigEndian(quint32(0xFFFFFFFF), bytes.data() + tag + 8);
    return write(path, bytes);
}

// MPEG audio in a WAV file whose header claims 65,535 bits per sample.
inline QString mp3InWav(const QString &path)
{
    QByteArray bytes;
    const QString error = mp3(path, false, bytes);
    return error.isEmpty() ? write(path, wav(48000, 1, 65535, bytes, 0x55)) : error;
}

// 2,000 frames of 16-bit samples per channel, whatever the rate.
inline QByteArray samples(int channels)
{
    return AudioFixtures::sine16(8000, channels, 2000, 440.0);
}

inline QVector<Header> headers()
{
    const QString unsupported = QStringLiteral("Unsupported audio properties");
    const QString noResampler = QStringLiteral("Could not initialize audio resampler");
    auto wavOf = [](quint32 rate, quint16 channels, QByteArray data = QByteArray()) {
        if (data.isNull())
            data = samples(channels);
        return [=](const QString &path) { return write(path, wav(rate, channels, 16, data)); };
    };
    return {
        {"1 Hz", "rate-1.wav", wavOf(1, 1), unsupported, noResampler},
        {"7 Hz", "rate-7.wav", wavOf(7, 1), unsupported, noResampler},
        {"1,000 Hz, the lowest rate taken", "rate-1000.wav", wavOf(1000, 1), {}, {}, 1000, 1, 16, 2.0, 2.0},
        {"5,512 Hz", "rate-5512.wav", wavOf(5512, 1), {}, {}, 5512, 1, 16, 2000 / 5512.0, 2000 / 5512.0},
        {"768,000 Hz", "rate-768000.wav", wavOf(768000, 1), {}, {}, 768000, 1, 16, 2000 / 768000.0, 2000 / 768000.0},
        {"a billion hertz", "rate-1e9.wav", wavOf(1000000000, 1), unsupported, noResampler},
        {"1,449,668,047 Hz in 108 bytes", "rate-1449668047.wav", wavOf(1449668047u, 1, QByteArray(64, '\x10')),
         unsupported, noResampler},
        {"2,147,483,647 Hz in an AIFF file", "rate-2147483647.aiff",
         [](const QString &path) { return write(path, aiff(2147483647.0, 1, 16, samples(1))); }, unsupported,
         noResampler},
        {"no channels", "channels-0.wav", wavOf(44100, 0, samples(1)), QStringLiteral("Cannot find stream info"),
         QStringLiteral("Cannot find stream info: Invalid data found when processing input")},
        {"1 channel", "channels-1.wav", wavOf(44100, 1), {}, {}, 44100, 1, 16, 2000 / 44100.0, 2000 / 44100.0},
        {"2 channels", "channels-2.wav", wavOf(44100, 2), {}, {}, 44100, 2, 16, 2000 / 44100.0, 2000 / 44100.0},
        // Catalogued; the resampler has no layout to mix so many channels
        // from, so they are not played.
        {"64 channels",
         "channels-64.wav",
         wavOf(44100, 64),
         {},
         noResampler,
         44100,
         64,
         16,
         2000 / 44100.0,
         2000 / 44100.0},
        {"65,535 channels", "channels-65535.wav", wavOf(44100, 65535, samples(1)),
         QStringLiteral("Unable to open codec"), QStringLiteral("Unable to open codec: Invalid argument")},
        // The bit depth means nothing to MPEG audio: it plays, but is no record.
        {"65,535 bits per sample", "bits-65535.wav", mp3InWav, unsupported, {}, 0, 0, 0, 0.2, 0.35},
        // The duration is estimated from the size at the stream's bit rate.
        {"corrupt MP3 frame count, constant bit rate",
         "frames-cbr.mp3",
         [](const QString &path) { return corruptFrameCount(path, false); },
         {},
         {},
         48000,
         1,
         32,
         0.2,
         0.35},
        {"corrupt MP3 frame count, variable bit rate",
         "frames-vbr.mp3",
         [](const QString &path) { return corruptFrameCount(path, true); },
         {},
         {},
         48000,
         1,
         32,
         0.2,
         0.35},
    };
}

} // namespace HostileHeaders

#endif // HOSTILEHEADERS_H
