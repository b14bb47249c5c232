/*
 * Checks a search-and-replace dialog from two sides: values go in through its setters or its child
 * widgets and are read back through the other. Qt Test runs init() and cleanup() around each test
 * and each data row, so m_dialog starts with default state each time and no row sees the edits of
 * another. Functions ending in _data() supply the rows for the function of the same name. The
 * modal outcomes need a parent window and a nested event loop, so results() builds a dialog of its
 * own and drives it from a timer.
 */
#include "dialogs/SearchAndReplaceDialog.h"

#include "database/MetaDataColumns.h"
#include "DialogFrameTestSupport.h"
#include "tests/widgets/WidgetTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

using namespace MetaDataColumns;

// Upper limit for the modal run in results(). It only matters when the scripted action fails to
// end the dialog.
const int WaitMilliseconds = 10000;

} // namespace

class tst_SearchAndReplaceDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void form();
    void continueEnabled_data();
    void continueEnabled();
    void togglingAFieldUpdatesContinue();
    void fieldsInRegistrationOrder();
    void setFields_data();
    void setFields();
    void textsAndCaseAsGiven();
    void showSelectsTheSearchText();
    void results_data();
    void results();

private:
    // Takes the object name of the widget. findChild() returns null for an unknown name, so
    // renaming a widget in the dialog means renaming it here too.
    QCheckBox *box(const char *name) const { return m_dialog->findChild<QCheckBox *>(name); }
    QLineEdit *edit(const char *name) const { return m_dialog->findChild<QLineEdit *>(name); }
    QPushButton *button(QDialogButtonBox::StandardButton which) const
    {
        return m_dialog->findChild<QDialogButtonBox *>("buttonBox")->button(which);
    }

    // Has no parent, so this pointer is the owner. init() replaces it for each data row.
    QScopedPointer<SearchAndReplaceDialog> m_dialog;
};

void tst_SearchAndReplaceDialog::initTestCase()
{
    // Runs once before the first dialog is built, because form() checks a width and layouts depend
    // on the application font.
    setTestApplicationFont(12);
}

void tst_SearchAndReplaceDialog::init()
{
    m_dialog.reset(new SearchAndReplaceDialog);
}

void tst_SearchAndReplaceDialog::cleanup()
{
    // The wait needs the living dialog, so it has to come before the reset.
    waitForClearButtonFades(m_dialog.data());
    m_dialog.reset();
}

void tst_SearchAndReplaceDialog::form()
{
    verifyDialogFrame(m_dialog.data(), "gridLayout_2", "gridLayout", "verticalLayout");
    // A failed check inside a helper function returns only from that helper, so the failure has to
    // be looked up here to stop the test.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Search and Replace"));
    // Equal minimum and maximum sizes mean the user cannot resize the dialog.
    QCOMPARE(m_dialog->minimumSize(), m_dialog->maximumSize());
    QVERIFY(m_dialog->width() >= 600);

    const QList<QPair<const char *, QString>> boxes{{"filePathFieldCheckBox", FilePath},
                                                    {"libraryFieldCheckBox", Library},
                                                    {"descriptionFieldCheckBox", Description}};
    // Each field box carries its column key in the "field" property. A missing property converts
    // to an empty string and so fails the comparison with the key.
    for (const auto &entry : boxes) {
        QVERIFY(box(entry.first)->isChecked());
        QCOMPARE(box(entry.first)->property("field").toString(), entry.second);
    }
    QVERIFY(!box("caseSensitivityCheckBox")->isChecked());
    QCOMPARE(box("caseSensitivityCheckBox")->text(), QStringLiteral("Case sensitive"));
    for (const char *name : {"beforeEdit", "afterEdit"}) {
        QCOMPARE(edit(name)->placeholderText(), QStringLiteral("Undefined"));
        QVERIFY(edit(name)->isClearButtonEnabled());
    }

    // The accepting button is still the standard Ok button with another text, so it is looked up
    // by its role and not by its label.
    QCOMPARE(button(QDialogButtonBox::Ok)->text(), QStringLiteral("Continue"));
    QVERIFY(button(QDialogButtonBox::Cancel));

    const QList<QWidget *> order{box("filePathFieldCheckBox"), box("libraryFieldCheckBox"),
                                 box("descriptionFieldCheckBox"), edit("beforeEdit"), edit("afterEdit"),
                                 box("caseSensitivityCheckBox")};
    // Compares neighbours, six widgets giving five pairs. The bound i + 1 keeps the last widget
    // from being compared with an entry past the end.
    for (int i = 0; i + 1 < order.size(); ++i)
        QCOMPARE(nextTabStop(order.at(i)), order.at(i + 1));
}

void tst_SearchAndReplaceDialog::continueEnabled_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("enabled");

    // Continue needs at least one checked field and two texts that are not exactly equal. One of
    // the texts may be empty, but two empty ones count as equal.
    const QStringList all{FilePath, Library, Description};
    QTest::newRow("both texts empty") << all << "" << "" << false << false;
    QTest::newRow("empty search, replacement x") << all << "" << "x" << false << true;
    QTest::newRow("search x, empty replacement") << all << "x" << "" << false << true;
    QTest::newRow("same text") << all << "abc" << "abc" << false << false;
    // "abc" to "ABC" is a real change even when the search ignores case, so the two texts are
    // compared exactly whatever the case setting is.
    QTest::newRow("other case, case insensitive") << all << "abc" << "ABC" << false << true;
    QTest::newRow("other case, case sensitive") << all << "abc" << "ABC" << true << true;
    QTest::newRow("texts differing by a blank") << all << "abc" << "abc " << false << true;
    QTest::newRow("no field checked") << QStringList() << "abc" << "xyz" << false << false;
    QTest::newRow("only the description") << QStringList{Description} << "abc" << "xyz" << false << true;
    QTest::newRow("only the file path, same text") << QStringList{FilePath} << "abc" << "abc" << false << false;
}

void tst_SearchAndReplaceDialog::continueEnabled()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, enabled);

    m_dialog->setFields(fields);
    m_dialog->setBefore(before);
    m_dialog->setAfter(after);
    m_dialog->setCaseSensitivity(caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    // Checked before and after show(), since the button must follow the setters without waiting
    // for the dialog to appear, and showing it must not change the state.
    QCOMPARE(button(QDialogButtonBox::Ok)->isEnabled(), enabled);
    m_dialog->show();
    QCOMPARE(button(QDialogButtonBox::Ok)->isEnabled(), enabled);
}

void tst_SearchAndReplaceDialog::togglingAFieldUpdatesContinue()
{
    m_dialog->setBefore("a");
    m_dialog->setAfter("b");
    QVERIFY(button(QDialogButtonBox::Ok)->isEnabled());
    // All three boxes start checked, so one click on each leaves none checked. The single click on
    // the library box that follows is then enough to enable Continue again.
    for (const char *name : {"filePathFieldCheckBox", "libraryFieldCheckBox", "descriptionFieldCheckBox"})
        QTest::mouseClick(box(name), Qt::LeftButton);
    QVERIFY(!button(QDialogButtonBox::Ok)->isEnabled());
    QTest::mouseClick(box("libraryFieldCheckBox"), Qt::LeftButton);
    QVERIFY(button(QDialogButtonBox::Ok)->isEnabled());

    // Typing the same text as the search disables it again.
    edit("afterEdit")->clear();
    // The search text is "a". The cleared edit still differs from it, and this one key makes both
    // texts equal.
    QTest::keyClicks(edit("afterEdit"), "a");
    QVERIFY(!button(QDialogButtonBox::Ok)->isEnabled());
}

void tst_SearchAndReplaceDialog::fieldsInRegistrationOrder()
{
    QCOMPARE(m_dialog->availableFields(), QStringList({FilePath, Library, Description}));
    QCOMPARE(m_dialog->fields(), QStringList({FilePath, Library, Description}));

    // The boxes are checked last one first, yet fields() must return the file path before the
    // description: the order comes from the registration, not from the clicks.
    m_dialog->setFields({});
    box("descriptionFieldCheckBox")->setChecked(true);
    box("filePathFieldCheckBox")->setChecked(true);
    QCOMPARE(m_dialog->fields(), QStringList({FilePath, Description}));
}

void tst_SearchAndReplaceDialog::setFields_data()
{
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("checked");

    QTest::newRow("empty list") << QStringList() << QStringList();
    // Keys match case-sensitively, so this spelling checks nothing.
    QTest::newRow("wrong case") << QStringList{"Library"} << QStringList();
    // Unknown keys are dropped without affecting the known one between them.
    QTest::newRow("unknown keys ignored") << QStringList{"artist", Library, "genre"} << QStringList{Library};
    QTest::newRow("given out of order") << QStringList{Description, FilePath} << QStringList{FilePath, Description};
    QTest::newRow("all") << QStringList{Library, Description, FilePath}
                         << QStringList{FilePath, Library, Description};
}

void tst_SearchAndReplaceDialog::setFields()
{
    QFETCH(QStringList, given);
    QFETCH(QStringList, checked);
    // Every box is checked at first, so the call has to clear boxes as well as set them. With the
    // empty list all three must end up unchecked.
    m_dialog->setFields(given);
    QCOMPARE(m_dialog->fields(), checked);
}

void tst_SearchAndReplaceDialog::textsAndCaseAsGiven()
{
    // Blanks are part of the text to find or insert, so neither end may be trimmed.
    m_dialog->setBefore("  leading and trailing  ");
    m_dialog->setAfter(" x ");
    QCOMPARE(m_dialog->before(), QStringLiteral("  leading and trailing  "));
    QCOMPARE(m_dialog->after(), QStringLiteral(" x "));

    QCOMPARE(m_dialog->caseSensitivity(), Qt::CaseInsensitive);
    m_dialog->setCaseSensitivity(Qt::CaseSensitive);
    QVERIFY(box("caseSensitivityCheckBox")->isChecked());
    QCOMPARE(m_dialog->caseSensitivity(), Qt::CaseSensitive);
    m_dialog->setCaseSensitivity(Qt::CaseInsensitive);
    QCOMPARE(m_dialog->caseSensitivity(), Qt::CaseInsensitive);
}

void tst_SearchAndReplaceDialog::showSelectsTheSearchText()
{
    m_dialog->setBefore("old text");
    m_dialog->show();
    // Focus is settled only once the window is up, so wait before asking for the focus widget.
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.data()));
    QCOMPARE(QApplication::focusWidget(), edit("beforeEdit"));
    QCOMPARE(edit("beforeEdit")->selectedText(), QStringLiteral("old text"));

    // Typing replaces it.
    QTest::keyClicks(edit("beforeEdit"), "new");
    QCOMPARE(m_dialog->before(), QStringLiteral("new"));

    // Shown again, the whole text is selected again.
    m_dialog->hide();
    m_dialog->show();
    QCOMPARE(edit("beforeEdit")->selectedText(), QStringLiteral("new"));

    // A restore after minimising leaves the caret alone.
    edit("beforeEdit")->deselect();
    m_dialog->showMinimized();
    m_dialog->showNormal();
    QCOMPARE(edit("beforeEdit")->selectedText(), QString());
}

void tst_SearchAndReplaceDialog::results_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    // 1 and 0 are the values of QDialog::Accepted and QDialog::Rejected. Escape and closing the
    // window must count as a rejection, just like Cancel.
    QTest::newRow("Continue") << "continue" << 1;
    QTest::newRow("Cancel") << "cancel" << 0;
    QTest::newRow("Escape") << "escape" << 0;
    QTest::newRow("window closed") << "close" << 0;
}

void tst_SearchAndReplaceDialog::results()
{
    QFETCH(QString, how);
    QFETCH(int, result);

    // Declared before the dialog so that it is destroyed after it. The other way round, the parent
    // would delete a child that lives on the stack.
    QWidget parent;
    parent.resize(800, 600);
    parent.show();
    SearchAndReplaceDialog dialog(&parent);
    dialog.setFields({Library});
    dialog.setBefore("a");
    bool modal = false;
    // Queued now but run by the event loop inside exec(), which blocks this function and so keeps
    // the captured locals alive.
    QTimer::singleShot(0, &dialog, [&] {
        // Recorded here and verified after exec(), because a failing QVERIFY would leave only the
        // lambda and the dialog would stay open.
        modal = QApplication::activeModalWidget() == &dialog;
        QTest::keyClicks(dialog.findChild<QLineEdit *>("afterEdit"), "b");
        QDialogButtonBox *box = dialog.findChild<QDialogButtonBox *>("buttonBox");
        if (how == "continue")
            box->button(QDialogButtonBox::Ok)->click();
        else if (how == "cancel")
            box->button(QDialogButtonBox::Cancel)->click();
        else if (how == "escape")
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.close();
    });
    // Ends a run that got stuck with -1, a value no row expects, so a hang turns into a failure.
    // With the dialog as context, the timer cannot fire after its destruction.
    QTimer::singleShot(WaitMilliseconds, &dialog, [&] { dialog.done(-1); });
    QCOMPARE(dialog.exec(), result);
    QVERIFY(modal);
    // The values must stay readable after the dialog has closed, including the "b" typed during
    // the run, and also when it was rejected.
    QCOMPARE(dialog.fields(), QStringList{Library});
    QCOMPARE(dialog.before(), QStringLiteral("a"));
    QCOMPARE(dialog.after(), QStringLiteral("b"));
    waitForClearButtonFades(&dialog);
}

// Supplies main(). The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be
// included below it.
QTEST_MAIN(tst_SearchAndReplaceDialog)
#include "tst_SearchAndReplaceDialog.moc"
