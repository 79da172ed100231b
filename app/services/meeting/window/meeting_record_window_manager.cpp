/*
 * Tracks the meeting record window from the main window and carries open, focus, save and stop
 * requests to it. A recording can live in a window of the window layer or in a separate process;
 * the focus, save and stop requests try the process first and then search the window list. What is
 * known sits in one shared state, where openWindowId is a cached answer that lookups and
 * syncMeetingWindowState refresh. Windows that announced their exit are kept in closingWindowIds,
 * so searches skip them while the layer still lists them.
 */
#include "app/services/meeting/window/meeting_record_window_manager.h"

#include "app/services/meeting/meeting_window_arguments.h"
#include "app/services/meeting/window/meeting_app_group_files.h"
#include "app/services/meeting/window/meeting_multi_process_channel.h"
#include "app/services/window/nolk_desktop_window_controller.h"
#include "runtime/async/single_flight.h"
#include "runtime/async/sleep.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"
#include "runtime/testing/test_hooks.h"
#include "runtime/windows/multi_window_layer.h"

#include <QtCore/QObject>
#include <QtCore/QSet>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
inline namespace meeting_record_window_manager_internal {

constexpr QStringView kWindowManagerTag = u"MeetingRecordWindowManager";

struct MeetingRecordWindowState {
    // A cache, not the truth: it can lag behind the layer until the next sync or search.
    std::optional<QString> openWindowId;
    // Lets overlapping open requests share one run, so two quick requests do not create two
    // windows.
    SingleFlight<bool> openInFlight;
    bool meetingProcessActive = false;
    // Windows that announced their exit but may still be listed. Each successful sync drops the
    // ids that are no longer live.
    QSet<QString> closingWindowIds;
    bool lifecycleInstalled = false;
    // Kept so that a reset can cut the connection; its context object is the layer, which does not
    // go away with this state.
    QMetaObject::Connection windowsChanged;
    std::function<void()> onMeetingWindowClosed;
};

// Hands out the one state object. It is never freed and is reset in place, so a reference taken
// before a co_await is still valid after it.
MeetingRecordWindowState &windowState()
{
    static MeetingRecordWindowState *const state = [] {
        auto *made = new MeetingRecordWindowState;
        return made;
    }();
    static bool resetPending = false;
    TestHooks::onResetOnce(resetPending, [] {
        // Must come before the assignment, which loses the connection handle and would leave the
        // old slot starting syncs.
        QObject::disconnect(state->windowsChanged);
        *state = {};
    });
    return *state;
}

// The first match in list order wins. With A closing, B no record window and C a record window,
// the answer is C; with only A and B it is none.
std::optional<NolkDesktopWindowController> firstRecordWindow(const QList<NolkDesktopWindowController> &windows)
{
    const MeetingRecordWindowState &state = windowState();
    for (const NolkDesktopWindowController &window : windows) {
        if (!state.closingWindowIds.contains(window.windowId())
            && MeetingWindowArguments::fromArguments(window.arguments()).isRecord())
            return window;
    }
    return std::nullopt;
}

// For failed results only: a success has no error to describe.
QString describeWindowCall(const MethodResult &result)
{
    if (result.isNotImplemented())
        return u"not implemented"_s;
    return result.error().code + u": "_s + result.error().message;
}

QString describeLayerError(const MethodError &error)
{
    return error.code + u": "_s + error.message;
}

// Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
QCoro::Task<MethodResult> invokeRecordWindow(NolkDesktopWindowController window, QString method,
                                             QVariant arguments = {})
{
    co_return co_await window.invokeMethod(std::move(method), std::move(arguments));
}

// Has three outcomes to keep apart: an error (the list could not be read), an empty optional (no
// record window) and a window. focusAndRequestStopIfOpen depends on the difference between the
// first two.
QCoro::Task<LayerResult<std::optional<NolkDesktopWindowController>>> findOpenMeetingWindow()
{
    const LayerResult<QList<NolkDesktopWindowController>> windows = co_await NolkDesktopWindowController::getAll();
    if (!windows)
        co_return windows.error();
    co_return firstRecordWindow(windows.value());
}

// Reuses an open record window if it can be shown, otherwise creates one. Run it through
// openInFlight: the search and the creation are separate waits, and two runs side by side could
// both find nothing and both create.
QCoro::Task<bool> openLegacyMultiWindow(std::optional<QString> scheduleId, std::optional<QString> scheduleTitle,
                                        bool showEntryReminder)
{
    MeetingRecordWindowState &state = windowState();
    const LayerResult<std::optional<NolkDesktopWindowController>> found = co_await findOpenMeetingWindow();
    // With the list unreadable a record window may already exist, so nothing is created.
    if (!found) {
        Log::warning(kWindowManagerTag, u"list windows failed: "_s + describeLayerError(found.error()));
        co_return false;
    }
    if (const std::optional<NolkDesktopWindowController> &open = found.value()) {
        const MethodResult shown = co_await open->show();
        if (shown.isSuccess()) {
            state.openWindowId = open->windowId();
            // Only the reminder flag goes to a window that is already open; the requested schedule
            // id and title are used for a new window only.
            QVariantMap arguments {{u"showEntryReminder"_s, showEntryReminder}};
            QString method = u"meeting_rerun_entry_gate"_s;
            const MethodResult rerun = co_await invokeRecordWindow(*open, std::move(method), std::move(arguments));
            // The window is already visible at this point, so a failed rerun is logged and the
            // open still counts as done.
            if (!rerun.isSuccess())
                Log::warning(kWindowManagerTag,
                             u"rerun gate invoke failed windowId="_s + open->windowId() + u": "_s
                                 + describeWindowCall(rerun));
            co_return true;
        }
        // Not the end of the attempt: control goes on to create a new window.
        Log::warning(kWindowManagerTag, u"focus existing failed: "_s + describeWindowCall(shown));
    }
    const MeetingRecordWindowArguments arguments {
        .conversationId = std::nullopt,
        .scheduleId = std::move(scheduleId),
        .scheduleTitle = std::move(scheduleTitle),
        .showEntryReminder = showEntryReminder,
    };
    QString encoded = arguments.toArguments();
    const LayerResult<NolkDesktopWindowController> created
        = co_await NolkDesktopWindowController::create(std::move(encoded));
    if (!created) {
        Log::warning(kWindowManagerTag, u"create window failed: "_s + describeLayerError(created.error()));
        co_return false;
    }
    // Set at once instead of waiting for a windows-changed event, so isRecordWindowActive() stays
    // true when the shared open ends.
    state.openWindowId = created.value().windowId();
    Log::info(kWindowManagerTag, u"created windowId="_s + created.value().windowId());
    co_return true;
}

// Tries up to kFocusAttempts times with a pause before each try but the first: 5 tries make 4
// pauses, 1.6 s in all plus the time of the calls themselves.
QCoro::Task<bool> focusRecordWindowWithRetries(NolkDesktopWindowController window)
{
    // Holds the latest answer for the log line after the loop; the first try overwrites this start
    // value.
    MethodResult last = MethodResult::notImplemented();
    for (int attempt = 0; attempt < MeetingRecordWindowManager::kFocusAttempts; ++attempt) {
        if (attempt > 0)
            co_await sleepFor(400ms);
        // Built anew in each round, because the call below moves it away.
        QString method = u"meeting_focus"_s;
        last = co_await invokeRecordWindow(window, std::move(method));
        if (last.isSuccess()) {
            Log::info(kWindowManagerTag, u"focus existing windowId="_s + window.windowId());
            co_return true;
        }
    }
    Log::warning(kWindowManagerTag, u"focus existing failed: "_s + describeWindowCall(last));
    co_return false;
}

} // namespace meeting_record_window_manager_internal

std::optional<QString> MeetingRecordWindowManager::openWindowId()
{
    return windowState().openWindowId;
}

// Answers from the stored state without asking the layer, so it is cheap but only as fresh as the
// last sync. A running open counts, which covers the time before a new window has an id.
bool MeetingRecordWindowManager::isRecordWindowActive()
{
    const MeetingRecordWindowState &state = windowState();
    return state.openWindowId || state.meetingProcessActive || state.openInFlight.isRunning();
}

// There is one slot: a new callback replaces the earlier one.
void MeetingRecordWindowManager::setOnMeetingWindowClosed(std::function<void()> callback)
{
    windowState().onMeetingWindowClosed = std::move(callback);
}

void MeetingRecordWindowManager::setMeetingProcessActiveForTesting(bool active)
{
    windowState().meetingProcessActive = active;
}

// The first of several overlapping requests decides. If an open for schedule A is running and one
// for B arrives, B's caller gets A's result and no window is opened for B.
QCoro::Task<bool> MeetingRecordWindowManager::openMeetingRecord(std::optional<QString> scheduleId,
                                                                std::optional<QString> scheduleTitle,
                                                                bool showEntryReminder)
{
    // Captures copies and passes them by value into the coroutine, so the running open does not
    // depend on this lambda or on the caller's arguments.
    std::function<QCoro::Task<bool>()> open = [scheduleId, scheduleTitle, showEntryReminder] {
        return openLegacyMultiWindow(scheduleId, scheduleTitle, showEntryReminder);
    };
    co_return co_await windowState().openInFlight.run(std::move(open));
}

void MeetingRecordWindowManager::installMainWindowLifecycle()
{
    MeetingRecordWindowState &state = windowState();
    if (state.lifecycleInstalled)
        return;
    state.lifecycleInstalled = true;
    // Without a layer there are no events to follow, and only the single sync below runs.
    if (MultiWindowLayer *layer = MultiWindowLayer::current()) {
        state.windowsChanged = QObject::connect(layer, &MultiWindowLayer::windowsChanged, layer, [] {
            spawn(kWindowManagerTag, u"syncMeetingWindowState"_s, syncMeetingWindowState());
        });
    }
    // Picks up a record window that was open before the connection was made.
    spawn(kWindowManagerTag, u"syncMeetingWindowState"_s, syncMeetingWindowState());
    Log::info(kWindowManagerTag, u"installMainWindowLifecycle"_s);
}

// Compares the stored id with the layer's list and reports a window that disappeared.
QCoro::Task<> MeetingRecordWindowManager::syncMeetingWindowState()
{
    const LayerResult<QList<NolkDesktopWindowController>> windows = co_await NolkDesktopWindowController::getAll();
    // A failed listing says nothing about the windows, so the state stays as it was and no window
    // is taken for vanished.
    if (!windows) {
        Log::warning(kWindowManagerTag, u"syncMeetingWindowState failed: "_s + describeLayerError(windows.error()));
        co_return;
    }
    MeetingRecordWindowState &state = windowState();
    QSet<QString> live;
    for (const NolkDesktopWindowController &window : windows.value())
        live.insert(window.windowId());
    Log::debug(kWindowManagerTag,
               u"syncMeetingWindowState live="_s + QString::number(live.size()) + u" open="_s
                   + state.openWindowId.value_or(u"null"_s) + u" closing="_s
                   + QString::number(state.closingWindowIds.size()));
    // Forgets closing windows that are really gone. With closing {a, b} and live {b, c}, {b}
    // remains: b is still skipped and a is dropped.
    state.closingWindowIds.intersect(live);
    // Has to be read before the next lines overwrite the id.
    const std::optional<QString> previous = state.openWindowId;
    const std::optional<NolkDesktopWindowController> found = firstRecordWindow(windows.value());
    state.openWindowId = found ? std::optional<QString>(found->windowId()) : std::nullopt;
    // Only the step from some window to none is reported. If another record window is found, the
    // id just moves to it.
    if (previous && !state.openWindowId) {
        Log::info(kWindowManagerTag, u"window vanished previousId="_s + *previous);
        // Called through a copy, so the callback may replace itself while it runs.
        if (const std::function<void()> closed = state.onMeetingWindowClosed)
            closed();
    }
}

// Takes a window out of all searches before the layer drops it.
void MeetingRecordWindowManager::markSubWindowClosing(const QString &windowId)
{
    if (windowId.isEmpty())
        return;
    MeetingRecordWindowState &state = windowState();
    state.closingWindowIds.insert(windowId);
    // Clearing the id here is what keeps the next sync from reporting this announced exit a second
    // time as a vanished window.
    if (state.openWindowId == windowId)
        state.openWindowId.reset();
}

// Lowers only the process flag; the ids of windows are left alone.
void MeetingRecordWindowManager::markMeetingProcessClosed()
{
    windowState().meetingProcessActive = false;
    Log::info(kWindowManagerTag, u"markMeetingProcessClosed"_s);
}

// Waits for a running open, then brings the recording to the front, whether it is a process or a
// window.
QCoro::Task<bool> MeetingRecordWindowManager::focusOpenMeetingWindowIfOpen()
{
    MeetingRecordWindowState &state = windowState();
    if (state.openInFlight.isRunning()) {
        std::function<QCoro::Task<bool>()> nothing = [] { return openLegacyMultiWindow({}, {}, false); };
        // Joins the running open; the operation given here never runs.
        if (!co_await state.openInFlight.run(std::move(nothing)))
            co_return false;
    }
    if (state.meetingProcessActive) {
        // The flag may be out of date, so the process is asked for. If there is none, the flag is
        // cleared and the search goes on among the windows.
        if (co_await MeetingMultiProcessChannel::hasMeetingSubprocess()) {
            const bool activated = co_await MeetingMultiProcessChannel::activateMeetingSubprocess();
            // A process that cannot be activated is no longer counted as active.
            windowState().meetingProcessActive = activated;
            Log::info(kWindowManagerTag, u"focus existing process="_s + (activated ? u"true"_s : u"false"_s));
            co_return activated;
        }
        windowState().meetingProcessActive = false;
    }
    const LayerResult<std::optional<NolkDesktopWindowController>> found = co_await findOpenMeetingWindow();
    // An unreadable list and no window both mean there is nothing to focus.
    if (!found || !found.value())
        co_return false;
    windowState().openWindowId = found.value()->windowId();
    co_return co_await focusRecordWindowWithRetries(*found.value());
}

// Asks the running recording to save. True means the request was delivered, not that the save has
// finished.
QCoro::Task<bool> MeetingRecordWindowManager::saveFromMeetingEndIfOpen()
{
    // Relies on the stored state: if it knows of no recording, neither process nor layer is asked.
    if (!isRecordWindowActive())
        co_return false;
    if (windowState().meetingProcessActive) {
        if (co_await MeetingMultiProcessChannel::hasMeetingSubprocess()) {
            // The process must come to the front first; if that fails, no save request is written.
            if (!co_await MeetingMultiProcessChannel::activateMeetingSubprocess())
                co_return false;
            const Result<void, QString> written = co_await MeetingRequestStopFileBridge::writeSaveRequest();
            co_return written.isSuccess();
        }
        windowState().meetingProcessActive = false;
    }
    const LayerResult<std::optional<NolkDesktopWindowController>> found = co_await findOpenMeetingWindow();
    if (!found || !found.value())
        co_return false;
    QString method = u"meeting_request_save"_s;
    const MethodResult asked = co_await invokeRecordWindow(*found.value(), std::move(method));
    co_return asked.isSuccess();
}

// Whenever the answer is in doubt it is true. The only way to false is a list that was read and
// holds no record window, with no open and no process in the way.
QCoro::Task<bool> MeetingRecordWindowManager::focusAndRequestStopIfOpen()
{
    // The window may not exist yet, so the quit is held back without a stop request being sent.
    if (windowState().openInFlight.isRunning()) {
        Log::info(kWindowManagerTag, u"focusAndRequestStop: open in flight, block close"_s);
        co_return true;
    }
    if (windowState().meetingProcessActive) {
        const bool running = co_await MeetingMultiProcessChannel::hasMeetingSubprocess();
        // The flag is read again because the process may have been reported closed during the
        // wait. Only when no process was found and the flag has fallen meanwhile does the search
        // go on to the windows.
        if (running || windowState().meetingProcessActive) {
            // The result is dropped on purpose: the stop request is written even if the process
            // could not be brought forward.
            static_cast<void>(co_await MeetingMultiProcessChannel::activateMeetingSubprocess());
            const Result<void, QString> written = co_await MeetingRequestStopFileBridge::writeRequest();
            if (written)
                Log::info(kWindowManagerTag, u"focusAndRequestStop: process + request stop"_s);
            else
                Log::warning(kWindowManagerTag, u"focusAndRequestStop process failed: "_s + written.error());
            co_return true;
        }
    }
    // Brings the stored id up to date first, which also reports a window that vanished
    // unannounced.
    co_await syncMeetingWindowState();
    const LayerResult<std::optional<NolkDesktopWindowController>> found = co_await findOpenMeetingWindow();
    if (!found) {
        // Not knowing whether a recording runs keeps the program running.
        Log::warning(kWindowManagerTag,
                     u"focusAndRequestStop multi_window failed: "_s + describeLayerError(found.error()));
        co_return true;
    }
    if (!found.value())
        co_return false;
    const NolkDesktopWindowController window = *found.value();
    windowState().openWindowId = window.windowId();
    // From here on a record window is known to exist, so a failed show or a failed request still
    // answers true.
    const MethodResult shown = co_await window.show();
    if (!shown.isSuccess()) {
        Log::warning(kWindowManagerTag, u"focusAndRequestStop multi_window failed: "_s + describeWindowCall(shown));
        co_return true;
    }
    QString method = u"meeting_request_stop"_s;
    const MethodResult asked = co_await invokeRecordWindow(window, std::move(method));
    if (!asked.isSuccess()) {
        Log::warning(kWindowManagerTag, u"focusAndRequestStop multi_window failed: "_s + describeWindowCall(asked));
        co_return true;
    }
    Log::info(kWindowManagerTag, u"focusAndRequestStop: multi_window id="_s + window.windowId());
    co_return true;
}

} // namespace nolk
