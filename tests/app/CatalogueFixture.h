#ifndef TESTS_APP_CATALOGUEFIXTURE_H
#define TESTS_APP_CATALOGUEFIXTURE_H

// A record catalogue for the application tests: a template catalogue with
// generated records, made once per test case, a fresh copy of it for each
// test, the store opened on that copy in a thread of its own, and a gate
// that holds the store's thread so that replies can be kept back without
// any timing.
//
// The records go in by one bulk insert on a connection of the fixture's
// own, not through the record writer: tens of thousands of rows take well
// under a second that way.

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSharedPointer>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>

#include <sqlite3.h>

#include <functional>

#include "database/Database.h"
#include "database/MetaDataColumns.h"
#include "tests/database/DatabaseTestSupport.h"

namespace CatalogueFixture {

using RecordGenerator = std::function<QVariantMap(int tableId, int index, int count)>;

// The default generated records. Record i (from 0; its id is i + 1 in a
// fresh table) of a table of count records:
// - path "/sfx/T<table id>/Folder<i / 1000>/File<i>.wav", numbers
//   zero-padded, so the path and the name order is the id order;
// - library by i % 4: "Foley", "Ambience", "Weapons" and empty;
// - description by i % 5 (see descriptionWords()) followed by " take <i>";
// - duration (i % 600) + 0.5 seconds, rating i % 101;
// - playlist 1 when i % 10 == 0, 2 when i % 10 == 5, else 0;
// - scan time 2000 for the last lastScanned(count) records, else 1000.
inline QStringList libraries()
{
    return {QStringLiteral("Foley"), QStringLiteral("Ambience"), QStringLiteral("Weapons"), QStringLiteral("")};
}

inline QStringList descriptionWords()
{
    return {QStringLiteral("door slam"), QStringLiteral("wind gust"), QStringLiteral("metal door creak"),
            QStringLiteral("rain on roof"), QStringLiteral("footsteps gravel")};
}

inline int lastScanned(int count)
{
    return qMin(count, 100);
}

inline QString generatedFileName(int i)
{
    return QStringLiteral("File%1.wav").arg(i, 6, 10, QLatin1Char('0'));
}

inline QString generatedFilePath(int tableId, int i)
{
    return QStringLiteral("/sfx/T%1/Folder%2/%3")
        .arg(tableId)
        .arg(i / 1000, 3, 10, QLatin1Char('0'))
        .arg(generatedFileName(i));
}

inline QVariantMap generatedRecord(int tableId, int i, int count)
{
    using namespace MetaDataColumns;
    return {{FilePath, generatedFilePath(tableId, i)},
            {FileName, generatedFileName(i)},
            {FileType, QStringLiteral("wav")},
            {Library, libraries().at(i % 4)},
            {Description, QStringLiteral("%1 take %2").arg(descriptionWords().at(i % 5)).arg(i)},
            {Duration, (i % 600) + 0.5},
            {Rating, double(i % 101)},
            {SampleRate, 48000},
            {ChannelsCount, 2},
            {BitsPerSample, 24},
            {OriginReference, QString()},
            {Artist, QString()},
            {Title, QString()},
            {Album, QString()},
            {Comments, QString()},
            {Genre, QString()},
            {Year, QString()},
            {Bitrate, QString()},
            {Playlist, i % 10 == 0 ? 1 : (i % 10 == 5 ? 2 : 0)},
            {ScanTimestamp, i >= count - lastScanned(count) ? 2000 : 1000}};
}

// Puts count records into a record table of an installed catalogue that
// no store has open. Answers the error text, empty on success.
inline QString insertRecords(const QString &fileName, int tableId, int count,
                             const RecordGenerator &generator = generatedRecord)
{
    static int connections = 0;
    const QString name = QStringLiteral("CatalogueFixture%1").arg(++connections);
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(fileName);
        if (!db.open())
            return db.lastError().text();
        QSqlQuery query(db);
        query.exec(QStringLiteral("PRAGMA journal_mode=OFF"));
        query.exec(QStringLiteral("PRAGMA synchronous=OFF"));
        // The table and its indexes stay in memory while they grow.
        query.exec(QStringLiteral("PRAGMA cache_size=-131072"));
        query.exec(QStringLiteral("BEGIN"));
        const QStringList columns = MetaDataColumns::all().mid(1); // the id is the table's
        QStringList placeholders;
        for (const QString &column : columns)
            placeholders << QLatin1Char(':') + column;
        QSqlQuery insert(db);
        if (!insert.prepare(QStringLiteral("INSERT INTO MetaData%1 (%2) VALUES (%3)")
                                .arg(tableId)
                                .arg(columns.join(QLatin1Char(',')), placeholders.join(QLatin1Char(','))))) {
            error = insert.lastError().text();
        }
        for (int i = 0; error.isEmpty() && i < count; ++i) {
            const QVariantMap record = generator(tableId, i, count);
            for (const QString &column : columns)
                insert.bindValue(QLatin1Char(':') + column, record.value(column));
            if (!insert.exec())
                error = QStringLiteral("record %1: %2").arg(i).arg(insert.lastError().text());
        }
        insert.finish();
        if (!query.exec(error.isEmpty() ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK")) && error.isEmpty())
            error = query.lastError().text();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

// A store in its own thread, opened on a catalogue file, and torn down the
// way the main window does it: closed, its thread joined, then deleted.
class Store : public DatabaseTest::Threaded<Database>
{
public:
    explicit Store(const QString &fileName)
        : Threaded(fileName)
        , opened(db->open())
    {
    }

    bool opened;
};

// The template: an installed catalogue with generated records, made once
// (from initTestCase()), and a fresh copy of it for each test.
class Catalogue
{
public:
    // counts: records per table id.
    bool create(const QMap<int, int> &counts, const RecordGenerator &generator = generatedRecord)
    {
        if (!m_templateDir.isValid())
            return false;
        m_template = m_templateDir.filePath(QStringLiteral("template.dat"));
        {
            Store installer(m_template);
            if (!installer.opened)
                return false;
        }
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            m_error = insertRecords(m_template, it.key(), it.value(), generator);
            if (!m_error.isEmpty())
                return false;
        }
        return true;
    }

    QString error() const { return m_error; }

    // A fresh copy in a new folder (the previous copy and its folder are
    // removed); empty when it could not be made.
    QString copy()
    {
        m_copyDir.reset(new QTemporaryDir);
        if (!m_copyDir->isValid())
            return QString();
        const QString fileName = m_copyDir->filePath(QStringLiteral("KelvatroneDB.dat"));
        return QFile::copy(m_template, fileName) ? fileName : QString();
    }

private:
    QTemporaryDir m_templateDir;
    QString m_template;
    QString m_error;
    QScopedPointer<QTemporaryDir> m_copyDir;
};

// Holds the store's thread: operations queued while it is held wait, in
// their order, until it is released. Released at the latest when the gate
// goes.
class StoreGate
{
public:
    explicit StoreGate(Database *db)
        : m_db(db)
        , m_released(new QSemaphore)
    {
    }

    ~StoreGate() { release(); }

    void hold()
    {
        if (m_held)
            return;
        m_held = true;
        // The semaphore is shared: the store may take it after the gate went.
        const QSharedPointer<QSemaphore> released = m_released;
        QMetaObject::invokeMethod(
            m_db, [released] { released->acquire(); }, Qt::QueuedConnection);
    }

    void release()
    {
        if (!m_held)
            return;
        m_held = false;
        m_released->release();
    }

    bool isHeld() const { return m_held; }

private:
    Database *m_db;
    QSharedPointer<QSemaphore> m_released;
    bool m_held = false;
};

// Waits until the store has run everything queued so far, then delivers
// the notifications of the replies it has finished.
inline void drainStore(Database *db)
{
    QMetaObject::invokeMethod(
        db, [] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The statements the store runs on its connection, as SQLite traces them
// (placeholders unexpanded): which reads a component asked for, counted
// rather than guessed. Only statements on record tables are kept. A test
// that uses it links SQLite.
class StatementLog
{
public:
    explicit StatementLog(Database *db)
        : m_db(db)
        , m_shared(new Shared)
    {
        Shared *shared = m_shared.data();
        QMetaObject::invokeMethod(
            db, [shared] { shared->installed = setTrace(shared); }, Qt::BlockingQueuedConnection);
    }

    // The trace is taken off in the store's thread when it gets there (the
    // store may be held just now); the log's state lives until then.
    ~StatementLog()
    {
        if (!m_shared->installed || !m_db->isOpen() || !m_db->thread()->isRunning())
            return;
        const QSharedPointer<Shared> shared = m_shared;
        QMetaObject::invokeMethod(
            m_db, [shared] { setTrace(nullptr); }, Qt::QueuedConnection);
    }

    bool isInstalled() const { return m_shared->installed; }

    QStringList statements() const
    {
        QMutexLocker locker(&m_shared->lock);
        return m_shared->statements;
    }

    void clear()
    {
        QMutexLocker locker(&m_shared->lock);
        m_shared->statements.clear();
    }

    // The statements that read pages of records or of one field.
    QStringList pageReads() const
    {
        QStringList reads;
        for (const QString &statement : statements()) {
            if (statement.startsWith(QLatin1String("SELECT ")) && !statement.contains(QLatin1String("COUNT(*)")))
                reads << statement;
        }
        return reads;
    }

    int countReads() const
    {
        int count = 0;
        for (const QString &statement : statements())
            count += statement.startsWith(QLatin1String("SELECT COUNT(*)")) ? 1 : 0;
        return count;
    }

    // The OFFSET of each page read in order (0 for none), and its LIMIT.
    QList<int> pageOffsets() const { return numbersAfter(QStringLiteral("OFFSET"), 0); }
    QList<int> pageLimits() const { return numbersAfter(QStringLiteral("LIMIT"), -1); }

private:
    struct Shared
    {
        bool installed = false;
        QMutex lock;
        QStringList statements;
    };

    static bool setTrace(Shared *shared)
    {
        const QSqlDatabase connection = QSqlDatabase::database(QStringLiteral("MetaDatabase"), false);
        const QVariant handle = connection.driver() ? connection.driver()->handle() : QVariant();
        if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
            return false;
        sqlite3 *db = *static_cast<sqlite3 *const *>(handle.constData());
        return sqlite3_trace_v2(db, shared ? SQLITE_TRACE_STMT : 0, shared ? &trace : nullptr, shared) == SQLITE_OK;
    }

    static int trace(unsigned, void *context, void *statement, void *)
    {
        const QString text = QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt *>(statement)));
        if (!text.contains(QLatin1String("FROM MetaData")))
            return 0;
        auto *shared = static_cast<Shared *>(context);
        QMutexLocker locker(&shared->lock);
        shared->statements << text;
        return 0;
    }

    QList<int> numbersAfter(const QString &keyword, int missing) const
    {
        const QRegularExpression number(QStringLiteral("\\b%1 (\\d+)").arg(keyword));
        QList<int> numbers;
        for (const QString &statement : pageReads()) {
            const QRegularExpressionMatch match = number.match(statement);
            numbers << (match.hasMatch() ? match.captured(1).toInt() : missing);
        }
        return numbers;
    }

    Database *m_db;
    QSharedPointer<Shared> m_shared;
};

} // namespace CatalogueFixture

#endif // TESTS_APP_CATALOGUEFIXTURE_H
