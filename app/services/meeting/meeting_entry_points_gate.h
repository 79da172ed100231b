#pragma once

#include "app/models/meeting/meeting_points_precheck_result.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

// What the entry of a recording does after the points pre-check.
enum class MeetingEntryPointsDecision {
    proceedToPermission,
    abortPrecheckFailed,
    showSubscriptionRequired,
    showCreditsInsufficient,
};

QString meetingEntryPointsDecisionName(MeetingEntryPointsDecision decision);

struct MeetingEntryPointsGateResult {
    MeetingEntryPointsDecision decision = MeetingEntryPointsDecision::abortPrecheckFailed;
    MeetingPointsPrecheckResult precheck;
};

// Why an account that ran dry may not record: a free account needs a plan,
// a paying one has used up its time and credits.
enum class MeetingPointsInsufficientVariant { subscriptionRequired, creditsInsufficient };

// The way out the user chose in the insufficient dialog.
enum class MeetingPointsGateDialogResult { cancel, openPlans, openRecordingPack };

// The points pre-check of a recording's entry and the decision drawn from it.
class MeetingEntryPointsGate final {
public:
    [[nodiscard]] static QCoro::Task<MeetingEntryPointsGateResult> evaluate(std::optional<QString> userId);
    static MeetingEntryPointsDecision decisionFromPrecheck(const MeetingPointsPrecheckResult &result);
};

} // namespace nolk
