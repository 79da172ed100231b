#include "runtime/clock/timer.h"

#include "runtime/clock/clock.h"

namespace nolk {

Timer::Timer(QObject *parent)
    : QObject(parent)
{
}

Timer::~Timer() = default;

void Timer::start()
{
    Clock &clock = Clock::current();
    // Reuse the backend while the clock stays: a timer restarted from its own
    // timeout must not delete the object that is emitting. The clock is told
    // by its serial: a test's new clock may stand where the gone one stood.
    if (!m_backend || m_backendClock != clock.serial()) {
        if (m_backend)
            m_backend->stop();
        m_backend = clock.createTimerBackend([this] { fire(); });
        m_backendClock = clock.serial();
    }
    m_backend->start(m_interval, m_singleShot);
}

void Timer::start(std::chrono::milliseconds interval)
{
    m_interval = interval;
    start();
}

void Timer::stop()
{
    if (m_backend)
        m_backend->stop();
}

bool Timer::isActive() const
{
    return m_backend && m_backend->isActive();
}

std::chrono::milliseconds Timer::remaining() const
{
    return isActive() ? m_backend->remaining() : std::chrono::milliseconds(-1);
}

void Timer::fire()
{
    Q_EMIT timeout();
}

} // namespace nolk
