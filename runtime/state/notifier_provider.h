#pragma once

#include "runtime/state/provider_container.h"

namespace nolk {

namespace state_detail {
template<typename N>
class NotifierHolder;
} // namespace state_detail

// What every state holder shares: the state its provider's watchers see, and
// the Ref of its latest build. One notifier object lives as long as its
// provider's element (the container); a rebuild calls build() again on it.
template<typename S>
class NotifierBase {
public:
    using State = S;

    NotifierBase() = default;
    virtual ~NotifierBase() = default;
    NotifierBase(const NotifierBase &) = delete;
    NotifierBase &operator=(const NotifierBase &) = delete;

    // The current state, brought up to date first when an input changed.
    const S &state() const;

protected:
    // Watchers and listeners hear of it on the next turn of the loop.
    void setState(S state);
    // The Ref of the latest build; stale once the provider is rebuilt.
    const Ref &ref() const { return m_ref; }

private:
    template<typename>
    friend class state_detail::NotifierHolder;
    state_detail::ValueElement<S> *m_element = nullptr;
    Ref m_ref;
};

// A synchronous state holder: build() gives the initial state; methods change
// it with setState().
template<typename T>
class Notifier : public NotifierBase<T> {
public:
    virtual T build(Ref &ref) = 0;
};

namespace state_detail {

// The element part that owns the notifier object.
template<typename N>
class NotifierHolder : public ValueElement<typename N::State> {
public:
    using Factory = std::function<std::unique_ptr<N>()>;

    NotifierHolder(ProviderContainer &container, const ProviderBase &provider, Factory create)
        : ValueElement<typename N::State>(container, provider)
        , m_create(std::move(create))
    {
    }
    N *notifier() const { return m_notifier.get(); }

protected:
    // The notifier, created on the first build, given this build's Ref.
    N *attach(const Ref &ref)
    {
        if (!m_notifier) {
            m_notifier = m_create ? m_create() : nullptr;
            if (!m_notifier) {
                reportMissingValue(this->provider().name(), MissingValue::NotBuilt);
                return nullptr;
            }
            m_notifier->m_element = this;
        }
        m_notifier->m_ref = ref;
        return m_notifier.get();
    }

private:
    Factory m_create;
    std::unique_ptr<N> m_notifier;
};

template<typename N>
class NotifierElement final : public NotifierHolder<N> {
public:
    using NotifierHolder<N>::NotifierHolder;

protected:
    void performBuild(Ref &ref) override
    {
        if (N *notifier = this->attach(ref))
            this->setValue(notifier->build(ref));
    }
};

// Shared by the notifier and async notifier providers: N is made by the
// factory (its default constructor unless given one).
template<typename N, typename E>
class NotifierProviderBase : public ProviderBase {
public:
    using Notifier = N;
    using Value = typename N::State;
    using Element = E;
    using Builder = std::function<std::unique_ptr<N>()>;
    template<typename Arg>
    using FamilyBuilder = std::function<std::unique_ptr<N>(const Arg &)>;

    explicit NotifierProviderBase(QString name) requires std::default_initializable<N>
        : ProviderBase(std::move(name)), m_create([] { return std::make_unique<N>(); })
    {
    }
    NotifierProviderBase(QString name, Builder create)
        : ProviderBase(std::move(name))
        , m_create(std::move(create))
    {
    }

    [[nodiscard]] Override overrideWith(Builder create) const
    {
        return Override(*this,
                        [create = std::move(create)](ProviderContainer &container, const ProviderBase &identity) {
                            return makeElement(container, identity, create);
                        });
    }

    template<typename Arg>
    static Builder bindArgument(const FamilyBuilder<Arg> &create, Arg arg)
    {
        return [create, arg = std::move(arg)] { return create(arg); };
    }
    static std::unique_ptr<ElementBase> makeElement(ProviderContainer &container, const ProviderBase &identity,
                                                    Builder create)
    {
        return std::make_unique<E>(container, identity, std::move(create));
    }

protected:
    std::unique_ptr<ElementBase> createElement(ProviderContainer &container) const override
    {
        return makeElement(container, *this, m_create);
    }

private:
    Builder m_create;
};

} // namespace state_detail

// A synchronous state holder N (a Notifier<T>). watch/read give its state;
// ref.notifier(provider) gives the object to call.
template<typename N>
class NotifierProvider final : public state_detail::NotifierProviderBase<N, state_detail::NotifierElement<N>> {
public:
    using state_detail::NotifierProviderBase<N, state_detail::NotifierElement<N>>::NotifierProviderBase;
};

template<typename S>
const S &NotifierBase<S>::state() const
{
    if (m_element && !m_element->container().isEnding())
        m_element->ensureFresh();
    if (m_element && m_element->value())
        return *m_element->value();
    // Before the first build has finished, or outside any container.
    const QString name = m_element ? m_element->provider().name() : QStringLiteral("a detached notifier");
    state_detail::reportMissingValue(name, state_detail::MissingValue::NotBuilt);
    if constexpr (std::is_default_constructible_v<S>) {
        static const S kEmpty {};
        return kEmpty;
    } else {
        state_detail::abortWithoutValue(name);
    }
}

template<typename S>
void NotifierBase<S>::setState(S state)
{
    if (!m_element) {
        state_detail::reportMissingValue(QStringLiteral("a detached notifier"), state_detail::MissingValue::NotBuilt);
        return;
    }
    m_element->setValue(std::move(state));
}

} // namespace nolk
