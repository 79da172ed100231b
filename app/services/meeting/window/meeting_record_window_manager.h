#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace nolk {

class NolkDesktopWindowController;

// The main window's authority over the one meeting record window: it opens
// it (or shows the open one and reruns its entry gate), notices when it goes,
// and carries the main window's requests to it. Engine-wide state; only the
// main window's engine manages with it.
class MeetingRecordWindowManager final {
public:
    MeetingRecordWindowManager() = delete;

    // Attempts and pause of a focus call a record window does not answer.
    static constexpr int kFocusAttempts = 5;

    // The record window last created, shown, focused or found; none at start.
    static std::optional<QString> openWindowId();
    // A record window is open, being opened, or a meeting process runs.
    static bool isRecordWindowActive();

    // Called when the open record window vanished without announcing its exit.
    static void setOnMeetingWindowClosed(std::function<void()> callback);

    // True when a record window was created or an open one shown. Concurrent
    // requests share one result.
    [[nodiscard]] static QCoro::Task<bool>
    openMeetingRecord(std::optional<QString> scheduleId, std::optional<QString> scheduleTitle, bool showEntryReminder);

    // Once per engine: follows the layer's windows-changed events.
    static void installMainWindowLifecycle();
    // Re-reads which record window is open; never fails.
    [[nodiscard]] static QCoro::Task<> syncMeetingWindowState();

    // A record window announced its exit: searches ignore it from now on.
    static void markSubWindowClosing(const QString &windowId);
    static void markMeetingProcessClosed();

    [[nodiscard]] static QCoro::Task<bool> focusOpenMeetingWindowIfOpen();
    [[nodiscard]] static QCoro::Task<bool> saveFromMeetingEndIfOpen();
    // The answer to a quit of the application: true when it must keep
    // running (a record window is open or being opened and was asked to
    // stop), false when nothing records and the quit may go on.
    [[nodiscard]] static QCoro::Task<bool> focusAndRequestStopIfOpen();

    // Stands in for a meeting process that no launch path of this program starts.
    static void setMeetingProcessActiveForTesting(bool active);
};

} // namespace nolk
