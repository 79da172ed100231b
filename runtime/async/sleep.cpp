/*
 * Coroutine waits built on a single-shot Timer and a SignalLatch. Where a wait can end for several
 * reasons, each of them fires the same latch; it fires once, so the first reason wins.
 */
#include "runtime/async/sleep.h"

namespace nolk {

QCoro::Task<> sleepFor(std::chrono::milliseconds duration)
{
    Timer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await qCoro(&timer, &Timer::timeout);
}

QCoro::Task<> sleepFor(std::chrono::milliseconds duration, QPointer<const QObject> owner)
{
    if (!owner)
        co_return;
    // Nobody else holds this latch, so just the timeout or the owner's destruction ends the wait.
    QCoro::Task<> waiting = waitForLatch(std::make_shared<SignalLatch>(), duration, owner.data());
    co_await std::move(waiting);
}

QCoro::Task<> waitForLatch(std::shared_ptr<SignalLatch> latch, std::optional<std::chrono::milliseconds> limit,
                           const QObject *owner)
{
    if (latch->isFired())
        co_return;
    // With the latch as context object, the connection goes when the latch does, and raw can't
    // dangle.
    if (owner)
        QObject::connect(owner, &QObject::destroyed, latch.get(), [raw = latch.get()] { raw->fire(); });
    Timer timer;
    if (limit) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &Timer::timeout, latch.get(), [raw = latch.get()] { raw->fire(); });
        timer.start(*limit);
    }
    co_await qCoro(latch.get(), &SignalLatch::fired);
}

QCoro::Task<bool> withTimeout(QCoro::Task<> task, std::chrono::milliseconds timeout)
{
    auto latch = std::make_shared<SignalLatch>();
    auto finished = std::make_shared<bool>(false);
    static_cast<void>(detail::runRaceVoid(std::move(task), latch, finished)); // runs on; the latch outlives it
    // A task that finished without suspending has fired the latch already and needs no timer.
    if (!latch->isFired()) {
        Timer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &Timer::timeout, latch.get(), [l = latch.get()] { l->fire(); });
        timer.start(timeout);
        co_await qCoro(latch.get(), &SignalLatch::fired);
    }
    co_return *finished;
}

} // namespace nolk
