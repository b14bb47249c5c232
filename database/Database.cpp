#include "database/Database.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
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

bool execute(QSqlQuery &query, const QString &statement, const char *failureMessage)
{
    if (query.prepare(statement) && query.exec())
        return true;
    qCritical().noquote() << failureMessage << query.lastError().text();
    return false;
}

} // namespace

const int Database::TablesCount;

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
