/*
 * Gives time readers and timers one replaceable source of time. Clock::current() hands out the
 * installed clock, or the system one while none is set, and a Timer asks that clock for a backend,
 * here a wrapped QTimer. The installed pointer is shared by all threads and not owned, so a clock
 * must outlive its time as the current one.
 */
#include "runtime/clock/clock.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>

#include <atomic>

namespace nolk {
namespace {

std::atomic<Clock *> g_clock {nullptr};

class QtTimerBackend final : public TimerBackend {
public:
    explicit QtTimerBackend(std::function<void()> onFire)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        // The timer is also the context object, so the connection ends with it.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(onFire));
    }

    void start(std::chrono::milliseconds interval, bool singleShot) override
    {
        m_timer.setSingleShot(singleShot);
        m_timer.start(interval);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }
    std::chrono::milliseconds remaining() const override { return m_timer.remainingTimeAsDuration(); }

private:
    QTimer m_timer;
};

} // namespace

quint64 Clock::nextSerial()
{
    // Starts at 1, so the 0 a Timer begins with matches no clock.
    static std::atomic<quint64> next {1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

Clock &Clock::current()
{
    Clock *clock = g_clock.load(std::memory_order_acquire);
    return clock ? *clock : SystemClock::instance();
}

void Clock::setCurrent(Clock *clock)
{
    g_clock.store(clock, std::memory_order_release);
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

// No local time zone lookup, unlike now().
qint64 SystemClock::nowMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

std::chrono::milliseconds SystemClock::monotonic() const
{
    // The first call sets the zero point, so only differences between two readings mean something.
    static const QElapsedTimer start = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return std::chrono::milliseconds(start.elapsed());
}

std::unique_ptr<TimerBackend> SystemClock::createTimerBackend(std::function<void()> onFire)
{
    return std::make_unique<QtTimerBackend>(std::move(onFire));
}

SystemClock &SystemClock::instance()
{
    // Never destroyed: statics that go later, and their log lines, still read the time.
    static SystemClock *const clock = new SystemClock;
    return *clock;
}

} // namespace nolk
