/*
 * Exercises the dialog that edits library evaluation rules as plain text: its layout, the green
 * colouring of expressions, its buttons, its Reset text and where the caret stands. The tests
 * build their dialogs on the stack and the test class holds no data, so no dialog is passed from
 * one test to the next. Widgets are looked up by object name, which means a renamed widget shows
 * up at run time and not at compile time. Button tests hand a lambda to execWith to act on the
 * open dialog, then read the result code, rules() and evaluationRequested() once it has closed.
 */
#include "dialogs/LibraryEvaluationRulesDialog.h"

#include "DialogFrameTestSupport.h"
#include "tests/widgets/WidgetTestSupport.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

namespace {

// Time limit that execWith passes along with each action, in milliseconds.
const int WaitMilliseconds = 10000;

// The highlighted ranges of every line as "start+length" texts, one list per
// line; each range must be green and of normal weight.
QList<QStringList> greenRanges(QTextDocument *document, QString *problem)
{
    // The problem text is written only when a range has the wrong look, so callers pass an empty
    // string and expect it to be empty afterwards. With several bad ranges the last one is
    // reported.
    QList<QStringList> lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QStringList ranges;
        // A syntax highlighter keeps its colours in the layout of the block and not in the
        // character formats of the document, so they have to be read from here.
        for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
            if (range.format.foreground().color() != QColor(Qt::darkGreen)
                || range.format.foreground().style() != Qt::SolidPattern || range.format.fontWeight() != QFont::Normal)
                *problem = QStringLiteral("line %1: a range is not plain green").arg(block.blockNumber());
            ranges << QStringLiteral("%1+%2").arg(range.start).arg(range.length);
        }
        // A line without ranges still adds an empty list, which keeps list index and line number
        // equal.
        lines << ranges;
    }
    return lines;
}

} // namespace

// Qt Test calls a slot ending in _data before the slot of the same name, then runs that slot once
// for each row of the table.
class tst_LibraryEvaluationRulesDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void form();
    void highlighting_data();
    void highlighting();
    void highlightingFollowsEdits();

    void buttons_data();
    void buttons();
    void flagClearedAtTheNextShow();
    void resetRestoresTheGivenText();
    void showPutsTheCaretAtTheStart();

private:
    // Runs the dialog and, once it is up, does what a user does.
    int execWith(LibraryEvaluationRulesDialog &dialog, const std::function<void()> &action);
};

void tst_LibraryEvaluationRulesDialog::initTestCase()
{
    // Runs once ahead of the tests, so the dialogs are built with this font already in place.
    setTestApplicationFont(12);
}

int tst_LibraryEvaluationRulesDialog::execWith(LibraryEvaluationRulesDialog &dialog,
                                                const std::function<void()> &action)
{
    return execWithAction(dialog, action, WaitMilliseconds);
}

void tst_LibraryEvaluationRulesDialog::form()
{
    LibraryEvaluationRulesDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Library Evaluation Rules"));
    verifyDialogFrame(&dialog, "mainLayout", "topWidgetLayout", "bottomWidgetLayout");
    // A failed check inside a helper function returns from the helper alone. Without this test the
    // form checks would carry on after a broken frame.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(dialog.size(), QSize(600, 544));
    // Differing limits mean that the user can resize the dialog.
    QVERIFY(dialog.minimumSize() != dialog.maximumSize());

    QPlainTextEdit *editor = dialog.findChild<QPlainTextEdit *>("rulesEdit");
    QVERIFY(editor);
    QCOMPARE(editor->placeholderText(), QStringLiteral("<Library Name>: <File Name Regular Expression>"));
    // QFontInfo describes the font really in use, whereas QFont would only repeat what was asked
    // for.
    QVERIFY(QFontInfo(editor->font()).fixedPitch());
    QCOMPARE(QFontInfo(editor->font()).pixelSize(), QFontInfo(dialog.font()).pixelSize());
    QCOMPARE(dialog.rules(), QString());

    QDialogButtonBox *box = dialog.findChild<QDialogButtonBox *>("buttonBox");
    QCOMPARE(box->standardButtons(), QDialogButtonBox::Save | QDialogButtonBox::SaveAll | QDialogButtonBox::Cancel
                                         | QDialogButtonBox::Reset);
    QCOMPARE(box->button(QDialogButtonBox::SaveAll)->text(), QStringLiteral("Save and (Re)Evaluate Libraries"));
    // The button carries its own text, so its role is checked too: the accept role is what makes a
    // click count as accepting the dialog.
    QCOMPARE(box->buttonRole(box->button(QDialogButtonBox::SaveAll)), QDialogButtonBox::AcceptRole);
}

void tst_LibraryEvaluationRulesDialog::highlighting_data()
{
    QTest::addColumn<QString>("text");
    // The outer list has one entry per line of text, so a list holding one empty list means one
    // line with nothing coloured.
    QTest::addColumn<QList<QStringList>>("ranges");

    // "Alpha" fills positions 0 to 4 and the colon is at 5, so the range starts at 6. The blank
    // after the colon belongs to it, which makes " ^ALP_" 6 characters long.
    QTest::newRow("a rule: the expression after the colon")
        << "Alpha: ^ALP_" << QList<QStringList>{{"6+6"}};
    QTest::newRow("no colon") << "Alpha" << QList<QStringList>{{}};
    // With no name in front of the colon the line is not treated as a rule. A single blank does
    // count as a name, as a later row shows.
    QTest::newRow("a leading colon") << ": ^ALP_" << QList<QStringList>{{}};
    // The first colon, at 3, ends the name. The range starts at 4 and covers " a:b", the second
    // colon included.
    QTest::newRow("two colons: all after the first") << "Foo: a:b" << QList<QStringList>{{"4+4"}};
    QTest::newRow("a blank as the name") << " : x" << QList<QStringList>{{"2+2"}};
    QTest::newRow("nothing after the colon") << "Alpha:" << QList<QStringList>{{}};
    QTest::newRow("an invalid expression is still coloured") << "Bad: (x" << QList<QStringList>{{"4+3"}};
    QTest::newRow("lines separated by LF")
        << "Alpha: ^A\nplain\nBeta:B" << QList<QStringList>{{"6+3"}, {}, {"5+1"}};
    // Same ranges as with LF: the CR must neither lengthen a range, which would give 6+4, nor add
    // a line.
    QTest::newRow("lines separated by CR LF")
        << "Alpha: ^A\r\nplain\r\nBeta:B" << QList<QStringList>{{"6+3"}, {}, {"5+1"}};
    QTest::newRow("an empty line between rules")
        << "Alpha: ^A\n\nBeta:B" << QList<QStringList>{{"6+3"}, {}, {"5+1"}};
}

void tst_LibraryEvaluationRulesDialog::highlighting()
{
    QFETCH(QString, text);
    QFETCH(QList<QStringList>, ranges);

    LibraryEvaluationRulesDialog dialog;
    dialog.setRules(text);
    // Gives highlighting that was put off to the event loop a chance to run before the ranges are
    // read.
    QCoreApplication::processEvents();
    QString problem;
    QCOMPARE(greenRanges(dialog.findChild<QPlainTextEdit *>("rulesEdit")->document(), &problem), ranges);
    QCOMPARE(problem, QString());
}

void tst_LibraryEvaluationRulesDialog::highlightingFollowsEdits()
{
    LibraryEvaluationRulesDialog dialog;
    dialog.setRules("Alpha");
    QPlainTextEdit *editor = dialog.findChild<QPlainTextEdit *>("rulesEdit");
    // The keys must land after "Alpha". The line then reads "Alpha: x", with the colon at 5 and "
    // x" coloured as 6+2.
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, ": x");
    QCoreApplication::processEvents();
    QString problem;
    QCOMPARE(greenRanges(editor->document(), &problem), QList<QStringList>{{"6+2"}});
    QCOMPARE(problem, QString());
}

void tst_LibraryEvaluationRulesDialog::buttons_data()
{
    QTest::addColumn<QString>("how");
    // 1 and 0 are the values of QDialog::Accepted and QDialog::Rejected.
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("evaluation");

    QTest::newRow("Save") << "save" << 1 << false;
    QTest::newRow("Save and (Re)Evaluate Libraries") << "saveAll" << 1 << true;
    QTest::newRow("Cancel") << "cancel" << 0 << false;
    QTest::newRow("Escape") << "escape" << 0 << false;
    QTest::newRow("window closed") << "close" << 0 << false;
    QTest::newRow("Reset leaves it open, then Save") << "reset" << 1 << false;
}

void tst_LibraryEvaluationRulesDialog::buttons()
{
    QFETCH(QString, how);
    QFETCH(int, result);
    QFETCH(bool, evaluation);

    LibraryEvaluationRulesDialog dialog;
    dialog.setRules("Alpha: ^A");
    QDialogButtonBox *box = dialog.findChild<QDialogButtonBox *>("buttonBox");
    const int actual = execWith(dialog, [&] {
        // The caret is at the start once the dialog is shown, so the typed text comes before the
        // rule and gives "edited Alpha: ^A".
        QTest::keyClicks(dialog.findChild<QPlainTextEdit *>("rulesEdit"), "edited ");
        if (how == "save") {
            box->button(QDialogButtonBox::Save)->click();
        } else if (how == "saveAll") {
            box->button(QDialogButtonBox::SaveAll)->click();
        } else if (how == "cancel") {
            box->button(QDialogButtonBox::Cancel)->click();
        } else if (how == "escape") {
            QTest::keyClick(&dialog, Qt::Key_Escape);
        } else if (how == "close") {
            dialog.close();
        } else {
            box->button(QDialogButtonBox::Reset)->click();
            // Reset must leave the dialog open. Had it rejected the dialog, Save would not be
            // clicked and the result would be 0 instead of 1.
            if (dialog.isVisible())
                box->button(QDialogButtonBox::Save)->click();
        }
    });
    QCOMPARE(actual, result);
    QCOMPARE(dialog.evaluationRequested(), evaluation);
    // Cancel, Escape and closing do not bring the old text back: rules() still returns the edited
    // text, so a caller has to look at the result code first. Only the Reset row ends with the
    // given text.
    QCOMPARE(dialog.rules(), how == "reset" ? QStringLiteral("Alpha: ^A") : QStringLiteral("edited Alpha: ^A"));
}

void tst_LibraryEvaluationRulesDialog::flagClearedAtTheNextShow()
{
    LibraryEvaluationRulesDialog dialog;
    QDialogButtonBox *box = dialog.findChild<QDialogButtonBox *>("buttonBox");
    QCOMPARE(execWith(dialog, [&] { box->button(QDialogButtonBox::SaveAll)->click(); }), 1);
    // The request outlives the closing of the dialog, since the caller reads it after exec has
    // returned.
    QVERIFY(dialog.evaluationRequested());

    bool clearedAtShow = false;
    QCOMPARE(execWith(dialog,
                      [&] {
                          // Read while the dialog is open, because a check after Cancel could not
                          // tell clearing at show from clearing at cancel.
                          clearedAtShow = !dialog.evaluationRequested();
                          box->button(QDialogButtonBox::Cancel)->click();
                      }),
             0);
    QVERIFY(clearedAtShow);
    QVERIFY(!dialog.evaluationRequested());

    // The request belongs to one dialog object, so a new dialog starts without it.
    LibraryEvaluationRulesDialog second;
    QVERIFY(!second.evaluationRequested());
}

void tst_LibraryEvaluationRulesDialog::resetRestoresTheGivenText()
{
    LibraryEvaluationRulesDialog dialog;
    dialog.setRules("Alpha: ^A\nBeta: ^B");
    QPlainTextEdit *editor = dialog.findChild<QPlainTextEdit *>("rulesEdit");
    // Replacing the text in the editor changes rules() but not the text that Reset goes back to;
    // only setRules sets that.
    editor->setPlainText("something else");
    QCOMPARE(dialog.rules(), QStringLiteral("something else"));
    dialog.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Reset)->click();
    QCOMPARE(dialog.rules(), QStringLiteral("Alpha: ^A\nBeta: ^B"));

    // A later setRules is what Reset brings back from then on.
    dialog.setRules("Gamma: ^G");
    editor->clear();
    dialog.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Reset)->click();
    QCOMPARE(dialog.rules(), QStringLiteral("Gamma: ^G"));
}

void tst_LibraryEvaluationRulesDialog::showPutsTheCaretAtTheStart()
{
    LibraryEvaluationRulesDialog dialog;
    dialog.setRules("Alpha: ^A\nBeta: ^B");
    QPlainTextEdit *editor = dialog.findChild<QPlainTextEdit *>("rulesEdit");
    // Moves the caret away from 0 first, otherwise the position check below would pass even if
    // showing the dialog did nothing.
    editor->moveCursor(QTextCursor::End);
    dialog.show();
    // Focus is settled only when the window is really up, so wait for that before asking for the
    // focus widget.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(QApplication::focusWidget(), editor);
    QCOMPARE(editor->textCursor().position(), 0);

    // A restore after minimising leaves the caret where it was.
    editor->moveCursor(QTextCursor::End);
    dialog.showMinimized();
    dialog.showNormal();
    QVERIFY(editor->textCursor().atEnd());
}

// Creates the QApplication and runs the tests. The moc file is included below because the class
// with Q_OBJECT is defined in this source file.
QTEST_MAIN(tst_LibraryEvaluationRulesDialog)
#include "tst_LibraryEvaluationRulesDialog.moc"
