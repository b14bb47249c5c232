/*
 * Exercises the catalogue store from outside its thread: opening and installing, closing and
 * destruction, and the queueing of operations. Each test builds a Threaded store on a file in a
 * folder that init() makes anew, usually a copy of the template installed once by initTestCase().
 * Calls such as open() and close() are checked on return, while signals and replies come through
 * this thread's event loop and have to be waited for. The store's connection has one process-wide
 * name, so a connection left behind by one test makes init() of the next one fail.
 */
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>

#include <sys/inotify.h>
#include <unistd.h>

#include "DatabaseTestSupport.h"
#include "database/Database.h"

using namespace DatabaseTest;

namespace {

// Looked up in Qt's registry of connections: its absence shows that a failed open or a close has
// removed the connection and not merely closed it.
const QString ConnectionName = QStringLiteral("MetaDatabase");

// Reaches the dispatch through operations of its own, the way every
// operation of the store is built.
class ProbeDatabase : public Database
{
    Q_OBJECT

public:
    using Database::Database;

    // Queues the private slot of the same name. The slot takes the reply first, which is not
    // passed here; the other arguments must match the slot's in type and order, since they are
    // matched at run time and not by the compiler.
    OperationReply *echo(int tableId, const QString &text, const QStringList &paths,
                         const QVariantMap &parameters, const QVariantList &ids,
                         const MetaDataList &items, int value)
    {
        return invoke("echo", Q_ARG(int, tableId), Q_ARG(QString, text), Q_ARG(QStringList, paths),
                      Q_ARG(QVariantMap, parameters), Q_ARG(QVariantList, ids),
                      Q_ARG(MetaDataList, items), Q_ARG(int, value));
    }

    OperationReply *noArguments() { return invoke("noArguments"); }

    // Broken wrappers: the slot cannot be called with what they pass.
    OperationReply *mistyped() { return invoke("noArguments", Q_ARG(int, 1)); }
    OperationReply *unknownSlot() { return invoke("noSuchOperation"); }
    // The slot takes seven arguments after the reply, and one is passed.
    OperationReply *missingArguments() { return invoke("echo", Q_ARG(int, 1)); }

private slots:
    // Hands every argument back as a result under its own key, so that the caller can compare what
    // crossed the thread boundary with what it sent. finish() comes last because the caller reads
    // the results once the reply has finished.
    void echo(OperationReply *reply, int tableId, const QString &text, const QStringList &paths,
              const QVariantMap &parameters, const QVariantList &ids, const MetaDataList &items,
              int value)
    {
        reply->setResult("inDatabaseThread", QThread::currentThread() == thread());
        reply->setResult("tableId", tableId);
        reply->setResult("text", text);
        reply->setResult("paths", paths);
        reply->setResult("parameters", parameters);
        reply->setResult("ids", ids);
        // A list of a custom type has no QVariant constructor, so it is wrapped here and taken out
        // again with value<MetaDataList>().
        reply->setResult("items", QVariant::fromValue(items));
        reply->setResult("value", value);
        reply->finish();
    }

    void noArguments(OperationReply *reply)
    {
        reply->setResult("inDatabaseThread", QThread::currentThread() == thread());
        reply->finish();
    }
};

using Call = std::function<OperationReply *(ProbeDatabase &)>;
using Builder = std::function<void(const QString &)>;

// SQLite creates the file if it is missing. The inspector closes its connection on return, so the
// store later opens a file that nobody else holds. A failed check leaves just this helper, and the
// calling test runs on with the failure recorded.
void createTables(const QString &fileName, const QStringList &tables)
{
    Inspector inspector(fileName);
    for (const QString &table : tables)
        QVERIFY2(inspector.exec(QStringLiteral("CREATE TABLE %1 (id INTEGER)").arg(table)),
                 qPrintable(inspector.lastError()));
}

// The file is flushed and closed when the QFile goes out of scope. Empty bytes still create a
// file, of length zero.
void writeFile(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// The reply's finished() is posted to this thread, so it cannot have been
// delivered before this waits.
bool waitForReply(OperationReply *reply)
{
    QSignalSpy finished(reply, &OperationReply::finished);
    return finished.wait(WaitMilliseconds);
}

} // namespace

// Lets the test data tables carry these function objects as columns, which QFETCH reads back by
// type.
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(Builder)

class tst_Database : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void openInstallsNewCatalogueInMissingFolder();
    void openFailures_data();
    void openFailures();
    void refusedFilesAreLeftUnchanged_data();
    void refusedFilesAreLeftUnchanged();
    void existingFileIsCheckedByTableNamesOnly();
    void failedInstallationLeavesNoConnection();
    void secondOpenWhileOpen();
    void fileNameIsFixedWhileOpen();

    void closeWaitsForTheDatabaseThread();
    void closeOnClosedStoreDoesNothing();
    void shutdownLikeTheMainWindow();
    void destructorAfterThreadStopped();
    void warmUpsNeverOverlap();

    void closedStoreFailsEveryOperation_data();
    void closedStoreFailsEveryOperation();
    void dispatchRunsSlotInDatabaseThread();
    void dispatchKeepsQueueOrder();
    void unqueueableCallEndsItsReply_data();
    void unqueueableCallEndsItsReply();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    QString catalogue(const QString &name = QStringLiteral("KelvatroneDB.dat")) const;

    // Lives for the whole run, unlike m_dir, which init() replaces before each test function and
    // each data row.
    QTemporaryDir m_templateDir;
    QString m_template;
    QScopedPointer<QTemporaryDir> m_dir;
};

// Installing commits every statement on its own, so each test that only
// needs a catalogue gets a copy of one installed here.
void tst_Database::initTestCase()
{
    QVERIFY(m_templateDir.isValid());
    m_template = m_templateDir.filePath("template.dat");
    // Leaving the function closes this store and joins its thread, so the template is complete on
    // disk before the first copy is taken.
    Threaded<> creator(m_template);
    QVERIFY(creator->open());
}

QString tst_Database::catalogue(const QString &name) const
{
    const QString fileName = m_dir->filePath(name);
    // QFile::copy() does not overwrite, so a test may ask for a given name once. A failure ends
    // the process, because QVERIFY returns without a value and cannot be used in a function that
    // answers one.
    if (!QFile::copy(m_template, fileName))
        qFatal("Unable to copy the catalogue template");
    return fileName;
}

void tst_Database::init()
{
    // Replacing the pointer deletes the previous folder with its files, so nothing a test wrote
    // reaches the next one.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    QVERIFY(!QSqlDatabase::contains(ConnectionName));
}

// ---------------------------------------------------------------------------
// Opening

void tst_Database::openInstallsNewCatalogueInMissingFolder()
{
    const QString fileName = path("a/b/c/KelvatroneDB.dat");
    Threaded<> store(fileName);
    SignalCounter opened(store.db, &Database::opened);
    SignalCounter namesChanged(store.db, &Database::tableDisplayNamesChanged);

    QVERIFY(store->open());
    QVERIFY(store->isOpen());
    QVERIFY(!store->hasError());
    QVERIFY(store->errorString().isEmpty());
    QVERIFY(QFileInfo(fileName).isFile());
    // The signal comes from the store's thread and is queued to this one, so the count can still
    // be 0 when open() has returned.
    QVERIFY(opened.waitFor(1));
    QVERIFY(namesChanged.waitFor(1));
    // A new catalogue answers a list with one empty name; an empty list is what a store that is
    // not open answers.
    QCOMPARE(store->tableDisplayNames(), QStringList{QString()});

    store->close();
    Inspector inspector(fileName);
    // The pattern leaves out the Settings table, so the count is that of the record tables alone.
    QCOMPARE(inspector.column("SELECT count(*) FROM sqlite_master WHERE type='table' AND "
                              "name LIKE 'MetaData%'").value(0).toInt(),
             Database::TablesCount);
}

void tst_Database::openFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Builder>("builder");
    QTest::addColumn<QString>("error");

    QTest::newRow("no file name") << QString() << Builder([](const QString &) {})
                                  << "Database file is not specified";
    QTest::newRow("parent is a file")
        << "plain/KelvatroneDB.dat"
        << Builder([](const QString &fileName) {
               // For "plain/KelvatroneDB.dat" this writes a file called "plain" where the store
               // needs a folder, so the path below it can neither be created nor opened.
               writeFile(QFileInfo(fileName).absolutePath(), "text");
           })
        << "Can't open database: ";
}

void tst_Database::openFailures()
{
    QFETCH(QString, name);
    QFETCH(Builder, builder);
    QFETCH(QString, error);

    // path() of an empty name would answer the folder itself, which is a different case from no
    // file name at all.
    const QString fileName = name.isEmpty() ? QString() : path(name);
    builder(fileName);
    Threaded<> store(fileName);
    QVERIFY(!store->open());
    QVERIFY(!store->isOpen());
    QVERIFY(store->hasError());
    // Compared by its beginning, as the text after "Can't open database: " may come from the
    // driver and vary.
    QVERIFY2(store->errorString().startsWith(error), qPrintable(store->errorString()));
    QVERIFY(store->tableDisplayNames().isEmpty());

    // The same object opens a good file afterwards, and forgets the error.
    store->setFileName(catalogue());
    QVERIFY(store->open());
    QVERIFY(!store->hasError());
    QVERIFY(store->errorString().isEmpty());
}

void tst_Database::refusedFilesAreLeftUnchanged_data()
{
    QTest::addColumn<Builder>("builder");

    const QStringList records = recordTableNames();
    QTest::newRow("MetaData15 missing") << Builder([records](const QString &fileName) {
        // mid() drops the last name, so with 15 record tables MetaData1 to MetaData14 remain, and
        // Settings is present.
        createTables(fileName, records.mid(0, records.size() - 1) << "Settings");
    });
    QTest::newRow("Settings missing") << Builder([records](const QString &fileName) {
        createTables(fileName, records);
    });
    // SQLite ignores case in table names and would answer a query on Settings from this table, yet
    // the store must refuse the file: its check of the names is case-sensitive.
    QTest::newRow("settings in lower case") << Builder([records](const QString &fileName) {
        createTables(fileName, QStringList(records) << "settings");
    });
    QTest::newRow("metadata7 in lower case") << Builder([records](const QString &fileName) {
        QStringList tables = records;
        // The list starts with MetaData1, so index 6 is MetaData7.
        tables[6] = "metadata7";
        createTables(fileName, tables << "Settings");
    });
    // SQLite takes an empty file for a valid database without tables. The store must not treat it
    // as a new catalogue and install into it, which the hash would show.
    QTest::newRow("zero bytes") << Builder([](const QString &fileName) {
        writeFile(fileName, QByteArray());
    });
    QTest::newRow("text file") << Builder([](const QString &fileName) {
        writeFile(fileName, QByteArray("Not a catalogue at all.\n").repeated(400));
    });
}

void tst_Database::refusedFilesAreLeftUnchanged()
{
    QFETCH(Builder, builder);

    const QString fileName = path("KelvatroneDB.dat");
    builder(fileName);
    const QByteArray hash = fileHash(fileName);
    // The listing catches what the hash cannot: a journal or other file left beside the catalogue.
    const QStringList filesBefore = QDir(m_dir->path()).entryList(QDir::Files);

    {
        // The inner scope destroys the store before the file is compared, so writes made while
        // closing would be noticed too.
        Threaded<> store(fileName);
        QVERIFY(!store->open());
        QCOMPARE(store->errorString(), QStringLiteral("Invalid database structure"));
        QVERIFY(!store->isOpen());
        QVERIFY(!QSqlDatabase::contains(ConnectionName));
    }
    QCOMPARE(fileHash(fileName), hash);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), filesBefore);
}

// Catalogues made before the current schema still open: no column or index
// is examined, and nothing is installed over an existing file.
void tst_Database::existingFileIsCheckedByTableNamesOnly()
{
    const QString fileName = path("KelvatroneDB.dat");
    createTables(fileName, recordTableNames() << "Settings");
    {
        Threaded<> store(fileName);
        QVERIFY(store->open());
    }
    Inspector inspector(fileName);
    QCOMPARE(inspector.rows("PRAGMA table_info(MetaData1)").size(), 1);
    QCOMPARE(inspector.column("SELECT count(*) FROM sqlite_master WHERE type='index'").value(0).toInt(), 0);
}

void tst_Database::failedInstallationLeavesNoConnection()
{
    // A folder where SQLite wants its journal makes the first write fail.
    const QString fileName = path("broken/KelvatroneDB.dat");
    // mkpath() makes the folder "broken" as well, but not the catalogue, so the store finds no
    // file and goes on to install one.
    QVERIFY(QDir().mkpath(fileName + "-journal"));

    Threaded<> store(fileName);
    // Has to be announced before the call that logs it. It is also a check, since the test fails
    // if the message never comes.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Unable to create MetaData table: "));
    QVERIFY(!store->open());
    QCOMPARE(store->errorString(), QStringLiteral("Database installation failed"));
    QVERIFY(!store->isOpen());
    QVERIFY(!QSqlDatabase::contains(ConnectionName));

    store->setFileName(catalogue());
    QVERIFY(store->open());
    QVERIFY(store->errorString().isEmpty());
}

void tst_Database::secondOpenWhileOpen()
{
    Threaded<> store(catalogue());
    QVERIFY(store->open());
    QTest::ignoreMessage(QtWarningMsg, "Database is already opened");
    // The refusal is answered and logged but not kept as an error, and the connection that is
    // already open stays in use.
    QVERIFY(!store->open());
    QVERIFY(store->isOpen());
    QVERIFY(!store->hasError());
}

void tst_Database::fileNameIsFixedWhileOpen()
{
    const QString fileName = catalogue();
    Threaded<> store(fileName);
    QVERIFY(store->open());
    QTest::ignoreMessage(QtWarningMsg, "Unable to set file name: Database is open");
    store->setFileName(path("other.dat"));
    QCOMPARE(store->fileName(), fileName);

    store->close();
    store->setFileName(path("other.dat"));
    QCOMPARE(store->fileName(), path("other.dat"));
}

// ---------------------------------------------------------------------------
// Closing and destruction

void tst_Database::closeWaitsForTheDatabaseThread()
{
    Threaded<> store(catalogue());
    SignalCounter namesChanged(store.db, &Database::tableDisplayNamesChanged);
    QVERIFY(store->open());
    // Waits for the signal of the first open, so that a late delivery cannot be mistaken for the
    // one expected after reopening, where the count must reach 2.
    QVERIFY(namesChanged.waitFor(1));

    SignalCounter closed(store.db, &Database::closed);
    std::atomic<QThread *> emittingThread{nullptr};
    // A direct connection runs the lambda in whichever thread emits, here the store's, while this
    // thread reads the result; hence the atomic.
    QObject::connect(store.db, &Database::closed, store.db,
                     [&] { emittingThread = QThread::currentThread(); }, Qt::DirectConnection);

    store->close();
    // Posted before close() started waiting, so already delivered.
    QCOMPARE(closed.count, 1);
    QCOMPARE(emittingThread.load(), &store.thread);
    QVERIFY(!store->isOpen());
    QVERIFY(store->tableDisplayNames().isEmpty());
    // Without loaded names a single table falls back to "Table" and its id, although the list of
    // names is empty.
    QCOMPARE(store->tableDisplayName(3), QStringLiteral("Table3"));
    QVERIFY(!QSqlDatabase::contains(ConnectionName));

    // Opens anew after a close.
    QVERIFY(store->open());
    QVERIFY(namesChanged.waitFor(2));
    QCOMPARE(store->tableDisplayNames(), QStringList{QString()});
}

void tst_Database::closeOnClosedStoreDoesNothing()
{
    Threaded<> store(catalogue());
    SignalCounter closed(store.db, &Database::closed);
    // Closing before the first open must emit nothing. Of the three calls to close() in this test,
    // the one that follows open() is the one that counts.
    store->close();
    QVERIFY(store->open());
    store->close();
    store->close();
    // Delivers signals still queued to this thread, so that a surplus closed() would show in the
    // count.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(closed.count, 1);
}

void tst_Database::shutdownLikeTheMainWindow()
{
    Threaded<> store(catalogue());
    QVERIFY(store->open());
    // The QThread object belongs to this thread, so quit() is queued here and must be delivered
    // while close() waits for the store. The wait() below handles no events and would otherwise
    // run into its time limit.
    QObject::connect(store.db, &Database::closed, &store.thread, &QThread::quit);
    store->close();
    QVERIFY(store.thread.wait(WaitMilliseconds));
    QVERIFY(!store->isOpen());
}

void tst_Database::destructorAfterThreadStopped()
{
    const QString fileName = catalogue();
    {
        Threaded<> store(fileName);
        QVERIFY(store->open());
        store.stopThread();
        QVERIFY(store->isOpen());
        // The store's thread has ended, so the object may be deleted from here, still open.
        // Clearing the pointer keeps the destructor of Threaded from deleting it a second time.
        delete store.db;
        store.db = nullptr;
        QVERIFY(!QSqlDatabase::contains(ConnectionName));
    }
    // Opening the file again shows that the deleted store left no lock on it.
    Threaded<> again(fileName);
    QVERIFY(again->open());
}

// The warm-up is the only reader that opens the file read-only, so each of
// its reads ends with one IN_CLOSE_NOWRITE; the last open of the file is
// that of the second warm-up.
void tst_Database::warmUpsNeverOverlap()
{
    const QString fileName = catalogue();
    // Non-blocking, so that the read loop below ends once the queue is empty instead of waiting
    // for more. The watch is set after the copy was made, which keeps the copy's own events out.
    const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watcher >= 0);
    QVERIFY(inotify_add_watch(watcher, QFile::encodeName(fileName).constData(),
                              IN_OPEN | IN_CLOSE_NOWRITE | IN_CLOSE_WRITE) >= 0);
    {
        Threaded<> store(fileName);
        QVERIFY(store->open());
        store->close();
        QVERIFY(store->open());
        // Leaving the scope closes and destroys the store, which waits for
        // the last warm-up.
    }

    QVector<quint32> events;
    // The bytes are read as inotify_event structures, which need their alignment.
    alignas(inotify_event) char buffer[65536];
    for (;;) {
        const ssize_t count = read(watcher, buffer, sizeof buffer);
        if (count <= 0)
            break;
        for (const char *p = buffer; p < buffer + count;) {
            const auto *event = reinterpret_cast<const inotify_event *>(p);
            events << event->mask;
            // Events vary in size: the fixed part is followed by len bytes of name, and the next
            // event starts after both.
            p += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watcher);

    QCOMPARE(events.count(IN_CLOSE_NOWRITE), 2);
    int lastOpen = -1;
    for (int i = 0; i < events.size(); ++i) {
        if (events.at(i) & IN_OPEN)
            lastOpen = i;
    }
    QVERIFY(lastOpen >= 0);
    // Two warm-ups in turn give open, close, open, close: the first close at index 1 comes before
    // the last open at index 2. An overlap of open, open, close, close would have them at 2 and 1
    // and fail.
    QVERIFY2(events.indexOf(IN_CLOSE_NOWRITE) < lastOpen,
             "the second warm-up started before the first had ended");
}

// ---------------------------------------------------------------------------
// Dispatch

void tst_Database::closedStoreFailsEveryOperation_data()
{
    // The rows hold functions rather than replies because the store they are called on is made
    // later, by the test itself.
    QTest::addColumn<Call>("call");

    // One row per public operation of the store.
    QTest::newRow("queued operation") << Call([](ProbeDatabase &db) {
        return db.echo(1, "text", {"/a"}, {}, {1}, {}, 2);
    });
    QTest::newRow("operation without arguments") << Call([](ProbeDatabase &db) {
        return db.noArguments();
    });
    QTest::newRow("getRowsCount") << Call([](ProbeDatabase &db) {
        return db.getRowsCount(1, {{"lookup", "door"}});
    });
    QTest::newRow("pullMetaData") << Call([](ProbeDatabase &db) {
        return db.pullMetaData(1, {{"limit", 50}});
    });
    QTest::newRow("pushMetaData, list") << Call([](ProbeDatabase &db) {
        // The explicit list type selects the overload for several records; the next row passes a
        // bare MetaData to reach the other one.
        return db.pushMetaData(1, MetaDataList{MetaData(QVariantMap{{"filePath", "/a"}})});
    });
    QTest::newRow("pushMetaData, one record") << Call([](ProbeDatabase &db) {
        return db.pushMetaData(1, MetaData(QVariantMap{{"filePath", "/a"}}));
    });
    QTest::newRow("deleteMetaData") << Call([](ProbeDatabase &db) {
        return db.deleteMetaData(1, {1, 2});
    });
    QTest::newRow("setMetaDataPlaylist") << Call([](ProbeDatabase &db) {
        return db.setMetaDataPlaylist(1, {1, 2}, 1);
    });
    QTest::newRow("lookupMetaDataRow") << Call([](ProbeDatabase &db) {
        return db.lookupMetaDataRow(1, 1, {});
    });
    QTest::newRow("clearTable") << Call([](ProbeDatabase &db) { return db.clearTable(1); });
    QTest::newRow("rebuild") << Call([](ProbeDatabase &db) { return db.rebuild(); });
}

void tst_Database::closedStoreFailsEveryOperation()
{
    QFETCH(Call, call);

    // The store is never opened and its file does not exist, so the last check can show that a
    // failing operation creates none.
    Threaded<ProbeDatabase> store(path("KelvatroneDB.dat"));
    QScopedPointer<OperationReply> reply(call(*store.db));
    QVERIFY(reply->hasError());
    QVERIFY(reply->isFinished());
    QCOMPARE(reply->errorString(), QStringLiteral("Database is not opened"));

    // Connected only after the call returned, and still told.
    QSignalSpy error(reply.data(), &OperationReply::error);
    QSignalSpy finished(reply.data(), &OperationReply::finished);
    // The reply was finished on return, but its signals are posted, so spies attached afterwards
    // still see them. Waiting for finished() is enough for both, as error() must have arrived by
    // then.
    QVERIFY(finished.wait(WaitMilliseconds));
    QCOMPARE(error.count(), 1);
    QCOMPARE(finished.count(), 1);
    QVERIFY(!QFileInfo::exists(path("KelvatroneDB.dat")));
}

void tst_Database::dispatchRunsSlotInDatabaseThread()
{
    Threaded<ProbeDatabase> store(catalogue());
    QVERIFY(store->open());

    QVariantMap record;
    // Larger than 2147483647, so an id cut to 32 bits anywhere on the way would not compare equal.
    record.insert("id", 3000000000LL);
    record.insert("filePath", "/Rain/Drops.wav");
    const MetaData item(record);
    const QVariantMap parameters{{"lookup", "rain"}, {"offset", 50}};

    // Declared after the store, so the reply is destroyed first, while the store still exists.
    QScopedPointer<OperationReply> reply(
        store->echo(7, QString::fromUtf8("Grüße"), {"/a", "/b"}, parameters, {1, 2, 3}, {item}, -4));
    QVERIFY(waitForReply(reply.data()));
    QVERIFY(!reply->hasError());
    QCOMPARE(reply->result("inDatabaseThread").toBool(), true);
    QCOMPARE(reply->result("tableId").toInt(), 7);
    QCOMPARE(reply->result("text").toString(), QString::fromUtf8("Grüße"));
    QCOMPARE(reply->result("paths").toStringList(), QStringList({"/a", "/b"}));
    QCOMPARE(reply->result("parameters").toMap(), parameters);
    QCOMPARE(reply->result("ids").toList(), QVariantList({1, 2, 3}));
    const MetaDataList items = reply->result("items").value<MetaDataList>();
    QCOMPARE(items.size(), 1);
    QVERIFY(items.first() == item);
    QCOMPARE(items.first().id(), 3000000000LL);
    QCOMPARE(reply->result("value").toInt(), -4);
}

void tst_Database::dispatchKeepsQueueOrder()
{
    Threaded<ProbeDatabase> store(catalogue());
    QVERIFY(store->open());

    // The replies are kept until the end of the test, since deleting one would drop its finished()
    // signal. QScopedPointer cannot be moved and so does not fit into a vector.
    std::vector<std::unique_ptr<OperationReply>> replies;
    QStringList order;
    for (int i = 0; i < 20; ++i) {
        replies.emplace_back(store->echo(i, {}, {}, {}, {}, {}, 0));
        // Connecting after the call misses nothing: finished() is posted to this thread, which
        // handles no events until the wait below. The lambda copies i, so each reply reports its
        // own number.
        QObject::connect(replies.back().get(), &OperationReply::finished, [&order, i] {
            order << QString::number(i);
        });
    }
    QVERIFY(QTest::qWaitFor([&] { return order.size() == 20; }, WaitMilliseconds));
    QStringList expected;
    for (int i = 0; i < 20; ++i)
        expected << QString::number(i);
    QCOMPARE(order, expected);
}

void tst_Database::unqueueableCallEndsItsReply_data()
{
    QTest::addColumn<Call>("call");
    QTest::newRow("argument of the wrong type")
        << Call([](ProbeDatabase &db) { return db.mistyped(); });
    QTest::newRow("arguments missing")
        << Call([](ProbeDatabase &db) { return db.missingArguments(); });
    QTest::newRow("no such slot")
        << Call([](ProbeDatabase &db) { return db.unknownSlot(); });
}

void tst_Database::unqueueableCallEndsItsReply()
{
    QFETCH(Call, call);

    Threaded<ProbeDatabase> store(catalogue());
    QVERIFY(store->open());

    // Qt warns first about the slot it cannot match, then the store reports that it could not
    // queue the call; both messages are required.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^QMetaObject::invokeMethod: No such method"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Unable to queue database operation"));
    QScopedPointer<OperationReply> reply(call(*store.db));
    // A call that never reached the queue must still deliver finished(), or a caller waiting for
    // its reply would wait for ever.
    QVERIFY(waitForReply(reply.data()));
    QCOMPARE(reply->errorString(), QStringLiteral("Unable to queue database operation"));

    // The store itself goes on working.
    QScopedPointer<OperationReply> next(store->noArguments());
    QVERIFY(waitForReply(next.data()));
    QVERIFY(!next->hasError());
}

// Runs the tests under a QCoreApplication, which supplies the event loop that queued signals need
// without requiring a display.
QTEST_GUILESS_MAIN(tst_Database)
#include "tst_Database.moc"
