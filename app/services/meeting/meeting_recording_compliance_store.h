#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

namespace nolk {

// Remembers per user that the recording consent was confirmed: in this
// engine's memory and in the preferences every engine shares.
class MeetingRecordingComplianceStore final {
public:
    static constexpr QStringView kKeyPrefix = u"meeting_recording_compliance_confirmed_v1_";

    MeetingRecordingComplianceStore() = delete;

    // Ids are trimmed; an empty id never counts as confirmed.
    [[nodiscard]] static QCoro::Task<bool> hasConfirmed(QString userId);
    [[nodiscard]] static QCoro::Task<> markConfirmed(QString userId);
    // Forgets every user's consent; the session is being cleared.
    [[nodiscard]] static QCoro::Task<> clearAll();
};

} // namespace nolk
