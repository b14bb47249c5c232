/*
 * Brings a main window up in queued steps and remembers its geometry per screen resolution.
 * showPrepared() queues prepareWindow(), which lays the central widget out off screen and queues
 * configureWindow(), which puts the widget back and shows the window. The resulting show event
 * restores the saved geometry or falls back to the preferred one. Resizing and closing write the
 * geometry back if a settings name was given. m_preparing spans the queued steps, and
 * m_centralWidget holds the detached content between them.
 */
#include "widgets/AdvancedWindow.h"

#include "foundation/Settings.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QHideEvent>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

AdvancedWindow::AdvancedWindow(QWidget *parent, const QString &settingsName)
    : QMainWindow(parent, Qt::WindowFlags())
    , m_preferedWindowSizeInFontHeights(-1, -1)
    , m_preferedWindowAlignment()
{
    // With an empty name m_settings stays null, which turns both saving and restoring off.
    if (!settingsName.isEmpty())
        m_settings = new Settings(settingsName, this);

    m_saveTimer = new QTimer(this);
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(300);
    // Each resize restarts this 300 ms timer, so a steady drag with many resize events leads to
    // one write after the last of them.
    connect(m_saveTimer, &QTimer::timeout, this, &AdvancedWindow::saveGeometry);
}

AdvancedWindow::~AdvancedWindow()
{
    // Destroyed between the two preparation steps: the central widget is
    // still a parentless off-screen window and would outlive us.
    if (m_preparing && m_centralWidget && !m_centralWidget->parent())
        delete m_centralWidget;
}

QSizeF AdvancedWindow::preferedWindowSizeInFontHeights() const
{
    return m_preferedWindowSizeInFontHeights;
}

void AdvancedWindow::setPreferedWindowSizeInFontHeights(const QSizeF &size)
{
    m_preferedWindowSizeInFontHeights = size;
}

Qt::Alignment AdvancedWindow::preferedWindowAlignment() const
{
    return m_preferedWindowAlignment;
}

void AdvancedWindow::setPreferedWindowAlignment(Qt::Alignment alignment)
{
    m_preferedWindowAlignment = alignment;
}

QScreen *AdvancedWindow::getScreen() const
{
    if (QWidget *parent = parentWidget())
        return parent->screen();
    if (QScreen *screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    return QGuiApplication::primaryScreen();
}

void AdvancedWindow::showPrepared()
{
    if (isVisible()) {
        raise();
        activateWindow();
        return;
    }
    // A prepared show already under way will show the window.
    if (m_preparing)
        return;
    m_preparing = true;
    QTimer::singleShot(0, this, &AdvancedWindow::prepareWindow);
}

void AdvancedWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    m_saveTimer->start();
}

void AdvancedWindow::closeEvent(QCloseEvent *event)
{
    // Saves at once, because the timer started by a recent resize may still be waiting.
    saveGeometry();
    event->accept();
}

void AdvancedWindow::showEvent(QShowEvent *event)
{
    // A spontaneous show is a restore from minimised: the window is where
    // the user left it.
    if (!event->spontaneous() && !applySavedGeometry())
        applyPreferedGeometry();
    QMainWindow::showEvent(event);
    updateControlsExplicitly();
}

// closed() follows any hide the program asks for, so a plain hide() emits it as well as close().
void AdvancedWindow::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    // Minimising hides spontaneously; that is no close.
    if (!event->spontaneous())
        emit closed();
}

void AdvancedWindow::updateControlsExplicitly()
{
}

// A window that was never shown counts as hidden, so unforced refreshes are skipped until then;
// showEvent() refreshes regardless and makes up for them.
void AdvancedWindow::updateControls(bool forced)
{
    if (!isHidden() || forced)
        updateControlsExplicitly();
}

void AdvancedWindow::updateControlsForced()
{
    updateControls(true);
}

void AdvancedWindow::prepareWindow()
{
    m_centralWidget = centralWidget();
    if (m_centralWidget) {
        // Shown as a parentless window that never reaches the screen, the
        // content gets polished and laid out before the window appears.
        m_centralWidget->setAttribute(Qt::WA_DontShowOnScreen);
        // Once detached, the content has no window layout to size it, so it takes the window's
        // current size first.
        m_centralWidget->resize(size());
        takeCentralWidget();
        m_centralWidget->setParent(nullptr);
        m_centralWidget->show();
    }
    updateControlsExplicitly();
    QTimer::singleShot(0, this, &AdvancedWindow::configureWindow);
}

void AdvancedWindow::configureWindow()
{
    // The QPointer is null if there was no content or if it was deleted between the two steps; the
    // window is then shown without it.
    if (m_centralWidget) {
        m_centralWidget->setAttribute(Qt::WA_DontShowOnScreen, false);
        // Not explicitly shown any more, so it follows the window's own show.
        m_centralWidget->setAttribute(Qt::WA_WState_ExplicitShowHide, false);
        setCentralWidget(m_centralWidget);
    }
    // Reset before show(): the window owns the content again, and a showPrepared() after a later
    // hide can start a new round.
    m_centralWidget = nullptr;
    m_preparing = false;
    show();
    raise();
    activateWindow();
    // Queued, so listeners run from the event loop after this function has returned.
    QMetaObject::invokeMethod(this, &AdvancedWindow::showed, Qt::QueuedConnection);
}

void AdvancedWindow::show()
{
    QMainWindow::show();
}

// A 1920x1080 screen gives "1920x1080" and thus keys such as "size1920x1080". Screens of equal
// resolution share one stored geometry.
QString AdvancedWindow::screenSuffix() const
{
    const QScreen *screen = getScreen();
    if (!screen)
        return QString();
    const QSize size = screen->size();
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

bool AdvancedWindow::applySavedGeometry()
{
    if (!m_settings)
        return false;

    const QString suffix = screenSuffix();
    const QString sizeKey = QStringLiteral("size") + suffix;
    const QString positionKey = QStringLiteral("position") + suffix;
    const QString maximizedKey = QStringLiteral("maximized") + suffix;

    // The maximised flag wins over a stored size. Without it, size and position must both be
    // present, or the caller falls back to the preferred geometry.
    if (m_settings->value(maximizedKey, false).toBool()) {
        showMaximized();
        return true;
    }
    if (m_settings->contains(sizeKey) && m_settings->contains(positionKey)) {
        resize(m_settings->value(sizeKey).toSize());
        move(m_settings->value(positionKey).toPoint());
        return true;
    }
    return false;
}

// For example, with a font height of 16, a preferred size of 40 x 30 asks for 640 x 480. An
// available area of 1920 x 1040 at the origin leaves a usable area of 1888 x 976 starting at (16,
// 48), so centring both ways puts the window at (640, 296).
bool AdvancedWindow::applyPreferedGeometry()
{
    QScreen *screen = getScreen();
    if (!screen)
        return false;
    if (QWindow *window = windowHandle())
        window->setScreen(screen);

    const int fh = fontMetrics().height();
    const QRect available = screen->availableGeometry();
    QRect g = geometry();

    const QSizeF prefered = m_preferedWindowSizeInFontHeights;
    // A negative width or height, as in the initial (-1, -1), means no preference and keeps the
    // current size.
    if (prefered.width() >= 0 && prefered.height() >= 0)
        g.setSize(QSize(int(prefered.width() * fh), int(prefered.height() * fh)));

    const QRect area(QPoint(available.left() + fh, available.top() + 3 * fh),
                     QPoint(available.right() - fh, available.bottom() - fh));
    g.setWidth(qMin(g.width(), area.width()));
    g.setHeight(qMin(g.height(), area.height()));
    // The window never gets smaller than its contents allow; aligning a
    // smaller size would push the real window off the screen's edge.
    g.setSize(g.size().expandedTo(minimumSizeHint()));

    // Each axis is aligned on its own; an axis without a flag keeps its current position.
    const Qt::Alignment alignment = m_preferedWindowAlignment;
    if (alignment & Qt::AlignLeft)
        g.moveLeft(area.left());
    else if (alignment & Qt::AlignRight)
        g.moveRight(area.right());
    else if (alignment & Qt::AlignHCenter)
        g.moveLeft(area.left() + (area.width() - g.width()) / 2);

    if (alignment & Qt::AlignTop)
        g.moveTop(area.top());
    else if (alignment & Qt::AlignBottom)
        g.moveBottom(area.bottom());
    else if (alignment & Qt::AlignVCenter)
        g.moveTop(area.top() + (area.height() - g.height()) / 2);

    setGeometry(g);
    return true;
}

void AdvancedWindow::saveGeometry() const
{
    if (!m_settings)
        return;

    const QString suffix = screenSuffix();
    const QString sizeKey = QStringLiteral("size") + suffix;
    const QString positionKey = QStringLiteral("position") + suffix;
    const QString maximizedKey = QStringLiteral("maximized") + suffix;

    // The maximised flag and the size and position pair exclude each other, so each save removes
    // the other form and a restore can't pick up a stale one.
    if (isMaximized()) {
        m_settings->remove(sizeKey);
        m_settings->remove(positionKey);
        m_settings->setValue(maximizedKey, true);
    } else {
        m_settings->remove(maximizedKey);
        m_settings->setValue(sizeKey, size());
        m_settings->setValue(positionKey, pos());
    }
}
