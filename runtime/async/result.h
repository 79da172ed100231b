#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace nolk {

// A value or the error that kept it from coming: the tree's one result type.
// It converts from either, so a function can `return value;` or
// `return error;`. The channels' MethodResult, a reply with a third outcome
// (not implemented), uses the same names.
template<typename T, typename E>
class Result {
    static_assert(!std::is_same_v<T, E>, "a result tells its value from its error by type");

public:
    // A failure with an empty error, until one is assigned.
    Result() requires std::is_default_constructible_v<E> : m_result(std::in_place_index<1>) { }
    Result(T value)
        : m_result(std::in_place_index<0>, std::move(value))
    {
    }
    Result(E error)
        : m_result(std::in_place_index<1>, std::move(error))
    {
    }

    static Result success(T value) { return Result(std::move(value)); }
    static Result failure(E error) { return Result(std::move(error)); }

    bool isSuccess() const { return m_result.index() == 0; }
    explicit operator bool() const { return isSuccess(); }

    // Only on success.
    const T &value() const & { return std::get<0>(m_result); }
    T &value() & { return std::get<0>(m_result); }
    T value() && { return std::get<0>(std::move(m_result)); }

    // An empty error on success.
    const E &error() const &
    {
        if (const E *error = std::get_if<1>(&m_result))
            return *error;
        static const E none {};
        return none;
    }
    E &error() & { return std::get<1>(m_result); }

private:
    std::variant<T, E> m_result;
};

// Done, or the error that kept it from being done.
template<typename E>
class Result<void, E> {
public:
    // Done.
    Result() = default;
    Result(E error)
        : m_error(std::move(error))
        , m_failed(true)
    {
    }

    static Result success() { return Result(); }
    static Result failure(E error) { return Result(std::move(error)); }

    bool isSuccess() const { return !m_failed; }
    explicit operator bool() const { return isSuccess(); }
    // An empty error on success.
    const E &error() const & { return m_error; }

private:
    E m_error {};
    bool m_failed = false;
};

} // namespace nolk
