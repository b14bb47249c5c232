#include "database/Database.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QtConcurrent>

namespace {

const QString ConnectionName = QStringLiteral("MetaDatabase");
const QString SettingsTableName = QStringLiteral("Settings");
const QString TableDisplayNamesKey = QStringLiteral("tableDisplayNames");
const QString TableDisplayNamesSeparator = QStringLiteral(";");
const qint64 WarmUpBufferSize = 10485760;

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

// The texts of the row count read: counts are never ordered.
const QString RowsCountColumns = QStringLiteral("COUNT(*)");
const QString AllColumns = QStringLiteral("*");

const QString LastScannedOnlyKey = QStringLiteral("lastScannedOnly");
const QString PlaylistOnlyKey = QStringLiteral("playlistOnly");
const QString LookupKey = QStringLiteral("lookup");
const QString LookupFieldsKey = QStringLiteral("lookupFields");
const QString SortFieldKey = QStringLiteral("sortField");
const QString SortOrderKey = QStringLiteral("sortOrder");
const QString LimitKey = QStringLiteral("limit");
const QString OffsetKey = QStringLiteral("offset");
const QString SingleFieldKey = QStringLiteral("singleField");

const QString IdPlaceholder = QStringLiteral(":id");
const QString SortFieldTerminatorPlaceholder = QStringLiteral(":sortFieldTerminator");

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

// Filled before main runs; the search and replace passes the enumeration
// through a queued call.
[[maybe_unused]] const int caseSensitivityTypeId =
    qRegisterMetaType<Qt::CaseSensitivity>("Qt::CaseSensitivity");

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

void bindValues(QSqlQuery &query, const QVariantMap &values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        query.bindValue(it.key(), it.value());
}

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

// The current row as a record: every column under its name.
MetaData recordOfRow(const QSqlQuery &query, const QStringList &columns)
{
    QVariantMap map;
    for (int i = 0; i < columns.size(); ++i)
        map.insert(columns.at(i), query.value(i));
    return MetaData(map);
}

QStringList columnNames(const QSqlRecord &record)
{
    QStringList names;
    names.reserve(record.count());
    for (int i = 0; i < record.count(); ++i)
        names << record.fieldName(i);
    return names;
}

QStringList warningsOf(const MetaDataList &failed)
{
    QStringList warnings;
    warnings.reserve(failed.size());
    for (const MetaData &item : failed)
        warnings << QStringLiteral("%1: %2").arg(item.error(), item.filePath());
    return warnings;
}

bool execute(QSqlQuery &query, const QString &statement, const char *failureMessage)
{
    if (query.prepare(statement) && query.exec())
        return true;
    qCritical().noquote() << failureMessage << query.lastError().text();
    return false;
}

} // namespace

const int Database::TablesCount;

const QStringList Database::validFields =
    QStringLiteral("id;filePath;fileName;fileType;library;description;duration;rating;sampleRate;"
                   "channelsCount;bitsPerSample;originReference;artist;title;album;comments;genre;"
                   "year;bitrate;playlist;scanTimestamp")
        .split(QLatin1Char(';'));
const QStringList Database::sortableFields =
    QStringLiteral("filePath;fileName;fileType;library;description;duration;rating")
        .split(QLatin1Char(';'));

// ---------------------------------------------------------------------------
// Construction and plain members

Database::Database(const QString &fileName, QObject *parent)
    : QObject(parent)
{
    QMutexLocker locker(&m_lock);
    m_fileName = fileName;
    m_opened = false;
}

Database::~Database()
{
    if (isOpen()) {
        QThread *databaseThread = thread();
        const bool threadAnswers = databaseThread && databaseThread != QThread::currentThread()
            && databaseThread->isRunning();
        if (threadAnswers) {
            close();
        } else {
            // Nothing else can touch the connection any more: close it here
            // rather than wait for a thread that will never answer.
            QMutexLocker locker(&m_lock);
            removeConnection();
            m_tableDisplayNames.clear();
            m_opened = false;
        }
    }
    QMutexLocker locker(&m_lock);
    m_warmUp.waitForFinished();
}

bool Database::isOpen() const
{
    QMutexLocker locker(&m_lock);
    return m_opened;
}

QString Database::fileName() const
{
    QMutexLocker locker(&m_lock);
    return m_fileName;
}

void Database::setFileName(const QString &fileName)
{
    QMutexLocker locker(&m_lock);
    if (m_opened) {
        qWarning("Unable to set file name: Database is open");
        return;
    }
    m_fileName = fileName;
}

bool Database::hasError() const
{
    QMutexLocker locker(&m_lock);
    return !m_errorString.isEmpty();
}

QString Database::errorString() const
{
    QMutexLocker locker(&m_lock);
    return m_errorString;
}

QString Database::getTableWorkName(int tableId) const
{
    return QStringLiteral("MetaData%1").arg(tableId);
}

bool Database::fieldIsValid(const QString &field)
{
    return validFields.contains(field, Qt::CaseSensitive);
}

bool Database::fieldIsSortable(const QString &field)
{
    return sortableFields.contains(field, Qt::CaseSensitive);
}

// ---------------------------------------------------------------------------
// Dispatch into the database thread

OperationReply *Database::invoke(const char *slot, QGenericArgument a1, QGenericArgument a2,
                                 QGenericArgument a3, QGenericArgument a4, QGenericArgument a5,
                                 QGenericArgument a6, QGenericArgument a7)
{
    OperationReply *reply = new OperationReply;
    if (!isOpen()) {
        reply->setErrorString(QStringLiteral("Database is not opened"));
        return reply;
    }
    queue(reply, slot, a1, a2, a3, a4, a5, a6, a7);
    return reply;
}

bool Database::queue(OperationReply *reply, const char *slot, QGenericArgument a1,
                     QGenericArgument a2, QGenericArgument a3, QGenericArgument a4,
                     QGenericArgument a5, QGenericArgument a6, QGenericArgument a7)
{
    if (QMetaObject::invokeMethod(this, slot, Qt::QueuedConnection,
                                  Q_ARG(OperationReply *, reply), a1, a2, a3, a4, a5, a6, a7))
        return true;
    // A call that cannot be queued would otherwise leave its caller waiting.
    qCritical("Unable to queue database operation %s", slot);
    reply->setErrorString(QStringLiteral("Unable to queue database operation"));
    return false;
}

bool Database::isDatabaseThread() const
{
    return QThread::currentThread() == thread();
}

// ---------------------------------------------------------------------------
// Operation wrappers

OperationReply *Database::getRowsCount(int tableId, const QVariantMap &parameters)
{
    return invoke("getRowsCount", Q_ARG(int, tableId), Q_ARG(QVariantMap, parameters));
}

OperationReply *Database::pullMetaData(int tableId, const QVariantMap &parameters)
{
    return invoke("pullMetaData", Q_ARG(int, tableId), Q_ARG(QVariantMap, parameters));
}

OperationReply *Database::pushMetaData(int tableId, const MetaDataList &items)
{
    return invoke("pushMetaData", Q_ARG(int, tableId), Q_ARG(MetaDataList, items));
}

OperationReply *Database::pushMetaData(int tableId, const MetaData &item)
{
    return pushMetaData(tableId, MetaDataList{item});
}

OperationReply *Database::deleteMetaData(int tableId, const QVariantList &ids)
{
    return invoke("deleteMetaData", Q_ARG(int, tableId), Q_ARG(QVariantList, ids));
}

OperationReply *Database::setMetaDataPlaylist(int tableId, const QVariantList &ids, int value)
{
    return invoke("setMetaDataPlaylist", Q_ARG(int, tableId), Q_ARG(QVariantList, ids),
                  Q_ARG(int, value));
}

OperationReply *Database::lookupMetaDataRow(int tableId, int metaDataId, const QVariantMap &parameters)
{
    return invoke("lookupMetaDataRow", Q_ARG(int, tableId), Q_ARG(int, metaDataId),
                  Q_ARG(QVariantMap, parameters));
}

OperationReply *Database::clearTable(int tableId)
{
    return invoke("clearTable", Q_ARG(int, tableId));
}

OperationReply *Database::rebuild()
{
    return invoke("rebuild");
}

// ---------------------------------------------------------------------------
// Open and close

bool Database::open()
{
    {
        QMutexLocker locker(&m_lock);
        if (m_opened) {
            qWarning("Database is already opened");
            return false;
        }
    }
    OperationReply *reply = new OperationReply;
    queue(reply, "open");
    reply->waitForFinsihed();
    reply->deleteLater();

    QMutexLocker locker(&m_lock);
    if (reply->hasError()) {
        m_errorString = reply->errorString();
        return false;
    }
    return m_opened;
}

void Database::open(OperationReply *reply)
{
    QMutexLocker locker(&m_lock);
    m_errorString.clear();
    m_opened = false;

    const QString failure = openConnection();
    if (!failure.isEmpty()) {
        reply->setErrorString(failure);
        return;
    }

    m_opened = true;
    reply->finish();
    emit opened();

    // One warm-up at a time: the previous one must end before the next starts.
    m_warmUp.waitForFinished();
    m_warmUp = QtConcurrent::run(&Database::warmUpFile, m_fileName);

    locker.unlock();
    refreshTableDisplayNames();
}

// Runs with the lock held; answers the error text, empty on success.
QString Database::openConnection()
{
    if (m_fileName.isEmpty())
        return QStringLiteral("Database file is not specified");

    QDir().mkpath(QFileInfo(m_fileName).absolutePath());
    const bool existingFile = QFileInfo::exists(m_fileName);

    // A connection left by an earlier failed open is replaced.
    if (QSqlDatabase::contains(ConnectionName))
        removeConnection();
    m_connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), ConnectionName);
    m_connection.setDatabaseName(m_fileName);
    if (!m_connection.open())
        return QStringLiteral("Can't open database: %1").arg(m_connection.lastError().text());

    if (existingFile && !hasValidStructure()) {
        removeConnection();
        return QStringLiteral("Invalid database structure");
    }

    tuneConnection();

    if (!existingFile && !install()) {
        // Leave nothing behind, so that the next open starts clean.
        removeConnection();
        return QStringLiteral("Database installation failed");
    }
    return QString();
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

// Results are ignored on purpose: a refused setting leaves SQLite's default.
// The page size takes effect only on a new file (or when it is rebuilt).
void Database::tuneConnection()
{
    QSqlQuery query(m_connection);
    query.exec(QStringLiteral("PRAGMA cache_size=3000000"));
    query.exec(QStringLiteral("PRAGMA mmap_size=1073741824"));
    query.exec(QStringLiteral("PRAGMA page_size = 65536"));
}

// Runs with the lock held.
void Database::removeConnection()
{
    m_connection.close();
    m_connection = QSqlDatabase();
    QSqlDatabase::removeDatabase(ConnectionName);
}

void Database::close()
{
    {
        QMutexLocker locker(&m_lock);
        if (!m_opened)
            return;
        if (isDatabaseThread()) {
            removeConnection();
            m_tableDisplayNames.clear();
            m_opened = false;
            emit closed();
            return;
        }
    }
    QEventLoop loop;
    connect(this, &Database::closed, &loop, &QEventLoop::quit);
    QMetaObject::invokeMethod(this, "close", Qt::AutoConnection);
    loop.exec();
}

// ---------------------------------------------------------------------------
// File-cache warm-up (global thread pool)

void Database::warmUpFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray buffer(WarmUpBufferSize, Qt::Uninitialized);
    // A short read is the end of the file or an error: either way stop, so
    // that the next open and the destructor never wait for ever.
    while (file.read(buffer.data(), buffer.size()) == buffer.size() && !file.atEnd()) {
    }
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

Database::FilterConditions Database::getFilterConditions(int tableId,
                                                         const QVariantMap &parameters) const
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
        filter.conditions << QStringLiteral("(scanTimestamp=(SELECT MAX(scanTimestamp) FROM %1))")
                                 .arg(getTableWorkName(tableId));
    }
    // Literal, so that the partial playlist indexes apply.
    if (parameters.value(PlaylistOnlyKey).toBool())
        filter.conditions << QStringLiteral("(playlist=1)");

    if (lookupFields.isEmpty())
        return filter;
    const QStringList pieces =
        parameters.value(LookupKey).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        QString keyword = piece.trimmed();
        const bool negative = keyword.startsWith(QLatin1Char('!'));
        if (negative)
            keyword.remove(0, 1);
        if (keyword.isEmpty())
            continue;

        const QString placeholder = QStringLiteral(":lookup%1").arg(filter.values.size());
        filter.values.insert(placeholder, likePattern(keyword));
        const QString term = negative ? QStringLiteral("(%1 NOT LIKE %2 ESCAPE '\\')")
                                      : QStringLiteral("(%1 LIKE %2 ESCAPE '\\')");
        QStringList terms;
        for (const QString &field : lookupFields)
            terms << term.arg(field, placeholder);
        filter.conditions << QStringLiteral("(%1)").arg(
            terms.join(negative ? QStringLiteral(" AND ") : QStringLiteral(" OR ")));
    }
    return filter;
}

Database::SelectQuery Database::getSelectQuery(int tableId, const QString &columns,
                                               const QVariantMap &parameters) const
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
                         .arg(sortField, isDescending(parameters) ? QStringLiteral("DESC")
                                                                  : QStringLiteral("ASC"));
    } else if (columns != RowsCountColumns) {
        // Rows come in id order, the order the row lookup counts in; left
        // to itself SQLite would follow whichever index the filter uses.
        statement += QStringLiteral(" ORDER BY id ASC");
    }

    const int limit = parameters.value(LimitKey).toInt();
    const int offset = parameters.value(OffsetKey).toInt();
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

void Database::getRowsCount(OperationReply *reply, int tableId, const QVariantMap &parameters)
{
    QVariantMap filterParameters;
    for (const QString &key : {LastScannedOnlyKey, PlaylistOnlyKey, LookupKey, LookupFieldsKey}) {
        if (parameters.contains(key))
            filterParameters.insert(key, parameters.value(key));
    }
    const SelectQuery select = getSelectQuery(tableId, RowsCountColumns, filterParameters);
    if (!select.isValid()) {
        reply->setErrorString(select.error);
        return;
    }
    QSqlQuery query(m_connection);
    query.setForwardOnly(true);
    if (select.prepare(query) && query.exec() && query.next()) {
        reply->setResult(QStringLiteral("rowsCount"), query.value(0).toInt());
        reply->finish();
        return;
    }
    reply->setErrorString(QStringLiteral("Unable to get rows count: %1").arg(query.lastError().text()));
}

void Database::pullMetaData(OperationReply *reply, int tableId, const QVariantMap &parameters)
{
    const QString singleField = parameters.value(SingleFieldKey).toString();
    if (!singleField.isEmpty() && !fieldIsValid(singleField)) {
        reply->setErrorString(QStringLiteral("Invalid single field specified"));
        return;
    }
    const SelectQuery select =
        getSelectQuery(tableId, singleField.isEmpty() ? AllColumns : singleField, parameters);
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

    if (!singleField.isEmpty()) {
        const int column = query.record().indexOf(singleField);
        QVariantList values;
        while (query.next())
            values << query.value(column);
        reply->setResult(QStringLiteral("items"), values);
    } else {
        const QStringList columns = columnNames(query.record());
        MetaDataList items;
        while (query.next())
            items << recordOfRow(query, columns);
        reply->setResult(QStringLiteral("items"), QVariant::fromValue(items));
    }
    reply->finish();
}

MetaData Database::pullMetadata(int tableId, int id)
{
    QSqlQuery query(m_connection);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT * FROM %1 WHERE id=:id").arg(getTableWorkName(tableId)));
    query.bindValue(IdPlaceholder, id);
    if (!query.exec() || !query.next())
        return MetaData();
    return recordOfRow(query, columnNames(query.record()));
}

// The row is the number of the view's records before the given one in the
// view's order: the sort field, then id, in one direction; id alone
// ascending without a sort field.
void Database::lookupMetaDataRow(OperationReply *reply, int tableId, int metaDataId,
                                 const QVariantMap &parameters)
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

// ---------------------------------------------------------------------------
// Record edits and maintenance

// Without a transaction: each record is committed as it is written.
void Database::pushMetaData(OperationReply *reply, int tableId, const MetaDataList &items)
{
    reply->addWarnings(warningsOf(pushMetaData(tableId, items, 0, false)));
    reply->finish();
}

void Database::deleteMetaData(OperationReply *reply, int tableId, const QVariantList &ids)
{
    runForEachId(reply, QStringLiteral("DELETE FROM %1 WHERE id=:id").arg(getTableWorkName(tableId)),
                 QVariantMap(), ids, "Unable to begin delete transaction: %1", "MetaData delete failed",
                 "Unable to finalize delete transaction: %1");
}

void Database::setMetaDataPlaylist(OperationReply *reply, int tableId, const QVariantList &ids, int value)
{
    runForEachId(reply,
                 QStringLiteral("UPDATE %1 SET playlist=:playlist WHERE id=:id").arg(getTableWorkName(tableId)),
                 QVariantMap{{QStringLiteral(":playlist"), value}}, ids,
                 "Unable to begin update transaction: %1", "MetaData playlist update failed",
                 "Unable to finalize update transaction: %1");
}

// One statement per id in one transaction: all of them or none.
void Database::runForEachId(OperationReply *reply, const QString &statement,
                            const QVariantMap &fixedValues, const QVariantList &ids,
                            const char *beginMessage, const char *failureMessage,
                            const char *finalizeMessage)
{
    reply->setProgress(0, -1);
    QSqlQuery begin(m_connection);
    if (!begin.exec(QStringLiteral("BEGIN TRANSACTION"))) {
        reply->setErrorString(QString::fromLatin1(beginMessage).arg(begin.lastError().text()));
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
    QString errorText;
    if (!endTransaction(!canceled && !failed, &errorText)) {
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

bool Database::endTransaction(bool commit, QString *errorText)
{
    QSqlQuery query(m_connection);
    if (query.exec(commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK")))
        return true;
    if (errorText)
        *errorText = query.lastError().text();
    if (commit) {
        // A failed COMMIT leaves the transaction open: every later BEGIN
        // would fail and later single writes would be lost at close.
        QSqlQuery rollback(m_connection);
        rollback.exec(QStringLiteral("ROLLBACK"));
    }
    return false;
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
// Record writer

QString Database::writeErrorText(const QSqlError &error)
{
    // SQLITE_CONSTRAINT
    if (error.nativeErrorCode() == QLatin1String("19"))
        return QStringLiteral("Database constraint violation");
    return QStringLiteral("Unknown database error");
}

MetaDataList Database::pushMetaData(int tableId, const MetaDataList &items, qint64 scanTimestamp,
                                    bool lookupByPath)
{
    MetaDataList failed;
    if (items.isEmpty())
        return failed;

    // Prepared once per call; a statement that cannot be prepared fails
    // when executed, and its records come back as failed.
    const QString table = getTableWorkName(tableId);
    QSqlQuery update(m_connection);
    update.prepare(QString::fromLatin1(UpdateRecordStatement).arg(table));
    QSqlQuery insert(m_connection);
    insert.prepare(QString::fromLatin1(InsertRecordStatement).arg(table));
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
        if (!write.exec()) {
            MetaData refused = item;
            refused.setError(writeErrorText(write.lastError()));
            failed << refused;
            continue;
        }

        // A rescanned file belongs to the latest scan.
        if (foundByPath) {
            touch.bindValue(IdPlaceholder, id);
            touch.bindValue(scanTimestampPlaceholder, scanTimestamp);
            touch.exec();
        }
    }
    return failed;
}
