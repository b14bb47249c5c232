// One field of every selected row, read page by page from the query that
// was current when the collection started.

#include "app/MetaDataModel.h"

#include "database/Database.h"
#include "foundation/OperationReply.h"

namespace {

const char *const IndexListIsEmpty = "Index list is empty";
const char *const Canceled = "Canceled";
const char *const UnableToReceivePage = "Unable to receive MetaData page";

} // namespace

// Reduces the indexes to distinct rows, so several cells of one row give one value, then starts a
// chain in which the handler of one page asks for the next. A collection has at most one page
// outstanding.
OperationReply *MetaDataModel::collectFields(const QList<QModelIndex> &indexes, const QString &field)
{
    auto *reply = new OperationReply;
    QSet<int> rows;
    for (const QModelIndex &index : indexes) {
        if (index.isValid())
            rows.insert(index.row());
    }
    // Without a valid index no context is registered. The reply's notifications are posted, so the
    // caller can still connect to it after the return.
    if (rows.isEmpty()) {
        reply->setErrorString(QString::fromLatin1(IndexListIsEmpty));
        return reply;
    }

    auto *context = new FieldsCollectionContext;
    context->reply = reply;
    // The sort keys are included because the selected row numbers only mean something in the
    // sorted order.
    context->viewParameters = getViewParameters(true);
    context->viewParameters.insert(SingleFieldKey, field);
    context->tableId = m_tableId;
    context->rows = rows;
    const int n = rows.size();
    // A tenth of the selection, kept between 50 and 20000: 200 rows give 20, raised to 50; 3000
    // rows give 300; a million rows give 100000, cut to 20000.
    context->pageSize = qMax(PageSize, qMin(n / 10, CollectionPageSizeLimit));
    QSet<int> pages;
    // Pages without a selected row are not requested. At a page size of 300, rows 610 and 750
    // share page 2. The set has no fixed order, so pages may be read out of row order.
    for (int row : qAsConst(rows))
        pages.insert(row / context->pageSize);
    context->remainingPages = pages.values();
    reply->setProgress(0, n);

    m_fieldsCollectionContexts.insert(reply, context);
    connect(reply, &OperationReply::finished, this, &MetaDataModel::releaseFieldsCollectionContext);
    // A caller that deletes its reply early ends the collection with it.
    connect(reply, &QObject::destroyed, this, [this, reply] {
        // Both this handler and releaseFieldsCollectionContext() take the context out of the map,
        // so whichever runs first deletes it and the other finds null.
        FieldsCollectionContext *context = m_fieldsCollectionContexts.take(reply);
        if (!context)
            return;
        delete context;
        if (m_fieldsCollectionContexts.isEmpty())
            emit fieldsCollectionContextsReleased();
    });
    requestNextFieldsCollectionPage(context);
    return reply;
}

// Either ends the collection or sends one request. An ending leaves the context alone, since the
// reply's finished signal leads to its release.
void MetaDataModel::requestNextFieldsCollectionPage(FieldsCollectionContext *context)
{
    OperationReply *reply = context->reply;
    // Cancelling is noticed here, between pages; a page already requested is still waited for.
    if (reply->isCanceled()) {
        reply->setErrorString(QString::fromLatin1(Canceled));
        return;
    }
    if (context->remainingPages.isEmpty()) {
        reply->setResult(ItemsKey, context->values);
        reply->finish();
        return;
    }
    if (!m_database) {
        reply->setErrorString(QString::fromLatin1(UnableToReceivePage));
        return;
    }
    const int page = context->remainingPages.takeFirst();
    QVariantMap parameters = context->viewParameters;
    parameters.insert(OffsetKey, page * context->pageSize);
    parameters.insert(LimitKey, context->pageSize);
    OperationReply *pageReply = m_database->pullMetaData(context->tableId, parameters);
    track(pageReply);
    connect(pageReply, &OperationReply::finished, this, &MetaDataModel::handleFieldsCollectionPageReply);
    pageReply->setResult(ContextKey, QVariant::fromValue(static_cast<void *>(context)));
    pageReply->setResult(PageIndexKey, page);
}

void MetaDataModel::handleFieldsCollectionPageReply()
{
    auto *pageReply = qobject_cast<OperationReply *>(sender());
    if (!pageReply)
        return;
    pageReply->deleteLater();
    untrack(pageReply);
    const int page = pageReply->result(PageIndexKey).toInt();
    auto *context = static_cast<FieldsCollectionContext *>(pageReply->result(ContextKey).value<void *>());
    // The caller may have deleted its reply, and the context went with it.
    if (!context || m_fieldsCollectionContexts.value(context->reply) != context)
        return;
    if (pageReply->hasError()) {
        context->reply->setErrorString(QString::fromLatin1(UnableToReceivePage));
        return;
    }
    // Values are matched to rows by counting from the page's offset: in page 2 of 300 the first is
    // row 600 and the fourth row 603. Rows beyond a short page add no value.
    int row = page * context->pageSize;
    for (const QVariant &value : pageReply->result(ItemsKey).toList()) {
        if (context->rows.contains(row))
            context->values << value;
        ++row;
    }
    context->reply->setProgress(context->values.size(), context->rows.size());
    requestNextFieldsCollectionPage(context);
}

void MetaDataModel::releaseFieldsCollectionContext()
{
    auto *reply = qobject_cast<OperationReply *>(sender());
    FieldsCollectionContext *context = m_fieldsCollectionContexts.take(reply);
    if (!context)
        return;
    disconnect(reply, &QObject::destroyed, this, nullptr);
    delete context;
    if (m_fieldsCollectionContexts.isEmpty())
        emit fieldsCollectionContextsReleased();
}

void MetaDataModel::endCollectionsAtOnce()
{
    // The map is emptied first, so handlers that look a context up find none while the loop
    // deletes them.
    const QMap<OperationReply *, FieldsCollectionContext *> contexts = m_fieldsCollectionContexts;
    m_fieldsCollectionContexts.clear();
    for (auto it = contexts.cbegin(); it != contexts.cend(); ++it) {
        disconnect(it.key(), nullptr, this, nullptr);
        // A reply can be finished while its notification is still posted; it then keeps its
        // outcome.
        if (!it.key()->isFinished())
            it.key()->setErrorString(QString::fromLatin1(Canceled));
        delete it.value();
    }
}
