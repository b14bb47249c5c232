#ifndef STOREHOOKS_H
#define STOREHOOKS_H

// Reaching into a running store from the tests: a trigger that cancels an
// operation from inside its transaction at a chosen row, so that a cancel
// lands in the middle of a walk without any timing.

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

#include "DatabaseTestSupport.h"
#include "database/Database.h"
#include "foundation/OperationReply.h"

namespace DatabaseTest {

// What a walk over count rows in pages of pageSize reports: no total yet,
// the count, then the rows done after each page.
inline Progress walkProgress(int count, int pageSize)
{
    Progress progress{{0, -1}, {0, count}};
    for (int done = pageSize; done < count + pageSize; done += pageSize)
        progress << qMakePair(qMin(done, count), count);
    return progress;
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
                m_registered =
                    sqlite3_create_function(*static_cast<sqlite3 *const *>(handle.constData()), "test_cancel", 0,
                                            SQLITE_UTF8, &m_target, &cancel, nullptr, nullptr)
                    == SQLITE_OK;
            },
            Qt::BlockingQueuedConnection);
        m_error = m_registered ? QString() : QStringLiteral("Unable to register the cancel function");
        if (m_error.isEmpty()) {
            m_error = execOnStore(db,
                                  {QStringLiteral("DROP TRIGGER IF EXISTS temp.test_cancel_at"),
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
        QMetaObject::invokeMethod(
            m_db, [this] { m_released.acquire(); }, Qt::QueuedConnection);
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
