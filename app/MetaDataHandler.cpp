/*
 * Reads a table view page by page as a chain of queued calls and reply signals: start() leads to
 * the count, the count to the first page, and each full page to the next. m_reply is the state the
 * steps share; each step first asks walkHasEnded() and returns if an error or the reply's deletion
 * has stopped the walk. Subclass hooks run in between, and finalizeReply() closes the walk when
 * the reply finishes. The setters wait for a running walk, so its database, table and parameters
 * do not change between steps.
 */
#include "app/MetaDataHandler.h"

#include <QMetaObject>

#include "app/MetaDataView.h"
#include "database/Database.h"
#include "foundation/OperationReply.h"

namespace {

const QString OffsetKey = QStringLiteral("offset");
const QString LimitKey = QStringLiteral("limit");
const QString RowsCountResult = QStringLiteral("rowsCount");
const QString ItemsResult = QStringLiteral("items");

} // namespace

MetaDataHandler::MetaDataHandler(QObject *parent)
    : QObject(parent)
{
}

MetaDataHandler::~MetaDataHandler()
{
    // The subclass part is already destroyed here and its overrides are out of reach, so a
    // subclass whose hooks use its own members must wait in its own destructor, as
    // MetaDataExporter does.
    waitUntilFinished();
}

bool MetaDataHandler::initialize(MetaDataView *view)
{
    waitUntilFinished();
    m_database = nullptr;
    m_tableId = 0;
    m_reply = nullptr;
    m_itemsCount = 0;
    m_handledCount = 0;
    m_pageIndex = 0;
    if (!view)
        return false;
    m_database = view->database();
    m_tableId = view->tableId();
    m_viewParameters = view->getViewParameters();
    return true;
}

Database *MetaDataHandler::database() const
{
    return m_database;
}

void MetaDataHandler::setDatabase(Database *database, int tableId)
{
    waitUntilFinished();
    m_database = database;
    m_tableId = tableId;
}

int MetaDataHandler::tableId() const
{
    return m_tableId;
}

void MetaDataHandler::setTableId(int tableId)
{
    waitUntilFinished();
    m_tableId = tableId;
}

QVariantMap MetaDataHandler::viewParameters() const
{
    return m_viewParameters;
}

void MetaDataHandler::setViewParameters(const QVariantMap &parameters)
{
    waitUntilFinished();
    m_viewParameters = parameters;
}

void MetaDataHandler::waitUntilFinished()
{
    // finalizeReply() is connected before the wait, so it has run (and
    // cleared m_reply) once the wait returns.
    if (m_reply)
        m_reply->waitForFinsihed();
}

OperationReply *MetaDataHandler::start()
{
    waitUntilFinished();

    auto *reply = new OperationReply;
    m_reply = reply;
    // Connected, with m_reply set, before prepareHandle(): an error raised there needs m_reply and
    // must still reach finalizeHandle().
    connect(reply, &OperationReply::finished, this, &MetaDataHandler::finalizeReply);

    m_itemsCount = 0;
    m_handledCount = 0;
    m_pageIndex = 0;
    // The total stays -1 until the count is known.
    reply->setProgress(0, -1);

    prepareHandle();
    // Asks the local pointer, as finalizeReply() may have cleared m_reply by now. The first step
    // is queued so that the caller holds the reply before any reading begins.
    if (!reply->hasError())
        QMetaObject::invokeMethod(this, "requestItemsCount", Qt::QueuedConnection);
    return reply;
}

void MetaDataHandler::prepareHandle() { }

void MetaDataHandler::completeHandle() { }

void MetaDataHandler::finalizeHandle(OperationReply *reply)
{
    Q_UNUSED(reply)
}

void MetaDataHandler::setErrorString(const QString &text)
{
    if (!walkHasEnded())
        m_reply->setErrorString(text);
}

bool MetaDataHandler::walkHasEnded() const
{
    // m_reply is a QPointer, so a reply deleted in mid-walk reads as null and counts as ended.
    return !m_reply || m_reply->isFinished();
}

void MetaDataHandler::requestItemsCount()
{
    if (walkHasEnded())
        return;
    if (!m_database) {
        setErrorString(QString(RowsCountError).arg(NoDatabaseError));
        return;
    }
    OperationReply *countReply = m_database->getRowsCount(m_tableId, m_viewParameters);
    connect(countReply, &OperationReply::finished, this, &MetaDataHandler::handleItemsCountReply);
}

void MetaDataHandler::handleItemsCountReply()
{
    OperationReply *countReply = takeDatabaseReply();
    if (!countReply || walkHasEnded())
        return;
    if (countReply->hasError()) {
        setErrorString(QString(RowsCountError).arg(countReply->errorString()));
        return;
    }
    m_itemsCount = countReply->result(RowsCountResult).toInt();
    // An empty view still completes normally: the exporter then leaves a file with just its header
    // line.
    if (m_itemsCount == 0) {
        completeWalk();
        return;
    }
    m_reply->setProgress(0, m_itemsCount);
    QMetaObject::invokeMethod(this, "requestNextPage", Qt::QueuedConnection);
}

void MetaDataHandler::requestNextPage()
{
    if (walkHasEnded())
        return;
    // Tested before each request and again when the page arrives, so a page read during a cancel
    // is not handed on.
    if (m_reply->isCanceled()) {
        setErrorString(CanceledError);
        return;
    }
    QVariantMap parameters = m_viewParameters;
    // Page index 2 gives offset 20000 with a PageSize of 10000.
    parameters.insert(OffsetKey, m_pageIndex * PageSize);
    parameters.insert(LimitKey, PageSize);
    OperationReply *pageReply = m_database->pullMetaData(m_tableId, parameters);
    connect(pageReply, &OperationReply::finished, this, &MetaDataHandler::handlePageReply);
}

void MetaDataHandler::handlePageReply()
{
    OperationReply *pageReply = takeDatabaseReply();
    if (!pageReply || walkHasEnded())
        return;
    if (m_reply->isCanceled()) {
        setErrorString(CanceledError);
        return;
    }
    if (pageReply->hasError()) {
        setErrorString(QString(PageError).arg(pageReply->errorString()));
        return;
    }

    const MetaDataList items = pageReply->result(ItemsResult).value<MetaDataList>();
    handleItems(items);
    // The subclass may have failed on this page (a write error).
    if (walkHasEnded())
        return;

    m_handledCount += items.size();
    m_reply->setProgress(m_handledCount, m_itemsCount);
    // A short page ends the walk, not the earlier count. 25000 records take pages of 10000, 10000
    // and 5000; exactly 20000 take a third, empty page, so handleItems() must accept an empty
    // list.
    if (items.size() >= PageSize) {
        ++m_pageIndex;
        QMetaObject::invokeMethod(this, "requestNextPage", Qt::QueuedConnection);
    } else {
        completeWalk();
    }
}

void MetaDataHandler::completeWalk()
{
    completeHandle();
    // completeHandle() may have ended the walk with an error, which finish() must not follow.
    if (!walkHasEnded())
        m_reply->finish();
}

void MetaDataHandler::finalizeReply()
{
    auto *reply = qobject_cast<OperationReply *>(sender());
    // Ignores a reply that is not the current walk's.
    if (!reply || reply != m_reply)
        return;
    disconnect(reply, &OperationReply::finished, this, &MetaDataHandler::finalizeReply);
    finalizeHandle(reply);
    // Cleared after finalizeHandle(), so the hook still runs with the walk's reply in place.
    m_reply = nullptr;
}

// Relies on sender(), so it works only when called from a slot that a reply's signal has invoked.
// The deletion is deferred, which lets that slot go on reading the result.
OperationReply *MetaDataHandler::takeDatabaseReply()
{
    auto *reply = qobject_cast<OperationReply *>(sender());
    if (!reply)
        return nullptr;
    // Handled once, even should the store end its reply twice.
    disconnect(reply, &OperationReply::finished, this, nullptr);
    reply->deleteLater();
    return reply;
}
