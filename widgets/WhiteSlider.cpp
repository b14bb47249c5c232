#include "widgets/WhiteSlider.h"

#include "widgets/WhiteSliderStyle.h"

#include <QSharedPointer>

namespace {
// Made by the first slider; released at exit.
QSharedPointer<WhiteSliderStyle> whiteSliderStyle;
} // namespace

WhiteSlider::WhiteSlider(QWidget *parent)
    : QSlider(parent)
{
    if (!whiteSliderStyle)
        whiteSliderStyle.reset(new WhiteSliderStyle);
    setStyle(whiteSliderStyle.data());
}

WhiteSlider::~WhiteSlider() = default;
