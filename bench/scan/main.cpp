// Folder scan speed: Database::scan of N files with a few hundred library
// rules, with the global thread pool limited to one thread and then open
// to every core, beside what this machine allows: both probes alone on
// every core with no database (the ceiling), and the whole extraction of
// one file (probes and record) on one thread.
//
//   bench_scan [--files N] [--rules R] [--keep DIR]
//
// Makes N short files (default 10,000) in a temporary folder, or in DIR,
// where they are kept and reused by later runs: eight in ten are 48 kHz
// 24-bit stereo WAV files with broadcast-wave tags, written byte by byte,
// one in ten MP3 and one in ten AIFF, copies of a few tagged files made by
// ffmpeg and id3v2. Their names carry the prefixes the rules look for; one
// name in ten matches no rule. All files are read once before timing, so
// the page cache is warm. Each scan goes into a new catalogue file.

#include "audio/AudioDecoder.h"
#include "audio/TagReader.h"
#include "bench/BenchSupport.h"
#include "database/Database.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <QtEndian>

#include <algorithm>

namespace {

QTextStream out(stdout);

class Access : public Database
{
public:
    using Database::extractMetaData;
};

const int TemplatesPerFormat = 20;

void appendLE32(QByteArray &bytes, quint32 value)
{
    char data[4];
    qToLittleEndian(value, data);
    bytes.append(data, 4);
}

void appendLE16(QByteArray &bytes, quint16 value)
{
    char data[2];
    qToLittleEndian(value, data);
    bytes.append(data, 2);
}

QByteArray chunk(const QByteArray &id, const QByteArray &payload)
{
    QByteArray bytes = id;
    appendLE32(bytes, quint32(payload.size()));
    bytes += payload;
    if (payload.size() % 2)
        bytes += '\0';
    return bytes;
}

QByteArray fixed(const QByteArray &text, int size)
{
    QByteArray field = text.left(size);
    field.append(QByteArray(size - field.size(), '\0'));
    return field;
}

// 0.05 s of 48 kHz 24-bit stereo with a bext chunk of its own.
QByteArray broadcastWave(int index)
{
    QByteArray format;
    appendLE16(format, 1);
    appendLE16(format, 2);
    appendLE32(format, 48000);
    appendLE32(format, 48000 * 6);
    appendLE16(format, 6);
    appendLE16(format, 24);

    QByteArray bext = fixed(QStringLiteral("Door slam %1, heavy wooden door, close perspective").arg(index).toLatin1(), 256);
    bext += fixed("Studio X", 32);
    bext += fixed(QStringLiteral("USIDSTX%1").arg(index, 8, 10, QLatin1Char('0')).toLatin1(), 32);
    bext += fixed("2019-05-04", 10);
    bext += fixed("12:30:00", 8);
    bext += QByteArray(8, '\0');  // time reference
    appendLE16(bext, 2);          // version
    bext += QByteArray(64 + 10 + 180, '\0');
    bext += "A=PCM,F=48000,W=24,M=stereo\r\n";

    const int frames = 2400;
    QByteArray samples(frames * 6, '\0');
    for (int i = 0; i < samples.size(); ++i)
        samples[i] = char((i * 37 + index) & 0x7f);

    const QByteArray body = "WAVE" + chunk("fmt ", format) + chunk("bext", bext) + chunk("data", samples);
    QByteArray file = "RIFF";
    appendLE32(file, quint32(body.size()));
    return file + body;
}

bool runTool(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.start(QStandardPaths::findExecutable(tool), arguments);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

bool makeTemplates(const QDir &dir)
{
    if (!dir.mkpath(QStringLiteral("templates")))
        return false;
    for (int i = 0; i < TemplatesPerFormat; ++i) {
        const QString mp3 = dir.filePath(QStringLiteral("templates/%1.mp3").arg(i));
        const QString aiff = dir.filePath(QStringLiteral("templates/%1.aif").arg(i));
        const QStringList common{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                 QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                 QStringLiteral("sine=f=%1:d=0.5").arg(200 + 20 * i), QStringLiteral("-fflags"),
                                 QStringLiteral("+bitexact")};
        if (!QFileInfo::exists(mp3)
            && !(runTool(QStringLiteral("ffmpeg"), common + QStringList{QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), mp3})
                 && runTool(QStringLiteral("id3v2"),
                            {QStringLiteral("-t"), QStringLiteral("Glass break %1").arg(i), QStringLiteral("-a"),
                             QStringLiteral("Foley Team"), QStringLiteral("-c"),
                             QStringLiteral("Bottle smashed on tiles, take %1").arg(i), QStringLiteral("--TPUB"),
                             QStringLiteral("Sound Co"), QStringLiteral("--TOAL"), QStringLiteral("Vol %1").arg(i), mp3})))
            return false;
        if (!QFileInfo::exists(aiff)
            && !runTool(QStringLiteral("ffmpeg"),
                        common + QStringList{QStringLiteral("-c:a"), QStringLiteral("pcm_s24be"), QStringLiteral("-metadata"),
                                             QStringLiteral("title=Thunder %1").arg(i), QStringLiteral("-metadata"),
                                             QStringLiteral("comment=Distant thunder roll %1").arg(i), aiff}))
            return false;
    }
    return true;
}

QString prefix(int index, int rulesCount)
{
    if (index % 10 == 9)
        return QStringLiteral("Misc take ");
    if (index % 10 == 8)
        return QStringLiteral("CAT%1-%2 ").arg(index % 1000, 3, 10, QLatin1Char('0')).arg(index % 100, 2, 10, QLatin1Char('0'));
    return QStringLiteral("LIB%1_").arg(index % rulesCount, 3, 10, QLatin1Char('0'));
}

QStringList makeFiles(const QDir &dir, int count, int rulesCount)
{
    if (!dir.mkpath(QStringLiteral("files")) || !makeTemplates(dir))
        return {};
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const int kind = i % 10;
        const QString suffix = kind == 3 ? QStringLiteral("mp3") : kind == 6 ? QStringLiteral("aif") : QStringLiteral("wav");
        // A hundred files to a folder.
        const QString folder = dir.filePath(QStringLiteral("files/%1").arg(i / 100, 3, 10, QLatin1Char('0')));
        const QString path = QStringLiteral("%1/%2Effect %3.%4").arg(folder, prefix(i, rulesCount)).arg(i).arg(suffix);
        files << path;
        if (QFileInfo::exists(path))
            continue;
        if (!QDir().mkpath(folder))
            return {};
        bool made = false;
        if (suffix == QLatin1String("wav")) {
            QFile file(path);
            made = file.open(QIODevice::WriteOnly) && file.write(broadcastWave(i)) > 0;
        } else {
            made = QFile::copy(dir.filePath(QStringLiteral("templates/%1.%2").arg(i % TemplatesPerFormat).arg(suffix)), path);
        }
        if (!made) {
            out << "Unable to make " << path << Qt::endl;
            return {};
        }
    }
    return files;
}

QString makeRules(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("Library %1: ^LIB%2_").arg(i).arg(i, 3, 10, QLatin1Char('0'));
    for (int i = 0; i < 10; ++i)
        lines << QStringLiteral("Catalogue %1: ^CAT%1[0-9]{2}-[0-9]{2} ").arg(i);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

double perSecond(int count, qint64 nanoseconds)
{
    return nanoseconds > 0 ? count * 1e9 / double(nanoseconds) : 0.0;
}

// One scan into a new catalogue, timed from the call to the end of its reply.
double scanFilesPerSecond(const QString &folder, const QString &rules, int expected, int threads)
{
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
    QTemporaryDir dir;
    Database *db = new Database(dir.filePath(QStringLiteral("KelvatroneDB.dat")));
    QThread thread;
    db->moveToThread(&thread);
    thread.start();
    double result = 0.0;
    if (db->open()) {
        QElapsedTimer timer;
        timer.start();
        OperationReply *reply = db->scan(1, {folder}, rules);
        reply->waitForFinsihed();
        const qint64 elapsed = timer.nsecsElapsed();
        if (reply->hasError() || reply->hasWarnings())
            out << "  scan: " << reply->errorString() << ' ' << reply->warnings().value(0) << Qt::endl;
        else
            result = perSecond(expected, elapsed);
        delete reply;
        OperationReply *count = db->getRowsCount(1, QVariantMap());
        count->waitForFinsihed();
        if (count->result(QStringLiteral("rowsCount")).toInt() != expected)
            out << "  scan stored " << count->result(QStringLiteral("rowsCount")).toInt() << " records" << Qt::endl;
        delete count;
        db->close();
    } else {
        out << "  " << db->errorString() << Qt::endl;
    }
    thread.quit();
    thread.wait();
    delete db;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}

QString ratio(double a, double b)
{
    return b > 0.0 ? QString::number(a / b, 'f', 2) : QStringLiteral("-");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Speed of the folder scan"));
    parser.addHelpOption();
    const QCommandLineOption filesOption(QStringLiteral("files"), QStringLiteral("Files to scan."),
                                         QStringLiteral("count"), QStringLiteral("10000"));
    const QCommandLineOption rulesOption(QStringLiteral("rules"), QStringLiteral("Prefix rules, before ten more."),
                                         QStringLiteral("count"), QStringLiteral("300"));
    const QCommandLineOption keepOption(QStringLiteral("keep"), QStringLiteral("Make the files in this folder and keep them."),
                                        QStringLiteral("folder"));
    parser.addOptions({filesOption, rulesOption, keepOption});
    parser.process(app);
    const int count = std::max(1, parser.value(filesOption).toInt());
    const int rulesCount = std::max(1, parser.value(rulesOption).toInt());

    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("id3v2")).isEmpty()) {
        out << "ffmpeg and id3v2 are needed" << Qt::endl;
        return 1;
    }
    QTemporaryDir temporary;
    const QDir dir(parser.isSet(keepOption) ? parser.value(keepOption) : temporary.path());
    if (!QDir().mkpath(dir.path()))
        return 1;
    const QStringList files = makeFiles(dir, count, rulesCount);
    if (files.size() != count)
        return 1;
    const QString folder = dir.filePath(QStringLiteral("files"));
    // A kept folder made for more files holds them too.
    const QStringList walked = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (walked.size() != (count + 99) / 100) {
        out << "The folder " << folder << " holds files of another run; remove it or keep elsewhere" << Qt::endl;
        return 1;
    }
    const QString rules = makeRules(rulesCount);
    const int cores = QThread::idealThreadCount();
    BenchSupport::warmCache(files);

    QElapsedTimer timer;
    timer.start();
    int failures = 0;
    for (const QString &path : files) {
        if (Access::extractMetaData(path).hasError())
            ++failures;
    }
    const double extraction = perSecond(count, timer.nsecsElapsed());

    // The part of the scan's own thread that is no statement.
    const Database::LibraryEvaluationRules parsedRules = Database::getLibraryEvaluationRules(rules);
    QStringList names;
    for (const QString &path : files)
        names << path.section(QLatin1Char('/'), -1);
    timer.restart();
    int named = 0;
    for (const QString &name : qAsConst(names)) {
        if (!Database::evaluateLibrary(name, parsedRules).isNull())
            ++named;
    }
    const double evaluation = perSecond(count, timer.nsecsElapsed());

    QThreadPool::globalInstance()->setMaxThreadCount(cores);
    timer.restart();
    QtConcurrent::blockingMap(files, [](const QString &path) {
        AudioDecoder::probeFile(path);
        TagReader::probeFile(path);
    });
    const double ceiling = perSecond(count, timer.nsecsElapsed());

    const double scanOne = scanFilesPerSecond(folder, rules, count, 1);
    const double scanAll = scanFilesPerSecond(folder, rules, count, cores);

    out << "Folder scan, " << count << " files (8 in 10 WAV, 1 MP3, 1 AIFF), " << rulesCount + 10
        << " rules, warm cache, " << cores << " cores" << Qt::endl;
    if (failures > 0)
        out << "  " << failures << " files failed to extract" << Qt::endl;
    out << QStringLiteral("  extraction, one thread:            %1 files/s").arg(extraction, 9, 'f', 0) << Qt::endl;
    out << QStringLiteral("  rules alone, one thread:           %1 files/s (%2 named)").arg(evaluation, 9, 'f', 0).arg(named)
        << Qt::endl;
    out << QStringLiteral("  probes on %1 threads, no database:  %2 files/s (ceiling)")
               .arg(cores, -2).arg(ceiling, 9, 'f', 0)
        << Qt::endl;
    out << QStringLiteral("  scan, pool of 1 thread:            %1 files/s  %2 of the one-thread extraction")
               .arg(scanOne, 9, 'f', 0).arg(ratio(scanOne, extraction))
        << Qt::endl;
    out << QStringLiteral("  scan, pool of %1 threads:          %2 files/s  %3x the one-thread scan, %4 of the ceiling")
               .arg(cores, -2).arg(scanAll, 9, 'f', 0).arg(ratio(scanAll, scanOne), ratio(scanAll, ceiling))
        << Qt::endl;
    return 0;
}
