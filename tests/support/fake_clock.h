#pragma once

#include "runtime/clock/clock.h"

#include <QtCore/QDateTime>

#include <chrono>
#include <vector>

namespace nolk::test {

class FakeTimerBackend;

// A clock that only moves when the test says so. advance() fires every timer
// that falls due on the way, in time order, and lets queued calls run after
// each one, so chains of timers and coroutines unfold without waiting.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2024, 3, 5), QTime(9, 0)));
    ~FakeClock() override;

    QDateTime now() const override;
    std::chrono::milliseconds monotonic() const override { return m_elapsed; }
    std::unique_ptr<TimerBackend> createTimerBackend(std::function<void()> onFire) override;

    void advance(std::chrono::milliseconds duration);
    // Moves the wall clock only (a user changing the time); timers keep their schedule.
    void setNow(const QDateTime &now);
    int activeTimerCount() const;
    // How long each running timer has left, soonest first: a test waits on
    // this for a timer that another thread's signal starts.
    std::vector<std::chrono::milliseconds> remainingTimes() const;

private:
    friend class FakeTimerBackend;
    void attach(FakeTimerBackend *timer);
    void detach(FakeTimerBackend *timer);

    QDateTime m_start;
    qint64 m_wallOffsetMs = 0;
    std::chrono::milliseconds m_elapsed {0};
    quint64 m_sequence = 0;
    std::vector<FakeTimerBackend *> m_timers;
};

// Installs a FakeClock as the current clock for the scope.
class ScopedFakeClock final {
public:
    explicit ScopedFakeClock(QDateTime start = QDateTime(QDate(2024, 3, 5), QTime(9, 0)));
    ~ScopedFakeClock();
    FakeClock &clock() { return m_clock; }
    FakeClock *operator->() { return &m_clock; }

private:
    FakeClock m_clock;
};

} // namespace nolk::test
