#ifndef TESTS_WIDGETS_WIDGETTESTSUPPORT_H
#define TESTS_WIDGETS_WIDGETTESTSUPPORT_H

// Helpers the widget tests share: a fixed font so that sizes do not depend on
// the machine, grabbing a widget into a known image format, and colour
// comparisons that allow for the noise of the fill textures.

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>

// DejaVu Sans at the given pixel size, the font every widget test measures with.
inline QFont testFont(int pixelSize)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    return font;
}

inline void setTestApplicationFont(int pixelSize)
{
    QApplication::setFont(testFont(pixelSize));
}

// The widget as painted now, converted so that pixels compare by value.
inline QImage grabImage(QWidget *widget, QImage::Format format)
{
    return widget->grab().toImage().convertToFormat(format);
}

// Whether red, green and blue each lie within tolerance; alpha is not compared.
inline bool near(const QColor &actual, const QColor &expected, int tolerance = 1)
{
    return qAbs(actual.red() - expected.red()) <= tolerance && qAbs(actual.green() - expected.green()) <= tolerance
           && qAbs(actual.blue() - expected.blue()) <= tolerance;
}

inline bool near(QRgb actual, const QColor &expected, int tolerance)
{
    return near(QColor(actual), expected, tolerance);
}

// A failure message for a colour comparison.
inline QString describe(const QColor &actual, const QColor &expected)
{
    return QStringLiteral("got %1, expected %2").arg(actual.name(), expected.name());
}

#endif // TESTS_WIDGETS_WIDGETTESTSUPPORT_H
