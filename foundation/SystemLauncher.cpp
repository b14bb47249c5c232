/*
 * Chooses the platform's launcher at compile time and hands it the path as an argument list. On
 * macOS, revealing a file runs an AppleScript through osascript; elsewhere it tries a D-Bus call
 * first and falls back to opening the containing folder. Processes are started through
 * startDetached(), which returns silently when the program is not found. revealFile(),
 * openFolder() and openTextFile() drop empty paths before any of this.
 */
#include "foundation/SystemLauncher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusMessage>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

void SystemLauncher::revealFile(const QString &filePath)
{
    if (filePath.isEmpty())
        return;
#if defined(Q_OS_MACOS)
    startDetached(QStringLiteral("osascript"), finderRevealArguments(filePath));
#else
    // Without a file manager on the bus, showing the containing folder is
    // the closest the desktop offers.
    if (!showItemsOverDBus(filePath, QDBusConnection::sessionBus()))
        openFolder(QFileInfo(desktopOpenArgument(filePath)).absolutePath());
#endif
}

void SystemLauncher::openFolder(const QString &folderPath)
{
    if (folderPath.isEmpty())
        return;
#if defined(Q_OS_MACOS)
    startDetached(QStringLiteral("open"), {folderPath});
#else
    startDetached(QStringLiteral("xdg-open"), {desktopOpenArgument(folderPath)});
#endif
}

void SystemLauncher::openTextFile(const QString &filePath)
{
    if (filePath.isEmpty())
        return;
#if defined(Q_OS_MACOS)
    startDetached(QStringLiteral("open"), {QStringLiteral("-a"), QStringLiteral("TextEdit"), filePath});
#else
    startDetached(QStringLiteral("xdg-open"), {desktopOpenArgument(filePath)});
#endif
}

QString SystemLauncher::appleScriptStringLiteral(const QString &text)
{
    QString literal;
    literal.reserve(text.size() + 2);
    literal += QLatin1Char('"');
    for (const QChar c : text) {
        // The backslash goes in before the character it protects, so a"b becomes "a\"b" with the
        // outer quotation marks included.
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            literal += QLatin1Char('\\');
        literal += c;
    }
    literal += QLatin1Char('"');
    return literal;
}

QStringList SystemLauncher::finderRevealArguments(const QString &filePath)
{
    // Each line gets its own "-e", and osascript joins them in this order into one script, so five
    // lines make ten arguments. The bare return at the end leaves the script without a result to
    // print.
    const QStringList lines = {
        QStringLiteral("tell application \"Finder\""),
        QStringLiteral("activate"),
        QStringLiteral("select POSIX file ") + appleScriptStringLiteral(filePath),
        QStringLiteral("end tell"),
        QStringLiteral("return"),
    };
    QStringList arguments;
    for (const QString &line : lines)
        arguments << QStringLiteral("-e") << line;
    return arguments;
}

QString SystemLauncher::desktopOpenArgument(const QString &path)
{
    // A relative path is resolved against the current directory: in /home/me, "-a.txt" becomes
    // "/home/me/-a.txt".
    return QFileInfo(path).absoluteFilePath();
}

bool SystemLauncher::showItemsOverDBus(const QString &filePath, const QDBusConnection &bus)
{
    if (!bus.isConnected() || !hasFileManager(bus))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    const QString url = QUrl::fromLocalFile(desktopOpenArgument(filePath)).toString(QUrl::FullyEncoded);
    // Typed arguments, signature "ass": the list of URLs and an empty startup id.
    call << QStringList{url} << QString();
    // True means the message was queued for sending. An error answered later by the file manager
    // goes unseen, so revealFile() does not open the folder then.
    return bus.send(call);
}

bool SystemLauncher::hasFileManager(const QDBusConnection &bus)
{
    // A call to a name nobody owns or can start is sent fine and then lost,
    // so look the name up first.
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    const QDBusConnectionInterface *names = bus.interface();
    if (!names)
        return false;
    if (names->isServiceRegistered(service))
        return true;
    // A file manager that is not running still counts if the bus can start it on demand. A failed
    // query counts as none.
    const QDBusReply<QStringList> activatable = names->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(service);
}

void SystemLauncher::startDetached(const QString &program, const QStringList &arguments)
{
    // Resolved here so that the launch goes exactly to the program found on PATH.
    const QString executable = QStandardPaths::findExecutable(program);
    if (executable.isEmpty())
        return;
    QProcess::startDetached(executable, arguments);
}
