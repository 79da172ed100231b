#pragma once

#include "app/services/calendar/calendar_agenda_snapshot.h"
#include "app/services/calendar/calendar_service.h"
#include "app/services/calendar_sync/system_calendar_push_service.h"
#include "app/services/push/silent_push_bus.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class SignalLatch;

// Everything the calendar page shows: the range view, the selected date, the
// agenda of the current query with the month summaries and the year map,
// and the selected schedule. Every change is one update: `changed` once.
class CalendarPageState final : public QObject {
    Q_OBJECT
public:
    // What the state calls outside itself; tests give their own.
    struct Operations {
        std::function<QCoro::Task<CalendarScheduleResult>(QString)> fetchScheduleDetail;
        // The calendar sync notifier's steps.
        std::function<QCoro::Task<>(bool includeSync)> reconcile;
        std::function<QCoro::Task<std::optional<SystemCalendarPushResult>>()> pushSystemCalendarIfEnabled;
        std::function<QCoro::Task<bool>(std::function<QCoro::Task<>()> reload)> syncForPullRefresh;
        std::function<QCoro::Task<std::optional<bool>>()> syncConnectedCalendarsAfterSave;
        // The failed-load warning with Retry; answers its dismiss function.
        std::function<std::function<void()>(std::function<void()> retry, std::function<void()> dismissed)>
            showOverviewSyncFailed;
        // An account sync did not finish.
        std::function<void(bool withDoneAction)> showSyncPendingFailed;

        // The container's sync notifier and the repository's detail read; no toasts.
        static Operations of(ProviderContainer &container, std::shared_ptr<CalendarRepository> repository);
    };

    CalendarPageState(ProviderContainer &container, Operations operations, QObject *parent = nullptr);
    ~CalendarPageState() override;

    // Once the page is on screen: the held agenda at once, then the load and the syncs.
    void start();

    CalendarRangeView rangeView() const { return m_view; }
    const QDateTime &selectedDate() const { return m_selectedDate; }
    const QDateTime &displayedMonth() const { return m_displayedMonth; }
    bool isPeriodPickerOpen() const { return m_pickerOpen; }
    // The day view docks the entry panel while this is set.
    bool entryDrawerFlag() const { return m_drawerFlag; }
    bool isEntryDrawerOpen() const { return m_view == CalendarRangeView::day && m_drawerFlag; }
    bool isFloatingInspectorOpen() const { return m_view == CalendarRangeView::week && m_selected.has_value(); }
    const std::optional<CalendarSchedule> &selectedSchedule() const { return m_selected; }
    int detailRevision() const { return m_detailRevision; }
    const std::optional<CalendarAgenda> &agenda() const { return m_agenda; }
    const QList<CalendarMonthDaySummary> &monthDays() const { return m_monthDays; }
    const CalendarYearBusyMap &yearBusy() const { return m_yearBusy; }
    int weekStart() const;
    CalendarAgendaQuery query() const;
    int loadGeneration() const { return m_generation; }
    bool isOverviewToastShown() const { return static_cast<bool>(m_overviewToast); }

    // Loading.
    [[nodiscard]] QCoro::Task<> load(bool forceNetwork = false);
    // The account syncs, then the agenda from the network.
    [[nodiscard]] QCoro::Task<> pullToRefresh();
    // The app became active again: one reload at a time, the requests made
    // while one runs folded into one more.
    void onResumed();
    [[nodiscard]] QCoro::Task<> handleFocusSilentPush(SilentPushEvent event);
    // The shell's calendar refresh signal.
    [[nodiscard]] QCoro::Task<> reloadAgendaForCurrentView();

    // Navigation.
    void chooseDate(const QDateTime &date);
    void shiftWeek(int delta);
    void changeRange(CalendarRangeView view);
    void togglePeriodPicker();
    void closePeriodPicker();
    void selectPeriodMonth(int month);
    void changeDisplayedYear(int year);
    void tapYearMonth(int month);
    void openMonthDay(const QDateTime &day);
    [[nodiscard]] QCoro::Task<> openMonthSummaryEvent(QDateTime day, CalendarMonthDayItem item);
    [[nodiscard]] QCoro::Task<> openMonthEvent(CalendarSchedule schedule);
    void openSchedule(const CalendarSchedule &schedule);
    void closeEntryDrawer();
    // The entry panel saved or deleted.
    void handleEntryChanged();

    // Editing and creating: the page shows the composer between the steps.
    // The schedule to edit (its detail, else the selected copy); none when
    // nothing editable is selected or the state went.
    [[nodiscard]] QCoro::Task<std::optional<CalendarSchedule>> scheduleToEdit();
    [[nodiscard]] QCoro::Task<> finishEdit(CalendarSchedule edited);
    [[nodiscard]] QCoro::Task<> finishCreate(std::optional<QString> createdId);

Q_SIGNALS:
    void changed();

private:
    void update(const std::function<void()> &change);
    // A change that empties the agenda, and the load of the range it leads to.
    void updateAndLoad(const std::function<void()> &change, const QString &what);
    void watchQuery();
    std::optional<CalendarAgendaSnapshot> holderData(const CalendarAgendaQuery &query);
    [[nodiscard]] QCoro::Task<> waitForHolder(CalendarAgendaQuery query);
    void applyAgendaSnapshot(const std::optional<CalendarAgendaSnapshot> &snapshot);
    void autoSelectDayEvent();
    void showOverviewSyncFailedToast();
    void dismissOverviewToast();
    [[nodiscard]] QCoro::Task<> softEnter();
    [[nodiscard]] QCoro::Task<> syncSystemCalendarThenReloadIfNeeded();
    [[nodiscard]] QCoro::Task<> resumeLoads();
    [[nodiscard]] QCoro::Task<> refreshOpenScheduleDetailFromSilentPush(QString scheduleId);
    [[nodiscard]] QCoro::Task<> applySilentScheduleDeleted(QString scheduleId);
    bool scheduleIdVisibleInCurrentView(const QString &scheduleId) const;
    void clearSelectionOf(const QString &scheduleId);
    void openDayFor(const QDateTime &day);
    std::optional<CalendarSchedule> agendaCopyOf(const QString &scheduleId, bool timedFirst) const;

    ProviderContainer &m_container;
    Operations m_operations;
    CalendarRangeView m_view = CalendarRangeView::day;
    QDateTime m_selectedDate;
    QDateTime m_displayedMonth;
    bool m_pickerOpen = false;
    bool m_drawerFlag = true;
    std::optional<CalendarSchedule> m_selected;
    int m_detailRevision = 0;
    std::optional<CalendarAgenda> m_agenda;
    QList<CalendarMonthDaySummary> m_monthDays;
    CalendarYearBusyMap m_yearBusy;
    std::function<void()> m_overviewToast;
    int m_generation = 0;
    int m_weekStart = 7;
    std::optional<CalendarAgendaQuery> m_watched;
    ProviderSubscription m_holderSubscription;
    ProviderSubscription m_preferencesSubscription;
    ProviderSubscription m_refreshSignalSubscription;
    ProviderSubscription m_pushSignalSubscription;
    QList<std::shared_ptr<SignalLatch>> m_waits;
    bool m_resumeRunning = false;
    bool m_resumePending = false;
    int m_updateDepth = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace nolk
