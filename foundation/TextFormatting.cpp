/*
 * Both functions settle the range or unit first and format afterwards.
 */
#include "foundation/TextFormatting.h"

#include <cmath>
#include <limits>

QString secondsToString(double seconds)
{
    // 59.2 seconds round up to 60 and give "01:00".
    const double rounded = std::ceil(seconds);
    int total = 0; // also for NaN and negative values
    // Compared as doubles before the cast, because converting a double outside the int range is
    // undefined. NaN fails both comparisons and keeps the 0.
    if (rounded >= double(std::numeric_limits<int>::max()))
        total = std::numeric_limits<int>::max();
    else if (rounded > 0)
        total = int(rounded);
    const QLatin1Char zero('0');
    return QStringLiteral("%1:%2").arg(total / 60, 2, 10, zero).arg(total % 60, 2, 10, zero);
}

QString bytesToString(qint64 bytes, int decimals)
{
    const qint64 kilo = 1024;
    const qint64 mega = kilo * 1024;
    const qint64 giga = mega * 1024;
    // Negative counts end here too: -5 gives "-5 B".
    if (bytes < kilo)
        return QString::number(bytes) + QStringLiteral(" B");

    // With one decimal, 1536 bytes give "1.5 KB".
    const int precision = qMax(decimals, 0);
    // QString::number always uses the C locale.
    if (bytes < mega)
        return QString::number(double(bytes) / kilo, 'f', precision) + QStringLiteral(" KB");
    if (bytes < giga)
        return QString::number(double(bytes) / mega, 'f', precision) + QStringLiteral(" MB");
    return QString::number(double(bytes) / giga, 'f', precision) + QStringLiteral(" GB");
}
