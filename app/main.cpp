#include "app/MainWindow.h"
#include "foundation/Settings.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const InstanceName = "Kelvatrone";
const int ConnectTimeoutMilliseconds = 500;
// Long enough for another start to finish its check and listen.
const int LockTimeoutMilliseconds = 10000;

bool isPrivateFolder(const QString &folder)
{
    struct stat status;
    return !folder.isEmpty() && lstat(QFile::encodeName(folder).constData(), &status) == 0 && S_ISDIR(status.st_mode)
        && status.st_uid == geteuid() && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// The folder that holds this user's instance endpoint and its lock: the
// user's runtime folder, else a folder of the temporary folder named after
// the user id. It must belong to this user and be closed to everybody else,
// so that nobody else can block or take over a start. Empty when neither is.
QString privateRuntimeFolder()
{
    const QString runtimeFolder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivateFolder(runtimeFolder))
        return runtimeFolder;
    const QString ownFolder =
        QDir::temp().filePath(QStringLiteral("%1-%2").arg(QLatin1String(InstanceName)).arg(geteuid()));
    mkdir(QFile::encodeName(ownFolder).constData(), S_IRWXU);
    return isPrivateFolder(ownFolder) ? ownFolder : QString();
}

// Takes the instance endpoint unless a running instance owns it. The check,
// the removal of a stale endpoint and the listen happen under a lock file, so
// that of two starts at the same moment the second finds the first.
// Returns the exit code to end with, or 0 to go on.
int claimSingleInstance(QLocalSocket &socket, QLocalServer &server)
{
    const QString folder = privateRuntimeFolder();
    if (folder.isEmpty()) {
        qCritical("Unable to start single instance server");
        return 1;
    }
    const QString serverName = QDir(folder).filePath(QLatin1String(InstanceName));

    QLockFile lock(serverName + QStringLiteral(".lock"));
    if (!lock.tryLock(LockTimeoutMilliseconds)) {
        qCritical("Unable to start single instance server");
        return 1;
    }

    socket.connectToServer(serverName, QIODevice::ReadWrite);
    if (socket.waitForConnected(ConnectTimeoutMilliseconds)) {
        socket.close();
        qCritical("Application is already started");
        return 1;
    }

    QLocalServer::removeServer(serverName);
    server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server.listen(serverName)) {
        qCritical("Unable to start single instance server");
        return 1;
    }
    // A later start only tests whether it can connect. Each connection is
    // taken and dropped at once, so the queue of pending connections never
    // fills up and makes a later start believe that nothing runs.
    QObject::connect(&server, &QLocalServer::newConnection, &server, [&server] {
        while (QLocalSocket *connection = server.nextPendingConnection()) {
            connection->close();
            connection->deleteLater();
        }
    });
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QLatin1String(InstanceName));

    QLocalSocket socket;
    QLocalServer server;
    if (const int code = claimSingleInstance(socket, server))
        return code;

    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::DataLocation);
    Settings::setFileName(QDir(dataFolder).filePath(QStringLiteral("Settings.ini")));

    MainWindow window(nullptr);
    if (!window.isReady())
        return 1;

    window.showPrepared();
    const int result = QApplication::exec();
    Settings::setFileName(QString());
    return result;
}
