#pragma once

#include <qcoro/qcorotask.h>

namespace nolk {

// The main window's receiver of news from record windows and meeting
// processes: it takes the cross-window channel "nolk/meeting_window",
// follows the record window's lifecycle and answers the host's questions on
// the multi-process channel (the quit question among them).
class MeetingRecordExitBridge final {
public:
    MeetingRecordExitBridge() = delete;

    // Once per engine, in the main window only; false when the channel was
    // refused (another window holds it).
    [[nodiscard]] static QCoro::Task<bool> registerMainWindow();
};

} // namespace nolk
