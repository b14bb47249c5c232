#ifndef DATABASETESTSUPPORT_H
#define DATABASETESTSUPPORT_H

// Helpers shared by the catalogue store tests.

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QMetaObject>
#include <QPair>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <functional>

#include "database/Database.h"
#include "foundation/OperationReply.h"

namespace DatabaseTest {

const int WaitMilliseconds = 30000;

// A Database (or subclass) living in its own thread, set up and torn down
// the way the main window does it: moved, started, closed from this
// thread, the thread joined, then the object deleted.
template<typename T = Database>
class Threaded
{
public:
    explicit Threaded(const QString &fileName)
        : db(new T(fileName))
    {
        db->moveToThread(&thread);
        thread.start();
    }

    ~Threaded()
    {
        if (db) {
            // A test may have stopped the thread already; a close queued to
            // it then would wait for ever.
            if (thread.isRunning())
                db->close();
            stopThread();
            delete db;
        }
        // open() releases its reply with a deferred delete.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void stopThread()
    {
        thread.quit();
        thread.wait();
    }

    T *operator->() const { return db; }

    QThread thread;
    T *db;
};

// Counts a signal of an object in another thread; the count is kept in
// this thread (queued delivery), so reading it needs no lock.
class SignalCounter : public QObject
{
public:
    template<typename Sender, typename Signal>
    SignalCounter(Sender *sender, Signal signal)
    {
        connect(sender, signal, this, [this] { ++count; });
    }

    bool waitFor(int expected)
    {
        return QTest::qWaitFor([&] { return count >= expected; }, WaitMilliseconds);
    }

    int count = 0;
};

// An independent connection to a catalogue file, in the test's thread.
class Inspector
{
public:
    explicit Inspector(const QString &fileName)
        : m_name(QStringLiteral("Inspector%1").arg(++counter()))
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(fileName);
        m_db.open();
    }

    ~Inspector()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }

    bool isOpen() const { return m_db.isOpen(); }

    // Runs one statement; answers the first column of every row.
    QVariantList column(const QString &statement, bool *ok = nullptr)
    {
        QSqlQuery query(m_db);
        const bool done = query.exec(statement);
        if (ok)
            *ok = done;
        if (!done)
            m_lastError = query.lastError().text();
        QVariantList values;
        while (query.next())
            values << query.value(0);
        return values;
    }

    // Runs one statement; answers every row as a list of its columns.
    QList<QVariantList> rows(const QString &statement)
    {
        QSqlQuery query(m_db);
        QList<QVariantList> result;
        if (!query.exec(statement)) {
            m_lastError = query.lastError().text();
            return result;
        }
        while (query.next()) {
            QVariantList row;
            for (int i = 0; i < query.record().count(); ++i)
                row << query.value(i);
            result << row;
        }
        return result;
    }

    bool exec(const QString &statement, const QVariantMap &bindings = QVariantMap())
    {
        QSqlQuery query(m_db);
        query.prepare(statement);
        for (auto it = bindings.cbegin(); it != bindings.cend(); ++it)
            query.bindValue(it.key(), it.value());
        if (query.exec())
            return true;
        m_lastError = query.lastError().text();
        return false;
    }

    QString lastError() const { return m_lastError; }

private:
    static int &counter()
    {
        static int value = 0;
        return value;
    }

    QString m_name;
    QSqlDatabase m_db;
    QString m_lastError;
};

// An empty catalogue made once per test case, and a fresh copy of it for
// each test function: copying is much quicker than installing the schema.
class CatalogueTemplate
{
public:
    // Creates the template; call from initTestCase().
    bool create()
    {
        if (!m_templateDir.isValid())
            return false;
        m_template = m_templateDir.filePath(QStringLiteral("template.dat"));
        Threaded<> creator(m_template);
        return creator->open();
    }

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
    QScopedPointer<QTemporaryDir> m_copyDir;
};

// Every row of a record table in id order, one line each, "|" between the
// columns and NULL for a null value: for showing that nothing moved.
inline QString tableText(const QString &fileName, int tableId = 1)
{
    Inspector inspector(fileName);
    QStringList rows;
    const QString statement = QStringLiteral("SELECT * FROM MetaData%1 ORDER BY id").arg(tableId);
    for (const QVariantList &row : inspector.rows(statement)) {
        QStringList values;
        for (const QVariant &value : row)
            values << (value.isNull() ? QStringLiteral("NULL") : value.toString());
        rows << values.join(QLatin1Char('|'));
    }
    return rows.join(QLatin1Char('\n'));
}

inline QByteArray fileHash(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

inline QStringList recordTableNames()
{
    QStringList names;
    for (int tableId = 1; tableId <= Database::TablesCount; ++tableId)
        names << QStringLiteral("MetaData%1").arg(tableId);
    return names;
}

using Progress = QList<QPair<int, int>>;

// Everything an operation's reply told, once it has ended.
struct Outcome
{
    bool ended = false;
    int finishedCount = 0;
    QString error;
    QStringList warnings;
    int warningSignals = 0;
    Progress progress;
    QVariantMap results;
};

// Waits for the operation to end; meanwhile runs once the reply is watched.
inline Outcome run(OperationReply *started, const std::function<void(OperationReply *)> &meanwhile = {},
                   int waitMilliseconds = 120000)
{
    QScopedPointer<OperationReply> reply(started);
    Outcome outcome;
    QObject::connect(reply.data(), &OperationReply::progress,
                     [&outcome](int value, int total) { outcome.progress << qMakePair(value, total); });
    QObject::connect(reply.data(), QOverload<const QStringList &>::of(&OperationReply::warnings),
                     [&outcome] { ++outcome.warningSignals; });
    QSignalSpy finished(reply.data(), &OperationReply::finished);
    if (meanwhile)
        meanwhile(reply.data());
    outcome.ended = finished.count() > 0 || finished.wait(waitMilliseconds);
    QCoreApplication::processEvents();
    outcome.finishedCount = finished.count();
    outcome.error = reply->errorString();
    outcome.warnings = reply->warnings();
    outcome.results = reply->results();
    return outcome;
}

// Runs statements on the store's connection, in the store's thread, after
// everything queued before them. Answers the first error, empty when all ran.
inline QString execOnStore(Database *db, const QStringList &statements)
{
    QString error;
    QMetaObject::invokeMethod(
        db,
        [&] {
            QSqlQuery query(QSqlDatabase::database(QStringLiteral("MetaDatabase"), false));
            for (const QString &statement : statements) {
                if (!query.exec(statement)) {
                    error = statement + QStringLiteral(": ") + query.lastError().text();
                    return;
                }
            }
        },
        Qt::BlockingQueuedConnection);
    return error;
}

} // namespace DatabaseTest

#endif // DATABASETESTSUPPORT_H
