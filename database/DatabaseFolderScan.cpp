// The folder scan: the walk, the extraction on the pool ahead of the writer, and the writes in one transaction.

#include "database/Database.h"
#include "database/DatabaseInternal.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>
#include <QQueue>
#include <QSqlError>
#include <QSqlQuery>
#include <QtConcurrent>

#include <atomic>
#include <functional>

#include "foundation/FileUtilities.h"

using namespace DatabaseInternal;

namespace {

// Files handed to the pool at a time, and the written records between two
// progress reports.
const int ScanBatchSize = 40;
// Batches extracted ahead of the writer at most, so that memory stays
// bounded (two thousand files in flight) while neither side waits.
const int BatchesInFlight = 50;

// Copies of one rules list for the pool threads, each used by one thread
// at a time: a rules list must not be matched by two threads at once.
class RulesCopies
{
public:
    explicit RulesCopies(const Database::LibraryEvaluationRules &rules)
        : m_rules(rules)
    {
    }

    Database::LibraryEvaluationRules take()
    {
        QMutexLocker locker(&m_lock);
        if (!m_free.isEmpty())
            return m_free.takeLast();
        // Made under the lock: copying an expression compiles the original.
        Database::LibraryEvaluationRules copy;
        for (const QSharedPointer<Database::LibraryEvaluationRuleData> &rule : m_rules)
            copy << QSharedPointer<Database::LibraryEvaluationRuleData>::create(*rule);
        return copy;
    }

    void give(const Database::LibraryEvaluationRules &rules)
    {
        QMutexLocker locker(&m_lock);
        m_free << rules;
    }

private:
    QMutex m_lock;
    const Database::LibraryEvaluationRules m_rules;
    QList<Database::LibraryEvaluationRules> m_free;
};

// The scan's files extracted on the global pool, batch by batch, ahead of
// the writer; the batches come back in the order of the files.
class ExtractionQueue
{
public:
    using ExtractBatch = std::function<MetaDataList(const QStringList &batch, const std::atomic_bool &stopped)>;

    ExtractionQueue(const QStringList &files, const ExtractBatch &extractBatch)
        : m_files(files)
        , m_extractBatch(extractBatch)
    {
        handOut();
    }

    ~ExtractionQueue() { stop(); }

    bool atEnd() const { return m_pending.isEmpty(); }

    // The next batch, once the pool has extracted it; batchSize is the
    // number of its files, the unreadable ones included.
    MetaDataList next(int *batchSize)
    {
        const Pending pending = m_pending.dequeue();
        const MetaDataList items = pending.items.result();
        *batchSize = pending.size;
        handOut();
        return items;
    }

    // The batches not started yet end at once; the running ones after
    // their current file.
    void stop()
    {
        m_stopped = true;
        for (Pending &pending : m_pending)
            pending.items.waitForFinished();
        m_pending.clear();
    }

private:
    struct Pending
    {
        int size;
        QFuture<MetaDataList> items;
    };

    void handOut()
    {
        while (m_pending.size() < BatchesInFlight && m_handed < m_files.size()) {
            const QStringList batch = m_files.mid(m_handed, ScanBatchSize);
            m_handed += batch.size();
            const ExtractBatch &extractBatch = m_extractBatch;
            const std::atomic_bool &stopped = m_stopped;
            m_pending.enqueue({int(batch.size()), QtConcurrent::run([extractBatch, batch, &stopped] {
                                   return extractBatch(batch, stopped);
                               })});
        }
    }

    const QStringList m_files;
    const ExtractBatch m_extractBatch;
    QQueue<Pending> m_pending;
    int m_handed = 0;
    std::atomic_bool m_stopped{false};
};

// False too when the table cannot be read: the writes then fail as usual.
bool isEmptyTable(const QSqlDatabase &connection, const QString &table)
{
    QSqlQuery query(connection);
    return query.exec(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(table)) && !query.next();
}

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
// are warnings, and the others are committed. The pool extracts and names
// the libraries while this thread writes.
void Database::scan(OperationReply *reply, int tableId, const QStringList &paths, const QString &libraryEvaluationRules)
{
    const qint64 scanTimestamp = QDateTime::currentMSecsSinceEpoch();
    reply->setProgress(0, -1);

    // Found but not to be read: a special file given directly, a name that
    // no path text opens again.
    QVector<SkippedFile> skipped;
    const QStringList files = extractFileNamesRecursively(paths, fileNameFilters(), &skipped);
    QStringList skippedWarnings;
    for (const SkippedFile &file : skipped)
        skippedWarnings << QStringLiteral("%1: %2").arg(file.errorString, file.path);
    reply->addWarnings(skippedWarnings);
    if (files.isEmpty())
        reply->cancel();
    if (reply->isCanceled()) {
        reply->setErrorString(QStringLiteral("Canceled"));
        return;
    }

    const int total = files.size();
    reply->setProgress(0, total);
    RulesCopies rules(getLibraryEvaluationRules(libraryEvaluationRules));

    Transaction transaction(m_connection);
    QString errorText;
    if (!transaction.begin(&errorText)) {
        reply->setErrorString(QStringLiteral("Unable to begin scan transaction: %1").arg(errorText));
        return;
    }

    int handed = 0;
    QSqlError writeError;
    {
        ExtractionQueue extraction(files, [&rules](const QStringList &batch, const std::atomic_bool &stopped) {
            MetaDataList items;
            for (const QString &filePath : batch) {
                if (stopped)
                    return items;
                addToMetaDataList(items, extractMetaData(filePath));
            }
            const LibraryEvaluationRules copy = rules.take();
            applyLibraryEvaluationRules(items, copy);
            rules.give(copy);
            return items;
        });
        // Prepared once for the whole scan, and gone before it ends.
        const QString table = getTableWorkName(tableId);
        RecordWriter writer(m_connection, table);
        writer.setInsertFirst(isEmptyTable(m_connection, table));
        while (!extraction.atEnd()) {
            if (reply->isCanceled())
                break;
            int batchSize = 0;
            const MetaDataList items = extraction.next(&batchSize);
            handed += batchSize;

            const MetaDataList failed = writer.write(items, scanTimestamp, true, &writeError);
            if (writeError.isValid())
                break;
            reply->setProgress(handed, total);
            if (!failed.isEmpty())
                reply->addWarnings(warningsOf(failed));
        }
        extraction.stop();
    }

    if (writeError.isValid()) {
        // The transaction is rolled back on return.
        reply->setErrorString(QStringLiteral("Unable to write MetaData: %1").arg(writeError.text()));
        return;
    }

    const bool canceled = reply->isCanceled();
    if (!transaction.end(!canceled, &errorText)) {
        reply->setErrorString(QStringLiteral("Unable to finalize scan transaction: %1").arg(errorText));
        return;
    }
    if (canceled)
        reply->setErrorString(QStringLiteral("Canceled"));
    else
        reply->finish();
}
