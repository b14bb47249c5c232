/*
 * Paints a logo from a pixmap scaled on demand. The first paint after a resize makes the scaled
 * copy, and later paints reuse it until resizeEvent() drops it.
 */
#include "widgets/LogoWidget.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

LogoWidget::LogoWidget(QWidget *parent)
    : QWidget(parent)
    , logo(QStringLiteral(":/Resources/Kelvatrone.png"))
{
}

LogoWidget::~LogoWidget() = default;

void LogoWidget::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    emit clicked();
}

void LogoWidget::paintEvent(QPaintEvent *event)
{
    // Leaves a one-pixel margin: in a 40 x 40 widget a 200 x 100 logo is scaled to 38 x 19.
    const QRect r = rect().adjusted(1, 1, -1, -1);
    QRect t = event->rect() & r;
    if (t.isEmpty() || logo.isNull())
        return;

    if (scaledLogo.isNull())
        scaledLogo = logo.scaled(r.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);

    // The scaled logo sits at r's top-left corner; never read past its edge.
    t &= QRect(r.topLeft(), scaledLogo.size());
    if (t.isEmpty())
        return;
    QPainter painter(this);
    // Copies just the exposed part; shifting by r's corner turns widget coordinates into pixmap
    // coordinates.
    painter.drawPixmap(t, scaledLogo, t.translated(-r.topLeft()));
}

void LogoWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Ties the width to the height. A changed width brings another resize event, which finds the
    // width already right and ends the cycle.
    setFixedWidth(height());
    scaledLogo = QPixmap();
}
