/*
 * Turns the points pre-check of a user into one of four next steps for entering a recording.
 * `evaluate` awaits the pre-check, passes its result to `decisionFromPrecheck`, logs the outcome
 * and returns the decision together with the full result. The mapping reads nothing but its
 * argument, so it can be used without running a check.
 */
#include "app/services/meeting/meeting_entry_points_gate.h"

#include "app/common/text/text_values.h"
#include "app/services/meeting/meeting_points_precheck_service.h"
#include "runtime/log/log.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kEntryPointsGateTag = u"POINTS";

// An absent value is logged as null, which keeps it apart from an empty string.
QString entryPointsGateText(const std::optional<QString> &value)
{
    return value.value_or(u"null"_s);
}

} // namespace

QString meetingEntryPointsDecisionName(MeetingEntryPointsDecision decision)
{
    switch (decision) {
    case MeetingEntryPointsDecision::proceedToPermission: return u"proceedToPermission"_s;
    case MeetingEntryPointsDecision::abortPrecheckFailed: return u"abortPrecheckFailed"_s;
    case MeetingEntryPointsDecision::showSubscriptionRequired: return u"showSubscriptionRequired"_s;
    case MeetingEntryPointsDecision::showCreditsInsufficient: return u"showCreditsInsufficient"_s;
    }
    // Reached only by a value outside the enumerators, which then reads like a failed pre-check.
    return u"abortPrecheckFailed"_s;
}

MeetingEntryPointsDecision MeetingEntryPointsGate::decisionFromPrecheck(const MeetingPointsPrecheckResult &result)
{
    // The order matters: a failed check is settled before `allowed` is read, and the account level
    // counts only once a successful check has refused.
    if (!result.success)
        return MeetingEntryPointsDecision::abortPrecheckFailed;
    if (result.allowed)
        return MeetingEntryPointsDecision::proceedToPermission;
    if (result.isFreeAccount())
        return MeetingEntryPointsDecision::showSubscriptionRequired;
    return MeetingEntryPointsDecision::showCreditsInsufficient;
}

QCoro::Task<MeetingEntryPointsGateResult> MeetingEntryPointsGate::evaluate(std::optional<QString> userId)
{
    QCoro::Task<MeetingPointsPrecheckResult> checking
        = MeetingPointsPrecheckService::instance().precheck(std::move(userId));
    MeetingEntryPointsGateResult gate;
    gate.precheck = co_await std::move(checking);
    gate.decision = decisionFromPrecheck(gate.precheck);
    Log::info(kEntryPointsGateTag,
              u"decision="_s + meetingEntryPointsDecisionName(gate.decision) + u" success="_s
                  + boolText(gate.precheck.success) + u" allowed="_s + boolText(gate.precheck.allowed) + u" level="_s
                  + entryPointsGateText(gate.precheck.accountLevel) + u" message="_s
                  + entryPointsGateText(gate.precheck.message));
    co_return gate;
}

} // namespace nolk
