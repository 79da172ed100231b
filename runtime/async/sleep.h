#pragma once

#include "runtime/async/signal_latch.h"
#include "runtime/clock/timer.h"

#include <QtCore/QPointer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <type_traits>

namespace nolk {

// Waits on the current clock without blocking the loop.
[[nodiscard]] QCoro::Task<> sleepFor(std::chrono::milliseconds duration);
// The same, ended early when `owner` is destroyed (at once when it is gone):
// a wait of an object's own does not hold its coroutine after the object.
[[nodiscard]] QCoro::Task<> sleepFor(std::chrono::milliseconds duration, QPointer<const QObject> owner);

// Waits until `latch` fires, or `limit` passes on the current clock (no limit:
// only the latch ends the wait), or `owner`, when given, is destroyed. A latch
// fired already ends it at once.
[[nodiscard]] QCoro::Task<> waitForLatch(std::shared_ptr<SignalLatch> latch,
                                         std::optional<std::chrono::milliseconds> limit,
                                         const QObject *owner = nullptr);

namespace detail {

template<typename T>
struct RaceState {
    SignalLatch latch;
    std::optional<T> value;
};

template<typename T>
[[nodiscard]] QCoro::Task<> runRace(QCoro::Task<T> task, std::shared_ptr<RaceState<T>> state)
{
    T value = co_await std::move(task);
    if (!state->latch.isFired()) {
        state->value = std::move(value);
        state->latch.fire();
    }
}

[[nodiscard]] inline QCoro::Task<> runRaceVoid(QCoro::Task<> task, std::shared_ptr<SignalLatch> latch,
                                               std::shared_ptr<bool> finished)
{
    co_await std::move(task);
    if (!latch->isFired()) {
        *finished = true;
        latch->fire();
    }
}

} // namespace detail

// The task's value, or nothing when it does not finish within `timeout` on the
// current clock. The task itself runs on to its end; callers that own a reply
// or socket abort it when nothing comes back.
template<typename T>
[[nodiscard]] QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds timeout)
{
    auto state = std::make_shared<detail::RaceState<T>>();
    static_cast<void>(detail::runRace<T>(std::move(task), state)); // runs on; the state outlives it
    if (!state->latch.isFired()) {
        Timer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &Timer::timeout, &state->latch, [latch = &state->latch] { latch->fire(); });
        timer.start(timeout);
        co_await qCoro(&state->latch, &SignalLatch::fired);
    }
    co_return std::move(state->value);
}

// True when the task finished within `timeout`.
[[nodiscard]] QCoro::Task<bool> withTimeout(QCoro::Task<> task, std::chrono::milliseconds timeout);

} // namespace nolk
