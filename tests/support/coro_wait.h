#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nolk::test {

using namespace std::chrono_literals;

// A caller's file and line, taken where the call is written (clang 14 lacks
// the builtin libstdc++ 12 bases its standard source location on).
struct CallSite {
    static constexpr CallSite here(const char *file = __builtin_FILE(), int line = __builtin_LINE())
    {
        return {file, line};
    }
    const char *file;
    int line;
};

namespace detail {
// Runs the loop until `done` says so or the real-time bound passes.
bool spinUntil(const std::function<bool()> &done, std::chrono::milliseconds bound);
// Fails the running test at the caller's line: the task did not end in time.
void reportTimeout(std::chrono::milliseconds bound, CallSite where);
} // namespace detail

// Starts the task now; its result fills the returned slot once it ends.
template<typename T>
std::shared_ptr<std::optional<T>> startTask(QCoro::Task<T> task)
{
    auto result = std::make_shared<std::optional<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<> {
        *out = co_await std::move(t);
    }(std::move(task), result);
    return result;
}

// Starts the task now; the returned flag turns true once it ends.
std::shared_ptr<bool> startTask(QCoro::Task<> task);

// Runs the event loop until the task ends, at most `bound` of real time.
// On a time-out the test fails there, and the result is empty: callers
// check it before they look inside.
template<typename T>
std::optional<T> waitFor(QCoro::Task<T> task, std::chrono::milliseconds bound = 10s, CallSite where = CallSite::here())
{
    const auto result = startTask(std::move(task));
    if (!detail::spinUntil([&] { return result->has_value(); }, bound))
        detail::reportTimeout(bound, where);
    return std::move(*result);
}

// True when the task ended within `bound`; a time-out fails the test.
bool waitFor(QCoro::Task<> task, std::chrono::milliseconds bound = 10s, CallSite where = CallSite::here());

// True when the task ended within `bound` and its result is a success
// (isSuccess()); a time-out fails the test.
template<typename T>
bool succeeds(QCoro::Task<T> task, std::chrono::milliseconds bound = 10s, CallSite where = CallSite::here())
{
    const std::optional<T> result = waitFor(std::move(task), bound, where);
    return result && result->isSuccess();
}

// Runs the event loop until `condition` holds, at most `bound`.
bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds bound = 10s);

} // namespace nolk::test
