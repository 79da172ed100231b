#pragma once

#include "runtime/state/provider_container.h"

#include <QtCore/QObject>

namespace nolk {

template<typename O>
class ChangeNotifierProvider;

namespace state_detail {

template<typename O>
class ChangeNotifierElement final : public ValueElement<std::shared_ptr<O>> {
public:
    ChangeNotifierElement(ProviderContainer &container, const ProviderBase &provider,
                          std::function<std::shared_ptr<O>(Ref &)> build, void (O::*signal)())
        : ValueElement<std::shared_ptr<O>>(container, provider)
        , m_build(std::move(build))
        , m_signal(signal)
    {
    }

protected:
    void performBuild(Ref &ref) override
    {
        this->setValue(m_build(ref));
        const std::shared_ptr<O> &object = *this->value();
        if (object && m_signal)
            m_connection
                = QObject::connect(object.get(), m_signal, &this->container(), [this] { this->objectChanged(); });
    }
    void disposeBuild() override { QObject::disconnect(m_connection); }

private:
    std::function<std::shared_ptr<O>(Ref &)> m_build;
    void (O::*m_signal)() = nullptr;
    QMetaObject::Connection m_connection;
};

} // namespace state_detail

// An observable QObject O (none allowed). Watchers rebuild, and listeners
// are called with the same object as previous and next, whenever it emits
// its change signal (`changed()` unless given another). The object must
// have no QObject parent: the provider's shared pointer owns it.
template<typename O>
class ChangeNotifierProvider final : public ProviderBase {
    static_assert(std::is_base_of_v<QObject, O>, "a change notifier is a QObject");

public:
    using Value = std::shared_ptr<O>;
    using Element = state_detail::ChangeNotifierElement<O>;
    using Signal = void (O::*)();
    using Builder = std::function<std::shared_ptr<O>(Ref &)>;
    template<typename Arg>
    using FamilyBuilder = std::function<std::shared_ptr<O>(Ref &, const Arg &)>;

    ChangeNotifierProvider(QString name, Builder build, Signal signal = &O::changed)
        : ProviderBase(std::move(name))
        , m_build(std::move(build))
        , m_signal(signal)
    {
    }
    // Reading it without an override logs an error that asks for one and yields none.
    ChangeNotifierProvider(QString name, MustOverride, Signal signal = &O::changed)
        : ProviderBase(std::move(name))
        , m_build([this](Ref &) {
            state_detail::reportMissingOverride(this->name());
            return std::shared_ptr<O>();
        })
        , m_signal(signal)
    {
    }

    [[nodiscard]] Override overrideWith(Builder build) const
    {
        return Override(*this, [build = std::move(build)](ProviderContainer &container, const ProviderBase &identity) {
            return makeElement(container, identity, build);
        });
    }
    [[nodiscard]] Override overrideWithValue(std::shared_ptr<O> object) const
    {
        return overrideWith([object = std::move(object)](Ref &) { return object; });
    }

    template<typename Arg>
    static Builder bindArgument(const FamilyBuilder<Arg> &build, Arg arg)
    {
        return [build, arg = std::move(arg)](Ref &ref) { return build(ref, arg); };
    }
    // `identity` is always a ChangeNotifierProvider<O> (the provider itself or a family member).
    static std::unique_ptr<state_detail::ElementBase> makeElement(ProviderContainer &container,
                                                                  const ProviderBase &identity, Builder build)
    {
        const Signal signal = static_cast<const ChangeNotifierProvider &>(identity).m_signal;
        return std::make_unique<Element>(container, identity, std::move(build), signal);
    }

protected:
    std::unique_ptr<state_detail::ElementBase> createElement(ProviderContainer &container) const override
    {
        return makeElement(container, *this, m_build);
    }

private:
    Builder m_build;
    Signal m_signal = nullptr;
};

} // namespace nolk
