#ifndef WIDGETS_BUTTONSTYLEHELPER_H
#define WIDGETS_BUTTONSTYLEHELPER_H

#include <QRect>
#include <QSize>

class QColor;
class QPainter;
class QStyle;
class QStyleOption;
class QStyleOptionButton;
class QWidget;

// What GreyButtonStyle and WhiteButtonStyle have in common: the button drawn
// as bevel then label, a centred one-line label, and a contents rectangle and
// size measured in thirteenths of the font height. Each style keeps its own
// bevel and its own numbers.
class ButtonStyleHelper
{
public:
    // Push buttons take no keyboard focus, show no focus ring and track hovering.
    static void polishPushButton(QWidget *widget);

    // The whole button: the bevel, then the label inside the contents rectangle,
    // both through style so that a proxy sees them.
    static void drawPushButton(const QStyle *style, const QStyleOptionButton *button, QPainter *painter,
                               const QWidget *widget);

    // The text centred in the option's rectangle; no icon and no focus frame.
    static void drawLabel(const QStyle *style, const QStyleOptionButton *button, QPainter *painter,
                          const QWidget *widget, const QColor &pen);

    // The option's rectangle inset left and right by (inset x fh) / 13, moved
    // down a pixel when sunken so that the label follows the press.
    static QRect contentsRect(const QStyleOption *option, int inset);

    // The text's width and the font height, each padded on both sides by
    // (padding x fh) / 13, but never below minimum. The caller's contents size
    // (room for an icon) plays no part.
    static QSize contentsSize(const QStyleOptionButton *button, int horizontalPadding, int verticalPadding,
                              const QSize &minimum);
};

#endif // WIDGETS_BUTTONSTYLEHELPER_H
