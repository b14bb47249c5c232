#include "dialogs/WarrantyDisclaimerDialog.h"

#include "tests/widgets/WidgetTestSupport.h"
#include "DialogFrameTestSupport.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QtTest>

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
        verifyDialogFrame(&dialog, "verticalLayout_3", "verticalLayout_2", "verticalLayout");
        if (QTest::currentTestFailed())
            return;
        auto *top = dialog.findChild<QWidget *>(QStringLiteral("topWidget"));
        QCOMPARE(top->minimumSize(), QSize(500, 350));
        for (QLayout *layout : {dialog.layout(), top->layout(), dialog.findChild<QWidget *>("bottomWidget")->layout()})
            QVERIFY(qobject_cast<QVBoxLayout *>(layout));

        auto *browser = dialog.findChild<QTextBrowser *>(QStringLiteral("disclaimerBrowser"));
        QCOMPARE(top->layout()->itemAt(0)->widget(), browser);
        QCOMPARE(browser->document()->documentMargin(), 9.0);
        QCOMPARE(browser->source(), QUrl(QStringLiteral("qrc:/Resources/WarrantyDisclaimer.html")));

        auto *box = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QCOMPARE(box->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(dialogButton(&dialog, QDialogButtonBox::AcceptRole)->text(), QStringLiteral("Accept"));
        QCOMPARE(dialogButton(&dialog, QDialogButtonBox::RejectRole)->text(), QStringLiteral("Reject"));

        // Cannot be resized.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QCOMPARE(dialog.size(), dialog.sizeHint());
    }

    // The page: a crimson heading and the whole paragraph, readable without scrolling.
    void page()
    {
        WarrantyDisclaimerDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *browser = dialog.findChild<QTextBrowser *>(QStringLiteral("disclaimerBrowser"));
        const QTextDocument *document = browser->document();
        const QTextBlock heading = document->begin();
        QCOMPARE(heading.text(), QStringLiteral("Warranty Disclaimer"));
        QCOMPARE(heading.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QCOMPARE(heading.begin().fragment().charFormat().foreground().color(), QColor(QStringLiteral("crimson")));
        const QString text = document->toPlainText();
        for (const char *words : {"as is", "without warranty of any kind", "You alone are responsible",
                                  "Tolvarin and its distributors are not liable", "incidental or consequential",
                                  "lost profits"})
            QVERIFY2(text.contains(QLatin1String(words)), words);
        QCOMPARE(browser->verticalScrollBar()->maximum(), 0);
    }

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
        QTimer::singleShot(0, &parent, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            found = modal == &dialog;
            position = dialog.pos();
            if (answer == QLatin1String("accept"))
                QTest::mouseClick(dialogButton(modal, QDialogButtonBox::AcceptRole), Qt::LeftButton);
            else if (answer == QLatin1String("reject"))
                QTest::mouseClick(dialogButton(modal, QDialogButtonBox::RejectRole), Qt::LeftButton);
            else if (answer == QLatin1String("escape"))
                QTest::keyClick(modal, Qt::Key_Escape);
            else
                modal->close();
        });
        QCOMPARE(dialog.exec(), result);
        QVERIFY(found);
        // Centred over the main window.
        const QPoint centre = parent.mapToGlobal(QPoint((parent.width() - 1) / 2, (parent.height() - 1) / 2));
        QCOMPARE(position, centre - QPoint(dialog.width() / 2, dialog.height() / 2));
    }
};

QTEST_MAIN(tst_WarrantyDisclaimerDialog)
#include "tst_WarrantyDisclaimerDialog.moc"
