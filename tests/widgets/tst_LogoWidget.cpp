/*
 * Checks that LogoWidget keeps its width equal to its height, draws the resource logo inside a
 * one-pixel margin and emits clicked once per completed click. The painting test builds the
 * expected picture itself, from a plain widget's background and the scaled logo, and compares
 * whole images. A second test samples single pixels, to show that the logo stands out from the
 * background at all.
 */
#include "widgets/LogoWidget.h"

#include "WidgetTestSupport.h"

#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

class tst_LogoWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setTestApplicationFont(13);
    }

    void staysSquareAndPaintsTheLogo_data()
    {
        QTest::addColumn<int>("height");
        QTest::newRow("60") << 60;
        QTest::newRow("100") << 100;
        QTest::newRow("3") << 3;
    }

    void staysSquareAndPaintsTheLogo()
    {
        QFETCH(int, height);
        LogoWidget logo;
        logo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&logo));
        logo.resize(200, height);
        // Only the height counts: the requested width of 200 must give way to it, and both width
        // limits must follow.
        QCOMPARE(logo.width(), height);
        QCOMPARE(logo.minimumWidth(), height);
        QCOMPARE(logo.maximumWidth(), height);

        // The expected picture: the widget's background with the resource
        // logo scaled into a one-pixel margin.
        QWidget plain;
        plain.resize(logo.size());
        QImage expected = grabImage(&plain, QImage::Format_ARGB32_Premultiplied);
        const QPixmap source(QStringLiteral(":/Resources/Kelvatrone.png"));
        QVERIFY(!source.isNull());
        {
            QPainter painter(&expected);
            // The margin takes a pixel from each side, so a height of 3 leaves a logo of 1 by 1.
            const QSize inner(height - 2, height - 2);
            painter.drawPixmap(1, 1, source.scaled(inner, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
        // The painter's block has ended by now, so drawing on the expected image is finished
        // before the comparison.
        const QImage actual = grabImage(&logo, QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(actual, expected);
    }

    void logoIsVisible()
    {
        LogoWidget logo;
        logo.resize(60, 60);
        QWidget plain;
        plain.resize(60, 60);
        const QImage background = plain.grab().toImage();
        const QImage image = logo.grab().toImage();
        // The margin stays background; the middle of the mark does not.
        QCOMPARE(image.pixel(0, 30), background.pixel(0, 30));
        // These two points lie in the left column and the top row, both part of the margin.
        QCOMPARE(image.pixel(30, 0), background.pixel(30, 0));
        QVERIFY(image.pixel(30, 30) != background.pixel(30, 30));
        QVERIFY(image.pixel(15, 30) != background.pixel(15, 30));
    }

    void clickEmitsOnce()
    {
        LogoWidget logo;
        logo.resize(40, 40);
        logo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&logo));
        QSignalSpy clicked(&logo, &LogoWidget::clicked);
        QTest::mouseClick(&logo, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(clicked.count(), 1);
        // A press alone must not emit, so the count stays at 1 until the release completes the
        // click.
        QTest::mousePress(&logo, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(clicked.count(), 1);
        QTest::mouseRelease(&logo, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(clicked.count(), 2);
    }
};

QTEST_MAIN(tst_LogoWidget)
#include "tst_LogoWidget.moc"
