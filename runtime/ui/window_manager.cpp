/*
 * Steers one top-level QWidget for callers who want to show, size, place, restyle or close it.
 * attach() swaps the widget, moves the event filter over and announces the change; a QPointer
 * holds it, so a widget deleted elsewhere reads as no window. Operations that change the window
 * fetch or check it through require(), while the queries answer empty or false without a log line.
 * waitUntilReadyToShow() lets one turn of the event loop pass and then runs applyOptions(), which
 * calls the single setters in a fixed order. Close events pass through eventFilter(), which can
 * turn them into closeRequested().
 */
#include "runtime/ui/window_manager.h"

#include "runtime/async/guard.h"
#include "runtime/async/signal_latch.h"
#include "runtime/lifecycle/application_lifecycle.h"
#include "runtime/log/log.h"
#include "runtime/ui/application_lifecycle_tracker.h"
#include "runtime/ui/screen_facility.h"

#include <QtCore/QEvent>
#include <QtCore/QMetaObject>
#include <QtCore/QVariantMap>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kWindowManagerTag = u"WindowManager";

// Rounds each side to the nearest whole unit, so 800.5 x 599.4 becomes 801 x 599. No device pixel
// ratio is applied: the result stays in Qt's logical units.
QSize toPixels(QSizeF size)
{
    return QSize(qRound(size.width()), qRound(size.height()));
}

// Wayland compositors refuse placement and raising by clients; asking only earns warnings.
bool platformPlacesWindows()
{
    return !QGuiApplication::platformName().startsWith(u"wayland"_s);
}

} // namespace

QCoro::Task<> WindowManager::nextTurn()
{
    // The latch is also the context object of the queued call, so if this coroutine is destroyed
    // while it waits, Qt drops the call and the captured reference is not used. Being queued, the
    // lambda cannot run before the co_await below listens.
    SignalLatch latch;
    QMetaObject::invokeMethod(
        &latch, [&latch] { latch.fire(); }, Qt::QueuedConnection);
    co_await qCoro(&latch, &SignalLatch::fired);
}

WindowManager &WindowManager::instance()
{
    // Never destroyed: windows may outlive any order of destruction at exit.
    static WindowManager *const manager = [] {
        auto *created = new WindowManager;
        EngineWindow::setProcessDefault(created);
        // The engine's lifecycle follows this window from now on.
        auto *tracker = new ApplicationLifecycleTracker(ApplicationLifecycle::instance(), nullptr, created);
        QObject::connect(created, &WindowManager::windowAttached, tracker, &ApplicationLifecycleTracker::setWindow);
        return created;
    }();
    return *manager;
}

WindowManager::WindowManager(QObject *parent)
    : QObject(parent)
{
}

WindowManager::~WindowManager()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

QWidget *WindowManager::ensureInitialized()
{
    // A deleted widget leaves m_window null, so a new one is made then. It goes through attach()
    // to get the filter and the signal like a window from outside.
    if (!m_window)
        attach(new QWidget);
    return m_window;
}

void WindowManager::attach(QWidget *window)
{
    if (m_window == window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window)
        window->installEventFilter(this);
    // Sent last, so that a listener asking window() already gets the new one.
    Q_EMIT windowAttached(window);
}

QWidget *WindowManager::require(QStringView operation) const
{
    if (!m_window)
        Log::warning(kWindowManagerTag, operation.toString() + u": the engine has no window"_s);
    return m_window;
}

QCoro::Task<bool> WindowManager::waitUntilReadyToShow(WindowOptions options, std::function<void()> onReady)
{
    // The manager may be destroyed during the wait, so the guard is tested before members are
    // touched. The window is looked up afterwards, so one attached in the meantime is the one
    // prepared.
    const Guard guard(this);
    co_await nextTurn();
    if (!guard)
        co_return false;
    QWidget *window = require(u"waitUntilReadyToShow");
    if (!window)
        co_return false;
    window->setWindowState(window->windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
    applyOptions(options);
    // Runs after the options, so a show() in it puts the window up with its final size and place.
    if (onReady)
        onReady();
    co_return true;
}

// Absent options leave the window as it is, except maximumSize, whose absence lifts the limit. The
// answer says whether there was a window; a center() that finds no screen does not change it.
bool WindowManager::applyOptions(const WindowOptions &options)
{
    if (!require(u"applyOptions"))
        return false;
    // Limits first, so that the size lands inside them and the centring sees the final size.
    if (options.minimumSize)
        setMinimumSize(*options.minimumSize);
    setMaximumSize(options.maximumSize);
    // Qt keeps resize() within the limits just set: 300 x 200 asked with a minimum of 400 x 300
    // gives 400 x 300.
    if (options.size)
        setSize(*options.size);
    if (options.center)
        center();
    if (options.backgroundColor)
        setBackgroundColor(*options.backgroundColor);
    if (options.title)
        setTitle(*options.title);
    return true;
}

std::optional<QSizeF> WindowManager::size() const
{
    if (!m_window)
        return std::nullopt;
    return QSizeF(m_window->size());
}

bool WindowManager::setSize(QSizeF size)
{
    QWidget *window = require(u"setSize");
    if (!window)
        return false;
    window->resize(toPixels(size));
    return true;
}

bool WindowManager::setMinimumSize(QSizeF size)
{
    QWidget *window = require(u"setMinimumSize");
    if (!window)
        return false;
    window->setMinimumSize(toPixels(size));
    return true;
}

bool WindowManager::setMaximumSize(std::optional<QSizeF> size)
{
    QWidget *window = require(u"setMaximumSize");
    if (!window)
        return false;
    window->setMaximumSize(size ? toPixels(*size) : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    return true;
}

// An area at (0, 40) of 1920 x 1040 and a frame of 800 x 600 give (560, 260).
QPointF WindowManager::centeredTopLeft(const QRectF &area, const QSizeF &frame)
{
    return QPointF(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
}

bool WindowManager::center()
{
    QWidget *window = require(u"center");
    if (!window)
        return false;
    if (!platformPlacesWindows())
        return true;
    std::optional<QRectF> area;
    if (const QScreen *screen = window->screen())
        area = QRectF(screen->availableGeometry());
    else if (const auto primary = ScreenFacility::primary())
        area = primary->workArea;
    if (!area) {
        Log::warning(kWindowManagerTag, u"center: no screen"_s);
        return false;
    }
    // The native window is made now, so that its frame (title bar, borders) is
    // known before the first show; where the window manager tells it only later
    // (X11 before mapping) the frame counts as the client size.
    if (!window->testAttribute(Qt::WA_WState_Created))
        window->winId();
    const QMargins margins = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    // A client of 800 x 600 with a title bar of 30 and borders of 1 counts as 802 x 631. move()
    // sets the frame's corner on a top-level widget, so the centring needs the frame's size and
    // not the client's.
    const QSize frame = window->size().grownBy(margins);
    window->move(centeredTopLeft(*area, QSizeF(frame)).toPoint());
    return true;
}

bool WindowManager::setTitle(const QString &title)
{
    QWidget *window = require(u"setTitle");
    if (!window)
        return false;
    window->setWindowTitle(title);
    return true;
}

bool WindowManager::setBackgroundColor(const QColor &color)
{
    QWidget *window = require(u"setBackgroundColor");
    if (!window)
        return false;
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, color);
    window->setPalette(palette);
    // Automatic filling is on for a fully opaque colour alone; alpha 128 turns it off.
    window->setAutoFillBackground(color.alpha() == 255);
    return true;
}

bool WindowManager::show()
{
    QWidget *window = require(u"show");
    if (!window)
        return false;
    window->show();
    return true;
}

bool WindowManager::hide()
{
    QWidget *window = require(u"hide");
    if (!window)
        return false;
    window->hide();
    return true;
}

bool WindowManager::focus()
{
    QWidget *window = require(u"focus");
    if (!window)
        return false;
    if (platformPlacesWindows())
        window->activateWindow();
    return true;
}

bool WindowManager::raise()
{
    QWidget *window = require(u"raise");
    if (!window)
        return false;
    if (platformPlacesWindows())
        window->raise();
    return true;
}

bool WindowManager::isVisible() const
{
    return m_window && m_window->isVisible();
}

bool WindowManager::isMinimized() const
{
    return m_window && m_window->isMinimized();
}

bool WindowManager::restore()
{
    QWidget *window = require(u"restore");
    if (!window)
        return false;
    // Clears the minimised bit alone, so a window minimised while maximised comes back maximised.
    // One that is not minimised is left untouched.
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    return true;
}

std::optional<QRectF> WindowManager::bounds() const
{
    if (!m_window)
        return std::nullopt;
    return QRectF(m_window->frameGeometry());
}

bool WindowManager::setBounds(QRectF bounds)
{
    QWidget *window = require(u"setBounds");
    if (!window)
        return false;
    // The bounds mean the outer frame while resize() takes the client size, so the frame's share
    // comes off first. With a frame of 802 x 631 round a client of 800 x 600 the share is 2 x 31,
    // and bounds of 1002 x 731 give a client of 1000 x 700. A negative share counts as zero.
    const QSize frameExtra = window->frameGeometry().size() - window->size();
    window->resize(toPixels(bounds.size()) - frameExtra.expandedTo(QSize(0, 0)));
    if (platformPlacesWindows())
        window->move(bounds.topLeft().toPoint());
    return true;
}

std::optional<QPointF> WindowManager::position() const
{
    if (!m_window)
        return std::nullopt;
    return QPointF(m_window->pos());
}

bool WindowManager::setPosition(QPointF position)
{
    QWidget *window = require(u"setPosition");
    if (!window)
        return false;
    if (platformPlacesWindows())
        window->move(position.toPoint());
    return true;
}

bool WindowManager::setPreventClose(bool prevent)
{
    if (!require(u"setPreventClose"))
        return false;
    // Kept here and not on the widget, so it stays in force when another window is attached.
    m_preventClose = prevent;
    return true;
}

bool WindowManager::close()
{
    QWidget *window = require(u"close");
    if (!window)
        return false;
    // Sends a close event, which eventFilter() sees first. True says that a window was asked, not
    // that it closed.
    window->close();
    return true;
}

// Callers must have checked with require() first, since m_window is used here without a test. An
// unchanged flag returns early and spares the window being re-created.
bool WindowManager::setWindowFlagKeepingVisibility(Qt::WindowType flag, bool on)
{
    QWidget *window = m_window;
    if (window->windowFlags().testFlag(flag) == on)
        return true;
    // Changing flags re-creates the native window, which hides it.
    const bool wasVisible = window->isVisible();
    window->setWindowFlag(flag, on);
    if (wasVisible)
        window->show();
    return true;
}

bool WindowManager::setFrameless(bool frameless)
{
    if (!require(u"setFrameless"))
        return false;
    return setWindowFlagKeepingVisibility(Qt::FramelessWindowHint, frameless);
}

bool WindowManager::setTransparent(bool transparent)
{
    QWidget *window = require(u"setTransparent");
    if (!window)
        return false;
    window->setAttribute(Qt::WA_TranslucentBackground, transparent);
    window->setAttribute(Qt::WA_NoSystemBackground, transparent);
    // Automatic filling would paint over the transparency. A later setBackgroundColor() with an
    // opaque colour turns it on again, so the order of the two calls matters.
    if (transparent)
        window->setAutoFillBackground(false);
    return true;
}

bool WindowManager::setShadow(bool shadow)
{
    if (!require(u"setShadow"))
        return false;
    // The Qt flag means no shadow, hence the inversion.
    return setWindowFlagKeepingVisibility(Qt::NoDropShadowWindowHint, !shadow);
}

bool WindowManager::setAlwaysOnTop(bool alwaysOnTop)
{
    if (!require(u"setAlwaysOnTop"))
        return false;
    return setWindowFlagKeepingVisibility(Qt::WindowStaysOnTopHint, alwaysOnTop);
}

bool WindowManager::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close && m_preventClose) {
        // A close event starts out accepted and QWidget::close() looks at that state, so filtering
        // the event without ignore() would still hide the window.
        event->ignore();
        // A listener that wants the window closed after all has to call setPreventClose(false)
        // before close(), or the request ends up here again.
        Q_EMIT closeRequested();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void WindowManager::applyWindowAction(WindowAction action)
{
    switch (action) {
    case WindowAction::Show: show(); break;
    case WindowAction::Hide: hide(); break;
    case WindowAction::Focus:
        show();
        raise();
        focus();
        break;
    case WindowAction::Close: close(); break;
    }
}

// Covers the application's top-level widgets, not just m_window. findChildren() searches the whole
// subtree, so nested and hidden labels count, but a top-level QLabel does not list its own text.
QVariantList WindowManager::describeTopLevels() const
{
    QVariantList windows;
    const QWidgetList topLevels = QApplication::topLevelWidgets();
    for (const QWidget *widget : topLevels) {
        QVariantList texts;
        const QList<QLabel *> labels = widget->findChildren<QLabel *>();
        for (const QLabel *label : labels)
            texts.append(label->text());
        windows.append(QVariantMap {
            {u"objectName"_s, widget->objectName()},
            {u"title"_s, widget->windowTitle()},
            {u"visible"_s, widget->isVisible()},
            {u"texts"_s, texts},
        });
    }
    return windows;
}

} // namespace nolk
