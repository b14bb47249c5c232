/*
 * Tests a line edit and the shared style that draws its panel: size and text inset scaled to the
 * font, border and fill colours taken from the window colour, and other primitives left to the
 * platform style. Calls made directly to the style need an option like the one a line edit would
 * fill in itself, which frameOption builds; the painting tests grab the widget instead.
 */
#include "widgets/WhiteLineEdit.h"
#include "widgets/WhiteLineEditStyle.h"

#include "WidgetTestSupport.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionFrame>
#include <QtTest>

#include <memory>

namespace {

QStyleOptionFrame frameOption(QLineEdit *edit)
{
    // The option is a snapshot of the edit, so it must be built again after a change of size or
    // font.
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    return option;
}

} // namespace

class tst_WhiteLineEdit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setTestApplicationFont(13);
    }

    void geometry_data()
    {
        QTest::addColumn<int>("pixelSize");
        QTest::newRow("small font, raised to 22") << 9;
        QTest::newRow("default") << 13;
        QTest::newRow("large") << 22;
    }

    void geometry()
    {
        QFETCH(int, pixelSize);
        const QFont font = testFont(pixelSize);
        const int fh = QFontMetrics(font).height();

        WhiteLineEdit edit;
        edit.setFont(font);
        // For fh = 13 the padding is 4 above and below, giving 21, which is raised to 22. For fh =
        // 22 it is 6, giving 34.
        QCOMPARE(edit.sizeHint().height(), qMax(fh + 2 * ((4 * fh) / 13), 22));
        if (fh == 12)
            QCOMPARE(edit.sizeHint().height(), 22);

        // The width is the line edit's own contents width, unchanged by the style.
        const QSize contents(123, 17);
        const QStyleOptionFrame option = frameOption(&edit);
        QCOMPARE(edit.style()->sizeFromContents(QStyle::CT_LineEdit, &option, contents, &edit).width(), 123);

        edit.resize(200, 30);
        // The first option still holds the old rectangle, so a new one is taken after the resize.
        const QStyleOptionFrame sized = frameOption(&edit);
        const int inset = (6 * fh) / 13;
        // For fh = 13 the inset is 6, so the contents are 188 wide and keep the full height of 30.
        QCOMPARE(edit.style()->subElementRect(QStyle::SE_LineEditContents, &sized, &edit),
                 QRect(inset, 0, 200 - 2 * inset, 30));
    }

    void styleIsShared()
    {
        WhiteLineEdit first;
        WhiteLineEdit second;
        QVERIFY(dynamic_cast<WhiteLineEditStyle *>(first.style()));
        QCOMPARE(first.style(), second.style());
        QVERIFY(!first.testAttribute(Qt::WA_MacShowFocusRect));
    }

    void panelColours()
    {
        WhiteLineEdit edit;
        edit.resize(160, 26);
        const QImage image = edit.grab().toImage();
        const QColor base = edit.palette().color(QPalette::Window);
        const QColor border = base.darker(130);
        const QColor fill = base.lighter(110);
        QVERIFY(near(image.pixelColor(80, 0), border));
        QVERIFY(near(image.pixelColor(80, 25), border));
        QVERIFY(near(image.pixelColor(0, 13), border));
        QVERIFY(near(image.pixelColor(159, 13), border));
        // Sampled near the right end, inside the border.
        QVERIFY2(near(image.pixelColor(150, 13), fill),
                 qPrintable(image.pixelColor(150, 13).name() + QLatin1Char(' ') + fill.name()));
        // Rounded corners: the corner pixel is not a full border pixel.
        QVERIFY(!near(image.pixelColor(0, 0), border));
    }

    void textStartsInsideTheInset()
    {
        WhiteLineEdit edit;
        edit.setText(QStringLiteral("llll"));
        edit.resize(200, 26);
        // setText leaves the cursor at the end, so it is moved back to keep the start of the text
        // in view.
        edit.setCursorPosition(0);
        const QImage image = edit.grab().toImage();
        const QColor fill = edit.palette().color(QPalette::Window).lighter(110);
        // The edit has no font of its own, so the application font set in initTestCase determines
        // its inset.
        const int inset = (6 * QFontMetrics(QApplication::font()).height()) / 13;
        // Nothing but the fill between the border and the contents inset.
        for (int x = 2; x < inset; ++x)
            QVERIFY2(near(image.pixelColor(x, 13), fill), qPrintable(QString::number(x)));
        bool text = false;
        // Row 13 is halfway down, where the upright strokes of the letters cross it, so some pixel
        // past the inset must differ clearly from the fill.
        for (int x = inset; x < 40; ++x)
            text = text || !near(image.pixelColor(x, 13), fill, 30);
        QVERIFY(text);
    }

    void otherPrimitivesLookLikeThePlatform_data()
    {
        QTest::addColumn<int>("element");
        QTest::newRow("focus frame") << int(QStyle::PE_FrameFocusRect);
        QTest::newRow("line edit frame") << int(QStyle::PE_FrameLineEdit);
        QTest::newRow("frame") << int(QStyle::PE_Frame);
    }

    void otherPrimitivesLookLikeThePlatform()
    {
        QFETCH(int, element);
        WhiteLineEdit edit;
        edit.resize(80, 24);
        // Makes a separate instance of the application's style from its name. create() returns
        // null for an unknown name, and the caller owns the result.
        const std::unique_ptr<QStyle> platform(QStyleFactory::create(QApplication::style()->objectName()));
        QVERIFY(platform);
        const QStyleOptionFrame option = frameOption(&edit);

        // Both styles get the same option, widget and blank image, so any difference in the pixels
        // comes from the style alone.
        auto render = [&](QStyle *style) {
            QImage image(80, 24, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            style->drawPrimitive(QStyle::PrimitiveElement(element), &option, &painter, &edit);
            return image;
        };
        QCOMPARE(render(edit.style()), render(platform.get()));
    }
};

QTEST_MAIN(tst_WhiteLineEdit)
#include "tst_WhiteLineEdit.moc"
