/*
 * Paints push buttons as filled pills and leaves other elements to the base style. CE_PushButton
 * goes to ButtonStyleHelper, which calls back through proxy() for bevel, contents rectangle and
 * label, and these arrive at the cases below. The brushes are built once in the constructor and
 * only read while painting.
 */
#include "widgets/GreyButtonStyle.h"

#include "widgets/ButtonStyleHelper.h"
#include "widgets/PaintingFunctions.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionButton>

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
    // Runs after the base style so that the helper's focus and hover settings are the ones that
    // stay.
    ButtonStyleHelper::polishPushButton(widget);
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
    case CE_PushButton:
        ButtonStyleHelper::drawPushButton(proxy(), button, painter, widget);
        return;
    case CE_PushButtonBevel: {
        const QBrush *brush = &normalBrush;
        // Disabled is tested first, so a disabled button under the mouse gets no hover colour.
        if (!(button->state & State_Enabled))
            brush = &disabledBrush;
        else if (button->state & State_MouseOver)
            brush = &hoverBrush;
        const QRectF r = button->rect;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(*brush);
        // A radius of half the height makes the ends semicircles; a height of 21 gives 10.5, which
        // QRectF keeps exact.
        painter->drawRoundedRect(r, r.height() / 2, r.height() / 2);
        painter->restore();
        return;
    }
    case CE_PushButtonLabel: {
        // Disabled text takes the base colour, only slightly lighter than the disabled brush, and
        // so looks faded.
        const QColor pen = button->state & State_Enabled ? textColor : baseColor;
        ButtonStyleHelper::drawLabel(proxy(), button, painter, widget, pen);
        return;
    }
    default:
        QProxyStyle::drawControl(element, option, painter, widget);
    }
}

QRect GreyButtonStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const
{
    switch (element) {
    case SE_PushButtonContents:
        return ButtonStyleHelper::contentsRect(option, 4);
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

    // The padding of 6 exceeds the inset of 4 in subElementRect(), so the label has slack: at font
    // height 13 the button adds 12 to the text width and the contents rectangle takes back 8.
    return ButtonStyleHelper::contentsSize(button, 6, 2, QSize(30, 20));
}
