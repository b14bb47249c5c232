/*
 * Draws a still pixmap or a clock-driven sprite animation in the middle of the widget. Setting a
 * pixmap or resizing recomputes the target rectangle and the frame grid, and refresh() then
 * requests a repaint and arms the single-shot frame timer. Each timeout calls refresh() again,
 * which keeps the animation going until the widget or the pixmap is hidden or the rate is 0. The
 * pixmap's own visibility flag is separate from the widget's, and its delayed changes run through
 * a second timer.
 */
#include "widgets/PixmapWidget.h"

#include <QDateTime>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace {
// Long enough to swallow a show quickly followed by a hide (and back).
const int VisibilityDelay = 200;
} // namespace

PixmapWidget::PixmapWidget(QWidget *parent)
    : QWidget(parent)
    , frameTimer(new QTimer(this))
    , delayTimer(new QTimer(this))
{
    frameTimer->setObjectName(QStringLiteral("frameTimer"));
    frameTimer->setSingleShot(true);
    connect(frameTimer, &QTimer::timeout, this, &PixmapWidget::updatePixmap);

    delayTimer->setObjectName(QStringLiteral("delayTimer"));
    delayTimer->setSingleShot(true);
    delayTimer->setInterval(VisibilityDelay);
    connect(delayTimer, &QTimer::timeout, this, &PixmapWidget::applyDelayedVisibility);

    layoutPixmap();
}

PixmapWidget::~PixmapWidget() = default;

QPixmap PixmapWidget::pixmap() const
{
    return image;
}

int PixmapWidget::frameWidth() const
{
    return frameW;
}

int PixmapWidget::frameHeight() const
{
    return frameH;
}

int PixmapWidget::frameRate() const
{
    return rate;
}

bool PixmapWidget::pixmapIsVisible() const
{
    return visible;
}

void PixmapWidget::setPixmap(QPixmap value)
{
    image = value;
    frameW = image.width();
    frameH = image.height();
    // Rate 0 marks a still image: refresh() no longer arms the timer, and painting draws the whole
    // pixmap.
    rate = 0;
    layoutPixmap();
    refresh();
}

void PixmapWidget::setPixmap(QPixmap value, int frameWidth, int frameHeight, int frameRate)
{
    image = value;
    // The lower bound of 1 keeps the divisions in layoutPixmap() valid, even for a null pixmap.
    // Capping the rate at 60 keeps the timer interval at 16 ms or more.
    frameW = std::clamp(frameWidth, 1, std::max(1, image.width()));
    frameH = std::clamp(frameHeight, 1, std::max(1, image.height()));
    rate = std::clamp(frameRate, 1, 60);
    layoutPixmap();
    refresh();
}

void PixmapWidget::showPixmap()
{
    delayTimer->stop();
    targetVisible = true;
    setPixmapVisible(true);
}

void PixmapWidget::hidePixmap()
{
    delayTimer->stop();
    targetVisible = false;
    setPixmapVisible(false);
}

// The delay starts only when the target changes, so repeated calls don't extend it. A show at 0 ms
// followed by a delayed hide at 100 ms finds the pixmap still hidden and cancels the timer, so
// nothing flashes up.
void PixmapWidget::showPixmapDelayed()
{
    if (visible) {
        delayTimer->stop();
        targetVisible = true;
    } else if (!targetVisible) {
        targetVisible = true;
        delayTimer->start();
    }
}

void PixmapWidget::hidePixmapDelayed()
{
    if (!visible) {
        delayTimer->stop();
        targetVisible = false;
    } else if (targetVisible) {
        targetVisible = false;
        delayTimer->start();
    }
}

void PixmapWidget::updatePixmap()
{
    refresh();
}

void PixmapWidget::applyDelayedVisibility()
{
    delayTimer->stop();
    setPixmapVisible(targetVisible);
}

void PixmapWidget::setPixmapVisible(bool value)
{
    if (visible == value)
        return;
    visible = value;
    if (!visible)
        frameTimer->stop();
    refresh();
    update();
}

void PixmapWidget::layoutPixmap()
{
    if (image.isNull()) {
        pixmapRect = QRect();
        return;
    }
    // Centres one frame, not the whole sheet. A 40-pixel frame in a 100-pixel widget starts at 49
    // - 19 = 30; a frame larger than the widget gets a negative start and is cropped on both
    // sides.
    pixmapRect = QRect((width() - 1) / 2 - (frameW - 1) / 2, (height() - 1) / 2 - (frameH - 1) / 2, frameW, frameH);
    rows = image.height() / frameH;
    columns = image.width() / frameW;
    frameCount = rows * columns;
}

void PixmapWidget::refresh()
{
    if (pixmapRect.isNull()) {
        update();
        return;
    }
    update(pixmapRect);
    // Both flags must hold: isVisible() is the widget's state, visible the pixmap's. Otherwise the
    // timer isn't rearmed and the animation stops by itself.
    if (isVisible() && visible && rate > 0)
        frameTimer->start(1000 / rate);
}

void PixmapWidget::paintEvent(QPaintEvent *event)
{
    if (!visible || !event->rect().intersects(pixmapRect))
        return;

    QPainter painter(this);
    if (rate < 1 || frameCount < 1) {
        painter.drawPixmap(pixmapRect, image);
        return;
    }
    // The frame follows the clock, so a late timer never slows the animation.
    const qint64 frame = (QDateTime::currentMSecsSinceEpoch() * rate / 1000) % frameCount;
    // Frames run left to right, then down. At 1450 ms and rate 10 the count is 14; with 4 columns
    // and 2 rows that is frame 6, so column 2, row 1.
    const QRect source(int(frame % columns) * frameW, int((frame / columns) % rows) * frameH, frameW, frameH);
    painter.drawPixmap(pixmapRect, image, source);
}

void PixmapWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPixmap();
}

void PixmapWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Restarts the animation that hideEvent() stopped.
    refresh();
}

void PixmapWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    frameTimer->stop();
}
