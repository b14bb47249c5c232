/*
 * Tests the drawing helpers: noisy fill and gradient brushes, tinted pixmaps and icons, text
 * colours, letter badges and highlighted text. Most checks read pixels back from the result, with
 * small tolerances for noise and rounding, while equal cache keys show that a repeated request
 * returns the same stored picture. A message handler installed for the whole run collects Qt
 * warnings, and the list is emptied before each test row, so a test can also demand that
 * degenerate input causes none.
 */
#include "widgets/PaintingFunctions.h"

#include "WidgetTestSupport.h"

#include <QApplication>
#include <QPainter>
#include <QtTest>

namespace {

QStringList capturedWarnings;
QtMessageHandler previousHandler = nullptr;

void captureWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Other message types are not collected, but every message is still passed on to the earlier
    // handler, so the normal test output is kept.
    if (type == QtWarningMsg || type == QtCriticalMsg)
        capturedWarnings << message;
    if (previousHandler)
        previousHandler(type, context, message);
}

// Allows the brush noise of one step up or down in a channel, and is reused for badge colours.
bool withinOne(int value, int centre)
{
    return qAbs(value - centre) <= 1;
}

// The white glyph pixels of a badge, so that two badges of different fill
// colours can be compared by the letter they show.
QImage whiteMask(const QPixmap &pixmap)
{
    // A fixed 32-bit format makes the mask independent of how the platform stores pixmaps.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QImage mask(image.size(), QImage::Format_Mono);
    mask.fill(0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The high threshold leaves out the softened edge pixels of a glyph, whose colour is
            // mixed with the fill.
            if (c.red() > 235 && c.green() > 235 && c.blue() > 235)
                mask.setPixel(x, y, 1);
        }
    return mask;
}

int countSet(const QImage &mask)
{
    // A mono image has pixel indexes 0 and 1 only, so their sum is the number of marked pixels.
    int count = 0;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            count += mask.pixelIndex(x, y);
    return count;
}

} // namespace

class tst_PaintingFunctions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setTestApplicationFont(13);
        // The returned handler must be kept: messages are forwarded to it, and it is put back when
        // the tests end.
        previousHandler = qInstallMessageHandler(captureWarnings);
    }

    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    // Runs before every data row as well, so one row's warnings cannot fail the next.
    void init() { capturedWarnings.clear(); }

    void noisedBrushStaysWithinOneOfTheColour_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::newRow("mid grey") << QColor(128, 128, 128);
        // A channel at 0 can only move up and one at 255 only down, so noise that wrapped around
        // would show as a jump of 255.
        QTest::newRow("black, one-sided noise") << QColor(0, 0, 0);
        QTest::newRow("white, one-sided noise") << QColor(255, 255, 255);
        QTest::newRow("mixed extremes") << QColor(0, 255, 17);
        QTest::newRow("translucent") << QColor(40, 90, 200, 100);
        // The colour channels are still compared at alpha 0, which works only because the texture
        // is not stored premultiplied.
        QTest::newRow("transparent") << QColor(10, 20, 30, 0);
    }

    void noisedBrushStaysWithinOneOfTheColour()
    {
        QFETCH(QColor, color);
        const QBrush brush = colorNoisedBrush(color);
        QCOMPARE(brush.style(), Qt::TexturePattern);
        const QImage image = brush.textureImage();
        QCOMPARE(image.size(), QSize(100, 100));
        QCOMPARE(image.format(), QImage::Format_ARGB32);

        // Staying within one step would also hold for a flat texture, so at least one pixel must
        // differ from the first.
        bool varies = false;
        const QRgb firstPixel = image.pixel(0, 0);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                QVERIFY(withinOne(qRed(pixel), color.red()));
                QVERIFY(withinOne(qGreen(pixel), color.green()));
                QVERIFY(withinOne(qBlue(pixel), color.blue()));
                QCOMPARE(qAlpha(pixel), color.alpha());
                varies = varies || pixel != firstPixel;
            }
        }
        QVERIFY2(varies, "the texture carries no noise");
    }

    void noisedBrushIsPureAndCached()
    {
        const QColor color(12, 200, 99);
        const QImage first = colorNoisedBrush(color).textureImage();
        const QImage second = colorNoisedBrush(color).textureImage();
        QCOMPARE(first, second);
        // Equal keys mean that both images share the same pixel data, which is stronger than
        // having equal contents.
        QCOMPARE(first.cacheKey(), second.cacheKey());

        // The same texture is the same whatever was generated in between.
        colorNoisedBrush(QColor(1, 2, 3));
        QCOMPARE(colorNoisedBrush(QColor(12, 200, 99)).textureImage(), first);
    }

    void noisedBrushKeysOnAlpha()
    {
        // The two colours differ in alpha alone. If the lookup ignored alpha, the second call
        // would return the first texture and show 255 where 128 is due.
        const QImage opaque = colorNoisedBrush(QColor(70, 80, 90, 255)).textureImage();
        const QImage translucent = colorNoisedBrush(QColor(70, 80, 90, 128)).textureImage();
        QCOMPARE(qAlpha(opaque.pixel(5, 5)), 255);
        QCOMPARE(qAlpha(translucent.pixel(5, 5)), 128);
    }

    void gradientSizes_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<QSize>("size");
        // A default QSize is invalid and counts as empty, so this row and the next one expect no
        // texture at all.
        QTest::newRow("negative") << -3 << QSize();
        QTest::newRow("zero") << 0 << QSize();
        QTest::newRow("one") << 1 << QSize(100, 1);
        QTest::newRow("two") << 2 << QSize(100, 2);
        QTest::newRow("sixty") << 60 << QSize(100, 60);
    }

    void gradientSizes()
    {
        QFETCH(int, height);
        QFETCH(QSize, size);
        const QColor from(250, 10, 10);
        const QColor to(10, 10, 250);
        const QImage image = gradientNoisedBrush(from, to, height).textureImage();
        if (size.isEmpty()) {
            // Either form of an empty result is accepted.
            QVERIFY(image.isNull() || image.size().isEmpty());
        } else {
            QCOMPARE(image.size(), size);
        }
        // One row leaves no distance over which to blend, an edge case for any division by height
        // minus one.
        if (height == 1) {
            // A single row is the start colour with the faint noise only.
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, 0);
                QVERIFY(withinOne(qRed(pixel), from.red()));
                QVERIFY(withinOne(qGreen(pixel), from.green()));
                QVERIFY(withinOne(qBlue(pixel), from.blue()));
            }
        }
        // Painting on a null image makes Qt print warnings, so this catches a brush that tries to
        // draw when the height is zero or negative.
        QVERIFY2(capturedWarnings.isEmpty(), qPrintable(capturedWarnings.join(QLatin1Char('\n'))));
    }

    void gradientRunsFromTopToBottom()
    {
        const QColor from(200, 40, 40, 255);
        const QColor to(40, 40, 200, 55);
        const int height = 80;
        const QBrush brush = gradientNoisedBrush(from, to, height);
        const QImage image = brush.textureImage();
        // Equal arguments must give an equal picture, so the jitter may not change from call to
        // call.
        QCOMPARE(gradientNoisedBrush(from, to, height).textureImage(), image);

        // Averaging a whole row smooths out the jitter of single pixels.
        auto averageRed = [&](int row) {
            int sum = 0;
            for (int x = 0; x < image.width(); ++x)
                sum += qRed(image.pixel(x, row));
            return sum / image.width();
        };
        // Jitter moves the blend by at most five rows, so the ends stay close
        // to their colours and the middle is near the mean.
        QVERIFY(averageRed(0) > 185);
        // Red falls by 160 over 80 rows, about 2 per row. Five rows of jitter shift it by about
        // 10, so the top stays near 190 or above and the bottom near 50 or below.
        QVERIFY(averageRed(height - 1) < 55);
        QVERIFY(qAbs(averageRed(height / 2) - 120) < 15);
        // Single pixels are enough for alpha: it falls by 200 over 80 rows, or 2.5 per row, so
        // five rows of jitter cost about 12.5, within the limit of 20.
        QVERIFY(qAbs(qAlpha(image.pixel(3, 0)) - 255) <= 20);
        QVERIFY(qAbs(qAlpha(image.pixel(3, height - 1)) - 55) <= 20);
    }

    void coloredKeepsCoverage()
    {
        // Row 2 is fully opaque and row 5 climbs from alpha 0 to 240 in steps of 16, while the
        // other rows stay transparent. Tinting has to replace the colours and keep this pattern.
        QImage source(16, 8, QImage::Format_ARGB32);
        source.fill(Qt::transparent);
        for (int x = 0; x < 16; ++x) {
            source.setPixel(x, 2, qRgba(10, 200, 30, 255));
            source.setPixel(x, 5, qRgba(250, 250, 250, 16 * x));
        }
        const QPixmap pixmap = QPixmap::fromImage(source);
        const QColor tint(200, 0, 100);
        const QImage colored = getColored(pixmap, tint).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(colored.size(), source.size());
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 16; ++x) {
                const QRgb in = source.pixel(x, y);
                const QRgb out = colored.pixel(x, y);
                QVERIFY2(qAbs(qAlpha(out) - qAlpha(in)) <= 1, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
                // Premultiplied storage rounds colours more coarsely as alpha falls. At 64 one
                // stored step is worth about 255 / 64, or 4, which is the tolerance used here, so
                // fainter pixels are checked for alpha only.
                if (qAlpha(in) >= 64) {
                    QVERIFY(qAbs(qRed(out) - tint.red()) <= 4);
                    QVERIFY(qAbs(qGreen(out) - tint.green()) <= 4);
                    QVERIFY(qAbs(qBlue(out) - tint.blue()) <= 4);
                }
            }
        }

        // The key holds the colour without alpha: the first result serves both.
        const QPixmap again = getColored(pixmap, QColor(200, 0, 100, 50));
        QCOMPARE(again.cacheKey(), getColored(pixmap, tint).cacheKey());

        // A null pixmap must come back as null, and without any warning from Qt.
        QVERIFY(getColored(QPixmap(), tint).isNull());
        QVERIFY(capturedWarnings.isEmpty());
    }

    void coloredIconScales()
    {
        QPixmap pixmap(10, 20);
        pixmap.fill(Qt::black);
        // The source is 10 by 20, so the result must take the requested size exactly and not keep
        // the proportions.
        const QPixmap icon = getColoredIcon(pixmap, Qt::red, QSize(33, 7));
        QCOMPARE(icon.size(), QSize(33, 7));
        QCOMPARE(icon.toImage().pixelColor(16, 3), QColor(Qt::red));
        QCOMPARE(getColoredIcon(pixmap, Qt::red, QSize(33, 7)).cacheKey(), icon.cacheKey());
        // One zero side is enough to make the size empty and the icon null.
        QVERIFY(getColoredIcon(pixmap, Qt::red, QSize(0, 7)).isNull());
    }

    void coloredFromFileIsCachedAcrossLoads()
    {
        // The directory and its contents are deleted when this object goes out of scope.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("mark.png"));
        QImage image(6, 6, QImage::Format_ARGB32);
        image.fill(qRgba(0, 0, 0, 255));
        QVERIFY(image.save(path));

        const QPixmap first = getColored(path, Qt::blue);
        QCOMPARE(first.size(), QSize(6, 6));
        QCOMPARE(first.toImage().pixelColor(2, 2), QColor(Qt::blue));
        // The same path and colour must give the stored pixmap again, not an equal one made anew.
        QCOMPARE(getColored(path, Qt::blue).cacheKey(), first.cacheKey());
        QCOMPARE(getColoredIcon(path, Qt::blue, QSize(3, 3)).size(), QSize(3, 3));
        // A file that cannot be loaded gives a null pixmap.
        QVERIFY(getColored(dir.filePath(QStringLiteral("missing.png")), Qt::blue).isNull());
    }

    void textColor_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("hue");
        // Hues from the SHA-1 of the UTF-8 text, worked out independently.
        QTest::newRow("name") << QStringLiteral("Kelvatrone") << 260;
        QTest::newRow("empty") << QString() << 250;
        // The accented letter takes two bytes in UTF-8 but one in Latin-1, so hashing another
        // encoding would give a different digest.
        QTest::newRow("accented") << QStringLiteral("\u00C9clat") << 275;
        QTest::newRow("lower case") << QStringLiteral("thunder") << 290;
    }

    void textColor()
    {
        QFETCH(QString, text);
        QFETCH(int, hue);
        const QColor color = getTextColor(text);
        QCOMPARE(color.hsvHue(), hue);
        // Saturation and value are the same for every row; only the hue depends on the text.
        QCOMPARE(color.hsvSaturation(), 100);
        QCOMPARE(color.value(), 185);
        QCOMPARE(color.alpha(), 255);
        QCOMPARE(getTextColor(text), color);
    }

    void textIconLetter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sameLetterAs");
        QTest::newRow("no word character shows ?") << QStringLiteral("---") << QStringLiteral("?");
        QTest::newRow("lower case kept") << QStringLiteral("- abc") << QStringLiteral("a");
        QTest::newRow("upper case kept") << QStringLiteral("Abc") << QStringLiteral("A");
        QTest::newRow("digit") << QStringLiteral("(7 birds)") << QStringLiteral("7");
    }

    void textIconLetter()
    {
        QFETCH(QString, text);
        QFETCH(QString, sameLetterAs);
        const QSize size(40, 40);
        // The fill colour has a value of 185, so none of its channels can reach the mask's
        // threshold of 235. With no border either, the letter alone supplies the marked pixels.
        const QImage mask = whiteMask(getTextIcon(text, size, 0, Qt::transparent));
        // Without this check two blank badges would count as showing the same letter.
        QVERIFY(countSet(mask) > 10);
        QCOMPARE(mask, whiteMask(getTextIcon(sameLetterAs, size, 0, Qt::transparent)));
    }

    void textIconCaseMatters()
    {
        const QSize size(40, 40);
        // Guards the rows above: if letters were folded to one case, they could not tell a kept
        // case from a changed one.
        QVERIFY(whiteMask(getTextIcon(QStringLiteral("a"), size, 0, Qt::transparent))
                != whiteMask(getTextIcon(QStringLiteral("A"), size, 0, Qt::transparent)));
    }

    void textIconBorderAndFill()
    {
        const QString text = QStringLiteral("Wind");
        const QColor border(20, 20, 20);
        const QImage icon = getTextIcon(text, QSize(30, 30), 2, border).toImage();
        QCOMPARE(icon.size(), QSize(30, 30));
        const QColor fill = getTextColor(text);
        // Middle of the top border edge, and inside the fill next to it.
        const QColor edge = icon.pixelColor(15, 0);
        QVERIFY(withinOne(edge.red(), border.red()) && withinOne(edge.blue(), border.blue()));
        // This point lies just inside the two-pixel border, clear of both the rounded corner and
        // the letter in the middle.
        const QColor inner = icon.pixelColor(4, 3);
        QVERIFY2(qAbs(inner.red() - fill.red()) <= 1 && qAbs(inner.green() - fill.green()) <= 1
                     && qAbs(inner.blue() - fill.blue()) <= 1,
                 qPrintable(inner.name() + QLatin1Char(' ') + fill.name()));
        // Corners are rounded away.
        QCOMPARE(icon.pixelColor(0, 0).alpha(), 0);

        // A transparent border paints nothing but still takes its width.
        const QImage framed = getTextIcon(text, QSize(30, 30), 2, Qt::transparent).toImage();
        // Rows 0 and 1 are the border's width and stay clear, while row 3 already belongs to the
        // fill.
        QCOMPARE(framed.pixelColor(15, 0).alpha(), 0);
        QCOMPARE(framed.pixelColor(15, 1).alpha(), 0);
        QVERIFY(framed.pixelColor(15, 3).alpha() > 200);
    }

    void textIconTinySizes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("borderWidth");
        QTest::newRow("zero height") << QSize(10, 0) << 0;
        QTest::newRow("zero size") << QSize(0, 0) << 1;
        QTest::newRow("one pixel") << QSize(1, 1) << 0;
        QTest::newRow("one pixel high") << QSize(20, 1) << 0;
        // Two borders of 3 need 6 pixels where there are 4, so nothing is left for the fill, yet
        // the icon must still be 4 by 4.
        QTest::newRow("border eats everything") << QSize(4, 4) << 3;
        QTest::newRow("negative") << QSize(-5, -5) << 0;
    }

    void textIconTinySizes()
    {
        QFETCH(QSize, size);
        QFETCH(int, borderWidth);
        const QPixmap icon = getTextIcon(QStringLiteral("Kelvatrone"), size, borderWidth, Qt::black);
        // A size counts as empty when either side is zero or negative, which covers 10 by 0 and -5
        // by -5 alike.
        if (size.isEmpty())
            QVERIFY(icon.isNull());
        else
            QCOMPARE(icon.size(), size);
        QVERIFY2(capturedWarnings.isEmpty(), qPrintable(capturedWarnings.join(QLatin1Char('\n'))));
    }

    void highlightedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("marks"); // one character per text character: 1 = highlighted

        // The first word covers positions 1 and 2, the second 2 and 3. Their shared letter must be
        // marked once, giving 1 to 3 as one stretch.
        QTest::newRow("overlapping hits merge, case ignored") << "xabcx" << QStringList{"ab", "BC"} << "01110";
        QTest::newRow("repeated hits") << "abab" << QStringList{"AB"} << "1111";
        QTest::newRow("no word") << "hello" << QStringList{} << "00000";
        // An empty string is found at every position, so it has to be skipped and not treated as a
        // hit.
        QTest::newRow("empty word ignored") << "hello" << QStringList{QString()} << "00000";
        QTest::newRow("hit at end") << "wxyz" << QStringList{"yz"} << "0011";
        // The hit takes positions 0 and 1 and the search goes on at 2, where a single letter is
        // too short to match.
        QTest::newRow("non-overlapping scan") << "aaa" << QStringList{"aa"} << "110";
    }

    void highlightedText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QFETCH(QString, marks);
        // Guards the table itself, since the loop below reads one mark for each character.
        QCOMPARE(marks.size(), text.size());

        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(30);
        QImage image(400, 60, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.setFont(font);
            painter.setPen(Qt::black);
            // The rectangle starts at x = 10, which is why the character positions below are
            // offset by 10.
            drawHighlightedText(&painter, QRect(10, 0, 380, 60), text, words, Qt::red);
            // The highlight colour must not stay behind in the caller's painter.
            QCOMPARE(painter.pen().color(), QColor(Qt::black));
        }

        const QFontMetrics metrics(font);
        for (int i = 0; i < text.size(); ++i) {
            // Cell edges come from the width of the text before and including the character, as in
            // the drawn line.
            const int left = 10 + metrics.horizontalAdvance(text.left(i));
            const int right = 10 + metrics.horizontalAdvance(text.left(i + 1));
            int red = 0;
            int black = 0;
            // Stay a pixel inside each character cell to skip antialiased seams.
            for (int x = left + 2; x < right - 2; ++x)
                for (int y = 0; y < image.height(); ++y) {
                    const QColor c = image.pixelColor(x, y);
                    // White fails both tests because its green is high, and softened edge pixels
                    // in between are counted as neither.
                    if (c.red() > 200 && c.green() < 60)
                        ++red;
                    else if (c.red() < 60 && c.green() < 60)
                        ++black;
                }
            const bool highlighted = marks.at(i) == QLatin1Char('1');
            // Both halves are needed: a marked cell must contain red and no black at all, so a
            // black letter on a red ground would fail.
            QVERIFY2(highlighted ? (red > 0 && black == 0) : (black > 0 && red == 0),
                     qPrintable(QStringLiteral("character %1: red %2 black %3").arg(i).arg(red).arg(black)));
        }
    }

    void highlightedEmptyTextDrawsNothing()
    {
        QImage image(50, 20, QImage::Format_ARGB32);
        image.fill(Qt::white);
        // The copy shares its data with the image until something is drawn, at which point the
        // image gets its own and this one keeps the old pixels.
        const QImage before = image;
        {
            QPainter painter(&image);
            drawHighlightedText(&painter, image.rect(), QString(), {QStringLiteral("a")}, Qt::red);
        }
        QCOMPARE(image, before);
    }
};

QTEST_MAIN(tst_PaintingFunctions)
#include "tst_PaintingFunctions.moc"
