// The schema and its installation, the stored settings and the table display names.

#include "database/Database.h"
#include "database/DatabaseInternal.h"
#include "database/MetaDataColumns.h"

#include <QHash>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>

using namespace DatabaseInternal;

namespace {

// hasValidStructure looks for this name, while the SQL statements below spell the table name out;
// a rename has to reach all of them.
const QString SettingsTableName = QStringLiteral("Settings");
const QString TableDisplayNamesKey = QStringLiteral("tableDisplayNames");
// Joins the names into one stored value and splits them again, keeping empty places: "Drums", ""
// and "Loops" are stored as "Drums;;Loops" and come back as three entries.
const QString TableDisplayNamesSeparator = QStringLiteral(";");

// The type and constraints of each record column ("%1" stands for its
// name). filePath keeps NOCASE for sorting and searching; its uniqueness is
// exact (a unique index on the binary collation below), because two paths
// that differ only in letter case are two files here.
const QHash<QString, QString> &recordColumnDefinitions()
{
    using namespace MetaDataColumns;
    // A CHECK in SQLite rejects zero and negative values here but lets NULL pass, so a length or
    // sample rate that is not known can stay NULL.
    static const QHash<QString, QString> definitions{
        {Id, QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL")},
        {FilePath, QStringLiteral("TEXT COLLATE NOCASE NOT NULL")},
        {FileName, QStringLiteral("TEXT COLLATE NOCASE NOT NULL")},
        {FileType, QStringLiteral("TEXT COLLATE NOCASE NOT NULL")},
        {Library, QStringLiteral("TEXT COLLATE NOCASE NOT NULL DEFAULT ''")},
        {Description, QStringLiteral("TEXT COLLATE NOCASE NOT NULL")},
        {Duration, QStringLiteral("REAL CHECK (%1 > 0.0)")},
        {Rating, QStringLiteral("REAL DEFAULT 1.0")},
        {SampleRate, QStringLiteral("INTEGER CHECK (%1 > 0)")},
        {ChannelsCount, QStringLiteral("INTEGER CHECK (%1 > 0)")},
        {BitsPerSample, QStringLiteral("INTEGER CHECK (%1 > 0)")},
        {OriginReference, QStringLiteral("TEXT")},
        {Artist, QStringLiteral("TEXT")},
        {Title, QStringLiteral("TEXT")},
        {Album, QStringLiteral("TEXT")},
        {Comments, QStringLiteral("TEXT")},
        {Genre, QStringLiteral("TEXT")},
        {Year, QStringLiteral("TEXT")},
        {Bitrate, QStringLiteral("TEXT")},
        {Playlist, QStringLiteral("INTEGER DEFAULT 0")},
        {ScanTimestamp, QStringLiteral("INTEGER DEFAULT 0")},
    };
    return definitions;
}

// The columns in the order of MetaDataColumns::all().
QString createRecordTableStatement(const QString &table)
{
    // For duration the entry becomes "duration REAL CHECK (duration > 0.0)". IF NOT EXISTS leaves
    // a present table as it is, so an edited definition reaches new tables only.
    QStringList columns;
    for (const QString &column : MetaDataColumns::all()) {
        // In a build without assertions, a column that lacks a definition would still be created,
        // but with no type or constraint, because value() answers an empty string.
        Q_ASSERT(recordColumnDefinitions().contains(column));
        columns << column + QLatin1Char(' ')
                + QString(recordColumnDefinitions().value(column)).replace(QStringLiteral("%1"), column);
    }
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(table, columns.join(QStringLiteral(", ")));
}

// Index names share one namespace across an SQLite database, so this name and those of the other
// indexes begin with their table's name.
const char CreateUniqueIndexStatement[] =
    "CREATE UNIQUE INDEX IF NOT EXISTS %1_filePath_exact ON %1 (filePath COLLATE BINARY)";
const char CreateFullIndexStatement[] = "CREATE INDEX IF NOT EXISTS %1_%2 ON %1 (%3)";
// SQLite uses this index only for a query whose own condition implies playlist=1. In return it
// holds just the marked rows and stays small.
const char CreatePartialIndexStatement[] =
    "CREATE INDEX IF NOT EXISTS %1_playlist_%2 ON %1 (playlist, %2) WHERE playlist=1";
// Without a rowid the rows live in the primary key's own tree, so a lookup by key needs one search
// instead of two.
const char CreateSettingsTableStatement[] =
    "CREATE TABLE IF NOT EXISTS Settings (key TEXT PRIMARY KEY, value BLOB) WITHOUT ROWID";

// Column lists of the full indexes: each sortable column, then each after
// the scan time for the last scan's view. filePath heads the list: the
// NOCASE order that sorting by path uses.
QList<QStringList> fullIndexColumns()
{
    QList<QStringList> indexes;
    for (const QString &column : MetaDataColumns::sortable())
        indexes << QStringList{column};
    for (const QString &column : MetaDataColumns::sortable())
        indexes << QStringList{MetaDataColumns::ScanTimestamp, column};
    // Seven sortable columns give fourteen lists. Adding a sortable column adds two full indexes
    // and one partial index to each record table.
    return indexes;
}

// Preparing replaces the statement the query held before, so createSchema can run its statements
// through one query object. A failure is logged here, and callers only pass the false on.
bool execute(QSqlQuery &query, const QString &statement, const char *failureMessage)
{
    if (query.prepare(statement) && query.exec())
        return true;
    qCritical().noquote() << failureMessage << query.lastError().text();
    return false;
}

} // namespace

// SQL cannot bind a table name as a parameter, so this text goes straight into the statements. The
// id is not checked here; the loops in this file count from 1, giving MetaData1 first.
QString Database::getTableWorkName(int tableId) const
{
    return QStringLiteral("MetaData%1").arg(tableId);
}

// Only the table names are examined, case-sensitively.
bool Database::hasValidStructure() const
{
    const QStringList tables = m_connection.tables(QSql::Tables);
    // The same range as in createSchema: with a larger TablesCount an existing database fails this
    // check, and install then adds just what is absent.
    for (int tableId = 1; tableId <= TablesCount; ++tableId) {
        if (!tables.contains(getTableWorkName(tableId), Qt::CaseSensitive))
            return false;
    }
    return tables.contains(SettingsTableName, Qt::CaseSensitive);
}

// ---------------------------------------------------------------------------
// Schema

// One transaction for the whole schema: each statement committed on its
// own would wait for its own sync to the disk.
bool Database::install()
{
    Transaction transaction(m_connection);
    QString errorText;
    if (!transaction.begin(&errorText)) {
        qCritical().noquote() << "Unable to begin installation transaction:" << errorText;
        return false;
    }
    // Leaving here skips the commit, so a schema that failed halfway is not made permanent by this
    // method.
    if (!createSchema())
        return false;
    if (!transaction.commit(&errorText)) {
        qCritical().noquote() << "Unable to commit installation transaction:" << errorText;
        return false;
    }
    return true;
}

// Relies on install for the transaction and stops at the first failed statement. The IF NOT EXISTS
// in each statement lets it run on a database that already has part of the schema.
bool Database::createSchema()
{
    QSqlQuery query(m_connection);
    for (int tableId = 1; tableId <= TablesCount; ++tableId) {
        const QString table = getTableWorkName(tableId);
        if (!execute(query, createRecordTableStatement(table), "Unable to create MetaData table:"))
            return false;
        if (!execute(query, QString::fromLatin1(CreateUniqueIndexStatement).arg(table),
                     "Unable to create unique index:"))
            return false;
        for (const QStringList &columnList : fullIndexColumns()) {
            // The columns {scanTimestamp, rating} on MetaData2 give the index
            // MetaData2_scanTimestamp_rating over (scanTimestamp,rating). The underscore keeps the
            // name a plain identifier, and the comma forms the column list.
            const QString statement =
                QString::fromLatin1(CreateFullIndexStatement)
                    .arg(table, columnList.join(QLatin1Char('_')), columnList.join(QLatin1Char(',')));
            if (!execute(query, statement, "Unable to create full index:"))
                return false;
        }
        // The playlist view's sort columns.
        for (const QString &column : MetaDataColumns::sortable()) {
            const QString statement = QString::fromLatin1(CreatePartialIndexStatement).arg(table, column);
            if (!execute(query, statement, "Unable to create partial index:"))
                return false;
        }
    }
    return execute(query, QString::fromLatin1(CreateSettingsTableStatement), "Unable to create Settings table:");
}

// ---------------------------------------------------------------------------
// Stored settings

QByteArray Database::readSettingsValue(const QString &key) const
{
    QSqlQuery query(m_connection);
    query.prepare(QStringLiteral("SELECT value FROM Settings WHERE key=:key"));
    query.bindValue(QStringLiteral(":key"), key);
    // A failed query and an absent key both give a null array, and neither is logged, so callers
    // cannot tell them apart.
    if (!query.exec() || !query.next())
        return QByteArray();
    return query.value(0).toByteArray();
}

// Looks for the key first and then updates or inserts. It opens no transaction of its own, so the
// two statements are atomic only inside a caller's transaction.
bool Database::writeSettingsValue(const QString &key, const QByteArray &value)
{
    QSqlQuery query(m_connection);
    query.prepare(QStringLiteral("SELECT 1 FROM Settings WHERE key=:key"));
    query.bindValue(QStringLiteral(":key"), key);
    if (!query.exec()) {
        qCritical().noquote() << "Unable to check Settings value:" << query.lastError().text();
        return false;
    }
    const bool exists = query.next();
    // Ends the SELECT, so that its read is no longer active when the same query object goes on to
    // write.
    query.finish();

    query.prepare(exists ? QStringLiteral("UPDATE Settings SET value=:value WHERE key=:key")
                         : QStringLiteral("INSERT INTO Settings (key, value) VALUES (:key, :value)"));
    query.bindValue(QStringLiteral(":key"), key);
    // A null array would be bound as NULL; an empty value is an empty BLOB.
    query.bindValue(QStringLiteral(":value"), value.isNull() ? QByteArray("") : value);
    if (!query.exec()) {
        qCritical().noquote() << "Unable to write Settings value:" << query.lastError().text();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Table display names

QStringList Database::tableDisplayNames() const
{
    QMutexLocker locker(&m_lock);
    return m_tableDisplayNames;
}

// Ids count from 1 and the list from 0, so id 1 reads entry 0. An id outside the list or an empty
// entry falls back to the translated "Table%1", for example Table3. The lock keeps the size check
// and the read on the same list.
QString Database::tableDisplayName(int tableId) const
{
    QMutexLocker locker(&m_lock);
    if (tableId >= 1 && tableId <= m_tableDisplayNames.size()) {
        const QString name = m_tableDisplayNames.at(tableId - 1);
        if (!name.isEmpty())
            return name;
    }
    return tr("Table%1").arg(tableId);
}

void Database::setTableDisplayNames(const QStringList &value)
{
    if (!isOpen())
        return;
    // A Qt SQL connection may be used only from its own thread. From another thread the call is
    // queued and returns before anything is stored, and the open check above runs again when it is
    // delivered.
    if (!isDatabaseThread()) {
        QMetaObject::invokeMethod(this, "setTableDisplayNames", Qt::QueuedConnection, Q_ARG(QStringList, value));
        return;
    }
    const QByteArray bytes = value.join(TableDisplayNamesSeparator).toUtf8();
    // The store is written before the memory copy. The lock covers only the assignment and is
    // released before the refresh, which takes it itself.
    if (writeSettingsValue(TableDisplayNamesKey, bytes)) {
        QMutexLocker locker(&m_lock);
        m_tableDisplayNames = value;
    }
    // After a failed write this brings back the names stored before.
    refreshTableDisplayNames();
}

// Makes the memory copy match the stored value. It does nothing while the database is closed, and
// a call from another thread is passed on to the database thread.
void Database::refreshTableDisplayNames()
{
    QMutexLocker locker(&m_lock);
    if (!m_opened)
        return;
    if (!isDatabaseThread()) {
        locker.unlock();
        QMetaObject::invokeMethod(this, "refreshTableDisplayNames", Qt::QueuedConnection);
        return;
    }
    const QByteArray bytes = readSettingsValue(TableDisplayNamesKey);
    // Stops at the first NUL byte or at the end of the array: "Kicks;Snares" followed by a NUL is
    // 13 bytes, of which 12 are read.
    const QString text = QString::fromUtf8(bytes.constData(), qstrnlen(bytes.constData(), bytes.size()));
    // An absent or empty value splits into one empty entry, for which tableDisplayName answers its
    // default.
    m_tableDisplayNames = text.split(TableDisplayNamesSeparator, Qt::KeepEmptyParts, Qt::CaseSensitive);
    emit tableDisplayNamesChanged();
}
