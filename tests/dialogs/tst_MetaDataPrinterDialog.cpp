/*
 * Checks a MetaDataPrinterDialog, which shows a number of records and asks for a report title.
 * Unlike a form with validation, it keeps Continue enabled and hands the title back exactly as
 * typed. Values go in through setRowsCount() and setTitle() or the title edit, and come out
 * through the labels, title() and the exec() result. Tests that show the dialog end by waiting for
 * the title edit's clear button to finish fading, before the dialog is destroyed.
 */
#include <QtTest>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <functional>

#include "DialogFrameTestSupport.h"
#include "dialogs/MetaDataPrinterDialog.h"

namespace {

// The clear button fades in with an animation that outlives a dialog
// destroyed before it ends; each test waits for the fade.
bool clearButtonSettled(QWidget *dialog)
{
    auto *edit = dialog->findChild<QLineEdit *>("titleEdit");
    for (QToolButton *button : edit->findChildren<QToolButton *>()) {
        // A fully faded button has opacity 0 with an empty title and 1 with any text, so the end
        // of the fade follows from the text.
        const qreal target = edit->text().isEmpty() ? 0.0 : 1.0;
        // qFuzzyCompare() does not work against 0, so 1 is added to both sides: a target of 0 is
        // compared as 1 with 1. qWaitFor() keeps events running, which the animation needs, and
        // gives false when its time is up.
        if (!QTest::qWaitFor(
                [button, target] { return qFuzzyCompare(button->property("opacity").toReal() + 1, target + 1); }))
            return false;
    }
    return true;
}

} // namespace

class tst_MetaDataPrinterDialog : public QObject
{
    Q_OBJECT

private slots:
    void form();
    void rowsCount_data();
    void rowsCount();
    void titleAtShow();
    void execResult_data();
    void execResult();
    void looks();
};

void tst_MetaDataPrinterDialog::form()
{
    QWidget parent;
    MetaDataPrinterDialog dialog(&parent);
    QCOMPARE(dialog.windowTitle(), QString("Print Report"));
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QCOMPARE(dialog.findChild<QLabel *>("rowsCountLabel")->text(), QString("Number of Records to be Printed:"));
    QCOMPARE(dialog.findChild<QLabel *>("titleLabel")->text(), QString("Report Title:"));
    auto *edit = dialog.findChild<QLineEdit *>("titleEdit");
    QCOMPARE(edit->placeholderText(), QString("Untitled"));
    QVERIFY(edit->isClearButtonEnabled());
    // Found by role, so that the label can be checked on its own in the next line.
    QPushButton *continueButton = dialogButton(&dialog, QDialogButtonBox::AcceptRole);
    QCOMPARE(continueButton->text(), QString("Continue"));
    // No validation: Continue is enabled with an empty title, which stays empty.
    QVERIFY(continueButton->isEnabled());
    QCOMPARE(dialog.title(), QString());
    QVERIFY(dialogButton(&dialog, QDialogButtonBox::RejectRole));
}

void tst_MetaDataPrinterDialog::rowsCount_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("shown");

    QTest::newRow("no group separators") << 1234567 << "1234567";
    QTest::newRow("zero") << 0 << "0";
    // A negative count is shown as it is, with no special text for it.
    QTest::newRow("not known yet") << -1 << "-1";
}

void tst_MetaDataPrinterDialog::rowsCount()
{
    QFETCH(int, count);
    QFETCH(QString, shown);

    // German writes 1234567 as 1.234.567, so a label formatted with the default locale would fail
    // the first row. The default is set before the dialog is built, because widgets take it over
    // at construction.
    QLocale::setDefault(QLocale(QLocale::German));
    MetaDataPrinterDialog dialog;
    dialog.setRowsCount(count);
    // Put back before the comparison: a failing QCOMPARE returns at once and would leave German
    // set for the tests that follow.
    QLocale::setDefault(QLocale::c());
    QCOMPARE(dialog.findChild<QLabel *>("rowsCountValueLabel")->text(), shown);
}

// A title set before show() survives it. The edit has the focus, but its text is not selected, so
// typing adds to the title instead of replacing it.
void tst_MetaDataPrinterDialog::titleAtShow()
{
    MetaDataPrinterDialog dialog;
    dialog.setTitle("Doors & Windows");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *edit = dialog.findChild<QLineEdit *>("titleEdit");
    QCOMPARE(dialog.focusWidget(), edit);
    QCOMPARE(edit->selectedText(), QString());
    QCOMPARE(dialog.title(), QString("Doors & Windows"));
    QVERIFY(clearButtonSettled(&dialog));
}

void tst_MetaDataPrinterDialog::execResult_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<int>("result");

    QTest::newRow("Continue") << true << 1;
    QTest::newRow("Cancel") << false << 0;
}

void tst_MetaDataPrinterDialog::execResult()
{
    QFETCH(bool, accept);
    QFETCH(int, result);

    MetaDataPrinterDialog dialog;
    dialog.setTitle("Old");
    whenModal([accept](QWidget *modal) {
        auto *edit = modal->findChild<QLineEdit *>("titleEdit");
        // Selecting the text first makes the typed title replace "Old".
        edit->selectAll();
        QTest::keyClicks(edit, " New title ");
        QTest::mouseClick(dialogButton(modal, accept ? QDialogButtonBox::AcceptRole : QDialogButtonBox::RejectRole),
                          Qt::LeftButton);
    });
    QCOMPARE(dialog.exec(), result);
    // The blanks at both ends survive, and so does the new title after Cancel: nothing is trimmed
    // or rolled back.
    QCOMPARE(dialog.title(), QString(" New title "));
    QVERIFY(clearButtonSettled(&dialog));
}

void tst_MetaDataPrinterDialog::looks()
{
    MetaDataPrinterDialog dialog;
    dialog.setRowsCount(25000);
    dialog.setTitle("Door Slams, Library A");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QList<QWidget *> controls{
        dialog.findChild<QLabel *>("rowsCountLabel"), dialog.findChild<QLabel *>("rowsCountValueLabel"),
        dialog.findChild<QLabel *>("titleLabel"), dialog.findChild<QLineEdit *>("titleEdit")};
    // Four controls give six pairs. Each control must also lie wholly inside the dialog.
    for (int i = 0; i < controls.size(); ++i) {
        const QRect a(controls.at(i)->mapTo(&dialog, QPoint()), controls.at(i)->size());
        QVERIFY2(dialog.rect().contains(a), qPrintable(controls.at(i)->objectName()));
        for (int j = i + 1; j < controls.size(); ++j) {
            const QRect b(controls.at(j)->mapTo(&dialog, QPoint()), controls.at(j)->size());
            QVERIFY2(!a.intersects(b), qPrintable(controls.at(i)->objectName() + " " + controls.at(j)->objectName()));
        }
    }
    const QString out = qEnvironmentVariable("KELVATRONE_GRAB_FOLDER");
    if (!out.isEmpty())
        QVERIFY(dialog.grab().save(QDir(out).filePath("MetaDataPrinterDialog.png")));
    // Comes after the picture is taken, as the wait is there for the destruction of the dialog at
    // the end of this function.
    QVERIFY(clearButtonSettled(&dialog));
}

QTEST_MAIN(tst_MetaDataPrinterDialog)
#include "tst_MetaDataPrinterDialog.moc"
