#pragma once

#include <QtCore/QDateTime>

#include <chrono>
#include <functional>
#include <memory>

namespace nolk {

// What a Timer asks of the clock it runs on.
class TimerBackend {
public:
    virtual ~TimerBackend() = default;
    virtual void start(std::chrono::milliseconds interval, bool singleShot) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual std::chrono::milliseconds remaining() const = 0;
};

// The one injectable clock. Every time-out, poll and debounce reads time and
// arms timers through it, so a test can swap in a fake clock and advance a
// 900 s poll without waiting.
class Clock {
public:
    virtual ~Clock() = default;

    virtual QDateTime now() const = 0; // wall time
    virtual std::chrono::milliseconds monotonic() const = 0; // never goes back
    virtual std::unique_ptr<TimerBackend> createTimerBackend(std::function<void()> onFire) = 0;

    // Wall time in ms since the epoch; cheaper than now() where a clock can do better.
    virtual qint64 nowMs() const { return now().toMSecsSinceEpoch(); }

    static Clock &current();
    // nullptr restores the system clock. The clock is not owned.
    static void setCurrent(Clock *clock);

    // Different for every clock ever made, though a new one may take a gone one's address.
    quint64 serial() const { return m_serial; }

private:
    const quint64 m_serial = nextSerial();
    static quint64 nextSerial();
};

// Wall time and QTimer-backed timers.
class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    qint64 nowMs() const override;
    std::chrono::milliseconds monotonic() const override;
    std::unique_ptr<TimerBackend> createTimerBackend(std::function<void()> onFire) override;

    static SystemClock &instance();
};

} // namespace nolk
