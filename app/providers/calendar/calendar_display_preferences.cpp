/*
 * Keeps the week start and the lunar switch in a notifier and syncs them with the calendar
 * service. Building it gives the defaults and starts a fetch; a setter changes the state first,
 * then sends its one field. Both requests run in static coroutines that test ref.isAlive() after
 * the wait, before they touch the notifier. The counts in m_sets decide, field by field, whether a
 * late answer may still write.
 */
#include "app/providers/calendar/calendar_display_preferences.h"

#include "app/providers/app_providers.h"
#include "app/providers/auth_state_provider.h"
#include "app/services/auth/auth_service.h"
#include "app/services/calendar/calendar_date_format.h"
#include "app/services/calendar/calendar_service.h"
#include "runtime/async/spawn.h"

using namespace Qt::StringLiterals;

namespace nolk {

const Provider<bool> calendarEffectiveShowLunarProvider {QStringLiteral("calendarEffectiveShowLunarProvider"),
                                                         calendarEffectiveShowLunar};

const NotifierProvider<CalendarDisplayPreferencesNotifier> calendarDisplayPreferencesProvider {
    QStringLiteral("calendarDisplayPreferencesProvider")};

namespace {

constexpr QStringView kCalendarPreferencesTag = u"CalendarPreferences";

// Null without a session, which callers take as nothing to fetch or store. The calling coroutine
// holds the service, so it lives through the request.
std::shared_ptr<CalendarService> calendarServiceOf(const Ref &ref)
{
    std::shared_ptr<AuthService> auth = ref.read(authServiceProvider);
    if (!auth || !auth->session())
        return nullptr;
    return std::make_shared<CalendarService>(std::move(auth));
}

} // namespace

QJsonObject CalendarDisplayPreferences::toJson() const
{
    return {{u"firstDayOfWeek"_s, firstDayOfWeek}, {u"showLunarCalendar"_s, showLunarCalendar}};
}

CalendarDisplayPreferences CalendarDisplayPreferences::fromServer(const CalendarSchedulePreference &preference)
{
    return {preference.firstDayOfWeek, preference.showLunarCalendar};
}

CalendarDisplayPreferences CalendarDisplayPreferencesNotifier::build(Ref &ref)
{
    // A new user starts from the defaults until their own copy arrives.
    ref.watchSelect(authStateProvider, [](const AuthState &state) { return state.userId; });
    // Cleared before hydrate(), which would otherwise return at once when build runs again for
    // another user.
    m_hydrated = false;
    spawn(kCalendarPreferencesTag, u"calendar preference hydration"_s, hydrate());
    return CalendarDisplayPreferences {};
}

// The flag goes up before the request is out, so a second call, such as the one from the calendar
// page's start(), gets a finished task. A failure leaves it up until the next build.
QCoro::Task<> CalendarDisplayPreferencesNotifier::hydrate()
{
    if (m_hydrated)
        return []() -> QCoro::Task<> { co_return; }();
    m_hydrated = true;
    return hydrateIn(this, ref(), m_sets);
}

QCoro::Task<> CalendarDisplayPreferencesNotifier::hydrateIn(CalendarDisplayPreferencesNotifier *self, Ref ref,
                                                            SetCounts atStart)
{
    const std::shared_ptr<CalendarService> service = calendarServiceOf(ref);
    if (!service)
        co_return;
    QCoro::Task<CalendarPreferenceResult> fetching = service->fetchSchedulePreference();
    const CalendarPreferenceResult result = co_await std::move(fetching);
    if (!ref.isAlive() || !result.preference)
        co_return;
    // What the user set meanwhile is newer than the server's copy.
    CalendarDisplayPreferences next = CalendarDisplayPreferences::fromServer(*result.preference);
    const CalendarDisplayPreferences &now = self->state();
    // Example: the lunar switch is set during the fetch, so its count goes from 0 to 1 and the
    // user's value stays; the week start, still at 0, takes the server's.
    if (self->m_sets.weekStart != atStart.weekStart)
        next.firstDayOfWeek = now.firstDayOfWeek;
    if (self->m_sets.lunar != atStart.lunar)
        next.showLunarCalendar = now.showLunarCalendar;
    self->setState(next);
}

QCoro::Task<std::optional<QString>> CalendarDisplayPreferencesNotifier::setFirstDayOfWeek(int value)
{
    CalendarDisplayPreferences before = state();
    CalendarDisplayPreferences next = before;
    next.firstDayOfWeek = value;
    setState(next);
    // store() reads the value to send from the state, so setState comes first. The raised count
    // marks this change as the field's latest.
    return store(this, ref(), weekStart, std::move(before), ++setsOf(weekStart));
}

QCoro::Task<std::optional<QString>> CalendarDisplayPreferencesNotifier::setShowLunarCalendar(bool value)
{
    CalendarDisplayPreferences before = state();
    CalendarDisplayPreferences next = before;
    next.showLunarCalendar = value;
    setState(next);
    return store(this, ref(), lunar, std::move(before), ++setsOf(lunar));
}

QCoro::Task<std::optional<QString>> CalendarDisplayPreferencesNotifier::store(CalendarDisplayPreferencesNotifier *self,
                                                                              Ref ref, Field field,
                                                                              CalendarDisplayPreferences before,
                                                                              quint64 set)
{
    const std::shared_ptr<CalendarService> service = calendarServiceOf(ref);
    if (!service)
        co_return std::nullopt;
    const CalendarDisplayPreferences sent = self->state();
    // A stored 0 goes out as 7, anything else as 1. The field that was not set is passed as
    // nullopt.
    QCoro::Task<CalendarPreferenceResult> storing = field == weekStart
        ? service->updateSchedulePreference(sent.firstDayOfWeek == 0 ? 7 : 1, std::nullopt)
        : service->updateSchedulePreference(std::nullopt, sent.showLunarCalendar);
    const CalendarPreferenceResult result = co_await std::move(storing);
    if (!result.errorMessage)
        co_return std::nullopt;
    // The server keeps its old value: so does the view, unless the user set the field again.
    if (ref.isAlive() && self->setsOf(field) == set) {
        // Built from the current state and not from before, so a change to the other field during
        // the wait is kept.
        CalendarDisplayPreferences reverted = self->state();
        if (field == weekStart)
            reverted.firstDayOfWeek = before.firstDayOfWeek;
        else
            reverted.showLunarCalendar = before.showLunarCalendar;
        self->setState(reverted);
    }
    co_return result.errorMessage;
}

bool calendarEffectiveShowLunar(Ref &ref)
{
    // With the preference off, the locale is not watched: the answer is false for any locale, and
    // switching the preference on runs this again.
    return ref.watch(calendarDisplayPreferencesProvider).showLunarCalendar
        && calendarLocaleTagSupportsLunarDisplay(ref.watch(localeProvider));
}

} // namespace nolk
