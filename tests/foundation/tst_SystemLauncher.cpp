/*
 * Checks how paths reach the desktop's own programs: the quoting of AppleScript strings, the
 * argument list for revealing a file in Finder, and real launches of the folder, text and reveal
 * helpers. For the launches, initTestCase() prepares a recording script and an environment without
 * a session bus. Each row then calls one helper, and waitForLaunch() polls for the record, reads
 * it and deletes it, so that the next row starts with an empty log folder.
 */
#include "foundation/FileUtilities.h"
#include "foundation/SystemLauncher.h"

#include <QtTest>

// Reads an AppleScript string literal the way the script compiler does.
// Returns false when the literal ends early or text follows it.
static bool decodeAppleScriptLiteral(const QString &literal, QString *text)
{
    if (literal.size() < 2 || literal.front() != QLatin1Char('"'))
        return false;
    text->clear();
    for (int i = 1; i < literal.size(); ++i) {
        const QChar c = literal.at(i);
        if (c == QLatin1Char('\\')) {
            // A backslash makes the next character literal, and the extra step keeps an escaped
            // quote from ending the string. For "/a\\" the backslash at index 3 takes the one at
            // 4, and the quote at 5 closes the literal.
            if (++i >= literal.size())
                return false;
            *text += literal.at(i);
        } else if (c == QLatin1Char('"')) {
            // An unescaped quote is valid only as the very last character; anything behind it
            // would lie outside the string.
            return i == literal.size() - 1;
        } else {
            *text += c;
        }
    }
    return false;
}

// Launches go to a fake "xdg-open" found first on PATH, which records its
// arguments NUL-separated into one file per run. There is no session bus,
// so revealing a file falls back to opening its folder.
class tst_SystemLauncher : public QObject
{
    Q_OBJECT

private:
    // The arguments of the one recorded launch, once it has been written.
    QStringList waitForLaunch()
    {
        const QDir logs(m_logs.path());
        // The launched script runs on its own, so its record is polled for, up to 20 seconds.
        // Failures come back as text in angle brackets, which the caller's comparison then prints
        // as the reason.
        if (!QTest::qWaitFor([&] { return !logs.entryList({"argv.*"}, QDir::Files).isEmpty(); }, 20000))
            return {QStringLiteral("<no launch>")};
        const QStringList runs = logs.entryList({"argv.*"}, QDir::Files);
        if (runs.size() != 1)
            return {QStringLiteral("<%1 launches>").arg(runs.size())};
        QFile log(logs.filePath(runs.first()));
        if (!log.open(QIODevice::ReadOnly))
            return {QStringLiteral("<unreadable>")};
        QList<QByteArray> parts = log.readAll().split('\0');
        // Each argument ends with a NUL, so "a\0b\0" splits into a, b and an empty piece, which is
        // dropped.
        parts.removeLast(); // after the last terminator
        QStringList arguments;
        for (const QByteArray &part : parts)
            arguments << QFile::decodeName(part);
        log.close();
        // Without the removal the next row would pick up this record at once, or count two
        // launches.
        log.remove();
        return arguments;
    }

    QTemporaryDir m_bin;
    QTemporaryDir m_logs;
    QTemporaryDir m_runtime;

private slots:
    void initTestCase()
    {
        QVERIFY(m_bin.isValid() && m_logs.isValid() && m_runtime.isValid());
        // The folder is written between single quotes in the script below, and a quote in it would
        // end that string early.
        QVERIFY(!m_logs.path().contains(QLatin1Char('\'')));
        const QString script = m_bin.filePath(QStringLiteral("xdg-open"));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The arguments go to a part file that is renamed when complete, so a reader looking for
        // argv.* does not see half a record. The shell's process id in the name keeps runs apart,
        // and NUL separators let arguments contain newlines.
        file.write("#!/bin/sh\n"
                   "log='" + QFile::encodeName(m_logs.path()) + "'\n"
                   "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$log/part.$$\"\n"
                   "mv \"$log/part.$$\" \"$log/argv.$$\"\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // Put in front so that the fake is found first, with the old PATH kept because the script
        // itself needs mv.
        qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + qgetenv("PATH"));

        // No session bus can be found or started.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // D-Bus can start a bus through an X display, and its usual socket lies in the runtime
        // folder, so the display is unset and the folder is an empty one.
        qunsetenv("DISPLAY");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }

    void appleScriptLiteral_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("literal");
        QTest::newRow("plain") << "/Volumes/SFX/door.wav" << "\"/Volumes/SFX/door.wav\"";
        QTest::newRow("empty") << "" << "\"\"";
        QTest::newRow("quote") << "/a\"b.wav" << "\"/a\\\"b.wav\"";
        QTest::newRow("backslash") << "/a\\b.wav" << "\"/a\\\\b.wav\"";
        // Two characters become four: the backslash is doubled and the quote gets its own.
        // Escaping the quote alone would leave it closing the string.
        QTest::newRow("backslash before quote") << "/a\\\"b" << "\"/a\\\\\\\"b\"";
        QTest::newRow("trailing backslash") << "/a\\" << "\"/a\\\\\"";
        // With its quotes left as they are, this literal would end after x and the rest would be
        // read as script code.
        QTest::newRow("script injection") << "x\" & (do shell script \"rm -rf ~\") & \""
                                          << "\"x\\\" & (do shell script \\\"rm -rf ~\\\") & \\\"\"";
        QTest::newRow("newline and unicode") << "/Sounds/Gro\u00dfe\nT\u00fcr.wav" << "\"/Sounds/Gro\u00dfe\nT\u00fcr.wav\"";
    }

    void appleScriptLiteral()
    {
        QFETCH(QString, text);
        QFETCH(QString, literal);
        QCOMPARE(SystemLauncher::appleScriptStringLiteral(text), literal);
        QString decoded;
        // Reads the expected literal back with a separate decoder, so a mistake in the table
        // itself shows up too.
        QVERIFY(decodeAppleScriptLiteral(literal, &decoded));
        QCOMPARE(decoded, text);
    }

    void finderRevealArguments()
    {
        const QString path = QStringLiteral("/Volumes/SFX/say \"hi\"\\now.wav");
        const QStringList arguments = SystemLauncher::finderRevealArguments(path);
        // Five script lines, each passed as its own -e option, make ten arguments: the option at
        // even positions and its line at the odd one after it.
        QCOMPARE(arguments.size(), 10);
        const QStringList lines = {
            QStringLiteral("tell application \"Finder\""),
            QStringLiteral("activate"),
            QStringLiteral("select POSIX file \"/Volumes/SFX/say \\\"hi\\\"\\\\now.wav\""),
            QStringLiteral("end tell"),
            QStringLiteral("return"),
        };
        for (int i = 0; i < lines.size(); ++i) {
            QCOMPARE(arguments.at(2 * i), QStringLiteral("-e"));
            QCOMPARE(arguments.at(2 * i + 1), lines.at(i));
        }
    }

    void launch_data()
    {
        QTest::addColumn<QString>("launcher");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");

        const QString cwd = QDir::currentPath();
        const QStringList launchers = {"folder", "text"};
        for (const QString &launcher : launchers) {
            const QByteArray tag = launcher.toLatin1();
            QTest::newRow(tag + " plain") << launcher << "/srv/sfx/Library" << "/srv/sfx/Library";
            // The double blank must arrive unchanged within one argument, which it would not if a
            // shell split the path.
            QTest::newRow(tag + " blanks") << launcher << "/srv/sfx/My Library  2" << "/srv/sfx/My Library  2";
            QTest::newRow(tag + " quote and backslash") << launcher << "/srv/\"odd\"\\name" << "/srv/\"odd\"\\name";
            QTest::newRow(tag + " newline") << launcher << "/srv/two\nlines" << "/srv/two\nlines";
            // A bare -n would look like an option to the opener, so the path is expected in
            // absolute form.
            QTest::newRow(tag + " leading dash") << launcher << "-n" << cwd + "/-n";
            QTest::newRow(tag + " relative") << launcher << "Licences/GPL.txt" << cwd + "/Licences/GPL.txt";
        }
        // Without a session bus the file's folder is opened instead.
        QTest::newRow("reveal without bus") << "reveal" << "/srv/sfx/door \"slam\".wav" << "/srv/sfx";
        QTest::newRow("reveal leading dash") << "reveal" << "-rf" << cwd;
    }

    void launch()
    {
        QFETCH(QString, launcher);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        if (launcher == QLatin1String("folder"))
            openDirInSystemFileManager(path);
        else if (launcher == QLatin1String("text"))
            openFileInTextEdit(path);
        else
            revealInSystemFileManager(path);
        // Comparing the whole list also checks that the path arrived as exactly one argument.
        QCOMPARE(waitForLaunch(), QStringList{expected});
    }
};

QTEST_GUILESS_MAIN(tst_SystemLauncher)
#include "tst_SystemLauncher.moc"
