/*
 * Paints a textured panel whose colours are settled in advance by a preset. The constructor
 * applies the default preset, and each later call derives the background from the palette's window
 * colour and schedules a repaint. Painting then only reads the stored colours, so a palette change
 * has no effect on them until a preset is applied again.
 */
#include "widgets/PanelWidget.h"

#include "widgets/PaintingFunctions.h"

#include <QPaintEvent>
#include <QPainter>

PanelWidget::PanelWidget(QWidget *parent)
    : QWidget(parent)
{
    applyColorsPreset(DefaultColors);
}

PanelWidget::~PanelWidget() = default;

void PanelWidget::applyColorsPreset(ColorsPreset preset)
{
    const QColor base = palette().color(QPalette::Window);
    // Within each case the background must be assigned first, because the darker edge line is
    // computed from it.
    switch (preset) {
    case LightColors:
        backgroundColor = base.lighter(101);
        topLineColor = QColor(254, 254, 254, 35);
        thirdColor = QColor(0, 0, 0, 0);
        innerBottomLineColor = QColor(254, 254, 255, 70);
        bottomLineColor = backgroundColor.darker(120);
        break;
    case TopLineColors:
        backgroundColor = base.darker(101);
        topLineColor = backgroundColor.darker(120);
        // Kept with the preset but not painted.
        thirdColor = QColor(254, 254, 254, 70);
        innerBottomLineColor = QColor(0, 0, 0, 0);
        bottomLineColor = QColor(0, 0, 0, 0);
        break;
    case DefaultColors:
    default:
        backgroundColor = base.darker(101);
        topLineColor = QColor(255, 255, 255, 120);
        thirdColor = QColor(0, 0, 0, 0);
        innerBottomLineColor = QColor(254, 254, 254, 70);
        bottomLineColor = backgroundColor.darker(120);
        break;
    }
    update();
}

void PanelWidget::paintEvent(QPaintEvent *event)
{
    // Only the exposed area is filled, and an edge line is drawn only when that area reaches it.
    // With a height of 40, the bottom lines occupy rows 38 and 39, so an exposed bottom of 38 or
    // more repaints both.
    const QRect e = event->rect();
    const int h = height();

    QPainter painter(this);
    painter.fillRect(e, colorNoisedBrush(backgroundColor));
    if (e.top() == 0)
        painter.fillRect(QRect(e.left(), 0, e.width(), 1), colorNoisedBrush(topLineColor));
    if (e.bottom() >= h - 2) {
        painter.fillRect(QRect(e.left(), h - 1, e.width(), 1), colorNoisedBrush(bottomLineColor));
        painter.fillRect(QRect(e.left(), h - 2, e.width(), 1), colorNoisedBrush(innerBottomLineColor));
    }
}
