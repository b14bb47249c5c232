#include "widgets/GreyButtonStyle.h"

#include "widgets/PaintingFunctions.h"

#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>

#include <algorithm>

GreyButtonStyle::GreyButtonStyle()
    : QProxyStyle(static_cast<QStyle *>(nullptr))
    , baseColor(QApplication::palette().color(QPalette::Window))
    , textColor(250, 250, 250)
    , normalBrush(colorNoisedBrush(baseColor.darker(150)))
    , hoverBrush(colorNoisedBrush(baseColor.darker(170)))
    , disabledBrush(colorNoisedBrush(baseColor.darker(110)))
{
}

void GreyButtonStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    if (qobject_cast<QPushButton *>(widget)) {
        widget->setAttribute(Qt::WA_MacShowFocusRect, false);
        widget->setAttribute(Qt::WA_Hover, true);
        widget->setFocusPolicy(Qt::NoFocus);
    }
}

void GreyButtonStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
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
        const QBrush *brush = &normalBrush;
        if (!(button->state & State_Enabled))
            brush = &disabledBrush;
        else if (button->state & State_MouseOver)
            brush = &hoverBrush;
        const QRectF r = button->rect;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(*brush);
        painter->drawRoundedRect(r, r.height() / 2, r.height() / 2);
        painter->restore();
        return;
    }
    case CE_PushButtonLabel: {
        int flags = Qt::AlignCenter | Qt::TextSingleLine;
        flags |= proxy()->styleHint(SH_UnderlineShortcut, button, widget) ? Qt::TextShowMnemonic
                                                                           : Qt::TextHideMnemonic;
        painter->save();
        painter->setPen(button->state & State_Enabled ? textColor : baseColor);
        painter->drawText(button->rect, flags, button->text);
        painter->restore();
        return;
    }
    default:
        QProxyStyle::drawControl(element, option, painter, widget);
    }
}

QRect GreyButtonStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const
{
    switch (element) {
    case SE_PushButtonContents: {
        const int inset = (4 * option->fontMetrics.height()) / 13;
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

QSize GreyButtonStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                                        const QWidget *widget) const
{
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    if (type != CT_PushButton || !button)
        return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);

    const int fh = button->fontMetrics.height();
    const int textWidth = button->fontMetrics.size(Qt::TextShowMnemonic, button->text).width();
    return QSize(std::max(textWidth + 2 * ((6 * fh) / 13), 30), std::max(fh + 2 * ((2 * fh) / 13), 20));
}
