#ifndef WIDGETS_WHITEBUTTON_H
#define WIDGETS_WHITEBUTTON_H

#include <QColor>
#include <QPushButton>

// Light rounded push button, stand-alone or a segment of a joined group, with
// an optional coloured dot in its top-right corner. Every instance shares one
// WhiteButtonStyle.
class WhiteButton : public QPushButton
{
    Q_OBJECT

public:
    enum ButtonType { PlainButton = 0, LeftButton = 1, MiddleButton = 2, RightButton = 3 };

    explicit WhiteButton(QWidget *parent = nullptr, ButtonType type = PlainButton);
    ~WhiteButton() override;

    bool isActive() const;
    void setActive(bool active);

    QColor activeColor() const;
    void setActiveColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ButtonType type;
    bool active = false;
    QColor dotColor;
};

#endif // WIDGETS_WHITEBUTTON_H
