/*
 * Drives a small window subclass through showing, closing, maximizing and minimizing, and checks
 * its geometry, its signals and the keys it stores. Every test function and data row starts with
 * an empty settings file in a temporary directory, set up by init() and dropped by cleanup().
 * Showing is asynchronous: showPrepared() returns before the window is visible, so tests wait for
 * the showed signal before they look at geometry. Stored keys end in the screen size, and expected
 * rectangles assume a font height of 15 on an 800 x 600 screen.
 */
#include "widgets/AdvancedWindow.h"

#include "foundation/Settings.h"

#include "WidgetTestSupport.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// Makes the protected update methods callable from tests and counts how often the update hook
// runs.
class TestWindow : public AdvancedWindow
{
public:
    // The default name is also the settings group that stored() reads; an empty name is passed to
    // test a window that stores nothing.
    explicit TestWindow(const QString &settingsName = QStringLiteral("TestWindow"))
        : AdvancedWindow(nullptr, settingsName)
    {
        setCentralWidget(new QLabel(QStringLiteral("content"), this));
    }

    int hookCalls = 0;
    // Called from the hook during the off-screen phase of a prepared show, which lets a test
    // interfere between its two steps.
    std::function<void()> whilePreparing;

    using AdvancedWindow::updateControls;
    using AdvancedWindow::updateControlsForced;

protected:
    void updateControlsExplicitly() override
    {
        ++hookCalls;
        // Hidden and without a central widget is the state between the two steps, when the content
        // has been taken out. Hook calls made at other times do not trigger the callback.
        if (whilePreparing && !isVisible() && !centralWidget())
            whilePreparing();
    }
};

bool showAndWait(AdvancedWindow &window)
{
    // The spy has to exist before the request, or an early signal would be missed and the wait
    // would run into its timeout.
    QSignalSpy showed(&window, &AdvancedWindow::showed);
    window.showPrepared();
    return showed.wait(5000) && window.isVisible();
}

} // namespace

class tst_AdvancedWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void preferedGeometry_data();
    void preferedGeometry();
    void incompleteOrForeignKeysTakePreferedGeometry_data();
    void incompleteOrForeignKeysTakePreferedGeometry();
    void closeSavesAndNextShowRestores();
    void maximizedIsSavedWithoutSizeAndRestored();
    void resizeSavesAfterDelay();
    void withoutSettingsNameNothingIsStored();
    void preparedShowPostsShowedOnce();
    void showPreparedOnVisibleWindowOnlyRaises();
    void destroyedWhilePreparing();
    void updateControlsOnlyWhenShownOrForced();
    void hideEmitsClosed();
    void minimizeAndRestoreIsNoCloseAndKeepsPosition();

private:
    QVariant stored(const QString &key) const;
    // Builds the key ending for the current screen, "800x600" in the expected setup.
    QString suffix() const;

    QScopedPointer<QTemporaryDir> m_dir;
    QString m_iniPath;
    int m_fontHeight = 0;
};

void tst_AdvancedWindow::initTestCase()
{
    const QFont font = testFont(12);
    QApplication::setFont(font);
    m_fontHeight = QFontMetrics(font).height();
    QCOMPARE(m_fontHeight, 15);
    // Expected rectangles are literals, so a platform with another screen size or with space
    // reserved for panels fails here and not in each geometry row.
    QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 800, 600));
}

void tst_AdvancedWindow::init()
{
    // A new directory per run keeps keys saved by one test from being restored as geometry in the
    // next.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_iniPath = m_dir->filePath(QStringLiteral("settings.ini"));
    Settings::setFileName(m_iniPath);
}

void tst_AdvancedWindow::cleanup()
{
    // Moves the store off the file before the directory holding it is deleted.
    Settings::setFileName(QString());
    m_dir.reset();
}

// Reads a key back from the file the window's store wrote to.
QVariant tst_AdvancedWindow::stored(const QString &key) const
{
    Settings::setFileName(m_iniPath); // flushes the current store
    // A separate QSettings reads the file itself, so the result shows what reached the disk. An
    // absent key gives an invalid QVariant, which callers test with isValid().
    QSettings settings(m_iniPath, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("TestWindow"));
    return settings.value(key);
}

QString tst_AdvancedWindow::suffix() const
{
    const QSize size = QGuiApplication::primaryScreen()->size();
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

void tst_AdvancedWindow::preferedGeometry_data()
{
    QTest::addColumn<QSizeF>("prefered");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QRect>("initial");
    QTest::addColumn<QRect>("expected");

    // Font height 15 on an 800 x 600 screen: the free area runs from x 15 to
    // 784 (770 wide) and from y 45 to 584 (540 high).
    const QRect initial(37, 53, 400, 300);
    const int center = Qt::AlignCenter;
    // 20 and 10 font heights give 300 x 150; centring gives x = 15 + (770 - 300) / 2 = 250 and y =
    // 45 + (540 - 150) / 2 = 240.
    QTest::newRow("centred") << QSizeF(20, 10) << center << initial << QRect(250, 240, 300, 150);
    // 20.5 * 15 = 307.5 becomes 307 and 10.1 * 15 = 151.5 becomes 151. The halved remainders are
    // cut as well: 463 / 2 = 231 leads to x 246, 389 / 2 = 194 to y 239.
    QTest::newRow("fractional size truncated") << QSizeF(20.5, 10.1) << center << initial << QRect(246, 239, 307, 151);
    // 100 font heights would be 1500 pixels, so both dimensions shrink to the free area.
    QTest::newRow("clamped to the free area") << QSizeF(100, 100) << center << initial << QRect(15, 45, 770, 540);
    QTest::newRow("left top") << QSizeF(20, 10) << int(Qt::AlignLeft | Qt::AlignTop) << initial
                              << QRect(15, 45, 300, 150);
    // The window ends where the free area does: 785 - 300 = 485 and 585 - 150 = 435.
    QTest::newRow("right bottom") << QSizeF(20, 10) << int(Qt::AlignRight | Qt::AlignBottom) << initial
                                  << QRect(485, 435, 300, 150);
    QTest::newRow("left wins over right")
        << QSizeF(20, 10) << int(Qt::AlignLeft | Qt::AlignRight | Qt::AlignTop) << initial << QRect(15, 45, 300, 150);
    QTest::newRow("no alignment keeps position") << QSizeF(20, 10) << 0 << initial << QRect(37, 53, 300, 150);
    // An axis without an alignment flag keeps its coordinate, here y 53.
    QTest::newRow("horizontal only") << QSizeF(20, 10) << int(Qt::AlignHCenter) << initial << QRect(250, 53, 300, 150);
    QTest::newRow("no preferred size keeps own size")
        << QSizeF(-1, -1) << center << initial << QRect(200, 165, 400, 300);
    QTest::newRow("own size clamped") << QSizeF(-1, -1) << center << QRect(0, 0, 790, 590) << QRect(15, 45, 770, 540);
    // The valid width of 20 is ignored too: a preferred size counts as a whole or not at all.
    QTest::newRow("one negative dimension keeps own size")
        << QSizeF(20, -1) << center << initial << QRect(200, 165, 400, 300);
}

void tst_AdvancedWindow::preferedGeometry()
{
    QFETCH(QSizeF, prefered);
    QFETCH(int, alignment);
    QFETCH(QRect, initial);
    QFETCH(QRect, expected);

    TestWindow window;
    window.setPreferedWindowSizeInFontHeights(prefered);
    window.setPreferedWindowAlignment(Qt::Alignment(alignment));
    // Supplies the position and size to fall back on where the preferred values leave something
    // open. It must come before the show, which computes the final geometry.
    window.setGeometry(initial);
    QVERIFY(showAndWait(window));
    QCOMPARE(window.geometry(), expected);
}

void tst_AdvancedWindow::incompleteOrForeignKeysTakePreferedGeometry_data()
{
    QTest::addColumn<QStringList>("keys");

    // Size and position have to be present together; one without the other must not be applied in
    // part.
    QTest::newRow("only size") << QStringList{QStringLiteral("size") + suffix()};
    QTest::newRow("only position") << QStringList{QStringLiteral("position") + suffix()};
    QTest::newRow("another screen size") << QStringList{
        QStringLiteral("size1920x1080"), QStringLiteral("position1920x1080"), QStringLiteral("maximized1920x1080")};
    QTest::newRow("keys without suffix") << QStringList{QStringLiteral("size"), QStringLiteral("position"),
                                                        QStringLiteral("maximized")};
}

void tst_AdvancedWindow::incompleteOrForeignKeysTakePreferedGeometry()
{
    QFETCH(QStringList, keys);

    Settings group(QStringLiteral("TestWindow"));
    for (const QString &key : keys) {
        // The value type follows the key's prefix. The values are far from the expected rectangle,
        // so applying any of them would make the test fail.
        if (key.startsWith(QLatin1String("size")))
            group.setValue(key, QSize(123, 111));
        else if (key.startsWith(QLatin1String("position")))
            group.setValue(key, QPoint(5, 7));
        else
            group.setValue(key, true);
    }

    TestWindow window;
    window.setPreferedWindowSizeInFontHeights(QSizeF(20, 10));
    window.setPreferedWindowAlignment(Qt::AlignCenter);
    QVERIFY(showAndWait(window));
    QVERIFY(!window.isMaximized());
    QCOMPARE(window.geometry(), QRect(250, 240, 300, 150));
}

void tst_AdvancedWindow::closeSavesAndNextShowRestores()
{
    {
        TestWindow window;
        window.setPreferedWindowSizeInFontHeights(QSizeF(20, 10));
        QVERIFY(showAndWait(window));
        window.resize(333, 222);
        window.move(40, 60);
        // Closing has to write at once, as the file is read right afterwards without waiting for
        // the delayed save.
        QVERIFY(window.close());

        QCOMPARE(stored(QStringLiteral("size") + suffix()).toSize(), QSize(333, 222));
        QCOMPARE(stored(QStringLiteral("position") + suffix()).toPoint(), QPoint(40, 60));
        // A window that is not maximized leaves no such key, instead of storing false.
        QVERIFY(!stored(QStringLiteral("maximized") + suffix()).isValid());
    }

    TestWindow window;
    window.setPreferedWindowSizeInFontHeights(QSizeF(20, 10));
    // Centring would put this window at (250, 240) with 300 x 150, so the checks below can pass
    // only if stored values win over the preferred ones.
    window.setPreferedWindowAlignment(Qt::AlignCenter);
    QVERIFY(showAndWait(window));
    // The position is the frame's, as move() takes it.
    QCOMPARE(window.pos(), QPoint(40, 60));
    QCOMPARE(window.size(), QSize(333, 222));
}

void tst_AdvancedWindow::maximizedIsSavedWithoutSizeAndRestored()
{
    const QString sizeKey = QStringLiteral("size") + suffix();
    const QString positionKey = QStringLiteral("position") + suffix();
    const QString maximizedKey = QStringLiteral("maximized") + suffix();
    {
        TestWindow window;
        QVERIFY(showAndWait(window));
        window.resize(333, 222);
        QVERIFY(window.close());
        // Establishes that a size is on disk, so that its absence after the maximized close means
        // it was removed.
        QVERIFY(stored(sizeKey).isValid());

        QVERIFY(showAndWait(window));
        window.showMaximized();
        QVERIFY(window.isMaximized());
        QVERIFY(window.close());
        QCOMPARE(stored(maximizedKey).toBool(), true);
        QVERIFY(!stored(sizeKey).isValid());
        QVERIFY(!stored(positionKey).isValid());
    }
    {
        TestWindow window;
        QVERIFY(showAndWait(window));
        QVERIFY(window.isMaximized());

        // The way back: leaving the maximized state and closing must drop that key and write size
        // and position again.
        window.showNormal();
        QVERIFY(!window.isMaximized());
        QVERIFY(window.close());
        QVERIFY(!stored(maximizedKey).isValid());
        QVERIFY(stored(sizeKey).isValid());
        QVERIFY(stored(positionKey).isValid());
    }
}

void tst_AdvancedWindow::resizeSavesAfterDelay()
{
    TestWindow window;
    QVERIFY(showAndWait(window));
    Settings group(QStringLiteral("TestWindow"));
    // Clears any size already stored, so the value awaited below has to come from the resize.
    group.remove(QStringLiteral("size") + suffix());

    window.resize(321, 234);
    // Polls because the save runs on a delay after the resize; the position is expected to be
    // written along with the size.
    QTRY_COMPARE(group.value(QStringLiteral("size") + suffix()).toSize(), QSize(321, 234));
    QCOMPARE(group.value(QStringLiteral("position") + suffix()).toPoint(), window.pos());
}

void tst_AdvancedWindow::withoutSettingsNameNothingIsStored()
{
    // The second round would open at (100, 100) if the first had stored its position somewhere.
    for (int round = 0; round < 2; ++round) {
        // Braces make this an object; with parentheses the line would declare a function.
        TestWindow window{QString()};
        window.setPreferedWindowSizeInFontHeights(QSizeF(20, 10));
        window.setPreferedWindowAlignment(Qt::AlignLeft | Qt::AlignTop);
        QVERIFY(showAndWait(window));
        QCOMPARE(window.geometry(), QRect(15, 45, 300, 150));
        window.move(100, 100);
        QVERIFY(window.close());
    }
    Settings::setFileName(m_iniPath);
    QSettings settings(m_iniPath, QSettings::IniFormat);
    QVERIFY(settings.allKeys().isEmpty());
}

void tst_AdvancedWindow::preparedShowPostsShowedOnce()
{
    TestWindow window;
    QWidget *content = window.centralWidget();
    window.setPreferedWindowSizeInFontHeights(QSizeF(20, 10));

    bool visibleWhenShowed = false;
    bool contentInPlace = false;
    // Samples the state inside the signal, because receivers rely on the window being visible and
    // the content being back in place and showable at that very moment.
    connect(&window, &AdvancedWindow::showed, this, [&] {
        visibleWhenShowed = window.isVisible();
        contentInPlace = window.centralWidget() == content && content->isVisible() && content->window() == &window
            && !content->testAttribute(Qt::WA_DontShowOnScreen);
    });
    QSignalSpy showed(&window, &AdvancedWindow::showed);

    window.showPrepared();
    window.showPrepared(); // a second request while preparing adds no show
    // Both requests have returned and the window is still hidden, so the show itself comes later
    // from the event loop.
    QVERIFY(!window.isVisible());
    QVERIFY(showed.wait(5000));
    QVERIFY(visibleWhenShowed);
    QVERIFY(contentInPlace);
    // Once while preparing off screen and once after the show.
    QCOMPARE(window.hookCalls, 2);
    // The content fills the window's central area.
    QCOMPARE(content->width(), window.width());

    // Leaves time for a second signal, in case the repeated request had queued another show.
    QTest::qWait(50);
    QCOMPARE(showed.count(), 1);

    // After a hide the whole cycle must work again with the same content widget. The spy's count
    // carries on from 1.
    window.hide();
    window.showPrepared();
    QVERIFY(showed.wait(5000));
    QCOMPARE(showed.count(), 2);
    QCOMPARE(window.centralWidget(), content);
}

void tst_AdvancedWindow::showPreparedOnVisibleWindowOnlyRaises()
{
    TestWindow window;
    QVERIFY(showAndWait(window));
    QSignalSpy showed(&window, &AdvancedWindow::showed);
    const int hookCalls = window.hookCalls;

    window.showPrepared();
    // Lets queued work run first, so that a count of zero means no signal and not merely a late
    // one.
    QTest::qWait(50);
    QCOMPARE(showed.count(), 0);
    QCOMPARE(window.hookCalls, hookCalls);
    QVERIFY(window.centralWidget());
}

void tst_AdvancedWindow::destroyedWhilePreparing()
{
    // The content sits outside the window between the two steps; it must
    // not be lost (leak checkers catch that) nor shown afterwards.
    auto *window = new TestWindow;
    QPointer<TestWindow> guard = window;
    // Taken while the content is still in the window, since centralWidget() returns null during
    // preparation.
    QPointer<QWidget> content = window->centralWidget();
    bool contentOutside = false;
    window->whilePreparing = [&] {
        // Having no parent at this point means ordinary parent-child deletion would not reach the
        // content, so the window must delete it itself.
        contentOutside = content && !content->parent();
        // Queued before the second step, so it runs first.
        QMetaObject::invokeMethod(
            this, [window] { delete window; }, Qt::QueuedConnection);
    };
    window->showPrepared();
    QTRY_VERIFY(guard.isNull());
    QVERIFY(contentOutside);
    QVERIFY(content.isNull());
    // Runs the event loop a little longer, so that a second step still pending after the deletion
    // would show itself here.
    QTest::qWait(20);
}

void tst_AdvancedWindow::updateControlsOnlyWhenShownOrForced()
{
    TestWindow window;
    // While the window is hidden an ordinary request is dropped; passing true or using the forced
    // variant gets through.
    window.updateControls();
    QCOMPARE(window.hookCalls, 0);
    window.updateControls(true);
    QCOMPARE(window.hookCalls, 1);
    window.updateControlsForced();
    QCOMPARE(window.hookCalls, 2);

    QVERIFY(showAndWait(window));
    // Showing runs the hook too, so the comparison is relative to the count reached by then.
    const int afterShow = window.hookCalls;
    window.updateControls();
    QCOMPARE(window.hookCalls, afterShow + 1);
}

void tst_AdvancedWindow::hideEmitsClosed()
{
    TestWindow window;
    QSignalSpy closed(&window, &AdvancedWindow::closed);
    QVERIFY(showAndWait(window));
    window.hide();
    QCOMPARE(closed.count(), 1);

    QVERIFY(showAndWait(window));
    // Closing also hides the window, yet the two must add up to a single signal.
    QVERIFY(window.close());
    QCOMPARE(closed.count(), 2);
}

void tst_AdvancedWindow::minimizeAndRestoreIsNoCloseAndKeepsPosition()
{
    Settings group(QStringLiteral("TestWindow"));
    // Stored geometry that differs from the later move: if restoring from minimized loaded it
    // again, the window would jump back to (10, 20).
    group.setValue(QStringLiteral("size") + suffix(), QSize(300, 200));
    group.setValue(QStringLiteral("position") + suffix(), QPoint(10, 20));

    TestWindow window;
    QVERIFY(showAndWait(window));
    QCOMPARE(window.pos(), QPoint(10, 20));
    window.move(150, 160); // moving alone saves nothing

    QSignalSpy closed(&window, &AdvancedWindow::closed);
    int spontaneousHides = 0;
    int spontaneousShows = 0;
    // Counts show and hide events that come from the window system, as opposed to those caused by
    // show() and hide() calls in the program.
    struct Watcher : QObject
    {
        int *hides;
        int *shows;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->spontaneous() && event->type() == QEvent::Hide)
                ++*hides;
            if (event->spontaneous() && event->type() == QEvent::Show)
                ++*shows;
            // Returning false passes the event on, so the window still handles what is being
            // counted.
            return false;
        }
    } watcher;
    watcher.hides = &spontaneousHides;
    watcher.shows = &spontaneousShows;
    window.installEventFilter(&watcher);

    window.showMinimized();
    QVERIFY(window.isMinimized());
    // Proves that a hide event really arrived; without it, the missing closed signal would say
    // nothing about how the window tells minimizing from closing.
    QVERIFY(spontaneousHides > 0);
    QCOMPARE(closed.count(), 0);

    const int hookCalls = window.hookCalls;
    window.showNormal();
    QVERIFY(!window.isMinimized());
    QVERIFY(spontaneousShows > 0);
    QCOMPARE(window.pos(), QPoint(150, 160));
    // Restoring has to refresh the controls, but the number of hook calls it takes is left open.
    QVERIFY(window.hookCalls > hookCalls);
    QCOMPARE(closed.count(), 0);
    window.removeEventFilter(&watcher);
}

QTEST_MAIN(tst_AdvancedWindow)
#include "tst_AdvancedWindow.moc"
