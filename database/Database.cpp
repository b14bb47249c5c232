// The store object: construction, dispatch into the database thread, open and close, warm-up.

#include "database/Database.h"
#include "database/DatabaseInternal.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QtConcurrent>

using namespace DatabaseInternal;

namespace {

// Qt finds connections by name across the whole process, and openConnection() replaces a
// connection that already has this name, so only one Database may be open in a process at a time.
const QString ConnectionName = QStringLiteral("MetaDatabase");
// 10 * 1024 * 1024 bytes, the size of one read in warmUpFile() and so the memory a warm-up holds
// while it runs.
const qint64 WarmUpBufferSize = 10485760;

} // namespace

// The header gives the value; this definition gives the constant storage, which code binding a
// reference to it needs before C++17.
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
        // close() called from another thread waits for the closed() signal, which comes only if
        // the database thread still runs its event loop. On the object's own thread, or once that
        // thread has stopped, the destructor does the work directly and closed() is not emitted.
        const bool threadAnswers =
            databaseThread && databaseThread != QThread::currentThread() && databaseThread->isRunning();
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
    // The warm-up runs on a pool thread with its own copy of the file name. Waiting here keeps its
    // file handle from outliving the object.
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
    // The name is read when a connection is opened, so a change is taken only while the store is
    // closed; otherwise the old name stays.
    if (m_opened) {
        qWarning("Unable to set file name: Database is open");
        return;
    }
    m_fileName = fileName;
}

bool Database::hasError() const
{
    // A failed open() leaves its text here, and the next attempt that reaches the database thread
    // clears it.
    QMutexLocker locker(&m_lock);
    return !m_errorString.isEmpty();
}

QString Database::errorString() const
{
    QMutexLocker locker(&m_lock);
    return m_errorString;
}

// ---------------------------------------------------------------------------
// Dispatch into the database thread

OperationReply *Database::invoke(const char *slot, QGenericArgument a1, QGenericArgument a2, QGenericArgument a3,
                                 QGenericArgument a4, QGenericArgument a5, QGenericArgument a6, QGenericArgument a7)
{
    // The reply has no parent, and the caller must delete it, also when it comes back already
    // failed because the store is closed.
    OperationReply *reply = new OperationReply;
    if (!isOpen()) {
        reply->setErrorString(QStringLiteral("Database is not opened"));
        return reply;
    }
    // The result can be ignored: when queuing fails, queue() has already put the error in the
    // reply.
    queue(reply, slot, a1, a2, a3, a4, a5, a6, a7);
    return reply;
}

bool Database::queue(OperationReply *reply, const char *slot, QGenericArgument a1, QGenericArgument a2,
                     QGenericArgument a3, QGenericArgument a4, QGenericArgument a5, QGenericArgument a6,
                     QGenericArgument a7)
{
    // Only the slot's bare name is given. Qt picks the overload by the argument types, so the
    // leading OperationReply pointer selects the private slot rather than the public method of the
    // same name. Unused arguments are empty and end the list.
    if (QMetaObject::invokeMethod(this, slot, Qt::QueuedConnection, Q_ARG(OperationReply *, reply), a1, a2, a3, a4, a5,
                                  a6, a7))
        return true;
    // A call that cannot be queued would otherwise leave its caller waiting.
    qCritical("Unable to queue database operation %s", slot);
    reply->setErrorString(QStringLiteral("Unable to queue database operation"));
    return false;
}

bool Database::isDatabaseThread() const
{
    // thread() follows moveToThread(), so the answer stays right after the object is moved.
    return QThread::currentThread() == thread();
}

// ---------------------------------------------------------------------------
// Operation wrappers

OperationReply *Database::scan(int tableId, const QStringList &paths, const QString &libraryEvaluationRules)
{
    // Q_ARG passes the type's name as text, matched against the slot's signature at run time. A
    // changed parameter type in the slot must be changed here too, or the call fails in queue()
    // instead of at compile time.
    return invoke("scan", Q_ARG(int, tableId), Q_ARG(QStringList, paths), Q_ARG(QString, libraryEvaluationRules));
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
    return invoke("setMetaDataPlaylist", Q_ARG(int, tableId), Q_ARG(QVariantList, ids), Q_ARG(int, value));
}

OperationReply *Database::lookupMetaDataRow(int tableId, int metaDataId, const QVariantMap &parameters)
{
    return invoke("lookupMetaDataRow", Q_ARG(int, tableId), Q_ARG(int, metaDataId), Q_ARG(QVariantMap, parameters));
}

OperationReply *Database::evaluateLibraries(int tableId, const QString &libraryEvaluationRules)
{
    return invoke("evaluateLibraries", Q_ARG(int, tableId), Q_ARG(QString, libraryEvaluationRules));
}

OperationReply *Database::replace(int tableId, const QStringList &fields, const QString &before, const QString &after,
                                  Qt::CaseSensitivity caseSensitivity, const QVariantMap &parameters)
{
    return invoke("replace", Q_ARG(int, tableId), Q_ARG(QStringList, fields), Q_ARG(QString, before),
                  Q_ARG(QString, after), Q_ARG(Qt::CaseSensitivity, caseSensitivity), Q_ARG(QVariantMap, parameters));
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
        // The lock ends with this block, because the queued slot takes the same non-recursive
        // mutex; holding it while waiting would block both threads.
        QMutexLocker locker(&m_lock);
        if (m_opened) {
            qWarning("Database is already opened");
            return false;
        }
    }
    // Goes to queue() directly, since invoke() refuses a store that is not open yet.
    OperationReply *reply = new OperationReply;
    queue(reply, "open");
    reply->waitForFinsihed();
    // Deletion is deferred to the event loop, so the reply can still be read below.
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

    // The lock stays held through the whole opening, so getters in other threads wait and never
    // see a half-open store.
    const QString failure = openConnection();
    if (!failure.isEmpty()) {
        reply->setErrorString(failure);
        return;
    }

    m_opened = true;
    // This can wake the caller of open(), but that caller then needs the lock and goes on only
    // after it is released below, when m_warmUp is already set.
    reply->finish();
    emit opened();

    // One warm-up at a time: the previous one must end before the next starts.
    m_warmUp.waitForFinished();
    m_warmUp = QtConcurrent::run(&Database::warmUpFile, m_fileName);

    // Released first, so the caller of open() and the getters need not wait behind the lock for
    // the refresh to begin.
    locker.unlock();
    refreshTableDisplayNames();
}

// Runs with the lock held; answers the error text, empty on success.
QString Database::openConnection()
{
    if (m_fileName.isEmpty())
        return QStringLiteral("Database file is not specified");

    // SQLite creates a missing file but not its folders.
    QDir().mkpath(QFileInfo(m_fileName).absolutePath());
    // Must be asked before the connection opens, because opening may create the file. The answer
    // decides between checking an existing structure and installing a new one.
    const bool existingFile = QFileInfo::exists(m_fileName);

    // A connection left by an earlier failed open is replaced.
    if (QSqlDatabase::contains(ConnectionName))
        removeConnection();
    // A Qt SQL connection belongs to the thread that creates it, which is why this runs from the
    // queued slot in the database thread.
    m_connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), ConnectionName);
    m_connection.setDatabaseName(m_fileName);
    if (!m_connection.open())
        return QStringLiteral("Can't open database: %1").arg(m_connection.lastError().text());

    // An existing file without the expected structure is refused, not installed over.
    if (existingFile && !hasValidStructure()) {
        removeConnection();
        return QStringLiteral("Invalid database structure");
    }

    // Comes before install(), since the page size has to be set before the first table is written.
    tuneConnection();

    if (!existingFile && !install()) {
        // Leave nothing behind, so that the next open starts clean.
        removeConnection();
        return QStringLiteral("Database installation failed");
    }
    return QString();
}

// Results are ignored on purpose: a refused setting leaves SQLite's default.
// The page size takes effect only on a new file (or when it is rebuilt).
void Database::tuneConnection()
{
    QSqlQuery query(m_connection);
    // A positive value counts pages, not bytes, and is an upper limit: memory is taken as pages
    // are read. With 65536-byte pages, 3000000 of them come to about 183 GiB.
    query.exec(QStringLiteral("PRAGMA cache_size=3000000"));
    // 1024 * 1024 * 1024 bytes: at most the first 1 GiB of the file is memory-mapped, and the rest
    // is read the ordinary way.
    query.exec(QStringLiteral("PRAGMA mmap_size=1073741824"));
    query.exec(QStringLiteral("PRAGMA page_size = 65536"));
}

// Runs with the lock held.
void Database::removeConnection()
{
    // The order matters: the member handle must be dropped before removeDatabase(), or Qt warns
    // that the connection is still in use. Queries on the connection must be gone by then as well.
    m_connection.close();
    m_connection = QSqlDatabase();
    QSqlDatabase::removeDatabase(ConnectionName);
}

// Does the work at once in the database thread; any other thread queues this same slot there and
// waits in a local event loop. Closing a closed store does nothing and emits nothing.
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
    // The loop lives in the calling thread, so closed() reaches it as a queued event. If the store
    // closes before exec() starts, the quit is still pending and ends the loop as soon as it runs.
    QEventLoop loop;
    connect(this, &Database::closed, &loop, &QEventLoop::quit);
    QMetaObject::invokeMethod(this, "close", Qt::AutoConnection);
    loop.exec();
}

// ---------------------------------------------------------------------------
// File-cache warm-up (global thread pool)

void Database::warmUpFile(const QString &fileName)
{
    // The data is thrown away: reading the file once brings it into the system's file cache, so
    // later database reads need less disk access. A file that cannot be opened is skipped
    // silently.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // The bytes are left uninitialised because each read overwrites them. A 25 MiB file takes two
    // full reads and a short one of 5 MiB that ends the loop; a 20 MiB file ends on atEnd() after
    // its second full read.
    QByteArray buffer(WarmUpBufferSize, Qt::Uninitialized);
    // A short read is the end of the file or an error: either way stop, so
    // that the next open and the destructor never wait for ever.
    while (file.read(buffer.data(), buffer.size()) == buffer.size() && !file.atEnd()) { }
}
