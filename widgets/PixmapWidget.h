#ifndef WIDGETS_PIXMAPWIDGET_H
#define WIDGETS_PIXMAPWIDGET_H

#include <QPixmap>
#include <QRect>
#include <QWidget>

class QTimer;

// Shows a pixmap centred in the widget, either whole or as a sprite-sheet
// animation whose frames are cut from a grid in the pixmap. It can be shown
// and hidden at once, or after a short delay that swallows flickers.
class PixmapWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PixmapWidget(QWidget *parent = nullptr);
    ~PixmapWidget() override;

    QPixmap pixmap() const;
    int frameWidth() const;
    int frameHeight() const;
    int frameRate() const;
    bool pixmapIsVisible() const;

public slots:
    void setPixmap(QPixmap value);
    void setPixmap(QPixmap value, int frameWidth, int frameHeight, int frameRate);
    void showPixmap();
    void hidePixmap();
    void showPixmapDelayed();
    void hidePixmapDelayed();

private slots:
    void updatePixmap();
    void applyDelayedVisibility();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void layoutPixmap();
    void refresh();
    void setPixmapVisible(bool value);

    QPixmap image;
    bool visible = true;
    bool targetVisible = true;
    int frameW = 0;
    int frameH = 0;
    int rate = 0;
    QRect pixmapRect;
    int rows = 0;
    int columns = 0;
    int frameCount = 0;
    QTimer *frameTimer;
    QTimer *delayTimer;
};

#endif // WIDGETS_PIXMAPWIDGET_H
