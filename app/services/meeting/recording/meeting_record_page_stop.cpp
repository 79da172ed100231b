// The record session's end: the stop and limit dialogs, the finalize that
// tells the server to keep or drop the meeting, the failure prompt, the
// blocking panel's buttons, the power and disk stops and the window's exit.

#include "app/common/text/text_values.h"
#include "app/generated/l10n/l10n.h"
#include "app/services/analytics/business_analytics.h"
#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/services/meeting/offline/offline_audio_backfill_service.h"
#include "app/services/meeting/recording/desktop_recording_power_guard.h"
#include "app/services/meeting/recording/meeting_disk_space_monitor.h"
#include "app/services/meeting/recording/meeting_record_page_state.h"
#include "app/services/meeting/window/meeting_record_exit_bridge.h"
#include "app/services/permissions/runtime_permissions.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/sleep.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"

#include <qcoro/qcorosignal.h>

#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {

// Every co_await below takes a task built apart: GCC 12 destroys temporaries
// in the operand of a co_await twice.

inline namespace meeting_record_page_stop_internal {

constexpr QStringView kMeetingStopTag = u"MEETING";
constexpr QStringView kMeetingStopBackfillTag = u"MEETING][BACKFILL";
// Each frame the recorder has emitted adds this many milliseconds to the audio timeline, so 100
// frames stand for 32,000 ms.
constexpr qint64 kMeetingStopFrameMs = 320;

QString meetingStopWsStateName(MeetingWsConnectionState state)
{
    // With no default case, a compiler can warn when a new state lacks a name. The return after
    // the switch covers a value outside the enumerators.
    switch (state) {
    case MeetingWsConnectionState::disconnected: return u"disconnected"_s;
    case MeetingWsConnectionState::connecting: return u"connecting"_s;
    case MeetingWsConnectionState::connected: return u"connected"_s;
    case MeetingWsConnectionState::error: return u"error"_s;
    case MeetingWsConnectionState::closed: return u"closed"_s;
    }
    return u"disconnected"_s;
}

// A free coroutine and not a coroutine lambda: its parameters are copied into the coroutine frame,
// while a lambda's captures die with the lambda object. The guard is tested before `page` is
// touched, because the dialog may run this after the page is gone.
QCoro::Task<bool> meetingStopDiscardIfAlive(Guard alive, MeetingRecordPageState *page)
{
    if (!alive)
        co_return false;
    // Leaving is switched off here because the flow that opened the dialog leaves by itself once
    // the dialog returns `discard`.
    auto discarding = page->finalizeStop(0, MeetingRecordFinalizeOptions {.leaveOnSuccess = false});
    co_return co_await std::move(discarding);
}

// The shared pointer is taken by value, so the latch outlives the wait even if the page drops its
// own reference.
QCoro::Task<> meetingStopAwaitLatch(std::shared_ptr<SignalLatch> latch)
{
    // The signal is emitted once and is not replayed, so a latch that has already fired must not
    // be awaited.
    if (!latch->isFired())
        co_await qCoro(latch.get(), &SignalLatch::fired);
}

} // namespace meeting_record_page_stop_internal

// One exists per finalize attempt, held both by `m_stopAck` and by the waiting coroutine. Whoever
// settles it writes `ack` first and fires the latch second, so a woken waiter sees the final
// value.
struct MeetingRecordPageState::StopAck {
    SignalLatch latch;
    // Absent when the wait was dropped before an acknowledgement came.
    std::optional<BackMeetingStopAckData> ack;
};

void MeetingRecordPageState::setUpGuards()
{
    m_diskSpaceMonitor = std::make_unique<MeetingDiskSpaceMonitor>();
    QObject::connect(m_diskSpaceMonitor.get(), &MeetingDiskSpaceMonitor::measured, this,
                     &MeetingRecordPageState::onDiskSpaceMeasured);
    QObject::connect(m_wsClient.get(), &MeetingWsClient::stopAckReceived, this, &MeetingRecordPageState::onStopAck);
    // Started after the connections are made, so that no early measurement goes unheard.
    m_diskSpaceMonitor->start();
}

std::optional<QString> MeetingRecordPageState::blockingPanelMessage() const
{
    // After a power stop the sleep explanation wins over any override text, but only on the
    // handoff panel.
    if (m_blockingKind == MeetingRecordBlockingKind::handoff && m_powerStopRequested)
        return S::current().meetingHandoffSleepReason();
    return m_blockingMessageOverride;
}

void MeetingRecordPageState::clearBlocking()
{
    if (!m_blockingKind && !m_blockingMessageOverride)
        return;
    showBlocking(std::nullopt);
}

// Only announces the wish to leave. No state changes here, so callers settle their flags before
// the call.
void MeetingRecordPageState::leaveRecordingSurface(MeetingRecordExitRequest request)
{
    Q_EMIT exitRequested(request);
}

// Back, close and the stop dialog -----------------------------------------------------

void MeetingRecordPageState::handleBack()
{
    // While a finalize runs or a stop dialog is up, Back is swallowed, since that flow decides how
    // the page ends.
    if (m_finalizing || m_stopPromptOpen || m_blockingKind == MeetingRecordBlockingKind::finalizing)
        return;
    if (m_blockingKind == MeetingRecordBlockingKind::handoff) {
        // A successful save keeps the pending value for this moment. Without one, the exit counts
        // as a save.
        leaveRecordingSurface({.needSave = m_pendingFinalizeNeedSave.value_or(1)});
        return;
    }
    if (!m_blockingKind) {
        if (isActivePhase())
            spawn(kMeetingStopTag, u"confirm stop"_s, confirmStop());
        else
            leaveRecordingSurface();
        return;
    }
    // On the other panels Back does the same as the panel's secondary button.
    spawn(kMeetingStopTag, u"blocking secondary"_s, onBlockingSecondary());
}

MeetingRecordDiscardAction MeetingRecordPageState::discardFromDialog()
{
    // This outer lambda is not a coroutine. It only hands copies of the guard and the page pointer
    // to the free coroutine, so the dialog may destroy the action while the discard is still
    // running.
    return [alive = guard(), this] { return meetingStopDiscardIfAlive(alive, this); };
}

QCoro::Task<> MeetingRecordPageState::confirmStop()
{
    if (m_blockingKind == MeetingRecordBlockingKind::handoff) {
        leaveRecordingSurface({.needSave = m_pendingFinalizeNeedSave.value_or(1)});
        co_return;
    }
    if (!isActivePhase() || m_stopPromptOpen || m_finalizing)
        co_return;
    // Once the limit has been hit, the ordinary stop dialog is never offered again, because
    // cancelling it could resume the recording. The limit dialog has no such path.
    if (m_maxDurationReached) {
        auto limit = presentMaxDurationLimitDialog();
        co_await std::move(limit);
        co_return;
    }
    const Guard alive = guard();
    // Set before the first suspension, so that a second stop request, Back or a save from the main
    // window returns early while the recorder is still pausing.
    m_stopPromptOpen = true;
    notifyChanged();
    // Remembered before the pause changes the phase. A cancelled dialog resumes only what was
    // running, and a meeting the user had already paused stays paused.
    const bool wasRecording = m_phase == MeetingRecordPhase::recording;
    if (wasRecording) {
        auto pausing = pauseRecording();
        co_await std::move(pausing);
    }
    if (!alive)
        co_return;
    // A power stop or another finalize may have started during the pause. It owns the ending now,
    // so no dialog is shown.
    if (m_powerStopRequested || m_finalizing) {
        m_stopPromptOpen = false;
        notifyChanged();
        co_return;
    }
    // The local copy keeps the views alive for as long as the dialog is awaited, even if the page
    // goes away first.
    std::shared_ptr<MeetingRecordPageViews> views = m_views;
    auto dialog = views->showStopDialog(discardFromDialog());
    const MeetingRecordStopDialogResult result = co_await std::move(dialog);
    if (!alive)
        co_return;
    m_stopPromptOpen = false;
    notifyChanged();
    // A dialog closed by the power stop gives an answer that must not count. The settled flag
    // means the failure prompt has already asked to leave, so acting on the result would leave
    // twice. `exchange` clears the flag for the next flow.
    if (m_powerStopRequested || std::exchange(m_stopFlowSettled, false))
        co_return;
    switch (result) {
    // The discard itself belongs to the action handed to the dialog, so only the exit is left to
    // do.
    case MeetingRecordStopDialogResult::discard: leaveRecordingSurface({.needSave = 0}); break;
    case MeetingRecordStopDialogResult::endAndTranscribe: {
        auto saving = stopAndSave();
        static_cast<void>(co_await std::move(saving));
        break;
    }
    case MeetingRecordStopDialogResult::cancelled:
        if (wasRecording) {
            auto resuming = resumeRecording();
            co_await std::move(resuming);
        }
        break;
    }
}

QCoro::Task<bool> MeetingRecordPageState::stopAndSave()
{
    auto saving = finalizeStop(1);
    co_return co_await std::move(saving);
}

void MeetingRecordPageState::saveFromMeetingEnd()
{
    // Ignored during a finalize or an open stop dialog, and when there is no active session to
    // save.
    if (!m_finalizing && !m_stopPromptOpen && isActivePhase())
        spawn(kMeetingStopTag, u"save from the main window"_s, stopAndSave());
}

void MeetingRecordPageState::stopAndSaveForPowerEvent()
{
    // Set before the dialogs are dismissed: their coroutines wake up, see this flag and return
    // without acting on the result.
    m_powerStopRequested = true;
    if (m_stopPromptOpen) {
        // Their answers come too late and are ignored: the power stop saves.
        m_stopPromptOpen = false;
        m_maxDurationDialogOpen = false;
        m_views->dismissDialogs();
    }
    notifyChanged();
    // If a finalize is already running, `finalizeStop` returns false at once and the running one
    // goes on.
    spawn(kMeetingStopTag, u"power stop and save"_s, stopAndSave());
    Q_EMIT bringToFrontRequested();
}

// Finalize --------------------------------------------------------------------------

void MeetingRecordPageState::onStopAck(const BackMeetingStopAckData &ack)
{
    // The local reference keeps the object alive while the latch fires, since a woken waiter may
    // reset the member. An answer that nobody waits for, or a second one, is ignored.
    const std::shared_ptr<StopAck> waiting = m_stopAck;
    if (!waiting || waiting->latch.isFired())
        return;
    waiting->ack = ack;
    waiting->latch.fire();
}

// A failure raised on this side takes the same route as a server answer, so it too counts only
// while a finalize waits and nothing has settled it yet.
void MeetingRecordPageState::failStopAck(const QString &message)
{
    BackMeetingStopAckData failed;
    failed.message = message;
    onStopAck(failed);
}

void MeetingRecordPageState::dropStopAck(const std::shared_ptr<StopAck> &ack)
{
    // A copy: `ack` may be the member itself.
    const std::shared_ptr<StopAck> dropped = ack;
    if (!dropped)
        return;
    // The member is cleared only if it still points at this attempt, so dropping an old one cannot
    // remove a newer one.
    if (m_stopAck == dropped)
        m_stopAck.reset();
    // Firing with no `ack` stored wakes the waiter at once, and it then reports a failed stop and
    // not a timeout.
    dropped->latch.fire();
}

// The single entrance to a finalize: it rejects overlapping calls, records the wish to keep or
// drop, puts up the panel and hands over to the body. The result is true only when the server has
// acknowledged the stop.
QCoro::Task<bool> MeetingRecordPageState::finalizeStop(int needSave, MeetingRecordFinalizeOptions options)
{
    if (m_finalizing)
        co_return false;
    // A failed attempt leaves the phase idle, so a retry needs this flag to pass the phase check.
    // Reading it also clears it, so one request opens the door once. The busy check comes first
    // and leaves the flag untouched.
    const bool forced = std::exchange(m_finalizeRetryRequested, false);
    if (!forced && !isActivePhase())
        co_return false;
    m_pendingFinalizeNeedSave = needSave;
    m_finalizing = true;
    m_statusText.reset();
    // A save always shows the panel. A first discard shows none, and a retried discard shows it
    // only when no stop dialog is open over the page.
    const bool showFinalizing = needSave == 1 || (forced && !m_stopPromptOpen);
    showBlocking(showFinalizing ? std::optional(MeetingRecordBlockingKind::finalizing) : std::nullopt);
    auto body = finalizeStopBody(needSave, options);
    co_return co_await std::move(body);
}

// Runs in a fixed order: stop the recorder, settle the offline audio, make sure of a session, send
// the stop, wait for the acknowledgement, then clean up. The page may vanish at each await, so the
// guard is tested before members are used again.
QCoro::Task<bool> MeetingRecordPageState::finalizeStopBody(int needSave, MeetingRecordFinalizeOptions options)
{
    const Guard alive = guard();
    const S texts = S::current();
    const QString needSaveText = QString::number(needSave);
    if (needSave == 1) {
        // Only a kept meeting needs its unfinished transcript tail turned into fixed text.
        m_transcript->mergeStreamingTailIntoFixed();
        m_uiRefresh->markDirty();
    }
    // Comes before the frame count is read, so that the timeline below reaches the end of the
    // recording.
    auto stoppingRecorder = safeStopLocalRecorder();
    co_await std::move(stoppingRecorder);
    if (!alive)
        co_return false;

    const QString meetingId = m_meetingId.value_or(QString()).trimmed();
    // The timeline comes from emitted frames and not from the elapsed clock: 1,000 frames give
    // 320,000 ms. With that end, a gap whose resume position is 319,000 goes out live, while one
    // resuming at 320,000 is finished as an offline piece.
    const qint64 audioTimelineMs = m_recorder->emittedFrameCount() * kMeetingStopFrameMs;
    // A gap too short to store stays open: the session resumes at its start
    // and it goes out live before the stop.
    const bool gapGoesLive = needSave == 1 && offlineGapOpen() && reconnectResumePositionMs() < audioTimelineMs;
    if (needSave == 1) {
        if (!meetingId.isEmpty() && offlineGapOpen() && !gapGoesLive) {
            // The piece is stored before the stop, so the flush after it finds it.
            QCoro::Task<std::optional<OfflineAudioSegmentMeta>> finishing
                = finishOfflineGap(audioTimelineMs, meetingId);
            co_await std::move(finishing);
            if (!alive)
                co_return false;
        }
    } else {
        // A dropped meeting must leave no audio behind to be uploaded later.
        discardOfflineAudio(meetingId);
    }
    Log::info(kMeetingStopTag,
              u"finalize stop totalDurationMs="_s + QString::number(m_elapsedMs) + u" audioTimelineMs="_s
                  + QString::number(audioTimelineMs) + u" needSave="_s + needSaveText + u" meetingId="_s
                  + (meetingId.isEmpty() ? u"-"_s : meetingId));
    if (!meetingId.isEmpty())
        dumpPendingOfflineAudio(meetingId);

    const std::shared_ptr<StopAck> stopAck = std::make_shared<StopAck>();
    // Any earlier attempt is released before the new one is installed. This happens ahead of the
    // reconnect and the send, so that an answer always finds a place to land.
    dropStopAck(m_stopAck);
    m_stopAck = stopAck;
    const QString failedText = needSave == 1 ? texts.meetingRecordSaveFailed() : texts.meetingRecordStopFailed();
    // The outcome is carried by two variables: both unset means success, `timedOut` means silence,
    // and `error` holds the reason for any other failure.
    std::optional<QString> error;
    bool timedOut = false;
    // The stop needs a ready session, so a lost one is reopened first. If the page dies meanwhile,
    // an error is set instead of returning, so the failure is still reported to analytics further
    // down.
    if (!sessionReady()) {
        auto reopening = reconnectWsWithMeetingContext();
        const bool reopened = co_await std::move(reopening);
        if (!alive)
            error = u"stop reconnect failed"_s;
        else if (!reopened)
            error = failedText;
    }
    // The gap is checked again because the reconnect may have closed it.
    if (!error && gapGoesLive && offlineGapOpen()) {
        QCoro::Task<> sending = sendShortGapLive(meetingId);
        co_await std::move(sending);
        if (!alive)
            error = u"stop reconnect failed"_s;
    }
    if (!error) {
        m_wsClient->sendStop(needSave == 1);
        Log::info(kMeetingStopTag, u"stop sent needSave="_s + needSaveText + u", waiting for ack..."_s);
        // The aliasing pointer points at the latch but shares ownership of the whole `StopAck`, so
        // the wait needs no copy of its own and cannot dangle.
        QCoro::Task<> waiting = meetingStopAwaitLatch(std::shared_ptr<SignalLatch>(stopAck, &stopAck->latch));
        auto bounded = withTimeout(std::move(waiting), kStopAckTimeout);
        const bool answered = co_await std::move(bounded);
        // Three bad endings are told apart: no answer in time, a latch fired without an answer (or
        // a page that is gone), and an answer that reports failure.
        if (!answered) {
            timedOut = true;
        } else if (!alive || !stopAck->ack) {
            error = u"stop ack failed"_s;
        } else if (!stopAck->ack->isSuccess()) {
            const QString message = stopAck->ack->message.value_or(QString()).trimmed();
            // A blank server message, spaces included, falls back to the general text for saving
            // or stopping.
            error = message.isEmpty() ? failedText : message;
        }
    }

    if (!timedOut && !error) {
        BusinessAnalytics::success(u"recording_ended"_s, {{u"saved"_s, needSave == 1}});
        // The flush is an extra after a stop that has already succeeded. Without a network it is
        // skipped, and if it fails the pieces stay stored locally and the result is still true.
        if (needSave == 1 && !meetingId.isEmpty()) {
            auto probing = hasUsableNetwork();
            const bool usable = co_await std::move(probing);
            if (!alive)
                co_return true;
            if (usable) {
                auto flushing = m_offlineBackfill->flushMeeting(meetingId);
                const bool flushed = co_await std::move(flushing);
                if (!flushed)
                    Log::info(kMeetingStopBackfillTag,
                              u"post-stop flush failed, keep local pending meetingId="_s + meetingId);
                if (!alive)
                    co_return true;
            }
        }
        MeetingWsClient *client = m_wsClient.get();
        auto closing = client->disconnect();
        co_await std::move(closing);
        if (!alive)
            co_return true;
        if (options.leaveOnSuccess) {
            if (needSave == 1) {
                // Cleared before the handoff panel appears, because Back is ignored while a
                // finalize is marked as running.
                m_finalizing = false;
                m_phase = MeetingRecordPhase::idle;
                showBlocking(MeetingRecordBlockingKind::handoff);
                if (m_powerStopRequested)
                    Q_EMIT bringToFrontRequested();
                // Spawned and not awaited, so a slow notification does not hold up the end of the
                // finalize.
                spawn(kMeetingStopTag, u"meeting saved"_s, MeetingRecordExitBridge::notifyMeetingSaved(meetingId));
            } else {
                leaveRecordingSurface({.needSave = 0});
            }
        }
        dropStopAck(stopAck);
        // Still on the finalizing panel means no handoff replaced it, for instance after a retried
        // discard, so the panel is taken down here.
        if (m_blockingKind == MeetingRecordBlockingKind::finalizing) {
            m_finalizing = false;
            showBlocking(std::nullopt);
        }
        // The handoff panel's exits still read the pending value, so it is cleared only in the
        // other cases.
        if (m_blockingKind != MeetingRecordBlockingKind::handoff)
            m_pendingFinalizeNeedSave.reset();
        // Called on failure as well as on success, so the power guard learns that the attempt is
        // over either way.
        m_powerGuard->saveFinished();
        co_return true;
    }

    if (timedOut) {
        BusinessAnalytics::failure(u"recording_ended"_s, u"stop_ack_timeout"_s);
        if (alive)
            Log::info(kMeetingStopTag,
                      u"stop ack timeout needSave="_s + needSaveText + u" wsState="_s
                          + meetingStopWsStateName(m_wsClient->state()) + u" canSend="_s
                          + boolText(m_wsClient->canSendAudio()));
    } else {
        // Without a timeout, reaching this branch means `error` is set, so it can be dereferenced.
        BusinessAnalytics::failure(u"recording_ended"_s, error);
        Log::info(kMeetingStopTag, u"stop failed needSave="_s + needSaveText + u": "_s + *error);
    }
    if (!alive)
        co_return false;
    auto stoppingAgain = safeStopLocalRecorder();
    co_await std::move(stoppingAgain);
    // The socket stays open only after a timeout with a session that is still ready. After an
    // error or a lost session it is closed.
    if (alive && (!timedOut || !sessionReady())) {
        MeetingWsClient *client = m_wsClient.get();
        auto closing = client->disconnect();
        co_await std::move(closing);
    }
    if (!alive)
        co_return false;
    dropStopAck(stopAck);
    // No acknowledgement came: the recorder is stopped once more, in case a
    // resume slipped in meanwhile.
    auto stoppingLast = safeStopLocalRecorder();
    co_await std::move(stoppingLast);
    if (!alive)
        co_return false;
    // The page is back at idle before the prompt, otherwise the retry would be turned away as an
    // overlapping finalize.
    m_finalizing = false;
    m_phase = MeetingRecordPhase::idle;
    showBlocking(std::nullopt);
    m_powerGuard->saveFinished();
    if (options.promptOnFailure) {
        auto prompting = promptStopFailureAndRetry(options.leaveOnSuccess, needSave);
        co_return co_await std::move(prompting);
    }
    // Cleared only when nobody is asked. With a prompt, the value must survive, since the "later"
    // answer leaves with it.
    m_pendingFinalizeNeedSave.reset();
    co_return false;
}

// A retry goes through `finalizeStop` and can end in this prompt again, so the cycle lasts until
// the stop succeeds or the user puts it off. The innermost result is passed back through every
// level.
QCoro::Task<bool> MeetingRecordPageState::promptStopFailureAndRetry(bool leaveOnSuccess, int needSave)
{
    const Guard alive = guard();
    const S texts = S::current();
    std::shared_ptr<MeetingRecordPageViews> views = m_views;
    auto prompt = views->showConfirmation(MeetingRecordConfirmation {
        .title = texts.meetingFinalizeFailedTitle(),
        .message = texts.meetingFinalizeFailedMessage(),
        .confirmLabel = texts.meetingRetry(),
        .cancelLabel = texts.meetingFinalizeFailedLater(),
    });
    const bool retry = co_await std::move(prompt);
    if (!alive)
        co_return false;
    if (retry) {
        m_finalizeRetryRequested = true;
        auto again = finalizeStop(needSave, {.leaveOnSuccess = leaveOnSuccess, .promptOnFailure = true});
        co_return co_await std::move(again);
    }
    const int pending = m_pendingFinalizeNeedSave.value_or(needSave);
    m_pendingFinalizeNeedSave.reset();
    // Tells a stop or limit dialog that may still be waiting underneath that the exit has been
    // requested, so it ignores its own result.
    m_stopFlowSettled = true;
    leaveRecordingSurface({.needSave = pending});
    co_return false;
}

QCoro::Task<> MeetingRecordPageState::safeStopLocalRecorder()
{
    const Guard alive = guard();
    // The frame callback is removed first, so no more audio reaches the page while the recorder
    // winds down.
    m_recorder->setOnAudioFrame({});
    AudioRecorderService *recorder = m_recorder;
    // A recorder that hangs does not hold up the stop; its stop goes on by itself.
    auto stopping = recorder->stopRecording();
    auto bounded = withTimeout(std::move(stopping), kLocalRecorderStopLimit);
    // The outer optional is empty on a timeout, and the inner one holds an error text if the stop
    // failed. Both cases are only logged, so a recorder problem never blocks the finalize.
    const std::optional<std::optional<QString>> stopped = co_await std::move(bounded);
    if (!stopped)
        Log::info(kMeetingStopTag, u"local recorder stop timed out"_s);
    else if (*stopped)
        Log::info(kMeetingStopTag, u"local recorder stop failed: "_s + **stopped);
    if (!alive)
        co_return;
    // No frames will update the meters any more, so they are set to zero instead of freezing at
    // the last level.
    for (int &level : m_voiceLevels)
        level = 0;
    notifyChanged();
}

// Start failure -------------------------------------------------------------------------

QCoro::Task<> MeetingRecordPageState::showStartFailedRetryDialog(QString message)
{
    // Only one gate dialog may be open at a time, and a failure without text is not shown.
    if (message.isEmpty() || m_gateDialogOpen)
        co_return;
    const Guard alive = guard();
    const S texts = S::current();
    m_gateDialogOpen = true;
    notifyChanged();
    std::shared_ptr<MeetingRecordPageViews> views = m_views;
    auto dialog = views->showConfirmation(MeetingRecordConfirmation {
        .title = texts.meetingRecordStartFailed(),
        .message = message,
        .confirmLabel = texts.meetingRetry(),
        .cancelLabel = texts.meetingCancel(),
    });
    const bool retry = co_await std::move(dialog);
    if (!alive)
        co_return;
    m_gateDialogOpen = false;
    notifyChanged();
    if (!retry) {
        leaveRecordingSurface({.needSave = 0});
        co_return;
    }
    // After the dialog's frame is gone.
    QMetaObject::invokeMethod(
        this, [this] { spawn(kMeetingStopTag, u"entry gate"_s, runEntryGateAndStart()); }, Qt::QueuedConnection);
}

// Blocking panel --------------------------------------------------------------------------

QCoro::Task<> MeetingRecordPageState::onBlockingPrimary()
{
    if (!m_blockingKind)
        co_return;
    switch (*m_blockingKind) {
    case MeetingRecordBlockingKind::finalizing: break;
    case MeetingRecordBlockingKind::handoff:
        leaveRecordingSurface({.needSave = m_pendingFinalizeNeedSave.value_or(1)});
        break;
    case MeetingRecordBlockingKind::finalizeFailed: {
        // The panel stands on a finalize that has already failed, so the phase check has to be
        // bypassed as in the prompt.
        m_finalizeRetryRequested = true;
        auto again = finalizeStop(m_pendingFinalizeNeedSave.value_or(1));
        static_cast<void>(co_await std::move(again));
        break;
    }
    case MeetingRecordBlockingKind::audioStartFailed:
    case MeetingRecordBlockingKind::localStartBlocked: {
        // The old panel goes before the gate runs, so that it does not stay over the new attempt.
        clearBlocking();
        auto gate = runEntryGateAndStart();
        co_await std::move(gate);
        break;
    }
    case MeetingRecordBlockingKind::permissionDenied: {
        auto opening = RuntimePermissions::openSystemSettings();
        co_await std::move(opening);
        break;
    }
    case MeetingRecordBlockingKind::localSavePaused: {
        auto recheck = recheckDiskAfterFullDisk();
        co_await std::move(recheck);
        break;
    }
    }
}

QCoro::Task<> MeetingRecordPageState::onBlockingSecondary()
{
    if (!m_blockingKind)
        co_return;
    switch (*m_blockingKind) {
    case MeetingRecordBlockingKind::finalizing:
    case MeetingRecordBlockingKind::handoff: break;
    case MeetingRecordBlockingKind::finalizeFailed: {
        // Read before the reset, since the exit request needs the value.
        const int needSave = m_pendingFinalizeNeedSave.value_or(1);
        m_pendingFinalizeNeedSave.reset();
        m_stopFlowSettled = true;
        leaveRecordingSurface({.needSave = needSave});
        break;
    }
    case MeetingRecordBlockingKind::audioStartFailed:
    case MeetingRecordBlockingKind::permissionDenied:
    case MeetingRecordBlockingKind::localStartBlocked: leaveRecordingSurface({.needSave = 0}); break;
    case MeetingRecordBlockingKind::localSavePaused: {
        // Continuing is not possible with a full disk, so the second choice ends the meeting and
        // keeps what was recorded.
        auto saving = finalizeStop(1);
        static_cast<void>(co_await std::move(saving));
        break;
    }
    }
}

// Disk ----------------------------------------------------------------------------------

void MeetingRecordPageState::onDiskSpaceMeasured(MeetingLocalStorageAlert alert)
{
    // A full disk pauses an active session once. Later measurements while the panel is up only
    // refresh the alert.
    if (alert == MeetingLocalStorageAlert::exhausted && isActivePhase()) {
        if (m_blockingKind != MeetingRecordBlockingKind::localSavePaused) {
            spawn(kMeetingStopTag, u"pause for a full disk"_s, pauseForFullDisk(alert));
        } else if (m_storageAlert != alert) {
            m_storageAlert = alert;
            notifyChanged();
        }
        return;
    }
    // Listeners are told only about a change. A better reading does not remove the pause panel by
    // itself; the user has to press its button, which measures again.
    if (m_storageAlert != alert) {
        m_storageAlert = alert;
        notifyChanged();
    }
}

QCoro::Task<> MeetingRecordPageState::pauseForFullDisk(MeetingLocalStorageAlert alert)
{
    const Guard alive = guard();
    auto pausing = pauseRecording();
    co_await std::move(pausing);
    if (!alive)
        co_return;
    // The alert and the panel are set after the pause, so the panel never claims a pause that is
    // still under way.
    m_storageAlert = alert;
    showBlocking(MeetingRecordBlockingKind::localSavePaused);
}

QCoro::Task<> MeetingRecordPageState::recheckDiskAfterFullDisk()
{
    const Guard alive = guard();
    clearBlocking();
    // A fresh probe is taken instead of trusting the last measurement, which may predate the
    // user's clean-up.
    auto probing = probeMeetingLocalStorageAlert();
    const MeetingLocalStorageAlert alert = co_await std::move(probing);
    if (!alive)
        co_return;
    m_storageAlert = alert;
    notifyChanged();
    if (alert == MeetingLocalStorageAlert::exhausted) {
        showBlocking(MeetingRecordBlockingKind::localSavePaused);
        co_return;
    }
    // The phase is checked again because the session may have ended while the probe ran.
    if (m_phase == MeetingRecordPhase::paused) {
        auto resuming = resumeRecording();
        co_await std::move(resuming);
    }
}

// Six-hour limit ------------------------------------------------------------------------

void MeetingRecordPageState::maybeEnforceMaxRecordingDuration()
{
    if (m_phase == MeetingRecordPhase::recording && !m_maxDurationReached && m_elapsedMs >= kMaxSessionDurationMs)
        spawn(kMeetingStopTag, u"recording limit"_s, handleMaxRecordingDurationReached());
}

QCoro::Task<> MeetingRecordPageState::handleMaxRecordingDurationReached()
{
    // When a finalize or a dialog is in the way, the limit is not marked as reached, so a later
    // check can try again.
    if (m_maxDurationReached || m_maxDurationDialogOpen || m_finalizing || m_stopPromptOpen)
        co_return;
    const Guard alive = guard();
    // Set before the pause suspends, so repeated duration checks do not start this twice. Nothing
    // here clears it, and from now on `confirmStop` opens the limit dialog.
    m_maxDurationReached = true;
    Log::info(kMeetingStopTag,
              u"max recording duration reached elapsedMs="_s + QString::number(m_elapsedMs) + u" limitMs="_s
                  + QString::number(kMaxSessionDurationMs));
    notifyChanged();
    if (m_phase == MeetingRecordPhase::recording) {
        auto pausing = pauseRecording();
        co_await std::move(pausing);
        if (!alive)
            co_return;
    }
    auto dialog = presentMaxDurationLimitDialog();
    co_await std::move(dialog);
}

QCoro::Task<> MeetingRecordPageState::presentMaxDurationLimitDialog()
{
    if (m_maxDurationDialogOpen || m_powerStopRequested || m_finalizing)
        co_return;
    const Guard alive = guard();
    m_maxDurationDialogOpen = true;
    // The limit dialog also counts as a stop prompt, which blocks Back, a second stop dialog and a
    // save from the main window while it is open.
    m_stopPromptOpen = true;
    notifyChanged();
    std::shared_ptr<MeetingRecordPageViews> views = m_views;
    auto dialog = views->showMaxDurationDialog(discardFromDialog());
    const std::optional<MeetingRecordMaxDurationDialogResult> result = co_await std::move(dialog);
    if (!alive)
        co_return;
    m_maxDurationDialogOpen = false;
    m_stopPromptOpen = false;
    notifyChanged();
    // An empty result means the dialog closed without a choice. The recording is left paused, and
    // the next stop request brings the dialog back.
    if (m_powerStopRequested || std::exchange(m_stopFlowSettled, false) || !result)
        co_return;
    if (*result == MeetingRecordMaxDurationDialogResult::discard) {
        leaveRecordingSurface({.needSave = 0});
        co_return;
    }
    auto saving = stopAndSave();
    static_cast<void>(co_await std::move(saving));
}

// Window exit ---------------------------------------------------------------------------

bool MeetingRecordPageState::beginWindowExitTeardown()
{
    // The teardown runs once. True tells the caller that it was the first and that closing the
    // socket is now its job.
    if (m_windowTeardownDone)
        return false;
    m_windowTeardownDone = true;
    completeSessionReady(QString());
    m_transcript->cancelTransientFooter();
    m_entryReminderTimer.stop();
    m_microphone->stopBannerTimer();
    m_markTimeoutTimer.stop();
    m_diskSpaceMonitor->stop();
    // No tick reopens the socket this teardown closes.
    stopOfflineReconnectPolling();
    m_recorder->setOnAudioFrame({});
    // The listener and the automatic reconnect go before the socket is closed, so the close
    // neither calls back into a leaving page nor starts a new connection.
    m_wsClient->clearListener();
    m_wsClient->cancelAutoReconnect();
    return true;
}

QCoro::Task<> MeetingRecordPageState::prepareWindowExitTeardown()
{
    // A repeated call returns at once and does not wait for the close begun by the first one.
    if (!beginWindowExitTeardown())
        co_return;
    MeetingWsClient *client = m_wsClient.get();
    auto closing = client->disconnect();
    co_await std::move(closing);
}

} // namespace nolk
