/*
 * Checks in at most two passes whether a recording may begin: session readiness first, then the
 * points pre-check for the session's user. If either step finds no user in the first pass, one
 * recovery is tried and the second pass starts over; in the second pass the same finding ends as
 * signed out. Other pre-check answers are mapped to an outcome and returned along with the
 * pre-check. No state is kept between calls, and the caller's guard is tested after each await.
 */
#include "app/services/meeting/recording/meeting_record_entry_gate.h"

#include "app/services/auth/auth_service.h"
#include "app/services/meeting/meeting_entry_points_gate.h"
#include "app/services/meeting/recording/meeting_gate_auth_session.h"
#include "runtime/log/log.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {

// Every co_await below takes a task built apart (`auto stepN = ...`): GCC 12
// destroys temporaries in the operand of a co_await twice.

inline namespace meeting_record_entry_gate_internal {

constexpr QStringView kEntryGatePointsTag = u"POINTS";

std::optional<QString> meetingRecordEntryUserId(const std::shared_ptr<AuthService> &auth)
{
    // No service and no session give the pre-check the same thing, an empty user id.
    if (!auth || !auth->session())
        return std::nullopt;
    return auth->session()->userId;
}

MeetingRecordEntryOutcome meetingRecordEntryOutcome(MeetingEntryPointsDecision decision)
{
    switch (decision) {
    case MeetingEntryPointsDecision::proceedToPermission: return MeetingRecordEntryOutcome::start;
    case MeetingEntryPointsDecision::abortPrecheckFailed: return MeetingRecordEntryOutcome::precheckFailed;
    case MeetingEntryPointsDecision::showSubscriptionRequired: return MeetingRecordEntryOutcome::subscriptionRequired;
    // Leaves the switch for the shared return, which also answers a value outside the listed
    // cases.
    case MeetingEntryPointsDecision::showCreditsInsufficient: break;
    }
    return MeetingRecordEntryOutcome::creditsInsufficient;
}

} // namespace meeting_record_entry_gate_internal

QCoro::Task<MeetingRecordEntryDecision> MeetingRecordEntryGate::decide(std::shared_ptr<AuthService> authService,
                                                                       Guard alive)
{
    for (const bool allowRecover : {true, false}) {
        auto ensuring = MeetingGateAuthSession::ensureReady(authService);
        const bool ready = co_await std::move(ensuring);
        // The default decision carries the outcome abandoned, so a caller that has gone is not
        // mistaken for a signed-out user.
        if (!alive)
            co_return MeetingRecordEntryDecision {};
        if (ready) {
            auto evaluating = MeetingEntryPointsGate::evaluate(meetingRecordEntryUserId(authService));
            const MeetingEntryPointsGateResult gate = co_await std::move(evaluating);
            if (!alive)
                co_return MeetingRecordEntryDecision {};
            // A ready session can still turn out to have no user; that case falls through to the
            // recovery below.
            if (!gate.precheck.isMissingUserId())
                co_return MeetingRecordEntryDecision {meetingRecordEntryOutcome(gate.decision), gate.precheck};
        }
        if (!allowRecover)
            break;
        Log::info(kEntryGatePointsTag, u"missing_userId → try prefs auto-recover"_s);
        auto recovering = MeetingGateAuthSession::recoverFromPrefs(authService);
        const bool recovered = co_await std::move(recovering);
        if (!alive)
            co_return MeetingRecordEntryDecision {};
        if (!recovered) {
            Log::info(kEntryGatePointsTag, u"missing_userId recover failed → force login"_s);
            break;
        }
        Log::info(kEntryGatePointsTag, u"missing_userId recover ok → retry entry gate"_s);
    }
    co_return MeetingRecordEntryDecision {MeetingRecordEntryOutcome::signedOut, {}};
}

} // namespace nolk
