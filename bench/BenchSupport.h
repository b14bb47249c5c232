#ifndef BENCHSUPPORT_H
#define BENCHSUPPORT_H

// Helpers shared by the benchmarks (header only: each benchmark is one
// source file).

#include <QByteArray>
#include <QFile>
#include <QStringList>

namespace BenchSupport {

// Reads every file once, so that the timed runs find them in the page
// cache; a megabyte at a time, whatever the size of the file.
inline void warmCache(const QStringList &files)
{
    QByteArray buffer(1 << 20, '\0');
    for (const QString &path : files) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            while (file.read(buffer.data(), buffer.size()) > 0) {
            }
        }
    }
}

} // namespace BenchSupport

#endif // BENCHSUPPORT_H
