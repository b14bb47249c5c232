/*
 * Sets up a button whose look comes from one shared style and adds an optional status dot on top.
 * The constructor turns the segment type into two dynamic properties, which the style reads when
 * it draws the sides. The active flag and dot colour affect only this class's own painting, and
 * their setters repaint only on a real change.
 */
#include "widgets/WhiteButton.h"

#include "widgets/WhiteButtonStyle.h"

#include <QPainter>
#include <QSharedPointer>
#include <QVariant>

namespace {
const QColor DefaultActiveColor(132, 190, 106, 255);

// Made by the first button; released at exit.
QSharedPointer<WhiteButtonStyle> whiteButtonStyle;
} // namespace

WhiteButton::WhiteButton(QWidget *parent, ButtonType type)
    : QPushButton(parent)
    , type(type)
    , dotColor(DefaultActiveColor)
{
    if (!whiteButtonStyle)
        whiteButtonStyle.reset(new WhiteButtonStyle);
    // setStyle() takes no ownership, so the shared pointer has to keep the style alive for the
    // buttons.
    setStyle(whiteButtonStyle.data());

    switch (type) {
    case LeftButton:
        setProperty("leftSideType", 0);
        setProperty("rightSideType", 1);
        break;
    case MiddleButton:
        setProperty("leftSideType", 2);
        setProperty("rightSideType", 1);
        break;
    case RightButton:
        setProperty("leftSideType", 2);
        setProperty("rightSideType", 0);
        break;
    // Unset properties read as 0, which the style draws as rounded on both sides.
    case PlainButton:
        break;
    }
    setCursor(Qt::PointingHandCursor);
}

WhiteButton::~WhiteButton() = default;

bool WhiteButton::isActive() const
{
    return active;
}

void WhiteButton::setActive(bool value)
{
    if (active == value)
        return;
    active = value;
    update();
}

QColor WhiteButton::activeColor() const
{
    return dotColor;
}

void WhiteButton::setActiveColor(const QColor &color)
{
    if (dotColor == color)
        return;
    dotColor = color;
    update();
}

void WhiteButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    if (!isEnabled() || !active)
        return;

    const int w = width();
    QColor halo = palette().color(QPalette::Window).lighter(105);
    halo.setAlpha(64);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(halo);
    // Both corner points are inclusive: at width 80 the halo spans x 70 to 76 and the dot 71 to
    // 75, leaving a one-pixel ring.
    painter.drawEllipse(QRect(QPoint(w - 10, 3), QPoint(w - 4, 9)));
    painter.setBrush(dotColor);
    painter.drawEllipse(QRect(QPoint(w - 9, 4), QPoint(w - 5, 8)));
}
