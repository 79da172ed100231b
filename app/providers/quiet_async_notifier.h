#pragma once

#include "runtime/async/single_flight.h"
#include "runtime/state/async_notifier_provider.h"

#include <optional>
#include <utility>

namespace nolk {

// An asynchronous state holder whose load and quiet refresh share one
// request at a time. A quiet refresh replaces the data without a loading
// state, tells no one when the fresh data equals what is shown, and keeps
// the shown data when the request fails. T needs ==.
template<typename T>
class QuietAsyncNotifier : public AsyncNotifier<T> {
public:
    [[nodiscard]] QCoro::Task<AsyncResult<T>> build(Ref ref) override
    {
        watchInputs(ref);
        return sharedFetch(ref);
    }

    [[nodiscard]] QCoro::Task<> refreshSilently()
    {
        // Brings a holder whose inputs changed up to date first.
        static_cast<void>(this->state());
        return quietRefreshIn(this, this->ref());
    }

    // The outcome of the running load, or the shown one when none runs.
    [[nodiscard]] QCoro::Task<AsyncResult<T>> settledValue()
    {
        const AsyncValue<T> &state = this->state();
        if (state.isLoading())
            return sharedFetch(this->ref());
        return settledNow(state);
    }

    // The shown data; none while loading or after a failed load.
    std::optional<T> currentValue() const
    {
        const AsyncValue<T> &state = this->state();
        if (state.isLoading() || state.hasError())
            return std::nullopt;
        return state.value();
    }

protected:
    // Called at the start of every build, before the first await.
    virtual void watchInputs(Ref &ref) = 0;
    // One request; after its await it touches this object only while `ref` is alive.
    [[nodiscard]] virtual QCoro::Task<AsyncResult<T>> fetch(Ref ref) = 0;

    [[nodiscard]] QCoro::Task<AsyncResult<T>> sharedFetch(Ref ref)
    {
        return m_flight.run([this, ref] { return fetch(ref); });
    }

    // Equal data is no change: watchers and listeners hear nothing.
    void setDataIfChanged(T value)
    {
        if (const std::optional<T> current = currentValue(); current && *current == value)
            return;
        this->setState(AsyncValue<T>::data(std::move(value)));
    }
    void setData(T value) { this->setState(AsyncValue<T>::data(std::move(value))); }

private:
    [[nodiscard]] static QCoro::Task<AsyncResult<T>> settledNow(AsyncValue<T> state)
    {
        if (state.hasError())
            co_return *state.error();
        co_return *state.value();
    }

    [[nodiscard]] static QCoro::Task<> quietRefreshIn(QuietAsyncNotifier *self, Ref ref)
    {
        if (!ref.isAlive())
            co_return;
        QCoro::Task<AsyncResult<T>> fetching = self->sharedFetch(ref);
        AsyncResult<T> fresh = co_await std::move(fetching);
        // A failure keeps what is shown; a newer build owns the state.
        if (!ref.isAlive() || !fresh.isSuccess())
            co_return;
        self->setDataIfChanged(std::move(fresh).value());
    }

    SingleFlight<AsyncResult<T>> m_flight;
};

} // namespace nolk
