#pragma once

#include "app/services/meeting/meeting_record_launch_outcome.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class QWidget;

namespace nolk {

class AuthService;

// The one way a screen of the main window starts a recording: the user's
// one-time consent first, then the record window opened or focused.
class MeetingRecordLauncher final {
public:
    // The longest a caller waits for the record window to go.
    static constexpr std::chrono::seconds kWaitUntilClosedLimit {43200};

    MeetingRecordLauncher() = delete;

    // `failed` when the window could not be opened; `cancelled` when the user
    // declined or the calling screen went away. With waitUntilClosed, `opened`
    // comes once the record window has gone.
    [[nodiscard]] static QCoro::Task<MeetingRecordLaunchOutcome>
    openWithCompliance(std::shared_ptr<AuthService> authService, QWidget *context,
                       std::optional<QString> scheduleId = std::nullopt,
                       std::optional<QString> scheduleTitle = std::nullopt, bool waitUntilClosed = false);

    // The window was opened or focused.
    [[nodiscard]] static QCoro::Task<bool> open(std::optional<QString> scheduleId, std::optional<QString> scheduleTitle,
                                                bool showEntryReminder, bool waitUntilClosed);
};

} // namespace nolk
