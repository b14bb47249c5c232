/*
 * Passes the right segment type to WhiteButton, which does the rest.
 */
#include "widgets/WhiteRightButton.h"

WhiteRightButton::WhiteRightButton(QWidget *parent)
    : WhiteButton(parent, WhiteButton::RightButton)
{
}

WhiteRightButton::~WhiteRightButton() = default;
