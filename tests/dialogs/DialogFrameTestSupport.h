#ifndef TESTS_DIALOGS_DIALOGFRAMETESTSUPPORT_H
#define TESTS_DIALOGS_DIALOGFRAMETESTSUPPORT_H

// Helpers the dialog tests share: the frame every dialog's form is built in,
// finding a dialog's buttons by their role (desktops order them
// differently, so never by position), driving a modal dialog as a user
// would, and letting the line edits' clear button fades end before a
// dialog goes.

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <QtTest>

#include <functional>

// The dialog's button of that role in its "buttonBox", or null.
inline QPushButton *dialogButton(QWidget *dialog, QDialogButtonBox::ButtonRole role)
{
    auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    if (!box)
        return nullptr;
    for (QAbstractButton *button : box->buttons()) {
        if (box->buttonRole(button) == role)
            return qobject_cast<QPushButton *>(button);
    }
    return nullptr;
}

// The next widget that Tab moves the focus to.
inline QWidget *nextTabStop(QWidget *widget)
{
    QWidget *next = widget->nextInFocusChain();
    while (next != widget && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    return next;
}

// Types the file name into the dialog's "fileNameEdit", replacing what it
// held.
inline void typeFileName(QWidget *dialog, const QString &fileName)
{
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    edit->clear();
    QTest::keyClicks(edit, fileName);
}

// Runs the call once the next modal widget is up (the dialog under test
// once exec() runs, or a file dialog it opens).
inline void whenModal(const std::function<void(QWidget *)> &call)
{
    QTimer::singleShot(0, [call] {
        QWidget *modal = nullptr;
        if (QTest::qWaitFor([&modal] { return (modal = QApplication::activeModalWidget()) != nullptr; }, 5000))
            call(modal);
    });
}

// Runs the dialog and, once it is up, does what a user does. Returns what
// exec() returned, -1 when the dialog was still open after the timeout (the
// test fails instead of hanging), -2 when it was not the modal widget.
inline int execWithAction(QDialog &dialog, const std::function<void()> &action, int timeoutMilliseconds)
{
    bool modal = false;
    QTimer::singleShot(0, &dialog, [&] {
        modal = QApplication::activeModalWidget() == &dialog;
        action();
    });
    QTimer::singleShot(timeoutMilliseconds, &dialog, [&] { dialog.done(-1); });
    const int result = dialog.exec();
    return modal ? result : -2;
}

// The shared frame: the dialog's outer layout (spacing 0, margins 0) holds
// "topWidget" (its layout: spacing 9, margins 20) above "bottomWidget" (a box
// layout: spacing 9, margins left 20, top 0, right 20, bottom 20), which holds
// "buttonBox". The names are those of the three layouts. On a mismatch the
// test fails; check QTest::currentTestFailed() after the call.
inline void verifyDialogFrame(QWidget *dialog, const char *outerLayout, const char *topLayout,
                              const char *bottomLayout)
{
    QLayout *outer = dialog->layout();
    QVERIFY(outer);
    QCOMPARE(outer->objectName(), QLatin1String(outerLayout));
    QCOMPARE(outer->spacing(), 0);
    QCOMPARE(outer->contentsMargins(), QMargins(0, 0, 0, 0));

    auto *top = dialog->findChild<QWidget *>(QStringLiteral("topWidget"));
    auto *bottom = dialog->findChild<QWidget *>(QStringLiteral("bottomWidget"));
    QVERIFY(top && bottom);
    QCOMPARE(outer->indexOf(top), 0);
    QCOMPARE(outer->indexOf(bottom), 1);

    QVERIFY(top->layout());
    QCOMPARE(top->layout()->objectName(), QLatin1String(topLayout));
    QCOMPARE(top->layout()->spacing(), 9);
    QCOMPARE(top->layout()->contentsMargins(), QMargins(20, 20, 20, 20));

    QVERIFY(qobject_cast<QBoxLayout *>(bottom->layout()));
    QCOMPARE(bottom->layout()->objectName(), QLatin1String(bottomLayout));
    QCOMPARE(bottom->layout()->spacing(), 9);
    QCOMPARE(bottom->layout()->contentsMargins(), QMargins(20, 0, 20, 20));
    auto *buttonBox = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QVERIFY(buttonBox);
    QVERIFY(bottom->layout()->indexOf(buttonBox) >= 0);
}

// A line edit's clear button fades in and out through an animation that the
// event loop drives; one still running when the test ends is never freed.
// Waits until every fade in the dialog has reached the state of its edit's
// text; call it before the dialog goes.
inline void waitForClearButtonFades(QWidget *dialog)
{
    for (QLineEdit *edit : dialog->findChildren<QLineEdit *>()) {
        const qreal end = edit->text().isEmpty() ? 0.0 : 1.0;
        for (QToolButton *button : edit->findChildren<QToolButton *>()) {
            if (!QTest::qWaitFor([&] { return button->property("opacity").toReal() == end; }))
                qWarning("a clear button did not finish its fade");
        }
    }
}

#endif // TESTS_DIALOGS_DIALOGFRAMETESTSUPPORT_H
