/*
 * Tracks which record window is open and decides whether a quit has to wait for it.
 * installMainWindowLifecycle runs one sync at once and another on each windowsChanged signal; a
 * sync lists the windows and stores the id of the record window it finds.
 * focusAndRequestStopIfOpen syncs, lists again, then shows the window and asks it to stop. The id
 * lives in one static state, which openWindowId returns without refreshing it.
 */
#include "app/services/meeting/meeting_record_window_manager.h"

#include "app/services/meeting/meeting_window_arguments.h"
#include "app/services/window/nolk_desktop_window_controller.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"
#include "runtime/testing/test_hooks.h"
#include "runtime/windows/multi_window_layer.h"

#include <QtCore/QObject>

using namespace Qt::StringLiterals;

namespace nolk {
inline namespace meeting_record_window_manager_internal {

constexpr QStringView kWindowManagerTag = u"MeetingRecordWindowManager";

struct MeetingRecordWindowState {
    std::optional<QString> openWindowId;
    bool lifecycleInstalled = false;
    QMetaObject::Connection windowsChanged;
};

MeetingRecordWindowState &windowState()
{
    static MeetingRecordWindowState state;
    return state;
}

// Recognises the window by decoding its argument string; if several match, the first in the list
// wins. Arguments that cannot be decoded read as the main window's and are passed over.
std::optional<NolkDesktopWindowController> firstRecordWindow(const QList<NolkDesktopWindowController> &windows)
{
    for (const NolkDesktopWindowController &window : windows) {
        if (seam::MeetingWindowArguments::fromArguments(window.arguments()).kind
            == seam::MeetingWindowArguments::Kind::record)
            return window;
    }
    return std::nullopt;
}

// For unsuccessful results only, since it reads the error whenever the result is not "not
// implemented".
QString describe(const MethodResult &result)
{
    if (result.isNotImplemented())
        return u"not implemented"_s;
    return result.error().code + u": "_s + result.error().message;
}

} // namespace meeting_record_window_manager_internal

std::optional<QString> MeetingRecordWindowManager::openWindowId()
{
    return windowState().openWindowId;
}

void MeetingRecordWindowManager::installMainWindowLifecycle()
{
    MeetingRecordWindowState &state = windowState();
    if (state.lifecycleInstalled)
        return;
    // Keeps the signal from being connected twice, which would start two syncs for each change.
    state.lifecycleInstalled = true;
    static bool resetPending = false;
    TestHooks::onResetOnce(resetPending, [] {
        // Must come before the assignment, which discards the only handle to the connection.
        QObject::disconnect(windowState().windowsChanged);
        windowState() = {};
    });
    // Without a layer there are no events to follow, and the single sync below is all that runs.
    if (MultiWindowLayer *layer = MultiWindowLayer::current()) {
        // The layer is sender and context object at once, so the connection ends with it.
        state.windowsChanged = QObject::connect(layer, &MultiWindowLayer::windowsChanged, layer, [] {
            spawn(kWindowManagerTag, u"syncMeetingWindowState"_s, syncMeetingWindowState());
        });
    }
    // Picks up a record window that was already open before the signal was connected.
    spawn(kWindowManagerTag, u"syncMeetingWindowState"_s, syncMeetingWindowState());
    Log::info(kWindowManagerTag, u"installMainWindowLifecycle"_s);
}

QCoro::Task<> MeetingRecordWindowManager::syncMeetingWindowState()
{
    const LayerResult<QList<NolkDesktopWindowController>> windows = co_await NolkDesktopWindowController::getAll();
    // When the listing fails, the last known id stays in place instead of being cleared.
    if (!windows) {
        Log::warning(kWindowManagerTag,
                     u"syncMeetingWindowState failed: "_s + windows.error().code + u": "_s + windows.error().message);
        co_return;
    }
    // Fetched after the await, so the comparison below uses the id as it is now and not as it was
    // before the listing.
    MeetingRecordWindowState &state = windowState();
    Log::debug(kWindowManagerTag,
               u"syncMeetingWindowState live="_s + QString::number(windows.value().size()) + u" open="_s
                   + state.openWindowId.value_or(QString()));
    const std::optional<QString> previous = state.openWindowId;
    const std::optional<NolkDesktopWindowController> found = firstRecordWindow(windows.value());
    state.openWindowId = found ? std::optional<QString>(found->windowId()) : std::nullopt;
    // Logs a change from an id to none; going from one record window straight to another is not
    // reported.
    if (previous && !state.openWindowId)
        Log::info(kWindowManagerTag, u"window vanished previousId="_s + *previous);
}

QCoro::Task<bool> MeetingRecordWindowManager::focusAndRequestStopIfOpen()
{
    // No launch path of this program starts a meeting process, so only the
    // record window of this process can hold the quit.
    co_await syncMeetingWindowState();
    // Listed again because the sync stores only an id, while showing and asking need the
    // controller itself.
    const LayerResult<QList<NolkDesktopWindowController>> windows = co_await NolkDesktopWindowController::getAll();
    if (!windows) {
        // Not knowing whether a recording runs keeps the program running.
        Log::warning(kWindowManagerTag,
                     u"focusAndRequestStop multi_window failed: "_s + windows.error().code + u": "_s
                         + windows.error().message);
        co_return true;
    }
    const std::optional<NolkDesktopWindowController> window = firstRecordWindow(windows.value());
    if (!window)
        co_return false;
    // Brings the stored id in line even when the sync above could not list the windows.
    windowState().openWindowId = window->windowId();
    const MethodResult shown = co_await window->show();
    // A window that cannot be shown still holds the quit, but it is not sent the stop request.
    if (!shown.isSuccess()) {
        Log::warning(kWindowManagerTag, u"focusAndRequestStop multi_window failed: "_s + describe(shown));
        co_return true;
    }
    QString method = u"meeting_request_stop"_s;
    // The reply's value is not read, and the quit is held whether or not the request succeeds. A
    // later call returns false once no record window is listed.
    const MethodResult asked = co_await window->invokeMethod(std::move(method));
    if (!asked.isSuccess()) {
        Log::warning(kWindowManagerTag, u"focusAndRequestStop multi_window failed: "_s + describe(asked));
        co_return true;
    }
    Log::info(kWindowManagerTag, u"focusAndRequestStop: multi_window id="_s + window->windowId());
    co_return true;
}

} // namespace nolk
