/*
 * Opens a small prompt window and turns the choice made there into the result of an awaited call.
 * show() stores a pending answer, creates the window and waits; the prompt window reports through
 * sendChoice, whose channel call arrives in answerChannelCall and completes that answer. There is
 * one prompt at a time, held in a shared state: show() first dismisses the earlier one. A
 * generation counter, raised whenever a prompt ends, tells a show() that is still waiting for its
 * window that it was overtaken.
 */
#include "app/services/meeting/window/meeting_sync_prompt_window_manager.h"

#include "app/services/meeting/meeting_window_arguments.h"
#include "app/services/window/nolk_desktop_window_controller.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/sleep.h"
#include "runtime/log/log.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QVariantMap>

#include <memory>
#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
inline namespace meeting_sync_prompt_window_manager_internal {

constexpr QStringView kSyncPromptTag = u"MeetingSyncPrompt";
// Holds for each call by itself: a dismissal that times out and then a hide that times out take 4
// s together.
constexpr auto kSyncPromptWindowCallLimit = 2s;

// One prompt's answer; completed once.
struct SyncPromptPending {
    SignalLatch latch;
    // The answer for every way a prompt can end without a choice.
    MeetingSyncPromptChoice choice = MeetingSyncPromptChoice::dismissed;

    void complete(MeetingSyncPromptChoice value)
    {
        // The first answer wins; later ones are ignored, so callers may complete without checking.
        if (latch.isFired())
            return;
        // Written before the latch fires, since a waiter may resume inside fire() and read it.
        choice = value;
        latch.fire();
    }
};

struct SyncPromptState {
    // Empty while the window is still being created; pending is already set by then.
    std::optional<NolkDesktopWindowController> window;
    // Shared with the waiting show(), which still needs it after the state has let go of it.
    std::shared_ptr<SyncPromptPending> pending;
    bool ended = false;
    // Raised by a dismissal, an accepted choice and a failed creation.
    int generation = 0;
    bool installed = false;
};

SyncPromptState &syncPromptState()
{
    static SyncPromptState *const state = new SyncPromptState;
    static bool resetPending = false;
    TestHooks::onResetOnce(resetPending, [] {
        // Completed before the state is wiped, so that a waiting show() ends instead of hanging.
        if (state->pending)
            state->pending->complete(MeetingSyncPromptChoice::dismissed);
        *state = {};
    });
    return *state;
}

QCoro::Task<MeetingSyncPromptChoice> awaitSyncPromptAnswer(std::shared_ptr<SyncPromptPending> pending)
{
    // A signal that has already been emitted would never wake the wait below. The pointer is taken
    // by value to keep the latch alive meanwhile.
    if (!pending->latch.isFired())
        co_await qCoro(&pending->latch, &SignalLatch::fired);
    co_return pending->choice;
}

QString describeSyncPromptCall(const MethodResult &result)
{
    return result.isNotImplemented() ? u"not implemented"_s : result.error().code + u": "_s + result.error().message;
}

QCoro::Task<MethodResult> callSyncPromptWindow(NolkDesktopWindowController window, QString method)
{
    co_return co_await window.invokeMethod(std::move(method));
}

QCoro::Task<MethodResult> hideSyncPromptWindow(NolkDesktopWindowController window)
{
    co_return co_await window.hide();
}

// Asks the prompt to close itself; one that does not answer in time is hidden.
QCoro::Task<> dismissSyncPromptWindow(NolkDesktopWindowController window)
{
    // Two layers of failure: an empty optional is a timeout, a filled one may still hold a failed
    // call.
    const std::optional<MethodResult> dismissed
        = co_await withTimeout(callSyncPromptWindow(window, u"dismiss"_s), kSyncPromptWindowCallLimit);
    if (dismissed && dismissed->isSuccess())
        co_return;
    Log::warning(kSyncPromptTag,
                 u"dismiss failed: "_s + (dismissed ? describeSyncPromptCall(*dismissed) : u"timed out"_s));
    const std::optional<MethodResult> hidden
        = co_await withTimeout(hideSyncPromptWindow(window), kSyncPromptWindowCallLimit);
    if (!hidden || !hidden->isSuccess())
        Log::warning(kSyncPromptTag, u"hide failed: "_s + (hidden ? describeSyncPromptCall(*hidden) : u"timed out"_s));
}

// Takes the channel once. A refusal leaves installed false, so the next show() tries again.
QCoro::Task<bool> installSyncPromptChannel()
{
    if (syncPromptState().installed)
        co_return true;
    const NolkDesktopWindowChannel channel
        = NolkDesktopWindowChannel::unidirectional(MeetingSyncPromptWindowManager::kChannelName.toString());
    NolkDesktopWindowChannel::Handler handler = &MeetingSyncPromptWindowManager::answerChannelCall;
    const MethodResult taken = co_await channel.setMethodCallHandler(std::move(handler));
    if (!taken.isSuccess()) {
        Log::warning(kSyncPromptTag, u"channel not taken: "_s + describeSyncPromptCall(taken));
        co_return false;
    }
    syncPromptState().installed = true;
    co_return true;
}

QCoro::Task<LayerResult<NolkDesktopWindowController>> createSyncPromptWindow(bool ended)
{
    QString arguments = MeetingSyncPromptWindowArguments {.ended = ended}.toArguments();
    co_return co_await NolkDesktopWindowController::create(std::move(arguments));
}

} // namespace meeting_sync_prompt_window_manager_internal

// These names travel over the channel and must match meetingSyncPromptChoiceFromName exactly; a
// name changed on one side only would arrive as dismissed.
QString meetingSyncPromptChoiceName(MeetingSyncPromptChoice choice)
{
    switch (choice) {
    case MeetingSyncPromptChoice::confirmed: return u"confirmed"_s;
    case MeetingSyncPromptChoice::continueRecording: return u"continueRecording"_s;
    case MeetingSyncPromptChoice::dismissed: break;
    }
    return u"dismissed"_s;
}

// Anything unknown, such as "Confirmed" with a capital or an empty name, counts as dismissed.
MeetingSyncPromptChoice meetingSyncPromptChoiceFromName(const QString &name)
{
    if (name == u"confirmed"_s)
        return MeetingSyncPromptChoice::confirmed;
    if (name == u"continueRecording"_s)
        return MeetingSyncPromptChoice::continueRecording;
    return MeetingSyncPromptChoice::dismissed;
}

// Returns when the prompt is answered, dismissed or could not be opened. shouldShow is asked
// twice, as the reason for the prompt may pass during the waits.
QCoro::Task<MeetingSyncPromptChoice> MeetingSyncPromptWindowManager::show(std::function<bool()> shouldShow, bool ended)
{
    co_await installSyncPromptChannel();
    co_await dismiss();
    if (!shouldShow())
        co_return MeetingSyncPromptChoice::dismissed;
    SyncPromptState &state = syncPromptState();
    // Taken after dismiss() has raised it, so any later change means that this prompt was
    // overtaken.
    const int generation = state.generation;
    auto pending = std::make_shared<SyncPromptPending>();
    state.pending = pending;
    state.ended = ended;

    // A dismiss() can come in during this wait. If generation was 5 it is then 6, the check below
    // fails, and the new window is closed again.
    const LayerResult<NolkDesktopWindowController> created = co_await createSyncPromptWindow(ended);
    SyncPromptState &after = syncPromptState();
    if (!created) {
        Log::error(kSyncPromptTag, u"open failed: "_s + created.error().code + u": "_s + created.error().message);
        // A newer show() may have stored its own answer meanwhile; that one must not be cleared.
        if (after.pending == pending) {
            after.pending.reset();
            after.ended = false;
            ++after.generation;
        }
        pending->complete(MeetingSyncPromptChoice::dismissed);
        co_return pending->choice;
    }
    const NolkDesktopWindowController window = created.value();
    if (after.generation == generation && after.pending == pending) {
        if (shouldShow()) {
            // From here on answerChannelCall accepts a choice from this window and dismiss() can
            // close it.
            after.window = window;
            Log::info(kSyncPromptTag,
                      u"opened ended="_s + (ended ? u"true"_s : u"false"_s) + u" id="_s + window.windowId());
            co_return co_await awaitSyncPromptAnswer(pending);
        }
        // Completes the answer and clears the state, but does not know the new window yet; the
        // call below closes that.
        co_await dismiss();
    }
    co_await dismissSyncPromptWindow(window);
    // The answer has been completed by the dismissal, so this returns without waiting.
    co_return co_await awaitSyncPromptAnswer(pending);
}

// Ends the current prompt, if any. The state is emptied before the first wait, so a new show()
// can't be disturbed by this one and a late choice from the old window no longer matches.
QCoro::Task<> MeetingSyncPromptWindowManager::dismiss()
{
    SyncPromptState &state = syncPromptState();
    ++state.generation;
    const std::optional<NolkDesktopWindowController> window = std::exchange(state.window, std::nullopt);
    const std::shared_ptr<SyncPromptPending> pending = std::exchange(state.pending, nullptr);
    state.ended = false;
    // The waiter gets its answer before the window is closed, which may take seconds.
    if (pending)
        pending->complete(MeetingSyncPromptChoice::dismissed);
    if (window)
        co_await dismissSyncPromptWindow(*window);
}

// Leaves a prompt opened with ended set alone.
QCoro::Task<> MeetingSyncPromptWindowManager::dismissStartPrompt()
{
    const SyncPromptState &state = syncPromptState();
    if (state.pending && !state.ended)
        co_await dismiss();
}

// True also while the window is still being created, when promptWindowId() has nothing to return.
bool MeetingSyncPromptWindowManager::isPending()
{
    return syncPromptState().pending != nullptr;
}

bool MeetingSyncPromptWindowManager::isEndPromptPending()
{
    const SyncPromptState &state = syncPromptState();
    return state.pending && state.ended;
}

std::optional<QString> MeetingSyncPromptWindowManager::promptWindowId()
{
    const SyncPromptState &state = syncPromptState();
    if (!state.window)
        return std::nullopt;
    return state.window->windowId();
}

// Sent from the prompt window. Success means that the call was answered, not that the choice was
// accepted: a choice that no longer matches gets the same reply.
QCoro::Task<MethodResult> MeetingSyncPromptWindowManager::sendChoice(MeetingSyncPromptChoice choice, QString windowId)
{
    const NolkDesktopWindowChannel channel = NolkDesktopWindowChannel::unidirectional(kChannelName.toString());
    QString method = kChooseMethod.toString();
    QVariantMap arguments {{u"windowId"_s, windowId}, {u"choice"_s, meetingSyncPromptChoiceName(choice)}};
    co_return co_await channel.invokeMethod(std::move(method), std::move(arguments));
}

QCoro::Task<MethodResult> MeetingSyncPromptWindowManager::answerChannelCall(MethodCall call)
{
    SyncPromptState &state = syncPromptState();
    if (call.method != kChooseMethod || call.arguments.typeId() != QMetaType::QVariantMap)
        co_return MethodResult::success();
    const QVariantMap arguments = call.arguments.toMap();
    // Drops a late choice from an earlier prompt, so it can't answer the present one.
    if (!state.window || arguments.value(u"windowId"_s).toString() != state.window->windowId())
        co_return MethodResult::success();
    // Taken out and the state cleared before the answer is completed, so a waiter that resumes and
    // shows the next prompt finds no trace of this one.
    const std::shared_ptr<SyncPromptPending> pending = std::exchange(state.pending, nullptr);
    state.window.reset();
    state.ended = false;
    ++state.generation;
    const MeetingSyncPromptChoice choice = meetingSyncPromptChoiceFromName(arguments.value(u"choice"_s).toString());
    Log::info(kSyncPromptTag, u"choice="_s + meetingSyncPromptChoiceName(choice));
    if (pending)
        pending->complete(choice);
    co_return MethodResult::success();
}

} // namespace nolk
