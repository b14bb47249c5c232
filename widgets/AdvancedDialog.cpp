#include "widgets/AdvancedDialog.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>

AdvancedDialog::AdvancedDialog(QWidget *parent)
    : QDialog(parent, Qt::WindowFlags())
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

void AdvancedDialog::adjustPosition()
{
    QPoint target;
    if (QWidget *parent = parentWidget()) {
        target = parent->mapToGlobal(QPoint((parent->width() - 1) / 2, (parent->height() - 1) / 2));
    } else {
        QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        // No screen at all: leave the dialog where it is.
        if (!screen)
            return;
        if (QWindow *window = windowHandle())
            window->setScreen(screen);
        const QRect geometry = screen->geometry();
        target = QPoint((geometry.left() + geometry.right()) / 2, (geometry.top() + geometry.bottom()) / 2);
    }
    move(target.x() - width() / 2, target.y() - height() / 2);
}

void AdvancedDialog::showEvent(QShowEvent *event)
{
    // A spontaneous show is a restore from minimised: the dialog is where
    // the user left it.
    if (!event->spontaneous())
        adjustPosition();
    QDialog::showEvent(event);
    activateWindow();
    setFocus(Qt::OtherFocusReason);
}
