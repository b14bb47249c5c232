// The view filters, the query builder, the record reads and the row lookup.

#include "database/Database.h"
#include "database/DatabaseInternal.h"
#include "database/MetaDataColumns.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

using namespace DatabaseInternal;

namespace {

const QString SortFieldKey = QStringLiteral("sortField");
const QString SortOrderKey = QStringLiteral("sortOrder");
const QString LimitKey = QStringLiteral("limit");
const QString OffsetKey = QStringLiteral("offset");
const QString SingleFieldKey = QStringLiteral("singleField");

const QString SortFieldTerminatorPlaceholder = QStringLiteral(":sortFieldTerminator");

// The keyword matches itself: "%", "_" and the escape character lose
// their LIKE meaning.
QString likePattern(const QString &keyword)
{
    QString escaped = keyword;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('%'), QLatin1String("\\%"));
    escaped.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

} // namespace

bool Database::fieldIsValid(const QString &field)
{
    return MetaDataColumns::all().contains(field, Qt::CaseSensitive);
}

bool Database::fieldIsSortable(const QString &field)
{
    return MetaDataColumns::sortable().contains(field, Qt::CaseSensitive);
}

// ---------------------------------------------------------------------------
// Query builder

// Sort direction, decided once for the ordering and the row lookup.
bool Database::isDescending(const QVariantMap &parameters)
{
    return parameters.value(SortOrderKey).toInt() == Qt::DescendingOrder;
}

// The sort field when it sorts, else empty.
QString Database::sortFieldOf(const QVariantMap &parameters)
{
    const QString field = parameters.value(SortFieldKey).toString();
    return fieldIsSortable(field) ? field : QString();
}

Database::FilterConditions Database::getFilterConditions(int tableId, const QVariantMap &parameters) const
{
    FilterConditions filter;
    const QStringList lookupFields = parameters.value(LookupFieldsKey).toStringList();
    // Field names become statement text: refuse anything that is no column
    // rather than drop it, which would widen a "!" exclusion.
    for (const QString &field : lookupFields) {
        if (!fieldIsValid(field)) {
            filter.error = QStringLiteral("Invalid lookup field specified: %1").arg(field);
            return filter;
        }
    }

    if (parameters.value(LastScannedOnlyKey).toBool()) {
        filter.conditions
            << QStringLiteral("(scanTimestamp=(SELECT MAX(scanTimestamp) FROM %1))").arg(getTableWorkName(tableId));
    }
    // Literal, so that the partial playlist indexes apply.
    if (parameters.value(PlaylistOnlyKey).toBool())
        filter.conditions << QStringLiteral("(playlist=1)");

    if (lookupFields.isEmpty())
        return filter;
    const QStringList pieces = parameters.value(LookupKey).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        QString keyword = piece.trimmed();
        const bool negative = keyword.startsWith(QLatin1Char('!'));
        if (negative)
            keyword.remove(0, 1);
        if (keyword.isEmpty())
            continue;
        // SQLite's LIKE ends a pattern at a NUL, so "door\0x" would match
        // whatever ends in "door". A NUL is taken as a character that no
        // record holds: the keyword matches nothing, or, with "!", excludes
        // nothing.
        if (keyword.contains(QChar(0))) {
            if (!negative)
                filter.conditions << QStringLiteral("(0)");
            continue;
        }

        const QString placeholder = QStringLiteral(":lookup%1").arg(filter.values.size());
        filter.values.insert(placeholder, likePattern(keyword));
        const QString term =
            negative ? QStringLiteral("(%1 NOT LIKE %2 ESCAPE '\\')") : QStringLiteral("(%1 LIKE %2 ESCAPE '\\')");
        QStringList terms;
        for (const QString &field : lookupFields)
            terms << term.arg(field, placeholder);
        filter.conditions << QStringLiteral("(%1)").arg(
            terms.join(negative ? QStringLiteral(" AND ") : QStringLiteral(" OR ")));
    }
    return filter;
}

Database::SelectQuery Database::getSelectQuery(int tableId, const QString &columns, const QVariantMap &parameters) const
{
    SelectQuery select;
    const FilterConditions filter = getFilterConditions(tableId, parameters);
    if (!filter.error.isEmpty()) {
        select.error = filter.error;
        return select;
    }

    QString statement = QStringLiteral("SELECT %1 FROM %2").arg(columns, getTableWorkName(tableId));
    if (!filter.conditions.isEmpty())
        statement += QStringLiteral(" WHERE %1").arg(filter.conditions.join(QStringLiteral(" AND ")));

    const QString sortField = sortFieldOf(parameters);
    if (!sortField.isEmpty()) {
        statement += QStringLiteral(" ORDER BY %1 %2, id %2")
                         .arg(sortField, isDescending(parameters) ? QStringLiteral("DESC") : QStringLiteral("ASC"));
    } else if (columns != RowsCountColumns) {
        // Rows come in id order, the order the row lookup counts in; left
        // to itself SQLite would follow whichever index the filter uses.
        statement += QStringLiteral(" ORDER BY id ASC");
    }

    // Read at full width: cut to 32 bits a large value would wrap into
    // another page, or into none at all.
    const qint64 limit = parameters.value(LimitKey).toLongLong();
    const qint64 offset = parameters.value(OffsetKey).toLongLong();
    if (limit > 0)
        statement += QStringLiteral(" LIMIT %1").arg(limit);
    else if (offset > 0)
        statement += QStringLiteral(" LIMIT -1"); // SQLite takes no OFFSET without LIMIT
    if (offset > 0)
        statement += QStringLiteral(" OFFSET %1").arg(offset);

    select.statement = statement;
    select.values = filter.values;
    return select;
}

bool Database::SelectQuery::prepare(QSqlQuery &query) const
{
    if (!query.prepare(statement))
        return false;
    bindValues(query, values);
    return true;
}

// ---------------------------------------------------------------------------
// Reading records

// Sorting and paging parameters are dropped: a count is never ordered.
void Database::getRowsCount(OperationReply *reply, int tableId, const QVariantMap &parameters)
{
    int count = 0;
    const QString error = countRows(tableId, filterParametersOf(parameters), &count);
    if (!error.isEmpty()) {
        reply->setErrorString(error);
        return;
    }
    reply->setResult(QStringLiteral("rowsCount"), count);
    reply->finish();
}

QString Database::countRows(int tableId, const QVariantMap &parameters, int *count) const
{
    const SelectQuery select = getSelectQuery(tableId, RowsCountColumns, parameters);
    if (!select.isValid())
        return select.error;
    QSqlQuery query(m_connection);
    query.setForwardOnly(true);
    if (!select.prepare(query) || !query.exec() || !query.next())
        return QStringLiteral("Unable to get rows count: %1").arg(query.lastError().text());
    *count = query.value(0).toInt();
    return QString();
}

void Database::pullMetaData(OperationReply *reply, int tableId, const QVariantMap &parameters)
{
    const QString singleField = parameters.value(SingleFieldKey).toString();
    if (!singleField.isEmpty() && !fieldIsValid(singleField)) {
        reply->setErrorString(QStringLiteral("Invalid single field specified"));
        return;
    }
    const SelectQuery select = getSelectQuery(tableId, singleField.isEmpty() ? AllColumns : singleField, parameters);
    if (!select.isValid()) {
        reply->setErrorString(select.error);
        return;
    }
    QSqlQuery query(m_connection);
    query.setForwardOnly(true);
    if (!select.prepare(query) || !query.exec()) {
        reply->setErrorString(QStringLiteral("Unable to select MetaData: %1").arg(query.lastError().text()));
        return;
    }

    // A step that fails ends the rows early; that is no page.
    if (!singleField.isEmpty()) {
        const int column = query.record().indexOf(singleField);
        QVariantList values;
        while (query.next())
            values << query.value(column);
        if (query.lastError().isValid()) {
            reply->setErrorString(QStringLiteral("Unable to select MetaData: %1").arg(query.lastError().text()));
            return;
        }
        reply->setResult(QStringLiteral("items"), values);
    } else {
        MetaDataList items;
        while (query.next())
            items << MetaData(rowOf(query, MetaDataColumns::all()));
        if (query.lastError().isValid()) {
            reply->setErrorString(QStringLiteral("Unable to select MetaData: %1").arg(query.lastError().text()));
            return;
        }
        reply->setResult(QStringLiteral("items"), QVariant::fromValue(items));
    }
    reply->finish();
}

MetaData Database::pullMetadata(int tableId, int id)
{
    QSqlQuery query(m_connection);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE id=:id").arg(AllColumns, getTableWorkName(tableId)));
    query.bindValue(IdPlaceholder, id);
    if (!query.exec() || !query.next())
        return MetaData();
    return MetaData(rowOf(query, MetaDataColumns::all()));
}

// The row is the number of the view's records before the given one in the
// view's order: the sort field, then id, in one direction; id alone
// ascending without a sort field.
void Database::lookupMetaDataRow(OperationReply *reply, int tableId, int metaDataId, const QVariantMap &parameters)
{
    const MetaData metaData = pullMetadata(tableId, metaDataId);
    if (metaData.isNull()) {
        reply->setErrorString(QStringLiteral("Unable to find MetaData"));
        return;
    }
    FilterConditions filter = getFilterConditions(tableId, parameters);
    if (!filter.error.isEmpty()) {
        reply->setErrorString(filter.error);
        return;
    }

    QVariant terminator;
    const QString sortField = sortFieldOf(parameters);
    if (!sortField.isEmpty()) {
        const QString comparison = isDescending(parameters) ? QStringLiteral(">") : QStringLiteral("<");
        filter.conditions << QStringLiteral("((%1 %2 :sortFieldTerminator) OR "
                                            "((%1 = :sortFieldTerminator) AND (id %2 :id)))")
                                 .arg(sortField, comparison);
        terminator = QVariantMap(metaData).value(sortField);
    } else {
        filter.conditions << QStringLiteral("(id < :id)");
    }

    QSqlQuery query(m_connection);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2")
                      .arg(getTableWorkName(tableId), filter.conditions.join(QStringLiteral(" AND "))));
    query.bindValue(IdPlaceholder, metaDataId);
    // Unbound, the placeholder is NULL.
    if (!terminator.isNull())
        query.bindValue(SortFieldTerminatorPlaceholder, terminator);
    bindValues(query, filter.values);
    if (!query.exec()) {
        reply->setErrorString(QStringLiteral("Unable to find MetaData: %1").arg(query.lastError().text()));
        return;
    }
    if (!query.next()) {
        reply->setErrorString(QStringLiteral("Unable to find MetaData"));
        return;
    }
    reply->setResult(QStringLiteral("row"), query.value(0).toInt());
    reply->finish();
}
