#pragma once

#include "runtime/state/async_value.h"
#include "runtime/state/notifier_provider.h"

#include <qcoro/qcorotask.h>

namespace nolk {

// An asynchronous state holder. Each (re)build sets the state to loading
// (keeping the last value) and runs build(); its result becomes data or
// error. A result that arrives after the provider was rebuilt, invalidated
// or its container ended is dropped.
template<typename T>
class AsyncNotifier : public NotifierBase<AsyncValue<T>> {
public:
    using ValueType = T;

    // Watch before the first co_await where possible, and after each one
    // check ref.isAlive() (or a ref.guard()) before touching this object.
    [[nodiscard]] virtual QCoro::Task<AsyncResult<T>> build(Ref ref) = 0;
};

namespace state_detail {

template<typename N>
class AsyncNotifierElement final : public NotifierHolder<N> {
    using T = typename N::ValueType;

public:
    using NotifierHolder<N>::NotifierHolder;

protected:
    void performBuild(Ref &ref) override
    {
        N *notifier = this->attach(ref);
        if (!notifier)
            return;
        const std::optional<AsyncValue<T>> &current = this->value();
        this->setValue(current ? AsyncValue<T>::loading().withPrevious(*current) : AsyncValue<T>::loading());
        // Runs on by itself; its Ref drops the result of a superseded build.
        static_cast<void>(drive(notifier->build(ref), ref, this));
    }

private:
    [[nodiscard]] static QCoro::Task<> drive(QCoro::Task<AsyncResult<T>> build, Ref ref, AsyncNotifierElement *element)
    {
        AsyncResult<T> result = co_await std::move(build);
        if (!ref.isAlive())
            co_return; // superseded: a newer build owns the state
        element->finish(std::move(result));
    }

    void finish(AsyncResult<T> result)
    {
        if (result.isSuccess()) {
            this->setValue(AsyncValue<T>::data(std::move(result).value()));
            return;
        }
        AsyncValue<T> failed = AsyncValue<T>::failed(result.error());
        const std::optional<AsyncValue<T>> &current = this->value();
        this->setValue(current ? std::move(failed).withPrevious(*current) : std::move(failed));
    }
};

} // namespace state_detail

// Provider of an AsyncNotifier<T> subclass N; its value is AsyncValue<T>.
template<typename N>
class AsyncNotifierProvider final
    : public state_detail::NotifierProviderBase<N, state_detail::AsyncNotifierElement<N>> {
public:
    using state_detail::NotifierProviderBase<N, state_detail::AsyncNotifierElement<N>>::NotifierProviderBase;
};

} // namespace nolk
