/*
 * Watches for meeting apps on a timer and turns what it sees into prompts to start or to end a
 * recording. start() sets up the timer; a poll scans the apps, passes the result to m_tracker, and
 * hands the signals that come back to askToRecordDetectedMeeting() or askToEndDetectedMeeting().
 * Listeners on the recording window's exit keep m_recordingSaved current, which holds back end
 * prompts once a recording is saved. The coroutines can outlive this object, so they test a
 * QPointer to it before using members again after a wait.
 */
#include "app/pages/shell/desktop_shell_meeting_prompts.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/window/meeting_record_launcher.h"
#include "app/services/auth/auth_service.h"
#include "app/services/meeting/window/meeting_record_window_manager.h"
#include "app/services/meeting/window/meeting_sync_prompt_window_manager.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "runtime/log/log.h"
#include "runtime/testing/test_hooks.h"

#include <QtWidgets/QWidget>

using namespace Qt::StringLiterals;

namespace nolk {
inline namespace desktop_shell_meeting_prompts_internal {

constexpr QStringView kMeetingDetectorTag = u"MeetingAppDetector";

// An empty optional means no override, which leaves the decision to the environment.
std::optional<bool> &windowScanAvailableOverride()
{
    static std::optional<bool> value;
    return value;
}

QString shellMeetingBool(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

QString meetingLaunchOutcomeText(MeetingRecordLaunchOutcome outcome)
{
    switch (outcome) {
    case MeetingRecordLaunchOutcome::opened: return u"MeetingRecordLaunchOutcome.opened"_s;
    case MeetingRecordLaunchOutcome::cancelled: return u"MeetingRecordLaunchOutcome.cancelled"_s;
    // Leaves the switch to share the final return, so a value outside the enumerators also reads
    // as failed.
    case MeetingRecordLaunchOutcome::failed: break;
    }
    return u"MeetingRecordLaunchOutcome.failed"_s;
}

} // namespace desktop_shell_meeting_prompts_internal

DesktopShellMeetingPrompts::DesktopShellMeetingPrompts(QWidget *shell, std::shared_ptr<AuthService> auth)
    : QObject(shell)
    , m_shell(shell)
    , m_auth(std::move(auth))
{
    // The callbacks capture a QPointer instead of this, so a call that comes after destruction
    // does nothing.
    const QPointer<DesktopShellMeetingPrompts> self(this);
    m_savedListener = MeetingRecordExitBridge::addSavedListener([self] {
        if (self)
            self->onRecordingSaved();
    });
    m_closedListener = MeetingRecordExitBridge::addClosedListener([self] {
        if (self)
            self->onRecordingWindowClosed();
    });
}

DesktopShellMeetingPrompts::~DesktopShellMeetingPrompts()
{
    MeetingRecordExitBridge::removeSavedListener(m_savedListener);
    MeetingRecordExitBridge::removeClosedListener(m_closedListener);
    // Remembered before the reset, because the prompt is dismissed only if a timer still existed.
    // An object that never started polling leaves prompts alone.
    const bool polled = m_pollTimer != nullptr;
    m_pollTimer.reset();
    if (polled)
        spawn(kMeetingDetectorTag, u"dismiss"_s, MeetingSyncPromptWindowManager::dismiss());
}

bool DesktopShellMeetingPrompts::windowScanAvailable()
{
    // The condition tests whether an override is present, not its value: a forced false enters the
    // branch and returns false.
    if (const std::optional<bool> forced = windowScanAvailableOverride())
        return *forced;
    // An unset DISPLAY and an empty one both count as no window scan.
    return !qEnvironmentVariable("DISPLAY").isEmpty();
}

void DesktopShellMeetingPrompts::setWindowScanAvailableForTesting(bool available)
{
    static bool pending = false;
    // The reset hook empties the override, so that later lookups go back to DISPLAY.
    TestHooks::onResetOnce(pending, [] { windowScanAvailableOverride().reset(); });
    windowScanAvailableOverride() = available;
}

void DesktopShellMeetingPrompts::start()
{
    // A repeated call is a no-op while the timer exists. Once a poll has dropped the timer,
    // start() can create a new one.
    if (m_pollTimer || !windowScanAvailable())
        return;
    m_pollTimer = std::make_unique<Timer>();
    connect(m_pollTimer.get(), &Timer::timeout, this,
            [this] { spawn(kMeetingDetectorTag, u"poll"_s, pollMeetingApps()); });
    m_pollTimer->start(kPollInterval);
    // The first poll runs right away; the timer alone would delay it by a full kPollInterval.
    spawn(kMeetingDetectorTag, u"poll"_s, pollMeetingApps());
}

bool DesktopShellMeetingPrompts::isPolling() const
{
    return m_pollTimer && m_pollTimer->isActive();
}

bool DesktopShellMeetingPrompts::hasUserSession() const
{
    // A missing auth service counts as signed out.
    return m_auth && m_auth->session().has_value();
}

void DesktopShellMeetingPrompts::toastOpenWindowFailed()
{
    if (m_shell)
        showNolkToast(m_shell, S::of(m_shell).meetingRecordOpenWindowFailed());
}

QCoro::Task<> DesktopShellMeetingPrompts::pollMeetingApps()
{
    const QPointer<DesktopShellMeetingPrompts> self(this);
    // Comes before the in-flight test, so a start prompt is withdrawn even when an earlier poll is
    // still busy.
    if (MeetingRecordWindowManager::isRecordWindowActive())
        co_await MeetingSyncPromptWindowManager::dismissStartPrompt();
    // Nothing suspends between this test and setting the flag on the signed-in path, so two
    // overlapping ticks cannot both go on to scan.
    if (!self || !m_shell || m_pollInFlight)
        co_return;
    // Signing out forgets what was tracked, so the next session starts fresh. Clearing
    // m_lastPollTime also keeps the signed-out time from being logged as a poll gap.
    if (!hasUserSession()) {
        m_tracker.reset();
        m_lastPollTime.reset();
        m_lastVisible.clear();
        m_lastHeld.clear();
        m_lastUnknown.clear();
        co_await MeetingSyncPromptWindowManager::dismiss();
        co_return;
    }
    m_pollInFlight = true;
    const std::chrono::milliseconds started = Clock::current().monotonic();
    if (m_lastPollTime && (started - *m_lastPollTime).count() > kPollGapMs)
        Log::info(kMeetingDetectorTag, u"poll gap="_s + QString::number((started - *m_lastPollTime).count()) + u"ms"_s);
    m_lastPollTime = started;

    const Result<MeetingAppScan, MeetingAppScanError> scan = co_await MeetingAppDetector::readScan();
    // Once the object is gone its flag is gone too. When only the shell is gone, the flag still
    // has to be cleared, as below.
    if (!self)
        co_return;
    if (!m_shell) {
        m_pollInFlight = false;
        co_return;
    }
    if (!scan) {
        // A missing channel ends polling by dropping the timer. Other errors are logged and the
        // next tick tries again.
        if (scan.error().channelMissing)
            m_pollTimer.reset();
        else
            Log::warning(kMeetingDetectorTag, u"poll failed: "_s + scan.error().message);
        m_pollInFlight = false;
        co_return;
    }
    const qint64 tookMs = (Clock::current().monotonic() - started).count();
    if (tookMs > kSlowScanMs)
        Log::info(kMeetingDetectorTag, u"slow scan="_s + QString::number(tookMs) + u"ms"_s);
    // Refers into scan, which lives in the coroutine frame, so it stays valid across the waits in
    // the loop below.
    const MeetingAppSnapshot &snapshot = scan.value().snapshot;
    // Logs changes only: ten polls in a row with the same three sets add one line, not ten.
    if (snapshot.visible != m_lastVisible || snapshot.held != m_lastHeld || snapshot.unknown != m_lastUnknown) {
        Log::info(kMeetingDetectorTag,
                  u"visible="_s + meetingAppKeySetText(snapshot.visible) + u" held="_s
                      + meetingAppKeySetText(snapshot.held) + u" unknown="_s + meetingAppKeySetText(snapshot.unknown));
        m_lastVisible = snapshot.visible;
        m_lastHeld = snapshot.held;
        m_lastUnknown = snapshot.unknown;
    }
    const QList<MeetingAppSignal> signalList
        = m_tracker.update(snapshot.visible, snapshot.held, snapshot.sessions, scan.value().windows);
    // Handling a signal may suspend, and the object or shell can vanish meanwhile, hence the test
    // at the top of each round.
    for (const MeetingAppSignal &signal : signalList) {
        if (!self || !m_shell)
            break;
        const bool recordWindow = MeetingRecordWindowManager::isRecordWindowActive();
        Log::info(kMeetingDetectorTag,
                  u"signal="_s + meetingAppSignalKindName(signal.kind) + u" app="_s + signal.app + u" session="_s
                      + snapshot.sessions.value(signal.app) + u" recordWindow="_s + shellMeetingBool(recordWindow));
        // An ended meeting first closes the prompt that is showing, then asks about ending only if
        // a recording is open and not yet saved.
        if (signal.kind == MeetingAppSignalKind::ended) {
            co_await MeetingSyncPromptWindowManager::dismiss();
            if (!self || !m_shell)
                break;
            if (MeetingRecordWindowManager::isRecordWindowActive() && !m_recordingSaved)
                spawn(kMeetingDetectorTag, u"askToEnd"_s, askToEndDetectedMeeting(signal.app));
        } else if (!m_askingToRecord && hasUserSession() && !MeetingRecordWindowManager::isRecordWindowActive()) {
            // Spawned, not awaited, so the poll can finish and later ticks can scan while the user
            // is still deciding.
            spawn(kMeetingDetectorTag, u"askToRecord"_s, askToRecordDetectedMeeting(signal.app));
        }
    }
    // The breaks above also land here, so losing the shell does not leave polling blocked.
    if (self)
        m_pollInFlight = false;
}

QCoro::Task<> DesktopShellMeetingPrompts::askToRecordDetectedMeeting(QString app)
{
    if (m_askingToRecord || !m_shell)
        co_return;
    // Set before the first wait, so a second signal that arrives while a prompt is open returns
    // early instead of asking again.
    m_askingToRecord = true;
    const QPointer<DesktopShellMeetingPrompts> self(this);
    // Every way out clears the flag.
    const std::function<void()> done = [self] {
        if (self)
            self->m_askingToRecord = false;
    };
    if (!m_tracker.isActive(app)) {
        done();
        co_return;
    }
    // Reads the live state when called, so a record window opened after the signal makes it false.
    std::function<bool()> predicate
        = [self] { return self && self->m_shell && !MeetingRecordWindowManager::isRecordWindowActive(); };
    const MeetingSyncPromptChoice choice = co_await MeetingSyncPromptWindowManager::show(std::move(predicate), false);
    // The answer may come late. If the user confirms after the meeting has ended or after signing
    // out, nothing is opened.
    if (!self || !m_shell || choice != MeetingSyncPromptChoice::confirmed || !m_tracker.isActive(app)
        || !hasUserSession()) {
        done();
        co_return;
    }
    // A record window may have opened while the prompt was up; it is then brought forward instead
    // of launching another.
    if (!MeetingRecordWindowManager::isRecordWindowActive()) {
        QCoro::Task<MeetingRecordLaunchOutcome> opening
            = MeetingRecordLauncher::openWithCompliance(m_auth, m_shell.data());
        const MeetingRecordLaunchOutcome outcome = co_await std::move(opening);
        if (!self || !m_shell) {
            done();
            co_return;
        }
        Log::info(kMeetingDetectorTag,
                  u"startPromptOutcome app="_s + app + u" outcome="_s + meetingLaunchOutcomeText(outcome));
        // The meeting can end while the launch is still running. Its ended signal then found no
        // record window and asked nothing, so the question is raised here. A cancelled launch
        // shows no toast.
        if (outcome == MeetingRecordLaunchOutcome::opened && !m_tracker.isActive(app))
            spawn(kMeetingDetectorTag, u"askToEnd"_s, askToEndDetectedMeeting(app));
        else if (outcome == MeetingRecordLaunchOutcome::failed)
            toastOpenWindowFailed();
    } else {
        const bool focused = co_await MeetingRecordWindowManager::focusOpenMeetingWindowIfOpen();
        if (!self) {
            done();
            co_return;
        }
        Log::info(kMeetingDetectorTag, u"focusExisting app="_s + app + u" result="_s + shellMeetingBool(focused));
        if (!focused && m_shell)
            toastOpenWindowFailed();
    }
    done();
}

QCoro::Task<> DesktopShellMeetingPrompts::askToEndDetectedMeeting(QString app)
{
    const QPointer<DesktopShellMeetingPrompts> self(this);
    // The end prompt makes sense only while a record window is open with an unsaved recording;
    // saving or closing turns this false.
    std::function<bool()> predicate = [self] {
        return self && self->m_shell && MeetingRecordWindowManager::isRecordWindowActive() && !self->m_recordingSaved;
    };
    const MeetingSyncPromptChoice choice = co_await MeetingSyncPromptWindowManager::show(std::move(predicate), true);
    if (!self || !m_shell)
        co_return;
    // Choices other than the two handled here leave the recording as it is.
    if (choice == MeetingSyncPromptChoice::continueRecording) {
        const bool focused = co_await MeetingRecordWindowManager::focusOpenMeetingWindowIfOpen();
        if (!self)
            co_return;
        Log::info(kMeetingDetectorTag, u"endContinueFocus app="_s + app + u" result="_s + shellMeetingBool(focused));
        if (!focused && m_shell)
            toastOpenWindowFailed();
    } else if (choice == MeetingSyncPromptChoice::confirmed) {
        // No test of self is needed afterwards, because the log line uses only values held in the
        // coroutine frame.
        const bool requested = co_await MeetingRecordWindowManager::saveFromMeetingEndIfOpen();
        Log::info(kMeetingDetectorTag, u"endSaveRequested app="_s + app + u" result="_s + shellMeetingBool(requested));
    }
}

void DesktopShellMeetingPrompts::onRecordingSaved()
{
    // Stays set until the window closes, so a meeting that ends after the save raises no end
    // prompt.
    m_recordingSaved = true;
    if (MeetingSyncPromptWindowManager::isEndPromptPending())
        spawn(kMeetingDetectorTag, u"dismiss"_s, MeetingSyncPromptWindowManager::dismiss());
}

void DesktopShellMeetingPrompts::onRecordingWindowClosed()
{
    // Cleared so that the next recording can be asked about again. A pending end prompt goes too,
    // as its window is gone.
    m_recordingSaved = false;
    if (MeetingSyncPromptWindowManager::isEndPromptPending())
        spawn(kMeetingDetectorTag, u"dismiss"_s, MeetingSyncPromptWindowManager::dismiss());
}

} // namespace nolk
