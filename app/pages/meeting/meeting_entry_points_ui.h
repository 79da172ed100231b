#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

namespace nolk {

// The points question for screens that start a recording or an audio import:
// true when they may go on; otherwise it has told the user why (a toast, or
// the insufficient dialog and the purchase screen chosen there).
class MeetingEntryPointsUi final {
public:
    [[nodiscard]] static QCoro::Task<bool> ensureProceedForMeetingRecording(QWidget *context,
                                                                            std::optional<QString> userId);
    // The purchase screen a record window's points dialog chose, opened over
    // `context` once that window has gone: the plans when both are asked.
    static void openPurchaseFollowUp(QWidget *context, bool openPaywall, bool openRecordingPack);
};

} // namespace nolk
