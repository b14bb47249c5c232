#ifndef SOUNDSERVER_H
#define SOUNDSERVER_H

// A private PulseAudio server for the playback tests: one null sink at the
// playback format, reachable only by this test process, and a recorder of
// what is played into it. Each test process starts its own server, so tests
// may run in parallel and in several build trees at once.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

class SoundServer
{
public:
    static QString sinkName() { return QStringLiteral("kelvatrone_test"); }
    static QString monitorName() { return sinkName() + QStringLiteral(".monitor"); }

    SoundServer() = default;
    ~SoundServer() { stop(); }

    // Starts the server and points this process's sound clients at it; to be
    // called before the process first uses Qt Multimedia. Returns an error
    // text, empty on success.
    QString start()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty())
            return QStringLiteral("pulseaudio is not installed");
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder for the sound server");
        // Short paths: the socket's must fit a Unix socket address.
        const QString runtime = m_dir.filePath(QStringLiteral("run"));
        const QString socket = runtime + QStringLiteral("/native");
        if (!QDir().mkpath(runtime)
            || !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return QStringLiteral("cannot make the sound server's runtime folder");
        const QString clientConfig = m_dir.filePath(QStringLiteral("client.conf"));
        QFile config(clientConfig);
        if (!config.open(QIODevice::WriteOnly) || config.write("autospawn = no\n") < 0)
            return QStringLiteral("cannot write the sound client configuration");
        config.close();

        // The server keeps its state in the temporary folder, never in the
        // user's home. Should a test crash, it exits by itself once its last
        // client is gone.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        m_server.setProcessEnvironment(environment);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(program, {
            QStringLiteral("--daemonize=no"),
            QStringLiteral("--system=no"),
            QStringLiteral("-n"),
            QStringLiteral("--exit-idle-time=30"),
            QStringLiteral("--disallow-exit"),
            QStringLiteral("--use-pid-file=no"),
            QStringLiteral("--realtime=no"),
            QStringLiteral("--high-priority=no"),
            QStringLiteral("--log-target=stderr"),
            QStringLiteral("--log-level=error"),
            QStringLiteral("--load=module-null-sink sink_name=%1 rate=96000 format=s32le channels=2").arg(sinkName()),
            QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=%1").arg(socket),
        });
        if (!m_server.waitForStarted(30000))
            return QStringLiteral("pulseaudio cannot be started: ") + m_server.errorString();

        // The socket comes with the last module loaded.
        QElapsedTimer clock;
        clock.start();
        while (!QFileInfo::exists(socket)) {
            if (m_server.state() != QProcess::Running || clock.elapsed() > 30000) {
                const QString output = QString::fromLocal8Bit(m_server.readAll());
                stop();
                return QStringLiteral("pulseaudio did not come up: ") + output;
            }
            m_server.waitForFinished(20);
        }

        qputenv("PULSE_SERVER", ("unix:" + socket).toLocal8Bit());
        qputenv("PULSE_CLIENTCONFIG", clientConfig.toLocal8Bit());
        qputenv("PULSE_COOKIE", m_dir.filePath(QStringLiteral("cookie")).toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
        return QString();
    }

    // Stops the server, by its own process id.
    void stop()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.terminate();
        if (!m_server.waitForFinished(10000)) {
            m_server.kill();
            m_server.waitForFinished(10000);
        }
    }

private:
    Q_DISABLE_COPY(SoundServer)

    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/ktsnd-XXXXXX")};
    QProcess m_server;
};

// Records the sink's monitor: signed 32-bit stereo at 96,000 Hz, as played.
// The null sink renders silence while nothing plays, so the recording is a
// timeline of the output. The data arrives while the event loop runs.
class SinkRecorder
{
public:
    SinkRecorder()
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                         [this] { m_data += m_process.readAllStandardOutput(); });
    }
    ~SinkRecorder() { stop(); }

    QString start()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("parec"));
        if (program.isEmpty())
            return QStringLiteral("parec is not installed");
        m_data.clear();
        // A short latency makes the null sink render in small steps, as a
        // sound card would.
        m_process.start(program, {QStringLiteral("-d"), SoundServer::monitorName(), QStringLiteral("--raw"),
                                  QStringLiteral("--format=s32le"), QStringLiteral("--rate=96000"),
                                  QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=10")});
        if (!m_process.waitForStarted(30000))
            return QStringLiteral("parec cannot be started: ") + m_process.errorString();
        QElapsedTimer clock;
        clock.start();
        while (m_data.isEmpty()) {
            if (m_process.state() != QProcess::Running || clock.elapsed() > 30000)
                return QStringLiteral("parec records nothing: ") + QString::fromLocal8Bit(m_process.readAllStandardError());
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        return QString();
    }

    // Frames recorded so far (interleaved stereo, 8 bytes each).
    qint64 frames() const { return m_data.size() / 8; }
    const QByteArray &data() const { return m_data; }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
        m_data += m_process.readAllStandardOutput();
    }

private:
    Q_DISABLE_COPY(SinkRecorder)

    QProcess m_process;
    QByteArray m_data;
};

#endif // SOUNDSERVER_H
