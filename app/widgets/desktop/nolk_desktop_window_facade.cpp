/*
 * Gives the app's asynchronous calls for its own window, each a thin layer over the WindowManager
 * singleton, ScreenFacility or, for hiding the main window, a method channel. Besides passing
 * calls on, it fits opening sizes to the primary screen, moves a window back inside the work area
 * and resizes one in place. QCoro tasks start at once, so an operation that awaits nothing has
 * done its work by the time the call returns.
 */
#include "app/widgets/desktop/nolk_desktop_window_facade.h"

#include "app/common/channels/channel_names.h"
#include "runtime/async/spawn.h"
#include "runtime/channels/method_channel.h"
#include "runtime/log/log.h"
#include "runtime/ui/screen_facility.h"
#include "runtime/ui/window_manager.h"

#include <QtCore/QRectF>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kNolkDesktopWindowFacadeTag = u"NolkDesktopWindowFacade";

// Holds the callback in its frame for as long as its task runs.
QCoro::Task<> runReadyCallback(std::function<QCoro::Task<>()> callback)
{
    co_await callback();
}

} // namespace

QCoro::Task<bool> NolkDesktopWindowFacade::ensureInitialized()
{
    co_return WindowManager::instance().ensureInitialized() != nullptr;
}

std::optional<QSizeF> NolkDesktopWindowFacade::primaryWorkAreaSize()
{
    const std::optional<ScreenArea> screen = ScreenFacility::primary();
    if (!screen)
        return std::nullopt;
    const QSizeF work = screen->workArea.size();
    if (work.width() > 0 && work.height() > 0)
        return work;
    // An empty work area falls back to the full frame, so callers still get a size to fit to.
    return screen->frame.size();
}

QCoro::Task<NolkDesktopWindowDisplayOptions>
NolkDesktopWindowFacade::fitDisplayOptionsToPrimaryScreen(QSizeF fittedSize, QSizeF minimumSize, QSizeF preferredSize,
                                                          QString title, std::optional<QColor> backgroundColor,
                                                          bool center, bool lockMaximumSize, double workAreaFitFactor)
{
    // Without a screen the sizes stay as asked, as for a 0 x 0 work area.
    const QSizeF workArea = primaryWorkAreaSize().value_or(QSizeF(0, 0));
    // fitToScreen treats the 0 x 0 area as nothing to fit to, so no separate path for a lacking
    // screen is needed here.
    co_return NolkDesktopWindowDisplayOptions::fitToScreen(fittedSize, minimumSize, preferredSize, workArea,
                                                           workAreaFitFactor, std::move(title), center, lockMaximumSize,
                                                           std::move(backgroundColor));
}

QCoro::Task<bool> NolkDesktopWindowFacade::waitUntilReadyToShow(std::function<QCoro::Task<>()> callback,
                                                                NolkDesktopWindowDisplayOptions options)
{
    WindowOptions windowOptions {
        .size = options.size,
        .minimumSize = options.minimumSize,
        .maximumSize = options.maximumSize,
        .center = options.center,
        .title = options.title,
        .backgroundColor = options.backgroundColor,
    };
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    std::function<void()> onReady = [callback] {
        // An empty callback is skipped, since calling an empty std::function throws. The callback
        // is spawned rather than awaited because onReady is a plain function that cannot suspend.
        if (callback)
            spawn(u"NolkDesktopWindowFacade", u"the ready-to-show callback"_s, runReadyCallback(callback));
    };
    const bool ready
        = co_await WindowManager::instance().waitUntilReadyToShow(std::move(windowOptions), std::move(onReady));
    co_return ready;
}

// Treats the two axes alike and independently, then compares the result with the present position
// to decide whether a move is worth making.
std::optional<QPointF> NolkDesktopWindowFacade::positionInsideWorkArea(QRectF bounds, QRectF workArea)
{
    // With no area to fit into, the window stays where it is.
    if (workArea.width() <= 0 || workArea.height() <= 0)
        return std::nullopt;
    const auto axis = [](double start, double length, double areaStart, double areaLength) {
        // A window longer than the area is put at the area's start, so its top or left edge stays
        // in view. The clamp below could not take this case: its upper bound would fall under its
        // lower one.
        if (length > areaLength)
            return areaStart;
        // The last allowed start is the area's end less the window's length: in an area from 0 to
        // 1440, a window 400 long at 1200 moves to 1040, and one at -50 moves to 0.
        return std::clamp(start, areaStart, areaStart + areaLength - length);
    };
    const double x = axis(bounds.left(), bounds.width(), workArea.x(), workArea.width());
    const double y = axis(bounds.top(), bounds.height(), workArea.y(), workArea.height());
    // A shift of half a point or less on both axes counts as being in place, so rounding
    // differences do not move the window.
    if (std::abs(x - bounds.left()) <= 0.5 && std::abs(y - bounds.top()) <= 0.5)
        return std::nullopt;
    return QPointF(x, y);
}

QCoro::Task<bool> NolkDesktopWindowFacade::ensureCurrentWindowInPrimaryWorkArea()
{
    // Having no screen counts as success, as there is nothing to move into; having no window
    // bounds is a failure.
    const std::optional<ScreenArea> screen = ScreenFacility::primary();
    if (!screen)
        co_return true;
    WindowManager &manager = WindowManager::instance();
    const std::optional<QRectF> bounds = manager.bounds();
    if (!bounds)
        co_return false;
    // No target means that the window may stay, which falls through to true.
    if (const std::optional<QPointF> target = positionInsideWorkArea(*bounds, screen->workArea))
        co_return manager.setPosition(*target);
    co_return true;
}

QCoro::Task<bool> NolkDesktopWindowFacade::showCurrentWindow()
{
    co_return WindowManager::instance().show();
}

QCoro::Task<bool> NolkDesktopWindowFacade::focusCurrentWindow()
{
    co_return WindowManager::instance().focus();
}

QCoro::Task<> NolkDesktopWindowFacade::bringCurrentWindowToFront()
{
    WindowManager &manager = WindowManager::instance();
    // The order matters and the first failure skips the rest: a minimized window is restored
    // before it is shown, and focus comes last. restore() is called only when the window is
    // minimized.
    const bool done = (!manager.isMinimized() || manager.restore()) && manager.show() && manager.focus();
    if (!done)
        Log::warning(kNolkDesktopWindowFacadeTag, u"bringCurrentWindowToFront failed: the engine has no window\n"_s);
    co_return;
}

QCoro::Task<bool> NolkDesktopWindowFacade::setCurrentWindowTitle(QString title)
{
    co_return WindowManager::instance().setTitle(title);
}

QCoro::Task<bool> NolkDesktopWindowFacade::closeCurrentWindow()
{
    co_return WindowManager::instance().close();
}

QCoro::Task<bool> NolkDesktopWindowFacade::setPreventClose(bool prevent)
{
    co_return WindowManager::instance().setPreventClose(prevent);
}

QCoro::Task<MethodResult> NolkDesktopWindowFacade::hideOrMinimizeMainWindow()
{
    // The channel is a local of this coroutine, so it stays alive in the frame until the reply has
    // come.
    const MethodChannel channel(kMainWindowChannel.toString());
    co_return co_await channel.invokeMethod(u"hide"_s);
}

// Sets the limits, then the size, and keeps the top left corner where it was. A step that fails
// ends the run with false and leaves the earlier steps applied.
QCoro::Task<bool> NolkDesktopWindowFacade::applyMeetingRecordWindowGeometry(QSizeF size, QSizeF minimumSize,
                                                                            QSizeF maximumSize)
{
    WindowManager &manager = WindowManager::instance();
    // The limits go first, so that the new size is set under the new limits and not under those of
    // the window's previous use.
    if (!manager.setMinimumSize(minimumSize) || !manager.setMaximumSize(maximumSize))
        co_return false;
    const std::optional<QSizeF> current = manager.size();
    if (!current)
        co_return false;
    // Less than one point off on both sides counts as the same size: 1280.5 against 1280 leaves
    // the window alone, 1281 does not.
    if (std::abs(current->width() - size.width()) < 1 && std::abs(current->height() - size.height()) < 1)
        co_return true;
    // Read before the resize and set again after it, so the corner holds even if resizing shifts
    // the window.
    const std::optional<QPointF> position = manager.position();
    if (!position)
        co_return false;
    co_return manager.setSize(size) && manager.setPosition(*position);
}

} // namespace nolk
