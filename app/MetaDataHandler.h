#ifndef APP_METADATAHANDLER_H
#define APP_METADATAHANDLER_H

#include <QLatin1String>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include "database/MetaData.h"

class Database;
class MetaDataView;
class OperationReply;

// Walks every record of one view of a table (its filters, lookup and sort)
// in pages and hands each page to a subclass, which writes it somewhere.
// The walk is cut into queued steps, so the GUI thread keeps running while
// it goes; its state is one OperationReply, which reports progress, takes
// the cancel and ends with an error text when something fails.
//
// GUI thread. The walker does not own the database nor the walk's reply:
// whoever calls start() deletes the reply once it has finished. start(),
// the setters and the destructor first wait for a running walk in a local
// event loop.
class MetaDataHandler : public QObject
{
    Q_OBJECT

public:
    static const int PageSize = 10000;

    // The errors a walk ends with; %1 is the database's own error text.
    static constexpr QLatin1String RowsCountError{"Rows count reply error: %1"};
    static constexpr QLatin1String PageError{"Unable to receive MetaData page: %1"};
    static constexpr QLatin1String CanceledError{"Canceled"};
    // The count's error when no database is set.
    static constexpr QLatin1String NoDatabaseError{"Database is not opened"};

    explicit MetaDataHandler(QObject *parent = nullptr);
    ~MetaDataHandler() override;

    // Takes the view's database, table and view parameters (with the sort
    // keys), after clearing the database, the table and the walk's state;
    // false for no view (the view parameters then stay as they were).
    bool initialize(MetaDataView *view);

    Database *database() const;
    void setDatabase(Database *database, int tableId);
    int tableId() const;
    void setTableId(int tableId);
    // The store's view parameters, normally with the sort keys; the walk
    // adds its own "offset" and "limit".
    QVariantMap viewParameters() const;
    void setViewParameters(const QVariantMap &parameters);

    // Returns once the running walk, if any, has finished and been finalized.
    void waitUntilFinished();

public slots:
    OperationReply *start();

protected:
    // Once at the start of a walk, before anything is read. A subclass that
    // cannot start reports it with setErrorString().
    virtual void prepareHandle();
    // Each page of records, in the view's order.
    virtual void handleItems(const MetaDataList &items) = 0;
    // Once when every record has been handed on, before the walk reports
    // its end: the last chance to report a failure (a file that cannot be
    // flushed), so that a walk never succeeds with its output incomplete.
    virtual void completeHandle();
    // Once when the walk's reply has finished, whatever the outcome.
    virtual void finalizeHandle(OperationReply *reply);

    // Ends the running walk with the error; nothing without a running walk.
    void setErrorString(const QString &text);
    // Whether the running walk has already ended (with an error, say).
    bool walkHasEnded() const;

private slots:
    void requestItemsCount();
    void handleItemsCountReply();
    void requestNextPage();
    void handlePageReply();
    void finalizeReply();

private:
    void completeWalk();
    // The store's reply that sent the signal being handled, released.
    OperationReply *takeDatabaseReply();

    Database *m_database = nullptr;
    int m_tableId = 0;
    QVariantMap m_viewParameters;
    QPointer<OperationReply> m_reply;
    int m_itemsCount = 0;
    int m_handledCount = 0;
    int m_pageIndex = 0;
};

#endif // APP_METADATAHANDLER_H
