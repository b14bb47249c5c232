/*
 * Sets up a table whose look comes from its own delegate and header style, and carries the ruling
 * on below the last row. The constructor hands row height and margins to the header style as
 * copies, while the delegate reads the margins back from the view. paintEvent lets the base class
 * draw the cells, then adds stripes and lines by the same parity and edge rules as the delegate,
 * so the two must be changed together.
 */
#include "widgets/AdvancedItemView.h"

#include "widgets/AdvancedHeaderViewStyle.h"
#include "widgets/AdvancedItemDelegate.h"
#include "widgets/PaintingFunctions.h"

#include <QApplication>
#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>

static const QColor BorderColor(224, 224, 224, 255);

AdvancedItemView::AdvancedItemView(QWidget *parent)
    : QTableView(parent)
{
    // As parent, the view owns the delegate, which setItemDelegate() alone does not bring about,
    // and is where the delegate finds its margins.
    setItemDelegate(new AdvancedItemDelegate(this));

    // A font height of 17 gives 29.75, cut to 29.
    m_preferedRowHeight = int(QFontMetrics(QApplication::font()).height() * 1.75);
    verticalHeader()->setDefaultSectionSize(m_preferedRowHeight);
    update();

    m_preferedTextMargins = QMargins(6, 6, 12, 6);
    update();

    // The delegate stripes the rows and draws the grid itself.
    setAlternatingRowColors(false);
    setShowGrid(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setEditTriggers(QAbstractItemView::NoEditTriggers);

    QHeaderView *header = horizontalHeader();
    header->setFont(QApplication::font());
    header->setVisible(true);
    header->setSectionsMovable(false);

    // Copied once: later changes of the view's values leave the header as it is.
    auto *headerStyle = new AdvancedHeaderViewStyle(nullptr);
    headerStyle->setParent(header);
    header->setStyle(headerStyle);
    headerStyle->setRowHeight(m_preferedRowHeight);
    headerStyle->setTextMargins(m_preferedTextMargins);

    // Even when hidden, the vertical header still decides the row heights.
    verticalHeader()->hide();
    setSelectionBehavior(QAbstractItemView::SelectRows);
}

int AdvancedItemView::preferedRowHeight() const
{
    return m_preferedRowHeight;
}

// The same value goes to the header and to paintEvent, so continued stripes keep the default
// height of real rows.
void AdvancedItemView::setPreferedRowHeight(int height)
{
    m_preferedRowHeight = height;
    verticalHeader()->setDefaultSectionSize(height);
    viewport()->update();
}

QMargins AdvancedItemView::preferedTextMargins() const
{
    return m_preferedTextMargins;
}

void AdvancedItemView::setPreferedTextMargins(const QMargins &margins)
{
    m_preferedTextMargins = margins;
    viewport()->update();
}

QByteArray AdvancedItemView::saveHeaderState() const
{
    return horizontalHeader()->saveState();
}

void AdvancedItemView::restoreHeaderState(const QByteArray &state)
{
    horizontalHeader()->restoreState(state);
    emit headerStateRestored();
}

void AdvancedItemView::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);

    QPainter painter(viewport());
    const QBrush stripeBrush = colorNoisedBrush(palette().color(QPalette::Window).lighter(106));
    const QRect e = event->rect();
    const int h = m_preferedRowHeight;
    // A height of zero would stop the loop from advancing and make the remainder below divide by
    // zero.
    if (h <= 0)
        return;

    // Continue below the last row, taken from the rows themselves: the first
    // visual column may be hidden, and then its cell rectangle is empty.
    const QAbstractItemModel *model = this->model();
    const int rowCount = model ? model->rowCount(rootIndex()) : 0;
    int y;
    int n;
    if (rowCount > 0) {
        const int lastRow = rowCount - 1;
        y = rowViewportPosition(lastRow) + rowHeight(lastRow);
        // The loop counts up first: after three rows n starts at 2, and the first extra row is 3,
        // odd and striped.
        n = lastRow;
    } else {
        // Without rows the ruling is anchored at the viewport's top, so the
        // parity does not depend on the part being repainted.
        y = e.top() - (e.top() % h);
        n = y / h - 1;
    }

    QRect row(e.left(), y, e.width(), h);
    while (row.top() <= e.bottom()) {
        ++n;
        if (n % 2 == 1)
            painter.fillRect(row, stripeBrush);
        painter.fillRect(QRect(e.left(), row.bottom(), e.width(), 1), BorderColor);
        row.translate(0, h);
    }

    if (y > e.bottom())
        return;
    const int lineTop = qMax(y, e.top());
    const int viewportRight = painter.viewport().right();
    const QHeaderView *header = horizontalHeader();
    for (int section = 0; section < header->count(); ++section) {
        if (header->isSectionHidden(section))
            continue;
        // p is one past the section, so its line lies at p - 1, and a section ending at the
        // viewport's edge gets none, as in the delegate.
        const int p = header->sectionViewportPosition(section) + header->sectionSize(section);
        if (p > e.left() && p <= viewportRight && p - 1 <= e.right())
            painter.fillRect(QRect(p - 1, lineTop, 1, e.bottom() - lineTop + 1), BorderColor);
    }
}
