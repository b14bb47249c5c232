#ifndef FILEUTILITIES_H
#define FILEUTILITIES_H

#include <QString>
#include <QStringList>
#include <QVector>

class OperationReply;

// A file the walk found but cannot return: a special file (a FIFO, a
// device) given directly, whose open could block for ever, or a file or
// folder whose name is not valid UTF-8, the file name encoding, so that no
// path text would open it again. The path shows such a name with
// replacement characters.
struct SkippedFile
{
    QString errorString; // "Not a regular file" or "File name is not valid UTF-8"
    QString path;
};

// Walks the paths breadth first and returns the regular files found: a path
// naming one is returned as given, whatever its name; a folder is listed
// (each folder once, by its canonical path, so symbolic link loops end) and
// its regular files matching the wildcard name filters (case-insensitive; an
// empty list admits every file) and its subfolders are queued after
// everything queued before. Hidden and special entries in folders are
// skipped; missing paths yield nothing. What was found but cannot be
// returned is added to skipped, when given.
QStringList extractFileNamesRecursively(const QStringList &paths, const QStringList &nameFilters,
                                        QVector<SkippedFile> *skipped);
QStringList extractFileNamesRecursively(const QStringList &paths, const QStringList &nameFilters);
QStringList extractFileNamesRecursively(const QString &path, const QStringList &nameFilters);

// Copies source to target on the global thread pool and returns the running
// reply (or one already failed when the source is missing or the target
// exists). An existing target is never touched. Cancelling, or a failed read
// or write, removes the partly written target and ends the reply with an
// error ("Canceled" for a cancel).
//
// Progress is reported once per chunk as (bytes copied, source size) while
// the source is below 2 GiB. Larger sources report in KiB (1024 bytes), and
// in MiB from 2 TiB on, both value and total in the same unit, so that they
// always fit an int. The result "progressUnit" (qint64) gives the bytes one
// progress step stands for: 1, 1024 or 1048576.
OperationReply *copyFile(const QString &source, const QString &target);
// The worker of copyFile; ends the reply exactly once.
void copyFilePrivately(const QString &source, const QString &target, OperationReply *reply);

// Show the file in the file manager, open a folder in it, or open a text
// file in the text editor. Detached: nothing is waited for or reported.
void revealInSystemFileManager(const QString &filePath);
void openDirInSystemFileManager(const QString &folderPath);
void openFileInTextEdit(const QString &filePath);

#endif // FILEUTILITIES_H
