#ifndef WIDGETS_WHITEBUTTONSTYLE_H
#define WIDGETS_WHITEBUTTONSTYLE_H

#include <QProxyStyle>

// Light rounded push buttons that can be joined into segmented groups. The
// widget's "leftSideType" and "rightSideType" properties say how each side is
// drawn: 0 rounded with a border, 1 square with a border, 2 square without one.
// Colours come from the option's palette at every paint.
class WhiteButtonStyle : public QProxyStyle
{
public:
    WhiteButtonStyle();

    void polish(QWidget *widget) override;
    using QProxyStyle::polish;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption *option,
                         const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                           const QWidget *widget = nullptr) const override;
};

#endif // WIDGETS_WHITEBUTTONSTYLE_H
