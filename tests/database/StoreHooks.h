#ifndef STOREHOOKS_H
#define STOREHOOKS_H

// Reaching into a running store from the tests: statements on its own
// connection, in its own thread, and a trigger that cancels an operation
// from inside its transaction at a chosen row, so that a cancel lands in
// the middle of a walk without any timing.

#include <QCoreApplication>
#include <QMetaObject>
#include <QPair>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <atomic>
#include <functional>

#include "database/Database.h"
#include "foundation/OperationReply.h"

namespace DatabaseTest {

using Progress = QList<QPair<int, int>>;

// What a walk over count rows in pages of pageSize reports: no total yet,
// the count, then the rows done after each page.
inline Progress walkProgress(int count, int pageSize)
{
    Progress progress{{0, -1}, {0, count}};
    for (int done = pageSize; done < count + pageSize; done += pageSize)
        progress << qMakePair(qMin(done, count), count);
    return progress;
}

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

inline Outcome run(OperationReply *started, int waitMilliseconds = 120000)
{
    QScopedPointer<OperationReply> reply(started);
    Outcome outcome;
    QObject::connect(reply.data(), &OperationReply::progress,
                     [&outcome](int value, int total) { outcome.progress << qMakePair(value, total); });
    QObject::connect(reply.data(), QOverload<const QStringList &>::of(&OperationReply::warnings),
                     [&outcome] { ++outcome.warningSignals; });
    QSignalSpy finished(reply.data(), &OperationReply::finished);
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

// A TEMP trigger on the store's connection cancels the watched reply when
// the given event on a record table meets the condition, for example
// ("AFTER UPDATE ON MetaData1", "new.id = 150").
class CancelTrigger
{
public:
    CancelTrigger(Database *db, const QString &event, const QString &condition)
        : m_db(db)
    {
        QMetaObject::invokeMethod(
            db,
            [this] {
                const QSqlDatabase connection = QSqlDatabase::database(QStringLiteral("MetaDatabase"), false);
                const QVariant handle = connection.driver()->handle();
                if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
                    return;
                m_registered = sqlite3_create_function(*static_cast<sqlite3 *const *>(handle.constData()),
                                                       "test_cancel", 0, SQLITE_UTF8, &m_target, &cancel,
                                                       nullptr, nullptr) == SQLITE_OK;
            },
            Qt::BlockingQueuedConnection);
        m_error = m_registered ? QString() : QStringLiteral("Unable to register the cancel function");
        if (m_error.isEmpty()) {
            m_error = execOnStore(db, {QStringLiteral("DROP TRIGGER IF EXISTS temp.test_cancel_at"),
                                       QStringLiteral("CREATE TEMP TRIGGER test_cancel_at %1 WHEN %2 "
                                                      "BEGIN SELECT test_cancel(); END")
                                           .arg(event, condition)});
        }
    }

    ~CancelTrigger()
    {
        if (m_db->isOpen())
            execOnStore(m_db, {QStringLiteral("DROP TRIGGER IF EXISTS temp.test_cancel_at")});
        m_target = nullptr;
    }

    QString error() const { return m_error; }

    // Starts the operation with the store's thread held, so that the
    // trigger knows the reply before the operation runs.
    OperationReply *start(const std::function<OperationReply *()> &operation)
    {
        QMetaObject::invokeMethod(m_db, [this] { m_released.acquire(); }, Qt::QueuedConnection);
        OperationReply *reply = operation();
        m_target = reply;
        QObject::connect(reply, &QObject::destroyed, [this] { m_target = nullptr; });
        m_released.release();
        return reply;
    }

private:
    static void cancel(sqlite3_context *context, int, sqlite3_value **)
    {
        auto *self = static_cast<std::atomic<OperationReply *> *>(sqlite3_user_data(context));
        if (OperationReply *reply = self->load())
            reply->cancel();
        sqlite3_result_null(context);
    }

    Database *m_db;
    std::atomic<OperationReply *> m_target{nullptr};
    QSemaphore m_released;
    bool m_registered = false;
    QString m_error;
};

} // namespace DatabaseTest

#endif // STOREHOOKS_H
