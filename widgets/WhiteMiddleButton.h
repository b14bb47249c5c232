#ifndef WIDGETS_WHITEMIDDLEBUTTON_H
#define WIDGETS_WHITEMIDDLEBUTTON_H

#include "widgets/WhiteButton.h"

// The middle segment of a joined group of white buttons.
class WhiteMiddleButton : public WhiteButton
{
public:
    explicit WhiteMiddleButton(QWidget *parent = nullptr);
    ~WhiteMiddleButton() override;
};

#endif // WIDGETS_WHITEMIDDLEBUTTON_H
