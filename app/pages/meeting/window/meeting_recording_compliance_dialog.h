#pragma once

#include <QtCore/QStringView>

#include <qcoro/qcorotask.h>

class QWidget;

namespace nolk {

// The one-time recording consent notice before a user's first recording.
class MeetingRecordingComplianceDialog final {
public:
    static constexpr QStringView kPanelKey = u"meeting-record-compliance-dialog";
    static constexpr QStringView kStartKey = u"meeting-record-compliance-start";
    static constexpr QStringView kCancelKey = u"meeting-record-compliance-cancel";
    static constexpr QStringView kCheckboxKey = u"meeting-record-compliance-checkbox";
    static constexpr QStringView kPrivacyKey = u"meeting-record-compliance-privacy";

    MeetingRecordingComplianceDialog() = delete;

    // True only when the user ticked the box and pressed the start action.
    [[nodiscard]] static QCoro::Task<bool> show(QWidget *context);
};

} // namespace nolk
