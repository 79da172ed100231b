#pragma once

#include "runtime/async/result.h"

#include <QtCore/QString>

#include <any>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace nolk {

// A failed asynchronous build. `detail` carries a typed failure for callers
// that must tell kinds apart (e.g. "this conversation no longer exists").
struct AsyncError {
    QString message;
    std::any detail;

    template<typename D>
    const D *detailAs() const
    {
        return std::any_cast<D>(&detail);
    }
};

// What an asynchronous build yields: a value or an error, so a build can
// `co_return value;` or `co_return AsyncError{...};`.
template<typename T>
using AsyncResult = Result<T, AsyncError>;

// The state of an asynchronous provider: loading, data or error. A reload
// keeps the last value (and error) while it runs, and a failure keeps the
// last value, so a screen can go on showing what it had.
template<typename T>
class AsyncValue final {
public:
    AsyncValue() = default; // loading, nothing yet

    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue data(T value)
    {
        AsyncValue result;
        result.m_loading = false;
        result.m_value = std::move(value);
        return result;
    }
    static AsyncValue failed(AsyncError error)
    {
        AsyncValue result;
        result.m_loading = false;
        result.m_error = std::move(error);
        return result;
    }

    // This state, carrying over from `previous` what it lacks: a loading state
    // keeps the value and the error, an error keeps the value.
    AsyncValue withPrevious(const AsyncValue &previous) &&
    {
        if (m_loading || m_error) {
            if (!m_value)
                m_value = previous.m_value;
        }
        if (m_loading && !m_error)
            m_error = previous.m_error;
        return std::move(*this);
    }

    bool isLoading() const { return m_loading; }
    bool hasValue() const { return m_value.has_value(); }
    bool hasError() const { return m_error.has_value(); }
    // Present for data, and for loading or error states that kept an earlier value.
    const std::optional<T> &value() const { return m_value; }
    const std::optional<AsyncError> &error() const { return m_error; }

private:
    bool m_loading = true;
    std::optional<T> m_value;
    std::optional<AsyncError> m_error;
};

} // namespace nolk
