#pragma once

#include "app/common/text/ordered_json.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <optional>

namespace nolk {

// One calendar of the host's system calendar, as the host lists it, the
// selection dialog edits it and the preferences keep it.
struct SystemCalendarListItem {
    QString id;
    QString name;
    bool isReadOnly = false;
    bool isDefault = false;
    qint64 color = 0; // ARGB; 0 when unknown
    QString accountName;
    QString accountType; // "Local", "Exchange", "CalDAV", "iCloud", "Subscribed", "Birthdays" or "Other"
    bool selected = false;

    // Texts take any value's text form; the flags are true only for the
    // boolean true; a colour that is not a number fails the reading.
    static std::optional<SystemCalendarListItem> fromJson(const QVariantMap &json);
    // The host's calendar map: what selectCalendars sends.
    QVariantMap toChannelMap() const;
    // The stored form, keys in the host's order.
    OrderedJsonObject toJson() const;
    // What registers the calendar with the backend.
    OrderedJsonObject toCalendarSyncRegistrationJson() const;
    SystemCalendarListItem copyWith(bool isSelected) const;

    bool operator==(const SystemCalendarListItem &) const = default;
};

} // namespace nolk
