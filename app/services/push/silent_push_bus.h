#pragma once

#include "app/models/message_center_item.h"

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace nolk {

// One server event as the app-level handlers read it. Immutable once
// published: every listener reads the same copy.
struct SilentPushEvent {
    QString kind; // "meeting", "focus", "message", "navigate", "raw", ...
    QString action; // the typed action after the kind: "file_upsert" for "action.cloud.file_upsert"
    QJsonObject params; // never null; empty when the payload had none
    QString landingPage; // the in-app route it leads to; empty for none
    bool openFromNotification = false; // the user opened the notification that carried it; always for "navigate"
    std::optional<qint64> totalUnread; // a web message's total of unread messages
    std::optional<qint64> taskCount; // a task event's count
    std::optional<MessageCenterItem> item; // the message-center item a web message describes

    friend bool operator==(const SilentPushEvent &, const SilentPushEvent &) = default;
};

// The process-wide in-app bus of server events: the dispatcher publishes on
// it, the shell and the screens listen. It keeps no history, only the last
// event and a version that grows on every publish and clear; a listener
// compares the version with the one it handled last.
// Listeners hear every publish (with the event) and every clear (with none),
// synchronously. A publish or clear made from inside a listener waits until
// every listener has heard the current one, so each listener sees each event
// once and in order.
class SilentPushBus final {
public:
    using Listener = std::function<void(const std::optional<SilentPushEvent> &)>;

    static SilentPushBus &instance();

    quint64 version() const { return m_version; }
    const std::optional<SilentPushEvent> &lastEvent() const { return m_lastEvent; }
    void publish(SilentPushEvent event);
    // Forgets the last event and bumps the version.
    void clear();
    quint64 addListener(Listener listener);
    void removeListener(quint64 id);

private:
    void deliver(std::optional<SilentPushEvent> event);
    void notify();

    quint64 m_version = 0;
    quint64 m_nextListenerId = 0;
    bool m_notifying = false;
    std::optional<SilentPushEvent> m_lastEvent;
    std::deque<std::optional<SilentPushEvent>> m_waiting;
    // Shared so that a round can hold one while the listener removes itself.
    std::map<quint64, std::shared_ptr<const Listener>> m_listeners;
    std::vector<quint64> m_round;
};

} // namespace nolk
