#pragma once

#include "app/models/calendar/system_calendar_list_item.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

class PreferencesStore;

// The per-user calendar sync preferences (each key the name, a dot and the
// user id), with their one-time migration from the older global keys.
class CalendarSyncPrefs final {
public:
    CalendarSyncPrefs() = delete;

    static QString systemEnabledKey(const QString &userId);
    static QString googleEnabledKey(const QString &userId);
    static QString outlookEnabledKey(const QString &userId);
    static QString systemCalendarsKey(const QString &userId);
    static QString lastSyncTimeKey(const QString &userId);
    static QString migratedMarker(const QString &userId);

    static bool systemEnabled(const PreferencesStore &store, const QString &userId);
    static bool googleEnabled(const PreferencesStore &store, const QString &userId);
    static bool outlookEnabled(const PreferencesStore &store, const QString &userId);
    // A corrupt stored list reads as empty.
    static QList<SystemCalendarListItem> readSystemCalendars(const PreferencesStore &store, const QString &userId);

    // Nothing for a blank user id; without `calendars` the stored list stays.
    [[nodiscard]] static QCoro::Task<> write(PreferencesStore &store, QString userId, bool systemEnabled,
                                             bool googleEnabled, bool outlookEnabled,
                                             std::optional<QList<SystemCalendarListItem>> calendars = std::nullopt);
    // Once per user: the first user takes the global values over, and they go.
    [[nodiscard]] static QCoro::Task<> migrateLegacyIfNeeded(PreferencesStore &store, QString userId);
    [[nodiscard]] static QCoro::Task<> clearLegacyKeys(PreferencesStore &store);
};

} // namespace nolk
