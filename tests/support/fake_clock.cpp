/*
 * Gives tests a clock that moves when they tell it to. Timers enrol with the clock that made them,
 * and advance() fires those that fall due by time and then by order of start, with the clock set
 * to each due time and Qt's events run after each callback. The date is kept as an offset beside
 * the elapsed time, so setting it fires no timer.
 */
#include "tests/support/fake_clock.h"

#include <QtCore/QCoreApplication>

#include <algorithm>

namespace nolk::test {

class FakeTimerBackend final : public TimerBackend {
public:
    FakeTimerBackend(FakeClock *clock, std::function<void()> onFire)
        : m_clock(clock)
        , m_onFire(std::move(onFire))
    {
        m_clock->attach(this);
    }
    ~FakeTimerBackend() override
    {
        // The clock may be gone already; its destructor clears this pointer.
        if (m_clock)
            m_clock->detach(this);
    }

    void start(std::chrono::milliseconds interval, bool singleShot) override
    {
        m_interval = interval;
        m_singleShot = singleShot;
        m_active = true;
        m_due = m_clock ? m_clock->m_elapsed + interval : interval;
        // Breaks ties between equal due times. A restart takes a new number, so the timer goes
        // behind those already waiting for the same moment.
        m_order = m_clock ? ++m_clock->m_sequence : 0;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }
    std::chrono::milliseconds remaining() const override
    {
        // -1 stands for a timer that is stopped or has lost its clock.
        if (!m_active || !m_clock)
            return std::chrono::milliseconds(-1);
        return std::max(std::chrono::milliseconds(0), m_due - m_clock->m_elapsed);
    }

    FakeClock *m_clock;
    std::function<void()> m_onFire;
    std::chrono::milliseconds m_interval {0};
    std::chrono::milliseconds m_due {0};
    quint64 m_order = 0;
    bool m_singleShot = false;
    bool m_active = false;
};

FakeClock::FakeClock(QDateTime start)
    : m_start(std::move(start))
{
}

FakeClock::~FakeClock()
{
    for (FakeTimerBackend *timer : m_timers)
        timer->m_clock = nullptr;
}

QDateTime FakeClock::now() const
{
    return m_start.addMSecs(m_elapsed.count() + m_wallOffsetMs);
}

std::unique_ptr<TimerBackend> FakeClock::createTimerBackend(std::function<void()> onFire)
{
    return std::make_unique<FakeTimerBackend>(this, std::move(onFire));
}

void FakeClock::advance(std::chrono::milliseconds duration)
{
    const std::chrono::milliseconds target = m_elapsed + duration;
    // Searches from the start after each firing, because a callback may start, stop or delete
    // timers. With timers due at 30 and 50 ms, advance(60) from 0 fires the first at 30 and the
    // second at 50, then ends at 60.
    for (;;) {
        FakeTimerBackend *next = nullptr;
        for (FakeTimerBackend *timer : m_timers) {
            if (!timer->m_active || timer->m_due > target)
                continue;
            if (!next || timer->m_due < next->m_due || (timer->m_due == next->m_due && timer->m_order < next->m_order))
                next = timer;
        }
        if (!next)
            break;
        // Keeps time from running backwards when a due time already lies behind.
        m_elapsed = std::max(m_elapsed, next->m_due);
        if (next->m_singleShot) {
            // Cleared before the callback, so that a start() inside it stays in force.
            next->m_active = false;
        } else {
            // A zero interval would fire forever within one advance.
            next->m_due = m_elapsed + std::max(next->m_interval, std::chrono::milliseconds(1));
            next->m_order = ++m_sequence;
        }
        const auto onFire = next->m_onFire; // the callback may delete the timer
        onFire();
        // Runs queued work at this timer's time, before the next search, so a timer started by it
        // can still fire within the same advance.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    m_elapsed = target;
    // Reached even if no timer was due, so pending events are delivered in that case too.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void FakeClock::setNow(const QDateTime &now)
{
    // Measured from the time without the old offset, so repeated calls do not add up. With a start
    // at 12:00 and 5 minutes elapsed, setting 13:00 gives an offset of 55 minutes.
    m_wallOffsetMs = m_start.addMSecs(m_elapsed.count()).msecsTo(now);
}

int FakeClock::activeTimerCount() const
{
    return static_cast<int>(std::count_if(m_timers.begin(), m_timers.end(), [](auto *t) { return t->m_active; }));
}

std::vector<std::chrono::milliseconds> FakeClock::remainingTimes() const
{
    std::vector<std::chrono::milliseconds> times;
    for (const FakeTimerBackend *timer : m_timers) {
        if (timer->m_active)
            times.push_back(timer->remaining());
    }
    // The timers are held in order of creation, so the times need sorting to put the nearest
    // first.
    std::sort(times.begin(), times.end());
    return times;
}

void FakeClock::attach(FakeTimerBackend *timer)
{
    m_timers.push_back(timer);
}

void FakeClock::detach(FakeTimerBackend *timer)
{
    m_timers.erase(std::remove(m_timers.begin(), m_timers.end(), timer), m_timers.end());
}

ScopedFakeClock::ScopedFakeClock(QDateTime start)
    : m_clock(std::move(start))
{
    Clock::setCurrent(&m_clock);
}

ScopedFakeClock::~ScopedFakeClock()
{
    // Runs before m_clock is destroyed, so the current clock never points to a dead object. It
    // sets null and not the previous clock, so these scopes do not nest.
    Clock::setCurrent(nullptr);
}

} // namespace nolk::test
