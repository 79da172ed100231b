#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nolk::test {

using namespace std::chrono_literals;

namespace detail {
// Runs the loop until `done` says so or the real-time bound passes.
bool spinUntil(const std::function<bool()> &done, std::chrono::milliseconds bound);
} // namespace detail

// Runs the event loop until the task ends, at most `bound` of real time.
// Nothing on a timeout: the test fails instead of hanging.
template<typename T>
std::optional<T> waitFor(QCoro::Task<T> task, std::chrono::milliseconds bound = 10s)
{
    auto result = std::make_shared<std::optional<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<> {
        *out = co_await std::move(t);
    }(std::move(task), result);
    detail::spinUntil([&] { return result->has_value(); }, bound);
    return std::move(*result);
}

// True when the task ended within `bound`.
bool waitFor(QCoro::Task<> task, std::chrono::milliseconds bound = 10s);

// Runs the event loop until `condition` holds, at most `bound`.
bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds bound = 10s);

} // namespace nolk::test
