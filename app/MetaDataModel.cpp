/*
 * Presents the records of one database table as a read-only, draggable table, holding them in
 * pages rather than all at once. Changing the sort, a filter, the lookup or the store updates a
 * member and ends in requestPage(-1); getViewParameters() turns those members into the query's
 * parameters. data() builds its cells from getMetaData(), and mimeData() reads the cached pages
 * directly, falling back to a field collection when they do not cover the rows. Replies still
 * awaited are kept in m_outstandingReplies, so that they can be detached from the model and freed
 * when it goes.
 */
#include "app/MetaDataModel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMimeData>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>

#include "database/Database.h"
#include "database/MetaDataColumns.h"
#include "foundation/OperationReply.h"
#include "foundation/TextFormatting.h"
#include "widgets/AdvancedItemDelegate.h"

namespace {

// The values index Columns, so a new column goes to the same position in both. ColumnsCount stays
// last, as it sizes the array and bounds the section checks.
enum Column {
    FilePathColumn,
    FileNameColumn,
    FileTypeColumn,
    LibraryColumn,
    DescriptionColumn,
    DurationColumn,
    RatingColumn,
    ColumnsCount
};

// The title is kept untranslated, for headerTexts() to translate; the field is the record field
// name that FieldNameRole returns and sort() stores.
struct ColumnDefinition
{
    const char *title;
    QLatin1String field;
};

// The context string must equal the one passed to translate() in headerTexts(), or the titles are
// not found in the translations.
const ColumnDefinition Columns[ColumnsCount] = {
    {QT_TRANSLATE_NOOP("MetaDataModel", "File Path"), MetaDataColumns::FilePath},
    {QT_TRANSLATE_NOOP("MetaDataModel", "File Name"), MetaDataColumns::FileName},
    {QT_TRANSLATE_NOOP("MetaDataModel", "Type"), MetaDataColumns::FileType},
    {QT_TRANSLATE_NOOP("MetaDataModel", "Library"), MetaDataColumns::Library},
    {QT_TRANSLATE_NOOP("MetaDataModel", "Description"), MetaDataColumns::Description},
    {QT_TRANSLATE_NOOP("MetaDataModel", "Duration"), MetaDataColumns::Duration},
    {QT_TRANSLATE_NOOP("MetaDataModel", "Rating"), MetaDataColumns::Rating},
};

// The fields the keyword lookup always searches.
const QStringList BaseLookupFields{MetaDataColumns::Library, MetaDataColumns::Description};

const QChar PlaylistMarker(0x2735);
const double UndefinedLibraryOpacity = 0.5;

// Translated once, on the first header request.
const QStringList &headerTexts()
{
    static const QStringList texts = [] {
        QStringList result;
        for (const ColumnDefinition &column : Columns)
            result << QCoreApplication::translate("MetaDataModel", column.title);
        return result;
    }();
    return texts;
}

// Built once, in column order, so that a header request needs no conversion from Latin-1.
const QStringList &fieldNames()
{
    static const QStringList names = [] {
        QStringList result;
        for (const ColumnDefinition &column : Columns)
            result << QString(column.field);
        return result;
    }();
    return names;
}

const QStringList &uriListMimeTypes()
{
    static const QStringList types{QStringLiteral("text/uri-list")};
    return types;
}

} // namespace

MetaDataModel::MetaDataModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_sortField(MetaDataColumns::FilePath)
    , m_requestTimer(new QTimer(this))
    , m_cleanTimer(new QTimer(this))
{
    m_pages.setCapacity(CachedPages);
    // Single shot, so starting the timer again before it fires merges the requests into one
    // requestPages() call.
    m_requestTimer->setSingleShot(true);
    m_requestTimer->setInterval(PageRequestDelay);
    connect(m_requestTimer, &QTimer::timeout, this, &MetaDataModel::requestPages);
    m_cleanTimer->setSingleShot(true);
    m_cleanTimer->setInterval(CleanDelay);
    connect(m_cleanTimer, &QTimer::timeout, this, &MetaDataModel::cleanInvalidPages);
}

// Ends in stages: cancel the field collections, wait for them if the store can still answer, end
// what is left, then detach the page replies. The wait runs an event loop while the model is still
// whole.
MetaDataModel::~MetaDataModel()
{
    if (!m_fieldsCollectionContexts.isEmpty()) {
        // A copy of the keys, so that the loop does not depend on the map staying unchanged while
        // replies are cancelled.
        const QList<OperationReply *> replies = m_fieldsCollectionContexts.keys();
        for (OperationReply *reply : replies)
            reply->cancel();
        // A store whose thread has stopped would never answer the page in
        // flight, and the wait would never end.
        if (storeCanAnswer()) {
            QEventLoop loop;
            // Connected before the map is tested again: if the cancels have already emptied it,
            // the signal is past and the loop would never quit, so it is not entered.
            connect(this, &MetaDataModel::fieldsCollectionContextsReleased, &loop, &QEventLoop::quit);
            if (!m_fieldsCollectionContexts.isEmpty())
                loop.exec();
        }
        endCollectionsAtOnce();
    }
    releaseOutstandingReplies();
}

int MetaDataModel::columnCount(const QModelIndex &parent) const
{
    // A flat table: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : ColumnsCount;
}

// Cell values come from getMetaData(); a null record gives an empty value, not a placeholder text.
QVariant MetaDataModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.model() != this || index.column() >= ColumnsCount)
        return QVariant();
    const int column = index.column();

    switch (role) {
    case MetaDataObjectRole:
        // Handed out for each column and without the null test, so whoever asks for this role
        // checks isNull().
        return QVariant::fromValue(getMetaData(index));
    case Qt::DisplayRole: {
        const MetaData record = getMetaData(index);
        if (record.isNull())
            return QVariant();
        switch (column) {
        case FilePathColumn:
            return record.filePath();
        case FileNameColumn:
            return record.fileName();
        case FileTypeColumn:
            return record.fileType();
        case LibraryColumn:
            // The word is for display only: the record's library stays empty, and OpacityRole
            // tests that emptiness to dim the cell.
            return record.library().isEmpty() ? tr("Undefined") : record.library();
        case DescriptionColumn:
            return record.description();
        case DurationColumn:
            return secondsToString(record.duration());
        case RatingColumn:
            // One decimal and a point in every locale: 4 shows as 4.0.
            return QStringLiteral("%1").arg(record.rating(), 0, 'f', 1, QLatin1Char('0'));
        }
        return QVariant();
    }
    case AdvancedItemDelegate::HighlightsRole:
        // Highlights the columns the lookup searches: library and description, and with the path
        // lookup on also the path and the name, which is part of it. The lookup "red  car" gives
        // the words red and car, the empty part between the two spaces being dropped.
        if (column == LibraryColumn || column == DescriptionColumn
            || (m_filePathLookupEnabled && (column == FilePathColumn || column == FileNameColumn)))
            return m_lookup.split(QLatin1Char(' '), Qt::SkipEmptyParts, Qt::CaseSensitive);
        return QVariant();
    case AdvancedItemDelegate::OpacityRole:
        if (column == LibraryColumn) {
            const MetaData record = getMetaData(index);
            if (!record.isNull() && record.library().isEmpty())
                return UndefinedLibraryOpacity;
        }
        return QVariant();
    case AdvancedItemDelegate::MarkerRole:
        if (column == RatingColumn) {
            const MetaData record = getMetaData(index);
            if (!record.isNull() && record.playlist() == 1)
                return PlaylistMarker;
        }
        return QVariant();
    }
    return QVariant();
}

QVariant MetaDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // An out-of-range section gives an invalid value, which sort() turns into an empty field name.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnsCount)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return headerTexts().at(section);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case FieldNameRole:
        return fieldNames().at(section);
    case HideableRole:
        return section != DescriptionColumn;
    }
    return QVariant();
}

QStringList MetaDataModel::mimeTypes() const
{
    return uriListMimeTypes();
}

// Takes the paths from the cached pages when they cover every row, and otherwise asks the store
// and waits. The caller owns the returned object; null means there is nothing to drag.
QMimeData *MetaDataModel::mimeData(const QModelIndexList &indexes) const
{
    if (indexes.isEmpty())
        return nullptr;
    QList<int> rows;
    for (const QModelIndex &index : indexes) {
        if (index.isValid() && index.model() == this)
            rows << index.row();
    }
    // A selection carries one index per cell, so a fully selected row comes seven times. Sorting
    // and removing repeats leaves one path per row, in the view's order.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QStringList paths;
    bool complete = true;
    for (int row : qAsConst(rows)) {
        const int page = row / PageSize;
        // Only a page of the current query tells the record of a row; a
        // stale one still shows the previous query's records.
        if (!m_pages.contains(page) || m_invalidPages.contains(page)) {
            complete = false;
            break;
        }
        const QSharedPointer<PageData> data = m_pages.value(page);
        // The last page may be shorter than PageSize. If PageSize were 100, row 250 would be item
        // 50 of page 2, missing when that page holds 50 items or fewer.
        if (row % PageSize >= data->items.size()) {
            complete = false;
            break;
        }
        paths << data->items.at(row % PageSize).filePath();
    }
    if (!complete) {
        // The collection answers for all the indexes, so paths gathered before the gap would
        // appear twice.
        paths.clear();
        // The cast is needed because Qt declares mimeData() const while collectFields() is not.
        // The scoped pointer frees the reply on the error return as well.
        QScopedPointer<OperationReply> reply(
            const_cast<MetaDataModel *>(this)->collectFields(indexes, MetaDataColumns::FilePath));
        reply->waitForFinsihed();
        // No drag at all rather than one with some of the files missing.
        if (reply->hasError())
            return nullptr;
        for (const QVariant &value : reply->result(ItemsKey).toList())
            paths << value.toString();
    }

    QList<QUrl> urls;
    for (const QString &path : qAsConst(paths))
        urls << QUrl::fromLocalFile(path);
    auto *mime = new QMimeData;
    mime->setUrls(urls);
    mime->setData(DragSourceMimeType, dragSourceToken());
    return mime;
}

QByteArray MetaDataModel::dragSourceToken() const
{
    // Process id and object address together: an address alone could recur in another process.
    // Process 4321 with a model at 0x5a10 gives 4321:5a10.
    return QByteArray::number(QCoreApplication::applicationPid()) + ':' + QByteArray::number(quintptr(this), 16);
}

Qt::ItemFlags MetaDataModel::flags(const QModelIndex &index) const
{
    // The root is no item (and, like the items, no drop target).
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;
}

void MetaDataModel::sort(int column, Qt::SortOrder order)
{
    // Keeps the field name, not the column number, because the name is what getViewParameters()
    // passes to the store.
    m_sortField = headerData(column, Qt::Horizontal, FieldNameRole).toString();
    m_sortOrder = order;
    requestPage(-1);
}

Database *MetaDataModel::database() const
{
    return m_database;
}

void MetaDataModel::setDatabase(Database *database, int tableId)
{
    const bool changed = database != m_database;
    if (changed) {
        // The replies of the previous store are no request of this one; they
        // are dropped when they arrive (if ever).
        abandonRequests();
    }
    if (changed && !database) {
        // Without a store the model has no rows.
        beginResetModel();
        // Changed between begin and end, so that views see the rows vanish only as part of the
        // reset.
        m_database = database;
        endResetModel();
    } else {
        m_database = database;
    }
    m_tableId = tableId;
    // Sent once both the store and the table are set, so a connected slot reads the new pair.
    emit tableChaged();
    requestPage(-1);
}

int MetaDataModel::tableId() const
{
    return m_tableId;
}

bool MetaDataModel::lastScannedAreShownOnly() const
{
    return m_lastScannedOnly;
}

void MetaDataModel::setShowLastScannedOnly(bool value)
{
    // An unchanged value returns early and spares a new query; the other filter and lookup setters
    // do the same.
    if (value == m_lastScannedOnly)
        return;
    m_lastScannedOnly = value;
    requestPage(-1);
}

bool MetaDataModel::playlistIsShownOnly() const
{
    return m_playlistOnly;
}

void MetaDataModel::setShowPlaylistOnly(bool value)
{
    if (value == m_playlistOnly)
        return;
    m_playlistOnly = value;
    requestPage(-1);
}

// Sets both filters with one query. Calling the two single setters would first request a
// combination that is not wanted.
void MetaDataModel::setFilters(bool lastScannedOnly, bool playlistOnly)
{
    if (lastScannedOnly == m_lastScannedOnly && playlistOnly == m_playlistOnly)
        return;
    m_lastScannedOnly = lastScannedOnly;
    m_playlistOnly = playlistOnly;
    requestPage(-1);
}

QString MetaDataModel::lookup() const
{
    return m_lookup;
}

void MetaDataModel::setLookup(const QString &value)
{
    // Compared exactly, so a change of case or an added space counts as a new lookup.
    if (value == m_lookup)
        return;
    m_lookup = value;
    requestPage(-1);
}

bool MetaDataModel::filePathLookupIsEnabled() const
{
    return m_filePathLookupEnabled;
}

void MetaDataModel::setFilePathLookupEnabled(bool value)
{
    if (value == m_filePathLookupEnabled)
        return;
    m_filePathLookupEnabled = value;
    requestPage(-1);
}

// Pass false where the order of records is of no interest; the sort keys are then absent, while
// the filter and lookup keys are present even when off or empty.
QVariantMap MetaDataModel::getViewParameters(bool withSorting) const
{
    QStringList lookupFields = BaseLookupFields;
    if (m_filePathLookupEnabled)
        lookupFields << MetaDataColumns::FilePath;
    QVariantMap parameters{{LastScannedOnlyKey, m_lastScannedOnly},
                           {PlaylistOnlyKey, m_playlistOnly},
                           {LookupKey, m_lookup},
                           {LookupFieldsKey, lookupFields}};
    if (withSorting) {
        parameters.insert(SortFieldKey, m_sortField);
        parameters.insert(SortOrderKey, m_sortOrder);
    }
    return parameters;
}

// ---------------------------------------------------------------------------
// Outstanding replies

void MetaDataModel::track(OperationReply *reply) const
{
    // Const methods alter this set, which is therefore bookkeeping and not part of the model's
    // visible state.
    m_outstandingReplies.insert(reply);
}

void MetaDataModel::untrack(OperationReply *reply) const
{
    // Must happen before a tracked reply is deleted, as releaseOutstandingReplies() dereferences
    // every pointer in the set. Removing an unknown reply does nothing.
    m_outstandingReplies.remove(reply);
}

bool MetaDataModel::storeCanAnswer() const
{
    if (!m_database)
        return false;
    QThread *thread = m_database->thread();
    // A store on this thread is served by the local event loop of whoever waits; one on another
    // thread can answer only while that thread runs.
    return thread && (thread == QThread::currentThread() || thread->isRunning());
}

// Cuts every awaited reply loose from the model and arranges for its deletion, since nobody here
// will handle its result.
void MetaDataModel::releaseOutstandingReplies()
{
    // Works on a copy with the set already emptied, so that the loop is unaffected by changes to
    // the set.
    const QSet<OperationReply *> replies = m_outstandingReplies;
    m_outstandingReplies.clear();
    for (OperationReply *reply : replies) {
        // Removes just the connections to this model, so that a late answer cannot call into it.
        disconnect(reply, nullptr, this, nullptr);
        if (!m_database) {
            // The store is gone, and its queued calls with it: nothing will
            // ever reach this reply again.
            delete reply;
            continue;
        }
        // Still answered: the reply goes when it has finished. A store whose
        // thread has stopped answers no more; the reply goes with the store.
        connect(reply, &OperationReply::finished, reply, &QObject::deleteLater);
        // With the reply as context, this connection disappears if the reply is deleted first, so
        // the two paths cannot delete it twice.
        connect(m_database.data(), &QObject::destroyed, reply, [reply] { delete reply; });
    }
}
