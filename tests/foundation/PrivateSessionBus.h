#ifndef TESTS_FOUNDATION_PRIVATESESSIONBUS_H
#define TESTS_FOUNDATION_PRIVATESESSIONBUS_H

// A session bus of the test's own, with a stand-in for the desktop's file
// manager registered on it. It must start before anything in the process
// asks for the session bus, so that the bus asked for is this one.

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/types.h>

class PrivateSessionBus
{
public:
    ~PrivateSessionBus()
    {
        QDBusConnection::disconnectFromBus(connectionName());
        if (m_pid > 0)
            ::kill(pid_t(m_pid), SIGTERM);
    }

    static bool daemonIsInstalled() { return !daemon().isEmpty(); }

    // Starts the bus and registers fileManager (its slots exported) as
    // "org.freedesktop.FileManager1"; answers what failed, or nothing.
    QString start(QObject *fileManager)
    {
        if (!daemonIsInstalled())
            return QStringLiteral("dbus-daemon is not installed");
        QProcess process;
        process.start(daemon(), {"--session", "--print-address", "--fork", "--print-pid"});
        if (!process.waitForFinished(20000))
            return QStringLiteral("dbus-daemon does not start");
        const QStringList lines =
            QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (lines.size() != 2 || lines.at(1).toLongLong() <= 0)
            return QStringLiteral("dbus-daemon gives no address and process id");
        m_pid = lines.at(1).toLongLong();
        qputenv("DBUS_SESSION_BUS_ADDRESS", lines.at(0).toLocal8Bit());

        QDBusConnection service = QDBusConnection::connectToBus(lines.at(0), connectionName());
        if (!service.isConnected())
            return QStringLiteral("the private bus does not connect");
        if (!service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), fileManager,
                                    QDBusConnection::ExportAllSlots)
            || !service.registerService(QStringLiteral("org.freedesktop.FileManager1")))
            return QStringLiteral("the fake file manager cannot be registered");
        return QString();
    }

private:
    static QString daemon() { return QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")); }
    static QString connectionName() { return QStringLiteral("fileManager"); }

    qint64 m_pid = 0;
};

#endif // TESTS_FOUNDATION_PRIVATESESSIONBUS_H
