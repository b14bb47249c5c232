// Playback decoding speed: how many times faster than real time a file is
// decoded and resampled to the playback format (96,000 Hz, signed 32-bit,
// stereo) on one thread.
//
//   bench_decode [--seconds N] [--rounds R] [--keep DIR] [--hostile-only] [--cap S]
//
// Makes one file of N seconds (pink noise) of each kind: WAV 48 kHz 24-bit
// stereo, MP3 44.1 kHz stereo 192 kbit/s, AIFF 44.1 kHz 16-bit stereo. Each
// is decoded whole R times, by the decoder in refill-sized reads and through
// the audio source in the output's pull sizes (its refills then run in the
// reading thread, as no event loop runs); the best round counts.
//
// Then the hostile headers: WAV files of a few kilobytes declaring 1 Hz,
// 7 Hz or 1,449,668,047 Hz, beside the lowest rate the decoder takes, each
// opened and decoded whole once in a child process, which gives its own
// time and peak resident size. A child is stopped after S seconds (300) or
// when its address space passes 8 GiB, so that a decoder that runs away
// does not take the machine with it.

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

#include <QtEndian>

#include <algorithm>
#include <functional>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

void appendLE(QByteArray &bytes, quint32 value, int size)
{
    char data[4];
    qToLittleEndian(value, data);
    bytes.append(data, size);
}

// A mono 16-bit PCM WAV file with the given header rate.
QByteArray hostileWav(quint32 rate, int dataSize)
{
    QByteArray format;
    appendLE(format, 1, 2);
    appendLE(format, 1, 2);
    appendLE(format, rate, 4);
    appendLE(format, quint32(quint64(rate) * 2), 4);
    appendLE(format, 2, 2);
    appendLE(format, 16, 2);
    QByteArray data(dataSize, Qt::Uninitialized);
    for (int i = 0; i < dataSize; ++i)
        data[i] = char((i * 37) & 0xff);
    QByteArray body = "WAVEfmt ";
    appendLE(body, quint32(format.size()), 4);
    body += format;
    body += "data";
    appendLE(body, quint32(data.size()), 4);
    body += data;
    QByteArray file = "RIFF";
    appendLE(file, quint32(body.size()), 4);
    return file + body;
}

struct ChildRun
{
    bool stopped = false; // by the time cap, or by the address space limit
    double seconds = 0.0;
    long peakKiB = 0;
    QString outcome;
};

// Opens and decodes the file in a child process for playback, as the audio
// source does.
ChildRun decodeInChild(const QString &path, int capSeconds)
{
    ChildRun run;
    int channel[2];
    if (pipe(channel) != 0) {
        run.outcome = QStringLiteral("no pipe");
        return run;
    }
    QElapsedTimer clock;
    clock.start();
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const rlim_t addressSpace = rlim_t(8) << 30;
        const rlimit limit{addressSpace, addressSpace};
        setrlimit(RLIMIT_AS, &limit);
        alarm(unsigned(capSeconds));
        AudioDecoder decoder(path);
        decoder.setSampleRate(96000);
        decoder.setSampleFormat(AudioDecoder::SignedInt32);
        decoder.setChannelCount(2);
        QByteArray outcome;
        if (!decoder.open()) {
            outcome = "refused: " + decoder.errorString().toUtf8();
        } else {
            qint64 total = 0;
            for (QByteArray part; !(part = decoder.read(AudioSource::ChunkSize)).isEmpty();)
                total += part.size();
            outcome = QByteArray::number(double(total) / bytesPerSecond, 'f', 2) + " s decoded";
        }
        if (write(channel[1], outcome.constData(), size_t(outcome.size())) < 0)
            _exit(2);
        _exit(0);
    }
    close(channel[1]);
    QByteArray outcome;
    char buffer[256];
    for (ssize_t count; (count = read(channel[0], buffer, sizeof(buffer))) > 0;)
        outcome.append(buffer, int(count));
    close(channel[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.peakKiB = usage.ru_maxrss;
    run.stopped = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    run.outcome = run.stopped
        ? (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM ? QStringLiteral("stopped after %1 s").arg(capSeconds)
                                                              : QStringLiteral("ended by a signal or out of memory"))
        : QString::fromUtf8(outcome);
    return run;
}

int runHostileHeaders(const QString &folder, int capSeconds)
{
    struct Case
    {
        QString name;
        quint32 rate;
        int dataSize;
    };
    const QList<Case> cases{
        {QStringLiteral("1 Hz, 4 KB"), 1, 4000},
        {QStringLiteral("7 Hz, 4 KB"), 7, 4000},
        {QStringLiteral("1,449,668,047 Hz, 108 bytes"), 1449668047u, 64},
        {QStringLiteral("1,000 Hz (lowest taken), 4 KB"), 1000, 4000},
    };
    out << "\nHostile headers, mono 16-bit WAV, decoded once for playback in a child process\n\n";
    out << QStringLiteral("%1 %2 %3  %4\n")
               .arg(QStringLiteral("header"), -32)
               .arg(QStringLiteral("time"), 10)
               .arg(QStringLiteral("peak RSS"), 12)
               .arg(QStringLiteral("outcome"));
    out.flush();
    for (const Case &hostile : cases) {
        const QString path = QDir(folder).filePath(QStringLiteral("hostile-%1.wav").arg(hostile.rate));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(hostileWav(hostile.rate, hostile.dataSize)) < 0) {
            out << hostile.name << ": cannot make the file\n";
            return 1;
        }
        file.close();
        const ChildRun run = decodeInChild(path, capSeconds);
        out << QStringLiteral("%1 %2 %3  %4\n")
                   .arg(hostile.name, -32)
                   .arg(QStringLiteral("%1 s").arg(run.seconds, 0, 'f', 3), 10)
                   .arg(QStringLiteral("%1 MiB").arg(run.peakKiB / 1024.0, 0, 'f', 1), 12)
                   .arg(run.outcome);
        out.flush();
    }
    return 0;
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
    const QCommandLineOption hostileOnlyOption(QStringLiteral("hostile-only"),
                                               QStringLiteral("Only the hostile headers."));
    const QCommandLineOption capOption(QStringLiteral("cap"), QStringLiteral("Stop a hostile decode after S seconds."),
                                       QStringLiteral("S"), QStringLiteral("300"));
    parser.addOptions({secondsOption, roundsOption, keepOption, hostileOnlyOption, capOption});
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

    if (parser.isSet(hostileOnlyOption))
        return runHostileHeaders(folder, std::max(1, parser.value(capOption).toInt()));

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
    return runHostileHeaders(folder, std::max(1, parser.value(capOption).toInt()));
}
