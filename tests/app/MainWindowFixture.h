#ifndef TESTS_APP_MAINWINDOWFIXTURE_H
#define TESTS_APP_MAINWINDOWFIXTURE_H

// The main window on a fresh copy of an empty catalogue, in a data folder of
// its own, with the warranty disclaimer already accepted.
//
//     void initTestCase() { QVERIFY(MainWindowFixture::createTemplate()); }
//     void someCommand()
//     {
//         MainWindowFixture fixture;
//         QVERIFY(fixture.prepare());
//         fixture.addRecord(1, {{"filePath", "/a/b.wav"}, {"description", "Door"}});
//         QVERIFY(fixture.open());          // builds and shows the window
//         QVERIFY(fixture.waitForRowsCount(1));
//         fixture.widget<QPushButton>("viewPlaylistButton")->click();
//         ...
//     }                                     // window destroyed, settings released
//
// Records and settings may be written between prepare() and open(); the
// window reads them when it is built. The data folder is the one the window
// finds through QStandardPaths, because the fixture points XDG_DATA_HOME at a
// temporary folder of its own.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopedPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include "app/MainWindow.h"
#include "app/MetaDataView.h"
#include "foundation/Settings.h"
#include "tests/database/DatabaseTestSupport.h"

class MainWindowFixture
{
public:
    static const int WaitMilliseconds = 30000;

    MainWindowFixture() = default;
    MainWindowFixture(const MainWindowFixture &) = delete;
    MainWindowFixture &operator=(const MainWindowFixture &) = delete;

    ~MainWindowFixture() { close(); }

    // Makes the empty catalogue that every fixture copies; call it once,
    // from initTestCase().
    static bool createTemplate()
    {
        if (!templateFolder().isValid())
            return false;
        if (QFile::exists(templateFileName()))
            return true;
        DatabaseTest::Threaded<> creator(templateFileName());
        return creator->open();
    }

    // A new data folder with a copy of the template as its catalogue and a
    // settings file in which the disclaimer is accepted.
    bool prepare()
    {
        close();
        m_home.reset(new QTemporaryDir);
        if (!m_home->isValid())
            return false;
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->path()));
        m_dataFolder = QStandardPaths::writableLocation(QStandardPaths::DataLocation);
        if (!QDir().mkpath(m_dataFolder) || !QFile::copy(templateFileName(), catalogueFileName()))
            return false;
        Settings::setFileName(settingsFileName());
        Settings(QStringLiteral("WarrantyDisclaimer")).setValue(QStringLiteral("accepted"), true);
        return true;
    }

    // Builds the window (prepare() first when not done yet) and, unless told
    // otherwise, shows it and waits until the first query has ended.
    bool open(bool show = true)
    {
        if (!m_home && !prepare())
            return false;
        m_window.reset(new MainWindow(nullptr));
        if (!m_window->isReady())
            return false;
        if (!show)
            return true;
        // The prepared show ends with showed(), which the disclaimer follows.
        QSignalSpy showed(m_window.data(), &AdvancedWindow::showed);
        m_window->showPrepared();
        if (!showed.wait(WaitMilliseconds) || !QTest::qWaitForWindowExposed(m_window.data(), WaitMilliseconds))
            return false;
        return waitFor([this] { return view()->actualRowsCount() >= 0; });
    }

    // Destroys the window the way main does: the settings store goes first.
    void close()
    {
        if (m_window) {
            Settings::setFileName(QString());
            m_window.reset();
        } else if (m_home) {
            Settings::setFileName(QString());
        }
        // Replies released with deferred deletes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The window is destroyed and built again on the same data folder and
    // settings file, as at the next start.
    bool reopen(bool show = true)
    {
        close();
        Settings::setFileName(settingsFileName());
        return open(show);
    }

    // One record written straight into the catalogue (before open(), or
    // followed by a re-query). The fields are column names; the required
    // ones get values made from the file path when not given.
    bool addRecord(int tableId, QVariantMap fields)
    {
        const QString filePath = fields.value(QStringLiteral("filePath")).toString();
        const QFileInfo info(filePath);
        const QVariantMap defaults = {
            {QStringLiteral("fileName"), info.fileName()},
            {QStringLiteral("fileType"), info.suffix().toUpper()},
            {QStringLiteral("description"), info.completeBaseName()},
            {QStringLiteral("duration"), 1.0},
            {QStringLiteral("sampleRate"), 48000},
            {QStringLiteral("channelsCount"), 2},
            {QStringLiteral("bitsPerSample"), 24},
        };
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
            if (!fields.contains(it.key()))
                fields.insert(it.key(), it.value());
        }
        QStringList placeholders;
        QVariantMap bindings;
        for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
            placeholders << QLatin1Char(':') + it.key();
            bindings.insert(QLatin1Char(':') + it.key(), it.value());
        }
        const QString statement = QStringLiteral("INSERT INTO MetaData%1 (%2) VALUES (%3)")
                                      .arg(tableId)
                                      .arg(fields.keys().join(QLatin1Char(',')), placeholders.join(QLatin1Char(',')));
        DatabaseTest::Inspector inspector(catalogueFileName());
        return inspector.exec(statement, bindings);
    }

    // count records "<folder>/<prefix><n>.wav", n from 1.
    bool addRecords(int tableId, int count, const QString &prefix = QStringLiteral("Sound"))
    {
        for (int n = 1; n <= count; ++n) {
            const QString filePath = QStringLiteral("/sounds/%1%2.wav").arg(prefix).arg(n);
            if (!addRecord(tableId, {{QStringLiteral("filePath"), filePath}}))
                return false;
        }
        return true;
    }

    bool waitFor(const std::function<bool()> &condition) const { return QTest::qWaitFor(condition, WaitMilliseconds); }

    // The view's row count is known and equals count.
    bool waitForRowsCount(int count) const
    {
        return waitFor([this, count] { return view()->actualRowsCount() == count; });
    }

    MainWindow *window() const { return m_window.data(); }
    MetaDataView *view() const { return widget<MetaDataView>("metaDataView"); }

    // A form object by its object name.
    template<typename T>
    T *widget(const char *name) const
    {
        return m_window ? m_window->findChild<T *>(QLatin1String(name)) : nullptr;
    }

    // The form object of that name is a T (also for classes without a
    // meta-object of their own).
    template<typename T>
    bool is(const char *name) const
    {
        return dynamic_cast<T *>(widget<QObject>(name)) != nullptr;
    }

    QString dataFolder() const { return m_dataFolder; }
    QString catalogueFileName() const { return QDir(m_dataFolder).filePath(QStringLiteral("KelvatroneDB.dat")); }
    QString settingsFileName() const { return QDir(m_dataFolder).filePath(QStringLiteral("Settings.ini")); }

private:
    static QTemporaryDir &templateFolder()
    {
        static QTemporaryDir folder;
        return folder;
    }

    static QString templateFileName() { return templateFolder().filePath(QStringLiteral("template.dat")); }

    QScopedPointer<QTemporaryDir> m_home;
    QString m_dataFolder;
    QScopedPointer<MainWindow> m_window;
};

#endif // TESTS_APP_MAINWINDOWFIXTURE_H
