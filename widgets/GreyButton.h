#ifndef WIDGETS_GREYBUTTON_H
#define WIDGETS_GREYBUTTON_H

#include <QPushButton>

// Dark pill-shaped push button; every instance shares one GreyButtonStyle.
class GreyButton : public QPushButton
{
public:
    explicit GreyButton(QWidget *parent = nullptr);
    ~GreyButton() override;
};

#endif // WIDGETS_GREYBUTTON_H
