// Probe speed: files per second of AudioDecoder::probeFile and
// TagReader::probeFile on one thread, beside one ffprobe run per file.
//
//   bench_probe [--files N] [--ffprobe-files M] [--keep DIR]
//
// Makes N files of each of WAV, MP3 and AIFF (a few seconds each, with the
// tags sound libraries carry) in a temporary folder, reads them all once so
// they are in the page cache, then times each probe over all of them.
// ffprobe is timed on the first M files of each format only, since it
// starts a process per file.

#include "audio/AudioDecoder.h"
#include "audio/TagReader.h"
#include "bench/BenchSupport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Each message and table row written here ends with Qt::endl, which flushes, so a finished row
// shows while the next format's files are still being made.
QTextStream out(stdout);

// One row of the format table in main. The name goes into file names and the first column of the
// report. The suffix also decides the container, since ffmpeg is given no output format and picks
// one from the file extension.
struct Format
{
    QString name;
    QString suffix;
    // Called with a template number from 0 to 7; returns the ffmpeg output options that go just
    // before the output path.
    QStringList (*arguments)(int variant);
};

// Option and value are separate list items because QProcess passes them on without a shell, so the
// spaces and commas need no quoting. Only title and album change with the variant.
QStringList commonTags(int variant)
{
    return {QStringLiteral("-metadata"), QStringLiteral("title=Door slam %1").arg(variant),
            QStringLiteral("-metadata"), QStringLiteral("artist=Foley Team"),
            QStringLiteral("-metadata"), QStringLiteral("album=Household Vol. %1").arg(variant),
            QStringLiteral("-metadata"), QStringLiteral("comment=Heavy wooden door, slammed, close microphone"),
            QStringLiteral("-metadata"), QStringLiteral("genre=Foley"),
            QStringLiteral("-metadata"), QStringLiteral("date=2019")};
}

// The bext chunk is written only because of -write_bext 1; description, originator and
// originator_reference are the keys that fill it. The reference is padded to eight digits, so
// variant 3 gives USIDSTX00000003.
QStringList wavArguments(int variant)
{
    return QStringList{QStringLiteral("-c:a"), QStringLiteral("pcm_s24le"), QStringLiteral("-write_bext"),
                       QStringLiteral("1"), QStringLiteral("-metadata"),
                       QStringLiteral("description=Door slam %1, heavy wooden door").arg(variant),
                       QStringLiteral("-metadata"), QStringLiteral("originator=Studio X"), QStringLiteral("-metadata"),
                       QStringLiteral("originator_reference=USIDSTX%1").arg(variant, 8, 10, QLatin1Char('0')),
                       QStringLiteral("-metadata"), QStringLiteral("encoded_by=Studio X")}
           + commonTags(variant);
}

QStringList mp3Arguments(int variant)
{
    return QStringList{QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"),
                       QStringLiteral("192k"), QStringLiteral("-metadata"), QStringLiteral("publisher=Sound Co"),
                       QStringLiteral("-metadata"), QStringLiteral("encoded_by=Mastering Ltd")}
           + commonTags(variant);
}

// ffmpeg leaves ID3v2 tags out of AIFF unless -write_id3v2 is set. No codec is named, so the
// muxer's default applies.
QStringList aiffArguments(int variant)
{
    return QStringList{QStringLiteral("-write_id3v2"), QStringLiteral("1")} + commonTags(variant);
}

// Blocks until the tool ends, with no time limit, and throws its output away. A tool that cannot
// start also gives false, as waitForFinished then fails.
bool runTool(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(tool, arguments);
    // The exit code means something only after a normal exit, so the exit status is tested first.
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Encodes eight templates and then copies them in turn until there are count files, so ffmpeg runs
// eight times however large count is. The returned list holds the copies only; the templates stay
// in the folder but are not probed. An empty list means failure, which is unambiguous because main
// passes a count of at least 1.
QStringList makeFiles(const QString &ffmpeg, const QDir &dir, const Format &format, int count)
{
    const int variants = 8;
    QStringList templates;
    for (int variant = 0; variant < variants; ++variant) {
        const QString path = dir.filePath(QStringLiteral("template-%1-%2.%3").arg(format.name).arg(variant).arg(format.suffix));
        // Pitch, length, sample rate and channel count all follow from the variant. Variant 0 is
        // 220 Hz, 2 s, 44,100 Hz, mono; variant 5 is 770 Hz, 3 s, 48,000 Hz, stereo.
        const QString sine = QStringLiteral("sine=f=%1:d=%2:sample_rate=%3")
                                 .arg(220 + 110 * variant)
                                 .arg(2 + variant % 4)
                                 .arg(variant % 2 ? 48000 : 44100);
        QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                              QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                              QStringLiteral("-i"), sine, QStringLiteral("-ac"),
                              QString::number(1 + variant % 2), QStringLiteral("-fflags"), QStringLiteral("+bitexact")};
        // ffmpeg applies options to the next file named on its command line, so the format's
        // options must come after the input and before the path.
        arguments << format.arguments(variant) << path;
        if (!runTool(ffmpeg, arguments)) {
            out << "ffmpeg failed for " << path << Qt::endl;
            return {};
        }
        templates << path;
    }
    QStringList files;
    for (int index = 0; index < count; ++index) {
        // Index 10 of the WAV files becomes wav-00010.wav, a copy of template 2 (10 modulo 8).
        const QString path = dir.filePath(QStringLiteral("%1-%2.%3").arg(format.name).arg(index, 5, 10, QLatin1Char('0')).arg(format.suffix));
        if (!QFile::copy(templates.at(index % variants), path)) {
            out << "cannot copy to " << path << Qt::endl;
            return {};
        }
        files << path;
    }
    return files;
}

// Files per second of the best of a few runs over all files.
double filesPerSecond(const QStringList &files, const std::function<bool(const QString &)> &probe, int runs,
                      int *failures)
{
    double best = 0.0;
    for (int run = 0; run < runs; ++run) {
        // Counted afresh in each run, so the caller receives the last run's failures and not the
        // sum over the runs. Failed files still count towards the speed.
        int failed = 0;
        QElapsedTimer timer;
        timer.start();
        for (const QString &file : files)
            failed += probe(file) ? 0 : 1;
        const double seconds = timer.nsecsElapsed() / 1e9;
        best = std::max(best, files.size() / seconds);
        *failures = failed;
    }
    return best;
}

// A rate of 0 for theirs means it was not timed and gives a dash instead of a division by zero.
// 5000 against 25 gives 200.0x.
QString ratio(double ours, double theirs)
{
    return theirs > 0.0 ? QString::number(ours / theirs, 'f', 1) + QLatin1Char('x') : QStringLiteral("-");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Speed of the file probes beside ffprobe"));
    parser.addHelpOption();
    const QCommandLineOption filesOption(QStringLiteral("files"), QStringLiteral("Files per format."),
                                         QStringLiteral("count"), QStringLiteral("2000"));
    const QCommandLineOption ffprobeOption(QStringLiteral("ffprobe-files"),
                                           QStringLiteral("Files per format timed with ffprobe."),
                                           QStringLiteral("count"), QStringLiteral("300"));
    const QCommandLineOption keepOption(QStringLiteral("keep"), QStringLiteral("Make the files in this folder and keep them."),
                                        QStringLiteral("folder"));
    parser.addOptions({filesOption, ffprobeOption, keepOption});
    parser.process(app);
    // toInt gives 0 for text that is no number, so such a value ends up as one file.
    const int count = std::max(1, parser.value(filesOption).toInt());
    // Kept between 0 and count: with --files 100 the default of 300 becomes 100. Zero turns the
    // ffprobe timing off.
    const int ffprobeCount = std::min(count, std::max(0, parser.value(ffprobeOption).toInt()));

    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (ffmpeg.isEmpty() || ffprobe.isEmpty()) {
        out << "ffmpeg and ffprobe are needed" << Qt::endl;
        return 1;
    }
    // Removes its folder and everything in it when main returns, on the early returns too, so it
    // has to live as long as the files are in use. A folder given with --keep is outside it and
    // stays.
    QTemporaryDir temporary;
    QDir dir(parser.isSet(keepOption) ? parser.value(keepOption) : temporary.path());
    // Creates the folder itself with any missing parents, and succeeds if it already exists.
    if (!dir.mkpath(QStringLiteral(".")))
        return 1;

    const QList<Format> formats{{QStringLiteral("wav"), QStringLiteral("wav"), wavArguments},
                                {QStringLiteral("mp3"), QStringLiteral("mp3"), mp3Arguments},
                                {QStringLiteral("aiff"), QStringLiteral("aif"), aiffArguments}};

    out << "Probe speed, one thread, " << count << " files per format, warm cache" << Qt::endl;
    // A negative width aligns to the left. The widths must match those of the rows printed in the
    // loop below.
    out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
               .arg(QStringLiteral("format"), -7)
               .arg(QStringLiteral("decoder/s"), 11)
               .arg(QStringLiteral("tags/s"), 11)
               .arg(QStringLiteral("both/s"), 11)
               .arg(QStringLiteral("ffprobe/s"), 11)
               .arg(QStringLiteral("decoder:ffprobe"), 16)
               .arg(QStringLiteral("both:ffprobe"), 13)
        << Qt::endl;
    for (const Format &format : formats) {
        const QStringList files = makeFiles(ffmpeg, dir, format, count);
        if (files.isEmpty())
            return 1;
        // Has to come before the first timing, or the decoder probe alone would pay for disk reads
        // that the later probes are spared.
        BenchSupport::warmCache(files);

        int decoderFailures = 0;
        int tagFailures = 0;
        int bothFailures = 0;
        int ffprobeFailures = 0;
        // A file counts as failed when the probe's result contains "error".
        const double decoder = filesPerSecond(
            files, [](const QString &file) { return !AudioDecoder::probeFile(file).contains(QStringLiteral("error")); },
            3, &decoderFailures);
        const double tags = filesPerSecond(
            files,
            [](const QString &file) {
                // An empty map is no failure: many WAV files carry no tag TagLib reads.
                TagReader::probeFile(file);
                // The result is not looked at, so the tag count in the failures line stays 0.
                return true;
            },
            3, &tagFailures);
        const double both = filesPerSecond(
            files,
            [](const QString &file) {
                // The verdict is kept until the tags are read too, so a file the decoder rejects
                // still costs both probes.
                const bool decoded = !AudioDecoder::probeFile(file).contains(QStringLiteral("error"));
                TagReader::probeFile(file);
                return decoded;
            },
            3, &bothFailures);
        // Timed in a single run, while the probes above get the best of three. When ffprobe is
        // turned off, 0.0 stands for "not timed" and both ratio columns show a dash.
        const double external = ffprobeCount == 0 ? 0.0 : filesPerSecond(
            files.mid(0, ffprobeCount),
            [&ffprobe](const QString &file) {
                return runTool(ffprobe, {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-show_format"),
                                         QStringLiteral("-show_streams"), file});
            },
            1, &ffprobeFailures);

        out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                   .arg(format.name, -7)
                   .arg(decoder, 11, 'f', 0)
                   .arg(tags, 11, 'f', 0)
                   .arg(both, 11, 'f', 0)
                   .arg(external, 11, 'f', 1)
                   .arg(ratio(decoder, external), 16)
                   .arg(ratio(both, external), 13)
            << Qt::endl;
        // Failures are only reported: the loop goes on and the exit code remains 0.
        if (decoderFailures || tagFailures || bothFailures || ffprobeFailures)
            out << "  failures: decoder " << decoderFailures << ", tags " << tagFailures << ", both " << bothFailures
                << ", ffprobe " << ffprobeFailures << Qt::endl;
    }
    if (ffprobeCount < count)
        out << "ffprobe was timed on the first " << ffprobeCount << " files of each format." << Qt::endl;
    return 0;
}
