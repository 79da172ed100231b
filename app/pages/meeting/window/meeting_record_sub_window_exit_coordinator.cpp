/*
 * Runs the end of a record window as one ordered sequence and passes requests from the main side
 * to the page's slots. A close event, a page request or a direct call leads to completeExit, which
 * admits one exit at a time and lets runExit drain the recorder, tear the page down, report the
 * result and close. m_exiting bars further exits, while m_exitRunning tells whether one is still
 * in progress, which finishBeforeSessionEnd needs to know. The steps suspend, so a Guard is
 * checked after waits before members are touched again.
 */
#include "app/pages/meeting/window/meeting_record_sub_window_exit_coordinator.h"

#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/services/meeting/window/meeting_app_group_files.h"
#include "app/services/meeting/window/meeting_record_exit_bridge.h"
#include "app/services/meeting/window/meeting_record_window_manager.h"
#include "app/widgets/desktop/nolk_desktop_window_facade.h"
#include "runtime/async/guard.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/sleep.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"
#include "runtime/log/log.h"

#include <QtCore/QCoreApplication>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace nolk {
inline namespace meeting_record_sub_window_exit_internal {

constexpr QStringView kExitCoordinatorTag = u"MeetingRecordSubWindowExit";

QString meetingExitFlagText(bool flag)
{
    return flag ? u"true"_s : u"false"_s;
}

// Drops the result of stopRecording, so that the stop can be passed to withTimeout as a plain
// task.
QCoro::Task<> stopMeetingRecorder()
{
    static_cast<void>(co_await AudioRecorderService::instance().stopRecording());
}

} // namespace meeting_record_sub_window_exit_internal

MeetingRecordSubWindowExitCoordinator::MeetingRecordSubWindowExitCoordinator(
    std::optional<NolkDesktopWindowController> window, bool processMode, QObject *parent)
    : QObject(parent)
    , m_window(std::move(window))
    , m_processMode(processMode)
    , m_processExit([](int code) { QCoreApplication::exit(code); })
{
}

MeetingRecordSubWindowExitCoordinator::~MeetingRecordSubWindowExitCoordinator() = default;

void MeetingRecordSubWindowExitCoordinator::setProcessExitForTesting(ProcessExit exit)
{
    m_processExit = std::move(exit);
}

// The checks run in order of strength: an exit under way swallows the event, then the page may
// block it, then the page's handler takes over the decision. With no handler bound the exit starts
// directly with needSave 0 and both flags false.
void MeetingRecordSubWindowExitCoordinator::handleWindowCloseEvent()
{
    if (m_exiting)
        return;
    if (closeBlocker && closeBlocker())
        return;
    if (closeHandler) {
        closeHandler();
        return;
    }
    spawn(kExitCoordinatorTag, u"completeExit"_s, completeExit());
}

// The stop may take up to 2000 ms and the settling pause of 120 ms follows even after a timeout,
// so this step lasts about 2120 ms at the longest. A recorder that does not stop delays the exit
// but does not prevent it.
QCoro::Task<> MeetingRecordSubWindowExitCoordinator::drainRecorderBeforeExit()
{
    AudioRecorderService &recorder = AudioRecorderService::instance();
    // No more audio reaches the page.
    recorder.setOnAudioFrame({});
    QCoro::Task<> stopping = stopMeetingRecorder();
    if (!co_await withTimeout(std::move(stopping), kRecorderStopLimit))
        Log::warning(kExitCoordinatorTag, u"recorder stop timeout"_s);
    co_await sleepFor(kRecorderSettle);
    Log::info(kExitCoordinatorTag, u"recorder drained"_s);
}

QCoro::Task<> MeetingRecordSubWindowExitCoordinator::runPrepareExitTeardown()
{
    // The slot is copied because it may be rebound during the wait, and a coroutine lambda reads
    // its captures from the function object, which must therefore outlive the task.
    if (const std::function<QCoro::Task<>()> teardown = prepareExitTeardown) {
        QCoro::Task<> running = teardown();
        if (!co_await withTimeout(std::move(running), kTeardownLimit))
            Log::warning(kExitCoordinatorTag, u"prepare exit timeout"_s);
    }
    Log::info(kExitCoordinatorTag, u"prepareExit done"_s);
}

QCoro::Task<> MeetingRecordSubWindowExitCoordinator::completeExit(int needSave, bool openPaywall,
                                                                  bool openRecordingPack)
{
    if (m_exiting) {
        Log::info(kExitCoordinatorTag, u"completeExit ignored (busy)"_s);
        co_return;
    }
    // Both flags are set before the first wait, so a second call arriving while this one is
    // suspended is turned away. After a successful exit m_exiting stays true and m_exitRunning
    // goes back to false.
    m_exiting = true;
    m_exitRunning = true;
    const Guard guard(this);
    co_await runExit(needSave, openPaywall, openRecordingPack);
    if (!guard)
        co_return;
    // Cleared before the signal, because finishBeforeSessionEnd reads it when the signal resumes
    // it, to tell a finished exit from a timeout.
    m_exitRunning = false;
    Q_EMIT exitSettled();
}

QCoro::Task<> MeetingRecordSubWindowExitCoordinator::runExit(int needSave, bool openPaywall, bool openRecordingPack)
{
    stopRequestStopPolling();
    const QString id = windowId();
    Log::info(kExitCoordinatorTag,
              u"completeExit begin windowId="_s + id + u" needSave="_s + QString::number(needSave) + u" openPaywall="_s
                  + meetingExitFlagText(openPaywall) + u" openRecordingPack="_s + meetingExitFlagText(openRecordingPack)
                  + u" processMode="_s + meetingExitFlagText(m_processMode));
    // Marked before the first wait, so that the window manager knows of the closing during the
    // seconds the drain and teardown may take. The id is empty when the coordinator was made
    // without a window.
    if (!id.isEmpty())
        MeetingRecordWindowManager::markSubWindowClosing(id);
    const Guard guard(this);
    co_await drainRecorderBeforeExit();
    if (!guard)
        co_return;
    co_await runPrepareExitTeardown();
    if (!guard)
        co_return;

    bool told = false;
    QString failure;
    // A meeting process reports its exit through a file, whereas a window inside the main process
    // calls the bridge directly.
    if (m_processMode) {
        const Result<void, QString> written
            = co_await MeetingExitFileBridge::writeExit(needSave, openPaywall, openRecordingPack);
        told = written.isSuccess();
        failure = written.error();
    } else {
        told = co_await MeetingRecordExitBridge::notifyMeetingExit(needSave, openPaywall, openRecordingPack, id);
        failure = u"the main window did not take the exit"_s;
    }
    if (!guard)
        co_return;
    // A report that failed is logged and the close goes on, so the user is not left with a window
    // that cannot be closed.
    if (told)
        Log::info(kExitCoordinatorTag, u"notify main ok"_s);
    else
        Log::warning(kExitCoordinatorTag, u"notify failed: "_s + failure);

    Log::info(kExitCoordinatorTag, u"native close begin"_s);
    // Close prevention is lifted first, and if that fails the close is not attempted.
    const bool released = co_await NolkDesktopWindowFacade::setPreventClose(false);
    const bool closed = released && co_await NolkDesktopWindowFacade::closeCurrentWindow();
    if (!guard)
        co_return;
    // In process mode a failed close does not matter here, since ending the process below takes
    // the window with it. Otherwise the window remains and must accept a new attempt.
    if (!closed && !m_processMode) {
        Log::warning(kExitCoordinatorTag, u"close failed: the window did not close"_s);
        // A later close or exit may try again.
        m_exiting = false;
        co_return;
    }
    Log::info(kExitCoordinatorTag, u"native close requested"_s);
    // At the session's end its own path ends the process, once the exit is done.
    if (m_processMode && !m_endingWithSession)
        m_processExit(0);
}

// Takes one of two ways: it waits for a running exit, or it bars new ones and does the drain and
// teardown itself. m_endingWithSession is set first, as a running exit reads it at its very end to
// leave ending the process to the caller.
QCoro::Task<> MeetingRecordSubWindowExitCoordinator::finishBeforeSessionEnd()
{
    m_endingWithSession = true;
    stopRequestStopPolling();
    const Guard guard(this);
    if (m_exitRunning) {
        Log::info(kExitCoordinatorTag, u"session ends: waiting for the exit under way"_s);
        // The signal and the timer fire the same latch, so whichever comes first ends the wait.
        // There is no suspension between the m_exitRunning check and the connection, so the signal
        // cannot slip through in between.
        SignalLatch settled;
        connect(this, &MeetingRecordSubWindowExitCoordinator::exitSettled, &settled, &SignalLatch::fire);
        Timer bound;
        bound.setSingleShot(true);
        connect(&bound, &Timer::timeout, &settled, &SignalLatch::fire);
        // The bound adds up to 2000 + 120 + 3000 + 1000 = 6120 ms.
        bound.start(kSessionEndBound);
        co_await qCoro(&settled, &SignalLatch::fired);
        if (guard && m_exitRunning)
            Log::warning(kExitCoordinatorTag, u"session ends: the exit did not finish in time"_s);
        co_return;
    }
    // No exit starts from here on: the process ends without one.
    m_exiting = true;
    Log::info(kExitCoordinatorTag, u"session ends: tearing down"_s);
    co_await drainAndTearDown();
}

QCoro::Task<> MeetingRecordSubWindowExitCoordinator::drainAndTearDown()
{
    const Guard guard(this);
    co_await drainRecorderBeforeExit();
    if (guard)
        co_await runPrepareExitTeardown();
}

// With no handler bound, the request is logged and not kept for a later binding; the save and
// rerun requests below behave the same way.
QCoro::Task<> MeetingRecordSubWindowExitCoordinator::requestStopFromMain()
{
    co_await NolkDesktopWindowFacade::bringCurrentWindowToFront();
    if (stopRequestHandler) {
        Log::info(kExitCoordinatorTag, u"request stop from the main window"_s);
        stopRequestHandler();
    } else
        Log::info(kExitCoordinatorTag, u"request stop: no handler bound"_s);
}

QCoro::Task<> MeetingRecordSubWindowExitCoordinator::requestSaveFromMeetingEnd()
{
    co_await NolkDesktopWindowFacade::bringCurrentWindowToFront();
    if (saveRequestHandler)
        saveRequestHandler();
    else
        Log::info(kExitCoordinatorTag, u"request save: no handler bound"_s);
}

QCoro::Task<> MeetingRecordSubWindowExitCoordinator::requestRerunEntryGate(bool showEntryReminder)
{
    co_await NolkDesktopWindowFacade::bringCurrentWindowToFront();
    if (rerunEntryGateHandler)
        rerunEntryGateHandler(showEntryReminder);
    else
        Log::info(kExitCoordinatorTag, u"rerun gate: no handler bound"_s);
}

// Has no effect outside process mode. A second call replaces the timer, so there is one at most
// and its 500 ms interval starts anew.
void MeetingRecordSubWindowExitCoordinator::startRequestStopPolling()
{
    if (!m_processMode)
        return;
    stopRequestStopPolling();
    m_requestPollTimer = new Timer(this);
    m_requestPollTimer->setInterval(kRequestPollInterval);
    connect(m_requestPollTimer, &Timer::timeout, this,
            [this] { spawn(kExitCoordinatorTag, u"pollRequestFiles"_s, pollRequestFiles()); });
    m_requestPollTimer->start();
}

void MeetingRecordSubWindowExitCoordinator::stopRequestStopPolling()
{
    // The member is emptied as part of the same step, so isPolling turns false and a repeated call
    // deletes a null pointer, which does nothing.
    delete std::exchange(m_requestPollTimer, nullptr);
}

QCoro::Task<> MeetingRecordSubWindowExitCoordinator::pollRequestFiles()
{
    if (m_exiting)
        co_return;
    const Guard guard(this);
    // A save request wins over a stop request; the stop waits for the next tick.
    if (co_await MeetingRequestStopFileBridge::consumeSaveRequest()) {
        if (guard)
            co_await requestSaveFromMeetingEnd();
        co_return;
    }
    // An exit may have begun while the save request was being read, so the state is checked again
    // before the stop request is consumed.
    if (!guard || m_exiting)
        co_return;
    // The guard is tested after the wait, since the right-hand operand is evaluated once the
    // awaited result is known to be true.
    if (co_await MeetingRequestStopFileBridge::consumeRequest() && guard)
        co_await requestStopFromMain();
}

} // namespace nolk
