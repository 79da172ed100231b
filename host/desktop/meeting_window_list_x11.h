#pragma once

#include "host/desktop/desktop_meeting_detection_channel.h"

#include <QtCore/QList>
#include <QtCore/QString>

namespace nolk {

// The running app a window's WM_CLASS stands for. The conferencing apps'
// Linux classes become the identifiers the detection knows them by; any
// other class is its own identifier, lowercased.
MeetingDetectionRunningApp meetingDetectionAppFromWmClass(qint64 pid, const QString &instanceName,
                                                          const QString &className);

// The window manager's client list of an X display (EWMH `_NET_CLIENT_LIST`
// with each window's WM_CLASS, `_NET_WM_PID`, `_NET_WM_NAME`, type and
// state), read once when made. No display, no server or no window manager:
// no app and no list. Usable on any one thread.
class X11MeetingWindowSource final : public MeetingWindowSource {
public:
    explicit X11MeetingWindowSource(const QString &display);

    QList<MeetingDetectionRunningApp> runningApplications() override;
    std::optional<QList<MeetingDetectionWindowInfo>> windowList() override;
    bool canReadWindowStates() override;
    std::optional<QHash<QString, bool>> minimizedStates(qint64 pid) override;

    struct Client {
        MeetingDetectionWindowInfo info;
        QString instanceName;
        QString className;
        bool hasClass = false;
        bool minimized = false;
    };

private:
    bool m_connected = false;
    std::optional<QList<Client>> m_clients;
};

} // namespace nolk
