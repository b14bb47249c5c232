/*
 * Passes the left segment type to WhiteButton, which does the rest.
 */
#include "widgets/WhiteLeftButton.h"

WhiteLeftButton::WhiteLeftButton(QWidget *parent)
    : WhiteButton(parent, WhiteButton::LeftButton)
{
}

WhiteLeftButton::~WhiteLeftButton() = default;
