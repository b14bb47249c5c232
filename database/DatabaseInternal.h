#ifndef DATABASE_DATABASEINTERNAL_H
#define DATABASE_DATABASEINTERNAL_H

// What the source files of the store share, not for use outside database/:
// the view parameters' keys, the row and warning helpers, the file name
// parts, and the transaction guard.

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "database/MetaData.h"
#include "database/MetaDataColumns.h"

namespace DatabaseInternal {

// The texts of the row count read: counts are never ordered.
inline const QString RowsCountColumns = QStringLiteral("COUNT(*)");
// Every column of a record table, in the order of MetaDataColumns::all().
inline const QString AllColumns = MetaDataColumns::all().join(QStringLiteral(", "));

inline const QString LastScannedOnlyKey = QStringLiteral("lastScannedOnly");
inline const QString PlaylistOnlyKey = QStringLiteral("playlistOnly");
inline const QString LookupKey = QStringLiteral("lookup");
inline const QString LookupFieldsKey = QStringLiteral("lookupFields");

// The parameters that filter a view; the others sort it and cut pages.
inline const QStringList FilterKeys{LastScannedOnlyKey, PlaylistOnlyKey, LookupKey, LookupFieldsKey};

inline const QString IdPlaceholder = QStringLiteral(":id");

// The view parameters that filter, without those that sort and page.
inline QVariantMap filterParametersOf(const QVariantMap &parameters)
{
    QVariantMap filterParameters;
    for (const QString &key : FilterKeys) {
        if (parameters.contains(key))
            filterParameters.insert(key, parameters.value(key));
    }
    return filterParameters;
}

inline bool isConstraintViolation(const QSqlError &error)
{
    return error.nativeErrorCode() == QLatin1String("19"); // SQLITE_CONSTRAINT
}

inline void bindValues(QSqlQuery &query, const QVariantMap &values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        query.bindValue(it.key(), it.value());
}

// The current row: every column under its name.
inline QVariantMap rowOf(const QSqlQuery &query, const QStringList &columns)
{
    QVariantMap row;
    for (int i = 0; i < columns.size(); ++i)
        row.insert(columns.at(i), query.value(i));
    return row;
}

inline QStringList warningsOf(const MetaDataList &failed)
{
    QStringList warnings;
    warnings.reserve(failed.size());
    for (const MetaData &item : failed)
        warnings << QStringLiteral("%1: %2").arg(item.error(), item.filePath());
    return warnings;
}

// Everything after the last folder separator; never null, since the
// column is NOT NULL.
inline QString fileNameOf(const QString &filePath)
{
    const QString name = filePath.mid(filePath.lastIndexOf(QLatin1Char('/')) + 1);
    return name.isNull() ? QStringLiteral("") : name;
}

// The text after the last ".", lower-cased; empty (never null) without one.
inline QString fileTypeOf(const QString &fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString type = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    return type.isNull() ? QStringLiteral("") : type;
}

// One transaction on the store's connection, rolled back unless it was
// committed: no return, early or late, leaves a transaction open.
class Transaction
{
public:
    explicit Transaction(const QSqlDatabase &connection)
        : m_connection(connection)
    {
    }
    ~Transaction()
    {
        // SQLite may have rolled back already (after a full disk, say);
        // then this fails, harmlessly.
        if (m_open)
            rollback();
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Each answers false with the failed statement's error text.
    bool begin(QString *errorText = nullptr) { return m_open = run(QStringLiteral("BEGIN TRANSACTION"), errorText); }
    bool commit(QString *errorText = nullptr)
    {
        if (run(QStringLiteral("COMMIT"), errorText)) {
            m_open = false;
            return true;
        }
        // A failed COMMIT leaves the transaction open: every later BEGIN
        // would fail and later single writes would be lost at close.
        rollback();
        return false;
    }
    bool rollback(QString *errorText = nullptr)
    {
        m_open = false;
        return run(QStringLiteral("ROLLBACK"), errorText);
    }
    // The one to run at the end: COMMIT when true, else ROLLBACK.
    bool end(bool commitIt, QString *errorText) { return commitIt ? commit(errorText) : rollback(errorText); }

private:
    bool run(const QString &statement, QString *errorText)
    {
        QSqlQuery query(m_connection);
        if (query.exec(statement))
            return true;
        if (errorText)
            *errorText = query.lastError().text();
        return false;
    }

    QSqlDatabase m_connection;
    bool m_open = false;
};

// The record writer's statements on one table, prepared once for many
// records (database thread only, no transaction of its own). What write()
// does is described at Database::pushMetaData.
class RecordWriter
{
public:
    RecordWriter(const QSqlDatabase &connection, const QString &table);
    RecordWriter(const RecordWriter &) = delete;
    RecordWriter &operator=(const RecordWriter &) = delete;

    MetaDataList write(const MetaDataList &items, qint64 scanTimestamp, bool lookupByPath,
                       QSqlError *stopError = nullptr);

    // For a table that held no records when the writes began: most files
    // are new there, so a write by path tries the insert before the lookup.
    void setInsertFirst(bool insertFirst) { m_insertFirst = insertFirst; }

private:
    QSqlError writeRow(qint64 id, const QVariantList &values, qint64 scanTimestamp);

    QSqlQuery m_update;
    QSqlQuery m_insert;
    QSqlQuery m_lookup;
    QSqlQuery m_touch;
    QSqlQuery m_touchUnchanged;
    QSqlError m_updatePrepareError;
    QSqlError m_insertPrepareError;
    bool m_insertFirst = false;
    bool m_touchUnchangedPrepared = false;
};

} // namespace DatabaseInternal

#endif // DATABASE_DATABASEINTERNAL_H
