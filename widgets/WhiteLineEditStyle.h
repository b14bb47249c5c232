/*
 * Declares a proxy style that overrides the three steps a line edit relies on: drawing its panel,
 * placing its text and computing its size.
 */
#ifndef WIDGETS_WHITELINEEDITSTYLE_H
#define WIDGETS_WHITELINEEDITSTYLE_H

#include <QProxyStyle>

// Rounded light text field: a one-pixel border and a noise-textured fill.
class WhiteLineEditStyle : public QProxyStyle
{
public:
    WhiteLineEditStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    // Insets the text at the left and right only; the full height stays available.
    QRect subElementRect(SubElement element, const QStyleOption *option,
                         const QWidget *widget = nullptr) const override;
    // Keeps the requested width and replaces the height.
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                           const QWidget *widget = nullptr) const override;
};

#endif // WIDGETS_WHITELINEEDITSTYLE_H
