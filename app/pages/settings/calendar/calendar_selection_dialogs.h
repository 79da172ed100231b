#pragma once

#include "app/models/calendar/calendar_sync_models.h"
#include "app/models/calendar/system_calendar_list_item.h"
#include "app/services/calendar_sync/calendar_sync_state.h"

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

namespace nolk {

class S;

enum class ExternalCalendarSelectionAction { cancelled, saved, disconnect };

// The ids are those selected on Save; empty for any other action.
struct ExternalCalendarSelectionResult {
    ExternalCalendarSelectionAction action = ExternalCalendarSelectionAction::cancelled;
    QStringList calendarIds;
};

enum class SystemCalendarSelectionAction { cancelled, saved, disconnect };

// On Save the whole working list, each calendar with its final flag; else empty.
struct SystemCalendarSelectionResult {
    SystemCalendarSelectionAction action = SystemCalendarSelectionAction::cancelled;
    QList<SystemCalendarListItem> calendars;
};

enum class GoogleCalendarConnectedAction { dismissed, syncNow, disconnect };

enum class SystemCalendarSelectionGroupId { mine, subscriptions, workAccount, other };

// The text of the group header's control key.
QString systemCalendarSelectionGroupKey(SystemCalendarSelectionGroupId id);

struct SystemCalendarSelectionGroup {
    SystemCalendarSelectionGroupId id = SystemCalendarSelectionGroupId::mine;
    QString label;
    std::optional<QString> description;
    QList<SystemCalendarListItem> calendars;
};

struct SystemCalendarSelectionGrouping {
    // The non-empty groups in group order, calendars in input order.
    static QList<SystemCalendarSelectionGroup> buildGroups(const QList<SystemCalendarListItem> &calendars, const S &s);
    static std::optional<QString> mineRowDescription(const SystemCalendarListItem &item);
};

// Holidays and birthdays calendars read in the UI language whatever the store calls them.
QString localizeSystemCalendarDisplayName(const S &s, const SystemCalendarListItem &item);

// Save rules of the selection dialogs, over the working list's selected ids.
bool externalCalendarSelectionCanSave(CalendarSyncProvider provider, bool manage, const QSet<QString> &initial,
                                      const QSet<QString> &current);
bool systemCalendarSelectionCanSave(bool manage, const QSet<QString> &initial, const QSet<QString> &current);
// The description line of an external calendar's row; none when it has none.
std::optional<QString> externalCalendarDescription(CalendarSyncProvider provider, const ExternalCalendarInfo &info);

// Never empty: closing without Save or Disconnect is the cancelled result.
[[nodiscard]] QCoro::Task<ExternalCalendarSelectionResult>
showExternalCalendarSelectionDialog(QWidget *context, QList<ExternalCalendarInfo> calendars,
                                    CalendarSyncProvider provider, bool manage);
// The saved ids, else none.
[[nodiscard]] QCoro::Task<std::optional<QStringList>>
showOutlookCalendarSelectionDialog(QWidget *context, QList<ExternalCalendarInfo> calendars);
[[nodiscard]] QCoro::Task<SystemCalendarSelectionResult>
showSystemCalendarSelectionDialog(QWidget *context, QList<SystemCalendarListItem> calendars, bool manage);
[[nodiscard]] QCoro::Task<GoogleCalendarConnectedAction>
showGoogleCalendarConnectedDialog(QWidget *context, std::optional<QString> googleEmail);

} // namespace nolk
