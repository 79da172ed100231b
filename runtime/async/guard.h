#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>

namespace nolk {

// A counter an owner bumps when earlier work becomes stale (a page left, a
// conversation switched). Tokens taken before an await compare against it.
class Generation final {
public:
    quint64 value() const { return *m_value; }
    void bump() { ++*m_value; }

private:
    friend class Guard;
    std::shared_ptr<quint64> m_value = std::make_shared<quint64>(0);
};

// Taken before the first co_await and checked after each one:
//     const Guard guard(this);
//     auto reply = co_await ...;
//     if (!guard) co_return;
// False once the owner is destroyed, or its generation moved on.
class Guard final {
public:
    explicit Guard(const QObject *owner)
        : m_owner(owner)
    {
    }
    Guard(const QObject *owner, const Generation &generation)
        : m_owner(owner)
        , m_generation(generation.m_value)
        , m_taken(generation.value())
    {
    }

    bool isAlive() const
    {
        if (!m_owner)
            return false;
        return !m_generation || *m_generation == m_taken;
    }
    explicit operator bool() const { return isAlive(); }

private:
    QPointer<const QObject> m_owner;
    std::shared_ptr<quint64> m_generation;
    quint64 m_taken = 0;
};

// The same over an owner's own int counter, for owners that count in a field:
//     const CountGuard current(this, &Owner::m_generation, taken);
//     if (!current()) co_return;
// A named type rather than a lambda: a lambda held across a co_await has no
// linkage, which GCC reports for every coroutine frame of a unity build.
template<typename Owner>
class CountGuard final {
public:
    CountGuard(Owner *owner, int Owner::*count, int taken)
        : m_owner(owner)
        , m_count(count)
        , m_taken(taken)
    {
    }

    bool isAlive() const { return m_owner && m_owner.data()->*m_count == m_taken; }
    explicit operator bool() const { return isAlive(); }
    bool operator()() const { return isAlive(); }

private:
    QPointer<Owner> m_owner;
    int Owner::*m_count;
    int m_taken;
};

} // namespace nolk
