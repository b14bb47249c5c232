// Record deletes, playlist marks, clearing and rebuilding, and the walk by id.

#include "database/Database.h"
#include "database/DatabaseInternal.h"

#include <QSqlError>
#include <QSqlQuery>

using namespace DatabaseInternal;

// Without a transaction: each record is committed as it is written.
void Database::pushMetaData(OperationReply *reply, int tableId, const MetaDataList &items)
{
    reply->addWarnings(warningsOf(pushMetaData(tableId, items, 0, false)));
    reply->finish();
}

void Database::deleteMetaData(OperationReply *reply, int tableId, const QVariantList &ids)
{
    runForEachId(reply, QStringLiteral("DELETE FROM %1 WHERE id=:id").arg(getTableWorkName(tableId)), QVariantMap(),
                 ids, "Unable to begin delete transaction: %1", "MetaData delete failed",
                 "Unable to finalize delete transaction: %1");
}

void Database::setMetaDataPlaylist(OperationReply *reply, int tableId, const QVariantList &ids, int value)
{
    runForEachId(reply, QStringLiteral("UPDATE %1 SET playlist=:playlist WHERE id=:id").arg(getTableWorkName(tableId)),
                 QVariantMap{{QStringLiteral(":playlist"), value}}, ids, "Unable to begin update transaction: %1",
                 "MetaData playlist update failed", "Unable to finalize update transaction: %1");
}

// One statement per id in one transaction: all of them or none.
void Database::runForEachId(OperationReply *reply, const QString &statement, const QVariantMap &fixedValues,
                            const QVariantList &ids, const char *beginMessage, const char *failureMessage,
                            const char *finalizeMessage)
{
    reply->setProgress(0, -1);
    Transaction transaction(m_connection);
    QString errorText;
    if (!transaction.begin(&errorText)) {
        reply->setErrorString(QString::fromLatin1(beginMessage).arg(errorText));
        return;
    }

    QSqlQuery query(m_connection);
    query.prepare(statement);
    bindValues(query, fixedValues);
    const int total = ids.size();
    reply->setProgress(0, total);

    bool failed = false;
    int done = 0;
    for (const QVariant &id : ids) {
        if (reply->isCanceled())
            break;
        query.bindValue(IdPlaceholder, id);
        if (!query.exec()) {
            failed = true;
            break;
        }
        ++done;
        if (done % 1000 == 0)
            reply->setProgress(done, total);
    }
    query.finish();

    const bool canceled = reply->isCanceled();
    if (!transaction.end(!canceled && !failed, &errorText)) {
        reply->setErrorString(QString::fromLatin1(finalizeMessage).arg(errorText));
        return;
    }
    if (failed)
        reply->setErrorString(QString::fromLatin1(failureMessage));
    else if (canceled)
        reply->setErrorString(QStringLiteral("Canceled"));
    else
        reply->finish();
}

// The AUTOINCREMENT counter stays: later records get new ids.
void Database::clearTable(OperationReply *reply, int tableId)
{
    QSqlQuery query(m_connection);
    if (query.exec(QStringLiteral("DELETE FROM %1").arg(getTableWorkName(tableId))))
        reply->finish();
    else
        reply->setErrorString(QStringLiteral("Unable to clear table: %1").arg(query.lastError().text()));
}

// Rewrites the whole file, with the page size set at opening.
void Database::rebuild(OperationReply *reply)
{
    reply->setProgress(0, -1);
    QSqlQuery query(m_connection);
    if (!query.exec(QStringLiteral("VACUUM"))) {
        reply->setErrorString(QStringLiteral("Unable to rebuild database: %1").arg(query.lastError().text()));
        return;
    }
    reply->setProgress(0, 1);
    reply->finish();
}

// ---------------------------------------------------------------------------
// The walk by id of the re-evaluation and of the search and replace

namespace {

const QString AfterIdPlaceholder = QStringLiteral(":afterId");

} // namespace

int Database::pageSizeFor(int count)
{
    return qBound(50, count / 10, 10000);
}

// Starts a walk by id (a re-evaluation, a search and replace): counts the
// rows of the view, reports (0, count) and begins the transaction. False
// when the reply has ended with an error.
bool Database::beginWalkById(OperationReply *reply, Transaction &transaction, int tableId,
                             const QVariantMap &parameters, int *count)
{
    const QString countError = countRows(tableId, parameters, count);
    if (!countError.isEmpty()) {
        reply->setErrorString(countError);
        return false;
    }
    reply->setProgress(0, *count);

    QString errorText;
    if (!transaction.begin(&errorText)) {
        reply->setErrorString(QStringLiteral("Unable to begin replace transaction: %1").arg(errorText));
        return false;
    }
    return true;
}

Database::SelectQuery Database::getPageAfterIdQuery(int tableId, const QString &columns, const QVariantMap &parameters,
                                                    int pageSize) const
{
    SelectQuery select;
    FilterConditions filter = getFilterConditions(tableId, parameters);
    if (!filter.error.isEmpty()) {
        select.error = filter.error;
        return select;
    }
    filter.conditions << QStringLiteral("(id > :afterId)");
    select.statement = QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY id ASC LIMIT %4")
                           .arg(columns, getTableWorkName(tableId), filter.conditions.join(QStringLiteral(" AND ")),
                                QString::number(pageSize));
    select.values = filter.values;
    return select;
}

QString Database::readPage(QSqlQuery &page, bool prepared, qint64 afterId, const std::function<void()> &readRow)
{
    page.bindValue(AfterIdPlaceholder, afterId);
    if (prepared && page.exec()) {
        while (page.next())
            readRow();
    }
    if (!prepared || page.lastError().isValid())
        return QStringLiteral("Unable to select MetaData: %1").arg(page.lastError().text());
    page.finish();
    return QString();
}

// Ends a walk by id: COMMIT with the count as result, or ROLLBACK after an
// error or a cancel.
void Database::endWalkById(OperationReply *reply, Transaction &transaction, const QString &failure, int changed)
{
    QString errorText = failure;
    if (errorText.isEmpty() && reply->isCanceled())
        errorText = QStringLiteral("Canceled");
    if (!errorText.isEmpty()) {
        transaction.rollback();
        reply->setErrorString(errorText);
        return;
    }
    QString commitError;
    if (!transaction.commit(&commitError)) {
        reply->setErrorString(QStringLiteral("Unable to commit replace transaction: %1").arg(commitError));
        return;
    }
    reply->setResult(QStringLiteral("replacementsCount"), changed);
    reply->finish();
}
