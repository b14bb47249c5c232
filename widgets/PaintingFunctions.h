#ifndef WIDGETS_PAINTINGFUNCTIONS_H
#define WIDGETS_PAINTINGFUNCTIONS_H

#include <QBrush>
#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

class QPainter;

// The kit's fill primitive: a 100 x 100 tile of the colour carrying a fixed,
// faint noise (each channel -1, 0 or +1). Same colour, same texture; cached.
QBrush colorNoisedBrush(const QColor &color);

// A 100 x height vertical gradient from `from` (top) to `to` (bottom) with a
// jittered blend position and a faint per-channel noise. Cached.
QBrush gradientNoisedBrush(const QColor &from, const QColor &to, int height);

// The pixmap in a single colour, its coverage (alpha) kept. Cached by the
// pixmap's cache key and the colour without alpha.
QPixmap getColored(const QPixmap &pixmap, const QColor &color);
QPixmap getColored(const QString &fileName, const QColor &color);

// getColored() scaled to exactly the size. Cached.
QPixmap getColoredIcon(const QPixmap &pixmap, const QColor &color, const QSize &size);
QPixmap getColoredIcon(const QString &fileName, const QColor &color, const QSize &size);

// A colour that depends only on the text: one of 72 hues, saturation 100, value 185.
QColor getTextColor(const QString &text);

// A rounded badge showing the text's first word character ("?" when none)
// in white on the text's colour, optionally framed by a border. Cached.
QPixmap getTextIcon(const QString &text, const QSize &size, int borderWidth, const QColor &borderColor);

// Paints the text left-aligned and vertically centred in the rectangle with the
// painter's font and pen; case-insensitive hits of the words are drawn in the colour.
void drawHighlightedText(QPainter *painter, const QRect &rect, const QString &text,
                         const QStringList &words, const QColor &color);

#endif // WIDGETS_PAINTINGFUNCTIONS_H
