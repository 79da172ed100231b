/*
 * Brings the end or save of a meeting recording to the main window's listeners. News arrives by
 * channel call, by files polled on a timer, or by the manager's report of a vanished window, and
 * all of it ends in the two listener lists of one shared state. registerMainWindow has to succeed
 * before any of these routes is live. A record window uses only the two notify methods, which send
 * the calls that answerMeetingWindow handles at the other end.
 */
#include "app/services/meeting/window/meeting_record_exit_bridge.h"

#include "app/services/audio/capture/audio_recording_handoff_guard.h"
#include "app/services/meeting/window/meeting_app_group_files.h"
#include "app/services/meeting/window/meeting_log_bridges.h"
#include "app/services/meeting/window/meeting_multi_process_channel.h"
#include "app/services/meeting/window/meeting_record_window_manager.h"
#include "app/services/window/nolk_desktop_window_controller.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"
#include "runtime/log/log.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QList>
#include <QtCore/QTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
inline namespace meeting_record_exit_bridge_internal {

constexpr QStringView kExitBridgeTag = u"MeetingRecordExitBridge";

// One instance per process, reached through exitBridgeState().
struct MeetingExitBridgeState {
    // Set only after the channel accepted the handler, so a refused registration can be tried
    // again.
    bool registered = false;
    // Shared pointers give each listener an identity: two std::function objects can't be compared,
    // two handles can.
    QList<MeetingRecordExitBridge::ListenerHandle> closedListeners;
    QList<MeetingRecordExitBridge::ListenerHandle> savedListeners;
    // Owned here as a raw pointer; whoever replaces or clears it must delete the timer first.
    Timer *pollTimer = nullptr;
    MeetingRecordExitBridge::FollowUp followUp;
};

MeetingExitBridgeState &exitBridgeState()
{
    // On the heap and never freed, so no destructor runs at program exit. A reset assigns into the
    // same object, so references held across a co_await stay valid.
    static MeetingExitBridgeState *const state = new MeetingExitBridgeState;
    static bool resetPending = false;
    TestHooks::onResetOnce(resetPending, [] {
        // The assignment below only overwrites the pointer; without this delete the old timer
        // would go on polling.
        delete state->pollTimer;
        *state = {};
    });
    return *state;
}

// Over a copy: a listener added or removed meanwhile counts from the next pass.
void callMeetingListeners(const QList<MeetingRecordExitBridge::ListenerHandle> &listeners)
{
    // The copied handles also keep a listener's function alive while it runs, even if it removes
    // itself.
    const QList<MeetingRecordExitBridge::ListenerHandle> pass = listeners;
    for (const MeetingRecordExitBridge::ListenerHandle &listener : pass) {
        // Both checks are needed: the handle may be null, and calling an empty std::function
        // throws.
        if (listener && *listener)
            (*listener)();
    }
}

// Asks for at most one purchase view. With both flags set the paywall wins: (true, true) reaches
// the handler as (true, false).
void openMeetingFollowUp(bool openPaywall, bool openRecordingPack)
{
    if (!openPaywall && !openRecordingPack)
        return;
    // After the main window's next frame.
    QTimer::singleShot(0, QCoreApplication::instance(), [openPaywall, openRecordingPack] {
        // Read when the timer fires, not when it is set, so a handler installed in between still
        // counts. The copy stays callable if the handler replaces itself.
        const MeetingRecordExitBridge::FollowUp followUp = exitBridgeState().followUp;
        if (!followUp || !followUp(openPaywall, openRecordingPack && !openPaywall))
            Log::info(kExitBridgeTag, u"follow-up skipped: no main context"_s);
    });
}

// Main window's end of the channel. The reply goes out after the listeners have run, so a sender
// that gets success knows they were called.
QCoro::Task<MethodResult> answerMeetingWindow(MethodCall call)
{
    const QVariantMap arguments = call.arguments.toMap();
    if (call.method == u"meeting_saved"_s) {
        Log::info(kExitBridgeTag, u"meeting_saved via channel"_s);
        callMeetingListeners(exitBridgeState().savedListeners);
        co_return MethodResult::success();
    }
    if (call.method == u"meeting_exit"_s) {
        const QVariant windowValue = arguments.value(u"windowId"_s);
        // A missing or non-string id becomes empty, which markSubWindowClosing ignores; the rest
        // of the exit still goes through.
        const QString windowId = windowValue.typeId() == QMetaType::QString ? windowValue.toString() : QString();
        const bool openPaywall = MeetingRecordExitBridge::flagFromPayload(arguments, u"openPaywall"_s);
        const bool openRecordingPack = MeetingRecordExitBridge::flagFromPayload(arguments, u"openRecordingPack"_s);
        Log::info(kExitBridgeTag,
                  u"meeting_exit begin windowId="_s + (windowId.isEmpty() ? u"null"_s : windowId) + u" openPaywall="_s
                      + (openPaywall ? u"true"_s : u"false"_s) + u" openRecordingPack="_s
                      + (openRecordingPack ? u"true"_s : u"false"_s) + u" closedListeners="_s
                      + QString::number(exitBridgeState().closedListeners.size()));
        // Comes before the listeners: one that looks for or opens a record window must not find
        // the window that is just leaving.
        MeetingRecordWindowManager::markSubWindowClosing(windowId);
        AudioRecordingHandoffGuard::markMeetingExit();
        callMeetingListeners(exitBridgeState().closedListeners);
        openMeetingFollowUp(openPaywall, openRecordingPack);
        Log::info(kExitBridgeTag, u"meeting_exit done windowId="_s + (windowId.isEmpty() ? u"null"_s : windowId));
        co_return MethodResult::success();
    }
    co_return MethodResult::error(u"not_implemented"_s, u"Not implemented: "_s + call.method);
}

// Common end for a meeting process. Without an exit payload the listeners are still told, but
// there are no flags to open a follow-up from.
void meetingProcessEnded(const std::optional<QVariantMap> &exit)
{
    AudioRecordingHandoffGuard::markMeetingExit();
    MeetingRecordWindowManager::markMeetingProcessClosed();
    callMeetingListeners(exitBridgeState().closedListeners);
    if (exit)
        openMeetingFollowUp(MeetingRecordExitBridge::flagFromPayload(*exit, u"openPaywall"_s),
                            MeetingRecordExitBridge::flagFromPayload(*exit, u"openRecordingPack"_s));
}

// Acts only when an exit was found; otherwise every tick would report a closed meeting.
QCoro::Task<> pollMeetingExitFile()
{
    const std::optional<QVariantMap> exit = co_await MeetingExitFileBridge::consumeExit();
    if (exit)
        meetingProcessEnded(exit);
}

QCoro::Task<> pollMeetingSavedFile()
{
    // Only the presence of the news counts; its content is not read.
    const std::optional<QVariantMap> saved = co_await MeetingExitFileBridge::consumeSaved();
    if (!saved)
        co_return;
    Log::info(kExitBridgeTag, u"meeting_saved via file"_s);
    callMeetingListeners(exitBridgeState().savedListeners);
}

// Unlike the poll, this reports the end even when no exit news is found, because the process is
// known to be gone.
QCoro::Task<> onNativeSubprocessTerminated()
{
    const std::optional<QVariantMap> exit = co_await MeetingExitFileBridge::consumeExit();
    meetingProcessEnded(exit);
}

// Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
QCoro::Task<MethodResult> callMeetingWindowChannel(QString method, QVariantMap arguments)
{
    // Kept as a local so that the channel object lives in the coroutine frame until the call is
    // answered.
    const NolkDesktopWindowChannel channel
        = NolkDesktopWindowChannel::unidirectional(MeetingRecordExitBridge::kChannelName.toString());
    co_return co_await channel.invokeMethod(std::move(method), std::move(arguments));
}

// For failed results only. The not-implemented case is sorted out first, before error() is read.
QString describeMeetingWindowCall(const MethodResult &result)
{
    return result.isNotImplemented() ? u"not implemented"_s : result.error().code + u": "_s + result.error().message;
}

} // namespace meeting_record_exit_bridge_internal

// Strict on type and spelling. 1 and 1.0 are set; 2, "True" and "yes" are not. A missing key
// yields an invalid QVariant, which falls to the default and reads as false.
bool MeetingRecordExitBridge::flagFromPayload(const QVariantMap &payload, const QString &key)
{
    const QVariant value = payload.value(key);
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool();
    case QMetaType::QString: return value.toString() == u"true"_s || value.toString() == u"1"_s;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double: return value.toDouble() == 1.0;
    default: return false;
    }
}

// Takes the channel first and starts the rest only if that worked, so a refused window neither
// polls nor follows the lifecycle.
QCoro::Task<bool> MeetingRecordExitBridge::registerMainWindow()
{
    MeetingExitBridgeState &state = exitBridgeState();
    if (state.registered)
        co_return true;
    const NolkDesktopWindowChannel window = NolkDesktopWindowChannel::unidirectional(kChannelName.toString());
    NolkDesktopWindowChannel::Handler handler = answerMeetingWindow;
    const MethodResult taken = co_await window.setMethodCallHandler(std::move(handler));
    if (!taken.isSuccess()) {
        Log::error(kExitBridgeTag,
                   u"registerMainWindow failed: "_s + taken.error().code + u": "_s + taken.error().message);
        co_return false;
    }
    MeetingExitBridgeState &registered = exitBridgeState();
    registered.registered = true;
    // Set before the lifecycle is installed, because installing starts a sync that may report a
    // vanished window.
    MeetingRecordWindowManager::setOnMeetingWindowClosed(&MeetingRecordExitBridge::notifyWindowClosedFromLifecycle);
    MeetingRecordWindowManager::installMainWindowLifecycle();
    // Both arguments are ignored; what the exit asked for comes from the exit file.
    MeetingMultiProcessChannel::installInboundHandler(
        [](bool, int) { spawn(kExitBridgeTag, u"onMeetingSubprocessTerminated"_s, onNativeSubprocessTerminated()); });
    // Another call may have passed the registered check during the await above and made a timer
    // already; deleting it keeps a single poll running.
    delete registered.pollTimer;
    registered.pollTimer = new Timer;
    registered.pollTimer->setInterval(1s);
    // The timer is also the context object, so deleting it ends the connection.
    QObject::connect(registered.pollTimer, &Timer::timeout, registered.pollTimer, [] {
        // Two separate tasks, so reading one file does not hold up the other.
        spawn(kExitBridgeTag, u"pollMeetingExitFile"_s, pollMeetingExitFile());
        spawn(kExitBridgeTag, u"pollMeetingSavedFile"_s, pollMeetingSavedFile());
    });
    registered.pollTimer->start();
    MeetingSubprocessLogBridge::startForwardingToConsole();
    MeetingSubWindowLogBridge::startForwardingToConsole();
    Log::info(kExitBridgeTag, u"registerMainWindow ok"_s);
    co_return true;
}

// Each add makes a new handle: the same function added twice is called twice and has to be removed
// twice.
MeetingRecordExitBridge::ListenerHandle MeetingRecordExitBridge::addClosedListener(Listener listener)
{
    auto handle = std::make_shared<Listener>(std::move(listener));
    exitBridgeState().closedListeners.append(handle);
    return handle;
}

void MeetingRecordExitBridge::removeClosedListener(const ListenerHandle &listener)
{
    // Compares handles by address; one that is unknown or already removed changes nothing.
    exitBridgeState().closedListeners.removeOne(listener);
}

// Saved listeners follow the same handle rules as closed ones, in a list of their own.
MeetingRecordExitBridge::ListenerHandle MeetingRecordExitBridge::addSavedListener(Listener listener)
{
    auto handle = std::make_shared<Listener>(std::move(listener));
    exitBridgeState().savedListeners.append(handle);
    return handle;
}

void MeetingRecordExitBridge::removeSavedListener(const ListenerHandle &listener)
{
    exitBridgeState().savedListeners.removeOne(listener);
}

// For a window that went without a meeting_exit call. There is no payload, so no follow-up is
// opened.
void MeetingRecordExitBridge::notifyWindowClosedFromLifecycle()
{
    callMeetingListeners(exitBridgeState().closedListeners);
}

void MeetingRecordExitBridge::setFollowUpHandler(FollowUp followUp)
{
    exitBridgeState().followUp = std::move(followUp);
}

QCoro::Task<> MeetingRecordExitBridge::notifyMeetingSaved(QString meetingId)
{
    QVariantMap arguments;
    // An unknown meeting is sent as no key at all rather than as an empty id.
    if (!meetingId.isEmpty())
        arguments.insert(u"meetingId"_s, meetingId);
    QString method = u"meeting_saved"_s;
    const MethodResult sent = co_await callMeetingWindowChannel(std::move(method), std::move(arguments));
    if (!sent.isSuccess())
        Log::warning(kExitBridgeTag, u"notifyMeetingSaved failed: "_s + describeMeetingWindowCall(sent));
}

// Returns true only when the other end answered with success; a failure is logged here, so the
// caller need not log it again.
QCoro::Task<bool> MeetingRecordExitBridge::notifyMeetingExit(int needSave, bool openPaywall, bool openRecordingPack,
                                                             QString windowId)
{
    QVariantMap arguments {{u"needSave"_s, needSave}, {u"windowId"_s, windowId}};
    // Flags are sent only when set, since flagFromPayload reads a missing key as false.
    if (openPaywall)
        arguments.insert(u"openPaywall"_s, true);
    if (openRecordingPack)
        arguments.insert(u"openRecordingPack"_s, true);
    QString method = u"meeting_exit"_s;
    const MethodResult sent = co_await callMeetingWindowChannel(std::move(method), std::move(arguments));
    if (!sent.isSuccess())
        Log::warning(kExitBridgeTag, u"notifyMeetingExit failed: "_s + describeMeetingWindowCall(sent));
    co_return sent.isSuccess();
}

} // namespace nolk
