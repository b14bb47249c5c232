#ifndef TEXTFORMATTING_H
#define TEXTFORMATTING_H

#include <QString>

// Seconds, rounded up, as "mm:ss" with whole minutes (no hours field, at
// least two digits). Negative and NaN values give "00:00"; values beyond the
// int range are clamped to its largest value.
QString secondsToString(double seconds);

// A byte count as "%1 B" below 1024 bytes, else as "%1 KB", "%1 MB" or
// "%1 GB" (1 KB = 1024 bytes) in fixed-point notation with the given number
// of decimals (negative counts as 0). Never localised: "." is the decimal
// point and digits are not grouped.
QString bytesToString(qint64 bytes, int decimals);

#endif // TEXTFORMATTING_H
