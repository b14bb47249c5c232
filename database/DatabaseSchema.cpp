// The schema and its installation, the stored settings and the table display names.

#include "database/Database.h"
#include "database/DatabaseInternal.h"

#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>

using namespace DatabaseInternal;

namespace {

const QString SettingsTableName = QStringLiteral("Settings");
const QString TableDisplayNamesKey = QStringLiteral("tableDisplayNames");
const QString TableDisplayNamesSeparator = QStringLiteral(";");

// filePath keeps NOCASE for sorting and searching; its uniqueness is exact
// (a unique index on the binary collation below), because two paths that
// differ only in letter case are two files here.
const char CreateRecordTableStatement[] =
    "CREATE TABLE IF NOT EXISTS %1 (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
    "filePath TEXT COLLATE NOCASE NOT NULL, fileName TEXT COLLATE NOCASE NOT NULL, "
    "fileType TEXT COLLATE NOCASE NOT NULL, library TEXT COLLATE NOCASE NOT NULL DEFAULT '', "
    "description TEXT COLLATE NOCASE NOT NULL, duration REAL CHECK (duration > 0.0),"
    "rating REAL DEFAULT 1.0,sampleRate INTEGER CHECK (sampleRate > 0),"
    "channelsCount INTEGER CHECK (channelsCount > 0),"
    "bitsPerSample INTEGER CHECK (bitsPerSample > 0),originReference TEXT, artist TEXT, "
    "title TEXT, album TEXT, comments TEXT, genre TEXT, year TEXT, bitrate TEXT, "
    "playlist INTEGER DEFAULT 0, scanTimestamp INTEGER DEFAULT 0)";
const char CreateUniqueIndexStatement[] =
    "CREATE UNIQUE INDEX IF NOT EXISTS %1_filePath_exact ON %1 (filePath COLLATE BINARY)";
const char CreateFullIndexStatement[] = "CREATE INDEX IF NOT EXISTS %1_%2 ON %1 (%3)";
const char CreatePartialIndexStatement[] =
    "CREATE INDEX IF NOT EXISTS %1_playlist_%2 ON %1 (playlist, %2) WHERE playlist=1";
const char CreateSettingsTableStatement[] =
    "CREATE TABLE IF NOT EXISTS Settings (key TEXT PRIMARY KEY, value BLOB) WITHOUT ROWID";

// Column lists of the full indexes, ";" between the columns of one index.
// filePath heads the list: the NOCASE order that sorting by path uses.
const char *const FullIndexColumns[] = {
    "filePath", "fileName", "fileType", "library", "description", "duration", "rating",
    "scanTimestamp;filePath", "scanTimestamp;fileName", "scanTimestamp;fileType",
    "scanTimestamp;library", "scanTimestamp;description", "scanTimestamp;duration",
    "scanTimestamp;rating",
};

// The playlist view's sort columns.
const char *const PartialIndexColumns[] = {
    "filePath", "fileName", "fileType", "library", "description", "duration", "rating",
};

bool execute(QSqlQuery &query, const QString &statement, const char *failureMessage)
{
    if (query.prepare(statement) && query.exec())
        return true;
    qCritical().noquote() << failureMessage << query.lastError().text();
    return false;
}

} // namespace

QString Database::getTableWorkName(int tableId) const
{
    return QStringLiteral("MetaData%1").arg(tableId);
}

// Only the table names are examined, case-sensitively.
bool Database::hasValidStructure() const
{
    const QStringList tables = m_connection.tables(QSql::Tables);
    for (int tableId = 1; tableId <= TablesCount; ++tableId) {
        if (!tables.contains(getTableWorkName(tableId), Qt::CaseSensitive))
            return false;
    }
    return tables.contains(SettingsTableName, Qt::CaseSensitive);
}

// ---------------------------------------------------------------------------
// Schema

bool Database::install()
{
    QSqlQuery query(m_connection);
    for (int tableId = 1; tableId <= TablesCount; ++tableId) {
        const QString table = getTableWorkName(tableId);
        if (!execute(query, QString::fromLatin1(CreateRecordTableStatement).arg(table),
                     "Unable to create MetaData table:"))
            return false;
        if (!execute(query, QString::fromLatin1(CreateUniqueIndexStatement).arg(table),
                     "Unable to create unique index:"))
            return false;
        for (const char *columns : FullIndexColumns) {
            const QStringList columnList = QString::fromLatin1(columns).split(QLatin1Char(';'));
            const QString statement = QString::fromLatin1(CreateFullIndexStatement)
                                          .arg(table, columnList.join(QLatin1Char('_')),
                                               columnList.join(QLatin1Char(',')));
            if (!execute(query, statement, "Unable to create full index:"))
                return false;
        }
        for (const char *column : PartialIndexColumns) {
            const QString statement = QString::fromLatin1(CreatePartialIndexStatement)
                                          .arg(table, QLatin1String(column));
            if (!execute(query, statement, "Unable to create partial index:"))
                return false;
        }
    }
    return execute(query, QString::fromLatin1(CreateSettingsTableStatement),
                   "Unable to create Settings table:");
}

// ---------------------------------------------------------------------------
// Stored settings

QByteArray Database::readSettingsValue(const QString &key) const
{
    QSqlQuery query(m_connection);
    query.prepare(QStringLiteral("SELECT value FROM Settings WHERE key=:key"));
    query.bindValue(QStringLiteral(":key"), key);
    if (!query.exec() || !query.next())
        return QByteArray();
    return query.value(0).toByteArray();
}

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
    if (!isDatabaseThread()) {
        QMetaObject::invokeMethod(this, "setTableDisplayNames", Qt::QueuedConnection,
                                  Q_ARG(QStringList, value));
        return;
    }
    const QByteArray bytes = value.join(TableDisplayNamesSeparator).toUtf8();
    if (writeSettingsValue(TableDisplayNamesKey, bytes)) {
        QMutexLocker locker(&m_lock);
        m_tableDisplayNames = value;
    }
    // After a failed write this brings back the names stored before.
    refreshTableDisplayNames();
}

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
    const QString text = QString::fromUtf8(bytes.constData(), qstrnlen(bytes.constData(), bytes.size()));
    m_tableDisplayNames = text.split(TableDisplayNamesSeparator, Qt::KeepEmptyParts, Qt::CaseSensitive);
    emit tableDisplayNamesChanged();
}
