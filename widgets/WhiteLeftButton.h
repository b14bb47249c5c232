#ifndef WIDGETS_WHITELEFTBUTTON_H
#define WIDGETS_WHITELEFTBUTTON_H

#include "widgets/WhiteButton.h"

// The left segment of a joined group of white buttons.
class WhiteLeftButton : public WhiteButton
{
public:
    explicit WhiteLeftButton(QWidget *parent = nullptr);
    ~WhiteLeftButton() override;
};

#endif // WIDGETS_WHITELEFTBUTTON_H
