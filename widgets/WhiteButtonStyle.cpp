/*
 * Draws push buttons whose sides can be rounded, square or open, and leaves other controls to the
 * base style. Painting a button goes through the shared helper, while the bevel and label elements
 * are handled here. The bevel is a dark rounded shape with a lighter textured one over it, and the
 * part left uncovered forms the border. The side types are read from the widget at each paint, so
 * the shared style keeps no state per button.
 */
#include "widgets/WhiteButtonStyle.h"

#include "widgets/ButtonStyleHelper.h"
#include "widgets/PaintingFunctions.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QWidget>

namespace {

// These numbers are the property values that WhiteButton's constructor writes, so both places must
// change together.
enum SideType { RoundedSide = 0, SquareSide = 1, OpenSide = 2 };

int sideType(const QWidget *widget, const char *property)
{
    // Without a widget, or with the property unset, the result is 0, a rounded side.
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
    ButtonStyleHelper::polishPushButton(widget);
}

void WhiteButtonStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                   const QWidget *widget) const
{
    // The cast gives null for an option of another type, and such calls go to the base style.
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
        const QRect r = button->rect;
        const int leftSide = sideType(widget, "leftSideType");
        const int rightSide = sideType(widget, "rightSideType");
        const QColor base = button->palette.color(QPalette::Window);

        // A joined side reaches past the widget so that its rounded corners
        // are cut off and the end looks square.
        QRect outer = r;
        // The overhang is at least the corner radius of 4, so the curved part falls outside the
        // widget.
        if (leftSide != RoundedSide)
            outer.setLeft(r.left() - 4);
        if (rightSide != RoundedSide)
            outer.setRight(r.right() + 5);

        QColor fill;
        // Pressed or checked is tested before hover, so a held button stays dark under the mouse.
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

        // The clip decides which joined sides keep a border. On a square side it starts one pixel
        // in, so the dark shape shows as a line; on an open side it reaches the edge and the fill
        // covers that line. A left segment's square right side next to a middle segment's open
        // left side therefore gives one dividing line, not two.
        const QRect clip = r.adjusted(leftSide == OpenSide ? 0 : 1, 1, rightSide == OpenSide ? 0 : -1, -1);
        painter->setClipRect(clip);
        painter->setBrush(colorNoisedBrush(fill));
        painter->drawRoundedRect(outer.adjusted(1, 1, -1, -1), 3, 3);
        painter->setClipping(false);
        painter->restore();
        return;
    }
    case CE_PushButtonLabel: {
        const QColor pen = button->state & State_Enabled ? QColor(64, 64, 64) : QColor(200, 200, 200);
        // The label colours are fixed greys for enabled and disabled, independent of the palette.
        ButtonStyleHelper::drawLabel(proxy(), button, painter, widget, pen);
        return;
    }
    default:
        QProxyStyle::drawControl(element, option, painter, widget);
    }
}

QRect WhiteButtonStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const
{
    switch (element) {
    case SE_PushButtonContents:
        return ButtonStyleHelper::contentsRect(option, 6);
    case SE_PushButtonLayoutItem:
        // Layouts get the full widget rectangle, with no platform margin taken off.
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

    return ButtonStyleHelper::contentsSize(button, 10, 4, QSize(30, 22));
}
