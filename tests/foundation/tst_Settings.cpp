/*
 * Pins down Settings, which gives each object a key group inside one INI store shared by the whole
 * process and chosen through the static setFileName(). An object is not tied to the file that was
 * current when it was made; it follows each switch. The tests run in the order they are declared,
 * and those after the first choose their own files in one temporary folder, so values from earlier
 * tests do not leak in. Results are checked through Settings itself, through a separate QSettings,
 * or in the raw text of the file.
 */
#include "foundation/Settings.h"

#include <QtTest>

class tst_Settings : public QObject
{
    Q_OBJECT

private:
    QString path(const QString &name) const { return m_folder.filePath(name); }

    // What a fresh reader finds in the file, under the full store key.
    static QVariant onFile(const QString &fileName, const QString &key)
    {
        return QSettings(fileName, QSettings::IniFormat).value(key);
    }

    static QString fileText(const QString &fileName)
    {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    QTemporaryDir m_folder;

private slots:
    // Must run first: the store is process-wide and empty until the first setFileName.
    void withoutStore()
    {
        // Checked in the first test because the file names of all later ones are built on this
        // folder.
        QVERIFY(m_folder.isValid());
        QVERIFY(Settings::fileName().isEmpty());
        Settings settings(QStringLiteral("MainWindow"));
        QVERIFY(!settings.contains(QStringLiteral("tableId")));
        QCOMPARE(settings.value(QStringLiteral("tableId"), 3), QVariant(3));
        // With no store the write is dropped: contains() stays false and value() goes on returning
        // the fallback 3, not 7.
        settings.setValue(QStringLiteral("tableId"), 7);
        QVERIFY(!settings.contains(QStringLiteral("tableId")));
        QCOMPARE(settings.value(QStringLiteral("tableId"), 3), QVariant(3));
        // There is no result to compare for these two calls; they only have to return normally
        // without a store.
        settings.remove(QStringLiteral("tableId"));
        settings.sync();
    }

    void objectMadeBeforeStoreUsesItAfterwards()
    {
        // Depends on running directly after withoutStore(), while no file has been set yet.
        Settings early(QStringLiteral("Early"));
        Settings::setFileName(path(QStringLiteral("early.ini")));
        QCOMPARE(Settings::fileName(), path(QStringLiteral("early.ini")));
        early.setValue(QStringLiteral("key"), QStringLiteral("value"));
        QCOMPARE(early.value(QStringLiteral("key")), QVariant(QStringLiteral("value")));
    }

    void groupPrefix_data()
    {
        QTest::addColumn<QString>("writerGroup");
        QTest::addColumn<QString>("readerGroup");
        QTest::newRow("plain") << "ScanDialog" << "ScanDialog";
        // A group given with or without its trailing slash must lead to the same keys, whichever
        // side adds it.
        QTest::newRow("trailing slash") << "ScanDialog/" << "ScanDialog";
        QTest::newRow("slash on reader") << "ScanDialog" << "ScanDialog/";
    }

    void groupPrefix()
    {
        QFETCH(QString, writerGroup);
        QFETCH(QString, readerGroup);
        // The row's tag goes into the name, as in prefix-plain.ini, so each row starts with an
        // empty store and cannot pass on another row's values.
        const QString fileName = path(QStringLiteral("prefix-%1.ini").arg(QTest::currentDataTag()));
        Settings::setFileName(fileName);
        Settings writer(writerGroup);
        writer.setValue(QStringLiteral("lookupDirectory"), QStringLiteral("/music"));
        // A slash inside a key opens a level below the group, so the full key is
        // ScanDialog/sub/key.
        writer.setValue(QStringLiteral("sub/key"), 5);
        Settings reader(readerGroup);
        QVERIFY(reader.contains(QStringLiteral("lookupDirectory")));
        QCOMPARE(reader.value(QStringLiteral("sub/key")), QVariant(5));
        writer.sync();

        QCOMPARE(onFile(fileName, QStringLiteral("ScanDialog/lookupDirectory")), QVariant(QStringLiteral("/music")));
        // INI files hold numbers as text, so the value is converted first rather than compared as
        // a QVariant.
        QCOMPARE(onFile(fileName, QStringLiteral("ScanDialog/sub/key")).toInt(), 5);
        const QString text = fileText(fileName);
        QVERIFY2(text.contains(QStringLiteral("[ScanDialog]")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("//")), qPrintable(text));
    }

    void groupsAreSeparate()
    {
        Settings::setFileName(path(QStringLiteral("groups.ini")));
        Settings first(QStringLiteral("MainWindow"));
        Settings second(QStringLiteral("MainWindow"));
        Settings other(QStringLiteral("ScanDialog"));
        first.setValue(QStringLiteral("tableId"), 4);
        // Two objects with the same group see each other's writes at once, with no sync() in
        // between.
        QCOMPARE(second.value(QStringLiteral("tableId")), QVariant(4));
        QVERIFY(!other.contains(QStringLiteral("tableId")));
        QCOMPARE(other.value(QStringLiteral("tableId"), -1), QVariant(-1));
    }

    void removeTakesSubKeys()
    {
        Settings::setFileName(path(QStringLiteral("remove.ini")));
        Settings settings(QStringLiteral("MainWindow"));
        Settings other(QStringLiteral("Other"));
        settings.setValue(QStringLiteral("size"), 1);
        // Here size is both a value and the parent of size/inner, and remove() must take both. The
        // key sizeKept only shares its first letters, so it has to survive, as does size in the
        // other group.
        settings.setValue(QStringLiteral("size/inner"), 2);
        settings.setValue(QStringLiteral("sizeKept"), 3);
        other.setValue(QStringLiteral("size"), 4);
        settings.remove(QStringLiteral("size"));
        QVERIFY(!settings.contains(QStringLiteral("size")));
        QVERIFY(!settings.contains(QStringLiteral("size/inner")));
        QVERIFY(settings.contains(QStringLiteral("sizeKept")));
        QVERIFY(other.contains(QStringLiteral("size")));
    }

    void syncRereadsTheFile()
    {
        const QString fileName = path(QStringLiteral("sync.ini"));
        Settings::setFileName(fileName);
        Settings settings(QStringLiteral("MainWindow"));
        settings.setValue(QStringLiteral("mine"), 1);
        settings.sync();
        QCOMPARE(onFile(fileName, QStringLiteral("MainWindow/mine")).toInt(), 1);
        {
            // The inner scope matters: the destructor of this second writer saves its value, so it
            // is in the file before the next sync().
            QSettings outside(fileName, QSettings::IniFormat);
            outside.setValue(QStringLiteral("MainWindow/theirs"), 2);
        }
        settings.sync();
        QCOMPARE(settings.value(QStringLiteral("theirs")).toInt(), 2);
    }

    void typedValuesRoundTrip()
    {
        const QString fileName = path(QStringLiteral("typed.ini"));
        Settings::setFileName(fileName);
        Settings settings(QStringLiteral("MainWindow"));
        settings.setValue(QStringLiteral("size1920x1080"), QSize(800, 600));
        settings.setValue(QStringLiteral("maximized1920x1080"), true);
        settings.setValue(QStringLiteral("columns"), QStringList{"a", "b"});
        // Going to another file and back replaces the store twice; the size, flag and list must
        // survive that and still convert to their own types.
        Settings::setFileName(path(QStringLiteral("typed-other.ini")));
        Settings::setFileName(fileName);
        QCOMPARE(settings.value(QStringLiteral("size1920x1080")).toSize(), QSize(800, 600));
        QCOMPARE(settings.value(QStringLiteral("maximized1920x1080")).toBool(), true);
        QCOMPARE(settings.value(QStringLiteral("columns")).toStringList(), QStringList({"a", "b"}));
    }

    void switchingFiles()
    {
        const QString oldFile = path(QStringLiteral("old.ini"));
        const QString newFile = path(QStringLiteral("new.ini"));
        Settings::setFileName(oldFile);
        Settings settings(QStringLiteral("MainWindow"));
        settings.setValue(QStringLiteral("tableId"), 9);
        // The same object is used across all switches. It finds tableId 9 only while old.ini is
        // current, and the onNew written to new.ini does not show up after the return.
        Settings::setFileName(newFile);
        QCOMPARE(Settings::fileName(), newFile);
        // The old store was written when it was replaced.
        QCOMPARE(onFile(oldFile, QStringLiteral("MainWindow/tableId")).toInt(), 9);
        QVERIFY(!settings.contains(QStringLiteral("tableId")));
        QCOMPARE(settings.value(QStringLiteral("tableId"), 1), QVariant(1));
        settings.setValue(QStringLiteral("onNew"), 2);
        Settings::setFileName(oldFile);
        QVERIFY(!settings.contains(QStringLiteral("onNew")));
        QCOMPARE(settings.value(QStringLiteral("tableId")).toInt(), 9);
    }

    void emptyNameReleasesAndFlushes()
    {
        const QString fileName = path(QStringLiteral("released.ini"));
        Settings::setFileName(fileName);
        Settings settings(QStringLiteral("MainWindow"));
        settings.setValue(QStringLiteral("before"), 1);

        Settings::setFileName(QString());
        QVERIFY(Settings::fileName().isEmpty());
        QCOMPARE(onFile(fileName, QStringLiteral("MainWindow/before")).toInt(), 1);
        // Listed after the release, so the comparison at the end shows that later writes and syncs
        // created no file. Hidden files are included so that a name starting with a dot would be
        // noticed.
        const QStringList filesBefore = QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden);

        // Later writes stay in memory only.
        settings.setValue(QStringLiteral("after"), 2);
        // This differs from the state before the first setFileName(), where writes are dropped:
        // after a release, values are accepted and can be read back.
        QCOMPARE(settings.value(QStringLiteral("after")).toInt(), 2);
        settings.sync();
        // Releasing a second time must not write the in-memory values out either.
        Settings::setFileName(QString());
        QVERIFY(!onFile(fileName, QStringLiteral("MainWindow/after")).isValid());
        QVERIFY(!fileText(fileName).contains(QStringLiteral("after")));
        QCOMPARE(QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden), filesBefore);
        // A store opened under an empty name could leave a file named by the bare suffix in the
        // working directory.
        QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral(".ini"))));
    }
};

QTEST_GUILESS_MAIN(tst_Settings)
#include "tst_Settings.moc"
