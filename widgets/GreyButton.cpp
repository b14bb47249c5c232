#include "widgets/GreyButton.h"

#include "widgets/GreyButtonStyle.h"

#include <QSharedPointer>

namespace {
// Made by the first button; released at exit.
QSharedPointer<GreyButtonStyle> greyButtonStyle;
} // namespace

GreyButton::GreyButton(QWidget *parent)
    : QPushButton(parent)
{
    if (!greyButtonStyle)
        greyButtonStyle.reset(new GreyButtonStyle);
    setStyle(greyButtonStyle.data());
    setCursor(Qt::PointingHandCursor);
}

GreyButton::~GreyButton() = default;
