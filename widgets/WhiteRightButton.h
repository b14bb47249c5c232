#ifndef WIDGETS_WHITERIGHTBUTTON_H
#define WIDGETS_WHITERIGHTBUTTON_H

#include "widgets/WhiteButton.h"

// The right segment of a joined group of white buttons.
class WhiteRightButton : public WhiteButton
{
public:
    explicit WhiteRightButton(QWidget *parent = nullptr);
    ~WhiteRightButton() override;
};

#endif // WIDGETS_WHITERIGHTBUTTON_H
