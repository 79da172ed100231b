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
};

} // namespace nolk
