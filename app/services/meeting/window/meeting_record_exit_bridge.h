#pragma once

#include "app/common/channels/channel_names.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace nolk {

// News between record windows and the main window. A record window of this
// session reports "meeting_saved" and "meeting_exit" on the cross-window
// channel "nolk/meeting_window"; a meeting process leaves "meeting_exit.json"
// and "meeting_saved.json" in the app-group folder, which the main window
// polls every second. The main window tells the screens that listen.
class MeetingRecordExitBridge final {
public:
    static constexpr QStringView kChannelName = kMeetingWindowChannel;

    // A listener; remove it by the handle add returned.
    using Listener = std::function<void()>;
    using ListenerHandle = std::shared_ptr<Listener>;
    // Opens the purchase flow that the record window asked for after its exit;
    // false when the main window has no view to open it over.
    using FollowUp = std::function<bool(bool openPaywall, bool openRecordingPack)>;

    MeetingRecordExitBridge() = delete;

    // Once per engine, in the main window only; false when the channel was
    // refused (another window holds it).
    [[nodiscard]] static QCoro::Task<bool> registerMainWindow();

    // Listeners may be called twice for one exit (the channel and the host's
    // end-of-process report can both deliver it): they must not mind.
    static ListenerHandle addClosedListener(Listener listener);
    static void removeClosedListener(const ListenerHandle &listener);
    static ListenerHandle addSavedListener(Listener listener);
    static void removeSavedListener(const ListenerHandle &listener);
    static void notifyWindowClosedFromLifecycle();

    // The main window's views open the follow-up; without one it is only logged.
    static void setFollowUpHandler(FollowUp followUp);

    // Record window side. notifyMeetingSaved never fails.
    [[nodiscard]] static QCoro::Task<> notifyMeetingSaved(QString meetingId);
    [[nodiscard]] static QCoro::Task<bool> notifyMeetingExit(int needSave, bool openPaywall, bool openRecordingPack,
                                                             QString windowId);

    // The flag rule of the exit news: true, 1, "true" and "1" count as set.
    static bool flagFromPayload(const QVariantMap &payload, const QString &key);
};

} // namespace nolk
