#ifndef APP_METADATAVIEW_H
#define APP_METADATAVIEW_H

#include <QList>
#include <QModelIndex>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "widgets/AdvancedItemView.h"

class Database;
class MetaDataModel;
class OperationReply;
class QMenu;
class QTimer;

// The main window's record table. It owns its MetaDataModel and forwards the
// model's browsing interface; it answers the model's question which rows are
// on screen, delays keyword lookups while the user types, turns a few keys
// into signals, turns files and folders dropped on it into a scan request
// (but not its own rows dropped back on it), and keeps the current row and
// the selected rows across a requery. GUI thread only.
class MetaDataView : public AdvancedItemView
{
    Q_OBJECT

public:
    static constexpr int LookupDelay = 500;
    static constexpr int ScanDelay = 100;

    explicit MetaDataView(QWidget *parent = nullptr);
    ~MetaDataView() override;

    Database *database() const;
    void setDatabase(Database *database, int tableId);
    int tableId() const;
    void setTableId(int tableId);
    bool lastScannedAreShownOnly() const;
    void setShowLastScannedOnly(bool value);
    bool playlistIsShownOnly() const;
    void setShowPlaylistOnly(bool value);
    void setFilters(bool lastScannedOnly, bool playlistOnly);
    // The lookup the model applies, not the text still waiting for the timer.
    QString lookup() const;
    bool filePathLookupIsEnabled() const;
    int actualRowsCount() const;
    OperationReply *lookupMetaDataRow(int metaDataId);
    // The model's view parameters with the sort keys.
    QVariantMap getViewParameters() const;
    OperationReply *collectFields(const QList<QModelIndex> &indexes, const QString &field);

    // One checkable entry per column; the Description column cannot be hidden.
    QMenu *columnsMenu() const;

signals:
    void processingStarted();
    void processingFinished();
    void actualRowsCountChanged();
    // Local files and folders were dropped on the view (drops within 100 ms
    // are announced together).
    void scanRequested(const QStringList &paths);
    void returnPressed();
    void plusPressed();
    void minusPressed();
    void deletePressed();
    void spacePressed();
    // Spelt so, like the model's signal it forwards.
    void tableChaged();
    void requeried();

public slots:
    // Requeries, restoring the current row and, when asked, the selected rows
    // once the first page of the new query has arrived.
    void requery(bool saveSelection = false);
    // Applied 500 ms after the last call, or at once when asked.
    void setLookup(const QString &value, bool applyInstantly = false);
    void setFilePathLookupEnabled(bool value);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;

private slots:
    void handleRequeried();
    void restoreSavedSelection();
    void requestPendingScan();
    void checkRangeVisibility(int topRow, int bottomRow, bool &visible);
    void applyLookup();
    void toggledColumnVisibility();
    void updateColumnsVisibility();

private:
    void setUpColumns();
    // Whether a drag brings URLs, and not this view's own rows.
    bool isForeignUrlDrag(const QDropEvent *event) const;

    MetaDataModel *m_model = nullptr;
    QMenu *m_columnsMenu = nullptr;
    QModelIndex m_savedCurrentIndex;
    QList<QPair<int, int>> m_savedSelection;
    // Set by the first page of a new query, used by the restore behind it.
    bool m_restoreAfterReset = false;
    QString m_pendingLookup;
    QTimer *m_lookupTimer = nullptr;
    QStringList m_pendingScanPaths;
    QTimer *m_scanTimer = nullptr;
};

#endif // APP_METADATAVIEW_H
