/*
 * Tests the grey and white push buttons and the styles that draw them: size hints, contents
 * rectangles, colours, edges, and the active dot of the white button. Colour tests for hover,
 * pressed and checked looks call the style directly through paintWithState, since real mouse input
 * would be needed otherwise, while the dot tests grab the widget so that its own paint event runs.
 * Expected colours are derived from the application's window colour, so that palette must stay the
 * same from test to test. Sizes are computed from the font height with integer division, and the
 * order of multiplying before dividing matters.
 */
#include "widgets/GreyButton.h"
#include "widgets/GreyButtonStyle.h"
#include "widgets/WhiteButton.h"
#include "widgets/WhiteButtonStyle.h"
#include "widgets/WhiteLeftButton.h"
#include "widgets/WhiteMiddleButton.h"
#include "widgets/WhiteRightButton.h"

#include "PaintCounter.h"
#include "WidgetTestSupport.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionButton>
#include <QtTest>

#include <memory>

namespace {

// Paints a button through its own style with extra state flags, the way the
// push button's paint event does, so hover and pressed looks can be checked.
QImage paintWithState(QPushButton *button, QStyle::State extra)
{
    QStyleOptionButton option;
    // Copies the button's rectangle, palette, font metrics and enabled state, so the caller must
    // set the size, font and enabled state before painting.
    option.initFrom(button);
    option.features = QStyleOptionButton::None;
    option.text = button->text();
    option.state |= extra;
    QImage image(button->size(), QImage::Format_ARGB32);
    // A new QImage has undefined pixels. Starting fully transparent lets the tests recognise
    // rounded corners by their low alpha.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    button->style()->drawControl(QStyle::CE_PushButton, &option, &painter, button);
    return image;
}

QColor windowColor()
{
    // The Active group is read whatever state the button is in, so the expected colour of a
    // disabled button is also worked out from the active window colour.
    return QApplication::palette().color(QPalette::Active, QPalette::Window);
}

// A stand-alone button for type 0, else the left, middle or right segment.
std::unique_ptr<WhiteButton> makeWhiteButton(int type)
{
    // The numbers match the values cast to WhiteButton::ButtonType in sideTypes. The segments can
    // be deleted through the base pointer because QObject's destructor is virtual.
    switch (type) {
    case 1: return std::make_unique<WhiteLeftButton>();
    case 2: return std::make_unique<WhiteMiddleButton>();
    case 3: return std::make_unique<WhiteRightButton>();
    default: return std::make_unique<WhiteButton>();
    }
}

} // namespace

class tst_StyledButtons : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Runs once before the other tests, so that buttons without a font of their own are
        // measured with a known one.
        setTestApplicationFont(13);
    }

    void sizeHints_data()
    {
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty, small font") << 9 << QString();
        QTest::newRow("empty, default font") << 13 << QString();
        QTest::newRow("short") << 13 << QStringLiteral("Play");
        QTest::newRow("long") << 13 << QStringLiteral("Reveal in File Manager");
        QTest::newRow("mnemonic not counted") << 13 << QStringLiteral("&Copy");
        QTest::newRow("large font") << 22 << QStringLiteral("Add to Playlist");
    }

    void sizeHints()
    {
        QFETCH(int, pixelSize);
        QFETCH(QString, text);
        const QFont font = testFont(pixelSize);
        const QFontMetrics metrics(font);
        const int fh = metrics.height();
        // With this flag the ampersand of a mnemonic takes no width, so "&Copy" measures the same
        // as "Copy".
        const int textWidth = metrics.size(Qt::TextShowMnemonic, text).width();

        GreyButton grey;
        grey.setFont(font);
        grey.setText(text);
        // Padding grows with the font height. For fh = 13 it is 6 on each side and 2 above and
        // below, so the height is 13 + 4 = 17, raised to the minimum of 20.
        QCOMPARE(grey.sizeHint(),
                 QSize(qMax(textWidth + 2 * ((6 * fh) / 13), 30), qMax(fh + 2 * ((2 * fh) / 13), 20)));

        WhiteButton white;
        white.setFont(font);
        white.setText(text);
        // For fh = 13 the padding is 10 on each side and 4 above and below, so the height is 13 +
        // 8 = 21, raised to 22.
        QCOMPARE(white.sizeHint(),
                 QSize(qMax(textWidth + 2 * ((10 * fh) / 13), 30), qMax(fh + 2 * ((4 * fh) / 13), 22)));

        // With no text only the padding is left, and the minimum width applies. For the white
        // button this holds up to fh = 20, where 2 * (200 / 13) = 30; at 21 the padding alone
        // would be 32.
        if (text.isEmpty()) {
            QCOMPARE(grey.sizeHint().width(), 30);
            QCOMPARE(white.sizeHint().width(), 30);
        }
        // The height a pixel size gives depends on the font, so these fixed numbers are checked
        // only when it is exactly 12.
        if (fh == 12) {
            QCOMPARE(grey.sizeHint().height(), 20); // 12 + 2 raised to the minimum
            QCOMPARE(white.sizeHint().height(), 22); // 12 + 6 raised to the minimum
        }
    }

    void contentsRectangle_data()
    {
        QTest::addColumn<bool>("grey");
        QTest::addColumn<bool>("sunken");
        QTest::newRow("grey") << true << false;
        QTest::newRow("grey sunken") << true << true;
        QTest::newRow("white") << false << false;
        QTest::newRow("white sunken") << false << true;
    }

    void contentsRectangle()
    {
        QFETCH(bool, grey);
        QFETCH(bool, sunken);
        // Both branches need the same pointer type, and the two button classes do not convert to
        // each other, hence the casts.
        std::unique_ptr<QPushButton> button(grey ? static_cast<QPushButton *>(new GreyButton)
                                                 : static_cast<QPushButton *>(new WhiteButton));
        button->resize(120, 30);
        QStyleOptionButton option;
        option.initFrom(button.get());
        if (sunken)
            option.state |= QStyle::State_Sunken;
        const int fh = option.fontMetrics.height();
        const int inset = ((grey ? 4 : 6) * fh) / 13;
        // For fh = 13 the inset is 4 for grey and 6 for white, leaving widths of 112 and 108. A
        // sunken button moves its contents down by one pixel without changing their height, so the
        // label shifts and is not squeezed.
        QCOMPARE(button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button.get()),
                 QRect(inset, sunken ? 1 : 0, 120 - 2 * inset, 30));
        // The layout rectangle is the full button, pressed or not, so neighbours in a layout do
        // not move when a button is pressed.
        QCOMPARE(button->style()->subElementRect(QStyle::SE_PushButtonLayoutItem, &option, button.get()),
                 QRect(0, 0, 120, 30));
    }

    void stylesAreSharedPerClass()
    {
        GreyButton greyA;
        GreyButton greyB;
        WhiteButton white;
        WhiteLeftButton left;
        WhiteMiddleButton middle;
        WhiteRightButton right;
        QVERIFY(dynamic_cast<GreyButtonStyle *>(greyA.style()));
        // Compares pointers: both buttons must use the very same style object, not just two of the
        // same class.
        QCOMPARE(greyA.style(), greyB.style());
        QVERIFY(dynamic_cast<WhiteButtonStyle *>(white.style()));
        QCOMPARE(left.style(), white.style());
        QCOMPARE(middle.style(), white.style());
        QCOMPARE(right.style(), white.style());
        QVERIFY(white.style() != greyA.style());
        // A widget without a style of its own returns the application's style, so this shows that
        // one was really set.
        QVERIFY(white.style() != QApplication::style());
    }

    void buttonsTakeNoFocus()
    {
        GreyButton grey;
        WhiteRightButton white;
        for (QPushButton *button : {static_cast<QPushButton *>(&grey), static_cast<QPushButton *>(&white)}) {
            // Qt normally polishes a widget when it is first shown. These are never shown, so
            // polishing is requested here and whatever it sets up is in place before the checks.
            button->ensurePolished();
            QCOMPARE(button->focusPolicy(), Qt::NoFocus);
            QVERIFY(button->testAttribute(Qt::WA_Hover));
            QVERIFY(!button->testAttribute(Qt::WA_MacShowFocusRect));
            QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        }
    }

    void sideTypes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("left");
        QTest::addColumn<QVariant>("right");
        // property() returns an invalid QVariant for a property that was never set, which is what
        // the plain button must give.
        QTest::newRow("plain") << 0 << QVariant() << QVariant();
        // Compared with the table in whiteButtonEdges, sides with 0 are rounded and bordered,
        // sides with 1 are straight with a line, and sides with 2 are straight without one.
        QTest::newRow("left") << 1 << QVariant(0) << QVariant(1);
        QTest::newRow("middle") << 2 << QVariant(2) << QVariant(1);
        QTest::newRow("right") << 3 << QVariant(2) << QVariant(0);
    }

    void sideTypes()
    {
        QFETCH(int, type);
        QFETCH(QVariant, left);
        QFETCH(QVariant, right);
        const std::unique_ptr<WhiteButton> button = makeWhiteButton(type);
        QCOMPARE(button->property("leftSideType"), left);
        QCOMPARE(button->property("rightSideType"), right);
        // The same values must result from passing the type to the base constructor as from using
        // the segment classes.
        WhiteButton direct(nullptr, WhiteButton::ButtonType(type));
        QCOMPARE(direct.property("leftSideType"), left);
        QCOMPARE(direct.property("rightSideType"), right);
    }

    void greyButtonColours_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("extraState");
        QTest::addColumn<int>("factor");
        // Factors are for QColor::darker, which divides the brightness by factor / 100: a window
        // grey of 240 becomes about 160 at 150, 141 at 170 and 218 at 110.
        QTest::newRow("normal") << true << 0 << 150;
        QTest::newRow("hover") << true << int(QStyle::State_MouseOver) << 170;
        QTest::newRow("pressed looks normal") << true << int(QStyle::State_Sunken) << 150;
        QTest::newRow("checked looks normal") << true << int(QStyle::State_On) << 150;
        QTest::newRow("disabled") << false << 0 << 110;
        QTest::newRow("disabled ignores hover") << false << int(QStyle::State_MouseOver) << 110;
    }

    void greyButtonColours()
    {
        QFETCH(bool, enabled);
        QFETCH(int, extraState);
        QFETCH(int, factor);
        GreyButton button;
        button.setText(QStringLiteral("Go"));
        button.setEnabled(enabled);
        button.resize(160, 24);
        const QImage image = paintWithState(&button, QStyle::State(extraState));
        const QColor expected = windowColor().darker(factor);
        // Left of the centred text, inside the pill.
        const QColor inside = image.pixelColor(20, 12);
        QVERIFY2(near(inside, expected), qPrintable(describe(inside, expected)));
        // A pill: the corners stay clear, the middle of the ends is filled.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(image.pixelColor(159, 23).alpha(), 0);
        // The curve of the pill may cover this pixel only in part, so a blended pixel is accepted
        // as long as its alpha is above 100.
        QVERIFY(near(image.pixelColor(1, 12), expected, 2) || image.pixelColor(1, 12).alpha() > 100);
    }

    void greyButtonText()
    {
        GreyButton button;
        button.setText(QStringLiteral("WWWW"));
        button.resize(button.sizeHint());
        const QImage enabled = paintWithState(&button, {});
        bool light = false;
        // Glyph position and shape depend on the font, so the whole image is searched for one
        // pixel in the text colour rather than testing a fixed place.
        for (int x = 0; x < enabled.width(); ++x)
            for (int y = 0; y < enabled.height(); ++y)
                light = light || near(enabled.pixelColor(x, y), QColor(250, 250, 250), 3);
        QVERIFY2(light, "no text in the light text colour");
    }

    void greyButtonKeepsFirstPalette()
    {
        // The style took its colours when the first grey button was made.
        GreyButton before;
        before.resize(160, 24);
        // Must be sampled before the palette changes, as it is the reference for the second
        // button.
        const QColor original = paintWithState(&before, {}).pixelColor(20, 12);

        const QPalette saved = QApplication::palette();
        QPalette changed = saved;
        changed.setColor(QPalette::Window, QColor(30, 90, 30));
        QApplication::setPalette(changed);
        GreyButton after;
        after.resize(160, 24);
        const QColor later = paintWithState(&after, {}).pixelColor(20, 12);
        // Restored before the check because QVERIFY2 leaves the function on failure, and the green
        // palette would then reach the tests that follow.
        QApplication::setPalette(saved);

        QVERIFY2(near(later, original), qPrintable(describe(later, original)));
    }

    void whiteButtonFills_data()
    {
        QTest::addColumn<int>("extraState");
        QTest::addColumn<int>("darker");
        QTest::addColumn<int>("lighter");
        // A 0 means the step is skipped. The normal fill is 5 percent lighter than the window,
        // hover is the plain window colour, and pressed and checked share one darker fill.
        QTest::newRow("normal") << 0 << 0 << 105;
        QTest::newRow("hover") << int(QStyle::State_MouseOver) << 0 << 0;
        QTest::newRow("pressed") << int(QStyle::State_Sunken) << 120 << 0;
        QTest::newRow("checked") << int(QStyle::State_On) << 120 << 0;
        QTest::newRow("checked wins over hover") << int(QStyle::State_On | QStyle::State_MouseOver) << 120 << 0;
    }

    void whiteButtonFills()
    {
        QFETCH(int, extraState);
        QFETCH(int, darker);
        QFETCH(int, lighter);
        WhiteMiddleButton button;
        button.setText(QStringLiteral("All"));
        button.resize(160, 24);
        const QImage image = paintWithState(&button, QStyle::State(extraState));
        QColor expected = windowColor();
        if (darker)
            expected = expected.darker(darker);
        if (lighter)
            expected = expected.lighter(lighter);
        // Close to the left edge, clear of the centred label and of the border.
        const QColor inside = image.pixelColor(10, 12);
        QVERIFY2(near(inside, expected), qPrintable(describe(inside, expected)));
    }

    void whiteButtonEdges_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("leftBorder");     // border colour in the left column
        QTest::addColumn<bool>("rightBorder");    // border colour (or separator) in the right column
        QTest::addColumn<bool>("leftRounded");    // the top-left corner pixel is cut away
        QTest::addColumn<bool>("rightRounded");   // the top-right corner pixel is cut away
        QTest::newRow("plain") << 0 << true << true << true << true;
        QTest::newRow("left") << 1 << true << true << true << false;
        // The middle and right segments have no line on their left because the segment before them
        // draws the separator in its own right column. Joined segments thus show one line between
        // them, not two.
        QTest::newRow("middle") << 2 << false << true << false << false;
        QTest::newRow("right") << 3 << false << true << false << true;
    }

    void whiteButtonEdges()
    {
        QFETCH(int, type);
        QFETCH(bool, leftBorder);
        QFETCH(bool, rightBorder);
        QFETCH(bool, leftRounded);
        QFETCH(bool, rightRounded);
        const std::unique_ptr<WhiteButton> button = makeWhiteButton(type);
        button->setText(QStringLiteral("x"));
        button->resize(100, 24);
        const QImage image = paintWithState(button.get(), {});
        const QColor border = windowColor().darker(130);
        const QColor fill = windowColor().lighter(105);
        const int w = image.width();

        // Top and bottom edges are the border everywhere in the middle.
        QVERIFY(near(image.pixelColor(w / 3, 0), border));
        QVERIFY(near(image.pixelColor(w / 3, 23), border));

        const QColor leftColumn = image.pixelColor(0, 12);
        const QColor leftExpected = leftBorder ? border : fill;
        QVERIFY2(near(leftColumn, leftExpected), qPrintable(describe(leftColumn, leftExpected)));
        const QColor rightColumn = image.pixelColor(w - 1, 12);
        const QColor rightExpected = rightBorder ? border : fill;
        QVERIFY2(near(rightColumn, rightExpected), qPrintable(describe(rightColumn, rightExpected)));
        // One pixel in from the right edge the fill must already show, so the line is a single
        // pixel wide.
        QVERIFY(near(image.pixelColor(w - 2, 12), fill));

        const QColor topLeft = image.pixelColor(0, 0);
        const QColor topRight = image.pixelColor(w - 1, 0);
        // Comparing with the flag tests both directions: a rounded corner must be partly clear,
        // and a straight one must be nearly opaque.
        QCOMPARE(topLeft.alpha() < 200, leftRounded);
        QCOMPARE(topRight.alpha() < 200, rightRounded);
        if (!leftRounded)
            QVERIFY(near(topLeft, border));
        if (!rightRounded)
            QVERIFY(near(topRight, border));
    }

    void whiteButtonLabelColours_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QColor>("pen");
        QTest::newRow("enabled") << true << QColor(64, 64, 64);
        QTest::newRow("disabled") << false << QColor(200, 200, 200);
    }

    void whiteButtonLabelColours()
    {
        QFETCH(bool, enabled);
        QFETCH(QColor, pen);
        WhiteButton button;
        // Large and bold, so that the strokes are wide enough to cover whole pixels and show the
        // pen colour unblended.
        QFont bold = testFont(30);
        bold.setBold(true);
        button.setFont(bold);
        button.setText(QStringLiteral("IIII"));
        button.setEnabled(enabled);
        button.resize(button.sizeHint());
        const QImage image = paintWithState(&button, {});
        // Where a glyph covers a whole pixel it shows the pen colour: the
        // pixel farthest from the fill is (nearly) the pen.
        const QColor fill = windowColor().lighter(105);
        QColor farthest = fill;
        // The margins keep the border out of the search, where it could win over a pale pen. With
        // a window grey of 240 the fill is 252 and the border about 184, a distance of 68, while
        // the disabled pen of 200 is only 52 away.
        for (int x = 5; x < image.width() - 5; ++x)
            for (int y = 2; y < image.height() - 2; ++y) {
                const QColor c = image.pixelColor(x, y);
                // The red channel is enough to rank the pixels because both pens are pure greys.
                if (qAbs(c.red() - fill.red()) > qAbs(farthest.red() - fill.red()))
                    farthest = c;
            }
        QVERIFY2(near(farthest, pen, 4), qPrintable(describe(farthest, pen)));
    }

    void activeDot_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("dot");
        QTest::newRow("inactive") << true << false << false;
        QTest::newRow("active") << true << true << true;
        QTest::newRow("active but disabled") << false << true << false;
    }

    void activeDot()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, active);
        QFETCH(bool, dot);
        WhiteButton button;
        button.setText(QStringLiteral("Scan"));
        button.resize(120, 24);
        button.setEnabled(enabled);
        button.setActive(active);
        QCOMPARE(button.isActive(), active);
        QCOMPARE(button.activeColor(), QColor(132, 190, 106, 255));
        // Uses grab() and not paintWithState, so the button's own paint event runs as it would on
        // screen.
        const QImage image = button.grab().toImage();
        // The dot is centred 7 pixels in from the right edge and 6 down, at (113, 6).
        const QColor centre = image.pixelColor(120 - 7, 6);
        QCOMPARE(near(centre, QColor(132, 190, 106), 2), dot);

        // The colour change must show in a fresh grab. The check beside the dot uses the image
        // taken before that change, so it looks for the first colour.
        if (dot) {
            button.setActiveColor(QColor(200, 30, 30));
            QVERIFY(near(button.grab().toImage().pixelColor(120 - 7, 6), QColor(200, 30, 30), 2));
            // Outside the halo the fill shows.
            QVERIFY(!near(image.pixelColor(120 - 12, 6), QColor(132, 190, 106), 20));
        }
    }

    void activeSettersRepaintOnlyOnChange()
    {
        WhiteButton button;
        button.setText(QStringLiteral("Play"));
        button.resize(120, 24);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        PaintCounter counter;
        button.installEventFilter(&counter);

        // Let the first exposure settle before counting.
        QTest::qWait(50);
        counter.count = 0;
        button.setActive(false);
        button.setActiveColor(button.activeColor());
        // A repaint request is only queued, so events must be processed before a count of 0 means
        // anything.
        QCoreApplication::processEvents();
        QCOMPARE(counter.count, 0);

        button.setActive(true);
        QTRY_VERIFY(counter.count > 0);
        counter.count = 0;
        // Setting the value it already has must not cause another paint.
        button.setActive(true);
        QCoreApplication::processEvents();
        QCOMPARE(counter.count, 0);

        button.setActiveColor(Qt::blue);
        QTRY_VERIFY(counter.count > 0);
        QCOMPARE(button.activeColor(), QColor(Qt::blue));
    }
};

QTEST_MAIN(tst_StyledButtons)
#include "tst_StyledButtons.moc"
