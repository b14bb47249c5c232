/*
 * Checks where a dialog appears, which window buttons it asks for and what holds the focus once it
 * is shown. Positions are compared as exact pixels, so the tests rely on the 800 x 600 screen that
 * initTestCase() checks for and on windows whose client area starts where setGeometry() put it.
 * The dialogs are resized before show(), because the expected positions include half the dialog's
 * size.
 */
#include "widgets/AdvancedDialog.h"

#include "WidgetTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <QtTest>

class tst_AdvancedDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void centredOnParent_data();
    void centredOnParent();
    void centredOnScreenWithoutParent();
    void centredAgainAtEveryShow();
    void noContextHelpButton();
    void activeAndFocusedAfterShow();
};

void tst_AdvancedDialog::initTestCase()
{
    setTestApplicationFont(12);
    // A failed check in initTestCase() keeps the test functions from running, so a screen of
    // another size is reported here once rather than as wrong positions later.
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 800, 600));
}

void tst_AdvancedDialog::centredOnParent_data()
{
    QTest::addColumn<QRect>("parentGeometry");
    QTest::addColumn<QSize>("dialogSize");
    QTest::addColumn<QPoint>("expected");

    // Centre of the parent: ((width - 1) / 2, (height - 1) / 2) mapped to
    // global; the dialog's top-left lies half its own size before that.
    QTest::newRow("even sizes") << QRect(100, 50, 600, 400) << QSize(200, 100) << QPoint(399 - 100, 249 - 50);
    QTest::newRow("odd sizes") << QRect(10, 20, 301, 201) << QSize(101, 51) << QPoint(160 - 50, 120 - 25);
    // The top-left comes out at (149, 89), left of and above the parent: the dialog is not moved
    // to stay inside it.
    QTest::newRow("dialog larger than parent")
        << QRect(300, 200, 100, 80) << QSize(400, 300) << QPoint(349 - 200, 239 - 150);
}

void tst_AdvancedDialog::centredOnParent()
{
    QFETCH(QRect, parentGeometry);
    QFETCH(QSize, dialogSize);
    QFETCH(QPoint, expected);

    QWidget parent;
    parent.setGeometry(parentGeometry);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // A window frame that shifted the client area would put the expected points off by its
    // thickness.
    QCOMPARE(parent.mapToGlobal(QPoint(0, 0)), parentGeometry.topLeft());

    AdvancedDialog dialog(&parent);
    dialog.resize(dialogSize);
    dialog.show();
    QCOMPARE(dialog.pos(), expected);
    QCOMPARE(dialog.size(), dialogSize);
}

void tst_AdvancedDialog::centredOnScreenWithoutParent()
{
    // Keeps the cursor away from the screen's centre, so that a dialog placed by the cursor would
    // miss the expected point.
    QCursor::setPos(700, 500);
    AdvancedDialog dialog;
    dialog.resize(200, 100);
    dialog.show();
    // The 800 x 600 screen's centre is ((0 + 799) / 2, (0 + 599) / 2).
    QCOMPARE(dialog.pos(), QPoint(399 - 100, 299 - 50));
}

void tst_AdvancedDialog::centredAgainAtEveryShow()
{
    QWidget parent;
    parent.setGeometry(100, 50, 600, 400);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    AdvancedDialog dialog(&parent);
    dialog.resize(200, 100);
    dialog.show();
    const QPoint centred = dialog.pos();
    QCOMPARE(centred, QPoint(299, 199));

    dialog.move(5, 5);
    dialog.hide();
    // The parent moves by (50, 30) while the dialog is hidden, so the centred position moves from
    // (299, 199) to (349, 229), and the manual move to (5, 5) must be forgotten.
    parent.setGeometry(150, 80, 600, 400);
    dialog.show();
    QCOMPARE(dialog.pos(), QPoint(349, 229));
}

void tst_AdvancedDialog::noContextHelpButton()
{
    QWidget parent;
    AdvancedDialog withParent(&parent);
    AdvancedDialog withoutParent;
    for (AdvancedDialog *dialog : {&withParent, &withoutParent}) {
        QVERIFY(!(dialog->windowFlags() & Qt::WindowContextHelpButtonHint));
        QCOMPARE(dialog->windowType(), Qt::Dialog);
        QVERIFY(dialog->windowFlags() & Qt::WindowCloseButtonHint);
        dialog->show();
        QVERIFY(dialog->windowHandle());
        QVERIFY(!(dialog->windowHandle()->flags() & Qt::WindowContextHelpButtonHint));
        dialog->hide();
    }
}

void tst_AdvancedDialog::activeAndFocusedAfterShow()
{
    QWidget other;
    auto *otherEdit = new QLineEdit(&other);
    other.show();
    other.activateWindow();
    otherEdit->setFocus();
    // Another window has to be active first, or the dialog might be active merely for being alone.
    QVERIFY(QTest::qWaitForWindowActive(&other));

    AdvancedDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLineEdit(&dialog));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(QApplication::activeWindow(), &dialog);
    // The dialog itself has the focus, not its line edit, so Escape reaches QDialog's own key
    // handling, which rejects.
    QCOMPARE(QApplication::focusWidget(), &dialog);

    // A key press goes to the dialog without any click.
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(rejected.count(), 1);
}

QTEST_MAIN(tst_AdvancedDialog)
#include "tst_AdvancedDialog.moc"
