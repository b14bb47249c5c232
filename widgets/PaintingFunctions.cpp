/*
 * Builds noisy brushes, tinted pixmaps and letter badges, and draws text with highlighted words.
 * The functions that build brushes and pixmaps share one pattern: form a key from the inputs,
 * return the cached result if there is one, otherwise render and store it. Each has its own static
 * Cache, which is not thread-safe, so calls belong on the GUI thread. The file name overloads load
 * through loadPixmap() and hand over to the pixmap versions.
 */
#include "widgets/PaintingFunctions.h"

#include "widgets/Cache.h"

#include <QCryptographicHash>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QVector>

#include <algorithm>

namespace {

int clampChannel(int value)
{
    return std::clamp(value, 0, 255);
}

qreal clampUnit(qreal value)
{
    return std::clamp(value, qreal(0), qreal(1));
}

// Loads through the global pixmap cache so that repeated loads of one file
// give the same pixmap, hence the same cache key in the tint caches.
QPixmap loadPixmap(const QString &fileName)
{
    QPixmap pixmap;
    const QString key = QStringLiteral("kelvatrone-file:") + fileName;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    // A failed load is not stored, so the next call tries again; the null pixmap returned makes
    // the callers here return a null pixmap too.
    if (pixmap.load(fileName))
        QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace

QBrush colorNoisedBrush(const QColor &color)
{
    static Cache<unsigned int, QBrush> brushesCache;
    // The comma expression sets the capacity once, when the first call initialises this static.
    static const bool sized = (brushesCache.setCapacity(500), true);
    Q_UNUSED(sized)

    const unsigned int key = color.rgba();
    if (brushesCache.contains(key))
        return brushesCache.value(key, QBrush());

    const int size = 100;
    QImage image(size, size, QImage::Format_ARGB32);
    // Seeding with the colour makes the noise repeatable: a brush rebuilt after eviction looks the
    // same as before.
    QRandomGenerator generator(key);
    const int red = color.red();
    const int green = color.green();
    const int blue = color.blue();
    const int alpha = color.alpha();
    for (int y = 0; y < size; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size; ++x) {
            // Each channel moves by -1, 0 or +1, so 100 becomes 99 to 101. At the ends the clamp
            // matters: 0 - 1 would otherwise wrap when packed into the pixel.
            const int r = clampChannel(red - 1 + int(generator.generate() % 3));
            const int g = clampChannel(green - 1 + int(generator.generate() % 3));
            const int b = clampChannel(blue - 1 + int(generator.generate() % 3));
            line[x] = qRgba(r, g, b, alpha);
        }
    }

    const QBrush brush(image);
    brushesCache.insert(key, brush);
    return brush;
}

// Produces a tile 100 pixels wide and height rows tall, blending from the first colour at the top
// to the second at the bottom. Height is part of the key because the blend is stretched over it.
QBrush gradientNoisedBrush(const QColor &from, const QColor &to, int height)
{
    static Cache<QString, QBrush> brushesCache;
    static const bool sized = (brushesCache.setCapacity(500), true);
    Q_UNUSED(sized)

    const QString key = QStringLiteral("%1;%2;%3")
                            .arg(from.name(QColor::HexArgb), to.name(QColor::HexArgb))
                            .arg(height);
    if (brushesCache.contains(key))
        return brushesCache.value(key, QBrush());

    const int width = 100;
    // A zero or negative height gives an image without rows, so the loops write nothing and the
    // brush is made from a null image.
    const int rows = std::max(height, 0);
    QImage image(width, rows, QImage::Format_ARGB32);
    QRandomGenerator generator(0);
    // A single row has no blend span: it is the start colour, noise only.
    const qreal span = rows > 1 ? qreal(rows - 1) : qreal(0);
    // The blend can be shifted by up to five rows' worth. With height 101 the step is 5 / 100 =
    // 0.05, so in row 50 the first colour's weight lies between 0.45 and 0.55.
    const qreal step = span > 0 ? 5.0 / span : 0.0;
    for (int y = 0; y < rows; ++y) {
        const qreal s = span > 0 ? y / span : 0.0;
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int q1 = int(generator.generate() % 2001);
            const int q2 = int(generator.generate() % 8001);
            const int q3 = int(generator.generate() % 8001);
            const int q4 = int(generator.generate() % 8001);
            const qreal jitter = (q1 - 1000) / 1000.0 * step;
            // The jitter enters both weights with opposite signs, so they still add up to 1 after
            // clamping: 1.05 and -0.05 become 1 and 0.
            const qreal wFrom = clampUnit(1 - s + jitter);
            const qreal wTo = clampUnit(s - jitter);
            // The extra grain is at most 0.004 either way, about one step of an 8-bit channel.
            // Red, green and blue get separate grain; alpha gets none.
            const qreal r = clampUnit(wFrom * from.redF() + wTo * to.redF() + (q2 - 4000) / 1000000.0);
            const qreal g = clampUnit(wFrom * from.greenF() + wTo * to.greenF() + (q3 - 4000) / 1000000.0);
            const qreal b = clampUnit(wFrom * from.blueF() + wTo * to.blueF() + (q4 - 4000) / 1000000.0);
            const qreal a = clampUnit(wFrom * from.alphaF() + wTo * to.alphaF());
            line[x] = QColor::fromRgbF(r, g, b, a).rgba();
        }
    }

    const QBrush brush(image);
    brushesCache.insert(key, brush);
    return brush;
}

QPixmap getColored(const QPixmap &pixmap, const QColor &color)
{
    static Cache<QString, QPixmap> resultsCache;
    static const bool sized = (resultsCache.setCapacity(100), true);
    Q_UNUSED(sized)

    if (pixmap.isNull())
        return QPixmap();

    // cacheKey() identifies the pixmap's contents, so a modified pixmap gets a new entry.
    const QString key = QStringLiteral("%1;%2").arg(pixmap.cacheKey()).arg(color.name());
    if (resultsCache.contains(key))
        return resultsCache.value(key, QPixmap());

    QPixmap result(pixmap.size());
    // Set before painting, so that the source, drawn at its own pixel ratio, fills the result
    // exactly.
    result.setDevicePixelRatio(pixmap.devicePixelRatio());
    // A new pixmap has undefined contents, which would show through wherever the source is
    // transparent.
    result.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is cached and returned.
        QPainter painter(&result);
        painter.drawPixmap(0, 0, pixmap);
        // SourceIn takes the colour from the fill and scales its alpha by what is already there:
        // with an opaque red, a half-transparent pixel becomes half-transparent red, so the shape
        // and its smooth edges survive.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(result.rect(), color);
    }

    resultsCache.insert(key, result);
    return result;
}

QPixmap getColored(const QString &fileName, const QColor &color)
{
    return getColored(loadPixmap(fileName), color);
}

QPixmap getColoredIcon(const QPixmap &pixmap, const QColor &color, const QSize &size)
{
    static Cache<QString, QPixmap> resultsCache;
    static const bool sized = (resultsCache.setCapacity(100), true);
    Q_UNUSED(sized)

    if (pixmap.isNull() || size.isEmpty())
        return QPixmap();

    const QString key = QStringLiteral("%1;%2;%3;%4")
                            .arg(pixmap.cacheKey())
                            .arg(color.name())
                            .arg(size.width())
                            .arg(size.height());
    if (resultsCache.contains(key))
        return resultsCache.value(key, QPixmap());

    // Tinting first lets several sizes of one icon share the tinted pixmap cached by getColored().
    // The result has exactly the requested size, so a 64 x 32 source asked for at 16 x 16 is
    // squeezed.
    const QPixmap result = getColored(pixmap, color).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    resultsCache.insert(key, result);
    return result;
}

QPixmap getColoredIcon(const QString &fileName, const QColor &color, const QSize &size)
{
    return getColoredIcon(loadPixmap(fileName), color, size);
}

// The same text gives the same colour on each run. Only the hue varies, in 72 steps of 5 degrees
// from 0 to 355: first digest bytes 0x10 and 0x02 give 16 + 512 = 528, 528 % 72 = 24 and hue 120.
QColor getTextColor(const QString &text)
{
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1);
    const unsigned int number = uchar(digest.at(0)) | (uchar(digest.at(1)) << 8);
    const int hue = int(number % 72) * 5;
    return QColor::fromHsv(hue, 100, 185, 255);
}

QPixmap getTextIcon(const QString &text, const QSize &size, int borderWidth, const QColor &borderColor)
{
    static Cache<QString, QPixmap> textIconsCache;
    static const bool sized = (textIconsCache.setCapacity(500), true);
    Q_UNUSED(sized)

    static const QRegularExpression wordCharacter(QStringLiteral("\\w"),
                                                  QRegularExpression::UseUnicodePropertiesOption);
    // Takes the first letter, digit or underscore in any script, so "#bob" gives "b"; a text
    // without one gives "?". The case is kept.
    const QRegularExpressionMatch match = wordCharacter.match(text);
    const QString letter = match.hasMatch() ? match.captured(0) : QStringLiteral("?");
    const QColor fillColor = getTextColor(text);

    // The text itself is not in the key: texts with the same letter and colour look alike and
    // share one badge.
    const QString key = QStringLiteral("%1;%2;%3;%4;%5;%6")
                            .arg(letter, fillColor.name(QColor::HexArgb))
                            .arg(size.width())
                            .arg(size.height())
                            .arg(borderWidth)
                            .arg(borderColor.name(QColor::HexArgb));
    if (textIconsCache.contains(key))
        return textIconsCache.value(key, QPixmap());

    // Nothing to paint on: a painter on a null pixmap only complains.
    if (size.isEmpty()) {
        textIconsCache.insert(key, QPixmap());
        return QPixmap();
    }

    QPixmap result(size);
    result.fill(Qt::transparent);
    {
        QPainter painter(&result);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QRect r = result.rect();

        if (borderWidth >= 1) {
            if (borderColor.alpha() != 0) {
                painter.setBrush(colorNoisedBrush(borderColor));
                // The outer radius exceeds the fill's radius of 3 by the border width, which keeps
                // the border even around the corners.
                painter.drawRoundedRect(r, borderWidth + 3, borderWidth + 3, Qt::AbsoluteSize);
            }
            // A fully transparent border still takes its space: a 20 x 20 badge with border 2 has
            // a 16 x 16 fill.
            r.adjust(borderWidth, borderWidth, -borderWidth, -borderWidth);
        }

        // A border that uses up the whole badge, such as 2 on a 4 x 4 one, leaves no room for fill
        // or letter.
        if (r.isValid()) {
            painter.setBrush(colorNoisedBrush(fillColor));
            painter.drawRoundedRect(r, 3, 3, Qt::AbsoluteSize);

            // Too small a badge for a letter: a pixel size of 0 is no font.
            const int pixelSize = int(size.height() * 0.67);
            if (pixelSize >= 1) {
                QFont font = QGuiApplication::font();
                font.setPixelSize(pixelSize);
                painter.setFont(font);
                painter.setPen(Qt::white);
                painter.drawText(r, Qt::AlignCenter, letter);
            }
        }
    }

    textIconsCache.insert(key, result);
    return result;
}

// Marks each character covered by a match, then draws runs of equally marked characters side by
// side. For "banana" and the word "an" the marks cover positions 1 to 4, giving the runs "b",
// "anan" and "a". Overlapping matches of different words merge the same way.
void drawHighlightedText(QPainter *painter, const QRect &rect, const QString &text,
                         const QStringList &words, const QColor &color)
{
    if (!painter || text.isEmpty())
        return;

    QVector<bool> marked(text.size(), false);
    for (const QString &word : words) {
        // An empty word would match without advancing the position, and the search below would
        // never end.
        if (word.isEmpty())
            continue;
        int position = text.indexOf(word, 0, Qt::CaseInsensitive);
        while (position >= 0) {
            std::fill(marked.begin() + position, marked.begin() + std::min(position + word.size(), text.size()), true);
            position = text.indexOf(word, position + word.size(), Qt::CaseInsensitive);
        }
    }

    // The caller's pen supplies the colour of unmarked text and is put back at the end.
    const QPen originalPen = painter->pen();
    const QColor normalColor = originalPen.color();
    const QFontMetrics metrics = painter->fontMetrics();

    int left = rect.left();
    int start = 0;
    while (start < text.size()) {
        int end = start + 1;
        while (end < text.size() && marked.at(end) == marked.at(start))
            ++end;
        const QString run = text.mid(start, end - start);
        QPen pen = originalPen;
        pen.setColor(marked.at(start) ? color : normalColor);
        painter->setPen(pen);
        painter->drawText(QRect(QPoint(left, rect.top()), QPoint(rect.right(), rect.bottom())),
                          Qt::AlignLeft | Qt::AlignVCenter, run);
        // The next run starts where this one ended, measured with the painter's own font.
        left += metrics.horizontalAdvance(run);
        start = end;
    }
    painter->setPen(originalPen);
}
