/*
 * Places and paints the groove and handle of plain horizontal sliders. One filter decides whether
 * a slider qualifies, and both overrides use it, so geometry and drawing switch to the base style
 * together. Drawing asks for its rectangles through subControlRect(), so the handle is painted
 * where that method reports it.
 */
#include "widgets/WhiteSliderStyle.h"

#include "widgets/PaintingFunctions.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>

namespace {

// Returns the slider option if this style handles it, or null to tell the caller to use the base
// style.
const QStyleOptionSlider *horizontalSlider(QStyle::ComplexControl control, const QStyleOptionComplex *option)
{
    if (control != QStyle::CC_Slider)
        return nullptr;
    const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (!slider || slider->orientation != Qt::Horizontal || slider->upsideDown)
        return nullptr;
    return slider;
}

} // namespace

// The application object must exist before this runs, since its font is measured here. A font
// height of 16 gives a groove of 6 and a handle of 16; later font changes don't alter them.
WhiteSliderStyle::WhiteSliderStyle()
    : QProxyStyle(static_cast<QStyle *>(nullptr))
    , grooveHeight((3 * QFontMetrics(QApplication::font()).height()) / 8)
    , handleSize(QFontMetrics(QApplication::font()).height())
{
}

QRect WhiteSliderStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option,
                                       SubControl subControl, const QWidget *widget) const
{
    const QStyleOptionSlider *slider = horizontalSlider(control, option);
    if (!slider || (subControl != SC_SliderGroove && subControl != SC_SliderHandle))
        return QProxyStyle::subControlRect(control, option, subControl, widget);

    const QRect r = slider->rect.adjusted(0, 2, 0, 0);
    QRect result;
    if (subControl == SC_SliderGroove) {
        const int gh = std::min(grooveHeight, r.height());
        // In a slider 22 high, the adjusted rectangle covers rows 2 to 21. A groove of 6 then
        // starts at 11 - 2 = 9, leaving seven rows above and below.
        const int top = (r.top() + r.bottom()) / 2 - (gh - 1) / 2;
        result = QRect(r.left(), top, r.width(), gh);
    } else {
        // The handle's left edge travels over the width minus the handle, so it stays inside at
        // the maximum. With width 200, handle 16 and range 0 to 100, position 50 gives 92. Using
        // sliderPosition lets the handle follow a drag even when the value isn't updated until
        // release.
        const int offset = sliderPositionFromValue(slider->minimum, slider->maximum, slider->sliderPosition,
                                                   r.width() - handleSize, false);
        result = QRect(r.left() + offset, r.top() + (r.height() - handleSize) / 2, handleSize, handleSize);
    }
    return visualRect(slider->direction, slider->rect, result);
}

void WhiteSliderStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                          QPainter *painter, const QWidget *widget) const
{
    const QStyleOptionSlider *slider = horizontalSlider(control, option);
    if (!slider) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);

    const QColor base = slider->palette.color(QPalette::Window);
    const bool enabled = slider->state & State_Enabled;
    const QBrush grooveBrush = colorNoisedBrush(base.darker(enabled ? 135 : 120));
    const QBrush fillBrush = colorNoisedBrush(base.darker(enabled ? 165 : 130));
    const QBrush handleBrush = colorNoisedBrush(base.lighter(105));

    // Needed even when only the groove is requested, because the filled part ends at the handle's
    // centre.
    const QRect handle = proxy()->subControlRect(CC_Slider, slider, SC_SliderHandle, widget);
    if (slider->subControls & SC_SliderGroove) {
        const QRect groove = proxy()->subControlRect(CC_Slider, slider, SC_SliderGroove, widget);
        const int radius = groove.height() / 2;
        painter->setBrush(grooveBrush);
        painter->drawRoundedRect(groove, radius, radius);
        // For a handle from 92 to 107 the fill ends at 99, and the handle drawn afterwards covers
        // that end.
        const QRect filled(groove.topLeft(), QPoint((handle.left() + handle.right()) / 2, groove.bottom()));
        painter->setBrush(fillBrush);
        painter->drawRoundedRect(filled, radius, radius);
    }
    if (slider->subControls & SC_SliderHandle) {
        // The groove colour forms a one-pixel rim around the lighter handle.
        painter->setBrush(grooveBrush);
        painter->drawEllipse(handle);
        painter->setBrush(handleBrush);
        painter->drawEllipse(handle.adjusted(1, 1, -1, -1));
    }
    painter->restore();
}
