/*
 * Checks the recursive file search and the asynchronous file copy against real files. The search
 * tests share one temporary tree, built once at the start with links, hidden entries, a FIFO and
 * undecodable names, and they leave it unchanged. The copy tests work in folders of their own, and
 * most go through runCopy, which turns the reply's signals into a plain record that can be
 * compared afterwards. Large and failing copies are also checked for leftovers at the target.
 */
#include "foundation/FileUtilities.h"
#include "foundation/OperationReply.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace {

// Lower case on purpose of the expectations below: lib/a.WAV and lib/sub/c.Mp3 have to match, so
// case must not count.
const QStringList scanFilters = QStringLiteral("*.wav;*.mp3;*.aif;*.aiff").split(QLatin1Char(';'));

// Everything a copy's reply delivered, in order.
struct CopyOutcome
{
    // Pairs of value and total, as the signal delivers them; a total of -1 comes with the opening
    // report.
    QList<QPair<int, int>> progress;
    QStringList errors;
    int finishedCount = 0;
    QString errorString;
    bool hasError = false;
};

} // namespace

class tst_FileUtilities : public QObject
{
    Q_OBJECT

private:
    // Creates missing parent folders. The default content is the single byte that skippedFiles
    // reads back from the files it finds.
    bool writeFile(const QString &relativePath, const QByteArray &content = QByteArray("x"))
    {
        const QString fullPath = m_tree.filePath(relativePath);
        QDir().mkpath(QFileInfo(fullPath).absolutePath());
        QFile file(fullPath);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    // Takes the name as bytes, so it can hold sequences that no QString encodes to. O_EXCL makes
    // an existing file a failure.
    static bool writeRawFile(const QByteArray &encodedPath)
    {
        const int descriptor = ::open(encodedPath.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (descriptor < 0)
            return false;
        const bool written = ::write(descriptor, "x", 1) == 1;
        // close() stands first so that the descriptor is released even when the write failed.
        return ::close(descriptor) == 0 && written;
    }

    // An empty path stands for the root of the tree.
    QString inTree(const QString &relativePath) const
    {
        return relativePath.isEmpty() ? m_tree.path() : m_tree.filePath(relativePath);
    }

    // Runs one copy to its end and collects what the consumer sees; the
    // callback may act on each progress report (for instance cancel).
    static CopyOutcome runCopy(const QString &source, const QString &target,
                               std::function<void(OperationReply *, int, int)> onProgress = nullptr)
    {
        // The signals are connected after the copy has been started, so the tests also rely on
        // early failures being delivered later than this call.
        OperationReply *reply = copyFile(source, target);
        CopyOutcome outcome;
        // Lives in this thread, so the lambdas run here whichever thread emits, and outcome needs
        // no lock.
        QObject context;
        QObject::connect(reply, &OperationReply::progress, &context, [&, reply](int value, int total) {
            outcome.progress << qMakePair(value, total);
            if (onProgress)
                onProgress(reply, value, total);
        });
        QObject::connect(reply, &OperationReply::error, &context,
                         [&](const QString &text) { outcome.errors << text; });
        QObject::connect(reply, &OperationReply::finished, &context, [&] { ++outcome.finishedCount; });
        reply->waitForFinsihed();
        // Read before the reply is deleted below.
        outcome.errorString = reply->errorString();
        outcome.hasError = reply->hasError();
        // Let the pool task return before the reply goes away.
        QThreadPool::globalInstance()->waitForDone();
        // Delivers signals that are still queued, so a second finished signal would be counted and
        // break the tests that expect one.
        QCoreApplication::processEvents();
        delete reply;
        return outcome;
    }

    // Gives the same bytes on each run, so a failure can be repeated. The content varies along the
    // file, so a chunk that is lost, doubled or misplaced shows up in the comparison.
    static QByteArray patternedBytes(qint64 size)
    {
        QByteArray bytes(int(size), Qt::Uninitialized);
        quint32 state = 12345;
        for (int i = 0; i < bytes.size(); ++i) {
            // Unsigned arithmetic wraps at 2^32, which is intended. The first state is 12345 *
            // 1664525 + 1013904223 = 21562465348, which wraps to 87628868; its top byte, and so
            // the first byte of the content, is 5.
            state = state * 1664525u + 1013904223u;
            bytes[i] = char(state >> 24);
        }
        return bytes;
    }

    // A file that cannot be opened gives the same empty result as an empty file, so callers that
    // care check for existence separately.
    static QByteArray contentOf(const QString &fileName)
    {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Removed from disk together with the test object.
    QTemporaryDir m_tree;

private slots:
    // The expected lists in walk_data and skippedFiles_data mirror this tree, so an entry added
    // here may have to be added there too.
    void initTestCase()
    {
        QVERIFY(m_tree.isValid());
        QVERIFY(writeFile(QStringLiteral("direct/notes.txt")));
        QVERIFY(writeFile(QStringLiteral("lib/a.WAV")));
        QVERIFY(writeFile(QStringLiteral("lib/z.aiff")));
        QVERIFY(writeFile(QStringLiteral("lib/b.txt")));
        // Hidden entries carry a matching suffix, so it is their leading dot that has to keep them
        // out.
        QVERIFY(writeFile(QStringLiteral("lib/.hidden.wav")));
        QVERIFY(writeFile(QStringLiteral("lib/.hiddenFolder/e.wav")));
        QVERIFY(writeFile(QStringLiteral("lib/sub/c.Mp3")));
        QVERIFY(writeFile(QStringLiteral("lib/sub/notes.AIF")));
        QVERIFY(writeFile(QStringLiteral("lib/sub/deeper/d.aif")));
        QVERIFY(writeFile(QStringLiteral("lib/sub/deeper/readme")));
        QVERIFY(writeFile(QStringLiteral("loops/f.wav")));
        QVERIFY(writeFile(QStringLiteral("loops/inner/g.wav")));
        // Both links lead back to loops itself: "." from inside it and ".." from inside
        // loops/inner. A search that followed them blindly would not end or would list f.wav
        // again.
        QVERIFY(QFile::link(QStringLiteral("."), inTree(QStringLiteral("loops/self"))));
        QVERIFY(QFile::link(QStringLiteral(".."), inTree(QStringLiteral("loops/inner/up"))));
        // Matches the filter by name but has no file behind it.
        QVERIFY(QFile::link(QStringLiteral("missing.wav"), inTree(QStringLiteral("loops/dangling.wav"))));

        // Made byte by byte: the toolkit cannot name a file that is not valid UTF-8.
        QVERIFY(writeFile(QStringLiteral("odd/plain.wav")));
        // Valid UTF-8 that really contains U+FFFD, the character that decoders also put in place
        // of bad bytes. The search has to tell the two cases apart.
        QVERIFY(writeFile(QStringLiteral("odd/real") + QChar(QChar::ReplacementCharacter) + QStringLiteral(".wav")));
        const QByteArray odd = QFile::encodeName(inTree(QStringLiteral("odd")));
        QCOMPARE(::mkfifo(QByteArray(odd + "/pipe.wav").constData(), 0600), 0);
        QVERIFY(QFile::link(QStringLiteral("pipe.wav"), inTree(QStringLiteral("odd/pipe-link.wav"))));
        // The byte E9 opens a three-byte sequence in UTF-8, but a '.' follows, so the name is
        // invalid.
        QVERIFY(writeRawFile(odd + "/caf\xe9.wav"));
        QVERIFY(writeRawFile(odd + "/caf\xe9.txt"));
        QCOMPARE(::mkdir(QByteArray(odd + "/dir\xe9").constData(), 0700), 0);
        // Has a valid name of its own, yet it can be reached just through a folder whose name is
        // not valid.
        QVERIFY(writeRawFile(odd + "/dir\xe9/inside.wav"));
    }

    // expected: the files in walk order as groups separated by "|"; within
    // a group the file system's order is kept, so any order is accepted.
    void walk_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("filters");
        QTest::addColumn<QString>("expected");

        QTest::newRow("breadth first, filtered, hidden skipped")
            << QStringList{"lib"} << scanFilters << "lib/a.WAV lib/z.aiff | lib/sub/c.Mp3 lib/sub/notes.AIF | lib/sub/deeper/d.aif";
        // The folder is given first but the file comes out first, and notes.txt is returned
        // although no filter matches it: filters apply to what is found in folders.
        QTest::newRow("direct files first, whatever their name")
            << QStringList{"lib", "direct/notes.txt"} << scanFilters
            << "direct/notes.txt | lib/a.WAV lib/z.aiff | lib/sub/c.Mp3 lib/sub/notes.AIF | lib/sub/deeper/d.aif";
        QTest::newRow("missing paths dropped")
            << QStringList{"nothing-here", "direct/notes.txt", "lib/none.wav"} << scanFilters << "direct/notes.txt";
        QTest::newRow("empty filters admit every file")
            << QStringList{"lib/sub"} << QStringList()
            << "lib/sub/c.Mp3 lib/sub/notes.AIF | lib/sub/deeper/d.aif lib/sub/deeper/readme";
        // A trailing slash and a detour through ".." have to be recognised as the same folder.
        QTest::newRow("folder given twice is listed once")
            << QStringList{"lib/sub/deeper", "lib/sub/deeper/", "lib/sub/../sub/deeper"} << scanFilters
            << "lib/sub/deeper/d.aif";
        // Unlike folders, files given directly are not merged.
        QTest::newRow("file given twice is returned twice")
            << QStringList{"direct/notes.txt", "direct/notes.txt"} << scanFilters << "direct/notes.txt | direct/notes.txt";
        QTest::newRow("links to itself and to an ancestor")
            << QStringList{"loops"} << scanFilters << "loops/f.wav | loops/inner/g.wav";
        // Leaves no groups to compare, so the final size check does the work.
        QTest::newRow("no paths") << QStringList() << scanFilters << "";
    }

    void walk()
    {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, filters);
        QFETCH(QString, expected);

        QStringList absolutePaths;
        for (const QString &path : paths)
            absolutePaths << inTree(path);
        const QStringList found = extractFileNamesRecursively(absolutePaths, filters);

        QStringList relative;
        for (const QString &path : found) {
            // Checked before the prefix is cut off by length below, which would garble a path from
            // elsewhere.
            QVERIFY2(path.startsWith(m_tree.path() + QLatin1Char('/')), qPrintable(path));
            QVERIFY2(!path.contains(QStringLiteral("//")), qPrintable(path));
            relative << path.mid(m_tree.path().size() + 1);
        }
        // Index of the current group's first result. For the first row the groups hold 2, 2 and 1
        // files, so the slices start at 0, 2 and 4, and it ends at 5.
        int next = 0;
        for (const QString &group : expected.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            QStringList wanted = group.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // mid() stops at the end of the list, so missing results give a shorter slice and a
            // failed comparison.
            QStringList got = relative.mid(next, wanted.size());
            next += wanted.size();
            std::sort(wanted.begin(), wanted.end());
            std::sort(got.begin(), got.end());
            QCOMPARE(got, wanted);
        }
        // Catches results left over after the last group.
        QCOMPARE(relative.size(), next);
    }

    // Covers the call with a single path in place of a list: once for a file, which skips the
    // filters, and once for a folder.
    void walkFromOnePath()
    {
        QCOMPARE(extractFileNamesRecursively(inTree(QStringLiteral("direct/notes.txt")), scanFilters),
                 QStringList{inTree(QStringLiteral("direct/notes.txt"))});
        QStringList found = extractFileNamesRecursively(inTree(QStringLiteral("lib/sub/deeper")), QStringList());
        std::sort(found.begin(), found.end());
        QCOMPARE(found, QStringList({inTree(QStringLiteral("lib/sub/deeper/d.aif")),
                                     inTree(QStringLiteral("lib/sub/deeper/readme"))}));
    }

    // Entries that must never reach a probe (a FIFO's open blocks until a
    // writer comes) and names that no path text can open again.
    void skippedFiles_data()
    {
        // "<U+FFFD>" in a path is spelled out here and turned into the real character by the test.
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("expectedFiles");
        QTest::addColumn<QStringList>("expectedSkipped"); // "error text|path"

        const QString notRegular = QStringLiteral("Not a regular file|");
        const QString invalid = QStringLiteral("File name is not valid UTF-8|");
        QTest::newRow("FIFO given directly")
            << QStringList{"odd/pipe.wav", "odd/plain.wav"} << QStringList{"odd/plain.wav"}
            << QStringList{notRegular + "odd/pipe.wav"};
        // The link is judged by what it leads to, but reported under its own path.
        QTest::newRow("link to a FIFO given directly")
            << QStringList{"odd/pipe-link.wav"} << QStringList() << QStringList{notRegular + "odd/pipe-link.wav"};
        QTest::newRow("device given directly")
            << QStringList{"/dev/null"} << QStringList() << QStringList{notRegular + "/dev/null"};
        // Inside a folder the FIFO and its link are left out without a report, unlike when given
        // directly. The undecodable .txt name is dropped by the filter, while the undecodable
        // folder is reported although no filter matches it.
        QTest::newRow(
            "in a folder: FIFO and link skipped, names not valid UTF-8 reported unless filtered out, a valid U+FFFD kept")
            << QStringList{"odd"} << QStringList{"odd/plain.wav", QStringLiteral("odd/real<U+FFFD>.wav")}
            << QStringList{invalid + QStringLiteral("odd/caf<U+FFFD>.wav"),
                           invalid + QStringLiteral("odd/dir<U+FFFD>")};
    }

    void skippedFiles()
    {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, expectedFiles);
        QFETCH(QStringList, expectedSkipped);
        // Absolute paths such as /dev/null stay as they are; others are placed in the tree.
        auto full = [this](QString path) {
            path.replace(QStringLiteral("<U+FFFD>"), QString(QChar::ReplacementCharacter));
            return path.startsWith(QLatin1Char('/')) ? path : inTree(path);
        };
        QStringList absolutePaths;
        for (const QString &path : paths)
            absolutePaths << full(path);

        QVector<SkippedFile> skipped;
        QStringList found = extractFileNamesRecursively(absolutePaths, scanFilters, &skipped);
        QStringList skippedTexts;
        for (const SkippedFile &file : skipped)
            skippedTexts << file.errorString + QLatin1Char('|') + file.path;

        QStringList wantedFiles;
        for (const QString &path : expectedFiles)
            wantedFiles << full(path);
        QStringList wantedSkipped;
        for (const QString &entry : expectedSkipped) {
            // Splits after the bar, keeping it with the error text: in "Not a regular
            // file|odd/pipe.wav" it stands at 18, so 19 characters stay and the path starts at 19.
            const int bar = entry.indexOf(QLatin1Char('|'));
            wantedSkipped << entry.left(bar + 1) + full(entry.mid(bar + 1));
        }
        // Order is no concern of this test, so both sides are sorted.
        std::sort(found.begin(), found.end());
        std::sort(wantedFiles.begin(), wantedFiles.end());
        std::sort(skippedTexts.begin(), skippedTexts.end());
        std::sort(wantedSkipped.begin(), wantedSkipped.end());
        QCOMPARE(found, wantedFiles);
        QCOMPARE(skippedTexts, wantedSkipped);
        // Every path returned opens the file that was found.
        for (const QString &path : found)
            QCOMPARE(contentOf(path), QByteArray("x"));
    }

    void copyContent_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QList<int>>("reportedValues");
        // Ties the expected reports to a copy step of 10 MiB, or 10485760 bytes; a different step
        // in the copy needs a change here.
        const int chunk = 10 * 1024 * 1024;
        QTest::newRow("one byte") << qint64(1) << QList<int>{1};
        // One report, so reaching the end exactly on a chunk boundary must not add another.
        QTest::newRow("exactly one chunk") << qint64(chunk) << QList<int>{chunk};
        // The reports are running totals: 10485760, 20971520 and finally 20983865, the full size.
        QTest::newRow("three chunks") << qint64(2 * chunk + 12345) << QList<int>{chunk, 2 * chunk, 2 * chunk + 12345};
    }

    void copyContent()
    {
        QFETCH(qint64, size);
        QFETCH(QList<int>, reportedValues);
        QTemporaryDir folder;
        const QString source = folder.filePath(QStringLiteral("KelvatroneDB.dat"));
        // None of these folders exists, so the copy has to create them.
        const QString target = folder.filePath(QStringLiteral("backup/of/today/copy.dat"));
        const QByteArray content = patternedBytes(size);
        {
            // The inner scope closes the file, so its content is on disk before the copy reads it.
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), size);
        }

        const CopyOutcome outcome = runCopy(source, target);
        QVERIFY2(!outcome.hasError, qPrintable(outcome.errorString));
        QCOMPARE(outcome.finishedCount, 1);
        // The opening report precedes the data and has no total yet; the later ones carry the size
        // in bytes.
        QList<QPair<int, int>> expectedProgress{{0, -1}};
        for (int value : reportedValues)
            expectedProgress << qMakePair(value, int(size));
        QCOMPARE(outcome.progress, expectedProgress);
        QVERIFY(contentOf(target) == content);
        QVERIFY(contentOf(source) == content);
    }

    // With no data there is just the opening report, but an empty target must still appear.
    void copyEmptySource()
    {
        QTemporaryDir folder;
        const QString source = folder.filePath(QStringLiteral("empty"));
        const QString target = folder.filePath(QStringLiteral("copy"));
        // Opening creates the file, and the temporary object closes it at the end of the
        // statement.
        QVERIFY(QFile(source).open(QIODevice::WriteOnly));
        const CopyOutcome outcome = runCopy(source, target);
        QVERIFY(!outcome.hasError);
        QCOMPARE(outcome.progress, (QList<QPair<int, int>>{{0, -1}}));
        QCOMPARE(outcome.finishedCount, 1);
        QVERIFY(QFileInfo(target).isFile());
        QCOMPARE(QFileInfo(target).size(), qint64(0));
    }

    // Failures found before any thread work still reach connections made
    // after copyFile returned.
    void copyRefusedAtOnce_data()
    {
        QTest::addColumn<bool>("sourceExists");
        QTest::addColumn<bool>("targetExists");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing source") << false << false << "Source file not exists: ";
        QTest::newRow("existing target") << true << true << "Target file already exists: ";
    }

    void copyRefusedAtOnce()
    {
        QFETCH(bool, sourceExists);
        QFETCH(bool, targetExists);
        QFETCH(QString, message);
        QTemporaryDir folder;
        const QString source = folder.filePath(QStringLiteral("source.dat"));
        const QString target = folder.filePath(QStringLiteral("target.dat"));
        if (sourceExists)
            QVERIFY(writeFileAt(source, "new content"));
        if (targetExists)
            QVERIFY(writeFileAt(target, "keep me"));

        const CopyOutcome outcome = runCopy(source, target);
        // The message names the path at fault: the target when the source exists, otherwise the
        // source.
        const QString expected = message + (sourceExists ? target : source);
        QCOMPARE(outcome.errors, QStringList{expected});
        QCOMPARE(outcome.finishedCount, 1);
        // Even the opening report is missing, as the copy is refused before it begins.
        QVERIFY(outcome.progress.isEmpty());
        if (targetExists)
            QCOMPARE(contentOf(target), QByteArray("keep me"));
        else
            QVERIFY(!QFileInfo::exists(target));
    }

    // These cases pass the existence checks of copyRefusedAtOnce and fail later, when a file is
    // opened, hence the different messages.
    void copyOpenFailures()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("plain.dat"));
        QVERIFY(writeFileAt(file, "data"));

        // A folder cannot be read as a file.
        const QString subFolder = folder.filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkpath(subFolder));
        CopyOutcome outcome = runCopy(subFolder, folder.filePath(QStringLiteral("t1")));
        QCOMPARE(outcome.errors, QStringList{"Unable to open source file for reading: " + subFolder});
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("t1"))));

        // The target's folder cannot be made below a plain file.
        const QString blocked = file + QStringLiteral("/inside/t2");
        outcome = runCopy(file, blocked);
        QCOMPARE(outcome.errors, QStringList{"Unable to open target file for writing: " + blocked});
        QCOMPARE(contentOf(file), QByteArray("data"));

        // A dangling link at the target is not followed to create its destination.
        const QString link = folder.filePath(QStringLiteral("link.dat"));
        const QString destination = folder.filePath(QStringLiteral("elsewhere.dat"));
        // An existence check follows links and so sees nothing here; the refusal has to come from
        // opening the target.
        QVERIFY(QFile::link(destination, link));
        outcome = runCopy(file, link);
        QCOMPARE(outcome.errors, QStringList{"Unable to open target file for writing: " + link});
        QVERIFY(!QFileInfo::exists(destination));
        QCOMPARE(outcome.finishedCount, 1);
    }

    // A sparse source of 3 GiB: progress is reported in KiB, and a cancel
    // (at once, or after the first chunk) removes the partial target.
    void cancelLargeCopy_data()
    {
        QTest::addColumn<bool>("cancelAtOnce");
        QTest::newRow("cancel at once") << true;
        QTest::newRow("cancel after first chunk") << false;
    }

    // Works without runCopy, because one row cancels between starting the copy and waiting for it.
    void cancelLargeCopy()
    {
        QFETCH(bool, cancelAtOnce);
        QTemporaryDir folder;
        // Leaves room for a full 3 GiB target in case the cancel takes effect late. The 64-bit
        // operand keeps the shift from overflowing an int.
        if (QStorageInfo(folder.path()).bytesAvailable() < (qint64(8) << 30))
            QSKIP("Less than 8 GiB free for a possibly late cancel");
        // 3221225472 bytes are more than the signal's int can hold (2147483647), which is why KiB
        // are used: 3145728 in total.
        const qint64 size = qint64(3) << 30;
        const QString source = folder.filePath(QStringLiteral("large.dat"));
        const QString target = folder.filePath(QStringLiteral("large-copy.dat"));
        {
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Sets the length without writing data, so the source takes little space where sparse
            // files are supported.
            QVERIFY(file.resize(size));
        }

        OperationReply *reply = copyFile(source, target);
        QList<QPair<int, int>> progress;
        connect(reply, &OperationReply::progress, reply, [&progress, reply](int value, int total) {
            progress << qMakePair(value, total);
            // Passes over the opening report, whose total is -1, so the cancel comes with the
            // first copied chunk.
            if (total >= 0)
                reply->cancel();
        });
        if (cancelAtOnce)
            reply->cancel();
        reply->waitForFinsihed();
        // The pool task has to be over before the target is looked for and the reply is deleted.
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(reply->errorString(), QStringLiteral("Canceled"));
        QVERIFY(!QFileInfo::exists(target));
        delete reply;

        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.first(), qMakePair(0, -1));
        // More chunks may be reported before the cancel is noticed, so their number is left open.
        // Each adds 10240 KiB: the first report is 10240, the second 20480.
        for (int i = 1; i < progress.size(); ++i) {
            QCOMPARE(progress.at(i).second, int(size / 1024));
            QCOMPARE(progress.at(i).first, i * 10 * 1024);
        }
        // Proves that a chunk was copied before the cancel; the other row may end with the opening
        // report alone.
        if (!cancelAtOnce)
            QVERIFY(progress.size() >= 2);
    }

    // A full file system: the write fails, the reply ends with an error and
    // the partial target is removed. Needs permission to mount a small tmpfs.
    void copyToFullDisk()
    {
        QTemporaryDir mountPoint;
        QVERIFY(mountPoint.isValid());
        const QByteArray where = QFile::encodeName(mountPoint.path());
        if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP(qPrintable(QStringLiteral("Cannot mount a small tmpfs: %1").arg(QString::fromLocal8Bit(strerror(errno)))));
        // Declared after mountPoint, so it unmounts before that folder is removed, including when
        // a failed check returns early. MNT_DETACH lets this succeed while the mount is still in
        // use.
        struct Unmount
        {
            QByteArray path;
            ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
        } unmount{where};

        QTemporaryDir folder;
        const QString source = folder.filePath(QStringLiteral("source.dat"));
        // 1 MiB cannot fit into 64 KiB, yet it is less than one copy step, so the very first chunk
        // fails.
        QVERIFY(writeFileAt(source, patternedBytes(1024 * 1024)));
        const QString target = mountPoint.filePath(QStringLiteral("target.dat"));

        const CopyOutcome outcome = runCopy(source, target);
        QVERIFY(outcome.hasError);
        QCOMPARE(outcome.errors.size(), 1);
        // Compares the beginning alone, as more text may follow the path.
        QVERIFY2(outcome.errorString.startsWith(QStringLiteral("Unable to write target file: ") + target),
                 qPrintable(outcome.errorString));
        QCOMPARE(outcome.finishedCount, 1);
        QVERIFY(!QFileInfo::exists(target));
    }

private:
    // Takes a full path and creates no folders, unlike writeFile.
    static bool writeFileAt(const QString &fileName, const QByteArray &content)
    {
        QFile file(fileName);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }
};

QTEST_GUILESS_MAIN(tst_FileUtilities)
#include "tst_FileUtilities.moc"
