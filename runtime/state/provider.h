#pragma once

#include "runtime/state/provider_container.h"

namespace nolk {

namespace state_detail {

template<typename T>
class ProviderElement final : public ValueElement<T> {
public:
    ProviderElement(ProviderContainer &container, const ProviderBase &provider, std::function<T(Ref &)> build)
        : ValueElement<T>(container, provider)
        , m_build(std::move(build))
    {
    }

protected:
    void performBuild(Ref &ref) override { this->setValue(m_build(ref)); }

private:
    std::function<T(Ref &)> m_build;
};

} // namespace state_detail

// A value built once per container, rebuilt only when something it watches
// changes (or it is invalidated). Watchers are told only when the rebuilt
// value differs (for types with ==).
//
//     const Provider<std::shared_ptr<SettingsService>> settingsServiceProvider{
//         u"settingsServiceProvider"_s, [](Ref &ref) { ... }};
template<typename T>
class Provider final : public ProviderBase {
public:
    using Value = T;
    using Element = state_detail::ProviderElement<T>;
    using Builder = std::function<T(Ref &)>;
    template<typename Arg>
    using FamilyBuilder = std::function<T(Ref &, const Arg &)>;

    Provider(QString name, Builder build)
        : ProviderBase(std::move(name))
        , m_build(std::move(build))
    {
    }
    // Reading it without an override logs an error that asks for one and
    // yields an empty value.
    Provider(QString name, MustOverride) requires std::is_default_constructible_v<T>
        : ProviderBase(std::move(name)), m_build([this](Ref &) {
            state_detail::reportMissingOverride(this->name());
            return T {};
        })
    {
    }

    [[nodiscard]] Override overrideWith(Builder build) const
    {
        return Override(*this, [build = std::move(build)](ProviderContainer &container, const ProviderBase &identity) {
            return makeElement(container, identity, build);
        });
    }
    [[nodiscard]] Override overrideWithValue(T value) const
    {
        return overrideWith([value = std::move(value)](Ref &) { return value; });
    }

    // For families: a member's build with its argument bound.
    template<typename Arg>
    static Builder bindArgument(const FamilyBuilder<Arg> &build, Arg arg)
    {
        return [build, arg = std::move(arg)](Ref &ref) { return build(ref, arg); };
    }
    static std::unique_ptr<state_detail::ElementBase> makeElement(ProviderContainer &container,
                                                                  const ProviderBase &identity, Builder build)
    {
        return std::make_unique<Element>(container, identity, std::move(build));
    }

protected:
    std::unique_ptr<state_detail::ElementBase> createElement(ProviderContainer &container) const override
    {
        return makeElement(container, *this, m_build);
    }

private:
    Builder m_build;
};

} // namespace nolk
