#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <list>
#include <utility>
#include <vector>

namespace nolk {

// Results of work done off the UI thread, kept by key, with the callers that
// wait for one still pending. At most `capacity` settled results are kept,
// the least recently asked for going first. A pending entry is never evicted
// and does not count: whoever waits for it would wait for ever, and its
// worker still has to hand its result in.
template<typename Value>
class RecentAsyncCache {
public:
    explicit RecentAsyncCache(qsizetype capacity)
        : m_capacity(capacity)
    {
    }

    // The value under key, now the most recent; none when it is not kept,
    // done then left to the caller. While it is pending, done runs once it
    // settles, if receiver still lives.
    Value *ask(const QString &key, QObject *receiver = nullptr, std::function<void()> &&done = {})
    {
        const auto it = m_slots.find(key);
        if (it == m_slots.end())
            return nullptr;
        m_ages.splice(m_ages.begin(), m_ages, it->age);
        if (it->pending)
            addWaiter(*it, receiver, std::move(done));
        return &it->value;
    }

    // The value under key, its place kept; none when it is not kept.
    Value *find(const QString &key)
    {
        const auto it = m_slots.find(key);
        return it == m_slots.end() ? nullptr : &it->value;
    }
    const Value *find(const QString &key) const
    {
        const auto it = m_slots.constFind(key);
        return it == m_slots.cend() ? nullptr : &it->value;
    }
    bool isPending(const QString &key) const
    {
        const auto it = m_slots.constFind(key);
        return it != m_slots.cend() && it->pending;
    }

    // Keeps a new value under key as the most recent, making room first;
    // while it is pending, done runs once it settles, if receiver still lives.
    Value &addPending(const QString &key, Value value, QObject *receiver = nullptr, std::function<void()> done = {})
    {
        Slot &slot = add(key, std::move(value), true);
        addWaiter(slot, receiver, std::move(done));
        return slot.value;
    }
    Value &addSettled(const QString &key, Value value) { return add(key, std::move(value), false).value; }

    // Settles the pending value under key with update(value), then runs its
    // waiters, which may ask again; false when no value under key is pending.
    template<typename Update>
    bool settle(const QString &key, Update &&update)
    {
        const auto it = m_slots.find(key);
        if (it == m_slots.end() || !it->pending)
            return false;
        std::forward<Update>(update)(it->value);
        it->pending = false;
        ++m_settled;
        std::vector<Waiter> waiters = std::exchange(it->waiters, {});
        // The one settled stays: its waiters ask for it next.
        evictSettled(m_capacity, key);
        for (Waiter &waiter : waiters) {
            if (waiter.receiver)
                waiter.done();
        }
        return true;
    }

    void clear()
    {
        m_slots.clear();
        m_ages.clear();
        m_settled = 0;
    }
    qsizetype size() const { return m_slots.size(); }
    qsizetype settledCount() const { return m_settled; }
    qsizetype capacity() const { return m_capacity; }

private:
    struct Waiter {
        QPointer<QObject> receiver;
        std::function<void()> done;
    };
    struct Slot {
        Value value;
        bool pending = false;
        std::vector<Waiter> waiters;
        std::list<QString>::iterator age;
    };

    static void addWaiter(Slot &slot, QObject *receiver, std::function<void()> done)
    {
        // Without a receiver it would never run.
        if (receiver && done)
            slot.waiters.push_back({receiver, std::move(done)});
    }

    Slot &add(const QString &key, Value value, bool pending)
    {
        evictSettled(m_capacity - 1, QString());
        m_ages.push_front(key);
        Slot slot {std::move(value), pending, {}, m_ages.begin()};
        if (!pending)
            ++m_settled;
        return m_slots.insert(key, std::move(slot)).value();
    }

    // The oldest settled ones go until at most `keep` are left, the one under
    // `spared` staying (by key: erasing moves what a hash holds).
    void evictSettled(qsizetype keep, const QString &spared)
    {
        for (auto age = m_ages.end(); m_settled > keep && age != m_ages.begin();) {
            --age;
            const auto it = m_slots.find(*age);
            if (it->pending || (!spared.isNull() && *age == spared))
                continue;
            m_slots.erase(it);
            --m_settled;
            age = m_ages.erase(age);
        }
    }

    qsizetype m_capacity;
    QHash<QString, Slot> m_slots;
    std::list<QString> m_ages; // newest first
    qsizetype m_settled = 0;
};

} // namespace nolk
