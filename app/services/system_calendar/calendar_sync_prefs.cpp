/*
 * Keeps each user's calendar sync switches, calendar list and last sync time in the preferences
 * store, under keys made from a name and the user id. Readers turn missing or unreadable values
 * into off or an empty list. Writing and migration trim the user id, do nothing when it is blank,
 * and await each store operation before starting the next. Migration copies old global values to
 * the user's keys, then sets a marker, then removes the globals. The store is passed in by
 * reference and must outlive the tasks that use it.
 */
#include "app/services/system_calendar/calendar_sync_prefs.h"

#include "runtime/prefs/preferences_store.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonParseError>

#include <array>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// These names serve twice: bare as the old global keys, and as the first part of the per-user
// keys. Changing one would lose touch with values already stored under it.
constexpr QStringView kSystemEnabled = u"calendarSyncEnabled";
constexpr QStringView kGoogleEnabled = u"googleCalendarSyncEnabled";
constexpr QStringView kOutlookEnabled = u"outlookCalendarSyncEnabled";
constexpr QStringView kSystemCalendars = u"calendarSystemCalendarsJson";
constexpr QStringView kLastSyncTime = u"nolk.desktop.calendar.last_sync_time";
// The bare names that clearLegacyKeys removes. Per-user keys carry a suffix, so removing these
// leaves them alone.
constexpr std::array<QStringView, 5> kLegacyKeys {kSystemEnabled, kGoogleEnabled, kOutlookEnabled, kSystemCalendars,
                                                  kLastSyncTime};

// For user 42 the system switch is stored under "calendarSyncEnabled.42". The id is used as given;
// write and migrateLegacyIfNeeded trim it first, so readers need the trimmed id to find the same
// key.
QString calendarPrefsKey(QStringView name, const QString &userId)
{
    return name + u'.' + userId;
}

QCoro::Task<> calendarPrefsCopyLegacyBool(PreferencesStore &store, QStringView legacy, QString target)
{
    const QString key = legacy.toString();
    // A value the user already has is never overwritten by the global one. With no global value
    // nothing is written, and the switch goes on reading as off.
    if (store.contains(target) || !store.contains(key))
        co_return;
    QCoro::Task<bool> writing = store.setBool(std::move(target), store.getBool(key).value_or(false));
    co_await std::move(writing);
}

} // namespace

QString CalendarSyncPrefs::systemEnabledKey(const QString &userId)
{
    return calendarPrefsKey(kSystemEnabled, userId);
}

QString CalendarSyncPrefs::googleEnabledKey(const QString &userId)
{
    return calendarPrefsKey(kGoogleEnabled, userId);
}

QString CalendarSyncPrefs::outlookEnabledKey(const QString &userId)
{
    return calendarPrefsKey(kOutlookEnabled, userId);
}

QString CalendarSyncPrefs::systemCalendarsKey(const QString &userId)
{
    return calendarPrefsKey(kSystemCalendars, userId);
}

QString CalendarSyncPrefs::lastSyncTimeKey(const QString &userId)
{
    return calendarPrefsKey(kLastSyncTime, userId);
}

QString CalendarSyncPrefs::migratedMarker(const QString &userId)
{
    // The version is part of the key, so raising it would make the migration run again for every
    // user.
    return u"calendarSyncPrefsMigrated.v1."_s + userId;
}

bool CalendarSyncPrefs::systemEnabled(const PreferencesStore &store, const QString &userId)
{
    return store.getBool(systemEnabledKey(userId)).value_or(false);
}

bool CalendarSyncPrefs::googleEnabled(const PreferencesStore &store, const QString &userId)
{
    return store.getBool(googleEnabledKey(userId)).value_or(false);
}

bool CalendarSyncPrefs::outlookEnabled(const PreferencesStore &store, const QString &userId)
{
    return store.getBool(outlookEnabledKey(userId)).value_or(false);
}

QList<SystemCalendarListItem> CalendarSyncPrefs::readSystemCalendars(const PreferencesStore &store,
                                                                     const QString &userId)
{
    const QString text = store.getString(systemCalendarsKey(userId)).value_or(QString());
    if (text.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    QList<SystemCalendarListItem> calendars;
    for (const QJsonValue &entry : document.array()) {
        // Bad entries are treated in two ways: one that is not an object, or has an empty id, is
        // skipped, but an object that fromJson rejects empties the whole result. So a good entry
        // followed by 5 gives one calendar, and a good entry followed by a rejected object gives
        // none.
        if (!entry.isObject())
            continue;
        const std::optional<SystemCalendarListItem> item
            = SystemCalendarListItem::fromJson(entry.toObject().toVariantMap());
        if (!item)
            return {};
        if (!item->id.isEmpty())
            calendars.append(*item);
    }
    return calendars;
}

QCoro::Task<> CalendarSyncPrefs::write(PreferencesStore &store, QString userId, bool systemEnabled, bool googleEnabled,
                                       bool outlookEnabled, std::optional<QList<SystemCalendarListItem>> calendars)
{
    const QString id = userId.trimmed();
    if (id.isEmpty())
        co_return;
    // Tasks built apart from their co_await: GCC 12 destroys temporaries in its operand twice.
    QCoro::Task<bool> system = store.setBool(systemEnabledKey(id), systemEnabled);
    co_await std::move(system);
    QCoro::Task<bool> google = store.setBool(googleEnabledKey(id), googleEnabled);
    co_await std::move(google);
    QCoro::Task<bool> outlook = store.setBool(outlookEnabledKey(id), outlookEnabled);
    co_await std::move(outlook);
    // No list and an empty list differ: none leaves the stored calendars alone, while an empty
    // list overwrites them with "[]".
    if (!calendars)
        co_return;
    QByteArray json = QByteArrayLiteral("[");
    for (const SystemCalendarListItem &item : *calendars) {
        // A size above 1 means an item already follows the bracket. The first item is added at
        // size 1 without a comma, the second gets one, giving "[a,b]", and no comma is left at the
        // end.
        if (json.size() > 1)
            json += ',';
        json += item.toJson().toJson();
    }
    json += ']';
    QCoro::Task<bool> list = store.setString(systemCalendarsKey(id), QString::fromUtf8(json));
    co_await std::move(list);
}

// Safe to repeat until the marker is set: if a run stops halfway, the next one skips the keys
// already copied and fills in the rest. A later user finds no global values and only gets the
// marker.
QCoro::Task<> CalendarSyncPrefs::migrateLegacyIfNeeded(PreferencesStore &store, QString userId)
{
    const QString id = userId.trimmed();
    if (id.isEmpty() || store.getBool(migratedMarker(id)).value_or(false))
        co_return;
    QCoro::Task<> system = calendarPrefsCopyLegacyBool(store, kSystemEnabled, systemEnabledKey(id));
    co_await std::move(system);
    QCoro::Task<> google = calendarPrefsCopyLegacyBool(store, kGoogleEnabled, googleEnabledKey(id));
    co_await std::move(google);
    QCoro::Task<> outlook = calendarPrefsCopyLegacyBool(store, kOutlookEnabled, outlookEnabledKey(id));
    co_await std::move(outlook);
    const QString legacyCalendars = store.getString(kSystemCalendars.toString()).value_or(QString());
    // Empty legacy text is not copied, as it would read as an empty list anyway.
    if (!store.contains(systemCalendarsKey(id)) && !legacyCalendars.isEmpty()) {
        QCoro::Task<bool> calendars = store.setString(systemCalendarsKey(id), legacyCalendars);
        co_await std::move(calendars);
    }
    const QString legacySync = kLastSyncTime.toString();
    if (!store.contains(lastSyncTimeKey(id)) && store.contains(legacySync)) {
        QCoro::Task<bool> mark = store.setInt(lastSyncTimeKey(id), store.getInt(legacySync).value_or(0));
        co_await std::move(mark);
    }
    // Set only after the copies; set earlier, an interrupted run would count as done and the
    // remaining values would never be taken over.
    QCoro::Task<bool> marker = store.setBool(migratedMarker(id), true);
    co_await std::move(marker);
    // Must come last, because the global values are the source of the copies. They are removed
    // even when the user already had values of their own and nothing was copied.
    QCoro::Task<> clearing = clearLegacyKeys(store);
    co_await std::move(clearing);
}

QCoro::Task<> CalendarSyncPrefs::clearLegacyKeys(PreferencesStore &store)
{
    for (QStringView key : kLegacyKeys) {
        QCoro::Task<bool> removing = store.remove(key.toString());
        co_await std::move(removing);
    }
}

} // namespace nolk
