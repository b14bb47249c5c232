/*
 * Paints a table cell in layers: row background, border lines, then the content. paint() prepares
 * the ground and calls the virtual drawContent, which picks colours, reserves space for a marker,
 * elides the text to what is left and draws it plain or with highlighted words. Font and metrics
 * are taken once at construction, while the margins are asked for at each paint.
 */
#include "widgets/AdvancedItemDelegate.h"

#include "widgets/AdvancedItemView.h"
#include "widgets/PaintingFunctions.h"

#include <QApplication>
#include <QPainter>

static const QColor BorderColor(224, 224, 224, 255);

AdvancedItemDelegate::AdvancedItemDelegate(QObject *parent)
    : QItemDelegate(parent)
    , m_font(QApplication::font())
    , m_fontMetricsHolder(new QFontMetrics(m_font))
{
    // Set here because this pointer is declared before the holder, which does not exist yet when
    // the pointer's turn to be initialised comes.
    m_fontMetrics = m_fontMetricsHolder.data();
}

AdvancedItemDelegate::~AdvancedItemDelegate() = default;

QMargins AdvancedItemDelegate::textMargins() const
{
    if (const auto *view = qobject_cast<const AdvancedItemView *>(parent()))
        return view->preferedTextMargins();
    return QMargins(6, 6, 12, 6);
}

void AdvancedItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    painter->save();
    const QRect r = option.rect;

    const QColor stripeColor = option.palette.color(QPalette::Window).lighter(106);
    const QColor selectionColor = option.palette.color(QPalette::Highlight);
    // Selection wins over the stripe; an even unselected row gets no fill and shows what lies
    // beneath.
    if (option.state & QStyle::State_Selected)
        painter->fillRect(r, colorNoisedBrush(selectionColor));
    else if (index.row() % 2 == 1)
        painter->fillRect(r, colorNoisedBrush(stripeColor));

    painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), BorderColor);
    // The last column has no line at the viewport's edge.
    if (r.right() < painter->viewport().right())
        painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), BorderColor);

    drawContent(painter, option, index);
    painter->restore();
}

// A colour or the colour of a brush counts; anything else, a missing value included, gives black.
static QColor foregroundColor(const QModelIndex &index)
{
    const QVariant value = index.data(Qt::ForegroundRole);
    if (value.userType() == QMetaType::QColor)
        return value.value<QColor>();
    if (value.userType() == QMetaType::QBrush)
        return value.value<QBrush>().color();
    return QColor(Qt::black);
}

void AdvancedItemDelegate::drawContent(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    const QColor textColor = selected ? option.palette.color(QPalette::HighlightedText) : foregroundColor(index);
    const QColor highlightColor = selected ? QColor(0, 255, 0) : QColor(255, 0, 0);
    const QString text = index.data(Qt::DisplayRole).toString();

    const QMargins margins = textMargins();
    QRect t = option.rect;
    t.setLeft(t.left() + margins.left());
    t.setRight(t.right() - margins.right());

    painter->setFont(m_font);
    painter->setPen(textColor);

    // Set after the background is done, so it fades only text and marker; restore() in paint()
    // ends it.
    const QVariant opacity = index.data(OpacityRole);
    if (opacity.isValid())
        painter->setOpacity(opacity.toReal());

    const QString marker = index.data(MarkerRole).toString();
    if (!marker.isEmpty()) {
        const int width = m_fontMetrics->horizontalAdvance(marker);
        QRect markerRect = t;
        // For a text area of 6 to 87 and a marker of 10 pixels, the marker takes 78 to 87 and,
        // with a right margin of 12, the text ends at 66.
        markerRect.setLeft(t.right() - width + 1);
        painter->drawText(markerRect, Qt::AlignCenter | Qt::TextSingleLine, marker);
        t.setRight(markerRect.left() - margins.right());
    }

    const QString elided = m_fontMetrics->elidedText(text, Qt::ElideRight, t.width());
    const QStringList words = index.data(HighlightsRole).toStringList();
    // The words are looked for in the elided text, and the model's alignment applies only to text
    // without them.
    if (words.isEmpty()) {
        const QVariant alignment = index.data(Qt::TextAlignmentRole);
        const int flags = alignment.isValid() ? alignment.toInt() : int(Qt::AlignLeft | Qt::AlignVCenter);
        painter->drawText(t, flags | Qt::TextSingleLine, elided);
    } else {
        drawHighlightedText(painter, t, elided, words, highlightColor);
    }
}

// The leading :: picks the free function; without it the name would mean this method, which would
// call itself without end.
void AdvancedItemDelegate::drawHighlightedText(QPainter *painter, const QRect &rect, const QString &text,
                                               const QStringList &words, const QColor &color) const
{
    ::drawHighlightedText(painter, rect, text, words, color);
}
