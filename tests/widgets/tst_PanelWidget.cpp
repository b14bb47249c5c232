/*
 * Checks the pixels PanelWidget paints: a background with a line in the top row and two lines in
 * the bottom rows, coloured by preset. Expected colours are worked out from the panel's palette
 * and compared at a few points of a grabbed image. Other tests cover going back to the default
 * preset, repainting only part of the panel, and the rule that a palette change has no effect
 * until a preset is applied again.
 */
#include "widgets/PanelWidget.h"

#include "WidgetTestSupport.h"

#include <QApplication>
#include <QtTest>

namespace {

// A colour with alpha blended over an opaque background, as the panel paints it.
QColor blend(const QColor &over, const QColor &under)
{
    const qreal a = over.alphaF();
    // White at alpha 120 over a channel of 237 gives 255 * 0.47 + 237 * 0.53, or about 245.
    auto mix = [a](int top, int bottom) { return qRound(top * a + bottom * (1 - a)); };
    return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()), mix(over.blue(), under.blue()));
}

// Every colour check of the panel allows two steps either way.
const int Tolerance = 2;

} // namespace

class tst_PanelWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setTestApplicationFont(13);
    }

    void presets_data()
    {
        QTest::addColumn<int>("preset");
        QTest::addColumn<bool>("lighterBackground");
        QTest::addColumn<QColor>("top");         // invalid: the background darker by 120
        QTest::addColumn<QColor>("innerBottom"); // invalid: the background darker by 120
        QTest::addColumn<QColor>("bottom");      // invalid: the background darker by 120
        // A default QColor is invalid, and the test reads that as the line colour derived from the
        // background.
        const QColor derived;
        QTest::newRow("0") << 0 << false << QColor(255, 255, 255, 120) << QColor(254, 254, 254, 70) << derived;
        QTest::newRow("1") << 1 << true << QColor(254, 254, 254, 35) << QColor(254, 254, 255, 70) << derived;
        // Fully transparent lines blend to the background itself, so both bottom rows must look
        // like the middle.
        QTest::newRow("2") << 2 << false << derived << QColor(0, 0, 0, 0) << QColor(0, 0, 0, 0);
        QTest::newRow("unknown falls back to 0")
            << 7 << false << QColor(255, 255, 255, 120) << QColor(254, 254, 254, 70) << derived;
    }

    void presets()
    {
        QFETCH(int, preset);
        QFETCH(bool, lighterBackground);
        QFETCH(QColor, top);
        QFETCH(QColor, innerBottom);
        QFETCH(QColor, bottom);

        PanelWidget panel;
        panel.resize(120, 40);
        panel.applyColorsPreset(PanelWidget::ColorsPreset(preset));
        const QImage image = panel.grab().toImage();

        const QColor base = panel.palette().color(QPalette::Window);
        // The factors are percentages, so the background is only about one percent lighter or
        // darker than the window colour.
        const QColor background = lighterBackground ? base.lighter(101) : base.darker(101);
        // The line is derived from the adjusted background, not from the palette colour.
        const QColor line = background.darker(120);
        auto expected = [&](const QColor &color) { return color.isValid() ? blend(color, background) : line; };

        const QColor middle = image.pixelColor(60, 20);
        QVERIFY2(near(middle, background, Tolerance), qPrintable(describe(middle, background)));
        const QColor y0 = image.pixelColor(60, 0);
        QVERIFY2(near(y0, expected(top), Tolerance), qPrintable(describe(y0, expected(top))));
        // Row 1 must be background again, which proves that the top line is a single pixel high.
        const QColor y1 = image.pixelColor(60, 1);
        QVERIFY2(near(y1, background, Tolerance), qPrintable(describe(y1, background)));
        // In a panel 40 pixels high, row 38 holds the inner bottom line and row 39 the outermost
        // one.
        const QColor inner = image.pixelColor(60, 38);
        QVERIFY2(near(inner, expected(innerBottom), Tolerance), qPrintable(describe(inner, expected(innerBottom))));
        const QColor last = image.pixelColor(60, 39);
        QVERIFY2(near(last, expected(bottom), Tolerance), qPrintable(describe(last, expected(bottom))));
    }

    void constructorAppliesTheFirstPreset()
    {
        PanelWidget fresh;
        PanelWidget reset;
        fresh.resize(50, 20);
        reset.resize(50, 20);
        // Going through another preset first shows that the default one sets every visible colour
        // again and leaves nothing of the other behind.
        reset.applyColorsPreset(PanelWidget::LightColors);
        reset.applyColorsPreset(PanelWidget::DefaultColors);
        QCOMPARE(fresh.grab().toImage(), reset.grab().toImage());
        QWidget parent;
        PanelWidget child(&parent);
        // A panel with a parent must be an ordinary child widget, not a window of its own.
        QCOMPARE(child.windowType(), Qt::Widget);
    }

    void partialRepaints_data()
    {
        QTest::addColumn<QRect>("region");
        QTest::newRow("middle only") << QRect(10, 10, 50, 10);
        QTest::newRow("last row only") << QRect(0, 39, 120, 1);
        QTest::newRow("inner bottom row only") << QRect(0, 38, 120, 1);
        // The area covers row 0 with the line and two background rows below it, and stops short of
        // both sides.
        QTest::newRow("top row, part of the width") << QRect(30, 0, 40, 3);
    }

    void partialRepaints()
    {
        // A repaint of part of the panel gives the same pixels there as a
        // full repaint: edge lines are drawn exactly when the area reaches them.
        QFETCH(QRect, region);
        PanelWidget panel;
        panel.resize(120, 40);
        const QImage full = panel.grab().toImage();

        QImage part(panel.size(), QImage::Format_ARGB32_Premultiplied);
        // Pixels the panel fails to paint stay transparent and so differ from the full picture.
        part.fill(Qt::transparent);
        // The region's top left corner lands on the given offset, so passing that same corner
        // keeps the panel's coordinates in the image.
        panel.render(&part, region.topLeft(), QRegion(region), QWidget::RenderFlags());
        // Raw pixel values can be compared only when both images have the same format.
        const QImage converted = part.convertToFormat(full.format());
        for (int y = region.top(); y <= region.bottom(); ++y)
            for (int x = region.left(); x <= region.right(); ++x)
                QVERIFY2(converted.pixel(x, y) == full.pixel(x, y),
                         qPrintable(QStringLiteral("%1,%2: %3 %4")
                                        .arg(x)
                                        .arg(y)
                                        .arg(converted.pixel(x, y), 0, 16)
                                        .arg(full.pixel(x, y), 0, 16)));
    }

    void coloursAreTakenWhenThePresetIsApplied()
    {
        PanelWidget panel;
        panel.resize(60, 30);
        const QImage before = panel.grab().toImage();
        QPalette palette = panel.palette();
        palette.setColor(QPalette::Window, QColor(40, 80, 160));
        panel.setPalette(palette);
        // The new palette alone must not alter the picture, because the panel keeps the colours it
        // worked out earlier.
        QCOMPARE(panel.grab().toImage(), before);
        panel.applyColorsPreset(PanelWidget::DefaultColors);
        // The default preset darkens the window colour slightly, so the new colour is expected in
        // that darkened form.
        QVERIFY(near(panel.grab().toImage().pixelColor(30, 15), QColor(40, 80, 160).darker(101), Tolerance));
    }
};

QTEST_MAIN(tst_PanelWidget)
#include "tst_PanelWidget.moc"
