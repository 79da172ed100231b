#pragma once

#include "app/services/meeting/window/meeting_app_detector.h"
#include "app/services/meeting/window/meeting_record_exit_bridge.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class QWidget;

namespace nolk {

class AuthService;
class Timer;

// The shell's watch on the conferencing apps while signed in: once a second
// it reads the host's scan and, on a meeting's start, offers to record it;
// on its end while a recording runs unsaved, offers to end and save it.
class DesktopShellMeetingPrompts final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kPollInterval {1};
    static constexpr qint64 kSlowScanMs = 500;
    static constexpr qint64 kPollGapMs = 3000;

    // `shell` shows the toasts and is the consent dialog's parent; this object is its child.
    DesktopShellMeetingPrompts(QWidget *shell, std::shared_ptr<AuthService> auth);
    ~DesktopShellMeetingPrompts() override;

    // The first poll now, then every second; nothing where no window list can be read.
    void start();
    bool isPolling() const;
    [[nodiscard]] QCoro::Task<> pollMeetingApps();

    const MeetingAppSignalTracker &tracker() const { return m_tracker; }
    bool recordingSaved() const { return m_recordingSaved; }

    // Whether this session has an X window list to scan (a Wayland session without X has none).
    static bool windowScanAvailable();
    static void setWindowScanAvailableForTesting(bool available);

private:
    [[nodiscard]] QCoro::Task<> askToRecordDetectedMeeting(QString app);
    [[nodiscard]] QCoro::Task<> askToEndDetectedMeeting(QString app);
    void onRecordingSaved();
    void onRecordingWindowClosed();
    bool hasUserSession() const;
    void toastOpenWindowFailed();

    QPointer<QWidget> m_shell;
    std::shared_ptr<AuthService> m_auth;
    std::unique_ptr<Timer> m_pollTimer;
    MeetingAppSignalTracker m_tracker;
    bool m_pollInFlight = false;
    std::optional<std::chrono::milliseconds> m_lastPollTime;
    bool m_askingToRecord = false;
    bool m_recordingSaved = false;
    QSet<QString> m_lastVisible;
    QSet<QString> m_lastHeld;
    QSet<QString> m_lastUnknown;
    MeetingRecordExitBridge::ListenerHandle m_savedListener;
    MeetingRecordExitBridge::ListenerHandle m_closedListener;
};

} // namespace nolk
