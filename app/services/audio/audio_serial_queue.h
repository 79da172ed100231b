#pragma once

#include "runtime/async/signal_latch.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <type_traits>

namespace nolk {

// Steps that must not overlap: each waits for the one queued before it,
// then runs; a step whose owner went meanwhile is skipped (its default
// result). Failures are values, so a failed step frees the queue as any.
class AudioSerialQueue final {
public:
    template<typename T>
    [[nodiscard]] QCoro::Task<T> run(QObject *owner, std::function<QCoro::Task<T>()> step)
    {
        std::shared_ptr<SignalLatch> previous = std::exchange(m_tail, std::make_shared<SignalLatch>());
        return runAfter<T>(QPointer<QObject>(owner), std::move(previous), m_tail, std::move(step));
    }
    // True while a step is queued or running.
    bool isBusy() const { return m_tail && !m_tail->isFired(); }

private:
    template<typename T>
    [[nodiscard]] static QCoro::Task<T> runAfter(QPointer<QObject> owner, std::shared_ptr<SignalLatch> previous,
                                                 std::shared_ptr<SignalLatch> mine,
                                                 std::function<QCoro::Task<T>()> step)
    {
        if (previous && !previous->isFired())
            co_await qCoro(previous.get(), &SignalLatch::fired);
        if constexpr (std::is_void_v<T>) {
            if (owner) {
                // Built apart: GCC 12 destroys temporaries in a co_await operand twice.
                QCoro::Task<> task = step();
                co_await std::move(task);
            }
            mine->fire();
        } else {
            T value {};
            if (owner) {
                QCoro::Task<T> task = step();
                value = co_await std::move(task);
            }
            mine->fire();
            co_return value;
        }
    }

    std::shared_ptr<SignalLatch> m_tail;
};

} // namespace nolk
