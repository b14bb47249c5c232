#include "database/Database.h"

#include <QDateTime>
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

#include <cmath>
#include <limits>

#include "audio/AudioDecoder.h"
#include "audio/TagReader.h"
#include "foundation/FileUtilities.h"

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

OperationReply *Database::scan(int tableId, const QStringList &paths, const QString &libraryEvaluationRules)
{
    return invoke("scan", Q_ARG(int, tableId), Q_ARG(QStringList, paths),
                  Q_ARG(QString, libraryEvaluationRules));
}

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

OperationReply *Database::evaluateLibraries(int tableId, const QString &libraryEvaluationRules)
{
    return invoke("evaluateLibraries", Q_ARG(int, tableId), Q_ARG(QString, libraryEvaluationRules));
}

OperationReply *Database::replace(int tableId, const QStringList &fields, const QString &before,
                                  const QString &after, Qt::CaseSensitivity caseSensitivity,
                                  const QVariantMap &parameters)
{
    return invoke("replace", Q_ARG(int, tableId), Q_ARG(QStringList, fields), Q_ARG(QString, before),
                  Q_ARG(QString, after), Q_ARG(Qt::CaseSensitivity, caseSensitivity),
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
        const QStringList columns = columnNames(query.record());
        MetaDataList items;
        while (query.next())
            items << recordOfRow(query, columns);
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
            if (stopError && error.nativeErrorCode() != QLatin1String("19")) { // SQLITE_CONSTRAINT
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
            if (!touch.exec() && stopError && touch.lastError().nativeErrorCode() != QLatin1String("19")) {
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

// ---------------------------------------------------------------------------
// Metadata extraction (pool threads)

namespace {

const QString ErrorKey = QStringLiteral("error");
const QString FormatKey = QStringLiteral("format");
const QString ContainerTagPrefix = QStringLiteral("metadata/");

// Everything after the last folder separator; never null, since the
// column is NOT NULL.
QString fileNameOf(const QString &filePath)
{
    const QString name = filePath.mid(filePath.lastIndexOf(QLatin1Char('/')) + 1);
    return name.isNull() ? QStringLiteral("") : name;
}

// The text after the last ".", lower-cased; empty (never null) without one.
QString fileTypeOf(const QString &fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString type = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    return type.isNull() ? QStringLiteral("") : type;
}

// What one file's two probe maps offer; an absent key reads as a null text.
class ProbeValues
{
public:
    ProbeValues(const QVariantMap &decoder, const QVariantMap &tags)
        : m_decoder(decoder)
        , m_tags(tags)
    {
    }

    QString tag(const char *name) const { return m_tags.value(QLatin1String(name)).toString(); }
    QString container(const char *name) const
    {
        return m_decoder.value(ContainerTagPrefix + QLatin1String(name)).toString();
    }
    // The tag, else the container tag of the same name.
    QString tagOrContainer(const char *name) const
    {
        const QString value = tag(name);
        return value.isEmpty() ? container(name) : value;
    }

private:
    const QVariantMap &m_decoder;
    const QVariantMap &m_tags;
};

QString descriptionOf(const ProbeValues &probe, const QString &format, const QString &fileName)
{
    QString description = probe.tag("comment").trimmed();
    for (const char *name : {"description", "comment", "title"}) {
        if (description.isEmpty())
            description = probe.container(name);
    }
    if (description.isEmpty() && format == QLatin1String("aiff"))
        description = probe.container("genre");
    if (description.isEmpty())
        description = QStringLiteral("%1 (No description found)").arg(fileName);
    return description;
}

// The publisher (with its original album), else the encoded-by value,
// else the encoder; a WAV file's broadcast-wave originator reference after it.
QString originReferenceOf(const ProbeValues &probe, const QString &format)
{
    QString origin;
    const QString publisher = probe.container("publisher");
    const QString encodedBy = probe.container("encoded_by");
    if (!publisher.isEmpty()) {
        origin = publisher;
        const QString originalAlbum = probe.container("toal");
        if (!originalAlbum.isEmpty())
            origin += QLatin1Char(' ') + originalAlbum;
    } else if (!encodedBy.isEmpty()) {
        origin = encodedBy;
    }
    if (origin.isEmpty())
        origin = probe.container("encoder");
    if (format == QLatin1String("wav")) {
        const QString reference = probe.container("originator_reference");
        if (!reference.isEmpty())
            origin += (origin.isEmpty() ? QString() : QStringLiteral(" ")) + reference;
    }
    return origin;
}

// TagLib names the year "DATE" and FFmpeg "date": after the names "year",
// those are tried too.
QString yearOf(const ProbeValues &probe)
{
    QString year = probe.tagOrContainer("year");
    if (year.isEmpty())
        year = probe.tagOrContainer("date");
    return year;
}

} // namespace

MetaData Database::extractMetaData(const QString &filePath)
{
    const QVariantMap decoderProbe = AudioDecoder::probeFile(filePath);
    if (!decoderProbe.value(ErrorKey).toString().isEmpty())
        return extractMetaData(filePath, decoderProbe, QVariantMap());
    return extractMetaData(filePath, decoderProbe, TagReader::probeFile(filePath));
}

MetaData Database::extractMetaData(const QString &filePath, const QVariantMap &decoderProbe,
                                   const QVariantMap &tagProbe)
{
    const QString fileName = fileNameOf(filePath);
    const QString fileType = fileTypeOf(fileName);
    QVariantMap fields{{QStringLiteral("filePath"), filePath},
                       {QStringLiteral("fileName"), fileName},
                       {QStringLiteral("fileType"), fileType}};

    const QString error = decoderProbe.value(ErrorKey).toString();
    if (!error.isEmpty()) {
        fields.insert(ErrorKey, error);
        return MetaData(fields);
    }

    const ProbeValues probe(decoderProbe, tagProbe);
    const QString format =
        decoderProbe.contains(FormatKey) ? decoderProbe.value(FormatKey).toString() : fileType;

    // An unknown duration is 0, which the table refuses.
    double duration = decoderProbe.value(QStringLiteral("duration")).toDouble();
    if (!std::isfinite(duration))
        duration = 0.0;

    QString comments = probe.tag("comment");
    if (comments.isEmpty())
        comments = probe.container("comment");

    fields.insert(QStringLiteral("description"), descriptionOf(probe, format, fileName));
    fields.insert(QStringLiteral("duration"), duration);
    fields.insert(QStringLiteral("rating"), 1.0);
    fields.insert(QStringLiteral("sampleRate"), decoderProbe.value(QStringLiteral("sampleRate")));
    fields.insert(QStringLiteral("channelsCount"), decoderProbe.value(QStringLiteral("channelsCount")));
    fields.insert(QStringLiteral("bitsPerSample"), decoderProbe.value(QStringLiteral("bitsPerSample")));
    fields.insert(QStringLiteral("originReference"), originReferenceOf(probe, format));
    fields.insert(QStringLiteral("artist"), probe.tagOrContainer("artist"));
    fields.insert(QStringLiteral("title"), probe.tagOrContainer("title"));
    fields.insert(QStringLiteral("album"), probe.tagOrContainer("album"));
    fields.insert(QStringLiteral("comments"), comments);
    fields.insert(QStringLiteral("genre"), probe.tagOrContainer("genre"));
    fields.insert(QStringLiteral("year"), yearOf(probe));
    fields.insert(QStringLiteral("bitrate"), probe.tagOrContainer("bitrate"));
    return MetaData(fields);
}

// ---------------------------------------------------------------------------
// Folder scan

namespace {

const int ScanBatchSize = 40;

} // namespace

const QStringList &Database::fileNameFilters()
{
    static const QStringList filters = QStringLiteral("*.wav;*.mp3;*.aif;*.aiff").split(QLatin1Char(';'));
    return filters;
}

void Database::addToMetaDataList(MetaDataList &items, const MetaData &item)
{
    if (!item.isNull())
        items.append(item);
}

// One transaction for the whole scan; files that cannot be read or stored
// are warnings, and the others are committed.
void Database::scan(OperationReply *reply, int tableId, const QStringList &paths,
                    const QString &libraryEvaluationRules)
{
    const qint64 scanTimestamp = QDateTime::currentMSecsSinceEpoch();
    reply->setProgress(0, -1);

    const QStringList files = extractFileNamesRecursively(paths, fileNameFilters());
    if (files.isEmpty())
        reply->cancel();
    if (reply->isCanceled()) {
        reply->setErrorString(QStringLiteral("Canceled"));
        return;
    }

    const int total = files.size();
    reply->setProgress(0, total);
    const LibraryEvaluationRules rules = getLibraryEvaluationRules(libraryEvaluationRules);

    QSqlQuery begin(m_connection);
    if (!begin.exec(QStringLiteral("BEGIN TRANSACTION"))) {
        reply->setErrorString(
            QStringLiteral("Unable to begin scan transaction: %1").arg(begin.lastError().text()));
        return;
    }

    MetaData (*const extract)(const QString &) = &Database::extractMetaData;
    int handed = 0;
    QSqlError writeError;
    while (handed < total) {
        if (reply->isCanceled())
            break;
        const QStringList batch = files.mid(handed, ScanBatchSize);
        MetaDataList items =
            QtConcurrent::mappedReduced<MetaDataList>(batch, extract, &Database::addToMetaDataList)
                .result();
        handed += batch.size();

        applyLibraryEvaluationRules(items, rules);
        const MetaDataList failed = pushMetaData(tableId, items, scanTimestamp, true, &writeError);
        if (writeError.isValid())
            break;
        reply->setProgress(handed, total);
        if (!failed.isEmpty())
            reply->addWarnings(warningsOf(failed));
    }

    if (writeError.isValid()) {
        // SQLite may have rolled back already; then this fails, harmlessly.
        QSqlQuery(m_connection).exec(QStringLiteral("ROLLBACK"));
        reply->setErrorString(QStringLiteral("Unable to write MetaData: %1").arg(writeError.text()));
        return;
    }

    const bool canceled = reply->isCanceled();
    QString errorText;
    if (!endTransaction(!canceled, &errorText)) {
        reply->setErrorString(QStringLiteral("Unable to finalize scan transaction: %1").arg(errorText));
        return;
    }
    if (canceled)
        reply->setErrorString(QStringLiteral("Canceled"));
    else
        reply->finish();
}

// ---------------------------------------------------------------------------
// Library evaluation rules

Database::LibraryEvaluationRules Database::getLibraryEvaluationRules(const QString &text)
{
    LibraryEvaluationRules rules;
    const QStringList lines = text.split(QRegExp(QStringLiteral("\\r|\\n")), Qt::KeepEmptyParts);
    for (const QString &line : lines) {
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        auto rule = QSharedPointer<LibraryEvaluationRuleData>::create();
        rule->name = line.left(colon).trimmed();
        // A rule with an empty name still names a library: the empty one.
        if (rule->name.isNull())
            rule->name = QStringLiteral("");
        rule->regExp = QRegExp(line.mid(colon + 1).trimmed(), Qt::CaseSensitive, QRegExp::RegExp);
        rules << rule;
    }
    return rules;
}

void Database::applyLibraryEvaluationRules(MetaDataList &items, const LibraryEvaluationRules &rules)
{
    for (MetaData &item : items) {
        const QString library = evaluateLibrary(item.fileName(), rules);
        if (!library.isNull())
            item.setLibrary(library);
    }
}

// Rules are typed by the user: an expression that does not compile is
// skipped, never matched.
QString Database::evaluateLibrary(const QString &fileName, const LibraryEvaluationRules &rules)
{
    for (const QSharedPointer<LibraryEvaluationRuleData> &rule : rules) {
        if (rule->regExp.isValid() && rule->regExp.indexIn(fileName) >= 0)
            return rule->name;
    }
    return QString();
}

namespace {

const QString AfterIdPlaceholder = QStringLiteral(":afterId");

} // namespace

int Database::pageSizeFor(int count)
{
    return qBound(50, count / 10, 10000);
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

// Starts a re-evaluation or a search and replace: counts the rows of the
// view, reports (0, count) and begins the transaction. False when the
// reply has ended with an error.
bool Database::beginReplaceTransaction(OperationReply *reply, int tableId,
                                       const QVariantMap &parameters, int *count)
{
    const QString countError = countRows(tableId, parameters, count);
    if (!countError.isEmpty()) {
        reply->setErrorString(countError);
        return false;
    }
    reply->setProgress(0, *count);

    QSqlQuery begin(m_connection);
    if (!begin.exec(QStringLiteral("BEGIN TRANSACTION"))) {
        reply->setErrorString(
            QStringLiteral("Unable to begin replace transaction: %1").arg(begin.lastError().text()));
        return false;
    }
    return true;
}

Database::SelectQuery Database::getPageAfterIdQuery(int tableId, const QString &columns,
                                                    const QVariantMap &parameters, int pageSize) const
{
    SelectQuery select;
    FilterConditions filter = getFilterConditions(tableId, parameters);
    if (!filter.error.isEmpty()) {
        select.error = filter.error;
        return select;
    }
    filter.conditions << QStringLiteral("(id > :afterId)");
    select.statement = QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY id ASC LIMIT %4")
                           .arg(columns, getTableWorkName(tableId),
                                filter.conditions.join(QStringLiteral(" AND ")),
                                QString::number(pageSize));
    select.values = filter.values;
    return select;
}

QString Database::readPage(QSqlQuery &page, bool prepared, qint64 afterId,
                           const std::function<void()> &readRow)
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

// Ends the transaction of a re-evaluation or a search and replace: COMMIT
// with the count as result, or ROLLBACK after an error or a cancel.
void Database::endReplaceTransaction(OperationReply *reply, const QString &failure, int changed)
{
    QString errorText = failure;
    if (errorText.isEmpty() && reply->isCanceled())
        errorText = QStringLiteral("Canceled");
    if (!errorText.isEmpty()) {
        QSqlQuery(m_connection).exec(QStringLiteral("ROLLBACK"));
        reply->setErrorString(errorText);
        return;
    }
    QString commitError;
    if (!endTransaction(true, &commitError)) {
        reply->setErrorString(QStringLiteral("Unable to commit replace transaction: %1").arg(commitError));
        return;
    }
    reply->setResult(QStringLiteral("replacementsCount"), changed);
    reply->finish();
}

// Every record of the table gets the library the rules give its file name,
// the empty one when no rule matches.
void Database::evaluateLibraries(OperationReply *reply, int tableId, const QString &libraryEvaluationRules)
{
    reply->setProgress(0, -1);
    int count = 0;
    if (!beginReplaceTransaction(reply, tableId, QVariantMap(), &count))
        return;
    const int pageSize = pageSizeFor(count);

    const LibraryEvaluationRules rules = getLibraryEvaluationRules(libraryEvaluationRules);
    QSqlQuery update(m_connection);
    update.prepare(QStringLiteral("UPDATE %1 SET library=:library WHERE id=:id").arg(getTableWorkName(tableId)));
    const SelectQuery select =
        getPageAfterIdQuery(tableId, QStringLiteral("id, fileName, library"), QVariantMap(), pageSize);
    QSqlQuery page(m_connection);
    page.setForwardOnly(true);
    const bool prepared = select.prepare(page);

    struct Row
    {
        qint64 id;
        QString fileName;
        QString library;
    };
    QString failure;
    int changed = 0;
    int done = 0;
    qint64 afterId = std::numeric_limits<qint64>::min();
    while (count > 0) {
        if (reply->isCanceled())
            break;
        // The page is read whole before any update runs on the connection.
        QVector<Row> rows;
        failure = readPage(page, prepared, afterId, [&] {
            rows.append({page.value(0).toLongLong(), page.value(1).toString(), page.value(2).toString()});
        });
        if (!failure.isEmpty())
            break;

        for (const Row &row : rows) {
            // A null and an empty library compare equal.
            const QString library = evaluateLibrary(row.fileName, rules);
            if (library == row.library)
                continue;
            update.bindValue(IdPlaceholder, row.id);
            update.bindValue(QStringLiteral(":library"), library.isNull() ? QStringLiteral("") : library);
            if (!update.exec()) {
                failure = QStringLiteral("Unable to update MetaData: %1").arg(update.lastError().text());
                break;
            }
            ++changed;
        }
        if (!failure.isEmpty())
            break;
        done += rows.size();
        reply->setProgress(done, count);
        if (rows.size() < pageSize || done >= count)
            break;
        afterId = rows.last().id;
    }
    page.finish();
    update.finish();
    endReplaceTransaction(reply, failure, changed);
}

// ---------------------------------------------------------------------------
// Search and replace

namespace {

// The text columns; the others hold ids, marks, times and numbers.
const QStringList ReplaceableFields =
    QStringLiteral("filePath;fileName;fileType;library;description;originReference;artist;title;"
                   "album;comments;genre;year;bitrate")
        .split(QLatin1Char(';'));

// The changed fields of one row, empty when nothing changes.
QVariantMap replacementsOf(const QVariantMap &row, const QStringList &fields, const QString &before,
                           const QString &after, Qt::CaseSensitivity caseSensitivity)
{
    QVariantMap changes;
    for (const QString &field : fields) {
        if (!row.contains(field))
            continue;
        const QString text = row.value(field).toString();
        QString replaced;
        if (before.isEmpty()) {
            if (!text.isEmpty())
                continue;
            replaced = after;
        } else {
            if (!text.contains(before, caseSensitivity))
                continue;
            replaced = QString(text).replace(before, after, caseSensitivity);
        }
        // Replacing a text by itself changes nothing.
        if (replaced == text)
            continue;
        changes.insert(field, replaced);
        if (field == QLatin1String("filePath")) {
            const QString fileName = fileNameOf(replaced);
            changes.insert(QStringLiteral("fileName"), fileName);
            changes.insert(QStringLiteral("fileType"), fileTypeOf(fileName));
        }
    }
    return changes;
}

} // namespace

void Database::replace(OperationReply *reply, int tableId, const QStringList &fields,
                       const QString &before, const QString &after,
                       Qt::CaseSensitivity caseSensitivity, const QVariantMap &parameters)
{
    reply->setProgress(0, -1);
    // Replacing digits in an id, a mark or a time would overwrite other
    // records or corrupt the views.
    for (const QString &field : fields) {
        if (fieldIsValid(field) && !ReplaceableFields.contains(field)) {
            reply->setErrorString(QStringLiteral("Invalid replace field specified: %1").arg(field));
            return;
        }
    }

    QVariantMap filterParameters;
    for (const QString &key : {LastScannedOnlyKey, PlaylistOnlyKey, LookupKey, LookupFieldsKey}) {
        if (parameters.contains(key))
            filterParameters.insert(key, parameters.value(key));
    }
    int count = 0;
    if (!beginReplaceTransaction(reply, tableId, filterParameters, &count))
        return;
    const int pageSize = pageSizeFor(count);

    const SelectQuery select = getPageAfterIdQuery(tableId, AllColumns, filterParameters, pageSize);
    QSqlQuery page(m_connection);
    page.setForwardOnly(true);
    const bool prepared = select.prepare(page);

    QString failure;
    int changed = 0;
    int done = 0;
    qint64 afterId = std::numeric_limits<qint64>::min();
    while (done < count) {
        if (reply->isCanceled())
            break;
        // The page is read whole before the writer runs on the connection.
        QList<QVariantMap> rows;
        QStringList columns;
        failure = readPage(page, prepared, afterId, [&] {
            if (columns.isEmpty())
                columns = columnNames(page.record());
            QVariantMap row;
            for (int i = 0; i < columns.size(); ++i)
                row.insert(columns.at(i), page.value(i));
            rows << row;
        });
        if (!failure.isEmpty())
            break;
        if (rows.isEmpty())
            break;
        afterId = rows.last().value(QStringLiteral("id")).toLongLong();

        MetaDataList items;
        for (const QVariantMap &row : qAsConst(rows)) {
            const QVariantMap changes = replacementsOf(row, fields, before, after, caseSensitivity);
            if (changes.isEmpty())
                continue;
            QVariantMap fieldsOfRecord = row;
            for (auto it = changes.cbegin(); it != changes.cend(); ++it)
                fieldsOfRecord.insert(it.key(), it.value());
            items << MetaData(fieldsOfRecord);
            ++changed;
        }
        if (reply->isCanceled())
            break;

        QSqlError writeError;
        const MetaDataList failed = pushMetaData(tableId, items, 0, false, &writeError);
        if (writeError.isValid()) {
            failure = QStringLiteral("Unable to write MetaData: %1").arg(writeError.text());
            break;
        }
        done += rows.size();
        reply->setProgress(done, count);
        if (!failed.isEmpty())
            reply->addWarnings(warningsOf(failed));
        if (rows.size() < pageSize)
            break;
    }
    page.finish();
    endReplaceTransaction(reply, failure, changed);
}
