#ifndef WIDGETS_GREYBUTTONSTYLE_H
#define WIDGETS_GREYBUTTONSTYLE_H

#include <QBrush>
#include <QColor>
#include <QProxyStyle>

// Dark pill-shaped push buttons with light text. The colours are taken from
// the application palette once, when the style is made.
class GreyButtonStyle : public QProxyStyle
{
public:
    GreyButtonStyle();

    void polish(QWidget *widget) override;
    using QProxyStyle::polish;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption *option,
                         const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                           const QWidget *widget = nullptr) const override;

private:
    QColor baseColor;
    QColor textColor;
    QBrush normalBrush;
    QBrush hoverBrush;
    QBrush disabledBrush;
};

#endif // WIDGETS_GREYBUTTONSTYLE_H
