#pragma once

#include "app/pages/calendar/calendar_page_seams.h"
#include "app/providers/calendar/calendar_page_state.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QProgressBar;
class QStackedWidget;
class QTimer;
class QVariantAnimation;

namespace nolk {

class AuthService;
class CalendarDailyAgenda;
class MultiDayCalendar;
class CalendarOverviewToolbar;
class CalendarPeriodPickerCard;
class MonthCalendarView;
class NolkButton;
class NolkIconButton;
class NolkText;
class WeekStrip;
class YearCalendarView;
class ProviderContainer;

// The shell's calendar module: header, toolbar, the day, week, month and year
// bodies, the docked entry drawer of the day view and the floating
// inspector of the week view, all drawn from one CalendarPageState.
class CalendarPage final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDrawerWidth = 296;
    static constexpr int kDrawerMs = 220;

    struct Params {
        ProviderContainer *container = nullptr;
        std::shared_ptr<AuthService> authService;
        // The schedule client; none: one over the auth service.
        std::shared_ptr<CalendarRepository> repository;
        // The state's outside calls; none: the container's sync notifier and the repository.
        std::optional<CalendarPageState::Operations> operations;
    };

    explicit CalendarPage(Params params, QWidget *parent = nullptr);
    ~CalendarPage() override;

    CalendarPageState *state() const { return m_state; }
    QWidget *entryDrawer() const { return m_drawer; }
    QWidget *floatingInspector() const { return m_floating; }
    QWidget *inspectorContent() const { return m_inspectorContent; }
    CalendarDailyAgenda *dayView() const { return m_day; }
    CalendarOverviewToolbar *toolbar() const { return m_toolbar; }
    WeekStrip *weekStrip() const { return m_weekStrip; }
    CalendarPeriodPickerCard *periodPicker() const { return m_picker; }
    MonthCalendarView *monthView() const { return m_month; }
    YearCalendarView *yearView() const { return m_year; }
    MultiDayCalendar *weekView() const { return m_week; }
    bool isPullRefreshing() const { return m_pulling; }
    // Whether idle turns still have hidden views to prepare.
    bool isPreparingHiddenViews() const { return !m_preparation.isEmpty(); }

    // The flows the header, views and entry panel start.
    [[nodiscard]] QCoro::Task<> openDefaultCreate();
    [[nodiscard]] QCoro::Task<> editSelectedSchedule();
    [[nodiscard]] QCoro::Task<> startRecordingForDrawerSchedule();
    [[nodiscard]] QCoro::Task<> pullToRefresh();
    void openRelatedMeeting(const QString &meetingId, const QString &title);
    [[nodiscard]] QCoro::Task<> openCalendarSettings();

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildToolbar();
    void applyTexts();
    void applyState();
    void applyBody();
    void applyPicker();
    void applyDrawer();
    // The views follow their own widths again once the drawer is at rest.
    void releaseViewWidths();
    void applyInspector();
    void placeOverlays();
    QWidget *buildEntryInspector();
    void watchPull(QWidget *viewport);
    // After the page has shown, in idle turns until the user acts: what the
    // first visit of a hidden view would spend on things that do not hang
    // on its content.
    void prepareHiddenViews();
    void runPreparation();
    void stopPreparation();

    ProviderContainer &m_container;
    std::shared_ptr<AuthService> m_auth;
    std::shared_ptr<CalendarRepository> m_repository;
    CalendarPageState *m_state = nullptr;
    bool m_started = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    NolkText *m_title = nullptr;
    NolkButton *m_create = nullptr;
    NolkIconButton *m_settings = nullptr;
    QWidget *m_pane = nullptr;
    CalendarOverviewToolbar *m_toolbar = nullptr;
    WeekStrip *m_weekStrip = nullptr;
    QWidget *m_barrier = nullptr;
    CalendarPeriodPickerCard *m_picker = nullptr;
    ProviderSubscription m_lunarSubscription;
    QProgressBar *m_pullIndicator = nullptr;
    QStackedWidget *m_body = nullptr;
    CalendarDailyAgenda *m_day = nullptr;
    MultiDayCalendar *m_week = nullptr;
    MonthCalendarView *m_month = nullptr;
    YearCalendarView *m_year = nullptr;
    QWidget *m_drawer = nullptr;
    QWidget *m_drawerHost = nullptr;
    QVariantAnimation *m_drawerAnimation = nullptr;
    QWidget *m_floating = nullptr;
    QWidget *m_floatingHost = nullptr;
    QPointer<QWidget> m_inspectorContent;
    QString m_inspectorKey;
    struct ShownBody {
        CalendarRangeView view;
        QDateTime date;
        QDateTime month;
        int weekStart;
        std::optional<CalendarAgenda> agenda;
        QList<CalendarMonthDaySummary> monthDays;
        CalendarYearBusyMap yearBusy;
        friend bool operator==(const ShownBody &, const ShownBody &) = default;
    };
    std::optional<ShownBody> m_shownBody;
    QTimer *m_prepareTimer = nullptr;
    QList<std::function<void()>> m_preparation; // one slice per idle turn, first to last
    std::unique_ptr<QObject> m_inputWatch; // stops the preparation when the user acts
    bool m_pulling = false;
    qreal m_pullWheel = 0;
    std::optional<QPoint> m_pullPress;
};

} // namespace nolk
