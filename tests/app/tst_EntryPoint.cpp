// The application as real processes: one instance per user, the exit codes
// of its ways to end. Each start gets a private home, data, configuration and
// runtime folder. The starts that need a user run on a private X server and
// are driven with xdotool.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A first start installs a new catalogue, which takes a while on a busy disk.
const int WaitMilliseconds = 120000;

// Asks an X window to close the way a window manager does (WM_DELETE_WINDOW);
// xdotool can only destroy a window. Defined at the end of the file, away
// from the X11 headers' macros.
bool sendCloseRequest(const QByteArray &display, unsigned long window);

bool inContinuousIntegration()
{
    return qgetenv("CI") == "true";
}

// The folders of one user, all private.
class UserFolders
{
public:
    UserFolders()
    {
        for (const char *name : {"home", "data", "config", "run"})
            QDir().mkpath(path(name));
        QFile::setPermissions(path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString path(const char *name) const { return m_root.filePath(QLatin1String(name)); }
    QString dataFolder() const { return QDir(path("data")).filePath(QStringLiteral("Kelvatrone")); }
    QString settingsFileName() const { return QDir(dataFolder()).filePath(QStringLiteral("Settings.ini")); }
    QString catalogueFileName() const { return QDir(dataFolder()).filePath(QStringLiteral("KelvatroneDB.dat")); }
    QString serverName() const { return QDir(path("run")).filePath(QStringLiteral("Kelvatrone")); }

    void acceptDisclaimer() const
    {
        QDir().mkpath(dataFolder());
        QSettings settings(settingsFileName(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("WarrantyDisclaimer/accepted"), true);
    }

    QVariant setting(const QString &key) const
    {
        return QSettings(settingsFileName(), QSettings::IniFormat).value(key);
    }

    QProcessEnvironment environment(const QString &display = QString()) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), path("home"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("run"));
        if (display.isEmpty()) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            environment.insert(QStringLiteral("DISPLAY"), display);
            // In a sanitizer build the X platform plugin's libraries leak a
            // little and are unloaded before the report, which then cannot
            // name them for a suppression. The window's own code is checked
            // for leaks by the in-process tests.
            const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                               (sanitizer.isEmpty() ? QString() : sanitizer + QLatin1Char(':'))
                                   + QStringLiteral("detect_leaks=0"));
        }
        return environment;
    }

private:
    QTemporaryDir m_root;
};

// One start of the application.
class Instance : public QProcess
{
public:
    Instance(const UserFolders &folders, const QString &display = QString())
    {
        setProcessEnvironment(folders.environment(display));
        setProgram(QStringLiteral(KELVATRONE_BINARY));
        setProcessChannelMode(QProcess::SeparateChannels);
    }

    ~Instance() override
    {
        if (state() != QProcess::NotRunning) {
            kill();
            waitForFinished(WaitMilliseconds);
        }
    }

    bool finishedWith(int code)
    {
        if (state() != QProcess::NotRunning && !waitForFinished(WaitMilliseconds)) {
            qWarning("the application did not end");
            return false;
        }
        if (exitStatus() != QProcess::NormalExit || exitCode() != code) {
            qWarning("exit code %d (status %d), expected %d; its log:\n%s", exitCode(), int(exitStatus()), code,
                     readAllStandardError().constData());
            return false;
        }
        return true;
    }
};

// A private X server for the starts that need a user.
class XServer
{
public:
    ~XServer()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(WaitMilliseconds))
                m_server.kill();
            m_server.waitForFinished(WaitMilliseconds);
        }
    }

    // Empty when it runs, else why not.
    QString start()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty())
            return QStringLiteral("Xvfb is not installed");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            return QStringLiteral("xdotool is not installed");
        // The server writes the display number it found free to its output.
        m_server.start(program,
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1280x1024x24")});
        if (!m_server.waitForStarted(WaitMilliseconds))
            return QStringLiteral("Xvfb does not start");
        QElapsedTimer clock;
        clock.start();
        while (!m_server.canReadLine() && clock.elapsed() < WaitMilliseconds)
            m_server.waitForReadyRead(1000);
        const QByteArray number = m_server.readLine().trimmed();
        if (number.isEmpty())
            return QStringLiteral("Xvfb gives no display");
        m_display = QLatin1Char(':') + QString::fromLatin1(number);
        return QString();
    }

    QString display() const { return m_display; }

    // The output of one xdotool command.
    QString xdotool(const QStringList &arguments) const
    {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral("xdotool"), arguments);
        tool.waitForFinished(WaitMilliseconds);
        return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
    }

    // The visible windows of a process, with their titles.
    QMap<unsigned long, QString> visibleWindows(qint64 pid) const
    {
        QMap<unsigned long, QString> windows;
        const QString ids = xdotool(
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
        for (const QString &id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            windows.insert(id.toULong(), xdotool({QStringLiteral("getwindowname"), id}));
        return windows;
    }

    // Waits until the process shows count windows, one of them titled like
    // the main window when mainWindow is set; answers the newest window.
    unsigned long waitForWindows(qint64 pid, int count, bool mainWindow) const
    {
        unsigned long newest = 0;
        const bool found = QTest::qWaitFor(
            [&] {
                const QMap<unsigned long, QString> windows = visibleWindows(pid);
                bool hasMainWindow = false;
                for (const QString &title : windows)
                    hasMainWindow |= title.startsWith(QLatin1String("Kelvatrone - "));
                if (windows.size() < count || hasMainWindow != mainWindow)
                    return false;
                newest = windows.lastKey();
                return true;
            },
            WaitMilliseconds);
        if (!found) {
            QStringList titles;
            for (const QString &title : visibleWindows(pid))
                titles << QLatin1Char('"') + title + QLatin1Char('"');
            qWarning("expected %d windows%s; visible: %s", count, mainWindow ? " with the main window" : "",
                     qPrintable(titles.join(QStringLiteral(", "))));
        }
        return found ? newest : 0;
    }

    void key(unsigned long window, const QString &keys) const
    {
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)});
        xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
    }

    // Does something to the application until it ends: on a busy machine a
    // key can reach a window that is not ready for it yet. Pressing again
    // is harmless in every case here.
    static bool repeatUntilEnded(QProcess &process, const std::function<void()> &action)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < WaitMilliseconds) {
            action();
            if (process.state() == QProcess::NotRunning || process.waitForFinished(5000))
                return true;
        }
        return false;
    }

private:
    QProcess m_server;
    QString m_display;
};

// Leaves a socket file behind without a server on it, as a crash would.
bool leaveStaleSocket(const QString &path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    qstrncpy(address.sun_path, name.constData(), sizeof(address.sun_path));
    const bool bound = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound && QFileInfo::exists(path);
}

// Waits until an instance has taken the endpoint.
bool waitForServer(const UserFolders &folders)
{
    return QTest::qWaitFor(
        [&] {
            QLocalSocket socket;
            socket.connectToServer(folders.serverName());
            return socket.waitForConnected(100);
        },
        WaitMilliseconds);
}

} // namespace

class tst_EntryPoint : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void secondStartEndsAtOnce();
    void simultaneousStartsLeaveOne();
    void staleSocketFileDoesNotBlock();
    void manyEarlierConnectionsDoNotHideTheInstance();
    void endpointIsClosedToOtherUsers();

    void exitCodes_data();
    void exitCodes();

private:
    XServer m_xServer;
    QString m_xServerProblem;
};

void tst_EntryPoint::initTestCase()
{
    QVERIFY(QFileInfo(QStringLiteral(KELVATRONE_BINARY)).isExecutable());
    m_xServerProblem = m_xServer.start();
    if (!m_xServerProblem.isEmpty() && inContinuousIntegration())
        QFAIL(qPrintable(m_xServerProblem));
}

void tst_EntryPoint::secondStartEndsAtOnce()
{
    UserFolders folders;
    folders.acceptDisclaimer();
    Instance first(folders);
    first.start();
    QVERIFY(waitForServer(folders));

    Instance second(folders);
    QElapsedTimer clock;
    clock.start();
    second.start();
    QVERIFY(second.finishedWith(1));
    QVERIFY2(clock.elapsed() < 5000, "a second start that finds the first one ends quickly");
    QVERIFY(second.readAllStandardError().contains("Application is already started"));
    QCOMPARE(first.state(), QProcess::Running);
    QVERIFY(waitForServer(folders));
}

void tst_EntryPoint::simultaneousStartsLeaveOne()
{
    UserFolders folders;
    folders.acceptDisclaimer();
    Instance a(folders);
    Instance b(folders);
    a.start();
    b.start();
    QVERIFY(a.waitForStarted() && b.waitForStarted());

    // Whichever won keeps running; the other ends as a second start.
    QVERIFY(QTest::qWaitFor([&] { return a.state() == QProcess::NotRunning || b.state() == QProcess::NotRunning; },
                            WaitMilliseconds));
    Instance &ended = a.state() == QProcess::NotRunning ? a : b;
    Instance &running = &ended == &a ? b : a;
    QVERIFY(ended.finishedWith(1));
    QVERIFY(ended.readAllStandardError().contains("Application is already started"));
    QVERIFY(waitForServer(folders));
    QCOMPARE(running.state(), QProcess::Running);
}

void tst_EntryPoint::staleSocketFileDoesNotBlock()
{
    UserFolders folders;
    folders.acceptDisclaimer();
    QVERIFY(leaveStaleSocket(folders.serverName()));

    Instance instance(folders);
    instance.start();
    QVERIFY(waitForServer(folders));
    QCOMPARE(instance.state(), QProcess::Running);

    Instance second(folders);
    second.start();
    QVERIFY(second.finishedWith(1));
}

void tst_EntryPoint::manyEarlierConnectionsDoNotHideTheInstance()
{
    UserFolders folders;
    folders.acceptDisclaimer();
    Instance instance(folders);
    instance.start();
    QVERIFY(waitForServer(folders));

    // More tests of the endpoint than its queue of waiting connections holds.
    // A connection may wait while the instance is still busy starting on a
    // loaded machine; only one that never gets through is a fault.
    for (int n = 0; n < 150; ++n) {
        QLocalSocket socket;
        socket.connectToServer(folders.serverName());
        QVERIFY2(socket.waitForConnected(WaitMilliseconds), qPrintable(QStringLiteral("connection %1").arg(n)));
        socket.abort();
    }

    Instance second(folders);
    second.start();
    QVERIFY(second.finishedWith(1));
    QVERIFY(second.readAllStandardError().contains("Application is already started"));
    QCOMPARE(instance.state(), QProcess::Running);
}

void tst_EntryPoint::endpointIsClosedToOtherUsers()
{
    UserFolders folders;
    folders.acceptDisclaimer();
    Instance instance(folders);
    instance.start();
    QVERIFY(waitForServer(folders));

    const QFileInfo endpoint(folders.serverName());
    QCOMPARE(endpoint.ownerId(), uint(geteuid()));
    const QFile::Permissions others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(endpoint.permissions() & others, QFile::Permissions());
}

void tst_EntryPoint::exitCodes_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("Ctrl+Q quits") << "quit" << 0;
    QTest::newRow("closing the window") << "close" << 0;
    QTest::newRow("refusing the disclaimer at the first start") << "refuse disclaimer" << 0;
    QTest::newRow("declining to re-initialise an unreadable catalogue") << "decline re-initialise" << 1;
}

void tst_EntryPoint::exitCodes()
{
    QFETCH(QString, ending);
    QFETCH(int, exitCode);
    if (!m_xServerProblem.isEmpty())
        QSKIP(qPrintable(m_xServerProblem));

    UserFolders folders;
    const QByteArray damaged("This is no catalogue, only text in its place.");
    if (ending == QLatin1String("decline re-initialise")) {
        folders.acceptDisclaimer();
        QFile file(folders.catalogueFileName());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    } else if (ending != QLatin1String("refuse disclaimer")) {
        folders.acceptDisclaimer();
    }

    Instance instance(folders, m_xServer.display());
    instance.start();
    QVERIFY(instance.waitForStarted());
    const qint64 pid = instance.processId();

    if (ending == QLatin1String("quit")) {
        const unsigned long window = m_xServer.waitForWindows(pid, 1, true);
        QVERIFY(window);
        QVERIFY(XServer::repeatUntilEnded(instance, [&] { m_xServer.key(window, QStringLiteral("ctrl+q")); }));
        QVERIFY(instance.finishedWith(exitCode));
        // Quitting skips the state save of the close.
        QVERIFY(!folders.setting(QStringLiteral("MainWindow/tableId")).isValid());
    } else if (ending == QLatin1String("close")) {
        const unsigned long window = m_xServer.waitForWindows(pid, 1, true);
        QVERIFY(window);
        QVERIFY(XServer::repeatUntilEnded(
            instance, [&] { QVERIFY(sendCloseRequest(m_xServer.display().toLocal8Bit(), window)); }));
        QVERIFY(instance.finishedWith(exitCode));
        QCOMPARE(folders.setting(QStringLiteral("MainWindow/tableId")).toInt(), 1);
    } else if (ending == QLatin1String("refuse disclaimer")) {
        // The disclaimer comes over the window.
        const unsigned long dialog = m_xServer.waitForWindows(pid, 2, true);
        QVERIFY(dialog);
        QVERIFY(XServer::repeatUntilEnded(instance, [&] { m_xServer.key(dialog, QStringLiteral("Escape")); }));
        QVERIFY(instance.finishedWith(exitCode));
        QVERIFY(!folders.setting(QStringLiteral("WarrantyDisclaimer/accepted")).toBool());
    } else {
        // The question comes before any window.
        const unsigned long question = m_xServer.waitForWindows(pid, 1, false);
        QVERIFY(question);
        QVERIFY(XServer::repeatUntilEnded(instance, [&] { m_xServer.key(question, QStringLiteral("Escape")); }));
        QVERIFY(instance.finishedWith(exitCode));
        QFile file(folders.catalogueFileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), damaged);
        QVERIFY(!QFileInfo::exists(QDir(folders.dataFolder()).filePath(QStringLiteral("Backup"))));
    }
}

QTEST_GUILESS_MAIN(tst_EntryPoint)

#include "tst_EntryPoint.moc"

#include <X11/Xlib.h>

namespace {

bool sendCloseRequest(const QByteArray &displayName, unsigned long window)
{
    Display *display = XOpenDisplay(displayName.constData());
    if (!display)
        return false;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    XFlush(display);
    XCloseDisplay(display);
    return sent;
}

} // namespace
