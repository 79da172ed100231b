#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <optional>

namespace nolk {

// The push path's lines in the application log: errors of every stage, and
// one line for every visible system notification with a hint of what it is
// about. Nothing of it reaches the user. Credentials in a payload are
// written redacted.
class PushReceiveLog final {
public:
    static constexpr QStringView kTag = u"PushReceive";

    // "[PushReceive][error] " and the message.
    static void error(const QString &message);
    // "[PushReceive][system] channel=apns source=…" with the hint and the payload.
    static void systemNotification(bool openFromNotification, const QVariant &payload, const QString &source);

    // The line systemNotification writes, without the tag.
    static QString systemNotificationLine(bool openFromNotification, const QVariant &payload, const QString &source);
    // "action=… meetingId=…" of a notification's user info; empty when it names neither.
    static QString debugHint(const QVariant &payload);
    // The payload as the line shows it: a text as it is, else compact JSON,
    // else the value's own text form; secret values redacted.
    static QString payloadText(const QVariant &payload);
};

// The source of the last visible system notification ("open",
// "pushReceived", ...), for the sidebar's debug view. One per engine.
class SystemPushSidebarDebug final : public QObject {
    Q_OBJECT
public:
    static SystemPushSidebarDebug &instance();

    const std::optional<QString> &source() const { return m_source; }
    void record(const QVariant &payload, const QString &source);

Q_SIGNALS:
    void changed();

private:
    SystemPushSidebarDebug() = default;

    std::optional<QString> m_source;
};

} // namespace nolk
