#include "widgets/WhiteButtonStyle.h"

#include "widgets/PaintingFunctions.h"

#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>

#include <algorithm>

namespace {

enum SideType { RoundedSide = 0, SquareSide = 1, OpenSide = 2 };

int sideType(const QWidget *widget, const char *property)
{
    return widget ? widget->property(property).toInt() : RoundedSide;
}

} // namespace

WhiteButtonStyle::WhiteButtonStyle()
    : QProxyStyle(static_cast<QStyle *>(nullptr))
{
}

void WhiteButtonStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    if (qobject_cast<QPushButton *>(widget)) {
        widget->setAttribute(Qt::WA_MacShowFocusRect, false);
        widget->setAttribute(Qt::WA_Hover, true);
        widget->setFocusPolicy(Qt::NoFocus);
    }
}

void WhiteButtonStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                   const QWidget *widget) const
{
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    if (!button) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }

    switch (element) {
    case CE_PushButton: {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        proxy()->drawControl(CE_PushButtonBevel, button, painter, widget);
        QStyleOptionButton label(*button);
        label.rect = proxy()->subElementRect(SE_PushButtonContents, button, widget);
        proxy()->drawControl(CE_PushButtonLabel, &label, painter, widget);
        painter->restore();
        return;
    }
    case CE_PushButtonBevel: {
        const QRect r = button->rect;
        const int leftSide = sideType(widget, "leftSideType");
        const int rightSide = sideType(widget, "rightSideType");
        const QColor base = button->palette.color(QPalette::Window);

        // A joined side reaches past the widget so that its rounded corners
        // are cut off and the end looks square.
        QRect outer = r;
        if (leftSide != RoundedSide)
            outer.setLeft(r.left() - 4);
        if (rightSide != RoundedSide)
            outer.setRight(r.right() + 5);

        QColor fill;
        if (button->state & (State_Sunken | State_On))
            fill = base.darker(120);
        else if (button->state & State_MouseOver)
            fill = base;
        else
            fill = base.lighter(105);

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(base.darker(130));
        painter->drawRoundedRect(outer, 4, 4);

        const QRect clip = r.adjusted(leftSide == OpenSide ? 0 : 1, 1, rightSide == OpenSide ? 0 : -1, -1);
        painter->setClipRect(clip);
        painter->setBrush(colorNoisedBrush(fill));
        painter->drawRoundedRect(outer.adjusted(1, 1, -1, -1), 3, 3);
        painter->setClipping(false);
        painter->restore();
        return;
    }
    case CE_PushButtonLabel: {
        int flags = Qt::AlignCenter | Qt::TextSingleLine;
        flags |= proxy()->styleHint(SH_UnderlineShortcut, button, widget) ? Qt::TextShowMnemonic
                                                                           : Qt::TextHideMnemonic;
        painter->save();
        painter->setPen(button->state & State_Enabled ? QColor(64, 64, 64) : QColor(200, 200, 200));
        painter->drawText(button->rect, flags, button->text);
        painter->restore();
        return;
    }
    default:
        QProxyStyle::drawControl(element, option, painter, widget);
    }
}

QRect WhiteButtonStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const
{
    switch (element) {
    case SE_PushButtonContents: {
        const int inset = (6 * option->fontMetrics.height()) / 13;
        QRect r = option->rect.adjusted(inset, 0, -inset, 0);
        if (option->state & State_Sunken)
            r.translate(0, 1);
        return r;
    }
    case SE_PushButtonLayoutItem:
        return option->rect;
    default:
        return QProxyStyle::subElementRect(element, option, widget);
    }
}

QSize WhiteButtonStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                                         const QWidget *widget) const
{
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    if (type != CT_PushButton || !button)
        return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);

    const int fh = button->fontMetrics.height();
    const int textWidth = button->fontMetrics.size(Qt::TextShowMnemonic, button->text).width();
    return QSize(std::max(textWidth + 2 * ((10 * fh) / 13), 30), std::max(fh + 2 * ((4 * fh) / 13), 22));
}
