/*
 * Takes a screen's wish to record through the consent check to an open record window.
 * openWithCompliance looks up the stored consent, shows the compliance dialog when there is none,
 * and hands over to open, which asks the window manager for the window. open returns as soon as
 * the manager answers, or stays suspended until the exit bridge reports the window closed. The
 * calling widget can go away during a wait, so it is held weakly and checked again before the
 * dialog and before the window.
 */
#include "app/pages/meeting/window/meeting_record_launcher.h"

#include "app/pages/meeting/window/meeting_recording_compliance_dialog.h"
#include "app/services/auth/auth_service.h"
#include "app/services/meeting/meeting_recording_compliance_store.h"
#include "app/services/meeting/window/meeting_record_exit_bridge.h"
#include "app/services/meeting/window/meeting_record_window_manager.h"
#include "app/services/meeting/window/meeting_sync_prompt_window_manager.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/sleep.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace nolk {
inline namespace meeting_record_launcher_internal {

// A destroyed widget leaves the QPointer null, so a screen that is gone, one that is hidden and a
// null context all count as not shown.
bool meetingLaunchContextShown(const QPointer<QWidget> &context)
{
    return context && context->isVisible();
}

// The latch may fire before this wait starts, for example while the start prompt is being
// dismissed. A signal already emitted would not resume the coroutine, hence the isFired check. The
// by-value pointer keeps the latch alive as long as this coroutine's frame.
QCoro::Task<> waitForMeetingWindowClosed(std::shared_ptr<SignalLatch> closed)
{
    if (!closed->isFired())
        co_await qCoro(closed.get(), &SignalLatch::fired);
}

} // namespace meeting_record_launcher_internal

QCoro::Task<MeetingRecordLaunchOutcome>
MeetingRecordLauncher::openWithCompliance(std::shared_ptr<AuthService> authService, QWidget *context,
                                          std::optional<QString> scheduleId, std::optional<QString> scheduleTitle,
                                          bool waitUntilClosed)
{
    const QPointer<QWidget> caller(context);
    // Without a session, or with a blank id, the id is empty: the dialog is then shown at each
    // launch and the consent is not stored.
    const QString userId = authService && authService->session() ? authService->session()->userId.trimmed() : QString();
    const bool alreadyConfirmed = !userId.isEmpty() && co_await MeetingRecordingComplianceStore::hasConfirmed(userId);
    if (!alreadyConfirmed) {
        if (!meetingLaunchContextShown(caller))
            co_return MeetingRecordLaunchOutcome::cancelled;
        if (!co_await MeetingRecordingComplianceDialog::show(caller))
            co_return MeetingRecordLaunchOutcome::cancelled;
        if (!userId.isEmpty())
            co_await MeetingRecordingComplianceStore::markConfirmed(userId);
    }
    // This check also covers the path without a dialog, because the lookup of the stored consent
    // is itself a wait during which the screen may go.
    if (!meetingLaunchContextShown(caller))
        co_return MeetingRecordLaunchOutcome::cancelled;
    // The entry reminder shows exactly when the consent was not asked this time.
    const bool opened
        = co_await open(std::move(scheduleId), std::move(scheduleTitle), alreadyConfirmed, waitUntilClosed);
    co_return opened ? MeetingRecordLaunchOutcome::opened : MeetingRecordLaunchOutcome::failed;
}

QCoro::Task<bool> MeetingRecordLauncher::open(std::optional<QString> scheduleId, std::optional<QString> scheduleTitle,
                                              bool showEntryReminder, bool waitUntilClosed)
{
    if (!waitUntilClosed) {
        const bool opened = co_await MeetingRecordWindowManager::openMeetingRecord(
            std::move(scheduleId), std::move(scheduleTitle), showEntryReminder);
        // The record-this-meeting prompt has been answered by the open window.
        if (opened)
            co_await MeetingSyncPromptWindowManager::dismissStartPrompt();
        co_return opened;
    }
    // A listener may be called twice for one end: the latch fires once.
    auto closed = std::make_shared<SignalLatch>();
    // Listening starts before the window is opened, so that an end reported while the opening is
    // still awaited is kept in the latch.
    const MeetingRecordExitBridge::ListenerHandle listener
        = MeetingRecordExitBridge::addClosedListener([closed] { closed->fire(); });
    const bool opened = co_await MeetingRecordWindowManager::openMeetingRecord(
        std::move(scheduleId), std::move(scheduleTitle), showEntryReminder);
    if (!opened) {
        MeetingRecordExitBridge::removeClosedListener(listener);
        co_return false;
    }
    co_await MeetingSyncPromptWindowManager::dismissStartPrompt();
    QCoro::Task<> waiting = waitForMeetingWindowClosed(closed);
    // The result is dropped, so reaching the limit of 43200 seconds (12 hours) also counts as
    // opened, and the listener is removed in both cases.
    static_cast<void>(co_await withTimeout(std::move(waiting), kWaitUntilClosedLimit));
    MeetingRecordExitBridge::removeClosedListener(listener);
    co_return true;
}

} // namespace nolk
