#ifndef APP_METADATAMODEL_H
#define APP_METADATAMODEL_H

#include <QAbstractTableModel>
#include <QByteArray>
#include <QLatin1String>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include "database/MetaData.h"
#include "widgets/Cache.h"

class Database;
class OperationReply;
class QMimeData;
class QTimer;

// One catalogue table as a read-only table model of seven columns. The
// records are never held all at once: they are read from the store in pages
// of 50 rows as the view paints them, and the last ten pages are kept. A
// change of table, filter, lookup or sort is a requery; the first page of the
// new query resets the model, and the pages of the old query stay on screen
// as stale pages until they are refreshed or cleaned away.
//
// GUI thread only. Every request is tagged with the query it belongs to, so
// that a reply of an earlier table or query is dropped instead of shown.
class MetaDataModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // Header: the column's field name (QString).
    static const int FieldNameRole = 257;
    // Item, any column: the row's whole record (a MetaData, null while its
    // page is not loaded).
    static const int MetaDataObjectRole = 258;
    // Header: whether the user may hide the column (bool).
    static const int HideableRole = 259;

    static const int PageSize = 50;
    static const int CachedPages = 10;

    // The format that marks a drag of rows of a record model, and the mark
    // of this model.
    static constexpr QLatin1String DragSourceMimeType{"application/x-kelvatrone-record-drag"};
    QByteArray dragSourceToken() const;

    // The records of one page, in the query's order; shared so that a page
    // handed out outlives its eviction from the cache.
    struct PageData
    {
        MetaDataList items;
    };

    // One running collection of a field over selected rows.
    struct FieldsCollectionContext
    {
        OperationReply *reply = nullptr;
        // Frozen when the collection starts, so that a later change of the
        // browsing state cannot mix the rows of two queries or tables.
        QVariantMap viewParameters;
        int tableId = 1;
        QSet<int> rows;
        int pageSize = 0;
        QList<int> remainingPages;
        QVariantList values;
    };

    explicit MetaDataModel(QObject *parent = nullptr);
    ~MetaDataModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    // The records' files as "text/uri-list", with a mark of this model so
    // that a view can tell its own rows dropped back on it.
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Not owned. The database may live in another thread; requests are
    // skipped while it is null. Setting it issues the first query.
    Database *database() const;
    void setDatabase(Database *database, int tableId);

    // Tables are numbered 1 to 15. A switch empties the model without any
    // request: the view's next paint asks for the count and the pages.
    int tableId() const;
    void setTableId(int tableId);
    // Empties the model like a table switch, keeping the table.
    void clear();

    bool lastScannedAreShownOnly() const;
    void setShowLastScannedOnly(bool value);
    bool playlistIsShownOnly() const;
    void setShowPlaylistOnly(bool value);
    void setFilters(bool lastScannedOnly, bool playlistOnly);

    // Space-separated keywords exactly as typed; a leading "!" excludes.
    QString lookup() const;
    void setLookup(const QString &value);
    bool filePathLookupIsEnabled() const;
    void setFilePathLookupEnabled(bool value);

    // The proven row count, or -1 while it is only estimated or not counted.
    int actualRowsCount() const;

    // The view-parameters map of the store; the sort keys only when asked.
    QVariantMap getViewParameters(bool withSorting) const;

    // The row of a record under the current filters and sort: the reply's
    // result "row". The caller deletes the reply.
    OperationReply *lookupMetaDataRow(int metaDataId);

    // One field of every row of the indexes, read page by page from the
    // current query: the reply (no parent, the caller deletes it) finishes
    // with the result "items" (a QVariantList), or with "Index list is
    // empty", "Canceled" or "Unable to receive MetaData page". Its progress
    // counts the values collected of the distinct rows.
    OperationReply *collectFields(const QList<QModelIndex> &indexes, const QString &field);

signals:
    // The row count or its validity changed.
    void actualRowsCountChanged();
    // A page request went out while none was outstanding.
    void processingStarted() const;
    // No page request is outstanding any more.
    void processingFinished() const;
    // Asks whether any row of the range is on screen; receivers may only set
    // visible to true. Connect it directly: the answer comes back through
    // the reference.
    void rangeVisibilityCheck(int topRow, int bottomRow, bool &visible) const;
    // Spelt so: other code connects to it by this name. The table id or the
    // database was set.
    void tableChaged();
    // The first page of a new query has arrived (emitted inside the reset).
    void requeried();
    // The last running field collection has been released.
    void fieldsCollectionContextsReleased();

public slots:
    void requery();

private slots:
    void requestRowsCount() const;
    void handleRowsCountReply();
    void requestPages();
    void handleModelPageReply();
    void cleanInvalidPages();
    void handleFieldsCollectionPageReply();
    void releaseFieldsCollectionContext();

private:
    static const int PageRequestDelay = 100;
    static const int CleanDelay = 100;
    static const int CollectionPageSizeLimit = 20000;

    // The keys of the view parameters and of the results read and tagged.
    static constexpr QLatin1String LastScannedOnlyKey{"lastScannedOnly"};
    static constexpr QLatin1String PlaylistOnlyKey{"playlistOnly"};
    static constexpr QLatin1String LookupKey{"lookup"};
    static constexpr QLatin1String LookupFieldsKey{"lookupFields"};
    static constexpr QLatin1String SortFieldKey{"sortField"};
    static constexpr QLatin1String SortOrderKey{"sortOrder"};
    static constexpr QLatin1String OffsetKey{"offset"};
    static constexpr QLatin1String LimitKey{"limit"};
    static constexpr QLatin1String SingleFieldKey{"singleField"};
    static constexpr QLatin1String ItemsKey{"items"};
    static constexpr QLatin1String RowsCountKey{"rowsCount"};
    static constexpr QLatin1String PageIndexKey{"pageIndex"};
    static constexpr QLatin1String InitialKey{"initial"};
    static constexpr QLatin1String GenerationKey{"generation"};
    static constexpr QLatin1String ContextKey{"context"};

    MetaData getMetaData(const QModelIndex &index) const;
    void requirePage(int page) const;
    void requestPage(int page);
    void requestNextFieldsCollectionPage(FieldsCollectionContext *context);

    // Starts a new query: replies of earlier ones are dropped from now on.
    void startGeneration();
    // Forgets the requests made to a store that is being replaced.
    void abandonRequests();
    bool rowsCountNeeded() const;
    // dataChanged for the rows first to last, clipped to the model's rows;
    // nothing for an empty range.
    void emitRowsChanged(int first, int last);
    // Outstanding store replies, released with the model when the store
    // can no longer answer them.
    void track(OperationReply *reply) const;
    void untrack(OperationReply *reply) const;
    bool storeCanAnswer() const;
    void releaseOutstandingReplies();
    void endCollectionsAtOnce();

    QPointer<Database> m_database;
    int m_tableId = 1;
    bool m_lastScannedOnly = false;
    bool m_playlistOnly = false;
    QString m_lookup;
    bool m_filePathLookupEnabled = false;
    QString m_sortField;
    int m_sortOrder = Qt::AscendingOrder;

    int m_rowsCount = 0;
    bool m_rowsCountValid = true;
    // The one outstanding count request, null when none is.
    mutable OperationReply *m_rowsCountPending = nullptr;

    mutable Cache<int, QSharedPointer<PageData>> m_pages;
    mutable QList<int> m_pendingPages;
    // Pages of the current query whose request is outstanding.
    QSet<int> m_pagesInFlight;
    // Every outstanding page request, of any query: the busy signals follow it.
    QSet<OperationReply *> m_pageRequests;
    QTimer *m_requestTimer = nullptr;
    QList<int> m_invalidPages;
    QTimer *m_cleanTimer = nullptr;

    // The query the replies are checked against; the count's query, and the
    // query whose count failed, so that it is asked for once.
    int m_generation = 0;
    int m_countedGeneration = -1;
    int m_failedCountGeneration = -1;
    mutable QSet<OperationReply *> m_outstandingReplies;

    QMap<OperationReply *, FieldsCollectionContext *> m_fieldsCollectionContexts;
};

#endif // APP_METADATAMODEL_H
