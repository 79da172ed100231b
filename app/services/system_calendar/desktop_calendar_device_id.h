#pragma once

#include "app/services/system_calendar/desktop_system_calendar_bridge.h"

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <qcoro/qcorotask.h>

namespace nolk {

class PreferencesStore;

// The id under which this computer's system calendar is known to the
// backend: the host's keyed hash of the machine id (never the raw id), kept
// for the process and in the preferences across runs.
class DesktopCalendarDeviceId final : public SystemCalendarDeviceIdSink {
public:
    static constexpr QStringView kPreferenceKey = u"nolk.desktop.calendar.device_id";

    // The process's own, over the bridge's instance.
    static DesktopCalendarDeviceId &instance();

    explicit DesktopCalendarDeviceId(PreferencesStore &store, const DesktopSystemCalendarBridge *bridge = nullptr);

    // The id in memory, else the stored one, else the host's listing's; empty without any.
    [[nodiscard]] QCoro::Task<QString> resolve();
    // Keeps an id the host reported, replacing the stored one.
    void remember(const QString &deviceId) override;

    void setBridge(const DesktopSystemCalendarBridge *bridge) { m_bridge = bridge; }

private:
    PreferencesStore &m_store;
    const DesktopSystemCalendarBridge *m_bridge = nullptr;
    QString m_deviceId;
};

} // namespace nolk
