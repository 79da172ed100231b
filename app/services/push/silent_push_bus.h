#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <functional>
#include <map>
#include <optional>

namespace nolk {

// What the app-level handlers read of a server event.
struct SilentPushEvent {
    QString kind; // "subscription", "focus", "cloud", ...
    QString action; // the typed action after the kind: "file_upsert" for "action.cloud.file_upsert"
    QJsonObject params;
    QString landingPage;
    bool openedFromNotification = false;

    friend bool operator==(const SilentPushEvent &, const SilentPushEvent &) = default;
};

// The process-wide in-app bus of server events: the push stream will publish
// on it, the shell and the app-level handlers listen.
// Listeners hear every publish (with the event) and every clear (with none).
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
    void notify(std::optional<SilentPushEvent> event);

    quint64 m_version = 0;
    quint64 m_nextListenerId = 0;
    std::optional<SilentPushEvent> m_lastEvent;
    std::map<quint64, Listener> m_listeners;
};

} // namespace nolk
