#pragma once

#include "runtime/async/signal_latch.h"

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

// Concurrent callers share one running operation and all receive its result.
// Once it ends the next call starts a new one. Failures are part of T.
// The running flight keeps its own state, so the owner may go while it runs.
template<typename T>
class SingleFlight final {
public:
    bool isRunning() const { return static_cast<bool>(m_slot->current); }

    [[nodiscard]] QCoro::Task<T> run(std::function<QCoro::Task<T>()> operation)
    {
        std::shared_ptr<Slot> slot = m_slot;
        if (std::shared_ptr<Flight> flight = slot->current) {
            if (!flight->latch.isFired())
                co_await qCoro(&flight->latch, &SignalLatch::fired);
            // Each caller takes a copy: QCoro's co_return moves from a
            // non-const lvalue, which would leave the next caller an emptied value.
            T shared = *flight->value;
            co_return shared;
        }
        auto flight = std::make_shared<Flight>();
        slot->current = flight;
        // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
        QCoro::Task<T> running = operation();
        T value = co_await std::move(running);
        flight->value = value;
        if (slot->current == flight)
            slot->current.reset();
        flight->latch.fire();
        co_return value;
    }

private:
    struct Flight {
        SignalLatch latch;
        std::optional<T> value;
    };
    struct Slot {
        std::shared_ptr<Flight> current;
    };
    std::shared_ptr<Slot> m_slot = std::make_shared<Slot>();
};

} // namespace nolk
