#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

// The main window's authority over the one meeting record window: which one
// is open, noticing when it goes, and carrying the main window's requests to
// it. Engine-wide state; only the main window's engine manages with it.
class MeetingRecordWindowManager final {
public:
    MeetingRecordWindowManager() = delete;

    // The record window last found, shown or asked to stop; none at start.
    static std::optional<QString> openWindowId();

    // Once per engine: follows the layer's windows-changed events.
    static void installMainWindowLifecycle();
    // Re-reads which record window is open; never fails.
    [[nodiscard]] static QCoro::Task<> syncMeetingWindowState();

    // The answer to a quit of the application: true when it must keep
    // running (a record window is open and was asked to stop), false when
    // nothing records and the quit may go on.
    [[nodiscard]] static QCoro::Task<bool> focusAndRequestStopIfOpen();
};

} // namespace nolk
