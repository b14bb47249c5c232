/*
 * Replaces the panel, text area and size of line edits and passes other requests to the base
 * style. The horizontal inset and the minimum height are both scaled from the option's font
 * height, so they follow the font of the field being drawn.
 */
#include "widgets/WhiteLineEditStyle.h"

#include "widgets/PaintingFunctions.h"

#include <QPainter>
#include <QStyleOption>

#include <algorithm>

WhiteLineEditStyle::WhiteLineEditStyle()
    : QProxyStyle(static_cast<QStyle *>(nullptr))
{
}

void WhiteLineEditStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                       const QWidget *widget) const
{
    if (element != PE_PanelLineEdit) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }

    const QRect r = option->rect;
    const QColor base = option->palette.color(QPalette::Window);
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setRenderHint(QPainter::Antialiasing);
    // The border is the rim of this darker shape, left showing around the fill that is inset by
    // one pixel.
    painter->setBrush(base.darker(130));
    painter->drawRoundedRect(r, 4, 4);
    painter->setBrush(colorNoisedBrush(base.lighter(110)));
    painter->drawRoundedRect(r.adjusted(1, 1, -1, -1), 3, 3);
    painter->restore();
}

QRect WhiteLineEditStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const
{
    if (element != SE_LineEditContents)
        return QProxyStyle::subElementRect(element, option, widget);
    // A font height of 13 gives an inset of 6 on each side, and 26 gives 12.
    const int inset = (6 * option->fontMetrics.height()) / 13;
    return option->rect.adjusted(inset, 0, -inset, 0);
}

QSize WhiteLineEditStyle::sizeFromContents(ContentsType type, const QStyleOption *option,
                                           const QSize &contentsSize, const QWidget *widget) const
{
    if (type != CT_LineEdit)
        return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
    const int fh = option->fontMetrics.height();
    // A font height of 13 gives 13 + 2 * 4 = 21, raised to the minimum of 22; 26 gives 42.
    return QSize(contentsSize.width(), std::max(fh + 2 * ((4 * fh) / 13), 22));
}
