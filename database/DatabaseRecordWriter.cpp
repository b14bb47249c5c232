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
// collation: paths that differ in letter case are different files. The
// other columns are compared inside SQLite, so that an unchanged file needs
// no rewrite and no column crosses to this side: each value meets the
// column's affinity as a write would give it, and text is compared on the
// binary collation, letter case included.
QStringList otherColumnsUnchanged()
{
    QStringList comparisons;
    for (const QString &column : updatedColumns()) {
        if (column != MetaDataColumns::FilePath)
            comparisons << QStringLiteral("%1 IS %2 COLLATE BINARY").arg(column, placeholderOf(column));
    }
    return comparisons;
}

const char ExactPathCondition[] = "filePath=:filePath COLLATE BINARY";

// The row of the path, and whether the record would leave it as it is.
QString lookupByPathStatement(const QString &table)
{
    return QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4")
        .arg(MetaDataColumns::Id, otherColumnsUnchanged().join(QStringLiteral(" AND ")), table,
             QLatin1String(ExactPathCondition));
}

// The usual rescan in one statement: the stored row takes the scan time
// when, but for it, the record would leave the row as it is.
QString touchUnchangedStatement(const QString &table)
{
    const QStringList conditions = QStringList{QLatin1String(ExactPathCondition)} + otherColumnsUnchanged();
    return QStringLiteral("UPDATE %1 SET scanTimestamp=:scanTimestamp WHERE %2")
        .arg(table, conditions.join(QStringLiteral(" AND ")));
}

const char UpdateScanTimestampStatement[] = "UPDATE %1 SET scanTimestamp=:scanTimestamp WHERE id=:id";

// The values an insert and an update write from the record, in the order
// of updatedColumns().
QVariantList writtenValues(const MetaData &item)
{
    // The column is NOT NULL with '' for "no library".
    const QString library = item.library().isNull() ? QStringLiteral("") : item.library();
    return {item.filePath(),      item.fileName(),      item.fileType(),        library,
            item.description(),   item.duration(),      item.rating(),          item.sampleRate(),
            item.channelsCount(), item.bitsPerSample(), item.originReference(), item.artist(),
            item.title(),         item.album(),         item.comments(),        item.genre(),
            item.year(),          item.bitrate(),       item.playlist()};
}

// The placeholders of the values, in the order of updatedColumns().
const QStringList &valuePlaceholders()
{
    static const QStringList names = [] {
        QStringList placeholders;
        for (const QString &column : updatedColumns())
            placeholders << placeholderOf(column);
        return placeholders;
    }();
    return names;
}

const QString &scanTimestampPlaceholder()
{
    static const QString name = placeholderOf(MetaDataColumns::ScanTimestamp);
    return name;
}

QString writeErrorText(const QSqlError &error)
{
    if (isConstraintViolation(error))
        return QString::fromLatin1(ConstraintViolationText);
    return QStringLiteral("Unknown database error");
}

} // namespace

// A write statement that cannot be prepared fails its records with the
// error of the prepare (a missing table, say), not with the meaningless
// one that executing it would give.
RecordWriter::RecordWriter(const QSqlDatabase &connection, const QString &table)
    : m_update(connection)
    , m_insert(connection)
    , m_lookup(connection)
    , m_touch(connection)
    , m_touchUnchanged(connection)
{
    if (!m_update.prepare(updateRecordStatement(table)))
        m_updatePrepareError = m_update.lastError();
    if (!m_insert.prepare(insertRecordStatement(table)))
        m_insertPrepareError = m_insert.lastError();
    m_lookup.setForwardOnly(true);
    m_lookup.prepare(lookupByPathStatement(table));
    m_touch.prepare(QString::fromLatin1(UpdateScanTimestampStatement).arg(table));
    m_touchUnchangedPrepared = m_touchUnchanged.prepare(touchUnchangedStatement(table));
}

// An id below 1 inserts a new row at the scan time, another rewrites that
// row but for its scan time.
QSqlError RecordWriter::writeRow(qint64 id, const QVariantList &values, qint64 scanTimestamp)
{
    const bool insert = id < 1;
    if (insert && m_insertPrepareError.isValid())
        return m_insertPrepareError;
    if (!insert && m_updatePrepareError.isValid())
        return m_updatePrepareError;
    QSqlQuery &write = insert ? m_insert : m_update;
    if (insert)
        write.bindValue(scanTimestampPlaceholder(), scanTimestamp);
    else
        write.bindValue(IdPlaceholder, id);
    for (int i = 0; i < values.size(); ++i)
        write.bindValue(valuePlaceholders().at(i), values.at(i));
    return write.exec() ? QSqlError() : write.lastError();
}

MetaDataList RecordWriter::write(const MetaDataList &items, qint64 scanTimestamp, bool lookupByPath,
                                 QSqlError *stopError)
{
    MetaDataList failed;
    // A refused record; true when the error ends the caller's work.
    const auto refuse = [&failed, stopError](const MetaData &item, const QSqlError &error) {
        MetaData refused = item;
        refused.setError(writeErrorText(error));
        failed << refused;
        if (stopError && !isConstraintViolation(error)) {
            *stopError = error;
            return true;
        }
        return false;
    };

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

        const QVariantList values = writtenValues(item);
        qint64 id = item.id();
        const bool byPath = lookupByPath && id < 1;
        // A file is new unless the insert collides with a stored path (or
        // fails a check): only then is the path looked up, which then
        // ends as it would have without the attempt.
        if (byPath && m_insertFirst) {
            const QSqlError error = writeRow(0, values, scanTimestamp);
            if (!error.isValid())
                continue;
            if (!isConstraintViolation(error)) {
                if (refuse(item, error))
                    return failed;
                continue;
            }
        }

        // Into a table with records, most files of a scan are rescanned
        // unchanged: one statement finds the row, compares and touches it.
        // Anything else goes the usual way.
        if (byPath && !m_insertFirst && m_touchUnchangedPrepared) {
            m_touchUnchanged.bindValue(scanTimestampPlaceholder(), scanTimestamp);
            for (int i = 0; i < values.size(); ++i)
                m_touchUnchanged.bindValue(valuePlaceholders().at(i), values.at(i));
            if (m_touchUnchanged.exec()) {
                if (m_touchUnchanged.numRowsAffected() == 1)
                    continue;
            } else if (stopError && !isConstraintViolation(m_touchUnchanged.lastError())) {
                refuse(item, m_touchUnchanged.lastError());
                return failed;
            }
        }

        bool foundByPath = false;
        bool unchanged = false;
        if (byPath) {
            for (int i = 0; i < values.size(); ++i)
                m_lookup.bindValue(valuePlaceholders().at(i), values.at(i));
            if (m_lookup.exec() && m_lookup.next()) {
                id = m_lookup.value(0).toLongLong();
                foundByPath = true;
                unchanged = m_lookup.value(1).toInt() == 1;
            }
            m_lookup.finish();
        }

        // A file found unchanged keeps its row: rewriting it would store
        // the same values and rebuild every index entry of the row.
        if (!unchanged) {
            const QSqlError error = writeRow(id, values, scanTimestamp);
            if (error.isValid()) {
                if (refuse(item, error))
                    return failed;
                continue;
            }
        }

        // A rescanned file belongs to the latest scan.
        if (foundByPath) {
            m_touch.bindValue(IdPlaceholder, id);
            m_touch.bindValue(scanTimestampPlaceholder(), scanTimestamp);
            // A write like the others: its failure may have ended the
            // caller's transaction just as well.
            if (!m_touch.exec() && stopError && !isConstraintViolation(m_touch.lastError())) {
                refuse(item, m_touch.lastError());
                return failed;
            }
        }
    }
    return failed;
}

MetaDataList Database::pushMetaData(int tableId, const MetaDataList &items, qint64 scanTimestamp, bool lookupByPath,
                                    QSqlError *stopError)
{
    if (items.isEmpty())
        return MetaDataList();
    // Prepared once per call.
    RecordWriter writer(m_connection, getTableWorkName(tableId));
    return writer.write(items, scanTimestamp, lookupByPath, stopError);
}
