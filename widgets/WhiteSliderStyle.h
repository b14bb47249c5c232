#ifndef WIDGETS_WHITESLIDERSTYLE_H
#define WIDGETS_WHITESLIDERSTYLE_H

#include <QProxyStyle>

// Thin rounded groove with a filled part and a round handle, for horizontal
// sliders; vertical and upside-down sliders keep the platform look. Sizes are
// measured from the application font once, when the style is made.
class WhiteSliderStyle : public QProxyStyle
{
public:
    WhiteSliderStyle();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                         const QWidget *widget = nullptr) const override;

private:
    int grooveHeight;
    int handleSize;
};

#endif // WIDGETS_WHITESLIDERSTYLE_H
