#ifndef TESTS_DIALOGS_DIALOGFRAMETESTSUPPORT_H
#define TESTS_DIALOGS_DIALOGFRAMETESTSUPPORT_H

// Helpers the dialog tests share: the frame every dialog's form is built in,
// finding a dialog's buttons by their role (desktops order them
// differently, so never by position), and letting the line edits' clear
// button fades end before a dialog goes.

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <QtTest>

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
