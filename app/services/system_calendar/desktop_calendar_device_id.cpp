/*
 * Looks the device id up from the nearest source outward: the member, then the stored preference,
 * then a listing asked of the bridge. A stored id is only copied into the member, while a reported
 * one goes through remember(), which also writes it to the preferences. When no source has an id
 * nothing is cached, so a later resolve() tries them again.
 */
#include "app/services/system_calendar/desktop_calendar_device_id.h"

#include "runtime/async/spawn.h"
#include "runtime/prefs/preferences_store.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kDeviceIdLogTag = u"DesktopCalendarDeviceId";

} // namespace

DesktopCalendarDeviceId::DesktopCalendarDeviceId(PreferencesStore &store, const DesktopSystemCalendarBridge *bridge)
    : m_store(store)
    , m_bridge(bridge)
{
}

QCoro::Task<QString> DesktopCalendarDeviceId::resolve()
{
    if (!m_deviceId.isEmpty())
        co_return m_deviceId;
    const QString stored = m_store.getString(kPreferenceKey.toString()).value_or(QString()).trimmed();
    if (!stored.isEmpty()) {
        m_deviceId = stored;
        co_return m_deviceId;
    }
    if (!m_bridge)
        co_return QString();
    QCoro::Task<std::optional<SystemCalendarListing>> listing = m_bridge->listCalendars();
    const std::optional<SystemCalendarListing> listed = co_await std::move(listing);
    const QString reported = listed ? listed->deviceId.trimmed() : QString();
    if (reported.isEmpty())
        co_return QString();
    // The bridge told remember() already; kept here too for a bridge without this sink.
    if (m_deviceId != reported)
        remember(reported);
    co_return m_deviceId;
}

void DesktopCalendarDeviceId::remember(const QString &deviceId)
{
    const QString id = deviceId.trimmed();
    if (id.isEmpty())
        return;
    // The member is set before the write is spawned, so resolve() gives the new id without waiting
    // for the store.
    m_deviceId = id;
    spawn(kDeviceIdLogTag, u"storing the calendar device id"_s, m_store.setString(kPreferenceKey.toString(), id));
}

} // namespace nolk
