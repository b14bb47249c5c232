// The folder scan: the walk, the batches of extraction and the writes in one transaction.

#include "database/Database.h"
#include "database/DatabaseInternal.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QtConcurrent>

#include "foundation/FileUtilities.h"

using namespace DatabaseInternal;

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
    const LibraryEvaluationRules rules = getLibraryEvaluationRules(libraryEvaluationRules);

    Transaction transaction(m_connection);
    QString errorText;
    if (!transaction.begin(&errorText)) {
        reply->setErrorString(QStringLiteral("Unable to begin scan transaction: %1").arg(errorText));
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
            QtConcurrent::mappedReduced<MetaDataList>(batch, extract, &Database::addToMetaDataList).result();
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
