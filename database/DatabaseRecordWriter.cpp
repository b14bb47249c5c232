// The record writer: the one path by which records reach a table.

#include "database/Database.h"
#include "database/DatabaseInternal.h"
#include "database/MetaDataColumns.h"

#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

using namespace DatabaseInternal;

namespace {

const char ConstraintViolationText[] = "Database constraint violation";

QString placeholderOf(const QString &column)
{
    return QLatin1Char(':') + column;
}

// The columns an update writes from the record: all but the id and the
// scan time, which a rewrite keeps.
const QStringList &updatedColumns()
{
    static const QStringList columns = [] {
        QStringList names = MetaDataColumns::all();
        names.removeOne(MetaDataColumns::Id);
        names.removeOne(MetaDataColumns::ScanTimestamp);
        return names;
    }();
    return columns;
}

QString updateRecordStatement(const QString &table)
{
    QStringList assignments;
    for (const QString &column : updatedColumns())
        assignments << column + QLatin1Char('=') + placeholderOf(column);
    return QStringLiteral("UPDATE %1 SET %2 WHERE %3=%4")
        .arg(table, assignments.join(QStringLiteral(", ")), MetaDataColumns::Id, IdPlaceholder);
}

// An insert writes the scan time too; the id is given by the table.
QString insertRecordStatement(const QString &table)
{
    const QStringList columns = updatedColumns() + QStringList{MetaDataColumns::ScanTimestamp};
    QStringList placeholders;
    for (const QString &column : columns)
        placeholders << placeholderOf(column);
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(table, columns.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", ")));
}

// Exact comparison through the table's unique index on the binary
// collation: paths that differ in letter case are different files.
const char LookupByPathStatement[] = "SELECT id FROM %1 WHERE filePath=:filePath COLLATE BINARY";
const char UpdateScanTimestampStatement[] = "UPDATE %1 SET scanTimestamp=:scanTimestamp WHERE id=:id";

// The 19 columns that an insert and an update write from the record.
void bindRecordFields(QSqlQuery &query, const MetaData &item)
{
    using namespace MetaDataColumns;
    // The column is NOT NULL with '' for "no library".
    const QString library = item.library().isNull() ? QStringLiteral("") : item.library();
    query.bindValue(placeholderOf(FilePath), item.filePath());
    query.bindValue(placeholderOf(FileName), item.fileName());
    query.bindValue(placeholderOf(FileType), item.fileType());
    query.bindValue(placeholderOf(Library), library);
    query.bindValue(placeholderOf(Description), item.description());
    query.bindValue(placeholderOf(Duration), item.duration());
    query.bindValue(placeholderOf(Rating), item.rating());
    query.bindValue(placeholderOf(SampleRate), item.sampleRate());
    query.bindValue(placeholderOf(ChannelsCount), item.channelsCount());
    query.bindValue(placeholderOf(BitsPerSample), item.bitsPerSample());
    query.bindValue(placeholderOf(OriginReference), item.originReference());
    query.bindValue(placeholderOf(Artist), item.artist());
    query.bindValue(placeholderOf(Title), item.title());
    query.bindValue(placeholderOf(Album), item.album());
    query.bindValue(placeholderOf(Comments), item.comments());
    query.bindValue(placeholderOf(Genre), item.genre());
    query.bindValue(placeholderOf(Year), item.year());
    query.bindValue(placeholderOf(Bitrate), item.bitrate());
    query.bindValue(placeholderOf(Playlist), item.playlist());
}

} // namespace

QString Database::writeErrorText(const QSqlError &error)
{
    if (isConstraintViolation(error))
        return QString::fromLatin1(ConstraintViolationText);
    return QStringLiteral("Unknown database error");
}

MetaDataList Database::pushMetaData(int tableId, const MetaDataList &items, qint64 scanTimestamp, bool lookupByPath,
                                    QSqlError *stopError)
{
    MetaDataList failed;
    if (items.isEmpty())
        return failed;

    // Prepared once per call. A write statement that cannot be prepared
    // fails its records with the error of the prepare (a missing table,
    // say), not with the meaningless one that executing it would give.
    const QString table = getTableWorkName(tableId);
    QSqlQuery update(m_connection);
    const QSqlError updatePrepareError =
        update.prepare(updateRecordStatement(table)) ? QSqlError() : update.lastError();
    QSqlQuery insert(m_connection);
    const QSqlError insertPrepareError =
        insert.prepare(insertRecordStatement(table)) ? QSqlError() : insert.lastError();
    QSqlQuery lookup(m_connection);
    lookup.setForwardOnly(true);
    lookup.prepare(QString::fromLatin1(LookupByPathStatement).arg(table));
    QSqlQuery touch(m_connection);
    touch.prepare(QString::fromLatin1(UpdateScanTimestampStatement).arg(table));

    const QString filePathPlaceholder = placeholderOf(MetaDataColumns::FilePath);
    const QString scanTimestampPlaceholder = placeholderOf(MetaDataColumns::ScanTimestamp);
    for (const MetaData &item : items) {
        // Files that could not be read come back as they are.
        if (item.hasError()) {
            failed << item;
            continue;
        }
        // SQLite stores a NaN as NULL, which passes the table's checks, and
        // an infinity as a number: neither is a duration or a rating.
        if (!std::isfinite(item.duration()) || !std::isfinite(item.rating())) {
            MetaData refused = item;
            refused.setError(QString::fromLatin1(ConstraintViolationText));
            failed << refused;
            continue;
        }

        qint64 id = item.id();
        bool foundByPath = false;
        if (lookupByPath && id < 1) {
            lookup.bindValue(filePathPlaceholder, item.filePath());
            if (lookup.exec() && lookup.next()) {
                id = lookup.value(0).toLongLong();
                foundByPath = true;
            }
            lookup.finish();
        }

        QSqlQuery &write = id < 1 ? insert : update;
        if (id < 1)
            insert.bindValue(scanTimestampPlaceholder, scanTimestamp);
        else
            update.bindValue(IdPlaceholder, id);
        bindRecordFields(write, item);
        QSqlError error = id < 1 ? insertPrepareError : updatePrepareError;
        if (!error.isValid() && !write.exec())
            error = write.lastError();
        if (error.isValid()) {
            MetaData refused = item;
            refused.setError(writeErrorText(error));
            failed << refused;
            if (stopError && !isConstraintViolation(error)) {
                *stopError = error;
                return failed;
            }
            continue;
        }

        // A rescanned file belongs to the latest scan.
        if (foundByPath) {
            touch.bindValue(IdPlaceholder, id);
            touch.bindValue(scanTimestampPlaceholder, scanTimestamp);
            // A write like the others: its failure may have ended the
            // caller's transaction just as well.
            if (!touch.exec() && stopError && !isConstraintViolation(touch.lastError())) {
                MetaData refused = item;
                refused.setError(writeErrorText(touch.lastError()));
                failed << refused;
                *stopError = touch.lastError();
                return failed;
            }
        }
    }
    return failed;
}
