/*
 * Compares the table view's row metrics, painted pixels, header and saved header state with values
 * worked out from a known font and palette. initTestCase() sets the application font and insists
 * on a font height of 15, which makes rows 26 high; the pixel arithmetic of the later tests rests
 * on that. Painting tests use a fixture that shows a view of fixed size and returns images in
 * viewport coordinates, so a row or column position translates directly into a pixel to read.
 */
#include "widgets/AdvancedHeaderViewStyle.h"
#include "widgets/AdvancedItemDelegate.h"
#include "widgets/AdvancedItemView.h"

#include "WidgetTestSupport.h"

#include <QApplication>
#include <QHeaderView>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

namespace {

// Rules are compared with this exact colour. Unlike the two below it is not put into the palette,
// so the view has to arrive at it by itself.
const QColor Border(224, 224, 224);
// A tinted colour, far from Base and Border, so that stripes and header fill derived from it
// cannot be mistaken for plain cells or rules.
const QColor Window(200, 180, 160);
const QColor Base(255, 255, 255);

QString describe(QRgb pixel, int x, int y)
{
    return QStringLiteral("pixel (%1, %2) is %3").arg(x).arg(y).arg(QColor(pixel).name());
}

// A table of 3 columns 100, 120 and 80 wide in a 420 x 320 view.
class Fixture
{
public:
    // A negative row count leaves the view without a model, while 0 still gives a model with three
    // columns, so the two cases differ in whether there are sections to rule.
    explicit Fixture(int rows)
    {
        if (rows >= 0) {
            model.reset(new QStandardItemModel(rows, 3));
            model->setHorizontalHeaderLabels({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
        }
        QPalette palette = view.palette();
        palette.setColor(QPalette::Window, Window);
        palette.setColor(QPalette::Base, Base);
        view.setPalette(palette);
        if (model) {
            view.setModel(model.data());
            // The sections cover x 0 to 99, 100 to 219 and 220 to 299, which leaves a strip
            // without columns on the right of the viewport.
            view.horizontalHeader()->resizeSection(0, 100);
            view.horizontalHeader()->resizeSection(1, 120);
            view.horizontalHeader()->resizeSection(2, 80);
        }
        view.resize(420, 320);
        view.show();
        // An unexposed window gives a warning and the test carries on, so look for this message
        // first when pixel checks fail.
        if (!QTest::qWaitForWindowExposed(&view))
            qWarning("table not exposed");
    }

    QImage grab() { return grabImage(view.viewport(), QImage::Format_RGB32); }

    // Renders only the region, as a partial repaint does; pixels keep their
    // viewport positions.
    QImage render(const QRect &region)
    {
        QImage image(view.viewport()->size(), QImage::Format_RGB32);
        // A colour the view does not use: pixels that the render call fails to paint stay magenta
        // and show up in the comparison with the full image.
        image.fill(Qt::magenta);
        // QWidget::render() puts the region's top left corner at the target offset, so passing
        // that same corner keeps the coordinates unshifted.
        view.viewport()->render(&image, region.topLeft(), QRegion(region), QWidget::DrawWindowBackground);
        return image;
    }

    // Declared before the view so that it is destroyed after it; setModel() does not take
    // ownership.
    QScopedPointer<QStandardItemModel> model;
    AdvancedItemView view;
};

} // namespace

class tst_AdvancedItemView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void rowHeightFromFont_data();
    void rowHeightFromFont();
    void setUp();
    void settersReachRowsButNotHeader();
    void stripesBelowLastRow_data();
    void stripesBelowLastRow();
    void partialRepaintKeepsParity_data();
    void partialRepaintKeepsParity();
    void headerSections_data();
    void headerSections();
    void marginsMoveCellTextNotHeaderLabels();
    void headerState_data();
    void headerState();

private:
    // The 12 pixel font shared by the tests; rowHeightFromFont() replaces it for a while and puts
    // it back.
    QFont m_font;
};

void tst_AdvancedItemView::initTestCase()
{
    m_font = testFont(12);
    QApplication::setFont(m_font);
    // Fails early where the font has other metrics, since the literal 26 (15 * 1.75 = 26.25,
    // truncated) used further down would then be wrong.
    QCOMPARE(QFontMetrics(m_font).height(), 15);
}

void tst_AdvancedItemView::rowHeightFromFont_data()
{
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<int>("fontHeight");
    QTest::addColumn<int>("rowHeight");

    QTest::newRow("height 15") << 12 << 15 << 26; // 26.25 truncated
    // Tells truncation from rounding: 17 * 1.75 = 29.75 would round to 30.
    QTest::newRow("height 17") << 14 << 17 << 29; // 29.75 truncated
    QTest::newRow("height 13") << 10 << 13 << 22; // 22.75 truncated
}

void tst_AdvancedItemView::rowHeightFromFont()
{
    QFETCH(int, pixelSize);
    QFETCH(int, fontHeight);
    QFETCH(int, rowHeight);

    QFont font = m_font;
    font.setPixelSize(pixelSize);
    // Has to happen before the view is built, as the expected height is read from a freshly
    // constructed view with no setter called.
    QApplication::setFont(font);
    QCOMPARE(QFontMetrics(font).height(), fontHeight);
    {
        AdvancedItemView view;
        QStandardItemModel model(2, 1);
        view.setModel(&model);
        QCOMPARE(view.preferedRowHeight(), rowHeight);
        QCOMPARE(view.verticalHeader()->defaultSectionSize(), rowHeight);
        // Asks for an actual row as well, because a correct default section size alone does not
        // show that the model's rows took it.
        QCOMPARE(view.rowHeight(1), rowHeight);
        auto *style = dynamic_cast<AdvancedHeaderViewStyle *>(view.horizontalHeader()->style());
        QVERIFY(style);
        QCOMPARE(style->rowHeight(), rowHeight);
    }
    QApplication::setFont(m_font);
}

void tst_AdvancedItemView::setUp()
{
    AdvancedItemView view;
    QCOMPARE(view.preferedTextMargins(), QMargins(6, 6, 12, 6));
    QVERIFY(!view.showGrid());
    QVERIFY(!view.alternatingRowColors());
    QCOMPARE(view.editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(view.selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(view.verticalScrollMode(), QAbstractItemView::ScrollPerItem);
    // Uses isHidden() because the view is not shown here: isVisible() would be false for both
    // headers and could not tell them apart.
    QVERIFY(view.verticalHeader()->isHidden());
    QVERIFY(!view.horizontalHeader()->isHidden());
    QVERIFY(!view.horizontalHeader()->sectionsMovable());
    QCOMPARE(view.horizontalHeader()->font().toString(), m_font.toString());

    auto *delegate = dynamic_cast<AdvancedItemDelegate *>(view.itemDelegate());
    QVERIFY(delegate);
    QCOMPARE(delegate->parent(), &view);

    QPointer<QStyle> style = view.horizontalHeader()->style();
    QVERIFY(dynamic_cast<AdvancedHeaderViewStyle *>(style.data()));
    // QWidget::setStyle() does not take ownership, so the parent is what ties the style's lifetime
    // to the header.
    QCOMPARE(style->parent(), view.horizontalHeader());
    QCOMPARE(static_cast<AdvancedHeaderViewStyle *>(style.data())->textMargins(), QMargins(6, 6, 12, 6));
    // The view's own style is untouched.
    QVERIFY(view.style() != style);
}

void tst_AdvancedItemView::settersReachRowsButNotHeader()
{
    Fixture f(3);
    // The pointer is fetched before the setters run, and the last two checks read the header
    // style's own values through it: changing the view's row height and margins must leave 26 and
    // the default margins there.
    auto *style = static_cast<AdvancedHeaderViewStyle *>(f.view.horizontalHeader()->style());
    f.view.setPreferedRowHeight(40);
    QCOMPARE(f.view.preferedRowHeight(), 40);
    QCOMPARE(f.view.rowHeight(2), 40);
    f.view.setPreferedTextMargins(QMargins(1, 2, 3, 4));
    QCOMPARE(f.view.preferedTextMargins(), QMargins(1, 2, 3, 4));
    QCOMPARE(style->rowHeight(), 26);
    QCOMPARE(style->textMargins(), QMargins(6, 6, 12, 6));
}

void tst_AdvancedItemView::stripesBelowLastRow_data()
{
    QTest::addColumn<int>("rows"); // -1: no model
    QTest::addColumn<int>("hiddenColumn");
    QTest::addColumn<bool>("stretchLast");

    // Three and four rows put the end of the data on both parities: the first continued row is row
    // 3, striped, in one case and row 4, plain, in the other.
    QTest::newRow("3 rows") << 3 << -1 << false;
    QTest::newRow("4 rows") << 4 << -1 << false;
    QTest::newRow("3 rows, first column hidden") << 3 << 0 << false;
    QTest::newRow("3 rows, middle column hidden") << 3 << 1 << false;
    // Stretching moves the last section's right edge onto the viewport's last pixel column, the
    // one place where a column line is expected to be missing.
    QTest::newRow("3 rows, last column at the edge") << 3 << -1 << true;
    QTest::newRow("no rows") << 0 << -1 << false;
    QTest::newRow("no rows, last column at the edge") << 0 << -1 << true;
    QTest::newRow("no model") << -1 << -1 << false;
}

void tst_AdvancedItemView::stripesBelowLastRow()
{
    QFETCH(int, rows);
    QFETCH(int, hiddenColumn);
    QFETCH(bool, stretchLast);

    Fixture f(rows);
    if (hiddenColumn >= 0)
        f.view.setColumnHidden(hiddenColumn, true);
    f.view.horizontalHeader()->setStretchLastSection(stretchLast);
    const QImage image = f.grab();
    const int h = f.view.preferedRowHeight();
    QCOMPARE(h, 26);
    const int width = image.width();
    const int height = image.height();
    // For Window (200, 180, 160) this raises the brightness by 6 percent, giving about (212, 191,
    // 170).
    const QColor stripe = Window.lighter(106);
    const int dataRows = qMax(rows, 0);
    const int dataBottom = dataRows * h; // first line below the data

    // Rows, data and continued: odd rows striped, every row ruled at its bottom.
    for (int k = 0; k * h < height; ++k) {
        const bool below = k >= dataRows;
        // Column interiors, and for the continued rows also the far right.
        QVector<int> xs{30, 150};
        // Data rows end at x 299 unless the last column is stretched, so the far right is sampled
        // only where a stripe has to reach it. Staying 2 pixels short of the edge avoids the
        // border column.
        if (below || stretchLast)
            xs << width - 3;
        // Row 3, for example, spans y 78 to 103: its middle is 91 and its rule lies at 103. The
        // bounds checks here and below skip what the viewport cuts off from the last row.
        const int middle = k * h + h / 2;
        if (middle < height) {
            for (int x : xs) {
                const QRgb pixel = image.pixel(x, middle);
                // Parity counts from the top of the table, not from the end of the data, so
                // stripes must run on without a break. Plain rows have to match Base exactly,
                // while the computed stripe colour gets a tolerance of 1.
                const bool ok = k % 2 == 1 ? near(pixel, stripe, 1) : pixel == Base.rgb();
                QVERIFY2(ok, qPrintable(QStringLiteral("row %1: ").arg(k) + describe(pixel, x, middle)));
            }
        }
        const int line = k * h + h - 1;
        if (line < height) {
            for (int x : xs)
                QVERIFY2(image.pixel(x, line) == Border.rgb(),
                         qPrintable(QStringLiteral("row %1 line: ").arg(k) + describe(image.pixel(x, line), x, line)));
        }
    }

    // Column lines below the data at every visible section's right edge,
    // except at the viewport's right edge.
    QVector<int> edges;
    // Without a model there are no sections to ask about, and the list stays empty.
    if (f.model) {
        const QHeaderView *header = f.view.horizontalHeader();
        for (int section = 0; section < 3; ++section)
            if (!header->isSectionHidden(section))
                edges << header->sectionViewportPosition(section) + header->sectionSize(section) - 1;
    }
    const int expectedEdges = !f.model ? 0 : (hiddenColumn >= 0 ? 2 : 3);
    // Keeps the loop below from passing merely because no edges were collected. With three
    // visible, unstretched sections they are 99, 219 and 299.
    QCOMPARE(edges.size(), expectedEdges);
    QCOMPARE(!edges.isEmpty() && edges.last() == width - 1, stretchLast);
    // Steps of 7 share no factor with the row height of 26, so the samples fall on varying offsets
    // within the rows. From y 78 the eleventh step gives 155, the rule of row 5, which is skipped
    // because it has the border colour at any x.
    for (int y = dataBottom; y < height; y += 7) {
        if (y % h == h - 1)
            continue; // a row line
        for (int x : edges) {
            const bool ruled = x < width - 1;
            QVERIFY2((image.pixel(x, y) == Border.rgb()) == ruled, qPrintable(describe(image.pixel(x, y), x, y)));
            // The pixel to the right must differ, which pins the line to a width of one pixel; x +
            // 1 is inside the image because ruled excludes the last column.
            if (ruled)
                QVERIFY2(image.pixel(x + 1, y) != Border.rgb(), qPrintable(describe(image.pixel(x + 1, y), x + 1, y)));
        }
    }
    // Nowhere else a column line: the far right of a continued row is plain.
    if (!stretchLast && dataBottom + h / 2 < height)
        QVERIFY(image.pixel(width - 3, dataBottom + h / 2) != Border.rgb());
}

void tst_AdvancedItemView::partialRepaintKeepsParity_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QRect>("region");

    // Must equal the view's row height under the 12 pixel font, since the regions are meant to cut
    // through particular rows.
    const int h = 26;
    for (int rows : {-1, 0, 3}) {
        const QByteArray name = rows < 0 ? "no model" : QByteArray::number(rows) + " rows";
        // Starts at y 113, inside row 4. Painting that counted rows from the top of the exposed
        // region instead of the table would swap the stripes here. The height of 1000 overshoots
        // and is clipped in the test.
        QTest::newRow(name + ", from the middle of row 4 down") << rows << QRect(0, 4 * h + 9, 300, 1000);
        QTest::newRow(name + ", down to the middle of row 5") << rows << QRect(0, 0, 300, 5 * h + 11);
        // Covers y 133 to 189, so it begins inside row 5 and ends inside row 7, with both cut.
        QTest::newRow(name + ", a band from row 5 to row 7") << rows << QRect(40, 5 * h + 3, 200, 2 * h + 5);
        QTest::newRow(name + ", one pixel line") << rows << QRect(0, 7 * h + 12, 400, 1);
    }
}

void tst_AdvancedItemView::partialRepaintKeepsParity()
{
    QFETCH(int, rows);
    QFETCH(QRect, region);

    Fixture f(rows);
    const QImage full = f.grab();
    // Clips to the viewport, which keeps the pixel reads below within both images.
    const QRect area = region.intersected(full.rect());
    const QImage partial = f.render(area);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb expected = full.pixel(x, y);
            if (!near(partial.pixel(x, y), QColor(expected), 1))
                QFAIL(qPrintable(describe(partial.pixel(x, y), x, y) + QStringLiteral(", fully painted ")
                                 + QColor(expected).name()));
        }
    }
}

void tst_AdvancedItemView::headerSections_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("hiddenColumn");
    QTest::addColumn<QVector<bool>>("rightLines"); // per logical section

    // The last visible section goes without a right line if others stand before it, but a lone
    // section has one. Entries of hidden sections are not read.
    QTest::newRow("three sections") << 3 << -1 << QVector<bool>{true, true, false};
    QTest::newRow("last one hidden") << 3 << 2 << QVector<bool>{true, false, false};
    QTest::newRow("first one hidden") << 3 << 0 << QVector<bool>{false, true, false};
    QTest::newRow("only section") << 1 << -1 << QVector<bool>{true};
}

void tst_AdvancedItemView::headerSections()
{
    QFETCH(int, columns);
    QFETCH(int, hiddenColumn);
    QFETCH(QVector<bool>, rightLines);

    Fixture f(2);
    // Runs before the resizing, as the model starts with three columns and the single-section case
    // needs the surplus removed.
    f.model->setColumnCount(columns);
    QHeaderView *header = f.view.horizontalHeader();
    for (int section = 0; section < columns; ++section)
        header->resizeSection(section, 100 + 20 * section);
    if (hiddenColumn >= 0)
        f.view.setColumnHidden(hiddenColumn, true);

    const QImage image = grabImage(header, QImage::Format_RGB32);
    // The lowest pixel line is a rule across the full width of each visible section, so the checks
    // of right edges and fill stop above it.
    const int bottom = image.height() - 1;
    QVERIFY(header->height() >= f.view.preferedRowHeight());
    const QColor fill = Window.lighter(105);
    for (int section = 0; section < columns; ++section) {
        if (header->isSectionHidden(section))
            continue;
        const int left = header->sectionViewportPosition(section);
        const int right = left + header->sectionSize(section) - 1;
        for (int x = left; x <= right; ++x)
            QVERIFY2(image.pixel(x, bottom) == Border.rgb(), qPrintable(describe(image.pixel(x, bottom), x, bottom)));
        for (int y = 0; y < bottom; ++y) {
            const QRgb pixel = image.pixel(right, y);
            if (rightLines.at(section))
                QVERIFY2(pixel == Border.rgb(), qPrintable(describe(pixel, right, y)));
            else
                QVERIFY2(near(pixel, fill, 1), qPrintable(describe(pixel, right, y)));
        }
        // The noise-textured fill, away from the label.
        for (int y = 0; y < 4; ++y)
            for (int x = left; x < left + 4; ++x)
                QVERIFY2(near(image.pixel(x, y), fill, 1), qPrintable(describe(image.pixel(x, y), x, y)));
    }
}

void tst_AdvancedItemView::marginsMoveCellTextNotHeaderLabels()
{
    Fixture f(1);
    f.model->setItem(0, 0, new QStandardItem(QStringLiteral("HIH")));
    QHeaderView *header = f.view.horizontalHeader();
    const QImage headerBefore = header->grab().toImage();

    // Scans the cell column by column from the left and returns the offset of the first dark
    // pixel, or -1 if there is none. The threshold of 128 passes over the white background (255)
    // and the rules (224).
    auto firstInk = [&] {
        const QImage image = f.grab();
        const QRect cell = f.view.visualRect(f.model->index(0, 0));
        for (int x = cell.left(); x < cell.right(); ++x)
            for (int y = cell.top(); y < cell.bottom(); ++y)
                if (qRed(image.pixel(x, y)) < 128)
                    return x - cell.left();
        return -1;
    };
    const int before = firstInk();
    // The default left margin is 6; one pixel either way allows for the blank space a glyph may
    // have beside its stem.
    QVERIFY(qAbs(before - 6) <= 1);

    f.view.setPreferedTextMargins(QMargins(30, 6, 12, 6));
    // The left margin grows from 6 to 30, so the text has to move by exactly 24.
    QCOMPARE(firstInk(), before + 24);
    QCOMPARE(header->grab().toImage(), headerBefore);
}

void tst_AdvancedItemView::headerState_data()
{
    QTest::addColumn<QByteArray>("state"); // empty: taken from a configured view
    QTest::addColumn<bool>("applies");

    QTest::newRow("saved state") << QByteArray() << true;
    QTest::newRow("empty bytes") << QByteArray("") << false;
    QTest::newRow("foreign bytes") << QByteArray("not a header state at all") << false;
}

void tst_AdvancedItemView::headerState()
{
    QFETCH(QByteArray, state);
    QFETCH(bool, applies);

    if (applies) {
        Fixture source(2);
        QHeaderView *header = source.view.horizontalHeader();
        // Both widths differ from the 100 and 80 that the fixture sets, so a restore that did
        // nothing would be noticed.
        header->resizeSection(0, 55);
        header->resizeSection(2, 95);
        source.view.setColumnHidden(1, true);
        state = source.view.saveHeaderState();
        QVERIFY(!state.isEmpty());
    }

    Fixture f(2);
    QSignalSpy restored(&f.view, &AdvancedItemView::headerStateRestored);
    f.view.restoreHeaderState(state);
    // The signal is expected once in every case, including bytes that cannot be applied, so
    // receivers cannot take it as proof of success.
    QCOMPARE(restored.count(), 1);
    const QHeaderView *header = f.view.horizontalHeader();
    // Rejected bytes must leave the fixture's layout as it was. Section 1 is checked by its hidden
    // flag alone, as a hidden section reports size 0.
    QCOMPARE(header->sectionSize(0), applies ? 55 : 100);
    QCOMPARE(header->isSectionHidden(1), applies);
    QCOMPARE(header->sectionSize(2), applies ? 95 : 80);
}

QTEST_MAIN(tst_AdvancedItemView)
#include "tst_AdvancedItemView.moc"
