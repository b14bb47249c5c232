/*
 * Wraps a model that the view creates and owns: browsing calls go straight to it, and its signals
 * are passed on or start work here. A requery notes the current row and selection as positions,
 * the model's requeried signal arms the restore, and the queued reaction to modelReset carries it
 * out. Two single-shot timers gather bursts, one of lookup texts and one of dropped paths. The
 * column menu and the header follow each other through a logical column number stored on each
 * action.
 */
#include "app/MetaDataView.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

#include "app/MetaDataModel.h"

namespace {

// Dynamic property that carries a column's logical index from its menu action to the two
// visibility slots; a logical index stays right when the user moves the sections.
const char *const ColumnLogicalIndexProperty = "columnLogicalIndex";

} // namespace

MetaDataView::MetaDataView(QWidget *parent)
    : AdvancedItemView(parent)
{
    m_model = new MetaDataModel(this);
    setModel(m_model);

    // The slot answers through a bool reference, so it must run before the emit returns; a queued
    // call could not bring the answer back.
    connect(m_model, &MetaDataModel::rangeVisibilityCheck, this, &MetaDataView::checkRangeVisibility,
            Qt::DirectConnection);
    // Queued so that the restore runs from the event loop, after the view's own handling of the
    // reset, which drops the current index and the selection.
    connect(m_model, &QAbstractItemModel::modelReset, this, &MetaDataView::restoreSavedSelection, Qt::QueuedConnection);
    // Slots run in the order they were connected: the restore is armed before listeners of the
    // forwarded signal below hear of the new query.
    connect(m_model, &MetaDataModel::requeried, this, &MetaDataView::handleRequeried);
    connect(m_model, &MetaDataModel::requeried, this, &MetaDataView::requeried);

    m_columnsMenu = new QMenu(this);
    for (int column = 0; column < m_model->columnCount(); ++column) {
        QAction *action = m_columnsMenu->addAction(m_model->headerData(column, Qt::Horizontal).toString());
        action->setProperty(ColumnLogicalIndexProperty, column);
        action->setCheckable(true);
        // Done before toggled is connected, so filling the menu does not touch the header.
        action->setChecked(true);
        const bool hideable = m_model->headerData(column, Qt::Horizontal, MetaDataModel::HideableRole).toBool();
        action->setEnabled(hideable);
        if (hideable)
            connect(action, &QAction::toggled, this, &MetaDataView::toggledColumnVisibility);
    }

    m_lookupTimer = new QTimer(this);
    m_lookupTimer->setSingleShot(true);
    m_lookupTimer->setInterval(LookupDelay);
    connect(m_lookupTimer, &QTimer::timeout, this, &MetaDataView::applyLookup);
    m_scanTimer = new QTimer(this);
    m_scanTimer->setSingleShot(true);
    m_scanTimer->setInterval(ScanDelay);
    connect(m_scanTimer, &QTimer::timeout, this, &MetaDataView::requestPendingScan);

    // Needs the model set above: resize modes and widths can only be given to sections that exist.
    setUpColumns();
    connect(this, &AdvancedItemView::headerStateRestored, this, &MetaDataView::updateColumnsVisibility);
    updateColumnsVisibility();

    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Calls the model's sort at once; without a database that only sets the
    // sort field and order.
    setSortingEnabled(true);

    connect(m_model, &MetaDataModel::processingStarted, this, &MetaDataView::processingStarted);
    connect(m_model, &MetaDataModel::processingFinished, this, &MetaDataView::processingFinished);
    connect(m_model, &MetaDataModel::actualRowsCountChanged, this, &MetaDataView::actualRowsCountChanged);
    connect(m_model, &MetaDataModel::tableChaged, this, &MetaDataView::tableChaged);

    setDragEnabled(true);
    // Drag and drop events of a scroll area arrive at its viewport, so that widget has to accept
    // them.
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
}

MetaDataView::~MetaDataView()
{
    // The model may still wait for its field collections; it must do so
    // while this view is whole, since it signals the view meanwhile.
    delete m_model;
    m_model = nullptr;
}

void MetaDataView::setUpColumns()
{
    QHeaderView *header = horizontalHeader();
    header->setVisible(true);
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setSortIndicatorShown(true);
    header->setStretchLastSection(false);

    const QFontMetrics metrics(font());
    const int margins = preferedTextMargins().left() + preferedTextMargins().right() + 1;
    // Room for twenty capitals: if "ABCD" measures 40 pixels and the margins come to 9, the width
    // is 5 * 40 + 9 = 209.
    const int wide = 5 * metrics.horizontalAdvance(QStringLiteral("ABCD")) + margins;
    // Indexed by logical column. Fixed columns take their width from a sample text, so they follow
    // the font.
    const struct
    {
        QHeaderView::ResizeMode mode;
        int width;
    } columns[] = {
        {QHeaderView::Interactive, wide},
        {QHeaderView::Interactive, wide},
        {QHeaderView::Fixed, metrics.horizontalAdvance(QStringLiteral("ABCDE")) + margins},
        {QHeaderView::Interactive, wide},
        {QHeaderView::Stretch, 0},
        {QHeaderView::Fixed, metrics.horizontalAdvance(QStringLiteral("000:00WW")) + margins},
        {QHeaderView::Fixed, metrics.horizontalAdvance(QStringLiteral("00.0WWW")) + margins},
    };
    for (int column = 0; column < int(sizeof(columns) / sizeof(columns[0])); ++column) {
        header->setSectionResizeMode(column, columns[column].mode);
        // The header computes the width of a stretched section itself; the 0 in its entry is not
        // used.
        if (columns[column].mode != QHeaderView::Stretch)
            header->resizeSection(column, columns[column].width);
    }
}

Database *MetaDataView::database() const
{
    return m_model->database();
}

void MetaDataView::setDatabase(Database *database, int tableId)
{
    m_model->setDatabase(database, tableId);
}

int MetaDataView::tableId() const
{
    return m_model->tableId();
}

void MetaDataView::setTableId(int tableId)
{
    m_model->setTableId(tableId);
}

bool MetaDataView::lastScannedAreShownOnly() const
{
    return m_model->lastScannedAreShownOnly();
}

void MetaDataView::setShowLastScannedOnly(bool value)
{
    m_model->setShowLastScannedOnly(value);
}

bool MetaDataView::playlistIsShownOnly() const
{
    return m_model->playlistIsShownOnly();
}

void MetaDataView::setShowPlaylistOnly(bool value)
{
    m_model->setShowPlaylistOnly(value);
}

void MetaDataView::setFilters(bool lastScannedOnly, bool playlistOnly)
{
    m_model->setFilters(lastScannedOnly, playlistOnly);
}

QString MetaDataView::lookup() const
{
    return m_model->lookup();
}

bool MetaDataView::filePathLookupIsEnabled() const
{
    return m_model->filePathLookupIsEnabled();
}

int MetaDataView::actualRowsCount() const
{
    return m_model->actualRowsCount();
}

OperationReply *MetaDataView::lookupMetaDataRow(int metaDataId)
{
    return m_model->lookupMetaDataRow(metaDataId);
}

QVariantMap MetaDataView::getViewParameters() const
{
    return m_model->getViewParameters(true);
}

OperationReply *MetaDataView::collectFields(const QList<QModelIndex> &indexes, const QString &field)
{
    return m_model->collectFields(indexes, field);
}

QMenu *MetaDataView::columnsMenu() const
{
    return m_columnsMenu;
}

void MetaDataView::requery(bool saveSelection)
{
    // Read before the model requeries, because the reset clears it. Later only its validity, row
    // and column are used, which a plain index keeps as values even when the data behind it is
    // gone.
    m_savedCurrentIndex = currentIndex();
    if (saveSelection) {
        m_savedSelection.clear();
        // Bare row numbers outlive the reset, while the ranges hold persistent indexes that it
        // invalidates. Selected rows 3 to 5 are kept as (3, 5).
        for (const QItemSelectionRange &range : selectionModel()->selection())
            m_savedSelection << qMakePair(range.top(), range.bottom());
    }
    m_model->requery();
}

void MetaDataView::setLookup(const QString &value, bool applyInstantly)
{
    m_pendingLookup = value;
    if (applyInstantly) {
        // Stops a delayed lookup still waiting, which would otherwise apply the same text a second
        // time.
        m_lookupTimer->stop();
        m_model->setLookup(m_pendingLookup);
    } else {
        // Starting a running timer restarts it: calls at 0, 200 and 400 ms lead to one lookup at
        // 900 ms, with the last text.
        m_lookupTimer->start();
    }
}

void MetaDataView::setFilePathLookupEnabled(bool value)
{
    m_model->setFilePathLookupEnabled(value);
}

void MetaDataView::keyPressEvent(QKeyEvent *event)
{
    // A key held down signals once, but its repeats still reach the base class below, so scrolling
    // with a held key goes on.
    if (!event->isAutoRepeat()) {
        switch (event->key()) {
        case Qt::Key_Space:
            emit spacePressed();
            break;
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            emit plusPressed();
            break;
        case Qt::Key_Minus:
        case Qt::Key_Underscore:
            emit minusPressed();
            break;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            emit deletePressed();
            break;
        case Qt::Key_Return:
            emit returnPressed();
            break;
        default:
            break;
        }
    }
    AdvancedItemView::keyPressEvent(event);
}

bool MetaDataView::isForeignUrlDrag(const QDropEvent *event) const
{
    const QMimeData *mime = event->mimeData();
    if (!mime || !mime->hasUrls())
        return false;
    // Either sign marks the rows as the view's own: the drag's source widget, or the model's token
    // carried in the data.
    return event->source() != this && mime->data(MetaDataModel::DragSourceMimeType) != m_model->dragSourceToken();
}

void MetaDataView::dragEnterEvent(QDragEnterEvent *event)
{
    // Only files from elsewhere are taken; the view's own rows dropped back
    // on it are refused, so the drop never arrives.
    if (!isForeignUrlDrag(event)) {
        event->ignore();
        return;
    }
    AdvancedItemView::dragEnterEvent(event);
    // Comes after the base call, which may have ignored the event; the last answer counts.
    event->acceptProposedAction();
}

void MetaDataView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!isForeignUrlDrag(event)) {
        event->ignore();
        return;
    }
    // The base view refuses a move over the table, which is no drop target
    // of the model; files are taken anywhere on it.
    AdvancedItemView::dragMoveEvent(event);
    event->acceptProposedAction();
}

void MetaDataView::dropEvent(QDropEvent *event)
{
    const QMimeData *mime = event->mimeData();
    if (!mime || !mime->hasUrls()) {
        AdvancedItemView::dropEvent(event);
        return;
    }
    if (!isForeignUrlDrag(event)) {
        // Rows dropped back where they came from are no files to scan. The
        // base view would hand the list to the model's default decoding,
        // which reads it as its own binary format: end the drag here.
        event->ignore();
        // The clean-up the base class does at the end of a drop; without it the view would stay in
        // its dragging state.
        stopAutoScroll();
        setState(NoState);
        viewport()->update();
        return;
    }
    QStringList paths;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    event->accept();
    // An accepted event makes the base view leave the model alone.
    AdvancedItemView::dropEvent(event);
    m_pendingScanPaths << paths;
    // Each drop restarts the delay: drops at 0 and 60 ms are announced together at 160 ms.
    m_scanTimer->start();
}

void MetaDataView::requestPendingScan()
{
    // Copied and cleared before the emit, so that a drop arriving while a receiver runs its own
    // event loop starts a new list.
    const QStringList paths = m_pendingScanPaths;
    m_pendingScanPaths.clear();
    emit scanRequested(paths);
}

// Only ever sets the flag to true, so the caller must pass it in as false. Both rows of the range
// are inclusive.
void MetaDataView::checkRangeVisibility(int topRow, int bottomRow, bool &visible)
{
    // Negative when no row lies at the top edge, as in an empty table; counting then starts at row
    // 0.
    int first = rowAt(0);
    if (first < 0)
        first = 0;
    const int height = preferedRowHeight();
    // Rounds up: 400 pixels with rows of 30 give (399 + 30) / 30 = 14 rows. The check for a
    // positive height prevents a division by zero.
    const int rows = height > 0 ? (viewport()->height() - 1 + height) / height : 0;
    // With first = 10 and 14 rows, a range starting at row 24 still counts, which covers the extra
    // row seen when the top one is partly scrolled off.
    if (first + rows >= topRow && bottomRow >= first)
        visible = true;
}

void MetaDataView::handleRequeried()
{
    m_restoreAfterReset = true;
    // Without a saved row the new result is shown from its start; otherwise the restore brings the
    // saved row back.
    if (!m_savedCurrentIndex.isValid())
        scrollToTop();
}

void MetaDataView::restoreSavedSelection()
{
    // Only the reset of a new first page restores: a restore still queued
    // behind an earlier reset must not use up what a later requery saved.
    if (!m_restoreAfterReset)
        return;
    m_restoreAfterReset = false;
    if (m_savedCurrentIndex.isValid()) {
        // Goes before the selection, since making an index current also changes what is selected;
        // the saved rows then replace that.
        setCurrentIndex(m_model->index(m_savedCurrentIndex.row(), m_savedCurrentIndex.column()));
        m_savedCurrentIndex = QModelIndex();
    }
    if (!m_savedSelection.isEmpty()) {
        QItemSelection selection;
        for (const QPair<int, int> &range : qAsConst(m_savedSelection))
            selection.select(m_model->index(range.first, 0), m_model->index(range.second, 0));
        // The Rows flag widens the column 0 ranges to whole rows, so (3, 5) selects rows 3 to 5 in
        // full.
        selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_savedSelection.clear();
    }
}

void MetaDataView::applyLookup()
{
    m_model->setLookup(m_pendingLookup);
}

void MetaDataView::toggledColumnVisibility()
{
    // sender() is null unless a signal invoked the slot, so a plain call does nothing.
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    const int column = action->property(ColumnLogicalIndexProperty).toInt();
    horizontalHeader()->setSectionHidden(column, !action->isChecked());
}

void MetaDataView::updateColumnsVisibility()
{
    for (QAction *action : m_columnsMenu->actions()) {
        const int column = action->property(ColumnLogicalIndexProperty).toInt();
        // Emits toggled only on a change, and the slot then sets the header to the state it
        // already has, so the two do not chase each other.
        action->setChecked(!horizontalHeader()->isSectionHidden(column));
    }
}
