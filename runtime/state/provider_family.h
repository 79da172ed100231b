#pragma once

#include "runtime/state/provider_container.h"

#include <QtCore/QString>

namespace nolk {

namespace state_detail {

template<typename Arg>
QString describeArgument(const Arg &arg)
{
    if constexpr (std::is_convertible_v<const Arg &, QString>)
        return arg;
    else if constexpr (std::is_arithmetic_v<Arg>)
        return QString::number(arg);
    else
        return QStringLiteral("…");
}

} // namespace state_detail

// One provider of kind P per argument, made on first use and kept for the
// life of the process, so `family(arg)` is the same identity every time.
// Each container builds a member when it is first read there; invalidating
// the family invalidates every member that container built. Arg needs <.
//
//     const Family<AsyncNotifierProvider<MeetingDetailNotifier>, QString> meetingDetailProvider{
//         u"meetingDetailProvider"_s,
//         [](const QString &id) { return std::make_unique<MeetingDetailNotifier>(id); }};
//     ref.watch(meetingDetailProvider(meetingId));
template<typename P, typename Arg>
class Family final : public FamilyBase {
public:
    using Member = P;
    using FamilyBuilder = typename P::template FamilyBuilder<Arg>;

    Family(QString name, FamilyBuilder build)
        : FamilyBase(std::move(name))
        , m_build(std::move(build))
    {
    }

    // Main thread only, like everything in the container.
    const P &operator()(const Arg &arg) const
    {
        if (const auto it = m_members.find(arg); it != m_members.end())
            return *it->second;
        auto member = std::make_unique<P>(name() % u'(' % state_detail::describeArgument(arg) % u')',
                                          P::bindArgument(m_build, arg));
        adopt(*member);
        const auto added = m_members.emplace(arg, std::move(member)).first;
        m_arguments.emplace(added->second.get(), &added->first);
        return *added->second;
    }

    [[nodiscard]] Override overrideWith(FamilyBuilder build) const
    {
        return Override(*this,
                        [this, build = std::move(build)](ProviderContainer &container, const ProviderBase &member) {
                            return P::makeElement(container, member, P::bindArgument(build, *m_arguments.at(&member)));
                        });
    }

private:
    FamilyBuilder m_build;
    mutable std::map<Arg, std::unique_ptr<P>> m_members;
    mutable std::unordered_map<const ProviderBase *, const Arg *> m_arguments;
};

} // namespace nolk
