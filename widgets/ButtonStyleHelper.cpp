/*
 * Shared drawing and measuring steps for push button styles, kept free of state. drawPushButton()
 * goes back through the style it is given for the bevel, the contents rectangle and the label, so
 * a style that forwards its button here must handle those parts itself or inherit them. The two
 * measuring functions scale their pixel numbers with the font height.
 */
#include "widgets/ButtonStyleHelper.h"

#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

void ButtonStyleHelper::polishPushButton(QWidget *widget)
{
    if (qobject_cast<QPushButton *>(widget)) {
        widget->setAttribute(Qt::WA_MacShowFocusRect, false);
        // Hover tracking makes the button repaint when the mouse enters or leaves, which a
        // hover-dependent bevel needs.
        widget->setAttribute(Qt::WA_Hover, true);
        widget->setFocusPolicy(Qt::NoFocus);
    }
}

void ButtonStyleHelper::drawPushButton(const QStyle *style, const QStyleOptionButton *button, QPainter *painter,
                                       const QWidget *widget)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    style->drawControl(QStyle::CE_PushButtonBevel, button, painter, widget);
    // Works on a copy, since the caller's option is const and only the label is to be narrowed.
    QStyleOptionButton label(*button);
    label.rect = style->subElementRect(QStyle::SE_PushButtonContents, button, widget);
    style->drawControl(QStyle::CE_PushButtonLabel, &label, painter, widget);
    painter->restore();
}

void ButtonStyleHelper::drawLabel(const QStyle *style, const QStyleOptionButton *button, QPainter *painter,
                                  const QWidget *widget, const QColor &pen)
{
    int flags = Qt::AlignCenter | Qt::TextSingleLine;
    // Either flag keeps the ampersand of a shortcut out of the drawn text; the style hint decides
    // whether the letter is underlined.
    flags |= style->styleHint(QStyle::SH_UnderlineShortcut, button, widget) ? Qt::TextShowMnemonic
                                                                             : Qt::TextHideMnemonic;
    painter->save();
    painter->setPen(pen);
    painter->drawText(button->rect, flags, button->text);
    painter->restore();
}

QRect ButtonStyleHelper::contentsRect(const QStyleOption *option, int inset)
{
    // Multiplying before dividing keeps the precision: inset 4 at font height 17 gives 68 / 13 =
    // 5.
    const int pixels = (inset * option->fontMetrics.height()) / 13;
    QRect r = option->rect.adjusted(pixels, 0, -pixels, 0);
    if (option->state & QStyle::State_Sunken)
        r.translate(0, 1);
    return r;
}

QSize ButtonStyleHelper::contentsSize(const QStyleOptionButton *button, int horizontalPadding, int verticalPadding,
                                      const QSize &minimum)
{
    // With font height 17, paddings 6 and 2 and a text 40 wide, the result is 40 + 2 * 7 by 17 + 2
    // * 2, or 54 x 21.
    const int fh = button->fontMetrics.height();
    const int textWidth = button->fontMetrics.size(Qt::TextShowMnemonic, button->text).width();
    const QSize padded(textWidth + 2 * ((horizontalPadding * fh) / 13), fh + 2 * ((verticalPadding * fh) / 13));
    return padded.expandedTo(minimum);
}
