/*
 * Moves a number from one value to another, taking its place from the clock time elapsed and not
 * from a count of ticks, so a late tick skips steps without lengthening the run. start() arms the
 * timer, tick() reports each value, and stop() is where a run ends and `done` is told, whether it
 * finished or was replaced.
 */
#include "app/pages/meeting/record/translation/meeting_clock_tween.h"

#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"

#include <algorithm>
#include <utility>

namespace nolk {

MeetingClockTween::MeetingClockTween(QObject *owner, std::function<void(double)> onValue)
    : m_timer(new Timer(owner))
    , m_onValue(std::move(onValue))
{
    m_timer->setInterval(kFrame);
    QObject::connect(m_timer, &Timer::timeout, m_timer, [this] { tick(); });
}

MeetingClockTween::~MeetingClockTween()
{
    // The owner deletes the timer; nothing may reach this object afterwards.
    m_timer->stop();
    QObject::disconnect(m_timer, nullptr, m_timer, nullptr);
}

void MeetingClockTween::start(double from, double to, std::chrono::milliseconds duration, const QEasingCurve &curve,
                              std::function<void(bool)> done)
{
    stop(false);
    m_from = from;
    m_to = to;
    m_curve = curve;
    m_start = Clock::current().monotonic();
    m_duration = duration;
    m_done = std::move(done);
    m_timer->start();
}

void MeetingClockTween::stop(bool completed)
{
    m_timer->stop();
    // Emptied before the call, so `done` hears one result even when it calls stop() or start()
    // itself.
    if (std::function<void(bool)> done = std::exchange(m_done, {}))
        done(completed);
}

bool MeetingClockTween::isRunning() const
{
    return m_timer->isActive();
}

void MeetingClockTween::tick()
{
    const double elapsed = double((Clock::current().monotonic() - m_start).count());
    // A zero duration counts as 1 at once: the first tick reports the target and completes.
    const double t = m_duration.count() > 0 ? std::clamp(elapsed / double(m_duration.count()), 0.0, 1.0) : 1.0;
    m_onValue(t >= 1 ? m_to : m_from + (m_to - m_from) * m_curve.valueForProgress(t));
    if (t >= 1)
        stop(true);
}

} // namespace nolk
