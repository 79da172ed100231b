#pragma once

#include "runtime/async/guard.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nolk {

class FamilyBase;
class ProviderContainer;
class Ref;

namespace state_detail {
class ElementBase;
} // namespace state_detail

// Marks a provider that has no usable default: every container that reads it
// must be created with an override for it.
struct MustOverride { };
inline constexpr MustOverride kMustOverride {};

// A provider's identity. Providers are `const` globals defined once in a
// source file and declared `extern` in its header (an inline one would build
// its holder's whole type into every source that includes the header); the
// address keys the provider's element in every container.
class ProviderBase {
public:
    explicit ProviderBase(QString name);
    virtual ~ProviderBase();
    ProviderBase(const ProviderBase &) = delete;
    ProviderBase &operator=(const ProviderBase &) = delete;

    const QString &name() const { return m_name; }
    const FamilyBase *family() const { return m_family; }

protected:
    friend class ProviderContainer;
    // The element built when no override replaces this provider.
    virtual std::unique_ptr<state_detail::ElementBase> createElement(ProviderContainer &container) const = 0;

private:
    friend class FamilyBase;
    QString m_name;
    const FamilyBase *m_family = nullptr;
};

// The identity of a family; its members are providers that point back to it.
class FamilyBase {
public:
    explicit FamilyBase(QString name);
    virtual ~FamilyBase();
    FamilyBase(const FamilyBase &) = delete;
    FamilyBase &operator=(const FamilyBase &) = delete;

    const QString &name() const { return m_name; }

protected:
    void adopt(ProviderBase &member) const { member.m_family = this; }

private:
    QString m_name;
};

// Replaces the build of one provider (or of every member of a family) in a
// container. Made by the providers' overrideWith / overrideWithValue.
class Override final {
public:
    using Factory
        = std::function<std::unique_ptr<state_detail::ElementBase>(ProviderContainer &, const ProviderBase &)>;

    Override(const ProviderBase &provider, Factory factory);
    Override(const FamilyBase &family, Factory factory);

    const void *target() const { return m_target; }
    const QString &name() const { return m_name; }
    const Factory &factory() const { return m_factory; }

private:
    const void *m_target = nullptr;
    QString m_name;
    Factory m_factory;
};

// A listener's registration; closing it (or destroying it) stops the calls.
class ProviderSubscription final {
public:
    ProviderSubscription() = default;
    ProviderSubscription(ProviderContainer *container, state_detail::ElementBase *element, quint64 id);
    ~ProviderSubscription();
    ProviderSubscription(ProviderSubscription &&other) noexcept;
    ProviderSubscription &operator=(ProviderSubscription &&other) noexcept;
    ProviderSubscription(const ProviderSubscription &) = delete;
    ProviderSubscription &operator=(const ProviderSubscription &) = delete;

    bool isActive() const;
    void close();

private:
    QPointer<ProviderContainer> m_container;
    state_detail::ElementBase *m_element = nullptr;
    quint64 m_id = 0;
};

namespace state_detail {

enum class MissingValue { ContainerEnded, Cycle, NotBuilt };
void reportMissingValue(const QString &providerName, MissingValue reason);
void reportMissingOverride(const QString &providerName);
void reportStaleUse(const QString &providerName, QStringView use);
[[noreturn]] void abortWithoutValue(const QString &providerName);

// What a read yields when there is no value; the reason has been logged.
template<typename V>
V missingValue(const QString &providerName, MissingValue reason)
{
    reportMissingValue(providerName, reason);
    if constexpr (std::is_default_constructible_v<V>)
        return V {};
    else
        abortWithoutValue(providerName);
}

// Compares the selected part of a watched provider with the one last seen.
class SelectProbe {
public:
    virtual ~SelectProbe() = default;
    // True when the selected part differs from the last one seen; remembers it.
    virtual bool changed() = 0;
};

// The type-erased node of the graph: one per provider per container. Holds the
// dependency edges, the freshness of the value and what to dispose.
class ElementBase {
public:
    ElementBase(ProviderContainer &container, const ProviderBase &provider);
    virtual ~ElementBase();
    ElementBase(const ElementBase &) = delete;
    ElementBase &operator=(const ElementBase &) = delete;

    const ProviderBase &provider() const { return m_provider; }
    ProviderContainer &container() const { return m_container; }
    quint64 version() const { return m_version; }
    bool isBuilding() const { return m_building; }
    // Something depends on the value: a listener or a watching provider.
    bool isActive() const { return hasListeners() || !m_dependants.empty(); }

    // Rebuilds first when an input changed or the provider was invalidated.
    void ensureFresh();
    void rebuild();
    // Disposes now; the rebuild happens on the next read, or in the next flush when active.
    void invalidate();
    // An input may have changed: verify before the next use.
    void markCheck();
    // Taken from the container's stale queue: brought up to date when something depends on it.
    void refreshIfActive();
    void dispose();

    void addDependency(ElementBase &source, std::unique_ptr<SelectProbe> probe);
    void addDisposer(std::function<void()> disposer);
    void keepSubscription(ProviderSubscription subscription);
    void deliverNotifications();
    virtual void removeListener(quint64 id) = 0;

protected:
    virtual void performBuild(Ref &ref) = 0;
    virtual void disposeBuild() { }
    virtual bool hasListeners() const = 0;
    virtual void notifyListeners() = 0;
    // After the stored value changed: moves the version on, marks the
    // dependants for a check and queues the listeners.
    void valueChanged(bool queueListeners);
    quint64 nextListenerId();

private:
    enum class Freshness : quint8 { Clean, Check, Dirty };
    struct Dependency {
        ElementBase *source = nullptr;
        quint64 seenVersion = 0;
        std::unique_ptr<SelectProbe> probe;
        bool changed();
    };
    void clearDependencies();
    void queueStale();

    ProviderContainer &m_container;
    const ProviderBase &m_provider;
    Generation m_generation;
    quint64 m_version = 0;
    Freshness m_freshness = Freshness::Dirty;
    bool m_built = false;
    bool m_building = false;
    bool m_checking = false;
    bool m_staleQueued = false;
    bool m_notifyQueued = false;
    std::vector<Dependency> m_dependencies;
    std::vector<ElementBase *> m_dependants;
    std::vector<std::function<void()>> m_disposers;
    std::vector<ProviderSubscription> m_subscriptions;
};

// An element that stores a value of T and calls listeners with (previous, next).
template<typename T>
class ValueElement : public ElementBase {
public:
    using Listener = std::function<void(const T &, const T &)>;
    using ElementBase::ElementBase;

    const std::optional<T> &value() const { return m_value; }
    // Equal values (for types that compare) are no change.
    void setValue(T next);
    quint64 addListener(Listener listener);
    void removeListener(quint64 id) override { m_listeners.erase(id); }

protected:
    bool hasListeners() const override { return !m_listeners.empty(); }
    void notifyListeners() override;
    // The held object changed itself: notify although the value compares equal.
    void objectChanged();

private:
    struct Entry {
        quint64 since = 0; // version when subscribed: earlier changes are not news to it
        Listener callback;
    };
    std::optional<T> m_value;
    std::optional<T> m_previous; // the value before the first change of this batch
    bool m_forced = false;
    std::map<quint64, Entry> m_listeners;
};

template<typename T>
void ValueElement<T>::setValue(T next)
{
    if (m_value) {
        if constexpr (std::equality_comparable<T>) {
            if (*m_value == next)
                return;
        }
        if (!m_previous && !m_listeners.empty())
            m_previous = std::move(*m_value);
    }
    m_value = std::move(next);
    valueChanged(m_previous.has_value());
}

template<typename T>
void ValueElement<T>::objectChanged()
{
    if (!m_value)
        return;
    if (!m_previous && !m_listeners.empty())
        m_previous = *m_value;
    m_forced = true;
    valueChanged(m_previous.has_value());
}

template<typename T>
quint64 ValueElement<T>::addListener(Listener listener)
{
    const quint64 id = nextListenerId();
    m_listeners.emplace(id, Entry {version(), std::move(listener)});
    return id;
}

template<typename T>
void ValueElement<T>::notifyListeners()
{
    if (!m_previous || !m_value)
        return;
    const T previous = std::move(*m_previous);
    m_previous.reset();
    const bool forced = std::exchange(m_forced, false);
    if constexpr (std::equality_comparable<T>) {
        if (!forced && previous == *m_value)
            return; // changed and changed back within one batch
    }
    const T next = *m_value;
    std::vector<quint64> due;
    for (const auto &[id, entry] : m_listeners) {
        if (entry.since < version())
            due.push_back(id);
    }
    // A listener may subscribe, close or write: look each one up again.
    for (const quint64 id : due) {
        const auto it = m_listeners.find(id);
        if (it == m_listeners.end())
            continue;
        const Listener callback = it->second.callback;
        callback(previous, next);
    }
}

template<typename V, typename F>
class SelectProbeOf final : public SelectProbe {
public:
    using Selected = std::decay_t<std::invoke_result_t<F &, const V &>>;
    SelectProbeOf(const ValueElement<V> &source, F selector, Selected seen)
        : m_source(source)
        , m_selector(std::move(selector))
        , m_seen(std::move(seen))
    {
    }
    bool changed() override
    {
        if (!m_source.value())
            return true;
        Selected next = m_selector(*m_source.value());
        if (next == m_seen)
            return false;
        m_seen = std::move(next);
        return true;
    }

private:
    const ValueElement<V> &m_source;
    F m_selector;
    Selected m_seen;
};

template<typename V>
V valueOf(const ValueElement<V> *element, const QString &providerName)
{
    if (element && element->value())
        return *element->value();
    if (!element)
        return missingValue<V>(providerName, MissingValue::ContainerEnded);
    return missingValue<V>(providerName, element->isBuilding() ? MissingValue::Cycle : MissingValue::NotBuilt);
}

} // namespace state_detail

// What a build (and a notifier, through ref()) uses to reach other providers.
// Copyable and cheap; async builds take it by value. After a co_await, check
// isAlive() (or a guard()) before touching the owner: the build may have been
// superseded by a rebuild or invalidation, or the container may have ended.
class Ref final {
public:
    Ref() = default;

    // The current value; the calling provider rebuilds when it changes.
    template<typename P>
    typename P::Value watch(const P &provider) const;
    // The current value, without subscribing.
    template<typename P>
    typename P::Value read(const P &provider) const;
    // Watches only the part `selector` picks (which must compare with ==): the
    // calling provider rebuilds when that part changes.
    template<typename P, typename F>
    auto watchSelect(const P &provider, F selector) const
        -> std::decay_t<std::invoke_result_t<F &, const typename P::Value &>>;
    // The notifier object of a notifier, state or async notifier provider.
    template<typename P>
    typename P::Notifier *notifier(const P &provider) const;
    // Calls `listener` with (previous, next) on each change, without rebuilding;
    // stops when the calling provider is rebuilt or disposed.
    template<typename P>
    void listen(const P &provider,
                std::function<void(const typename P::Value &, const typename P::Value &)> listener) const;

    // Runs when the calling provider is rebuilt, invalidated or its container ends.
    void onDispose(std::function<void()> disposer) const;
    void invalidate(const ProviderBase &provider) const;
    void invalidate(const FamilyBase &family) const;
    void invalidateSelf() const;

    // False once this build was superseded or the container ended.
    bool isAlive() const;
    Guard guard() const;
    ProviderContainer *container() const { return m_container.data(); }

private:
    friend class state_detail::ElementBase;
    Ref(ProviderContainer *container, state_detail::ElementBase *element, const Generation &generation);
    // The calling element while this build is current; logs `use` otherwise.
    state_detail::ElementBase *liveElement(QStringView use, const QString &target) const;
    // The container while it runs, else null.
    ProviderContainer *liveContainer() const;

    QPointer<ProviderContainer> m_container;
    state_detail::ElementBase *m_element = nullptr;
    Generation m_generation;
    quint64 m_taken = 0;
};

// The scope providers live in: one per window. Elements are created on first
// use and kept until invalidated or the container ends.
//
// Writes are visible at once and a read always sees current values (a read of
// a stale provider rebuilds it first). Rebuilds of watching providers and
// listener calls are batched on the next turn of the event loop, so a
// provider watching two inputs that change together rebuilds once, and no
// listener runs inside the code that made the change.
class ProviderContainer final : public QObject {
public:
    explicit ProviderContainer(std::vector<Override> overrides = {}, QObject *parent = nullptr);
    ~ProviderContainer() override;

    template<typename P>
    typename P::Value read(const P &provider);
    template<typename P>
    typename P::Notifier *notifier(const P &provider);
    template<typename P>
    [[nodiscard]] ProviderSubscription
    listen(const P &provider, std::function<void(const typename P::Value &, const typename P::Value &)> listener);

    void invalidate(const ProviderBase &provider);
    // Every member of the family built in this container.
    void invalidate(const FamilyBase &family);
    // Ends and frees the provider's element when nothing depends on it and it
    // is not building, outside a flush: its next read builds it afresh. False
    // when it stays.
    bool discard(const ProviderBase &provider);

    // Runs the pending rebuilds and listener calls now rather than on the next turn.
    void flush();
    bool isEnding() const { return m_ending; }

private:
    friend class Ref;
    friend class state_detail::ElementBase;

    // The element, built on first use and brought up to date; null once ending.
    state_detail::ElementBase *obtain(const ProviderBase &provider);
    std::unique_ptr<state_detail::ElementBase> createElement(const ProviderBase &provider);
    void enqueueStale(state_detail::ElementBase *element);
    void enqueueNotify(state_detail::ElementBase *element);
    void scheduleFlush();
    void recordBuilt(state_detail::ElementBase *element);

    std::unordered_map<const void *, Override::Factory> m_overrides;
    std::unordered_map<const ProviderBase *, std::unique_ptr<state_detail::ElementBase>> m_elements;
    std::vector<state_detail::ElementBase *> m_buildOrder; // dependencies finish first
    std::vector<state_detail::ElementBase *> m_stale;
    std::vector<state_detail::ElementBase *> m_notify;
    quint64 m_nextListenerId = 0;
    bool m_flushPosted = false;
    bool m_flushing = false;
    bool m_ending = false;
};

template<typename P>
typename P::Value Ref::watch(const P &provider) const
{
    using V = typename P::Value;
    ProviderContainer *container = liveContainer();
    if (!container)
        return state_detail::missingValue<V>(provider.name(), state_detail::MissingValue::ContainerEnded);
    auto *source = static_cast<typename P::Element *>(container->obtain(provider));
    if (state_detail::ElementBase *self = liveElement(u"watch", provider.name()); self && source)
        self->addDependency(*source, nullptr);
    return state_detail::valueOf<V>(source, provider.name());
}

template<typename P>
typename P::Value Ref::read(const P &provider) const
{
    using V = typename P::Value;
    ProviderContainer *container = liveContainer();
    if (!container)
        return state_detail::missingValue<V>(provider.name(), state_detail::MissingValue::ContainerEnded);
    return container->read(provider);
}

template<typename P, typename F>
auto Ref::watchSelect(const P &provider, F selector) const
    -> std::decay_t<std::invoke_result_t<F &, const typename P::Value &>>
{
    using V = typename P::Value;
    using Probe = state_detail::SelectProbeOf<V, F>;
    using S = typename Probe::Selected;
    static_assert(std::equality_comparable<S>, "watchSelect needs a selected part that compares with ==");
    ProviderContainer *container = liveContainer();
    if (!container)
        return state_detail::missingValue<S>(provider.name(), state_detail::MissingValue::ContainerEnded);
    auto *source = static_cast<typename P::Element *>(container->obtain(provider));
    if (!source || !source->value())
        return state_detail::missingValue<S>(provider.name(), state_detail::MissingValue::NotBuilt);
    S selected = selector(*source->value());
    if (state_detail::ElementBase *self = liveElement(u"watchSelect", provider.name()))
        self->addDependency(*source, std::make_unique<Probe>(*source, std::move(selector), selected));
    return selected;
}

template<typename P>
typename P::Notifier *Ref::notifier(const P &provider) const
{
    ProviderContainer *container = liveContainer();
    if (!container) {
        state_detail::reportMissingValue(provider.name(), state_detail::MissingValue::ContainerEnded);
        return nullptr;
    }
    return container->notifier(provider);
}

template<typename P>
void Ref::listen(const P &provider,
                 std::function<void(const typename P::Value &, const typename P::Value &)> listener) const
{
    state_detail::ElementBase *self = liveElement(u"listen", provider.name());
    if (!self)
        return;
    self->keepSubscription(m_container->listen(provider, std::move(listener)));
}

template<typename P>
typename P::Value ProviderContainer::read(const P &provider)
{
    return state_detail::valueOf<typename P::Value>(static_cast<typename P::Element *>(obtain(provider)),
                                                    provider.name());
}

template<typename P>
typename P::Notifier *ProviderContainer::notifier(const P &provider)
{
    auto *element = static_cast<typename P::Element *>(obtain(provider));
    if (!element) {
        state_detail::reportMissingValue(provider.name(), state_detail::MissingValue::ContainerEnded);
        return nullptr;
    }
    return element->notifier();
}

template<typename P>
ProviderSubscription
ProviderContainer::listen(const P &provider,
                          std::function<void(const typename P::Value &, const typename P::Value &)> listener)
{
    auto *element = static_cast<typename P::Element *>(obtain(provider));
    if (!element || !listener)
        return {};
    const quint64 id = element->addListener(std::move(listener));
    return ProviderSubscription(this, element, id);
}

} // namespace nolk
