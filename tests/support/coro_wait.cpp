#include "tests/support/coro_wait.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

namespace nolk::test {

bool detail::spinUntil(const std::function<bool()> &done, std::chrono::milliseconds bound)
{
    QDeadlineTimer deadline(bound);
    // A real timer wakes the blocking wait, so a fake clock never stalls the bound.
    QTimer tick;
    tick.start(5);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool waitFor(QCoro::Task<> task, std::chrono::milliseconds bound)
{
    auto finished = std::make_shared<bool>(false);
    [](QCoro::Task<> t, std::shared_ptr<bool> out) -> QCoro::Task<> {
        co_await std::move(t);
        *out = true;
    }(std::move(task), finished);
    return detail::spinUntil([&] { return *finished; }, bound);
}

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds bound)
{
    return detail::spinUntil(condition, bound);
}

} // namespace nolk::test
