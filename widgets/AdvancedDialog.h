#ifndef WIDGETS_ADVANCEDDIALOG_H
#define WIDGETS_ADVANCEDDIALOG_H

#include <QDialog>

// Dialog base: no context-help button, and at every show centred on the
// parent (or on the screen under the mouse cursor), activated and focused.
// A restore from minimised keeps the dialog where it was.
class AdvancedDialog : public QDialog
{
public:
    explicit AdvancedDialog(QWidget *parent = nullptr);

    // Moves the dialog so that its centre lies on the parent's centre, or on
    // the centre of the screen under the cursor when it has no parent.
    void adjustPosition();

protected:
    void showEvent(QShowEvent *event) override;
};

#endif // WIDGETS_ADVANCEDDIALOG_H
