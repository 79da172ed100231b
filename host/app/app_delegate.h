#pragma once

#include "host/app/host_engine_channels.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <qcoro/qcorotask.h>

class QEvent;
class QLocalServer;

namespace nolk {

class MultiWindowLayer;

// What the program does when the user quits, and when the user launches it
// again while it runs (Linux's stand-in for a click on the dock icon).
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    static constexpr QStringView meetingRecordWindowIdentifier = u"nolk.meeting.record";
    // Where, in the private socket folder, the main process hears second launches.
    static constexpr QStringView kReopenSocketName = u"main-window.socket";
    static constexpr QStringView kReopenRequest = u"reopen";
    // The application library answers a quit question at once unless it hangs.
    static constexpr int kQuitAnswerBoundMs = 30000;
    // An ending session does not wait longer than this for a meeting process to save and end.
    static constexpr int kMeetingSaveBoundMs = 10000;

    explicit AppDelegate(MultiWindowLayer *layer, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The process's delegate for its role: decides the meeting flag, and in a
    // main process hears second launches and turns quit requests into the
    // question. Null when a running main process took this launch: then exit.
    static AppDelegate *setUp(MultiWindowLayer *layer);

    bool keepRunningAfterLastWindowClosed = false;
    bool isMeetingProcess = false;

    HostEngineRole engineRole() const;

    // True: the program may end now.
    [[nodiscard]] QCoro::Task<bool> applicationShouldTerminate();
    // Asks, then ends the program on consent; otherwise it keeps running.
    void requestQuit();
    // The session ends (SIGTERM) and the program ends with it, unasked. A
    // meeting process of this main process first has its save requested
    // (through the application's quit question) and is waited for, at most
    // kMeetingSaveBoundMs; one still running then ends with the program.
    [[nodiscard]] QCoro::Task<> applicationWillTerminateWithSession();
    // Brings the record window to the front, else shows the main window.
    // False when a record window was brought to the front.
    [[nodiscard]] QCoro::Task<bool> applicationShouldHandleReopen();

    // Main process: starts hearing second launches. False without a private folder.
    bool listenForReopen();
    QString reopenSocketPath() const;
    // A second launch: hands the launch to the running main process. True when
    // that process took it (this one then exits).
    static bool reopenRunningMainProcess();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void acceptReopenConnections();

    MultiWindowLayer *m_layer = nullptr;
    // Without a layer (tests) the delegate stands for a main engine.
    bool m_mainEngine = true;
    QLocalServer *m_reopenServer = nullptr;
    bool m_quitPending = false;
};

} // namespace nolk
