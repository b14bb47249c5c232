// The record writer: the one path by which records reach a table.

#include "database/Database.h"
#include "database/DatabaseInternal.h"

#include <QSqlError>
#include <QSqlQuery>

using namespace DatabaseInternal;

namespace {


const char UpdateRecordStatement[] =
    "UPDATE %1 SET filePath=:filePath, fileName=:fileName, fileType=:fileType, library=:library, "
    "description=:description, duration=:duration, rating=:rating, sampleRate=:sampleRate, "
    "channelsCount=:channelsCount, bitsPerSample=:bitsPerSample, "
    "originReference=:originReference, artist=:artist, title=:title, album=:album, "
    "comments=:comments, genre=:genre, year=:year, bitrate=:bitrate, playlist=:playlist "
    "WHERE id=:id";
const char InsertRecordStatement[] =
    "INSERT INTO %1 (filePath, fileName, fileType, library, description, duration, rating, "
    "sampleRate, channelsCount, bitsPerSample, originReference, artist, title, album, comments, "
    "genre, year, bitrate, playlist, scanTimestamp) VALUES (:filePath, :fileName, :fileType, "
    ":library, :description, :duration, :rating, :sampleRate, :channelsCount, :bitsPerSample, "
    ":originReference, :artist, :title, :album, :comments, :genre, :year, :bitrate, :playlist, "
    ":scanTimestamp)";
// Exact comparison through the table's unique index on the binary
// collation: paths that differ in letter case are different files.
const char LookupByPathStatement[] = "SELECT id FROM %1 WHERE filePath=:filePath COLLATE BINARY";
const char UpdateScanTimestampStatement[] = "UPDATE %1 SET scanTimestamp=:scanTimestamp WHERE id=:id";

// The 19 columns that an insert and an update write from the record.
void bindRecordFields(QSqlQuery &query, const MetaData &item)
{
    // The column is NOT NULL with '' for "no library".
    const QString library = item.library().isNull() ? QStringLiteral("") : item.library();
    query.bindValue(QStringLiteral(":filePath"), item.filePath());
    query.bindValue(QStringLiteral(":fileName"), item.fileName());
    query.bindValue(QStringLiteral(":fileType"), item.fileType());
    query.bindValue(QStringLiteral(":library"), library);
    query.bindValue(QStringLiteral(":description"), item.description());
    query.bindValue(QStringLiteral(":duration"), item.duration());
    query.bindValue(QStringLiteral(":rating"), item.rating());
    query.bindValue(QStringLiteral(":sampleRate"), item.sampleRate());
    query.bindValue(QStringLiteral(":channelsCount"), item.channelsCount());
    query.bindValue(QStringLiteral(":bitsPerSample"), item.bitsPerSample());
    query.bindValue(QStringLiteral(":originReference"), item.originReference());
    query.bindValue(QStringLiteral(":artist"), item.artist());
    query.bindValue(QStringLiteral(":title"), item.title());
    query.bindValue(QStringLiteral(":album"), item.album());
    query.bindValue(QStringLiteral(":comments"), item.comments());
    query.bindValue(QStringLiteral(":genre"), item.genre());
    query.bindValue(QStringLiteral(":year"), item.year());
    query.bindValue(QStringLiteral(":bitrate"), item.bitrate());
    query.bindValue(QStringLiteral(":playlist"), item.playlist());
}

} // namespace

QString Database::writeErrorText(const QSqlError &error)
{
    if (isConstraintViolation(error))
        return QStringLiteral("Database constraint violation");
    return QStringLiteral("Unknown database error");
}

MetaDataList Database::pushMetaData(int tableId, const MetaDataList &items, qint64 scanTimestamp,
                                    bool lookupByPath, QSqlError *stopError)
{
    MetaDataList failed;
    if (items.isEmpty())
        return failed;

    // Prepared once per call. A write statement that cannot be prepared
    // fails its records with the error of the prepare (a missing table,
    // say), not with the meaningless one that executing it would give.
    const QString table = getTableWorkName(tableId);
    QSqlQuery update(m_connection);
    const QSqlError updatePrepareError = update.prepare(QString::fromLatin1(UpdateRecordStatement).arg(table))
                                             ? QSqlError()
                                             : update.lastError();
    QSqlQuery insert(m_connection);
    const QSqlError insertPrepareError = insert.prepare(QString::fromLatin1(InsertRecordStatement).arg(table))
                                             ? QSqlError()
                                             : insert.lastError();
    QSqlQuery lookup(m_connection);
    lookup.setForwardOnly(true);
    lookup.prepare(QString::fromLatin1(LookupByPathStatement).arg(table));
    QSqlQuery touch(m_connection);
    touch.prepare(QString::fromLatin1(UpdateScanTimestampStatement).arg(table));

    const QString filePathPlaceholder = QStringLiteral(":filePath");
    const QString scanTimestampPlaceholder = QStringLiteral(":scanTimestamp");
    for (const MetaData &item : items) {
        // Files that could not be read come back as they are.
        if (item.hasError()) {
            failed << item;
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
