// Folder scan speed and memory: Database::scan over generated trees of
// several sizes, with the global thread pool limited to one thread and then
// open to every core, each into a new catalogue (cold) and then once more
// over the same records (rescan), beside the ceiling of this machine: both
// probes alone on every core, with no database.
//
//   bench_scan [--sizes 2000,20000,100000] [--rules R] [--keep DIR]
//
// Makes up to 20,000 short files (in a temporary folder, or in DIR, where
// they are kept and reused by later runs): eight in ten are 48 kHz 24-bit
// stereo WAV files with broadcast-wave tags, written byte by byte, one in
// ten MP3 and one in ten AIFF, copies of a few tagged files made by ffmpeg
// and id3v2. Each tree of a size is hard links to those files under names
// of its own, which carry the prefixes the rules look for; one name in ten
// matches no rule. All files are read once before timing, so the page
// cache is warm. For each scan: files per second, the cost per file, and
// the peak resident memory of the process while it ran.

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

#include <time.h>
#include <unistd.h>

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

    QByteArray bext =
        fixed(QStringLiteral("Door slam %1, heavy wooden door, close perspective").arg(index).toLatin1(), 256);
    bext += fixed("Studio X", 32);
    bext += fixed(QStringLiteral("USIDSTX%1").arg(index, 8, 10, QLatin1Char('0')).toLatin1(), 32);
    bext += fixed("2019-05-04", 10);
    bext += fixed("12:30:00", 8);
    bext += QByteArray(8, '\0'); // time reference
    appendLE16(bext, 2);         // version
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
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool makeTemplates(const QDir &dir)
{
    if (!dir.mkpath(QStringLiteral("templates")))
        return false;
    for (int i = 0; i < TemplatesPerFormat; ++i) {
        const QString mp3 = dir.filePath(QStringLiteral("templates/%1.mp3").arg(i));
        const QString aiff = dir.filePath(QStringLiteral("templates/%1.aif").arg(i));
        const QStringList common{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                 QStringLiteral("error"),        QStringLiteral("-y"),
                                 QStringLiteral("-f"),           QStringLiteral("lavfi"),
                                 QStringLiteral("-i"),           QStringLiteral("sine=f=%1:d=0.5").arg(200 + 20 * i),
                                 QStringLiteral("-fflags"),      QStringLiteral("+bitexact")};
        if (!QFileInfo::exists(mp3)
            && !(runTool(QStringLiteral("ffmpeg"),
                         common + QStringList{QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), mp3})
                 && runTool(QStringLiteral("id3v2"),
                            {QStringLiteral("-t"), QStringLiteral("Glass break %1").arg(i), QStringLiteral("-a"),
                             QStringLiteral("Foley Team"), QStringLiteral("-c"),
                             QStringLiteral("Bottle smashed on tiles, take %1").arg(i), QStringLiteral("--TPUB"),
                             QStringLiteral("Sound Co"), QStringLiteral("--TOAL"), QStringLiteral("Vol %1").arg(i),
                             mp3})))
            return false;
        if (!QFileInfo::exists(aiff)
            && !runTool(QStringLiteral("ffmpeg"),
                        common
                            + QStringList{QStringLiteral("-c:a"), QStringLiteral("pcm_s24be"),
                                          QStringLiteral("-metadata"), QStringLiteral("title=Thunder %1").arg(i),
                                          QStringLiteral("-metadata"),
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
        return QStringLiteral("CAT%1-%2 ")
            .arg(index % 1000, 3, 10, QLatin1Char('0'))
            .arg(index % 100, 2, 10, QLatin1Char('0'));
    return QStringLiteral("LIB%1_").arg(index % rulesCount, 3, 10, QLatin1Char('0'));
}

QStringList makeFiles(const QDir &dir, int count, int rulesCount)
{
    if (!dir.mkpath(QStringLiteral("files")) || !makeTemplates(dir))
        return {};
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const int kind = i % 10;
        const QString suffix = kind == 3 ? QStringLiteral("mp3")
            : kind == 6                  ? QStringLiteral("aif")
                                         : QStringLiteral("wav");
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
            made = QFile::copy(dir.filePath(QStringLiteral("templates/%1.%2").arg(i % TemplatesPerFormat).arg(suffix)),
                               path);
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

// The largest tree made of real files; larger ones link to them again.
const int DistinctFiles = 20000;

// A tree of count hard links to the files made in base, a hundred to a
// folder, under names of their own; an existing link is kept.
QStringList makeTree(const QString &folder, const QStringList &base, int count, int rulesCount)
{
    QStringList files;
    for (int i = 0; i < count; ++i) {
        // The same kind of file (the base list repeats every ten).
        const QString &target = base.at(i % base.size());
        const QString sub = QStringLiteral("%1/%2").arg(folder).arg(i / 100, 4, 10, QLatin1Char('0'));
        const QString path =
            QStringLiteral("%1/%2Effect %3.%4").arg(sub, prefix(i, rulesCount)).arg(i).arg(QFileInfo(target).suffix());
        files << path;
        if (QFileInfo::exists(path))
            continue;
        if (!QDir().mkpath(sub))
            return {};
        if (::link(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) != 0
            && !QFile::copy(target, path)) {
            out << "Unable to make " << path << Qt::endl;
            return {};
        }
    }
    return files;
}

// The peak resident memory is counted again from here (Linux).
void resetPeakMemory()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

// The peak resident memory since the last reset, in MiB.
double peakMemory()
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0.0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0.0;
}

struct ScanFigures
{
    double filesPerSecond = 0.0;
    double peakMiB = 0.0;
    // The processor time of the store's thread (walk, writes, commit) per
    // file: on a shared machine it varies far less than the elapsed time.
    double storeMicroseconds = 0.0;
};

// The processor time the calling thread has used.
qint64 threadCpuNanoseconds()
{
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// A new catalogue in a thread of its own, the way the main window runs it.
class Catalogue
{
public:
    Catalogue()
        : m_db(new Database(m_dir.filePath(QStringLiteral("KelvatroneDB.dat"))))
    {
        m_db->moveToThread(&m_thread);
        m_thread.start();
        QElapsedTimer timer;
        timer.start();
        m_opened = m_db->open();
        m_openMilliseconds = timer.nsecsElapsed() / 1e6;
        if (!m_opened)
            out << "  " << m_db->errorString() << Qt::endl;
    }

    ~Catalogue()
    {
        m_db->close();
        m_thread.quit();
        m_thread.wait();
        delete m_db;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    double openMilliseconds() const { return m_openMilliseconds; }

    // One scan, timed from the call to the end of its reply.
    ScanFigures scan(const QString &folder, const QString &rules, int expected)
    {
        ScanFigures figures;
        if (!m_opened)
            return figures;
        resetPeakMemory();
        const qint64 storeCpuBefore = storeCpuNanoseconds();
        QElapsedTimer timer;
        timer.start();
        OperationReply *reply = m_db->scan(1, {folder}, rules);
        reply->waitForFinsihed();
        const qint64 elapsed = timer.nsecsElapsed();
        figures.peakMiB = peakMemory();
        figures.storeMicroseconds = (storeCpuNanoseconds() - storeCpuBefore) / 1e3 / expected;
        if (reply->hasError() || reply->hasWarnings())
            out << "  scan: " << reply->errorString() << ' ' << reply->warnings().value(0) << Qt::endl;
        else
            figures.filesPerSecond = perSecond(expected, elapsed);
        delete reply;
        OperationReply *count = m_db->getRowsCount(1, QVariantMap());
        count->waitForFinsihed();
        if (count->result(QStringLiteral("rowsCount")).toInt() != expected) {
            out << "  scan stored " << count->result(QStringLiteral("rowsCount")).toInt() << " records" << Qt::endl;
            figures.filesPerSecond = 0.0;
        }
        delete count;
        return figures;
    }

private:
    qint64 storeCpuNanoseconds()
    {
        qint64 nanoseconds = 0;
        QMetaObject::invokeMethod(
            m_db, [&nanoseconds] { nanoseconds = threadCpuNanoseconds(); }, Qt::BlockingQueuedConnection);
        return nanoseconds;
    }

    QTemporaryDir m_dir;
    QThread m_thread;
    Database *m_db;
    bool m_opened = false;
    double m_openMilliseconds = 0.0;
};

QString ratio(double a, double b)
{
    return b > 0.0 ? QString::number(a / b, 'f', 2) : QStringLiteral("-");
}

QString microseconds(double filesPerSecond)
{
    return filesPerSecond > 0.0 ? QString::number(1e6 / filesPerSecond, 'f', 0) : QStringLiteral("-");
}

struct SizeFigures
{
    int count = 0;
    double ceiling = 0.0;
    double openMilliseconds = 0.0;
    ScanFigures coldOne, rescanOne, coldAll, rescanAll;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Speed and memory of the folder scan"));
    parser.addHelpOption();
    const QCommandLineOption sizesOption(QStringLiteral("sizes"), QStringLiteral("Tree sizes, comma-separated."),
                                         QStringLiteral("counts"), QStringLiteral("2000,20000,100000"));
    const QCommandLineOption rulesOption(QStringLiteral("rules"), QStringLiteral("Prefix rules, before ten more."),
                                         QStringLiteral("count"), QStringLiteral("300"));
    const QCommandLineOption keepOption(QStringLiteral("keep"),
                                        QStringLiteral("Make the files in this folder and keep them."),
                                        QStringLiteral("folder"));
    parser.addOptions({sizesOption, rulesOption, keepOption});
    parser.process(app);
    QList<int> sizes;
    for (const QString &size : parser.value(sizesOption).split(QLatin1Char(','), Qt::SkipEmptyParts))
        sizes << std::max(10, size.toInt() / 10 * 10);
    std::sort(sizes.begin(), sizes.end());
    if (sizes.isEmpty())
        return 1;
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
    const int distinct = std::min(sizes.last(), DistinctFiles);
    const QStringList base = makeFiles(dir, distinct, rulesCount);
    if (base.size() != distinct)
        return 1;
    const QString rules = makeRules(rulesCount);
    const int cores = QThread::idealThreadCount();
    BenchSupport::warmCache(base);

    // The part of one file's scan that is no statement, on one thread.
    QElapsedTimer timer;
    timer.start();
    int failures = 0;
    const int sample = std::min(distinct, 2000);
    for (int i = 0; i < sample; ++i) {
        if (Access::extractMetaData(base.at(i)).hasError())
            ++failures;
    }
    const double extraction = perSecond(sample, timer.nsecsElapsed());
    const Database::LibraryEvaluationRules parsedRules = Database::getLibraryEvaluationRules(rules);
    timer.restart();
    for (int i = 0; i < sample; ++i)
        Database::evaluateLibrary(base.at(i).section(QLatin1Char('/'), -1), parsedRules);
    const double evaluation = perSecond(sample, timer.nsecsElapsed());

    out << "Folder scan, 8 in 10 WAV, 1 MP3, 1 AIFF, " << rulesCount + 10 << " rules, warm cache, " << cores << " cores"
        << Qt::endl;
    if (failures > 0)
        out << "  " << failures << " files failed to extract" << Qt::endl;
    out << QStringLiteral("  extraction alone, one thread: %1 files/s; rules alone, one thread: %2 files/s")
               .arg(extraction, 0, 'f', 0)
               .arg(evaluation, 0, 'f', 0)
        << Qt::endl;

    QList<SizeFigures> results;
    for (const int count : qAsConst(sizes)) {
        const QString folder = dir.filePath(QStringLiteral("tree-%1").arg(count));
        const QStringList files = makeTree(folder, base, count, rulesCount);
        if (files.size() != count)
            return 1;
        // A kept folder made for another size holds other files too.
        if (QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() != (count + 99) / 100) {
            out << "The folder " << folder << " holds files of another run; remove it or keep elsewhere" << Qt::endl;
            return 1;
        }

        SizeFigures figures;
        figures.count = count;
        QThreadPool::globalInstance()->setMaxThreadCount(cores);
        timer.restart();
        QtConcurrent::blockingMap(files, [](const QString &path) {
            AudioDecoder::probeFile(path);
            TagReader::probeFile(path);
        });
        figures.ceiling = perSecond(count, timer.nsecsElapsed());

        for (const int threads : {1, cores}) {
            QThreadPool::globalInstance()->setMaxThreadCount(threads);
            Catalogue catalogue;
            const ScanFigures cold = catalogue.scan(folder, rules, count);
            const ScanFigures rescan = catalogue.scan(folder, rules, count);
            (threads == 1 ? figures.coldOne : figures.coldAll) = cold;
            (threads == 1 ? figures.rescanOne : figures.rescanAll) = rescan;
            figures.openMilliseconds = std::max(figures.openMilliseconds, catalogue.openMilliseconds());
        }
        QThreadPool::globalInstance()->setMaxThreadCount(cores);
        results << figures;

        out << Qt::endl
            << "  " << count << " files (new catalogue made in " << QString::number(figures.openMilliseconds, 'f', 0)
            << " ms at most)" << Qt::endl;
        out << QStringLiteral("    %1 %2 %3 %4 %5 %6")
                   .arg("", -30)
                   .arg("files/s", 9)
                   .arg("us/file", 8)
                   .arg("peak MiB", 9)
                   .arg("of ceiling", 11)
                   .arg("store us/file", 14)
            << Qt::endl;
        const auto row = [&](const QString &name, const ScanFigures &scan) {
            out << QStringLiteral("    %1 %2 %3 %4 %5 %6")
                       .arg(name, -30)
                       .arg(scan.filesPerSecond, 9, 'f', 0)
                       .arg(microseconds(scan.filesPerSecond), 8)
                       .arg(scan.peakMiB > 0.0 ? QString::number(scan.peakMiB, 'f', 0) : QStringLiteral("-"), 9)
                       .arg(ratio(scan.filesPerSecond, figures.ceiling), 11)
                       .arg(scan.storeMicroseconds > 0.0 ? QString::number(scan.storeMicroseconds, 'f', 0)
                                                         : QStringLiteral("-"),
                            14)
                << Qt::endl;
        };
        ScanFigures probes;
        probes.filesPerSecond = figures.ceiling;
        row(QStringLiteral("probes alone, %1 threads").arg(cores), probes);
        row(QStringLiteral("scan, 1 thread, cold"), figures.coldOne);
        row(QStringLiteral("scan, 1 thread, rescan"), figures.rescanOne);
        row(QStringLiteral("scan, %1 threads, cold").arg(cores), figures.coldAll);
        row(QStringLiteral("scan, %1 threads, rescan").arg(cores), figures.rescanAll);
    }

    // The goals: a cold scan at half the ceiling or more, a rescan as fast
    // as a cold scan, and a cost per file that stays flat with the size.
    const SizeFigures &smallest = results.first();
    const SizeFigures &largest = results.last();
    out << Qt::endl << "  Goals, all cores:" << Qt::endl;
    for (const SizeFigures &figures : qAsConst(results)) {
        out << QStringLiteral("    %1 files: cold %2 of the ceiling (goal 0.50), rescan %3x cold (goal 1.00)")
                   .arg(figures.count, 6)
                   .arg(ratio(figures.coldAll.filesPerSecond, figures.ceiling))
                   .arg(ratio(figures.rescanAll.filesPerSecond, figures.coldAll.filesPerSecond))
            << Qt::endl;
    }
    out << QStringLiteral("    cost per file at %1 over %2 files: cold %3x, rescan %4x (goal 1.30 or less)")
               .arg(largest.count)
               .arg(smallest.count)
               .arg(ratio(smallest.coldAll.filesPerSecond, largest.coldAll.filesPerSecond))
               .arg(ratio(smallest.rescanAll.filesPerSecond, largest.rescanAll.filesPerSecond))
        << Qt::endl;
    return 0;
}
