/*
 * Lets a plain test function wait for coroutines and conditions by running the Qt event loop. A
 * task is wrapped in a coroutine that sets a shared flag at its end, and the wait spins until the
 * flag is set or real time runs out. A late task fails the test at the caller's line, while a late
 * condition just gives false.
 */
#include "tests/support/coro_wait.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

namespace nolk::test {

bool detail::spinUntil(const std::function<bool()> &done, std::chrono::milliseconds bound)
{
    QDeadlineTimer deadline(bound);
    // A real timer wakes the blocking wait, so a fake clock never stalls the bound.
    QTimer tick;
    // Also makes conditions that no event announces, such as the content of a file, get checked
    // again about every 5 ms.
    tick.start(5);
    // The condition comes before the deadline, so one that already holds succeeds even with a
    // bound of zero.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void detail::reportTimeout(std::chrono::milliseconds bound, CallSite where)
{
    ADD_FAILURE_AT(where.file, where.line)
        << "waitFor: the task did not finish within " << bound.count() << " ms of real time";
}

std::shared_ptr<bool> startTask(QCoro::Task<> task)
{
    auto finished = std::make_shared<bool>(false);
    // Task and flag are parameters because those live in the coroutine's frame; captures would die
    // with the temporary lambda while the coroutine is still suspended. Sharing the flag lets a
    // task that ends after a time-out still write to valid memory.
    [](QCoro::Task<> t, std::shared_ptr<bool> out) -> QCoro::Task<> {
        co_await std::move(t);
        *out = true;
    }(std::move(task), finished);
    return finished;
}

bool waitFor(QCoro::Task<> task, std::chrono::milliseconds bound, CallSite where)
{
    const std::shared_ptr<bool> finished = startTask(std::move(task));
    if (detail::spinUntil([&] { return *finished; }, bound))
        return true;
    detail::reportTimeout(bound, where);
    return false;
}

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds bound)
{
    return detail::spinUntil(condition, bound);
}

} // namespace nolk::test
