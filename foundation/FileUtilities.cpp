#include "foundation/FileUtilities.h"

#include "foundation/OperationReply.h"
#include "foundation/SystemLauncher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QtConcurrent>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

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

const char notRegularFileText[] = "Not a regular file";
const char invalidFileNameText[] = "File name is not valid UTF-8";

QVector<QRegularExpression> wildcardExpressions(const QStringList &nameFilters)
{
    QVector<QRegularExpression> expressions;
    for (const QString &filter : nameFilters)
        expressions << QRegularExpression(QRegularExpression::wildcardToRegularExpression(filter),
                                          QRegularExpression::CaseInsensitiveOption);
    return expressions;
}

bool matchesAny(const QString &name, const QVector<QRegularExpression> &expressions)
{
    if (expressions.isEmpty())
        return true;
    for (const QRegularExpression &expression : expressions) {
        if (expression.match(name).hasMatch())
            return true;
    }
    return false;
}

// Queues the subfolders and the matching regular files of one folder. The
// names are read as bytes, because the toolkit's own listing decodes a name
// that is not valid UTF-8 into text that names no file.
void listFolder(const QString &folderPath, const QVector<QRegularExpression> &nameFilters, QStringList &queue,
                QVector<SkippedFile> *skipped)
{
    DIR *folder = opendir(QFile::encodeName(folderPath).constData());
    if (!folder)
        return;
    const QDir folderDir(folderPath);
    while (const dirent *entry = readdir(folder)) {
        const QByteArray rawName(entry->d_name);
        // Hidden entries, "." and ".." included.
        if (rawName.startsWith('.'))
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        bool isRegular = entry->d_type == DT_REG;
        if (!isFolder && !isRegular) {
            // A link is judged by what it points to; a broken link and a
            // FIFO, socket or device are special entries.
            struct stat status;
            if (fstatat(dirfd(folder), entry->d_name, &status, 0) != 0)
                continue;
            isFolder = S_ISDIR(status.st_mode);
            isRegular = S_ISREG(status.st_mode);
            if (!isFolder && !isRegular)
                continue;
        }
        const QString name = QFile::decodeName(rawName);
        if (isRegular && !matchesAny(name, nameFilters))
            continue;
        if (QFile::encodeName(name) != rawName) {
            if (skipped)
                skipped->append({QString::fromLatin1(invalidFileNameText), folderDir.filePath(name)});
            continue;
        }
        queue.append(folderDir.filePath(name));
    }
    closedir(folder);
}

void failCopy(OperationReply *reply, QFile &target, const QString &message)
{
    target.close();
    target.remove();
    reply->setErrorString(message);
}

} // namespace

QStringList extractFileNamesRecursively(const QStringList &paths, const QStringList &nameFilters,
                                        QVector<SkippedFile> *skipped)
{
    QStringList queue = paths;
    QStringList files;
    QSet<QString> listedFolders;
    const QVector<QRegularExpression> filters = wildcardExpressions(nameFilters);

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
            listFolder(path, filters, queue, skipped);
        } else if (info.isFile()) {
            files.append(path);
        } else if (i < paths.size() && info.exists() && skipped) {
            skipped->append({QString::fromLatin1(notRegularFileText), path});
        }
    }
    return files;
}

QStringList extractFileNamesRecursively(const QStringList &paths, const QStringList &nameFilters)
{
    return extractFileNamesRecursively(paths, nameFilters, nullptr);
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
