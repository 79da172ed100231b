/*
 * Turns the host's power events into at most one stop-and-save per recording. Sleep asks for the
 * stop at once, while a locked screen or closed lid first starts a grace timer that the opposite
 * event cancels. These paths meet in requestStop(), where m_stopRequested latches until
 * resetForRecording() clears it for the next recording. The sleep inhibitor is held alongside, and
 * saveFinished() or the save bound lets it go.
 */
#include "app/services/meeting/recording/desktop_recording_power_guard.h"

#include "app/services/core/format_desktop_log_time.h"
#include "app/services/meeting/recording/desktop_sleep_inhibitor.h"
#include "runtime/async/spawn.h"
#include "runtime/channels/method_channel.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"

#include <QtCore/QPointer>
#include <QtDBus/QDBusConnection>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kRecordingPowerGuardLogTag = u"MEETING";

// Each call on the channel is answered with success, including methods and events that the guard
// does not act on.
QCoro::Task<MethodResult> powerGuardAnswered()
{
    co_return MethodResult::success();
}

// Drops the bool so that the task can be spawned with nobody waiting for its result.
QCoro::Task<> takeSleepInhibitor(DesktopSleepInhibitor *inhibitor)
{
    static_cast<void>(co_await inhibitor->acquire());
}

QString powerGuardFlag(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

} // namespace

DesktopRecordingPowerGuard::DesktopRecordingPowerGuard(Callbacks callbacks, BinaryMessenger &messenger,
                                                       std::unique_ptr<DesktopSleepInhibitor> sleepInhibitor)
    : m_callbacks(std::move(callbacks))
    , m_messenger(messenger)
    , m_sleepInhibitor(sleepInhibitor ? std::move(sleepInhibitor)
                                      : std::make_unique<DesktopSleepInhibitor>(QDBusConnection::systemBus()))
{
    for (Timer *timer : {&m_lockGraceTimer, &m_lidGraceTimer, &m_sleepSaveTimer})
        timer->setSingleShot(true);
    // When the bound elapses only the hold on sleep ends; the save itself is not cancelled.
    connect(&m_sleepSaveTimer, &Timer::timeout, this, [this] {
        log(u"sleep save bound elapsed"_s);
        releaseSleepInhibitor();
    });
    // The lambda reads the flag when the timer fires, not when the grace period began.
    connect(&m_lockGraceTimer, &Timer::timeout, this,
            [this] { onGraceElapsed(u"lock grace elapsed locked="_s, m_screenLocked, u"lockGrace"_s); });
    connect(&m_lidGraceTimer, &Timer::timeout, this,
            [this] { onGraceElapsed(u"lid grace elapsed closed="_s, m_lidClosed, u"lidGrace"_s); });
}

DesktopRecordingPowerGuard::~DesktopRecordingPowerGuard()
{
    dispose();
}

void DesktopRecordingPowerGuard::start()
{
    m_channel = std::make_unique<MethodChannel>(kChannelName.toString(), m_messenger);
    // The handler holds a QPointer, so a call that arrives after the guard is gone is still
    // answered but touches nothing.
    m_channel->setMethodCallHandler([self = QPointer(this)](MethodCall call) {
        if (self && call.method == u"systemEvent"_s)
            self->handleSystemEvent(call.arguments.toString());
        return powerGuardAnswered();
    });
    // Covers a recording that was already running before the guard started, for which
    // resetForRecording() may not have been called.
    if (m_callbacks.isRecording())
        holdSleepInhibitor();
}

void DesktopRecordingPowerGuard::handleSystemEvent(const QString &event)
{
    log(u"received="_s + event + u" recording="_s + powerGuardFlag(m_callbacks.isRecording()));
    if (event == u"locked"_s || event == u"unlocked"_s) {
        setHeld(m_screenLocked, m_lockGraceTimer, u"lock"_s, event == u"locked"_s);
    } else if (event == u"lidClosed"_s || event == u"lidOpened"_s) {
        setHeld(m_lidClosed, m_lidGraceTimer, u"lid"_s, event == u"lidClosed"_s);
    } else if (event == u"wake"_s) {
        // A recording that went on through the sleep is waited for at the next one.
        if (m_callbacks.isRecording() && !m_stopRequested)
            holdSleepInhibitor();
        notifyResumed();
    } else if (event == u"sleep"_s) {
        // The latch is set inside this call, so the check below sees a stop asked for just now as
        // well as an earlier one.
        requestStop(u"sleep"_s);
        // A save under way (asked for now or by a grace period) keeps sleep waiting; nothing to save lets it go.
        if (m_stopRequested && holdsSleepInhibitor()) {
            // A repeated sleep event does not extend the bound that is already running.
            if (!m_sleepSaveTimer.isActive())
                m_sleepSaveTimer.start(kSleepSaveBound);
        } else {
            releaseSleepInhibitor();
        }
    }
}

// Needed for each new recording: while the latch is still set from the last one, further stop
// requests are ignored.
void DesktopRecordingPowerGuard::resetForRecording()
{
    m_stopRequested = false;
    holdSleepInhibitor();
}

void DesktopRecordingPowerGuard::saveFinished()
{
    // Left running, the old bound could fire during the next recording and release the inhibitor
    // taken for it.
    m_sleepSaveTimer.stop();
    releaseSleepInhibitor();
}

void DesktopRecordingPowerGuard::dispose()
{
    m_lockGraceTimer.stop();
    m_lidGraceTimer.stop();
    m_sleepSaveTimer.stop();
    m_channel.reset();
    releaseSleepInhibitor();
}

bool DesktopRecordingPowerGuard::holdsSleepInhibitor() const
{
    return m_sleepInhibitor->isHeld();
}

// Returns before logind has answered, so holdsSleepInhibitor() may still be false right
// afterwards.
void DesktopRecordingPowerGuard::holdSleepInhibitor()
{
    // The inhibitor logs why it got none.
    spawn(kRecordingPowerGuardLogTag, u"sleep inhibitor"_s, takeSleepInhibitor(m_sleepInhibitor.get()));
}

void DesktopRecordingPowerGuard::releaseSleepInhibitor()
{
    m_sleepInhibitor->release();
}

void DesktopRecordingPowerGuard::requestStop(const QString &reason)
{
    if (m_stopRequested || !m_callbacks.isRecording()) {
        log(u"stop ignored reason="_s + reason + u" alreadyRequested="_s + powerGuardFlag(m_stopRequested));
        return;
    }
    // Latched before the callback runs, so a power event that arrives during the save cannot ask
    // for a second one.
    m_stopRequested = true;
    log(u"stop and save requested reason="_s + reason);
    // Lock and lid often come together. With the lid closed at 0 s and the screen locked at 2 s,
    // the lid's grace ends at 5 s and stops the recording, and the lock's, due at 7 s, is dropped
    // here.
    m_lockGraceTimer.stop();
    m_lidGraceTimer.stop();
    m_callbacks.stopAndSave();
}

// Does nothing unless a power event stopped the recording. The latch stays set, so a wake followed
// by an unlock calls back twice.
void DesktopRecordingPowerGuard::notifyResumed()
{
    if (m_stopRequested && m_callbacks.resumed)
        m_callbacks.resumed();
}

void DesktopRecordingPowerGuard::setHeld(bool &held, Timer &graceTimer, const QString &what, bool nowHeld)
{
    held = nowHeld;
    if (!nowHeld) {
        graceTimer.stop();
        log(what + u" grace cancelled"_s);
        notifyResumed();
        return;
    }
    // A repeated event keeps the first deadline: locked at 0 s and again at 3 s still ends at 5 s.
    if (graceTimer.isActive())
        return;
    graceTimer.start(kGracePeriod);
    const QDateTime deadline = Clock::current().now().addSecs(kGracePeriod.count());
    log(what + u" grace deadline="_s + FormatDesktopLogTime::formatLocalIso8601(deadline));
}

// Grace periods also run when nothing is being recorded; requestStop() then ignores the request.
void DesktopRecordingPowerGuard::onGraceElapsed(const QString &elapsed, bool held, const QString &reason)
{
    log(elapsed + powerGuardFlag(held));
    if (held)
        requestStop(reason);
}

void DesktopRecordingPowerGuard::log(const QString &text) const
{
    Log::info(kRecordingPowerGuardLogTag,
              u"[POWER] "_s + FormatDesktopLogTime::formatLocalIso8601(Clock::current().now()) + u' ' + text);
}

} // namespace nolk
