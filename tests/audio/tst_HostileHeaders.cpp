/*
 * Runs the decoder over files with hostile headers and checks that probing and decoding end in
 * time, with either the expected error or plausible figures. initTestCase() caps the memory and
 * then writes one file per entry of HostileHeaders::headers() into a temporary folder that lives
 * as long as the test object. probe() and decode() run once per entry through addRows() and find
 * the file again by its name, so two entries with one file name would share a file.
 */
#include "audio/AudioDecoder.h"

#include "HostileHeaders.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

using HostileHeaders::Header;

// Every case must end soon and small. Under AddressSanitizer, which reserves
// terabytes of address space for itself, its own limit on the resident size
// ends the process; otherwise the address space is limited.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char *__asan_default_options()
{
    return "hard_rss_limit_mb=768";
}
#endif

namespace {

const rlim_t addressSpaceLimit = rlim_t(1) << 30;
const qint64 timeLimit = 5000; // ms, far above what a case takes
// Frames per second times channels times bytes per sample, 768000 in all; it has to agree with the
// output format that decode() sets.
const qint64 playbackBytesPerSecond = 96000 * 2 * 4;

} // namespace

Q_DECLARE_METATYPE(Header)

class tst_HostileHeaders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void probe_data();
    void probe();
    void decode_data();
    void decode();

private:
    void addRows();

    QTemporaryDir m_dir;
};

void tst_HostileHeaders::initTestCase()
{
    REQUIRE_TOOL("ffmpeg");
#if !defined(__SANITIZE_ADDRESS__)
    // Soft and hard limit are the same 1 GiB, so an unprivileged process cannot raise it again,
    // and it holds for the tests that follow.
    const rlimit limit{addressSpaceLimit, addressSpaceLimit};
    QCOMPARE(setrlimit(RLIMIT_AS, &limit), 0);
#endif
    QVERIFY(m_dir.isValid());
    for (const Header &header : HostileHeaders::headers()) {
        const QString error = header.make(m_dir.filePath(header.fileName));
        QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(header.fileName, error)));
    }
}

void tst_HostileHeaders::addRows()
{
    QTest::addColumn<Header>("header");
    for (const Header &header : HostileHeaders::headers())
        QTest::newRow(header.name) << header;
}

void tst_HostileHeaders::probe_data()
{
    addRows();
}

void tst_HostileHeaders::probe()
{
    QFETCH(Header, header);
    QElapsedTimer clock;
    clock.start();
    const QVariantMap probed = AudioDecoder::probeFile(m_dir.filePath(header.fileName));
    QVERIFY2(clock.elapsed() < timeLimit, qPrintable(QString::number(clock.elapsed())));

    if (!header.probeError.isEmpty()) {
        // The whole map is compared, so a failed probe must answer the error and no other key.
        QCOMPARE(probed, (QVariantMap{{QStringLiteral("error"), header.probeError}}));
        return;
    }
    QVERIFY2(!probed.contains(QStringLiteral("error")), qPrintable(probed.value(QStringLiteral("error")).toString()));
    QCOMPARE(probed.value(QStringLiteral("sampleRate")).toInt(), header.sampleRate);
    QCOMPARE(probed.value(QStringLiteral("channelsCount")).toInt(), header.channels);
    QCOMPARE(probed.value(QStringLiteral("bitsPerSample")).toInt(), header.bits);
    const double duration = probed.value(QStringLiteral("duration")).toDouble();
    QVERIFY2(duration >= header.minimumDuration - 1e-6 && duration <= header.maximumDuration + 1e-6,
             qPrintable(QString::number(duration)));
}

void tst_HostileHeaders::decode_data()
{
    addRows();
}

// Decoded for playback, in the audio source's refill size.
void tst_HostileHeaders::decode()
{
    QFETCH(Header, header);
    AudioDecoder decoder(m_dir.filePath(header.fileName));
    decoder.setSampleRate(96000);
    decoder.setSampleFormat(AudioDecoder::SignedInt32);
    decoder.setChannelCount(2);
    QElapsedTimer clock;
    clock.start();
    const bool opened = decoder.open();
    QVERIFY2(clock.elapsed() < timeLimit, qPrintable(QString::number(clock.elapsed())));
    if (!header.openError.isEmpty()) {
        QVERIFY(!opened);
        QCOMPARE(decoder.errorString(), header.openError);
        return;
    }
    QVERIFY2(opened, qPrintable(decoder.errorString()));

    qint64 decoded = 0;
    // 307200 bytes are 0.4 s of playback. An empty chunk ends the loop whatever its cause, which
    // is why atEnd() is checked afterwards.
    for (QByteArray chunk; !(chunk = decoder.read(307200)).isEmpty();)
        decoded += chunk.size();
    QVERIFY2(clock.elapsed() < timeLimit, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(decoder.atEnd());
    // The resampler's filter may hold back or add a few thousand frames.
    const qint64 slack = 4096 * 8;
    // The slack is 32768 bytes, about 43 ms: a header that promises exactly 1 s may decode to
    // anything from 735232 to 800768 bytes.
    QVERIFY2(decoded >= qint64(header.minimumDuration * playbackBytesPerSecond) - slack
                 && decoded <= qint64(header.maximumDuration * playbackBytesPerSecond) + slack,
             qPrintable(QString::number(decoded)));
}

QTEST_GUILESS_MAIN(tst_HostileHeaders)
#include "tst_HostileHeaders.moc"
