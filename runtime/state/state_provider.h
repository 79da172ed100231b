/*
 * Keeps one writable value per container, starting from a default builder. A container asks the
 * provider for an element, and the element makes a notifier that holds a copy of the builder and
 * runs it in build(). Plain defaults, computed defaults, overrides and family members are all
 * reduced to such a builder first, so they share one path through makeElement.
 */
#pragma once

#include "runtime/state/notifier_provider.h"

namespace nolk {

// The notifier of a StateProvider: anyone who reads it may write it.
template<typename T>
class StateController final : public Notifier<T> {
public:
    explicit StateController(std::function<T(Ref &)> initial)
        : m_initial(std::move(initial))
    {
    }

    // Runs on each build, so a rebuild replaces a value written through setState with the default
    // again.
    T build(Ref &ref) override { return m_initial(ref); }
    using NotifierBase<T>::setState;

private:
    std::function<T(Ref &)> m_initial;
};

// A mutable value with a default, written by any reader:
//
//     const StateProvider<QString> shellNavIdProvider{u"shellNavIdProvider"_s, u"home"_s};
//     container.notifier(shellNavIdProvider)->setState(u"chat"_s);
template<typename T>
class StateProvider final : public ProviderBase {
public:
    using Value = T;
    using Notifier = StateController<T>;
    using Element = state_detail::NotifierElement<StateController<T>>;
    using Builder = std::function<T(Ref &)>;
    template<typename Arg>
    using FamilyBuilder = std::function<T(Ref &, const Arg &)>;

    // Wraps the value in a builder that returns a copy, so the default survives being built more
    // than once.
    StateProvider(QString name, T initial)
        : StateProvider(std::move(name), [initial = std::move(initial)](Ref &) { return initial; })
    {
    }
    // The default computed on first read (it may read or watch other providers).
    template<typename F>
    requires std::is_invocable_r_v<T, F &, Ref &> StateProvider(QString name, F initial)
        : ProviderBase(std::move(name))
        , m_initial(std::move(initial))
    {
    }

    [[nodiscard]] Override overrideWithValue(T initial) const
    {
        // The override keeps the provider's identity and swaps only the builder; the value is
        // copied per element because the callback may run for several containers.
        return Override(*this,
                        [initial = std::move(initial)](ProviderContainer &container, const ProviderBase &identity) {
                            return makeElement(container, identity, [initial](Ref &) { return initial; });
                        });
    }

    template<typename Arg>
    static Builder bindArgument(const FamilyBuilder<Arg> &initial, Arg arg)
    {
        // The argument is stored in the builder by value, so it need not outlive this call.
        return [initial, arg = std::move(arg)](Ref &ref) { return initial(ref, arg); };
    }
    static std::unique_ptr<state_detail::ElementBase> makeElement(ProviderContainer &container,
                                                                  const ProviderBase &identity, Builder initial)
    {
        // Copies the builder into each notifier rather than moving it, so the factory can be
        // called again.
        return std::make_unique<Element>(
            container, identity, [initial = std::move(initial)] { return std::make_unique<Notifier>(initial); });
    }

protected:
    std::unique_ptr<state_detail::ElementBase> createElement(ProviderContainer &container) const override
    {
        return makeElement(container, *this, m_initial);
    }

private:
    Builder m_initial;
};

} // namespace nolk
