#pragma once

#include "app/common/channels/channel_names.h"

#include <QtCore/QObject>
#include <QtCore/QStringView>
#include <QtDBus/QDBusConnection>

#include <memory>
#include <optional>

namespace nolk {

class BinaryMessenger;
class MethodChannel;

// Tells one engine's application library when the computer goes to sleep
// or wakes (logind's PrepareForSleep), when the screen locks or unlocks (the
// screen saver's ActiveChanged) and when the lid closes or opens (UPower's
// LidIsClosed), as the method "systemEvent" with "sleep", "wake", "locked",
// "unlocked", "lidClosed" or "lidOpened". Every engine has its own source.
class DesktopRecordingPowerEvents final : public QObject {
    Q_OBJECT

public:
    static constexpr QStringView kChannelName = kRecordingPowerEventsChannel;

    // `system` carries logind and UPower, `session` the screen saver.
    DesktopRecordingPowerEvents(BinaryMessenger &messenger, QDBusConnection system, QDBusConnection session);
    ~DesktopRecordingPowerEvents() override;

    // A source on the system's buses for the engine of `messenger`, kept for the life of the process.
    static void registerWith(BinaryMessenger &messenger);
    // The sources made so far in this process, one per engine.
    static qsizetype sourceCount();

    void emitEvent(const QString &value);

private Q_SLOTS:
    void onPrepareForSleep(bool start);
    void onScreenSaverActiveChanged(bool active);
    void onUPowerPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                   const QStringList &invalidated);

private:
    std::unique_ptr<MethodChannel> m_channel;
    // GNOME may announce one lock on both screen saver interfaces.
    std::optional<bool> m_screenLocked;
};

} // namespace nolk
