#pragma once

#include "app/services/window/nolk_desktop_window_controller.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class Timer;

// The one way a record window ends and the way the main window's requests
// reach its record page. The exit runs once: the recorder is drained, the
// page tears its session down, the main window is told, and only then the
// window closes (a meeting process ends). In a meeting process it also polls
// the app-group request files.
class MeetingRecordSubWindowExitCoordinator final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRecorderStopLimit {2000};
    static constexpr std::chrono::milliseconds kRecorderSettle {120};
    static constexpr std::chrono::milliseconds kTeardownLimit {3000};
    static constexpr std::chrono::milliseconds kRequestPollInterval {500};
    // How long the session's end waits for an exit under way: its bounded
    // steps and a second for telling the main side and closing.
    static constexpr std::chrono::milliseconds kSessionEndBound {kRecorderStopLimit + kRecorderSettle + kTeardownLimit
                                                                 + std::chrono::milliseconds(1000)};

    // The slots the record page binds; a later binding replaces an earlier one.
    std::function<void()> closeHandler;
    // True while the page must not be closed.
    std::function<bool()> closeBlocker;
    std::function<void(bool showEntryReminder)> rerunEntryGateHandler;
    std::function<void()> stopRequestHandler;
    std::function<void()> saveRequestHandler;
    std::function<QCoro::Task<>()> prepareExitTeardown;

    // Ends the process with an exit code; QCoreApplication::exit unless a test watches.
    using ProcessExit = std::function<void(int code)>;

    MeetingRecordSubWindowExitCoordinator(std::optional<NolkDesktopWindowController> window, bool processMode,
                                          QObject *parent = nullptr);
    ~MeetingRecordSubWindowExitCoordinator() override;

    bool processMode() const { return m_processMode; }
    bool exiting() const { return m_exiting; }
    QString windowId() const { return m_window ? m_window->windowId() : QString(); }

    void setProcessExitForTesting(ProcessExit exit);

    // The window's close button.
    void handleWindowCloseEvent();
    [[nodiscard]] QCoro::Task<> completeExit(int needSave = 0, bool openPaywall = false,
                                             bool openRecordingPack = false);
    [[nodiscard]] QCoro::Task<> runPrepareExitTeardown();
    // The bounded part of an exit: no more audio, the recorder stopped and
    // settled, then the page's teardown.
    [[nodiscard]] QCoro::Task<> drainAndTearDown();
    // The process ends with the session (SIGTERM): an exit under way is
    // waited for, at most kSessionEndBound, so that the main side still hears
    // of it; without one the recorder is drained and the page torn down. The
    // caller ends the process afterwards; no exit starts or ends it meanwhile.
    [[nodiscard]] QCoro::Task<> finishBeforeSessionEnd();

    [[nodiscard]] QCoro::Task<> requestStopFromMain();
    [[nodiscard]] QCoro::Task<> requestSaveFromMeetingEnd();
    [[nodiscard]] QCoro::Task<> requestRerunEntryGate(bool showEntryReminder);

    void startRequestStopPolling();
    void stopRequestStopPolling();
    bool isPolling() const { return m_requestPollTimer != nullptr; }

Q_SIGNALS:
    // An exit that began has run to its end (closed, or failed to close).
    void exitSettled();

private:
    [[nodiscard]] QCoro::Task<> runExit(int needSave, bool openPaywall, bool openRecordingPack);
    [[nodiscard]] QCoro::Task<> pollRequestFiles();
    [[nodiscard]] QCoro::Task<> drainRecorderBeforeExit();

    std::optional<NolkDesktopWindowController> m_window;
    bool m_processMode;
    bool m_exiting = false;
    bool m_exitRunning = false;
    bool m_endingWithSession = false;
    Timer *m_requestPollTimer = nullptr;
    ProcessExit m_processExit;
};

} // namespace nolk
