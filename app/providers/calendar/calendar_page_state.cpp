/*
 * Holds what the calendar page shows: view, date, selected schedule and the loaded agenda, month
 * and year data. Changes run through update(), which emits changed() once at the outermost call
 * and moves the holder subscription when the query differs. load() gets the current query's data
 * from its agenda holder and applyAgendaSnapshot() puts it into the state; navigation, pushes,
 * refresh signals and window activation lead there. A coroutine can outlive the page, so it keeps
 * a copy of m_alive to test after a wait, and m_generation drops answers that a newer load has
 * overtaken.
 */
#include "app/providers/calendar/calendar_page_state.h"

#include "app/providers/calendar/calendar_agenda_providers.h"
#include "app/providers/calendar/calendar_display_preferences.h"
#include "app/providers/calendar/calendar_sync_notifier.h"
#include "app/providers/calendar/calendar_view_range.h"
#include "app/providers/shell_refresh.h"
#include "app/services/analytics/business_analytics.h"
#include "app/services/push/silent_push_ui.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"

#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>

#include <qcoro/qcorosignal.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kCalendarPageTag = u"CalendarPage";

// A coroutine with its own shared_ptr, so the repository lives until the answer is in, even if the
// page has gone by then.
QCoro::Task<CalendarScheduleResult> detailOf(std::shared_ptr<CalendarRepository> repository, QString scheduleId)
{
    QCoro::Task<CalendarScheduleResult> reading = repository->fetchScheduleDetail(std::move(scheduleId));
    co_return co_await std::move(reading);
}

QDateTime localNow()
{
    return Clock::current().now().toLocalTime();
}

std::optional<CalendarSchedule> firstWithId(const QList<CalendarSchedule> &list, const QString &scheduleId)
{
    const auto it
        = std::find_if(list.begin(), list.end(), [&](const CalendarSchedule &s) { return s.scheduleId == scheduleId; });
    return it == list.end() ? std::nullopt : std::optional<CalendarSchedule>(*it);
}

} // namespace

// The lambdas keep the container by plain pointer, so it must outlive the operations. The toast
// operations are left for the caller to fill in, and the page tests them before use;
// fetchScheduleDetail is called without such a test and must be set.
CalendarPageState::Operations CalendarPageState::Operations::of(ProviderContainer &container,
                                                                std::shared_ptr<CalendarRepository> repository)
{
    ProviderContainer *live = &container;
    Operations operations;
    operations.fetchScheduleDetail = [repository](QString id) { return detailOf(repository, std::move(id)); };
    operations.reconcile
        = [live](bool includeSync) { return live->notifier(calendarSyncProvider)->reconcile(includeSync); };
    operations.pushSystemCalendarIfEnabled
        = [live] { return live->notifier(calendarSyncProvider)->pushSystemCalendarIfEnabled(); };
    operations.syncForPullRefresh = [live](std::function<QCoro::Task<>()> reload) {
        return live->notifier(calendarSyncProvider)->syncForPullRefresh(std::move(reload));
    };
    operations.syncConnectedCalendarsAfterSave
        = [live] { return live->notifier(calendarSyncProvider)->syncConnectedCalendarsAfterSave(); };
    return operations;
}

// Members initialise in declaration order, so m_selectedDate must be declared before
// m_displayedMonth, which is worked out from it.
CalendarPageState::CalendarPageState(ProviderContainer &container, Operations operations, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_operations(std::move(operations))
    , m_selectedDate(calendarDayStart(localNow()))
    , m_displayedMonth(calendarMonthStart(m_selectedDate))
{
    m_weekStart = m_container.read(calendarDisplayPreferencesProvider).firstWeekday();
    // Every window activation counts on this desktop, a record window's too.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                onResumed();
        });
    }
}

// The flag goes down first, because closing the toast and firing the latches can run callbacks and
// resume coroutines on the spot, and these must see the page as gone.
CalendarPageState::~CalendarPageState()
{
    *m_alive = false;
    dismissOverviewToast();
    // Loads waiting for a holder end now; they find the state gone.
    const QList<std::shared_ptr<SignalLatch>> waits = std::exchange(m_waits, {});
    for (const std::shared_ptr<SignalLatch> &wait : waits)
        wait->fire();
}

// The subscriptions are made before hydration and the first load are started here, so changes
// those bring are seen. A held copy of the range fills the page before softEnter() refreshes it.
void CalendarPageState::start()
{
    BusinessAnalytics::success(u"calendar_viewed"_s);
    m_preferencesSubscription
        = m_container.listen(calendarDisplayPreferencesProvider,
                             [this](const CalendarDisplayPreferences &, const CalendarDisplayPreferences &next) {
                                 if (next.firstWeekday() == m_weekStart)
                                     return;
                                 // The new week start changes the query, so update() moves the
                                 // subscription first, and the holder asked next is the one for
                                 // the new range.
                                 update([&] { m_weekStart = next.firstWeekday(); });
                                 applyAgendaSnapshot(holderData(query()));
                             });
    m_refreshSignalSubscription
        = m_container.listen(calendarModuleRefreshSignalProvider, [this](const int &previous, const int &next) {
              if (previous != next)
                  spawn(kCalendarPageTag, u"calendar refresh"_s, reloadAgendaForCurrentView());
          });
    m_pushSignalSubscription = m_container.listen(calendarFocusSilentPushSignalProvider,
                                                  [this](const std::optional<CalendarFocusSilentPushSignal> &previous,
                                                         const std::optional<CalendarFocusSilentPushSignal> &next) {
                                                      // The sequence tells a new push from the same one
                                                      // reported again.
                                                      if (next && (!previous || previous->sequence != next->sequence))
                                                          spawn(kCalendarPageTag, u"calendar focus push"_s,
                                                                handleFocusSilentPush(next->event));
                                                  });
    spawn(kCalendarPageTag, u"calendar preferences"_s,
          m_container.notifier(calendarDisplayPreferencesProvider)->hydrate());
    watchQuery();
    // Left from an earlier visit: shown at once.
    if (std::optional<CalendarAgendaSnapshot> held = holderData(query()))
        applyAgendaSnapshot(held);
    spawn(kCalendarPageTag, u"calendar enter"_s, softEnter());
}

int CalendarPageState::weekStart() const
{
    return m_weekStart;
}

CalendarAgendaQuery CalendarPageState::query() const
{
    return {m_view, m_selectedDate, m_weekStart};
}

// Nested calls count the depth. Example: updateAndLoad() runs at depth 1 and a held copy applied
// by its load() at depth 2; the inner call returns at 1, the outer one reaches 0, and the views
// get one changed(). The subscription moves before the signal, so a slot finds the page already
// listening to its new range.
void CalendarPageState::update(const std::function<void()> &change)
{
    ++m_updateDepth;
    change();
    if (--m_updateDepth > 0)
        return;
    if (!m_watched || !(*m_watched == query()))
        watchQuery();
    Q_EMIT changed();
}

void CalendarPageState::updateAndLoad(const std::function<void()> &change, const QString &what)
{
    // The load applies a held copy of the new range at once: inside the same
    // update the views draw the new range once, not empty and then full.
    update([&] {
        change();
        watchQuery();
        spawn(kCalendarPageTag, what, load());
    });
}

// Assigning the new subscription drops the one for the previous range, so late answers for that
// range no longer arrive this way. A state without a value, such as a first load still running, is
// passed over.
void CalendarPageState::watchQuery()
{
    const CalendarAgendaQuery current = query();
    m_watched = current;
    // Reading creates the holder, which starts its disk read and fetch.
    (void)m_container.read(calendarAgendaProvider(current));
    const std::shared_ptr<bool> alive = m_alive;
    m_holderSubscription = m_container.listen(
        calendarAgendaProvider(current),
        [this, alive](const AsyncValue<CalendarAgendaSnapshot> &, const AsyncValue<CalendarAgendaSnapshot> &next) {
            if (*alive && next.value())
                applyAgendaSnapshot(next.value());
        });
}

std::optional<CalendarAgendaSnapshot> CalendarPageState::holderData(const CalendarAgendaQuery &query)
{
    CalendarAgendaNotifier *holder = m_container.notifier(calendarAgendaProvider(query));
    return holder ? holder->currentData() : std::nullopt;
}

// Suspends until the holder of this query stops loading, with data or with an error, and returns
// at once if it is not loading. The latch is listed in m_waits so that the destructor can end the
// wait.
QCoro::Task<> CalendarPageState::waitForHolder(CalendarAgendaQuery query)
{
    if (!m_container.read(calendarAgendaProvider(query)).isLoading())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const auto latch = std::make_shared<SignalLatch>();
    m_waits.append(latch);
    // The wait ends on a later turn, outside the container's listener call
    // and the latch's own signal, both of which it ends.
    ProviderSubscription subscription = m_container.listen(
        calendarAgendaProvider(query),
        [weak = std::weak_ptr<SignalLatch>(latch)](const AsyncValue<CalendarAgendaSnapshot> &,
                                                   const AsyncValue<CalendarAgendaSnapshot> &next) {
            if (next.isLoading())
                return;
            QTimer::singleShot(0, [weak] {
                // The latch is held weakly: if the wait has ended before this turn comes, it may
                // be gone and nothing is fired.
                if (const std::shared_ptr<SignalLatch> held = weak.lock())
                    held->fire();
            });
        });
    // qCoro waits for the next emission, so awaiting a latch that has already fired would never
    // resume.
    if (!latch->isFired())
        co_await qCoro(latch.get(), &SignalLatch::fired);
    if (*alive)
        m_waits.removeOne(latch);
}

// With a held copy the page shows that first and reads the holder again after its refresh; without
// one it waits for the holder's first fetch. forceNetwork is handed to the refresh in the first
// case and adds a refresh after the wait in the second.
QCoro::Task<> CalendarPageState::load(bool forceNetwork)
{
    const std::shared_ptr<bool> alive = m_alive;
    // Example: load 4 waits while the user moves on and load 5 starts. When 4 resumes,
    // m_generation is 5 and it applies nothing more.
    const int generation = ++m_generation;
    const CalendarAgendaQuery current = query();
    const auto stillCurrent = [&] { return *alive && generation == m_generation; };
    if (std::optional<CalendarAgendaSnapshot> cached = holderData(current)) {
        applyAgendaSnapshot(cached);
        QCoro::Task<> refreshing = m_container.notifier(calendarAgendaProvider(current))->refreshSilently(forceNetwork);
        co_await std::move(refreshing);
        if (stillCurrent())
            applyAgendaSnapshot(holderData(current));
        co_return;
    }
    QCoro::Task<> waiting = waitForHolder(current);
    co_await std::move(waiting);
    if (!stillCurrent())
        co_return;
    applyAgendaSnapshot(holderData(current));
    if (!forceNetwork)
        co_return;
    // A failed first fetch without a disk copy is tried once more.
    QCoro::Task<> refreshing = m_container.notifier(calendarAgendaProvider(current))->refreshSilently(true);
    co_await std::move(refreshing);
    if (stillCurrent())
        applyAgendaSnapshot(holderData(current));
}

// Parts absent from the snapshot keep their current value, so an answer with month days alone
// leaves the agenda as it is. A snapshot with an error, or with no part at all, counts as failed:
// its parts are not used, earlier data stays on show, and an unset agenda becomes an empty one.
void CalendarPageState::applyAgendaSnapshot(const std::optional<CalendarAgendaSnapshot> &snapshot)
{
    if (!snapshot)
        return;
    const bool failed
        = snapshot->errorMessage.has_value() || (!snapshot->agenda && !snapshot->monthDays && !snapshot->yearBusy);
    update([&] {
        if (failed) {
            if (!m_agenda)
                m_agenda = CalendarAgenda {};
        } else {
            if (snapshot->agenda)
                m_agenda = snapshot->agenda;
            if (snapshot->monthDays)
                m_monthDays = *snapshot->monthDays;
            if (snapshot->yearBusy)
                m_yearBusy = *snapshot->yearBusy;
        }
        autoSelectDayEvent();
    });
    if (failed)
        showOverviewSyncFailedToast();
    else
        dismissOverviewToast();
}

// Fills an empty selection for the open day drawer: the schedule running now, else the next to
// start, else the first by start time. With 09:00 to 10:00, 10:00 to 11:00 and 14:00 to 15:00, a
// clock of 10:30 gives the second, 11:00 the third, since the end is exclusive, and 16:00 the
// first. It sets m_selected without a signal, so callers run it inside an update.
void CalendarPageState::autoSelectDayEvent()
{
    if (m_view != CalendarRangeView::day || !m_drawerFlag || m_selected || !m_agenda)
        return;
    QList<CalendarSchedule> candidates;
    for (const QList<CalendarSchedule> *list : {&m_agenda->dailyScheduleList, &m_agenda->scheduleList})
        for (const CalendarSchedule &s : *list)
            if (scheduleOverlapsDay(s, m_selectedDate))
                candidates.append(s);
    if (candidates.isEmpty())
        return;
    // Stable, so at equal start times the daily list, appended first, stays ahead of the timed
    // one.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const CalendarSchedule &a, const CalendarSchedule &b) { return a.startTime < b.startTime; });
    const QDateTime now = localNow();
    const CalendarSchedule *running = nullptr;
    const CalendarSchedule *next = nullptr;
    // Schedules marked isDaily are passed over here and can be chosen just by the fallback to the
    // first candidate. The pointers refer into candidates, which must not change from here on.
    for (const CalendarSchedule &s : std::as_const(candidates)) {
        if (s.isDaily)
            continue;
        const std::optional<CalendarScheduleDaySegment> segment = scheduleDaySegment(s, m_selectedDate);
        if (!segment)
            continue;
        if (!running && segment->start <= now && now < segment->end)
            running = &s;
        if (!next && segment->start > now)
            next = &s;
    }
    m_selected = running ? *running : next ? *next : candidates.first();
}

// A filled m_overviewToast means the toast is up, so repeated failures do not stack. Both
// callbacks may be called after the page has gone, so they test their copy of m_alive first.
void CalendarPageState::showOverviewSyncFailedToast()
{
    if (m_overviewToast || !m_operations.showOverviewSyncFailed)
        return;
    const std::shared_ptr<bool> alive = m_alive;
    auto retry = [this, alive] {
        if (*alive)
            spawn(kCalendarPageTag, u"calendar retry"_s, load());
    };
    auto dismissed = [this, alive] {
        if (*alive)
            m_overviewToast = {};
    };
    std::function<void()> dismiss = m_operations.showOverviewSyncFailed(std::move(retry), std::move(dismissed));
    if (*alive)
        m_overviewToast = std::move(dismiss);
}

void CalendarPageState::dismissOverviewToast()
{
    // The member is emptied before the call: if closing the toast runs the dismissed callback,
    // that clears the member too and would destroy the function while it runs.
    if (std::function<void()> dismiss = std::exchange(m_overviewToast, {}))
        dismiss();
}

// The steps run one after the other: load the page, reconcile, then push to the system calendar.
// The page can go during a wait, hence the tests in between.
QCoro::Task<> CalendarPageState::softEnter()
{
    const std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<> loading = load();
    co_await std::move(loading);
    if (!*alive || !m_operations.reconcile)
        co_return;
    QCoro::Task<> reconciling = m_operations.reconcile(false);
    co_await std::move(reconciling);
    if (!*alive)
        co_return;
    QCoro::Task<> pushing = syncSystemCalendarThenReloadIfNeeded();
    co_await std::move(pushing);
}

QCoro::Task<> CalendarPageState::syncSystemCalendarThenReloadIfNeeded()
{
    if (!m_operations.pushSystemCalendarIfEnabled)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<std::optional<SystemCalendarPushResult>> pushing = m_operations.pushSystemCalendarIfEnabled();
    const std::optional<SystemCalendarPushResult> pushed = co_await std::move(pushing);
    // No result, or a code other than 0, ends here; a push with code 0 is followed by a forced
    // load.
    if (!*alive || !pushed || pushed->code != 0)
        co_return;
    QCoro::Task<> loading = load(true);
    co_await std::move(loading);
}

QCoro::Task<> CalendarPageState::reloadAgendaForCurrentView()
{
    const std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<> loading = load();
    co_await std::move(loading);
    if (!*alive)
        co_return;
    QCoro::Task<> pushing = syncSystemCalendarThenReloadIfNeeded();
    co_await std::move(pushing);
}

void CalendarPageState::onResumed()
{
    // Activations during a running load share one flag, so three of them lead to a single further
    // round.
    if (m_resumeRunning) {
        m_resumePending = true;
        return;
    }
    spawn(kCalendarPageTag, u"calendar resume"_s, resumeLoads());
}

QCoro::Task<> CalendarPageState::resumeLoads()
{
    const std::shared_ptr<bool> alive = m_alive;
    m_resumeRunning = true;
    do {
        // Cleared before the load, so an activation during the wait sets it again and asks for
        // another round. Nothing suspends between the loop's last test and the clearing of
        // m_resumeRunning, so no activation is lost there.
        m_resumePending = false;
        QCoro::Task<> loading = load();
        co_await std::move(loading);
        if (!*alive)
            co_return;
    } while (m_resumePending);
    m_resumeRunning = false;
}

namespace {

// A free function, because a coroutine's parameters are copied into its frame. A capturing lambda
// coroutine would read its captures from the closure, which may be destroyed before it resumes.
QCoro::Task<> forcedReload(std::shared_ptr<bool> alive, CalendarPageState *state)
{
    if (!*alive)
        co_return;
    QCoro::Task<> loading = state->load(true);
    co_await std::move(loading);
}

} // namespace

// The sync is handed a forced reload to call, and whatever it reports, a forced load follows here.
// A failed sync shows the pending toast with false; finishCreate() passes true.
QCoro::Task<> CalendarPageState::pullToRefresh()
{
    const std::shared_ptr<bool> alive = m_alive;
    if (m_operations.syncForPullRefresh) {
        QCoro::Task<bool> syncing
            = m_operations.syncForPullRefresh([alive, this] { return forcedReload(alive, this); });
        const bool synced = co_await std::move(syncing);
        if (!*alive)
            co_return;
        if (!synced && m_operations.showSyncPendingFailed)
            m_operations.showSyncPendingFailed(false);
    }
    QCoro::Task<> loading = load(true);
    co_await std::move(loading);
}

// A deletion ends early: a schedule on view is removed through its holder, while one not on view
// may still be the selected one, so just the selection is cleared. Other actions may reload the
// range and then read the open schedule again.
QCoro::Task<> CalendarPageState::handleFocusSilentPush(SilentPushEvent event)
{
    const std::shared_ptr<bool> alive = m_alive;
    const std::optional<QString> id = focusScheduleIdFromParams(event.params);
    if (event.action == u"deleted"_s) {
        if (!id)
            co_return;
        if (scheduleIdVisibleInCurrentView(*id))
            spawn(kCalendarPageTag, u"calendar push delete"_s, applySilentScheduleDeleted(*id));
        else
            clearSelectionOf(*id);
        co_return;
    }
    const bool visible = id && scheduleIdVisibleInCurrentView(*id);
    if (shouldRefreshCalendarAgendaForFocusSilentPush(m_weekStart, event.params, m_view, visible, m_selectedDate)) {
        QCoro::Task<> loading = load(true);
        co_await std::move(loading);
        if (!*alive)
            co_return;
    }
    // Tested after the load, as the selection can change during that wait.
    if (id && m_selected && m_selected->scheduleId == *id) {
        QCoro::Task<> refreshing = refreshOpenScheduleDetailFromSilentPush(*id);
        co_await std::move(refreshing);
    }
}

QCoro::Task<> CalendarPageState::refreshOpenScheduleDetailFromSilentPush(QString scheduleId)
{
    const std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<CalendarScheduleResult> reading = m_operations.fetchScheduleDetail(scheduleId);
    const CalendarScheduleResult read = co_await std::move(reading);
    if (!*alive)
        co_return;
    // Closed or deleted while it was read: a late answer opens nothing again.
    if (!m_selected || m_selected->scheduleId != scheduleId)
        co_return;
    if (!read.schedule) {
        clearSelectionOf(scheduleId);
        co_return;
    }
    // The raised revision marks the selection as replaced by a newly read copy, which the
    // unchanged id would not show.
    update([&] {
        m_selected = read.schedule;
        ++m_detailRevision;
    });
}

// The holder removes the schedule and the page takes over its snapshot, instead of editing its own
// lists. The result of the removal is not used: the selection is cleared either way.
QCoro::Task<> CalendarPageState::applySilentScheduleDeleted(QString scheduleId)
{
    const std::shared_ptr<bool> alive = m_alive;
    const CalendarAgendaQuery current = query();
    QCoro::Task<bool> removing
        = m_container.notifier(calendarAgendaProvider(current))->applySilentScheduleDeleted(scheduleId);
    co_await std::move(removing);
    if (!*alive)
        co_return;
    applyAgendaSnapshot(holderData(current));
    clearSelectionOf(scheduleId);
}

// Looks in the data kept for the current view: both agenda lists for day and week, the day
// summaries for month. The year view is not searched and gives false.
bool CalendarPageState::scheduleIdVisibleInCurrentView(const QString &scheduleId) const
{
    switch (m_view) {
    case CalendarRangeView::day:
    case CalendarRangeView::week:
        return m_agenda
            && (firstWithId(m_agenda->dailyScheduleList, scheduleId)
                || firstWithId(m_agenda->scheduleList, scheduleId));
    case CalendarRangeView::month:
        return std::any_of(m_monthDays.begin(), m_monthDays.end(), [&](const CalendarMonthDaySummary &day) {
            return std::any_of(day.items.begin(), day.items.end(),
                               [&](const CalendarMonthDayItem &item) { return item.scheduleId == scheduleId; });
        });
    case CalendarRangeView::year: break;
    }
    return false;
}

// Does nothing if another schedule is selected by now. In the day view the drawer flag goes down
// too; left up, autoSelectDayEvent() could pick a replacement with the next snapshot.
void CalendarPageState::clearSelectionOf(const QString &scheduleId)
{
    if (!m_selected || m_selected->scheduleId != scheduleId)
        return;
    update([&] {
        m_selected.reset();
        if (m_view == CalendarRangeView::day)
            m_drawerFlag = false;
    });
}

// The search order matters if an id is in both lists: the first list wins.
std::optional<CalendarSchedule> CalendarPageState::agendaCopyOf(const QString &scheduleId, bool timedFirst) const
{
    if (!m_agenda)
        return std::nullopt;
    const QList<CalendarSchedule> &first = timedFirst ? m_agenda->scheduleList : m_agenda->dailyScheduleList;
    const QList<CalendarSchedule> &second = timedFirst ? m_agenda->dailyScheduleList : m_agenda->scheduleList;
    if (std::optional<CalendarSchedule> found = firstWithId(first, scheduleId))
        return found;
    return firstWithId(second, scheduleId);
}

// --- navigation ---

void CalendarPageState::chooseDate(const QDateTime &date)
{
    // load() is called when the new day lies outside the range on the page. In the month view,
    // going from 3 to 20 May is a plain update, from 3 May to 1 June a reload. The day and year
    // views reload for any different day.
    const QDateTime day = calendarDayStart(date);
    const bool dayChanged = day.date() != m_selectedDate.date();
    const bool sameMonth = m_view == CalendarRangeView::month && day.date().year() == m_selectedDate.date().year()
        && day.date().month() == m_selectedDate.date().month();
    const bool sameWeek = m_view == CalendarRangeView::week
        && calendarWeekStart(day, m_weekStart) == calendarWeekStart(m_selectedDate, m_weekStart);
    const bool reload = dayChanged && !sameMonth && !sameWeek;
    const auto change = [&] {
        m_selectedDate = day;
        m_displayedMonth = calendarMonthStart(day);
        m_pickerOpen = false;
        // In the day view a schedule kept from the old day would block the automatic choice for
        // the new one.
        if (dayChanged && m_view == CalendarRangeView::day)
            m_selected.reset();
        if (reload)
            m_agenda.reset();
        if (dayChanged && !reload)
            autoSelectDayEvent();
    };
    if (reload)
        updateAndLoad(change, u"calendar date"_s);
    else
        update(change);
}

// The sign of delta alone counts: -1 and -3 both go back 7 days, and 0 goes forward like 1. The
// selection is cleared here because chooseDate() does so just in the day view.
void CalendarPageState::shiftWeek(int delta)
{
    const QDateTime day = calendarDaysAway(m_selectedDate, delta < 0 ? -7 : 7);
    update([&] { m_selected.reset(); });
    chooseDate(day);
}

// View and drawer flag are set before load() runs, since a held copy applied there can select a
// schedule at once and needs both. The old view's data is cleared so that it is not shown under
// the new range.
void CalendarPageState::changeRange(CalendarRangeView view)
{
    if (view == m_view)
        return;
    updateAndLoad(
        [&] {
            m_view = view;
            m_pickerOpen = false;
            m_agenda.reset();
            m_monthDays.clear();
            m_yearBusy = {};
            m_displayedMonth = calendarMonthStart(m_selectedDate);
            switch (view) {
            case CalendarRangeView::month:
            case CalendarRangeView::year:
            case CalendarRangeView::week:
                m_selected.reset();
                m_drawerFlag = false;
                break;
            case CalendarRangeView::day:
                // A selection kept from the week view stays.
                m_drawerFlag = true;
                break;
            }
        },
        u"calendar range"_s);
}

void CalendarPageState::togglePeriodPicker()
{
    update([&] {
        m_pickerOpen = !m_pickerOpen;
        if (m_pickerOpen)
            m_displayedMonth = calendarMonthStart(m_selectedDate);
    });
}

void CalendarPageState::closePeriodPicker()
{
    if (m_pickerOpen)
        update([&] { m_pickerOpen = false; });
}

// The year comes from the displayed month, the day from the selected date: with 2025 displayed and
// 14 March 2024 selected, month 6 gives 14 June 2025.
void CalendarPageState::selectPeriodMonth(int month)
{
    chooseDate(calendarClampedDate(m_displayedMonth.date().year(), month, m_selectedDate.date().day()));
}

// Outside the year view this moves the displayed month alone and loads nothing, as the query stays
// the same. In the year view the selected date follows, the old busy data is dropped and a load
// starts.
void CalendarPageState::changeDisplayedYear(int year)
{
    const bool yearView = m_view == CalendarRangeView::year;
    update([&] {
        const int month = m_displayedMonth.date().month();
        m_displayedMonth = calendarClampedDate(year, month, 1);
        if (yearView) {
            m_selectedDate = calendarClampedDate(year, month, m_selectedDate.date().day());
            m_yearBusy = {};
        }
    });
    if (yearView)
        spawn(kCalendarPageTag, u"calendar year"_s, load());
}

void CalendarPageState::tapYearMonth(int month)
{
    const int year = m_displayedMonth.date().year();
    updateAndLoad(
        [&] {
            m_selectedDate = calendarClampedDate(year, month, m_selectedDate.date().day());
            m_displayedMonth = calendarClampedDate(year, month, 1);
            m_view = CalendarRangeView::month;
            m_agenda.reset();
        },
        u"calendar month"_s);
}

// Sets members without a signal, so it must run inside an update. The selection is left to the
// caller, who clears it or sets the schedule being opened.
void CalendarPageState::openDayFor(const QDateTime &day)
{
    m_selectedDate = calendarDayStart(day);
    m_displayedMonth = calendarMonthStart(m_selectedDate);
    m_view = CalendarRangeView::day;
    m_drawerFlag = true;
    m_agenda.reset();
    m_pickerOpen = false;
}

void CalendarPageState::openMonthDay(const QDateTime &day)
{
    updateAndLoad(
        [&] {
            openDayFor(day);
            m_selected.reset();
        },
        u"calendar day"_s);
}

// The full schedule is looked up in the loaded day and, failing that, fetched by its id; a blank
// id skips the fetch. If neither has it, whatever the load selected for the day stays.
QCoro::Task<> CalendarPageState::openMonthSummaryEvent(QDateTime day, CalendarMonthDayItem item)
{
    const std::shared_ptr<bool> alive = m_alive;
    const QString id = item.scheduleId.trimmed();
    update([&] {
        openDayFor(day);
        m_selected.reset();
    });
    QCoro::Task<> loading = load();
    co_await std::move(loading);
    if (!*alive)
        co_return;
    std::optional<CalendarSchedule> found = agendaCopyOf(id, false);
    if (!found && !id.isEmpty()) {
        QCoro::Task<CalendarScheduleResult> reading = m_operations.fetchScheduleDetail(id);
        const CalendarScheduleResult read = co_await std::move(reading);
        if (!*alive)
            co_return;
        found = read.schedule;
    }
    if (found)
        update([&] { m_selected = found; });
}

// The schedule is selected before the load, so it shows at once and the automatic choice leaves it
// alone. The day's own copy then replaces it if the two differ.
QCoro::Task<> CalendarPageState::openMonthEvent(CalendarSchedule schedule)
{
    const std::shared_ptr<bool> alive = m_alive;
    update([&] {
        openDayFor(schedule.startTime);
        m_selected = schedule;
    });
    QCoro::Task<> loading = load();
    co_await std::move(loading);
    if (!*alive || !m_agenda)
        co_return;
    if (std::optional<CalendarSchedule> fresh = agendaCopyOf(schedule.scheduleId, false); fresh && fresh != m_selected)
        update([&] {
            m_selected = fresh;
            ++m_detailRevision;
        });
}

// From the month and year views the page moves to the day view. The week view stays and takes the
// schedule's day as its selected date; the day view opens its drawer.
void CalendarPageState::openSchedule(const CalendarSchedule &schedule)
{
    if (m_view == CalendarRangeView::month || m_view == CalendarRangeView::year) {
        spawn(kCalendarPageTag, u"calendar month event"_s, openMonthEvent(schedule));
        return;
    }
    update([&] {
        if (m_view == CalendarRangeView::week) {
            m_selectedDate = calendarDayStart(schedule.startTime);
            m_displayedMonth = calendarMonthStart(m_selectedDate);
        }
        m_selected = schedule;
        if (m_view == CalendarRangeView::day)
            m_drawerFlag = true;
    });
}

// With the flag down in the day view, later snapshots select nothing by themselves.
void CalendarPageState::closeEntryDrawer()
{
    update([&] {
        m_selected.reset();
        if (m_view == CalendarRangeView::day)
            m_drawerFlag = false;
    });
}

void CalendarPageState::handleEntryChanged()
{
    spawn(kCalendarPageTag, u"calendar entry changed"_s, load());
}

// --- editing and creating ---

QCoro::Task<std::optional<CalendarSchedule>> CalendarPageState::scheduleToEdit()
{
    if (!m_selected || m_selected->isReadOnly)
        co_return std::nullopt;
    const std::shared_ptr<bool> alive = m_alive;
    // Copied, because m_selected can change or be cleared during the read. The copy is also the
    // answer when the read returns no schedule.
    const CalendarSchedule selected = *m_selected;
    QCoro::Task<CalendarScheduleResult> reading = m_operations.fetchScheduleDetail(selected.scheduleId);
    const CalendarScheduleResult read = co_await std::move(reading);
    if (!*alive)
        co_return std::nullopt;
    co_return read.schedule.value_or(selected);
}

QCoro::Task<> CalendarPageState::finishEdit(CalendarSchedule edited)
{
    const std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<CalendarScheduleResult> reading = m_operations.fetchScheduleDetail(edited.scheduleId);
    const CalendarScheduleResult read = co_await std::move(reading);
    if (!*alive)
        co_return;
    QCoro::Task<> loading = load();
    co_await std::move(loading);
    if (!*alive)
        co_return;
    // Prefers the detail just read, then the agenda's copy, then what the caller handed over, so a
    // schedule stays selected even if neither read has it.
    update([&] {
        if (read.schedule)
            m_selected = read.schedule;
        else if (std::optional<CalendarSchedule> copy = agendaCopyOf(edited.scheduleId, true))
            m_selected = copy;
        else
            m_selected = edited;
        ++m_detailRevision;
    });
}

QCoro::Task<> CalendarPageState::finishCreate(std::optional<QString> createdId)
{
    const std::shared_ptr<bool> alive = m_alive;
    if (m_operations.syncConnectedCalendarsAfterSave) {
        QCoro::Task<std::optional<bool>> syncing = m_operations.syncConnectedCalendarsAfterSave();
        const std::optional<bool> synced = co_await std::move(syncing);
        if (!*alive)
            co_return;
        // An explicit false shows the toast; an empty optional passes in silence.
        if (synced == false && m_operations.showSyncPendingFailed)
            m_operations.showSyncPendingFailed(true);
    }
    QCoro::Task<> loading = load();
    co_await std::move(loading);
    const QString id = createdId.value_or(QString()).trimmed();
    if (!*alive || id.isEmpty() || !m_agenda)
        co_return;
    // A created schedule is known by its rule id: a series' occurrences carry their own ids.
    for (const QList<CalendarSchedule> *list : {&m_agenda->dailyScheduleList, &m_agenda->scheduleList}) {
        // The agenda covers the current range, so a schedule created outside it is not opened. Of
        // several occurrences the first in list order is taken.
        for (const CalendarSchedule &s : *list) {
            if (s.scheduleRuleId == id) {
                // Opening from the month view resets m_agenda, so a copy is passed and the loop is
                // left at once: the list and s may be gone.
                openSchedule(CalendarSchedule(s));
                co_return;
            }
        }
    }
}

} // namespace nolk
