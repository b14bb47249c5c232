/*
 * Checks secondsToString() and bytesToString() against tables of inputs and the exact texts they
 * must give. Each test slot runs once for every row its _data slot adds and fetches the row's
 * values by column name. The tables concentrate on edges: rounding, changes of unit, negative
 * numbers, the integer limits, infinity and NaN. The default locale is set once, before the first
 * row, and stays in force for both tables.
 */
#include "foundation/TextFormatting.h"

#include <QtTest>

#include <cmath>
#include <limits>

// Run under a German default locale: neither text may take on its decimal
// comma or digit grouping.
class tst_TextFormatting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    void seconds_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "00:00";
        // Fractions of a second go up to the next whole one, and the carry reaches the minutes:
        // 59.01 becomes 60 and so 01:00.
        QTest::newRow("fraction rounds up") << 0.2 << "00:01";
        QTest::newRow("59.01") << 59.01 << "01:00";
        QTest::newRow("59.5") << 59.5 << "01:00";
        QTest::newRow("60") << 60.0 << "01:00";
        QTest::newRow("61") << 61.0 << "01:01";
        QTest::newRow("599") << 599.0 << "09:59";
        QTest::newRow("no hours field") << 3725.0 << "62:05";
        QTest::newRow("three-digit minutes") << 6000.0 << "100:00";
        // 2147483647 is 35791394 * 60 + 7. Larger input, infinity included, stops at this text,
        // while negative input and NaN give 00:00.
        QTest::newRow("largest int") << 2147483647.0 << "35791394:07";
        QTest::newRow("huge is clamped") << 1e300 << "35791394:07";
        QTest::newRow("infinity is clamped") << std::numeric_limits<double>::infinity() << "35791394:07";
        QTest::newRow("small negative") << -0.5 << "00:00";
        QTest::newRow("negative") << -61.0 << "00:00";
        QTest::newRow("negative infinity") << -std::numeric_limits<double>::infinity() << "00:00";
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << "00:00";
    }

    void seconds()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(secondsToString(seconds), text);
    }

    void bytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << 1 << "0 B";
        QTest::newRow("1023") << qint64(1023) << 1 << "1023 B";
        QTest::newRow("1024") << qint64(1024) << 1 << "1.0 KB";
        QTest::newRow("1536") << qint64(1536) << 1 << "1.5 KB";
        // The unit follows from the exact count, before rounding: 1048575 / 1024 is 1023.999,
        // printed as 1024.0, and stays KB because the count is below 1048576.
        QTest::newRow("KB rounds up, unit stays") << qint64(1048575) << 1 << "1024.0 KB";
        QTest::newRow("1 MiB") << qint64(1048576) << 1 << "1.0 MB";
        QTest::newRow("10 MiB") << qint64(10485760) << 1 << "10.0 MB";
        QTest::newRow("below 1 GiB") << qint64(1073741823) << 1 << "1024.0 MB";
        QTest::newRow("1 GiB") << qint64(1073741824) << 1 << "1.0 GB";
        QTest::newRow("3 GiB") << qint64(3221225472LL) << 1 << "3.0 GB";
        QTest::newRow("1 TiB stays GB, no grouping") << qint64(1099511627776LL) << 1 << "1024.0 GB";
        // GB is the largest unit: (2^63 - 1) / 2^30 rounds to 2^33, which is 8589934592.
        QTest::newRow("largest count") << std::numeric_limits<qint64>::max() << 1 << "8589934592.0 GB";
        QTest::newRow("negative") << qint64(-5) << 1 << "-5 B";
        // Negative counts stay in plain bytes whatever their size; the smallest qint64 has no
        // positive counterpart to format.
        QTest::newRow("most negative") << std::numeric_limits<qint64>::min() << 1 << "-9223372036854775808 B";
        QTest::newRow("bytes ignore decimals") << qint64(12) << 3 << "12 B";
        QTest::newRow("no decimals") << qint64(1700) << 0 << "2 KB";
        QTest::newRow("two decimals") << qint64(1536) << 2 << "1.50 KB";
        QTest::newRow("three decimals") << qint64(1100) << 3 << "1.074 KB";
        QTest::newRow("negative decimals as none") << qint64(1700) << -1 << "2 KB";
    }

    void bytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(bytesToString(bytes, decimals), text);
    }
};

QTEST_GUILESS_MAIN(tst_TextFormatting)
#include "tst_TextFormatting.moc"
