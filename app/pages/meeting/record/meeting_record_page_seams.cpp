/*
 * Builds the callbacks with which the record page stops, leaves and recovers a session. The
 * handlers hold the session through a QPointer, so a press after the session is destroyed does
 * nothing instead of reaching a dead object. Work that has to wait runs as a spawned coroutine,
 * while leaving is a direct call with 1 to save and 0 not to. The End button and a back request
 * share one flag, so between them they open a single stop dialog.
 */
#include "app/pages/meeting/record/meeting_record_page_seams.h"

#include "app/services/permissions/meeting_record_permissions.h"
#include "app/services/permissions/runtime_permissions.h"
#include "runtime/async/guard.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"

#include <QtCore/QPointer>

using namespace Qt::StringLiterals;

namespace nolk::seam {
inline namespace meeting_record_page_seams_internal {

// The arguments are taken by value because the coroutine outlives the call that started it. The
// session can be destroyed during any wait, so the pointer is tested again after each co_await
// before it is used or leave is called.
QCoro::Task<> confirmStopStandIn(QPointer<MeetingRecordPageState> session,
                                 std::shared_ptr<MeetingRecordPageViews> views, std::function<void(int)> leave)
{
    if (!session || !views)
        co_return;
    // Remembered before the pause changes the phase: cancelling resumes only what this call
    // paused, so a recording the user had already paused stays paused.
    const bool wasRecording = session->phase() == MeetingRecordPhase::recording;
    if (wasRecording) {
        QCoro::Task<> paused = session->pauseRecording();
        co_await std::move(paused);
        if (!session)
            co_return;
    }
    // Reports success without deleting anything; the discard takes effect below, through leave(0).
    MeetingRecordDiscardAction discard = []() -> QCoro::Task<bool> { co_return true; };
    QCoro::Task<MeetingRecordStopDialogResult> asked = views->showStopDialog(std::move(discard));
    const MeetingRecordStopDialogResult result = co_await std::move(asked);
    if (!session)
        co_return;
    switch (result) {
    case MeetingRecordStopDialogResult::endAndTranscribe: leave(1); break;
    case MeetingRecordStopDialogResult::discard: leave(0); break;
    case MeetingRecordStopDialogResult::cancelled:
        if (wasRecording) {
            QCoro::Task<> resumed = session->resumeRecording();
            co_await std::move(resumed);
        }
        break;
    }
}

// Clears the flag once the dialog flow has ended, its early returns included, so that End works
// again after a cancel.
QCoro::Task<> confirmStopOnce(QPointer<MeetingRecordPageState> session, std::shared_ptr<MeetingRecordPageViews> views,
                              std::function<void(int)> leave, std::shared_ptr<bool> stopOpen)
{
    QCoro::Task<> shown = confirmStopStandIn(session, std::move(views), std::move(leave));
    co_await std::move(shown);
    *stopOpen = false;
}

} // namespace meeting_record_page_seams_internal

MeetingRecordPageHandlers meetingRecordSessionHandlers(MeetingRecordPageState &page,
                                                       std::shared_ptr<MeetingRecordPageViews> views,
                                                       std::function<void(int needSave)> leave)
{
    const QPointer<MeetingRecordPageState> session(&page);
    MeetingRecordPageHandlers handlers;
    // One stop dialog at a time.
    auto stopOpen = std::make_shared<bool>(false);
    // The flag is shared by pointer, so the copy of this handler inside handleBack sees the same
    // value.
    handlers.confirmStop = [session, views, leave, stopOpen] {
        if (!session || *stopOpen)
            return;
        Log::info(u"MeetingRecordPage", u"confirm stop phase="_s + meetingRecordPhaseName(session->phase()));
        *stopOpen = true;
        // The flag has to be set before this call: a QCoro task runs at once up to its first
        // suspension, and one that finished without suspending would clear the flag first and then
        // find it set for good.
        spawn(u"MeetingRecordPage", u"confirmStop"_s, confirmStopOnce(session, views, leave, stopOpen));
    };
    handlers.leave = leave;
    // The init-capture copies confirmStop here, so confirmStop must be assigned before this line.
    // The order of checks matters too: finalizing swallows the request, and a handoff leaves with
    // saving whatever the phase is.
    handlers.handleBack = [session, leave, confirm = handlers.confirmStop] {
        if (!session || session->finalizing())
            return;
        if (session->blockingKind() == MeetingRecordBlockingKind::handoff) {
            leave(1);
            return;
        }
        const MeetingRecordPhase phase = session->phase();
        if (phase == MeetingRecordPhase::recording || phase == MeetingRecordPhase::paused)
            confirm();
        else
            leave(0);
    };
    // Acts on the blocking kind at the time of the press, not the one the panel was built for;
    // with no block left the press is ignored.
    handlers.blockingPrimary = [session, leave] {
        if (!session || !session->blockingKind())
            return;
        switch (*session->blockingKind()) {
        case MeetingRecordBlockingKind::finalizing: break;
        case MeetingRecordBlockingKind::handoff: leave(1); break;
        case MeetingRecordBlockingKind::audioStartFailed:
        case MeetingRecordBlockingKind::localStartBlocked:
            spawn(u"MeetingRecordPage", u"runEntryGateAndStart"_s, session->runEntryGateAndStart());
            break;
        case MeetingRecordBlockingKind::permissionDenied:
            spawn(u"MeetingRecordPage", u"openSystemSettings"_s, RuntimePermissions::openSystemSettings());
            break;
        case MeetingRecordBlockingKind::localSavePaused:
            spawn(u"MeetingRecordPage", u"resumeRecording"_s, session->resumeRecording());
            break;
        }
    };
    handlers.blockingSecondary = [session, leave] {
        if (!session || !session->blockingKind())
            return;
        // Only a paused local save leaves with 1; the other kinds leave with 0, handoff included,
        // although its primary button saves.
        leave(*session->blockingKind() == MeetingRecordBlockingKind::localSavePaused ? 1 : 0);
    };
    handlers.realtimeBannerRetry = [session] {
        if (session)
            spawn(u"MeetingRecordPage", u"reconnectWsWithMeetingContext"_s, session->reconnectWsWithMeetingContext());
    };
    handlers.openSystemAudioSettings = [] {
        spawn(u"MeetingRecordPage", u"openSystemAudioSettings"_s, MeetingRecordPermissions::openSystemAudioSettings());
    };
    return handlers;
}

} // namespace nolk::seam
