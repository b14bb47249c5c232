/*
 * Checks which D-Bus call revealInSystemFileManager makes, by answering it with a recording object
 * on a private bus. The bus is started first, then each path is revealed and the received URI is
 * decoded and compared. The last test takes the service away and catches the fallback with a
 * script named xdg-open.
 */
#include "PrivateSessionBus.h"
#include "foundation/FileUtilities.h"

#include <QtDBus>
#include <QtTest>


// Stands in for the desktop's file manager on a private session bus.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // One entry for each call received, holding that call's URIs.
    QList<QStringList> shownItems;
    QStringList startupIds;

public slots:
    // Exported as a D-Bus method, so its name and parameter types are part of the interface that
    // callers see.
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        shownItems << uris;
        startupIds << startupId;
    }
};

// Revealing a file asks the file manager on the session bus to show it.
class tst_FileManagerReveal : public QObject
{
    Q_OBJECT

private:
    FakeFileManager m_fileManager;
    // Declared after the fake so that it is destroyed first and drops its connection while the
    // registered object still exists.
    PrivateSessionBus m_bus;

private slots:
    // A skip or failure here keeps the test functions from running.
    void initTestCase()
    {
        if (!PrivateSessionBus::daemonIsInstalled())
            QSKIP("dbus-daemon is not installed");
        const QString failure = m_bus.start(&m_fileManager);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void reveal_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("absolutePath");
        QTest::newRow("plain") << "/srv/sfx/door.wav" << "/srv/sfx/door.wav";
        QTest::newRow("quote, backslash, blank") << "/srv/sfx/say \"hi\"\\now.wav" << "/srv/sfx/say \"hi\"\\now.wav";
        // In a URL these characters have a meaning of their own: '%' has to travel as %25, '#' as
        // %23 and '?' as %3F, or the path would be cut or misread.
        QTest::newRow("percent, hash, question mark") << "/srv/100% #1?.wav" << "/srv/100% #1?.wav";
        QTest::newRow("newline, unicode") << "/srv/Gro\u00dfe\nT\u00fcr.wav" << "/srv/Gro\u00dfe\nT\u00fcr.wav";
        QTest::newRow("relative, leading dash") << "-rf.wav" << QDir::currentPath() + "/-rf.wav";
    }

    void reveal()
    {
        QFETCH(QString, path);
        QFETCH(QString, absolutePath);
        // The fake is shared by the rows, so calls from the row before are dropped.
        m_fileManager.shownItems.clear();
        m_fileManager.startupIds.clear();
        revealInSystemFileManager(path);
        // The call arrives through this thread's event loop, which the wait keeps running.
        QTRY_COMPARE_WITH_TIMEOUT(m_fileManager.shownItems.size(), 1, 20000);
        const QStringList uris = m_fileManager.shownItems.first();
        QCOMPARE(uris.size(), 1);
        // Strict mode rejects a badly encoded URL instead of repairing it.
        const QUrl url(uris.first(), QUrl::StrictMode);
        QVERIFY2(url.isValid() && url.isLocalFile(), qPrintable(uris.first()));
        QCOMPARE(url.toLocalFile(), absolutePath);
        QCOMPARE(m_fileManager.startupIds, QStringList{QString()});
    }

    // A bus without any file manager: the call would be lost, so the
    // containing folder is opened instead. Runs last: it removes the service.
    void revealWithoutFileManagerOpensFolder()
    {
        m_fileManager.shownItems.clear();
        QVERIFY(QDBusConnection(QStringLiteral("fileManager")).unregisterService(QStringLiteral("org.freedesktop.FileManager1")));
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        const QString record = bin.filePath(QStringLiteral("arguments"));
        QFile script(bin.filePath(QStringLiteral("xdg-open")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Writes its first argument without a newline, so the record can be compared exactly.
        script.write("#!/bin/sh\nprintf '%s' \"$1\" > \"" + QFile::encodeName(record) + "\"\n");
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
        const QByteArray oldPath = qgetenv("PATH");
        // The script's folder goes first, ahead of a real xdg-open; PATH is restored right after
        // the call, so just a lookup made during the call finds the script.
        qputenv("PATH", QFile::encodeName(bin.path()) + ':' + oldPath);

        revealInSystemFileManager(QStringLiteral("/srv/sfx/door.wav"));
        qputenv("PATH", oldPath);

        // The shell creates the file before printf fills it, so existence alone would be too early
        // a sign.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(record).size() > 0, 20000);
        QFile recorded(record);
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(recorded.readAll()), QStringLiteral("/srv/sfx"));
        QVERIFY(m_fileManager.shownItems.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_FileManagerReveal)
#include "tst_FileManagerReveal.moc"
