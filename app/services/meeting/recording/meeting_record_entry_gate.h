#pragma once

#include "app/models/meeting/meeting_points_precheck_result.h"
#include "runtime/async/guard.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace nolk {

class AuthService;

// What the record window does after its entry gate.
enum class MeetingRecordEntryOutcome {
    start,
    precheckFailed,
    subscriptionRequired,
    creditsInsufficient,
    // No user, and none the stored preferences could restore.
    signedOut,
    // The caller went before the gate ended.
    abandoned,
};

struct MeetingRecordEntryDecision {
    MeetingRecordEntryOutcome outcome = MeetingRecordEntryOutcome::abandoned;
    MeetingPointsPrecheckResult precheck;
};

// The record window's entry gate: a ready session (its user restored once
// from the stored preferences when missing), then the points pre-check.
class MeetingRecordEntryGate final {
public:
    // `alive` is the caller's: once it is false after an await, nothing more is asked.
    [[nodiscard]] static QCoro::Task<MeetingRecordEntryDecision> decide(std::shared_ptr<AuthService> authService,
                                                                        Guard alive);
};

} // namespace nolk
