/*
 * Checks the header style's measuring and drawing by calling it directly with hand-made style
 * options, without a header view. Sizes and rectangles are compared with numbers worked out from
 * the margins, the row height and the 12 pixel font set in initTestCase(). Drawing goes into white
 * images that are either compared with an image painted by plain QPainter calls or probed pixel by
 * pixel. Each test builds its own style, so margins and row heights do not carry over.
 */
#include "widgets/AdvancedHeaderViewStyle.h"

#include "WidgetTestSupport.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionHeader>
#include <QtTest>

namespace {

const QColor Border(224, 224, 224);

// Gives black left-to-right text and a tinted Window colour, from which the expected header fill
// is derived. The font metrics are taken from the application font, so initTestCase() must have
// set it before.
QStyleOptionHeader headerOption(const QRect &rect, const QString &text)
{
    QStyleOptionHeader option;
    option.rect = rect;
    option.text = text;
    option.fontMetrics = QFontMetrics(QApplication::font());
    option.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.palette.setColor(QPalette::ButtonText, Qt::black);
    option.palette.setColor(QPalette::Window, QColor(200, 180, 160));
    option.direction = Qt::LeftToRight;
    return option;
}

// White marks the pixels that nothing was painted on. RGB32 has no alpha, so two images painted
// alike compare equal.
QImage blankImage(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

} // namespace

// QTest::addColumn and QFETCH need the type to be known to Qt's meta type system.
Q_DECLARE_METATYPE(QMargins)

class tst_AdvancedHeaderViewStyle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void proxiesTheApplicationStyle();
    void labelRectangle_data();
    void labelRectangle();
    void sectionSize_data();
    void sectionSize();
    void labelWithSortArrow_data();
    void labelWithSortArrow();
    void headerWithoutRoomForALabel();
    void headerKeepsThePainterClip();
};

void tst_AdvancedHeaderViewStyle::initTestCase()
{
    setTestApplicationFont(12);
}

void tst_AdvancedHeaderViewStyle::proxiesTheApplicationStyle()
{
    AdvancedHeaderViewStyle style;
    QVERIFY(style.baseStyle());
    // Class names are compared rather than pointers, because the base style may be an instance of
    // its own.
    QCOMPARE(style.baseStyle()->metaObject()->className(), QApplication::style()->metaObject()->className());
    QCOMPARE(style.rowHeight(), 0);
    QCOMPARE(style.textMargins(), QMargins());
    style.setTextMargins(1, 2, 3, 4);
    QCOMPARE(style.textMargins(), QMargins(1, 2, 3, 4));

    // Elements other than the header's go to the base style.
    QStyleOptionButton button;
    button.rect = QRect(0, 0, 80, 24);
    button.fontMetrics = QFontMetrics(QApplication::font());
    QCOMPARE(style.subElementRect(QStyle::SE_PushButtonContents, &button),
             style.baseStyle()->subElementRect(QStyle::SE_PushButtonContents, &button));
    QCOMPARE(style.sizeFromContents(QStyle::CT_PushButton, &button, QSize(40, 12)),
             style.baseStyle()->sizeFromContents(QStyle::CT_PushButton, &button, QSize(40, 12)));
    // Header elements with another option are not measured.
    QCOMPARE(style.subElementRect(QStyle::SE_HeaderLabel, &button), QRect());
    QCOMPARE(style.sizeFromContents(QStyle::CT_HeaderSection, &button, QSize()), QSize(-1, -1));
}

void tst_AdvancedHeaderViewStyle::labelRectangle_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QMargins>("margins");
    QTest::addColumn<int>("direction");
    QTest::addColumn<QRect>("expected");

    // x is 10 + 6, y is 5 + 6, the width 100 - 6 - 12 and the height 30 - 6 - 6. Right to left
    // starts at 10 + 12 instead, with the same size.
    QTest::newRow("left to right") << QRect(10, 5, 100, 30) << QMargins(6, 6, 12, 6) << int(Qt::LeftToRight)
                                   << QRect(16, 11, 82, 18);
    QTest::newRow("right to left mirrors the margins")
        << QRect(10, 5, 100, 30) << QMargins(6, 6, 12, 6) << int(Qt::RightToLeft) << QRect(22, 11, 82, 18);
    QTest::newRow("no margins") << QRect(0, 0, 50, 20) << QMargins() << int(Qt::LeftToRight) << QRect(0, 0, 50, 20);
    // The margins take 18 of 10 pixels, so the right edge, 9 - 12 = -3, falls left of the left
    // edge. The invalid rectangle is handed back as it is, not clamped to an empty one.
    QTest::newRow("margins wider than the section")
        << QRect(0, 0, 10, 30) << QMargins(6, 6, 12, 6) << int(Qt::LeftToRight) << QRect(QPoint(6, 6), QPoint(-3, 23));
}

void tst_AdvancedHeaderViewStyle::labelRectangle()
{
    QFETCH(QRect, rect);
    QFETCH(QMargins, margins);
    QFETCH(int, direction);
    QFETCH(QRect, expected);

    AdvancedHeaderViewStyle style;
    style.setTextMargins(margins);
    QStyleOptionHeader option = headerOption(rect, QStringLiteral("Title"));
    option.direction = Qt::LayoutDirection(direction);
    QCOMPARE(style.subElementRect(QStyle::SE_HeaderLabel, &option), expected);
}

// The height is the larger of the row height and the text with its margins: 15 + 6 + 6 = 27 beats
// a row of 26 but not one of 40. The width beyond the text is the left margin, the right margin
// and one pixel more: 6 + 12 + 1 = 19, and 1 without margins.
void tst_AdvancedHeaderViewStyle::sectionSize_data()
{
    QTest::addColumn<QMargins>("margins");
    QTest::addColumn<int>("rowHeight");
    QTest::addColumn<bool>("sorted");
    QTest::addColumn<int>("extraWidth"); // beyond the text's width
    QTest::addColumn<int>("height");

    // Font height 15.
    QTest::newRow("text taller than the row") << QMargins(6, 6, 12, 6) << 26 << false << 19 << 27;
    QTest::newRow("row taller than the text") << QMargins(6, 6, 12, 6) << 40 << false << 19 << 40;
    QTest::newRow("the sort arrow is not counted") << QMargins(6, 6, 12, 6) << 26 << true << 19 << 27;
    QTest::newRow("no margins") << QMargins() << 0 << false << 1 << 15;
}

void tst_AdvancedHeaderViewStyle::sectionSize()
{
    QFETCH(QMargins, margins);
    QFETCH(int, rowHeight);
    QFETCH(bool, sorted);
    QFETCH(int, extraWidth);
    QFETCH(int, height);

    AdvancedHeaderViewStyle style;
    style.setTextMargins(margins);
    style.setRowHeight(rowHeight);
    QStyleOptionHeader option = headerOption(QRect(), QStringLiteral("Description"));
    if (sorted)
        option.sortIndicator = QStyleOptionHeader::SortUp;
    const int textWidth = option.fontMetrics.horizontalAdvance(option.text);
    QCOMPARE(style.sizeFromContents(QStyle::CT_HeaderSection, &option, QSize()), QSize(textWidth + extraWidth, height));
}

void tst_AdvancedHeaderViewStyle::labelWithSortArrow_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("sort");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("elided");

    // The arrow is expected as a space and an arrow character after the title, so it takes up room
    // in the label as text does.
    const QString up = QStringLiteral(" ") + QChar(0x2191);
    const QString down = QStringLiteral(" ") + QChar(0x2193);
    const QString title = QStringLiteral("Description of the sound");
    QTest::newRow("unsorted, room enough") << title << 300 << int(QStyleOptionHeader::None) << QString() << false;
    QTest::newRow("up, room enough") << title << 300 << int(QStyleOptionHeader::SortUp) << up << false;
    QTest::newRow("down, room enough") << title << 300 << int(QStyleOptionHeader::SortDown) << down << false;
    QTest::newRow("unsorted, elided") << title << 80 << int(QStyleOptionHeader::None) << QString() << true;
    QTest::newRow("up, elided before the arrow") << title << 80 << int(QStyleOptionHeader::SortUp) << up << true;
    QTest::newRow("down, hardly any room") << title << 20 << int(QStyleOptionHeader::SortDown) << down << true;
}

void tst_AdvancedHeaderViewStyle::labelWithSortArrow()
{
    QFETCH(QString, title);
    QFETCH(int, width);
    QFETCH(int, sort);
    QFETCH(QString, suffix);
    QFETCH(bool, elided);

    AdvancedHeaderViewStyle style;
    QStyleOptionHeader option = headerOption(QRect(0, 0, width, 26), title);
    option.sortIndicator = QStyleOptionHeader::SortIndicator(sort);

    // The image is 40 pixels wider than the label, so text running past the label's right edge
    // shows up as a difference.
    QImage drawn = blankImage(QSize(width + 40, 26));
    {
        QPainter painter(&drawn);
        painter.setFont(QApplication::font());
        style.drawControl(QStyle::CE_HeaderLabel, &option, &painter);
    }

    // What the user must read: the title elided to the room left by the
    // arrow, and the arrow itself whole.
    const QFontMetrics &fm = option.fontMetrics;
    // An unsorted header has an empty suffix of width 0 and leaves the title the whole width.
    const QString shownTitle = fm.elidedText(title, Qt::ElideRight, width - fm.horizontalAdvance(suffix));
    // Makes sure the row tests what its name says: with another font a title might fit where it
    // should be cut, or the reverse.
    QCOMPARE(shownTitle != title, elided);
    QImage expected = blankImage(drawn.size());
    {
        QPainter painter(&expected);
        painter.setFont(QApplication::font());
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 0, width, 26), Qt::AlignLeft | Qt::AlignVCenter, shownTitle + suffix);
    }
    QCOMPARE(drawn, expected);
}

// The margins take 18 pixels of a section 12 wide, which leaves the label a negative width. The
// text must then be left out while the fill and the lines are still drawn.
void tst_AdvancedHeaderViewStyle::headerWithoutRoomForALabel()
{
    AdvancedHeaderViewStyle style;
    style.setTextMargins(6, 6, 12, 6);
    QStyleOptionHeader option = headerOption(QRect(0, 0, 12, 26), QStringLiteral("WWWW"));
    option.position = QStyleOptionHeader::Middle;
    QImage image = blankImage(QSize(12, 26));
    {
        QPainter painter(&image);
        style.drawControl(QStyle::CE_Header, &option, &painter);
    }
    // Fill and lines only: lines at the bottom and at the right, no text.
    const QColor fill = QColor(200, 180, 160).lighter(105);
    // The bottom row and the right column must hold the line colour exactly; the fill may be off
    // by one in each channel.
    for (int y = 0; y < 26; ++y) {
        for (int x = 0; x < 12; ++x) {
            const QColor pixel = image.pixel(x, y);
            if (y == 25 || x == 11)
                QCOMPARE(pixel, Border);
            else
                QVERIFY2(qAbs(pixel.red() - fill.red()) <= 1 && qAbs(pixel.green() - fill.green()) <= 1
                             && qAbs(pixel.blue() - fill.blue()) <= 1,
                         qPrintable(pixel.name()));
        }
    }
}

void tst_AdvancedHeaderViewStyle::headerKeepsThePainterClip()
{
    AdvancedHeaderViewStyle style;
    style.setTextMargins(6, 6, 12, 6);
    QStyleOptionHeader option = headerOption(QRect(20, 0, 100, 26), QStringLiteral("Title"));
    QImage image = blankImage(QSize(200, 40));
    QPainter painter(&image);
    // The clip covers x 0 to 59 and the section x 20 to 119, so the pixel at x 110 tells whether
    // the style painted beyond the caller's clip.
    const QRegion clip(QRect(0, 0, 60, 40));
    painter.setClipRegion(clip);
    style.drawControl(QStyle::CE_Header, &option, &painter);
    QVERIFY(painter.hasClipping());
    QCOMPARE(painter.clipRegion(), clip);
    painter.end();
    // The section is painted over its whole rectangle, the clip replaced
    // while drawing, and nothing outside it.
    QVERIFY(image.pixel(110, 5) != qRgb(255, 255, 255));
    // One point right of the section, one left of it and one below it. The last two lie inside the
    // caller's clip, so that clip alone would not have kept them white.
    QCOMPARE(image.pixel(150, 5), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(10, 5), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(50, 30), qRgb(255, 255, 255));
}

QTEST_MAIN(tst_AdvancedHeaderViewStyle)
#include "tst_AdvancedHeaderViewStyle.moc"
