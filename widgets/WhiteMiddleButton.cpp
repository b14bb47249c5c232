/*
 * Passes the middle segment type to WhiteButton, which does the rest.
 */
#include "widgets/WhiteMiddleButton.h"

WhiteMiddleButton::WhiteMiddleButton(QWidget *parent)
    : WhiteButton(parent, WhiteButton::MiddleButton)
{
}

WhiteMiddleButton::~WhiteMiddleButton() = default;
