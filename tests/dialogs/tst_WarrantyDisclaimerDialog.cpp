/*
 * Checks a modal disclaimer dialog from the outside: its widgets are looked up by object name, its
 * page is read from the text document, and its answers are taken from exec(). The font is set
 * before the test functions run, so the size checks and the no-scrolling check work with the same
 * text metrics. The button helper finds buttons by role, because their labels differ from the
 * standard ones. The results test answers the dialog from a timer that fires inside exec()'s own
 * event loop.
 */
#include "dialogs/WarrantyDisclaimerDialog.h"

#include "tests/widgets/WidgetTestSupport.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Returns the first button with the given role, or null if the box has none.
QPushButton *buttonWithRole(QWidget *dialog, QDialogButtonBox::ButtonRole role)
{
    auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    for (QAbstractButton *button : box->buttons()) {
        if (box->buttonRole(button) == role)
            return qobject_cast<QPushButton *>(button);
    }
    return nullptr;
}

// A failed check leaves this helper but not its caller, which carries on with its next statement.
void checkBoxLayout(QLayout *layout, const char *name, int spacing, const QMargins &margins)
{
    QVERIFY2(layout, name);
    QCOMPARE(layout->objectName(), QLatin1String(name));
    QCOMPARE(layout->spacing(), spacing);
    QCOMPARE(layout->contentsMargins(), margins);
}

} // namespace

class tst_WarrantyDisclaimerDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setTestApplicationFont(13); }

    void form()
    {
        WarrantyDisclaimerDialog dialog;
        QCOMPARE(dialog.objectName(), QStringLiteral("WarrantyDisclaimerDialog"));
        QCOMPARE(dialog.windowTitle(), QString());
        checkBoxLayout(dialog.layout(), "verticalLayout_3", 0, QMargins(0, 0, 0, 0));
        auto *top = dialog.findChild<QWidget *>(QStringLiteral("topWidget"));
        auto *bottom = dialog.findChild<QWidget *>(QStringLiteral("bottomWidget"));
        // findChild searches at any depth, so comparing with the layout's items is what proves the
        // position.
        QCOMPARE(dialog.layout()->itemAt(0)->widget(), top);
        QCOMPARE(dialog.layout()->itemAt(1)->widget(), bottom);
        QCOMPARE(top->minimumSize(), QSize(500, 350));
        checkBoxLayout(top->layout(), "verticalLayout_2", 9, QMargins(20, 20, 20, 20));
        checkBoxLayout(bottom->layout(), "verticalLayout", 9, QMargins(20, 0, 20, 20));

        auto *browser = dialog.findChild<QTextBrowser *>(QStringLiteral("disclaimerBrowser"));
        QCOMPARE(top->layout()->itemAt(0)->widget(), browser);
        QCOMPARE(browser->document()->documentMargin(), 9.0);
        QCOMPARE(browser->source(), QUrl(QStringLiteral("qrc:/Resources/WarrantyDisclaimer.html")));

        auto *box = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        // The standard buttons stay Ok and Cancel, which carry AcceptRole and RejectRole; the two
        // checks below show that just their texts are replaced.
        QCOMPARE(box->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(buttonWithRole(&dialog, QDialogButtonBox::AcceptRole)->text(), QStringLiteral("Accept"));
        QCOMPARE(buttonWithRole(&dialog, QDialogButtonBox::RejectRole)->text(), QStringLiteral("Reject"));

        // Cannot be resized.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QCOMPARE(dialog.size(), dialog.sizeHint());
    }

    // The page: a crimson heading and the whole paragraph, readable without scrolling.
    void page()
    {
        WarrantyDisclaimerDialog dialog;
        dialog.show();
        // The scroll bar's range depends on the laid-out viewport, so the window has to be on
        // screen before it is read.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *browser = dialog.findChild<QTextBrowser *>(QStringLiteral("disclaimerBrowser"));
        const QTextDocument *document = browser->document();
        const QTextBlock heading = document->begin();
        QCOMPARE(heading.text(), QStringLiteral("Warranty Disclaimer"));
        // The mask drops vertical alignment flags, which would otherwise spoil the comparison.
        QCOMPARE(heading.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QCOMPARE(heading.begin().fragment().charFormat().foreground().color(), QColor(QStringLiteral("crimson")));
        const QString text = document->toPlainText();
        for (const char *words : {"as is", "without warranty of any kind", "You alone are responsible",
                                  "Tolvarin and its distributors are not liable", "incidental or consequential",
                                  "lost profits"})
            QVERIFY2(text.contains(QLatin1String(words)), words);
        // A maximum of 0 means that the document is no taller than the viewport.
        QCOMPARE(browser->verticalScrollBar()->maximum(), 0);
    }

    // The numbers are QDialog's codes: 1 is Accepted and 0 is Rejected, so leaving by Esc or by
    // the close button has to count as a refusal.
    void results_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("result");
        QTest::newRow("Accept") << "accept" << 1;
        QTest::newRow("Reject") << "reject" << 0;
        QTest::newRow("Esc") << "escape" << 0;
        QTest::newRow("window close button") << "close" << 0;
    }

    void results()
    {
        QFETCH(QString, answer);
        QFETCH(int, result);
        QWidget parent;
        parent.setGeometry(100, 50, 900, 700);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        WarrantyDisclaimerDialog dialog(&parent);
        QPoint position;
        bool found = false;
        // Queued before exec() blocks, the timer fires once the dialog's event loop runs.
        // Capturing locals by reference works because exec() returns before they go out of scope.
        QTimer::singleShot(0, &parent, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            // Stored and checked after exec(), since a failing check in here would leave just the
            // lambda and the dialog would stay open.
            found = modal == &dialog;
            position = dialog.pos();
            if (answer == QLatin1String("accept"))
                QTest::mouseClick(buttonWithRole(modal, QDialogButtonBox::AcceptRole), Qt::LeftButton);
            else if (answer == QLatin1String("reject"))
                QTest::mouseClick(buttonWithRole(modal, QDialogButtonBox::RejectRole), Qt::LeftButton);
            else if (answer == QLatin1String("escape"))
                QTest::keyClick(modal, Qt::Key_Escape);
            else
                modal->close();
        });
        QCOMPARE(dialog.exec(), result);
        QVERIFY(found);
        // Centred over the main window.
        const QPoint centre = parent.mapToGlobal(QPoint((parent.width() - 1) / 2, (parent.height() - 1) / 2));
        // With the parent's client area at (100, 50) and 900 by 700 in size, the centre is (100 +
        // 449, 50 + 349) = (549, 399); a dialog 540 wide would then start at x = 549 - 270 = 279.
        QCOMPARE(position, centre - QPoint(dialog.width() / 2, dialog.height() / 2));
    }
};

QTEST_MAIN(tst_WarrantyDisclaimerDialog)
#include "tst_WarrantyDisclaimerDialog.moc"
