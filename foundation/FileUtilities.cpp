#include "foundation/FileUtilities.h"

#include "foundation/OperationReply.h"
#include "foundation/SystemLauncher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtConcurrent>

#include <limits>

namespace {

const qint64 copyBufferSize = 0xA00000; // 10 MiB

// Bits to shift a byte count by so that the source size fits an int:
// 0 (bytes), 10 (KiB), 20 (MiB), ...
int progressShiftFor(qint64 size)
{
    int shift = 0;
    while ((size >> shift) > std::numeric_limits<int>::max())
        shift += 10;
    return shift;
}

int scaledProgress(qint64 bytes, int shift)
{
    return int(qMin<qint64>(bytes >> shift, std::numeric_limits<int>::max()));
}

void failCopy(OperationReply *reply, QFile &target, const QString &message)
{
    target.close();
    target.remove();
    reply->setErrorString(message);
}

} // namespace

QStringList extractFileNamesRecursively(const QStringList &paths, const QStringList &nameFilters)
{
    QStringList queue = paths;
    QStringList files;
    QSet<QString> listedFolders;
    const QDir::Filters filters = QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot;

    // The queue only grows at its end, so walking it by index is breadth first.
    for (int i = 0; i < queue.size(); ++i) {
        const QString path = queue.at(i);
        const QFileInfo info(path);
        if (info.isDir()) {
            QString canonical = info.canonicalFilePath();
            if (canonical.isEmpty())
                canonical = info.absoluteFilePath();
            if (listedFolders.contains(canonical))
                continue;
            listedFolders.insert(canonical);
            const QDir folder(path);
            const QStringList names = folder.entryList(nameFilters, filters, QDir::Unsorted);
            for (const QString &name : names) {
                if (!name.startsWith(QLatin1Char('.')))
                    queue.append(folder.filePath(name));
            }
        } else if (info.exists()) {
            files.append(path);
        }
    }
    return files;
}

QStringList extractFileNamesRecursively(const QString &path, const QStringList &nameFilters)
{
    return extractFileNamesRecursively(QStringList{path}, nameFilters);
}

OperationReply *copyFile(const QString &source, const QString &target)
{
    auto *reply = new OperationReply;
    if (!QFileInfo::exists(source)) {
        reply->setErrorString(QStringLiteral("Source file not exists: %1").arg(source));
        return reply;
    }
    if (QFileInfo::exists(target)) {
        reply->setErrorString(QStringLiteral("Target file already exists: %1").arg(target));
        return reply;
    }
    QtConcurrent::run(copyFilePrivately, source, target, reply);
    return reply;
}

void copyFilePrivately(const QString &source, const QString &target, OperationReply *reply)
{
    reply->setProgress(0, -1);
    QDir().mkpath(QFileInfo(target).absolutePath());

    QFile sourceFile(source);
    if (!sourceFile.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        reply->setErrorString(QStringLiteral("Unable to open source file for reading: %1").arg(source));
        return;
    }
    // NewOnly: a file that appeared at target meanwhile is never truncated,
    // and whatever is open from here on is ours to remove.
    QFile targetFile(target);
    if (!targetFile.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        reply->setErrorString(QStringLiteral("Unable to open target file for writing: %2").arg(target));
        return;
    }

    const qint64 size = sourceFile.size();
    const int shift = progressShiftFor(size);
    // Stored before the first counted progress, so that whoever shows the
    // progress as a byte size knows how many bytes one step stands for.
    reply->setResult(QStringLiteral("progressUnit"), qint64(1) << shift);
    QByteArray buffer(int(copyBufferSize), Qt::Uninitialized);
    while (!sourceFile.atEnd() && !reply->isCanceled()) {
        const qint64 read = sourceFile.read(buffer.data(), buffer.size());
        if (read < 0) {
            failCopy(reply, targetFile,
                     QStringLiteral("Unable to read source file: %1 (%2)").arg(source, sourceFile.errorString()));
            return;
        }
        if (read == 0)
            break; // the source shrank while being copied
        if (targetFile.write(buffer.constData(), read) != read || !targetFile.flush()) {
            failCopy(reply, targetFile,
                     QStringLiteral("Unable to write target file: %1 (%2)").arg(target, targetFile.errorString()));
            return;
        }
        reply->setProgress(scaledProgress(sourceFile.pos(), shift), scaledProgress(size, shift));
    }

    if (reply->isCanceled()) {
        failCopy(reply, targetFile, QStringLiteral("Canceled"));
        return;
    }
    sourceFile.close();
    targetFile.close();
    if (targetFile.error() != QFileDevice::NoError) {
        failCopy(reply, targetFile,
                 QStringLiteral("Unable to write target file: %1 (%2)").arg(target, targetFile.errorString()));
        return;
    }
    reply->finish();
}

void revealInSystemFileManager(const QString &filePath)
{
    SystemLauncher::revealFile(filePath);
}

void openDirInSystemFileManager(const QString &folderPath)
{
    SystemLauncher::openFolder(folderPath);
}

void openFileInTextEdit(const QString &filePath)
{
    SystemLauncher::openTextFile(filePath);
}
