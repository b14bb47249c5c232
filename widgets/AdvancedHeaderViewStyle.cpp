/*
 * Paints table header sections and works out their label area and size on top of another style. A
 * complete header is drawn by drawHeader, which goes back through drawControl for the background
 * and then the label, so a section painted whole or in parts takes the same path. The text margins
 * feed both subElementRect and sizeFromContents, which keeps the room asked for and the room used
 * in step.
 */
#include "widgets/AdvancedHeaderViewStyle.h"

#include "widgets/PaintingFunctions.h"

#include <QPainter>
#include <QStyleOptionHeader>

// The table view and its cell delegate define the same grey for themselves; change all three
// together, or the lines stop matching.
static const QColor BorderColor(224, 224, 224, 255);

AdvancedHeaderViewStyle::AdvancedHeaderViewStyle(QStyle *baseStyle)
    : QProxyStyle(baseStyle)
{
}

int AdvancedHeaderViewStyle::rowHeight() const
{
    return m_rowHeight;
}

// Only stores the value; it acts as a lower limit the next time a section size is asked for.
void AdvancedHeaderViewStyle::setRowHeight(int rowHeight)
{
    m_rowHeight = rowHeight;
}

QMargins AdvancedHeaderViewStyle::textMargins() const
{
    return m_textMargins;
}

void AdvancedHeaderViewStyle::setTextMargins(const QMargins &margins)
{
    m_textMargins = margins;
}

void AdvancedHeaderViewStyle::setTextMargins(int left, int top, int right, int bottom)
{
    m_textMargins = QMargins(left, top, right, bottom);
}

void AdvancedHeaderViewStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                          const QWidget *widget) const
{
    const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option);
    if (header) {
        switch (element) {
        case CE_HeaderSection:
            drawSection(header, painter);
            return;
        case CE_HeaderLabel:
            drawLabel(header, painter);
            return;
        case CE_Header:
            drawHeader(header, painter, widget);
            return;
        default:
            break;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void AdvancedHeaderViewStyle::drawSection(const QStyleOptionHeader *header, QPainter *painter) const
{
    const QRect r = header->rect;
    painter->save();
    painter->fillRect(r, colorNoisedBrush(header->palette.color(QPalette::Window).lighter(105)));
    painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), BorderColor);
    if (header->position != QStyleOptionHeader::End)
        painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), BorderColor);
    painter->restore();
}

void AdvancedHeaderViewStyle::drawLabel(const QStyleOptionHeader *header, QPainter *painter) const
{
    // Room for the arrow is taken off first: in a 100-pixel rectangle with an arrow suffix of 12,
    // the text is elided to 88.
    int width = header->rect.width();
    QString suffix;
    if (header->sortIndicator != QStyleOptionHeader::None) {
        const QChar arrow = header->sortIndicator == QStyleOptionHeader::SortUp ? QChar(0x2191) : QChar(0x2193);
        suffix = QStringLiteral(" %1").arg(arrow);
        width -= header->fontMetrics.horizontalAdvance(suffix);
    }
    // The arrow is appended after eliding so that it is never cut off.
    const QString label = header->fontMetrics.elidedText(header->text, Qt::ElideRight, width) + suffix;

    painter->save();
    painter->setPen(header->palette.color(QPalette::ButtonText));
    painter->drawText(header->rect, int(header->textAlignment), label);
    painter->restore();
}

void AdvancedHeaderViewStyle::drawHeader(const QStyleOptionHeader *header, QPainter *painter,
                                         const QWidget *widget) const
{
    painter->save();
    const bool hadClipping = painter->hasClipping();
    const QRegion clip = painter->clipRegion();
    // Replaces the caller's clip instead of narrowing it, so both parts are confined to this
    // section's rectangle alone.
    painter->setClipRect(header->rect, Qt::ReplaceClip);

    drawControl(CE_HeaderSection, header, painter, widget);

    QStyleOptionHeader label = *header;
    label.rect = subElementRect(SE_HeaderLabel, header, widget);
    // Margins wider than the section turn the rectangle inside out: 15 pixels with margins 6 and
    // 12 give left 6 and right 2, and no label is drawn.
    if (label.rect.left() <= label.rect.right() && label.rect.top() <= label.rect.bottom())
        drawControl(CE_HeaderLabel, &label, painter, widget);

    // Setting a region also switches clipping on, so the flag is put back after it.
    painter->setClipRegion(clip, Qt::ReplaceClip);
    painter->setClipping(hadClipping);
    painter->restore();
}

QRect AdvancedHeaderViewStyle::subElementRect(SubElement element, const QStyleOption *option,
                                              const QWidget *widget) const
{
    if (element != SE_HeaderLabel)
        return QProxyStyle::subElementRect(element, option, widget);

    const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option);
    if (!header)
        return QRect();
    const QRect r = header->rect;
    // Both corners are inclusive. For columns 0 to 99 with margins 6 and 12 the label covers 6 to
    // 87; for right-to-left text visualRect() mirrors that to 12 to 93.
    const QRect label(QPoint(r.left() + m_textMargins.left(), r.top() + m_textMargins.top()),
                      QPoint(r.right() - m_textMargins.right(), r.bottom() - m_textMargins.bottom()));
    return visualRect(header->direction, r, label);
}

QSize AdvancedHeaderViewStyle::sizeFromContents(ContentsType type, const QStyleOption *option,
                                                const QSize &contentsSize, const QWidget *widget) const
{
    if (type != CT_HeaderSection)
        return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);

    const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option);
    if (!header)
        return QSize(-1, -1);
    const QFontMetrics &metrics = header->fontMetrics;
    // Text of 50 pixels with margins 6 and 12 gives 69, the one extra pixel included.
    const int width = m_textMargins.left() + metrics.horizontalAdvance(header->text) + m_textMargins.right() + 1;
    const int height = qMax(metrics.height() + m_textMargins.top() + m_textMargins.bottom(), m_rowHeight);
    return QSize(width, height);
}
