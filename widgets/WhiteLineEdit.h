#ifndef WIDGETS_WHITELINEEDIT_H
#define WIDGETS_WHITELINEEDIT_H

#include <QLineEdit>

// Rounded light text field; every instance shares one WhiteLineEditStyle.
class WhiteLineEdit : public QLineEdit
{
public:
    explicit WhiteLineEdit(QWidget *parent = nullptr);
    ~WhiteLineEdit() override;
};

#endif // WIDGETS_WHITELINEEDIT_H
