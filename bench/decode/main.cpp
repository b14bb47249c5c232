// Playback decoding speed: how many times faster than real time a file is
// decoded and resampled to the playback format (96,000 Hz, signed 32-bit,
// stereo) on one thread.
//
//   bench_decode [--seconds N] [--rounds R] [--keep DIR]
//
// Makes one file of N seconds (pink noise) of each kind: WAV 48 kHz 24-bit
// stereo, MP3 44.1 kHz stereo 192 kbit/s, AIFF 44.1 kHz 16-bit stereo. Each
// is decoded whole R times, by the decoder in refill-sized reads and through
// the audio source in the output's pull sizes (its refills then run in the
// reading thread, as no event loop runs); the best round counts.

#include "audio/AudioDecoder.h"
#include "audio/AudioSource.h"
#include "bench/BenchSupport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>

namespace {

QTextStream out(stdout);

const qint64 bytesPerSecond = 96000 * 2 * 4;

struct Kind
{
    QString name;
    QString fileName;
    QStringList arguments;
};

bool makeFile(const QString &path, int seconds, int rate, const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                              QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                              QStringLiteral("anoisesrc=color=pink:amplitude=0.3:sample_rate=%1:duration=%2")
                                  .arg(rate)
                                  .arg(seconds),
                              QStringLiteral("-ac"), QStringLiteral("2")}
                      + arguments + QStringList{path});
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Decoded bytes, or -1 when the file does not open.
qint64 decodeWithDecoder(const QString &path)
{
    AudioDecoder decoder(path);
    decoder.setSampleRate(96000);
    decoder.setSampleFormat(AudioDecoder::SignedInt32);
    decoder.setChannelCount(2);
    if (!decoder.open())
        return -1;
    qint64 total = 0;
    for (QByteArray part; !(part = decoder.read(AudioSource::ChunkSize)).isEmpty();)
        total += part.size();
    return total;
}

qint64 pullFromSource(const QString &path)
{
    AudioSource source;
    if (!source.open(path))
        return -1;
    // What a 0.4 s output buffer asks for at a time, roughly.
    QByteArray buffer(19200, Qt::Uninitialized);
    qint64 total = 0;
    for (qint64 count; (count = source.read(buffer.data(), buffer.size())) > 0;)
        total += count;
    return total;
}

// Best of the rounds, in seconds; bytes receives the decoded size.
double bestTime(int rounds, const std::function<qint64()> &decode, qint64 &bytes)
{
    double best = -1.0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        bytes = decode();
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (bytes < 0)
            return -1.0;
        best = best < 0.0 ? seconds : std::min(best, seconds);
    }
    return best;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Playback decoding speed, one thread"));
    parser.addHelpOption();
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Length of each file."),
                                           QStringLiteral("N"), QStringLiteral("120"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Decodes per file; the best counts."),
                                          QStringLiteral("R"), QStringLiteral("3"));
    const QCommandLineOption keepOption(QStringLiteral("keep"), QStringLiteral("Make the files in DIR and keep them."),
                                        QStringLiteral("DIR"));
    parser.addOptions({secondsOption, roundsOption, keepOption});
    parser.process(app);
    const int seconds = std::max(1, parser.value(secondsOption).toInt());
    const int rounds = std::max(1, parser.value(roundsOption).toInt());

    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
        out << "ffmpeg is needed to make the files\n";
        return 1;
    }
    QTemporaryDir temporary;
    const QString folder = parser.isSet(keepOption) ? parser.value(keepOption) : temporary.path();
    if (!QDir().mkpath(folder)) {
        out << "cannot use the folder " << folder << "\n";
        return 1;
    }

    const QList<Kind> kinds{
        {QStringLiteral("WAV 48 kHz 24-bit stereo"), QStringLiteral("noise.wav"),
         {QStringLiteral("-ar"), QStringLiteral("48000"), QStringLiteral("-c:a"), QStringLiteral("pcm_s24le")}},
        {QStringLiteral("MP3 44.1 kHz stereo 192k"), QStringLiteral("noise.mp3"),
         {QStringLiteral("-ar"), QStringLiteral("44100"), QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
          QStringLiteral("-b:a"), QStringLiteral("192k")}},
        {QStringLiteral("AIFF 44.1 kHz 16-bit stereo"), QStringLiteral("noise.aiff"),
         {QStringLiteral("-ar"), QStringLiteral("44100"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16be")}},
    };

    out << "Decoding to 96,000 Hz, signed 32-bit, stereo; " << seconds << " s files, best of " << rounds
        << " rounds, one thread\n\n";
    out << QStringLiteral("%1 %2 %3\n")
               .arg(QStringLiteral("file"), -28)
               .arg(QStringLiteral("decoder"), 16)
               .arg(QStringLiteral("audio source"), 16);
    out.flush();
    for (const Kind &kind : kinds) {
        const QString path = QDir(folder).filePath(kind.fileName);
        const int rate = kind.arguments.at(1).toInt();
        if (!makeFile(path, seconds, rate, kind.arguments)) {
            out << kind.name << ": cannot make the file\n";
            return 1;
        }
        BenchSupport::warmCache({path});
        qint64 decoderBytes = 0;
        qint64 sourceBytes = 0;
        const double decoderTime = bestTime(rounds, [&] { return decodeWithDecoder(path); }, decoderBytes);
        const double sourceTime = bestTime(rounds, [&] { return pullFromSource(path); }, sourceBytes);
        if (decoderTime < 0.0 || sourceTime < 0.0) {
            out << kind.name << ": cannot decode the file\n";
            return 1;
        }
        const double played = double(decoderBytes) / bytesPerSecond;
        out << QStringLiteral("%1 %2 %3\n")
                   .arg(kind.name, -28)
                   .arg(QStringLiteral("%1x real time").arg(played / decoderTime, 0, 'f', 0), 16)
                   .arg(QStringLiteral("%1x real time").arg(double(sourceBytes) / bytesPerSecond / sourceTime, 0, 'f', 0), 16);
        out.flush();
    }
    return 0;
}
