#pragma once

#include "app/services/calendar/calendar_entry_draft.h"
#include "runtime/state/notifier_provider.h"
#include "runtime/state/provider.h"

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

// The week start and the lunar switch of the calendar views.
struct CalendarDisplayPreferences {
    int firstDayOfWeek = 0; // as the server keeps it: 0 Sunday, 1 Monday
    bool showLunarCalendar = false;

    // The ISO weekday views start their weeks on: 7 for a stored 0, else 1.
    int firstWeekday() const { return firstDayOfWeek == 0 ? 7 : 1; }
    QJsonObject toJson() const;
    static CalendarDisplayPreferences fromServer(const CalendarSchedulePreference &preference);

    friend bool operator==(const CalendarDisplayPreferences &, const CalendarDisplayPreferences &) = default;
};

// The signed-in user's preferences: the defaults at once, then the server's
// copy. A setter applies its value at once and stores it; a value set while
// the server's copy is on its way is not undone by it, and a value the
// server refused goes back to what it was.
class CalendarDisplayPreferencesNotifier : public Notifier<CalendarDisplayPreferences> {
public:
    CalendarDisplayPreferences build(Ref &ref) override;

    // Once per user; silent on every failure.
    [[nodiscard]] QCoro::Task<> hydrate();
    // value 0 (Sunday) or 1 (Monday). None when stored, else the text to show.
    [[nodiscard]] QCoro::Task<std::optional<QString>> setFirstDayOfWeek(int value);
    [[nodiscard]] QCoro::Task<std::optional<QString>> setShowLunarCalendar(bool value);

private:
    enum Field { weekStart = 0, lunar = 1 };
    struct SetCounts {
        quint64 weekStart = 0;
        quint64 lunar = 0;
    };
    [[nodiscard]] static QCoro::Task<> hydrateIn(CalendarDisplayPreferencesNotifier *self, Ref ref, SetCounts atStart);
    [[nodiscard]] static QCoro::Task<std::optional<QString>> store(CalendarDisplayPreferencesNotifier *self, Ref ref,
                                                                   Field field, CalendarDisplayPreferences before,
                                                                   quint64 set);
    quint64 &setsOf(Field field) { return field == weekStart ? m_sets.weekStart : m_sets.lunar; }

    bool m_hydrated = false;
    // How often each field was set, to tell what changed while a request was out.
    SetCounts m_sets;
};

extern const NotifierProvider<CalendarDisplayPreferencesNotifier> calendarDisplayPreferencesProvider;

// Lunar labels: the preference is on and the UI is Chinese.
bool calendarEffectiveShowLunar(Ref &ref);
extern const Provider<bool> calendarEffectiveShowLunarProvider;

} // namespace nolk
