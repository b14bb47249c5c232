/*
 * Checks WhiteSlider through its style: where groove and handle lie, which colours they get, and
 * when drawing matches the platform style. OptionSlider exposes the style option, so a test can
 * ask the style for a rectangle and then probe the pixels of a grabbed or painted image at that
 * place. Expected sizes are derived from the application font, which initTestCase sets before the
 * tests run. The last test changes that font for a moment and puts it back, since the whole
 * process shares it.
 */
#include "widgets/WhiteSlider.h"
#include "widgets/WhiteSliderStyle.h"

#include "WidgetTestSupport.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QtTest>

#include <memory>

namespace {

// QSlider's own option set-up is protected; a subclass hands it out.
class OptionSlider : public WhiteSlider
{
public:
    using WhiteSlider::WhiteSlider;
    QStyleOptionSlider option() const
    {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        return opt;
    }
    // Asks the style in use with the option of this moment and gives widget coordinates, so call
    // it after resize() and setValue().
    QRect rect(QStyle::SubControl control) const
    {
        const QStyleOptionSlider opt = option();
        return style()->subControlRect(QStyle::CC_Slider, &opt, control, this);
    }
};

// Reads the font at the time of the call, so it must run after initTestCase to give the height the
// expectations are built on.
int appFontHeight()
{
    return QFontMetrics(QApplication::font()).height();
}

} // namespace

// Qt Test runs the private slots in order and feeds a test from the slot of the same name ending
// in _data, where there is one.
class tst_WhiteSlider : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setTestApplicationFont(13);
    }

    void styleIsShared()
    {
        WhiteSlider first;
        WhiteSlider second;
        QVERIFY(dynamic_cast<WhiteSliderStyle *>(first.style()));
        QCOMPARE(first.style(), second.style());
    }

    void geometry_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("height");
        QTest::newRow("minimum") << 0 << 24;
        QTest::newRow("middle") << 50 << 24;
        QTest::newRow("maximum") << 100 << 24;
        QTest::newRow("tall") << 30 << 41;
        // Leaves a rectangle only 4 pixels high: the groove is limited to that, while the handle
        // keeps its full size and may reach outside.
        QTest::newRow("too low for the groove") << 30 << 6;
    }

    void geometry()
    {
        QFETCH(int, value);
        QFETCH(int, height);
        const int fh = appFontHeight();
        const int handleSize = fh;
        const int grooveHeight = (3 * fh) / 8;

        OptionSlider slider;
        slider.setOrientation(Qt::Horizontal);
        slider.setRange(0, 100);
        slider.setValue(value);
        slider.resize(300, height);

        // The layout leaves out the top two pixels. With a font height of 16 and a slider height
        // of 24, r covers rows 2 to 23, gh is 6 and the groove starts at 25 / 2 - 5 / 2 = 10.
        const QRect r(0, 2, 300, height - 2);
        const int gh = qMin(grooveHeight, r.height());
        const QRect groove = slider.rect(QStyle::SC_SliderGroove);
        QCOMPARE(groove, QRect(0, (r.top() + r.bottom()) / 2 - (gh - 1) / 2, 300, gh));

        const QRect handle = slider.rect(QStyle::SC_SliderHandle);
        QCOMPARE(handle.size(), QSize(handleSize, handleSize));
        QCOMPARE(handle.top(), r.top() + (r.height() - handleSize) / 2);
        // The handle travels over the width less its own size: with a size of 16 the span is 284,
        // so value 50 gives 142 and value 100 gives 284, whose right edge is pixel 299.
        QCOMPARE(handle.left(), QStyle::sliderPositionFromValue(0, 100, value, 300 - handleSize));
        if (value == 0)
            QCOMPARE(handle.left(), 0);
        if (value == 100)
            QCOMPARE(handle.right(), 299);
    }

    void colours_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("grooveFactor");
        QTest::addColumn<int>("fillFactor");
        QTest::newRow("enabled") << true << 135 << 165;
        QTest::newRow("disabled") << false << 120 << 130;
    }

    void colours()
    {
        QFETCH(bool, enabled);
        QFETCH(int, grooveFactor);
        QFETCH(int, fillFactor);
        OptionSlider slider;
        slider.setOrientation(Qt::Horizontal);
        slider.setRange(0, 100);
        // The middle value leaves room on both sides of the handle for the samples taken 20 pixels
        // away from it.
        slider.setValue(50);
        slider.setEnabled(enabled);
        slider.resize(300, 26);

        const QImage image = slider.grab().toImage();
        const QRect groove = slider.rect(QStyle::SC_SliderGroove);
        const QRect handle = slider.rect(QStyle::SC_SliderHandle);
        const QColor base = slider.palette().color(QPalette::Window);
        const int y = groove.center().y();

        const QColor filled = image.pixelColor(handle.left() - 20, y);
        QVERIFY2(near(filled, base.darker(fillFactor)), qPrintable(describe(filled, base.darker(fillFactor))));
        const QColor rest = image.pixelColor(handle.right() + 20, y);
        QVERIFY2(near(rest, base.darker(grooveFactor)), qPrintable(describe(rest, base.darker(grooveFactor))));

        const QColor knob = image.pixelColor(handle.center());
        QVERIFY2(near(knob, base.lighter(105)), qPrintable(describe(knob, base.lighter(105))));
        const QColor ring = image.pixelColor(handle.center().x(), handle.top());
        QVERIFY2(near(ring, base.darker(grooveFactor), 40), qPrintable(describe(ring, base.darker(grooveFactor))));

        // Above the groove, away from the handle, nothing is painted.
        QVERIFY(!near(image.pixelColor(handle.right() + 20, groove.top() - 2), base.darker(grooveFactor), 3));
    }

    void fillEndsUnderTheHandleCentre()
    {
        OptionSlider slider;
        slider.setOrientation(Qt::Horizontal);
        slider.setRange(0, 100);
        slider.setValue(0);
        slider.resize(300, 26);
        // Hide the handle so that the groove shows where the fill ends.
        QStyleOptionSlider option = slider.option();
        option.subControls = QStyle::SC_SliderGroove;
        QImage image(slider.size(), QImage::Format_ARGB32);
        // A white ground tells unpainted pixels from painted ones, which the last check relies on.
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            slider.style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, &slider);
        }
        const QRect groove = slider.rect(QStyle::SC_SliderGroove);
        const QRect handle = slider.rect(QStyle::SC_SliderHandle);
        const QColor base = slider.palette().color(QPalette::Window);
        // With value 0 and a handle of 16 pixels the centre is 15 / 2 = 7, so the samples lie at
        // 5, inside the fill, and at 10, beyond it.
        const int centre = (handle.left() + handle.right()) / 2;
        const int y = groove.center().y();
        QVERIFY(near(image.pixelColor(centre - 2, y), base.darker(165)));
        QVERIFY(near(image.pixelColor(centre + 3, y), base.darker(135)));
        QCOMPARE(image.pixelColor(5, groove.top() - 2), QColor(Qt::white));
    }

    void verticalAndUpsideDownLookLikeThePlatform_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("inverted");
        QTest::newRow("vertical") << int(Qt::Vertical) << false;
        QTest::newRow("upside down") << int(Qt::Horizontal) << true;
    }

    void verticalAndUpsideDownLookLikeThePlatform()
    {
        QFETCH(int, orientation);
        QFETCH(bool, inverted);
        // The caller owns a style from the factory, and setStyle() does not take it over. Declared
        // before the sliders, it outlives the one that uses it.
        const std::unique_ptr<QStyle> platform(QStyleFactory::create(QApplication::style()->objectName()));
        QVERIFY(platform);

        OptionSlider white;
        QSlider plain;
        plain.setStyle(platform.get());
        for (QSlider *slider : {static_cast<QSlider *>(&white), &plain}) {
            slider->setOrientation(Qt::Orientation(orientation));
            slider->setInvertedAppearance(inverted);
            slider->setRange(0, 10);
            slider->setValue(3);
            slider->resize(orientation == Qt::Vertical ? QSize(30, 120) : QSize(120, 30));
        }
        QCOMPARE(white.grab().toImage(), plain.grab().toImage());
        const QStyleOptionSlider option = white.option();
        QCOMPARE(white.rect(QStyle::SC_SliderHandle),
                 platform->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &white));
        QCOMPARE(white.sizeHint(), plain.sizeHint());
    }

    void measuresTheFontOnce()
    {
        // The style was made with the font of the first slider: a later font
        // change leaves the handle as it was.
        OptionSlider before;
        before.setOrientation(Qt::Horizontal);
        before.resize(200, 40);
        const QSize handle = before.rect(QStyle::SC_SliderHandle).size();

        const QFont saved = QApplication::font();
        QFont bigger = saved;
        bigger.setPixelSize(saved.pixelSize() * 2);
        QApplication::setFont(bigger);
        OptionSlider after;
        after.setOrientation(Qt::Horizontal);
        after.resize(200, 40);
        const QSize later = after.rect(QStyle::SC_SliderHandle).size();
        // Restored before the comparison, because QCOMPARE returns from the function on failure
        // and would leave the doubled font in place.
        QApplication::setFont(saved);
        QCOMPARE(later, handle);
    }
};

QTEST_MAIN(tst_WhiteSlider)
#include "tst_WhiteSlider.moc"
