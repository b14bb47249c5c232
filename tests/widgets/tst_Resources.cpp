/*
 * Checks that the two embedded images can be loaded, have the expected sizes and clear corners,
 * and that the busy strip holds twelve different frames.
 */
#include <QFile>
#include <QImage>
#include <QtTest>

// The embedded images must reach every executable that links the widget kit,
// without any explicit resource initialisation.
class tst_Resources : public QObject
{
    Q_OBJECT

private slots:
    void imagesAreEmbedded_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::newRow("logo") << QStringLiteral(":/Resources/Kelvatrone.png") << QSize(256, 256);
        QTest::newRow("busy indicator") << QStringLiteral(":/Resources/Preloader.png") << QSize(240, 20);
    }

    void imagesAreEmbedded()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QVERIFY(QFile::exists(path));
        // A failed load leaves a null image of size 0 x 0, which the size check catches.
        const QImage image(path);
        QCOMPARE(image.size(), size);
        QVERIFY(image.hasAlphaChannel());
        // Transparent background: the corners are clear.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(size.width() - 1, size.height() - 1)), 0);
    }

    void busyFramesDiffer()
    {
        const QImage strip(QStringLiteral(":/Resources/Preloader.png"));
        QVERIFY(!strip.isNull());
        QSet<QByteArray> frames;
        for (int i = 0; i < 12; ++i) {
            // A fixed format of 4 bytes a pixel makes the raw bytes comparable: 20 * 20 * 4 = 1600
            // per frame, with no row padding.
            const QImage frame = strip.copy(i * 20, 0, 20, 20).convertToFormat(QImage::Format_ARGB32);
            QVERIFY(qAlpha(frame.pixel(10, 10)) == 0); // hollow centre
            frames.insert(QByteArray(reinterpret_cast<const char *>(frame.constBits()), int(frame.sizeInBytes())));
        }
        // A set drops duplicates, so two equal frames would leave fewer than 12.
        QCOMPARE(frames.size(), 12);
    }
};

QTEST_GUILESS_MAIN(tst_Resources)
#include "tst_Resources.moc"
