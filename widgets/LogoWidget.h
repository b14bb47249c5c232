#ifndef WIDGETS_LOGOWIDGET_H
#define WIDGETS_LOGOWIDGET_H

#include <QPixmap>
#include <QWidget>

// The product logo scaled into a square widget; reports clicks.
class LogoWidget : public QWidget
{
    Q_OBJECT

public:
    explicit LogoWidget(QWidget *parent = nullptr);
    ~LogoWidget() override;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPixmap logo;
    QPixmap scaledLogo;
};

#endif // WIDGETS_LOGOWIDGET_H
