#pragma once

#include "app/services/push/silent_push_bus.h"

#include <QtCore/QJsonObject>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <deque>

namespace nolk {

// The one entry of every server event, from the push stream ("sse") or a
// native notification ("apns"): drops repeats of a message id, tells what
// the payload is and publishes one event on the bus. Never throws; a
// payload it cannot read is logged and dropped. One per engine.
class SilentPushDispatcher final {
public:
    static constexpr qsizetype kMaxSeenIds = 200;

    static SilentPushDispatcher &instance();
    // A dispatcher of its own, publishing on `bus`; for tests and benchmarks.
    explicit SilentPushDispatcher(SilentPushBus &bus);

    // The JSON text of a payload; anything but a JSON object is dropped.
    void dispatchMessageData(const QString &raw, const QString &source, bool openFromNotification = false);
    void dispatchPayload(const QJsonObject &payload, const QString &source, bool openFromNotification = false);
    // Forgets the message ids seen; the push stream calls it when it stops.
    void clear();

    qsizetype seenCount() const { return m_seenOrder.size(); }

private:
    // False for a repeat that must not be published again.
    bool admit(const QString &messageId, bool openFromNotification);

    SilentPushBus &m_bus;
    QSet<QString> m_seen;
    std::deque<QString> m_seenOrder;
};

} // namespace nolk
