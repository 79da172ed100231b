#pragma once

#include "app/models/meeting/meeting_points_precheck_result.h"

#include <QtCore/QStringView>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

// Asks the backend whether the account may start a meeting recording.
// Stateless; one per engine.
class MeetingPointsPrecheckService final {
public:
    static constexpr QStringView kPrecheckPath = u"/pellax-admin/points/tasks/precheck";
    static constexpr QStringView kAbilityCode = u"MEETING_RECORDING";

    static MeetingPointsPrecheckService &instance();

    // Never fails: a missing user id, a transport or an HTTP error come back as a failed result.
    [[nodiscard]] QCoro::Task<MeetingPointsPrecheckResult> precheck(std::optional<QString> userId) const;

private:
    MeetingPointsPrecheckService() = default;
};

} // namespace nolk
