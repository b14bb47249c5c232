#ifndef WIDGETS_WHITESLIDER_H
#define WIDGETS_WHITESLIDER_H

#include <QSlider>

// Slider with a thin rounded groove and a round handle when horizontal; every
// instance shares one WhiteSliderStyle.
class WhiteSlider : public QSlider
{
public:
    explicit WhiteSlider(QWidget *parent = nullptr);
    ~WhiteSlider() override;
};

#endif // WIDGETS_WHITESLIDER_H
