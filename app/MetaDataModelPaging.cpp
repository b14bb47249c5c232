// The model's records: the row count, the page requests batched while the
// view paints, the page cache with its stale pages, and the requery.

#include "app/MetaDataModel.h"

#include <QTimer>

#include "database/Database.h"
#include "foundation/OperationReply.h"

namespace {

const char *const PageRequestFailed = "Page request failed:";
const char *const RowsCountReplyError = "Rows count reply error:";

} // namespace

void MetaDataModel::requery()
{
    requestPage(-1);
}

void MetaDataModel::setTableId(int tableId)
{
    m_tableId = tableId;
    emit tableChaged();
    clear();
}

void MetaDataModel::clear()
{
    // What was asked of the previous table is of no use any more.
    startGeneration();
    if (m_pages.count() > 0 || m_rowsCount >= 0) {
        beginResetModel();
        m_pages.clear();
        m_rowsCount = -1;
        m_rowsCountValid = false;
        endResetModel();
        emit actualRowsCountChanged();
    } else {
        m_rowsCountValid = false;
    }
}

int MetaDataModel::rowCount(const QModelIndex &parent) const
{
    if (!m_database || parent.isValid())
        return 0;
    if (m_rowsCount >= 0)
        return m_rowsCount;
    requestRowsCount();
    return 0;
}

int MetaDataModel::actualRowsCount() const
{
    return m_rowsCountValid ? m_rowsCount : -1;
}

OperationReply *MetaDataModel::lookupMetaDataRow(int metaDataId)
{
    if (!m_database) {
        auto *reply = new OperationReply;
        reply->setErrorString(QStringLiteral("Database is not opened"));
        return reply;
    }
    return m_database->lookupMetaDataRow(m_tableId, metaDataId, getViewParameters(true));
}

MetaData MetaDataModel::getMetaData(const QModelIndex &index) const
{
    const int page = index.row() / PageSize;
    if (!m_pages.contains(page)) {
        requirePage(page);
        return MetaData();
    }
    if (m_invalidPages.contains(page))
        requirePage(page); // refreshed in the background, shown meanwhile
    const QSharedPointer<PageData> data = m_pages.value(page);
    const int position = index.row() % PageSize;
    if (!data || position < 0 || position >= data->items.size())
        return MetaData();
    return data->items.at(position);
}

void MetaDataModel::requirePage(int page) const
{
    if (page < 0)
        return;
    if (m_pages.contains(page) && !m_invalidPages.contains(page))
        return;
    if (m_pagesInFlight.contains(page) || m_pendingPages.contains(page))
        return;
    m_pendingPages.append(page);
    m_requestTimer->start();
    m_cleanTimer->stop();
}

void MetaDataModel::requestPages()
{
    m_requestTimer->stop();
    if (!m_database)
        return;
    const QList<int> pending = m_pendingPages;
    for (int page : pending) {
        bool visible = false;
        emit rangeVisibilityCheck(PageSize * page, PageSize * page + PageSize - 1, visible);
        if (!visible)
            m_pendingPages.removeOne(page);
    }
    if (m_pendingPages.isEmpty()) {
        m_cleanTimer->start();
        return;
    }
    // The page required last is where the view is now.
    while (!m_pendingPages.isEmpty())
        requestPage(m_pendingPages.takeLast());
}

void MetaDataModel::startGeneration()
{
    ++m_generation;
    // Requests of the earlier query do not hold back those of this one.
    m_pagesInFlight.clear();
}

void MetaDataModel::abandonRequests()
{
    startGeneration();
    m_rowsCountPending = nullptr;
    if (!m_pageRequests.isEmpty()) {
        m_pageRequests.clear();
        QMetaObject::invokeMethod(this, "processingFinished", Qt::QueuedConnection);
    }
}

void MetaDataModel::requestPage(int page)
{
    const bool initial = page < 0;
    if (initial)
        startGeneration();
    if (!m_database || m_pagesInFlight.contains(page))
        return;
    const int q = qMax(page, 0);
    m_pendingPages.removeAll(q);
    m_pagesInFlight.insert(q);

    QVariantMap parameters = getViewParameters(true);
    parameters.insert(OffsetKey, PageSize * q);
    parameters.insert(LimitKey, PageSize);
    OperationReply *reply = m_database->pullMetaData(m_tableId, parameters);
    track(reply);
    if (m_pageRequests.isEmpty())
        emit processingStarted();
    m_pageRequests.insert(reply);
    connect(reply, &OperationReply::finished, this, &MetaDataModel::handleModelPageReply);
    // Safe after the call: the reply's notifications are always posted.
    reply->setResult(PageIndexKey, q);
    reply->setResult(InitialKey, initial);
    reply->setResult(GenerationKey, m_generation);
}

void MetaDataModel::handleModelPageReply()
{
    auto *reply = qobject_cast<OperationReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    untrack(reply);
    const int q = reply->result(PageIndexKey).toInt();
    const bool current = reply->result(GenerationKey).toInt() == m_generation;
    if (current)
        m_pagesInFlight.remove(q);
    if (m_pageRequests.remove(reply) && m_pageRequests.isEmpty()) {
        m_cleanTimer->start();
        QMetaObject::invokeMethod(this, "processingFinished", Qt::QueuedConnection);
    }
    // A page of an earlier table or query: never shown as this one's rows.
    if (!current)
        return;
    if (reply->hasError()) {
        qCritical("%s %s", PageRequestFailed, qPrintable(reply->errorString()));
        return;
    }

    const MetaDataList items = reply->result(ItemsKey).value<MetaDataList>();
    const int n = items.size();
    const bool initial = reply->result(InitialKey).toBool();
    if (initial) {
        beginResetModel();
        m_rowsCount = qMax(m_rowsCount, n);
        for (int page : m_pages.keys()) {
            if (!m_invalidPages.contains(page))
                m_invalidPages.append(page);
        }
        m_cleanTimer->start();
        emit requeried();
    }
    // An empty page is kept too: it is known to be empty, where a stale
    // page left in its place would be shown and asked for again at every
    // paint, each time for nothing.
    m_pages.insert(q, QSharedPointer<PageData>(new PageData{items}));
    m_invalidPages.removeAll(q);
    if (initial) {
        endResetModel();
        // A short first page is the whole query; a count of this very query
        // that arrived first proves it too.
        m_rowsCountValid = (n < PageSize && n == m_rowsCount) || m_countedGeneration == m_generation;
        emit actualRowsCountChanged();
        if (!m_rowsCountValid)
            requestRowsCount();
    } else {
        // The whole page: rows beyond a short page clear what they showed.
        emitRowsChanged(PageSize * q, PageSize * q + PageSize - 1);
    }
}

bool MetaDataModel::rowsCountNeeded() const
{
    return m_rowsCount < 0 || !m_rowsCountValid;
}

void MetaDataModel::requestRowsCount() const
{
    if (!m_database || m_rowsCountPending || m_failedCountGeneration == m_generation)
        return;
    OperationReply *reply = m_database->getRowsCount(m_tableId, getViewParameters(false));
    track(reply);
    connect(reply, &OperationReply::finished, const_cast<MetaDataModel *>(this),
            &MetaDataModel::handleRowsCountReply);
    reply->setResult(GenerationKey, m_generation);
    m_rowsCountPending = reply;
}

void MetaDataModel::handleRowsCountReply()
{
    auto *reply = qobject_cast<OperationReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    untrack(reply);
    if (reply == m_rowsCountPending)
        m_rowsCountPending = nullptr;
    if (reply->result(GenerationKey).toInt() != m_generation) {
        // The count of an earlier query held this one's back: ask now.
        if (rowsCountNeeded())
            requestRowsCount();
        return;
    }
    if (reply->hasError()) {
        qCritical("%s %s", RowsCountReplyError, qPrintable(reply->errorString()));
        m_failedCountGeneration = m_generation;
        return;
    }
    const int n = reply->result(RowsCountKey).toInt();
    m_countedGeneration = m_generation;
    if (n == m_rowsCount) {
        m_rowsCountValid = true;
    } else {
        beginResetModel();
        m_rowsCount = n;
        m_rowsCountValid = true;
        endResetModel();
    }
    emit actualRowsCountChanged();
}

void MetaDataModel::cleanInvalidPages()
{
    const QList<int> invalid = m_invalidPages;
    m_invalidPages.clear();
    for (int page : invalid) {
        m_pages.remove(page);
        emitRowsChanged(PageSize * page, PageSize * page + PageSize - 1);
    }
}

void MetaDataModel::emitRowsChanged(int first, int last)
{
    // After a shrink or a table switch a page's range may lie partly or
    // wholly beyond the rows.
    first = qMax(first, 0);
    last = qMin(last, (m_database ? m_rowsCount : 0) - 1);
    if (first > last)
        return;
    emit dataChanged(index(first, 0), index(last, columnCount() - 1));
}
