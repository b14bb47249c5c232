#ifndef TESTS_WIDGETS_PAINTCOUNTER_H
#define TESTS_WIDGETS_PAINTCOUNTER_H

#include <QEvent>
#include <QObject>

// Counts the paint events of the objects it is installed on, so that a test
// can tell whether a setter repainted.
class PaintCounter : public QObject
{
public:
    int count = 0;

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

#endif // TESTS_WIDGETS_PAINTCOUNTER_H
