#ifndef WIDGETS_PANELWIDGET_H
#define WIDGETS_PANELWIDGET_H

#include <QColor>
#include <QWidget>

// Plain container with a noise-textured background and fine edge lines at its
// top and bottom. The colours are taken from the palette when a preset is
// applied.
class PanelWidget : public QWidget
{
public:
    enum ColorsPreset {
        DefaultColors = 0, // slightly darker than the window, light top line, two bottom lines
        LightColors = 1,   // slightly lighter than the window
        TopLineColors = 2, // a dark line at the top, no bottom lines
    };

    explicit PanelWidget(QWidget *parent = nullptr);
    ~PanelWidget() override;

    void applyColorsPreset(ColorsPreset preset);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor backgroundColor;
    QColor topLineColor;
    QColor thirdColor;
    QColor innerBottomLineColor;
    QColor bottomLineColor;
};

#endif // WIDGETS_PANELWIDGET_H
