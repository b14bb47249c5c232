#ifndef DATABASE_DATABASEINTERNAL_H
#define DATABASE_DATABASEINTERNAL_H

// What the source files of the store share; not for use outside database/.

#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "database/MetaData.h"

namespace DatabaseInternal {

// The texts of the row count read: counts are never ordered.
inline const QString RowsCountColumns = QStringLiteral("COUNT(*)");
inline const QString AllColumns = QStringLiteral("*");

inline const QString LastScannedOnlyKey = QStringLiteral("lastScannedOnly");
inline const QString PlaylistOnlyKey = QStringLiteral("playlistOnly");
inline const QString LookupKey = QStringLiteral("lookup");
inline const QString LookupFieldsKey = QStringLiteral("lookupFields");

inline const QString IdPlaceholder = QStringLiteral(":id");

inline void bindValues(QSqlQuery &query, const QVariantMap &values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        query.bindValue(it.key(), it.value());
}

// The current row as a record: every column under its name.
inline MetaData recordOfRow(const QSqlQuery &query, const QStringList &columns)
{
    QVariantMap map;
    for (int i = 0; i < columns.size(); ++i)
        map.insert(columns.at(i), query.value(i));
    return MetaData(map);
}

inline QStringList columnNames(const QSqlRecord &record)
{
    QStringList names;
    names.reserve(record.count());
    for (int i = 0; i < record.count(); ++i)
        names << record.fieldName(i);
    return names;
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

} // namespace DatabaseInternal

#endif // DATABASE_DATABASEINTERNAL_H
