/*
 * Checks what the item delegate paints by rendering a real table into an image and reading its
 * pixels. Fixture holds a three-column model and an AdvancedItemView with known colours and column
 * widths; a test fills cells through item(), takes the image with grab() and asks cell(), inside()
 * or text() for the area to look at. inkIn() gathers the pixels of an area that stand out from its
 * background, and the text tests judge the extent and colour of that ink. Expected text positions
 * are measured with the font that initTestCase() sets.
 */
#include "widgets/AdvancedItemDelegate.h"
#include "widgets/AdvancedItemView.h"

#include "WidgetTestSupport.h"

#include <QApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

namespace {

// Border is the colour expected of the grid lines; Fixture puts the other four into the view's
// palette.
const QColor Border(224, 224, 224);
const QColor Window(200, 180, 160);
const QColor Base(255, 255, 255);
const QColor Highlight(40, 90, 200);
const QColor HighlightedText(255, 255, 0);

int distance(QRgb actual, const QColor &expected)
{
    return qMax(qAbs(qRed(actual) - expected.red()),
                qMax(qAbs(qGreen(actual) - expected.green()), qAbs(qBlue(actual) - expected.blue())));
}

// Pixels of a cell area that differ clearly from its background.
struct Ink
{
    // The limits start reversed so that the first pixel sets both; they mean nothing while points
    // is empty.
    int left = INT_MAX;
    int right = INT_MIN;
    // The pixel farthest from the background, the first one found if several are equally far. In
    // text this is a pixel the stroke covers fully, if there is one, and so shows the pen colour.
    QRgb strongest = 0;
    int strength = 0;
    QVector<QPoint> points;

    bool isEmpty() const { return points.isEmpty(); }
};

// Scans row by row from the top, so points is ordered by y and its first entry is a topmost pixel.
Ink inkIn(const QImage &image, const QRect &area, const QColor &background)
{
    Ink ink;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            const int d = distance(pixel, background);
            // Skips the faint edge pixels of smoothed text and small deviations in a fill. A grid
            // line against Base differs by 255 - 224 = 31 and does not count as ink either.
            if (d <= 40)
                continue;
            ink.left = qMin(ink.left, x);
            ink.right = qMax(ink.right, x);
            ink.points.append(QPoint(x, y));
            if (d > ink.strength) {
                ink.strength = d;
                ink.strongest = pixel;
            }
        }
    }
    return ink;
}

bool reddish(QRgb p)
{
    return qRed(p) > 150 && qGreen(p) < 110 && qBlue(p) < 110;
}
bool greenish(QRgb p)
{
    return qGreen(p) > 150 && qRed(p) < 110 && qBlue(p) < 110;
}

// A table with fixed column widths and palette. The first grab() shows the view unless the test
// has done so already, so settings made before it are in place for the first paint.
class Fixture
{
public:
    explicit Fixture(int rows = 3)
        : model(rows, 3)
    {
        QPalette palette = view.palette();
        palette.setColor(QPalette::Window, Window);
        palette.setColor(QPalette::Base, Base);
        palette.setColor(QPalette::Highlight, Highlight);
        palette.setColor(QPalette::HighlightedText, HighlightedText);
        palette.setColor(QPalette::Text, Qt::black);
        view.setPalette(palette);
        view.setModel(&model);
        // The header has no sections to resize until the model is set.
        view.horizontalHeader()->resizeSection(0, 120);
        view.horizontalHeader()->resizeSection(1, 160);
        view.horizontalHeader()->resizeSection(2, 100);
        // The columns take 120 + 160 + 100 = 380 pixels, so the last one ends short of the right
        // edge unless it is stretched.
        view.resize(440, 300);
    }

    QStandardItem *item(int row, int column)
    {
        if (!model.item(row, column))
            model.setItem(row, column, new QStandardItem);
        return model.item(row, column);
    }

    // Grabs the viewport, not the whole view, so image coordinates are those of visualRect(). A
    // table that does not get exposed is only warned about, and the test goes on.
    QImage grab()
    {
        if (!view.isVisible()) {
            view.show();
            if (!QTest::qWaitForWindowExposed(&view))
                qWarning("table not exposed");
        }
        return grabImage(view.viewport(), QImage::Format_RGB32);
    }

    QRect cell(int row, int column) const { return view.visualRect(model.index(row, column)); }

    // The cell less its bottom and right grid lines.
    QRect inside(int row, int column) const { return cell(row, column).adjusted(0, 0, -1, -1); }

    // The text rectangle: the cell less the view's left and right margins.
    QRect text(int row, int column) const
    {
        // inside() has already dropped one pixel for the right grid line, which the + 1 gives
        // back. Column 1 runs from x 120 to 279, so with margins of 6 and 12 its text rectangle
        // runs from 126 to 279 - 12 = 267, 142 pixels wide.
        const QMargins m = view.preferedTextMargins();
        return inside(row, column).adjusted(m.left(), 0, -m.right() + 1, 0);
    }

    // Declared before the view, so the view is destroyed first and never outlives its model.
    QStandardItemModel model;
    AdvancedItemView view;
};

class BlankDelegate : public AdvancedItemDelegate
{
public:
    using AdvancedItemDelegate::AdvancedItemDelegate;
    mutable int calls = 0;
    void drawContent(QPainter *, const QStyleOptionViewItem &, const QModelIndex &) const override { ++calls; }
};

} // namespace

class tst_AdvancedItemDelegate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void textMarginsFollowTheView();
    void backgrounds_data();
    void backgrounds();
    void gridLines_data();
    void gridLines();
    void nothingButBackgroundAndLines();
    void drawContentIsReplaceable();
    void textPen_data();
    void textPen();
    void alignment_data();
    void alignment();
    void highlights_data();
    void highlights();
    void opacity_data();
    void opacity();
    void markerAtTheRightEnd();

private:
    QFontMetrics metrics() const { return QFontMetrics(QApplication::font()); }
};

void tst_AdvancedItemDelegate::initTestCase()
{
    setTestApplicationFont(12);
    // The text tests measure with this font; a substitute for a missing font is caught here if its
    // height differs.
    QCOMPARE(metrics().height(), 15);
}

void tst_AdvancedItemDelegate::textMarginsFollowTheView()
{
    AdvancedItemView view;
    auto *delegate = dynamic_cast<AdvancedItemDelegate *>(view.itemDelegate());
    QVERIFY(delegate);
    QCOMPARE(delegate->parent(), &view);
    QCOMPARE(delegate->textMargins(), QMargins(6, 6, 12, 6));
    view.setPreferedTextMargins(QMargins(1, 2, 3, 4));
    QCOMPARE(delegate->textMargins(), QMargins(1, 2, 3, 4));

    // Without an AdvancedItemView as parent there is no view to follow, so fixed default margins
    // apply.
    QTableView plain;
    AdvancedItemDelegate onPlainView(&plain);
    QCOMPARE(onPlainView.textMargins(), QMargins(6, 6, 12, 6));
    AdvancedItemDelegate withoutParent;
    QCOMPARE(withoutParent.textMargins(), QMargins(6, 6, 12, 6));

    // Models and the delegate meet through these numbers, 102 to 104 above Qt::UserRole (256), so
    // a reordered enum must fail here.
    QCOMPARE(AdvancedItemDelegate::HighlightsRole, 358);
    QCOMPARE(AdvancedItemDelegate::OpacityRole, 359);
    QCOMPARE(AdvancedItemDelegate::MarkerRole, 360);
}

// Row 1 gets a stripe derived from Window, rows 0 and 2 plain Base, and a selection replaces
// either. Base is compared exactly; the stripe and the highlight may differ by one in each
// channel.
void tst_AdvancedItemDelegate::backgrounds_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QColor>("expected");
    QTest::addColumn<int>("tolerance");

    const QColor stripe = Window.lighter(106);
    QTest::newRow("row 0") << 0 << false << Base << 0;
    QTest::newRow("row 1 striped") << 1 << false << stripe << 1;
    QTest::newRow("row 2") << 2 << false << Base << 0;
    QTest::newRow("row 0 selected") << 0 << true << Highlight << 1;
    QTest::newRow("row 1 selected") << 1 << true << Highlight << 1;
}

void tst_AdvancedItemDelegate::backgrounds()
{
    QFETCH(int, row);
    QFETCH(bool, selected);
    QFETCH(QColor, expected);
    QFETCH(int, tolerance);

    Fixture f;
    if (selected)
        f.view.selectRow(row);
    const QImage image = f.grab();
    for (int column = 0; column < 3; ++column) {
        const QRect area = f.inside(row, column);
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (!near(image.pixel(x, y), expected, tolerance))
                    QFAIL(qPrintable(
                        QStringLiteral("pixel (%1, %2) is %3").arg(x).arg(y).arg(QColor(image.pixel(x, y)).name())));
    }
}

void tst_AdvancedItemDelegate::gridLines_data()
{
    QTest::addColumn<bool>("stretchLast");
    QTest::addColumn<bool>("selected");

    QTest::newRow("last column short of the edge") << false << false;
    QTest::newRow("last column at the edge") << true << false;
    QTest::newRow("selected rows") << false << true;
}

void tst_AdvancedItemDelegate::gridLines()
{
    QFETCH(bool, stretchLast);
    QFETCH(bool, selected);

    Fixture f;
    f.view.horizontalHeader()->setStretchLastSection(stretchLast);
    if (selected) {
        // In single or extended selection each selectRow() would replace the row selected before
        // it; here they add up.
        f.view.setSelectionMode(QAbstractItemView::MultiSelection);
        for (int row = 0; row < 3; ++row)
            f.view.selectRow(row);
    }
    const QImage image = f.grab();
    const int viewportRight = f.view.viewport()->width() - 1;
    QCOMPARE(f.cell(0, 2).right() == viewportRight, stretchLast);

    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const QRect r = f.cell(row, column);
            for (int x = r.left(); x <= r.right(); ++x)
                QCOMPARE(QColor(image.pixel(x, r.bottom())), Border);
            // A column that ends at the viewport's edge has no right line, and then no pixel there
            // may have the line colour. The loop stops above the bottom row, which belongs to the
            // horizontal line.
            const bool ruled = r.right() < viewportRight;
            for (int y = r.top(); y < r.bottom(); ++y)
                QCOMPARE(QColor(image.pixel(r.right(), y)) == Border, ruled);
        }
    }
}

void tst_AdvancedItemDelegate::nothingButBackgroundAndLines()
{
    // No focus frame, no decoration, no check box.
    Fixture f;
    QPixmap red(8, 8);
    red.fill(Qt::red);
    f.item(0, 0)->setData(red, Qt::DecorationRole);
    f.item(0, 0)->setData(Qt::Checked, Qt::CheckStateRole);
    f.view.setCurrentIndex(f.model.index(0, 0));
    // Leaves the cell current but unselected, so a focus frame would still have a cell to
    // surround, on a plain Base background.
    f.view.selectionModel()->clearSelection();
    f.view.show();
    f.view.setFocus();
    f.view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.view));

    const QImage image = f.grab();
    QVERIFY(inkIn(image, f.inside(0, 0), Base).isEmpty());
    // inkIn() overlooks differences of up to 40; this exact comparison also catches fainter marks,
    // such as a pale frame.
    const QRect area = f.inside(0, 0);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            QCOMPARE(QColor(image.pixel(x, y)), Base);
}

void tst_AdvancedItemDelegate::drawContentIsReplaceable()
{
    Fixture f;
    // The view does not take ownership in setItemDelegate(); the delegate is freed as the view's
    // child.
    auto *delegate = new BlankDelegate(&f.view);
    f.view.setItemDelegate(delegate);
    f.item(0, 0)->setText(QStringLiteral("WWWW"));
    const QImage image = f.grab();
    QVERIFY(delegate->calls > 0);
    QVERIFY(inkIn(image, f.inside(0, 0), Base).isEmpty());
    QCOMPARE(QColor(image.pixel(f.cell(0, 0).left() + 3, f.cell(0, 0).bottom())), Border);
}

void tst_AdvancedItemDelegate::textPen_data()
{
    QTest::addColumn<QVariant>("foreground");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QColor>("expected");

    QTest::newRow("no foreground: black") << QVariant() << false << QColor(Qt::black);
    QTest::newRow("foreground colour") << QVariant(QColor(0, 0, 200)) << false << QColor(0, 0, 200);
    QTest::newRow("foreground brush") << QVariant(QBrush(QColor(0, 140, 0))) << false << QColor(0, 140, 0);
    QTest::newRow("selected: highlighted text") << QVariant(QColor(0, 0, 200)) << true << HighlightedText;
}

void tst_AdvancedItemDelegate::textPen()
{
    QFETCH(QVariant, foreground);
    QFETCH(bool, selected);
    QFETCH(QColor, expected);

    Fixture f;
    f.item(0, 1)->setText(QStringLiteral("HIHIHI"));
    if (foreground.isValid())
        f.item(0, 1)->setData(foreground, Qt::ForegroundRole);
    if (selected)
        f.view.selectRow(0);
    const QImage image = f.grab();
    const Ink ink = inkIn(image, f.inside(0, 1), selected ? Highlight : Base);
    QVERIFY(!ink.isEmpty());
    // Upright stems of H and I cover whole pixels: the pen colour itself.
    QVERIFY2(near(ink.strongest, expected, 12), qPrintable(QColor(ink.strongest).name()));
}

void tst_AdvancedItemDelegate::alignment_data()
{
    QTest::addColumn<int>("alignment");
    QTest::addColumn<bool>("withHighlights");
    QTest::addColumn<bool>("expectLeft");

    QTest::newRow("default left") << -1 << false << true;
    QTest::newRow("right from the model") << int(Qt::AlignRight | Qt::AlignVCenter) << false << false;
    QTest::newRow("highlights are always left") << int(Qt::AlignRight | Qt::AlignVCenter) << true << true;
}

void tst_AdvancedItemDelegate::alignment()
{
    QFETCH(int, alignment);
    QFETCH(bool, withHighlights);
    QFETCH(bool, expectLeft);

    Fixture f;
    QStandardItem *item = f.item(0, 1);
    item->setText(QStringLiteral("HIH"));
    if (alignment >= 0)
        item->setData(alignment, Qt::TextAlignmentRole);
    if (withHighlights)
        item->setData(QStringList{QStringLiteral("i")}, AdvancedItemDelegate::HighlightsRole);

    const QImage image = f.grab();
    const QRect t = f.text(0, 1);
    const Ink ink = inkIn(image, f.inside(0, 1), Base);
    QVERIFY(!ink.isEmpty());
    if (expectLeft) {
        QVERIFY2(qAbs(ink.left - t.left()) <= 2, qPrintable(QString::number(ink.left)));
    } else {
        QVERIFY2(qAbs(ink.right - t.right()) <= 2, qPrintable(QString::number(ink.right)));
        QVERIFY(ink.left > t.left() + 20);
    }
    // Vertically centred in the row.
    const QRect r = f.inside(0, 1);
    // Compares the gap above the ink with the gap below it. The letters have no descenders, so
    // their ink need not sit in the exact middle of the line, and 3 pixels are allowed.
    int top = INT_MAX, bottom = INT_MIN;
    for (const QPoint &p : ink.points) {
        top = qMin(top, p.y());
        bottom = qMax(bottom, p.y());
    }
    QVERIFY(qAbs((top - r.top()) - (r.bottom() - bottom)) <= 3);
}

void tst_AdvancedItemDelegate::highlights_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QString>("hit"); // the text's part drawn in the highlight colour

    // The first word covers characters 1 and 2, the second 2 and 3, so one stretch from 1 to 3 is
    // coloured.
    QTest::newRow("overlapping words merge, case ignored")
        << QStringLiteral("XabcX") << QStringList{QStringLiteral("ab"), QStringLiteral("BC")} << false
        << QStringLiteral("abc");
    QTest::newRow("green on a selected row")
        << QStringLiteral("XabcX") << QStringList{QStringLiteral("ABC")} << true << QStringLiteral("abc");
    QTest::newRow("no hit") << QStringLiteral("XabcX") << QStringList{QStringLiteral("zz")} << false << QString();
    // The word lies beyond the point where the 60 letters are cut, so nothing red may appear, not
    // even on the ellipsis.
    QTest::newRow("hit in the cut part is not shown")
        << QStringLiteral("Some ") + QString(60, QLatin1Char('H')) + QStringLiteral(" hidden")
        << QStringList{QStringLiteral("hidden")} << false << QString();
    QTest::newRow("the ellipsis only when asked for")
        << QStringLiteral("Some ") + QString(60, QLatin1Char('H')) << QStringList{QString(QChar(0x2026))} << false
        << QString(QChar(0x2026));
}

void tst_AdvancedItemDelegate::highlights()
{
    QFETCH(QString, text);
    QFETCH(QStringList, words);
    QFETCH(bool, selected);
    QFETCH(QString, hit);

    Fixture f;
    f.item(0, 1)->setText(text);
    f.item(0, 1)->setData(words, AdvancedItemDelegate::HighlightsRole);
    if (selected)
        f.view.selectRow(0);
    const QImage image = f.grab();

    const QRect t = f.text(0, 1);
    const QFontMetrics fm = metrics();
    const QString shown = fm.elidedText(text, Qt::ElideRight, t.width());
    // Without a hit the limits stay reversed, so the loop below takes every x as outside the hit
    // and fails on any highlighted pixel. They can take the - 1 and + 1 there without overflow.
    int hitLeft = INT_MAX, hitRight = INT_MIN;
    if (!hit.isEmpty()) {
        const int at = shown.indexOf(hit);
        QVERIFY(at >= 0);
        hitLeft = t.left() + fm.horizontalAdvance(shown.left(at));
        hitRight = t.left() + fm.horizontalAdvance(shown.left(at + hit.size())) - 1;
    }

    const Ink ink = inkIn(image, f.inside(0, 1), selected ? Highlight : Base);
    QVERIFY(!ink.isEmpty());
    auto inHighlight = selected ? greenish : reddish;
    int highlighted = 0;
    int plain = 0;
    for (const QPoint &p : ink.points) {
        const QRgb pixel = image.pixel(p);
        // A highlighted pixel must lie within the hit, give or take one pixel for smoothing. Ink
        // within the hit that is not clearly the highlight colour, such as a smoothed edge, is
        // passed over.
        if (inHighlight(pixel)) {
            ++highlighted;
            QVERIFY2(p.x() >= hitLeft - 1 && p.x() <= hitRight + 1,
                     qPrintable(QStringLiteral("highlight at x %1").arg(p.x())));
        } else if (p.x() < hitLeft - 1 || p.x() > hitRight + 1) {
            QVERIFY(!reddish(pixel) && !greenish(pixel));
            ++plain;
        }
    }
    QCOMPARE(highlighted > 0, !hit.isEmpty());
    QVERIFY(plain > 0);
}

void tst_AdvancedItemDelegate::opacity_data()
{
    QTest::addColumn<QVariant>("opacity");
    QTest::addColumn<int>("darkest");

    QTest::newRow("no role: opaque") << QVariant() << 0;
    // Black over white at opacity a leaves 255 * (1 - a): 127.5 for a half and 191.25 for a
    // quarter, rounded to 128 and 191.
    QTest::newRow("half") << QVariant(0.5) << 128;
    QTest::newRow("quarter") << QVariant(0.25) << 191;
}

void tst_AdvancedItemDelegate::opacity()
{
    QFETCH(QVariant, opacity);
    QFETCH(int, darkest);

    Fixture f;
    // Column 0 holds a text without a marker and column 2 a marker without a text, so fading is
    // checked for both kinds of content.
    f.item(0, 0)->setText(QStringLiteral("HIH"));
    f.item(0, 2)->setData(QStringLiteral("H"), AdvancedItemDelegate::MarkerRole);
    for (int column : {0, 2})
        if (opacity.isValid())
            f.item(0, column)->setData(opacity, AdvancedItemDelegate::OpacityRole);

    const QImage image = f.grab();
    for (int column : {0, 2}) {
        const Ink ink = inkIn(image, f.inside(0, column), Base);
        QVERIFY(!ink.isEmpty());
        QVERIFY2(qAbs(qRed(ink.strongest) - darkest) <= 4, qPrintable(QColor(ink.strongest).name()));
        // Lines are drawn before the content and are not faded.
        QCOMPARE(QColor(image.pixel(f.cell(0, column).left() + 2, f.cell(0, column).bottom())), Border);
    }
}

void tst_AdvancedItemDelegate::markerAtTheRightEnd()
{
    Fixture f;
    const QString marker = QStringLiteral("M");
    f.item(0, 1)->setText(QString(40, QLatin1Char('H')));
    f.item(0, 1)->setData(marker, AdvancedItemDelegate::MarkerRole);
    // Row 2 rather than row 1, whose stripe would not match the Base background given to inkIn().
    f.item(2, 1)->setData(marker, AdvancedItemDelegate::MarkerRole);
    const QImage image = f.grab();

    const QFontMetrics fm = metrics();
    const QRect t = f.text(0, 1);
    const int rightMargin = f.view.preferedTextMargins().right();
    // The marker ends flush with the text rectangle, and the text stops one right margin before
    // it. With an M 10 pixels wide, the marker would start at 267 - 10 + 1 = 258 and the text
    // would end at 258 - 12 = 246.
    const int markerLeft = t.right() - fm.horizontalAdvance(marker) + 1;
    const int textRight = markerLeft - rightMargin;

    const Ink all = inkIn(image, f.inside(0, 1), Base);
    const Ink markerInk = inkIn(image, QRect(QPoint(markerLeft - 1, t.top()), QPoint(t.right() + 1, t.bottom())), Base);
    const Ink textInk = inkIn(image, QRect(QPoint(t.left(), t.top()), QPoint(textRight + 1, t.bottom())), Base);
    QVERIFY(!markerInk.isEmpty());
    QVERIFY(!textInk.isEmpty());
    // The two areas do not overlap, so equal counts mean that the cell has no ink outside them,
    // the gap between text and marker included.
    QCOMPARE(markerInk.points.size() + textInk.points.size(), all.points.size());
    // The elided text runs up to its own right edge, a margin before the marker.
    QVERIFY2(textInk.right >= textRight - fm.horizontalAdvance(QStringLiteral("H")) - 2,
             qPrintable(QString::number(textInk.right)));
    QVERIFY(markerInk.left >= textRight + 2);

    // A marker without text sits at the same place.
    const Ink alone = inkIn(image, f.inside(2, 1), Base);
    // Maps row 2 onto row 0, so that the lone marker's topmost ink can be held against the same
    // text rectangle.
    const int shift = f.cell(2, 1).top() - f.cell(0, 1).top();
    QCOMPARE(alone.left, markerInk.left);
    QCOMPARE(alone.right, markerInk.right);
    QVERIFY(!alone.isEmpty() && alone.points.first().y() - shift >= t.top());
}

QTEST_MAIN(tst_AdvancedItemDelegate)
#include "tst_AdvancedItemDelegate.moc"
