/*
 * Tests a widget that paints a pixmap centred, either whole or one frame at a time as an
 * animation. The helpers build strips whose frames differ in colour and look up the widget's
 * timers by object name, so the tests depend on the names frameTimer and delayTimer. The tests
 * call the widget's public methods, then check its state, its timers or the pixels that grab()
 * returns. A slot ending in _data fills the rows for the slot of the same name, which runs once
 * for each row and reads its values with QFETCH.
 */
#include "widgets/PixmapWidget.h"

#include "PaintCounter.h"
#include "WidgetTestSupport.h"

#include <QApplication>
#include <QDateTime>
#include <QPainter>
#include <QTimer>
#include <QtTest>

namespace {

// Frame i of the test strip is a solid square in a colour of its own.
QColor frameColor(int index)
{
    // The step of 29 shares no factor with 360, so hues do not repeat within a strip: the 12
    // frames used here run 0, 29, 58 and so on up to 319. One pixel is therefore enough to tell
    // which frame was painted.
    return QColor::fromHsv((index * 29) % 360, 200, 220);
}

// Frames are numbered row by row from the top left, so with 4 columns frame 5 sits in row 1,
// column 1.
QPixmap makeStrip(int columns, int rows, int frameSize = 20)
{
    QImage image(columns * frameSize, rows * frameSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            painter.fillRect(column * frameSize, row * frameSize, frameSize, frameSize,
                             frameColor(row * columns + column));
    painter.end();
    return QPixmap::fromImage(image);
}

QTimer *timerNamed(PixmapWidget &widget, const char *name)
{
    // Gives null when the widget has no child timer of that name.
    return widget.findChild<QTimer *>(QLatin1String(name));
}

} // namespace

class tst_PixmapWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setTestApplicationFont(13);
    }

    void frameSettings_data()
    {
        QTest::addColumn<QSize>("pixmapSize");
        QTest::addColumn<int>("frameWidth");
        QTest::addColumn<int>("frameHeight");
        QTest::addColumn<int>("frameRate");
        QTest::addColumn<QSize>("expectedFrame");
        QTest::addColumn<int>("expectedRate");
        QTest::addColumn<int>("interval");
        // The interval is 1000 / rate rounded down, here 1000 / 24 = 41 ms.
        QTest::newRow("busy strip") << QSize(240, 20) << 20 << 20 << 24 << QSize(20, 20) << 24 << 41;
        // Width 0 is raised to 1, height 500 is cut to the pixmap's 20, and rate 100 is cut to 60,
        // which gives 1000 / 60 = 16 ms.
        QTest::newRow("clamped up and down") << QSize(240, 20) << 0 << 500 << 100 << QSize(1, 20) << 60 << 16;
        QTest::newRow("negative rate") << QSize(40, 40) << 20 << 20 << -5 << QSize(20, 20) << 1 << 1000;
    }

    void frameSettings()
    {
        QFETCH(QSize, pixmapSize);
        QFETCH(int, frameWidth);
        QFETCH(int, frameHeight);
        QFETCH(int, frameRate);
        QFETCH(QSize, expectedFrame);
        QFETCH(int, expectedRate);
        QFETCH(int, interval);

        PixmapWidget widget;
        widget.resize(60, 40);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QPixmap pixmap(pixmapSize);
        pixmap.fill(Qt::red);
        widget.setPixmap(pixmap, frameWidth, frameHeight, frameRate);
        QCOMPARE(QSize(widget.frameWidth(), widget.frameHeight()), expectedFrame);
        QCOMPARE(widget.frameRate(), expectedRate);
        QTimer *frameTimer = timerNamed(widget, "frameTimer");
        QVERIFY(frameTimer);
        QVERIFY(frameTimer->isActive());
        QVERIFY(frameTimer->isSingleShot());
        QCOMPARE(frameTimer->interval(), interval);
    }

    void stillImage()
    {
        PixmapWidget widget;
        widget.resize(50, 50);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QPixmap pixmap(10, 6);
        pixmap.fill(Qt::blue);
        // Without frame arguments the whole pixmap is the single frame and the rate reads 0, so
        // the frame timer has nothing to do.
        widget.setPixmap(pixmap);
        QCOMPARE(widget.frameWidth(), 10);
        QCOMPARE(widget.frameHeight(), 6);
        QCOMPARE(widget.frameRate(), 0);
        QVERIFY(!timerNamed(widget, "frameTimer")->isActive());

        // Centred: left (49 / 2) - (9 / 2) = 20, top (49 / 2) - (5 / 2) = 22.
        const QImage image = widget.grab().toImage();
        // The 10 x 6 pixmap ends at x = 20 + 9 = 29 and y = 22 + 5 = 27. The three checks after
        // these two corners look one pixel beyond the left, right and bottom edges.
        QCOMPARE(image.pixelColor(20, 22), QColor(Qt::blue));
        QCOMPARE(image.pixelColor(29, 27), QColor(Qt::blue));
        QVERIFY(image.pixelColor(19, 22) != QColor(Qt::blue));
        QVERIFY(image.pixelColor(30, 27) != QColor(Qt::blue));
        QVERIFY(image.pixelColor(20, 28) != QColor(Qt::blue));
    }

    void framesFollowTheClock_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::newRow("strip") << 12 << 1;
        // This has the same 12 frames as the strip, but wrapped over three rows, so it also checks
        // the order in which frames are read.
        QTest::newRow("grid") << 4 << 3;
    }

    void framesFollowTheClock()
    {
        QFETCH(int, columns);
        QFETCH(int, rows);
        PixmapWidget widget;
        widget.resize(51, 40);
        widget.setPixmap(makeStrip(columns, rows), 20, 20, 24);

        // Left (50 / 2) - (19 / 2) = 16, top (39 / 2) - (19 / 2) = 10.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const QImage image = widget.grab().toImage();
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        const int count = columns * rows;
        QSet<QRgb> allowed;
        // The frame depends on the clock at the moment of painting, which lies somewhere between
        // the two readings, so the frame for each millisecond in that span is accepted. For t =
        // 1300, 1300 * 24 / 1000 = 31 and 31 % 12 = 7, which is frame 7.
        for (qint64 t = before; t <= after; ++t)
            allowed.insert(frameColor(int((t * 24 / 1000) % count)).rgb());
        QVERIFY(allowed.contains(image.pixel(16, 10)));
        // The far corner of the 20 pixel frame is at 16 + 19 = 35 and 10 + 19 = 29. One pixel
        // further out on either side must show something else, which proves that a single frame is
        // painted and not its neighbours too.
        QCOMPARE(image.pixel(35, 29), image.pixel(16, 10));
        QVERIFY(image.pixel(15, 10) != image.pixel(16, 10));
        QVERIFY(image.pixel(36, 29) != image.pixel(16, 10));
    }

    void animationRunsOnlyWhileShown()
    {
        PixmapWidget widget;
        widget.resize(30, 30);
        widget.setPixmap(makeStrip(12, 1), 20, 20, 24);
        QTimer *frameTimer = timerNamed(widget, "frameTimer");
        QVERIFY(!frameTimer->isActive()); // not on screen yet

        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QVERIFY(frameTimer->isActive());
        PaintCounter counter;
        widget.installEventFilter(&counter);
        QTRY_VERIFY(counter.count >= 3); // the single-shot timer keeps restarting

        // The timer needs both the pixmap and the widget itself to be shown. Each is switched off
        // and on again while the other stays on.
        widget.hidePixmap();
        QVERIFY(!frameTimer->isActive());
        widget.showPixmap();
        QVERIFY(frameTimer->isActive());
        widget.hide();
        QVERIFY(!frameTimer->isActive());
        widget.show();
        QVERIFY(frameTimer->isActive());
    }

    void newWidgetCountsAsShown()
    {
        PixmapWidget widget;
        // This is the pixmap's own show or hide state, not QWidget visibility: it is true here
        // although the widget is never put on screen.
        QVERIFY(widget.pixmapIsVisible());
        QVERIFY(widget.pixmap().isNull());
        widget.resize(20, 20);
        QPixmap pixmap(20, 20);
        pixmap.fill(Qt::green);
        widget.setPixmap(pixmap);
        QCOMPARE(widget.grab().toImage().pixelColor(10, 10), QColor(Qt::green));

        widget.hidePixmap();
        QVERIFY(!widget.pixmapIsVisible());
        QVERIFY(widget.grab().toImage().pixelColor(10, 10) != QColor(Qt::green));
    }

    void nullPixmapPaintsNothing()
    {
        PixmapWidget widget;
        widget.resize(20, 20);
        widget.setPixmap(QPixmap(), 20, 20, 24);
        widget.setPixmap(QPixmap());
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QVERIFY(!timerNamed(widget, "frameTimer")->isActive());
        // Forces a paint while the pixmap is null.
        widget.grab();
    }

    void delayedVisibility_data()
    {
        // Steps: "S" showPixmap, "H" hidePixmap, "s" showPixmapDelayed,
        // "h" hidePixmapDelayed, "w" wait 50 ms (well under the delay).
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("everShown");  // whether the pixmap showed at any time after the steps began
        QTest::addColumn<bool>("everHidden"); // whether it was hidden at any time after the steps began
        QTest::addColumn<bool>("finallyShown");
        // Trace of Hswh: H hides at once, s starts the delay, 50 ms pass, and h arrives before the
        // show is due and cancels it. The pixmap is seen hidden but never shown.
        QTest::newRow("delayed show then delayed hide never shows") << "Hswh" << false << true << false;
        QTest::newRow("delayed hide then delayed show never hides") << "Shws" << true << false << true;
        QTest::newRow("hide cancels a pending show") << "HswH" << false << true << false;
        QTest::newRow("show cancels a pending hide") << "ShwS" << true << false << true;
        QTest::newRow("delayed show applies") << "Hs" << true << true << true;
        QTest::newRow("delayed hide applies") << "Sh" << true << true << false;
        QTest::newRow("delayed show of a shown pixmap is nothing") << "Ss" << true << false << true;
    }

    void delayedVisibility()
    {
        QFETCH(QString, steps);
        QFETCH(bool, everShown);
        QFETCH(bool, everHidden);
        QFETCH(bool, finallyShown);

        PixmapWidget widget;
        widget.resize(20, 20);
        bool shown = false;
        bool hidden = false;
        QTimer watch;
        // The conditional chooses which of the two flags to set. This timer fires only while qWait
        // runs the event loop, so the loop below also samples directly after each step. The
        // initial shown state is not recorded, because the first sample comes after the first
        // step.
        connect(&watch, &QTimer::timeout, [&] { (widget.pixmapIsVisible() ? shown : hidden) = true; });
        watch.start(5);

        for (const QChar step : steps) {
            switch (step.toLatin1()) {
            case 'S': widget.showPixmap(); break;
            case 'H': widget.hidePixmap(); break;
            case 's': widget.showPixmapDelayed(); break;
            case 'h': widget.hidePixmapDelayed(); break;
            case 'w': QTest::qWait(50); break;
            }
            (widget.pixmapIsVisible() ? shown : hidden) = true;
        }
        // Well past the delay: whatever is pending has been applied.
        QTest::qWait(450);
        QCOMPARE(shown, everShown);
        QCOMPARE(hidden, everHidden);
        QCOMPARE(widget.pixmapIsVisible(), finallyShown);
        QVERIFY(!timerNamed(widget, "delayTimer")->isActive());
    }

    void repeatedDelayedShowKeepsTheFirstDeadline()
    {
        PixmapWidget widget;
        // A new widget counts as shown, and a delayed show of a shown pixmap does nothing, so it
        // must be hidden first or no delay would start.
        widget.hidePixmap();
        QTimer *delayTimer = timerNamed(widget, "delayTimer");
        widget.showPixmapDelayed();
        QVERIFY(delayTimer->isActive());
        QCOMPARE(delayTimer->interval(), 200);
        // Uses up 150 of the 200 ms. A restart by the second call would put the remaining time
        // back to about 200, well above the limit checked below.
        QTest::qWait(150);
        widget.showPixmapDelayed();
        // Not restarted: at most the 50 ms left of the first delay remain
        // (or it has fired already on a slow machine).
        QVERIFY(delayTimer->remainingTime() < 150);
        QTRY_VERIFY(widget.pixmapIsVisible());
    }
};

// Supplies a main function that creates the QApplication and runs the test slots. The .moc include
// must follow because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_PixmapWidget)
#include "tst_PixmapWidget.moc"
