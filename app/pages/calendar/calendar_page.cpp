/*
 * Turns the calendar's state object into widgets and feeds the user's actions back into it.
 * Clicks, shortcuts and wheel or drag pulls call the state object, whose changed signal runs one
 * apply pass that refreshes the toolbar, the visible view, the period picker, the drawer and the
 * inspector. Longer flows such as creating, editing, recording and settings run as coroutines, and
 * a shared flag cleared in the destructor tells them whether the page still exists after a wait.
 * The first show starts loading on a later turn and arms a timer that prepares the week view in
 * small slices, until the user acts or the slices run out.
 */
#include "app/pages/calendar/calendar_page.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/calendar/month/calendar_month_layout.h"
#include "app/pages/calendar/month/calendar_month_view.h"
#include "app/pages/calendar/month/calendar_overview_chrome.h"
#include "app/pages/calendar/widgets/calendar_timeline_view.h"
#include "app/pages/meeting/detail/meeting_detail_page.h"
#include "app/pages/meeting/window/meeting_record_launcher.h"
#include "app/pages/settings/calendar/calendar_settings_page.h"
#include "app/providers/calendar/calendar_display_preferences.h"
#include "app/providers/calendar/calendar_view_range.h"
#include "app/services/calendar/calendar_date_format.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/ui/navigator.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QShortcut>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Each coroutine the page starts without waiting is spawned under this tag, with a label naming
// the flow.
constexpr QStringView kCalendarPageViewTag = u"CalendarPageView";
constexpr int kHeaderHeight = 56;
constexpr int kGap = 8;
// How far a wheel or a drag pulls past the top before it refreshes.
constexpr qreal kPullWheelDistance = 360;
// In pixels, and it must be exceeded: a press at y 100 refreshes at 173, not at 172.
constexpr int kPullDragDistance = 72;
// How long after the page shows its hidden views start being prepared: its
// own first frames and its held agenda come first.
constexpr int kPrepareDelayMs = 250;

// Calls `acted` on the first key, click, wheel or touch anywhere in the application.
class UserInputWatch final : public QObject {
public:
    // The filter sits on the application object, so it sees events bound for other widgets and
    // windows too. Destroying the object removes the filter.
    explicit UserInputWatch(std::function<void()> acted)
        : m_acted(std::move(acted))
    {
        qApp->installEventFilter(this);
    }
    // Stopped from elsewhere: it calls nothing while it waits to be deleted.
    void disarm() { m_acted = nullptr; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The callback is moved out of the member before it runs, so it fires once at most, and it
        // may disarm this watch from inside its own call without destroying the function being
        // run.
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
            if (m_acted)
                std::exchange(m_acted, nullptr)();
            break;
        default: break;
        }
        // False lets the event go on to its receiver: the watch notices input but never consumes
        // it.
        return false;
    }

private:
    // Empty once it has fired or been disarmed.
    std::function<void()> m_acted;
};

} // namespace

// The container is dereferenced at once, so it must not be null, and it has to outlive the page,
// which keeps a reference. Without a given repository the page makes its own service from m_auth,
// not from the parameter, which has already been moved from; m_auth must therefore be initialised
// first.
CalendarPage::CalendarPage(Params params, QWidget *parent)
    : QWidget(parent)
    , m_container(*params.container)
    , m_auth(std::move(params.authService))
    , m_repository(params.repository
                       ? std::move(params.repository)
                       : std::static_pointer_cast<CalendarRepository>(std::make_shared<CalendarService>(m_auth)))
{
    setObjectName(u"calendar-page"_s);
    CalendarPageState::Operations operations = params.operations
        ? std::move(*params.operations)
        : CalendarPageState::Operations::of(m_container, m_repository);
    // A copy of the shared flag, not of its value: the callbacks below may be called after the
    // page is gone, and they read the flag before they touch `this`.
    const std::shared_ptr<bool> alive = m_alive;
    operations.showOverviewSyncFailed = [this, alive](std::function<void()> retry, std::function<void()> dismissed) {
        // An empty function stands for "no toast was shown", so the caller has to allow for one.
        if (!*alive)
            return std::function<void()>();
        const S s = S::of(this);
        NolkToastOptions options;
        options.tone = NolkTone::warning;
        options.actionLabel = s.calendarRetry();
        options.onAction = std::move(retry);
        options.onDismissed = std::move(dismissed);
        return showNolkToast(this, s.calendarOverviewSyncFailed(), std::move(options));
    };
    operations.showSyncPendingFailed = [this, alive](bool withDoneAction) {
        if (!*alive)
            return;
        const S s = S::of(this);
        NolkToastOptions options;
        options.tone = NolkTone::warning;
        // The done button has no work of its own, hence the empty handler.
        if (withDoneAction) {
            options.actionLabel = s.commonDone();
            options.onAction = [] {};
        }
        showNolkToast(this, s.calendarSyncPendingFailed(), std::move(options));
    };
    // A child of the page, so the two go together. Its changed signal is connected only at the end
    // of the constructor, because applyState reaches into widgets built further down.
    m_state = new CalendarPageState(m_container, std::move(operations), this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, kGap, kGap);
    row->setSpacing(0);
    m_pane = new QWidget;
    m_pane->setObjectName(u"calendar-pane-stack"_s);
    auto *paneColumn = new QVBoxLayout(m_pane);
    paneColumn->setContentsMargins(0, 0, 0, 0);
    paneColumn->setSpacing(0);
    paneColumn->addWidget(buildToolbar());
    m_weekStrip = new WeekStrip;
    paneColumn->addWidget(m_weekStrip);
    m_pullIndicator = new QProgressBar;
    m_pullIndicator->setObjectName(u"calendar-pull-refresh"_s);
    // A range of 0 to 0 makes the bar a busy indicator without a percentage.
    m_pullIndicator->setRange(0, 0);
    m_pullIndicator->setTextVisible(false);
    m_pullIndicator->setFixedHeight(3);
    m_pullIndicator->hide();
    paneColumn->addWidget(m_pullIndicator);
    m_body = new QStackedWidget;
    m_day = new CalendarDailyAgenda;
    m_day->setObjectName(u"calendar-timeline-current-time-anchor"_s);
    m_week = new MultiDayCalendar;
    m_week->setObjectName(u"calendar-week-grid"_s);
    m_month = new MonthCalendarView;
    m_year = new YearCalendarView;
    for (QWidget *view : {static_cast<QWidget *>(m_day), static_cast<QWidget *>(m_week),
                          static_cast<QWidget *>(m_month), static_cast<QWidget *>(m_year)})
        m_body->addWidget(view);
    paneColumn->addWidget(m_body, 1);
    row->addWidget(m_pane, 1);
    // The day and the week show one at a time and draw anew on a new agenda:
    // one picture's memory, as large as the body, serves both in turn.
    m_day->timeline()->setPictureRoom(m_body);
    m_week->grid()->setPictureRoom(m_body);

    m_drawer = new QWidget;
    m_drawer->setObjectName(u"calendar-entry-drawer"_s);
    // The drawer is closed at width 0 and open at kDrawerWidth + kGap. Only this outer widget
    // changes width; the surface inside keeps kDrawerWidth, so the inspector is uncovered rather
    // than laid out again at each animation step.
    m_drawer->setFixedWidth(0);
    auto *drawerRow = new QHBoxLayout(m_drawer);
    drawerRow->setContentsMargins(kGap, 0, 0, 0);
    drawerRow->setSpacing(0);
    m_drawerHost = new NolkSurface(NolkSurfaceVariant::card);
    m_drawerHost->setFixedWidth(kDrawerWidth);
    drawerRow->addWidget(m_drawerHost);
    row->addWidget(m_drawer);
    column->addLayout(row, 1);

    m_drawerAnimation = new QVariantAnimation(this);
    m_drawerAnimation->setDuration(kDrawerMs);
    m_drawerAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_drawerAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_drawer->setFixedWidth(value.toInt()); });
    // While the drawer moves, the visible grid holds the width it will end at. The hold has to end
    // here, or the grid would stay at that width through later resizes.
    connect(m_drawerAnimation, &QVariantAnimation::finished, this, &CalendarPage::releaseViewWidths);

    // The floating inspector, the barrier and the picker are children of the pane but in no
    // layout; placeOverlays gives them their places and has to run whenever the pane's size
    // changes.
    auto *floating = new NolkSurface(NolkSurfaceVariant::elevated, nullptr, m_pane);
    floating->setObjectName(u"calendar-floating-inspector"_s);
    floating->setClip(true);
    m_floating = floating;
    m_floatingHost = floating;
    m_floating->hide();
    m_barrier = new QWidget(m_pane);
    m_barrier->setObjectName(u"calendar-picker-barrier"_s);
    m_barrier->hide();
    // The barrier is a plain widget, so its clicks are caught in the page's event filter.
    m_barrier->installEventFilter(this);
    m_picker = new CalendarPeriodPickerCard(m_pane);
    m_picker->hide();
    // Both year steps count from the displayed month, not the selected date: with March 2025
    // displayed they ask for 2024 and 2026.
    connect(m_picker, &CalendarPeriodPickerCard::previousYear, this,
            [this] { m_state->changeDisplayedYear(m_state->displayedMonth().date().year() - 1); });
    connect(m_picker, &CalendarPeriodPickerCard::nextYear, this,
            [this] { m_state->changeDisplayedYear(m_state->displayedMonth().date().year() + 1); });
    connect(m_picker, &CalendarPeriodPickerCard::monthChosen, this,
            [this](int month) { m_state->selectPeriodMonth(month); });
    m_pane->installEventFilter(this);

    connect(m_day, &CalendarDailyAgenda::openSchedule, this,
            [this](const CalendarSchedule &schedule) { m_state->openSchedule(schedule); });
    connect(m_week, &MultiDayCalendar::openSchedule, this,
            [this](const CalendarSchedule &schedule) { m_state->openSchedule(schedule); });
    connect(m_month, &MonthCalendarView::dateSelected, this,
            [this](const QDateTime &day) { m_state->chooseDate(day); });
    // Opening a month's event is a coroutine, unlike opening a schedule from the day or the week,
    // so it is spawned.
    connect(m_month, &MonthCalendarView::eventOpened, this, [this](const CalendarSchedule &schedule) {
        spawn(kCalendarPageViewTag, u"calendar month event"_s, m_state->openMonthEvent(schedule));
    });
    connect(m_month, &MonthCalendarView::summaryItemOpened, this,
            [this](const QDateTime &day, const CalendarMonthDayItem &item) {
                spawn(kCalendarPageViewTag, u"calendar month item"_s, m_state->openMonthSummaryEvent(day, item));
            });
    connect(m_month, &MonthCalendarView::dayOpened, this, [this](const QDateTime &day) { m_state->openMonthDay(day); });
    connect(m_year, &YearCalendarView::monthChosen, this, [this](int month) { m_state->tapYearMonth(month); });
    connect(m_weekStrip, &WeekStrip::dayChosen, this, [this](const QDateTime &day) { m_state->chooseDate(day); });
    connect(m_weekStrip, &WeekStrip::previousWeek, this, [this] { m_state->shiftWeek(-1); });
    connect(m_weekStrip, &WeekStrip::nextWeek, this, [this] { m_state->shiftWeek(1); });
    // The lunar setting is not part of ShownBody. Without the reset, applyBody would find the body
    // unchanged and keep the old labels.
    m_lunarSubscription = m_container.listen(calendarEffectiveShowLunarProvider, [this](const bool &, const bool &) {
        m_shownBody.reset();
        applyState();
    });
    // Only the day and the week can be pulled to refresh; on the month and the year F5 does it.
    watchPull(m_day->scrollView()->viewport());
    watchPull(m_week->scrollView()->viewport());

    // Esc closes the picker first, then the entry panel.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    // One press closes one thing: with both the picker and an entry open, the first Esc closes the
    // picker and the second the entry.
    connect(escape, &QShortcut::activated, this, [this] {
        if (m_state->isPeriodPickerOpen())
            m_state->closePeriodPicker();
        else if (m_state->selectedSchedule() || m_state->isEntryDrawerOpen())
            m_state->closeEntryDrawer();
    });
    auto *refresh = new QShortcut(QKeySequence(Qt::Key_F5), this);
    refresh->setContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QShortcut::activated, this,
            [this] { spawn(kCalendarPageViewTag, u"calendar pull refresh"_s, pullToRefresh()); });

    // From here on a state change reaches the widgets, all of which now exist.
    connect(m_state, &CalendarPageState::changed, this, &CalendarPage::applyState);
    applyTexts();
    applyState();
}

// Coroutines and callbacks still waiting share this flag. It outlives the page through their
// copies, and false makes them return without using the page's members.
CalendarPage::~CalendarPage()
{
    *m_alive = false;
}

QWidget *CalendarPage::buildHeader()
{
    auto *header = new QWidget;
    header->setFixedHeight(kHeaderHeight);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(kGap);
    m_title = new NolkText(QString(), NolkTextVariant::title, NolkTextTone::primary, NolkTextWeight::semibold);
    m_title->setObjectName(u"calendar-module-title"_s);
    m_title->setMaxLines(1);
    m_title->setEllipsis(true);
    m_title->setHeading(true);
    row->addWidget(m_title, 1);
    m_create = new NolkButton(QString());
    m_create->setObjectName(u"calendar-create"_s);
    m_create->setSize(NolkControlSize::xs);
    m_create->setLeadingIcon(u"assets/icons/nolk/plus.svg"_s);
    m_create->setOnPressed([this] { spawn(kCalendarPageViewTag, u"calendar create"_s, openDefaultCreate()); });
    row->addWidget(m_create);
    m_settings = new NolkIconButton(u"assets/icons/nolk/sliders.svg"_s, QString());
    m_settings->setObjectName(u"calendar-settings"_s);
    m_settings->setSize(NolkControlSize::sm);
    m_settings->setOnPressed([this] { spawn(kCalendarPageViewTag, u"calendar settings"_s, openCalendarSettings()); });
    row->addWidget(m_settings);
    m_create->setFocusPolicy(Qt::StrongFocus);
    m_settings->setFocusPolicy(Qt::StrongFocus);
    return header;
}

QWidget *CalendarPage::buildToolbar()
{
    m_toolbar = new CalendarOverviewToolbar;
    m_toolbar->titleControl()->setObjectName(u"calendar-period-picker-anchor"_s);
    connect(m_toolbar, &CalendarOverviewToolbar::titleTapped, this, [this] { m_state->togglePeriodPicker(); });
    connect(m_toolbar, &CalendarOverviewToolbar::viewChosen, this,
            [this](CalendarRangeView view) { m_state->changeRange(view); });
    connect(m_toolbar, &CalendarOverviewToolbar::todayPressed, this,
            [this] { m_state->chooseDate(Clock::current().now().toLocalTime()); });
    return m_toolbar;
}

// Runs at construction and on each change of language or locale. The locale is not part of
// ShownBody either, so the reset makes the views fill themselves again with the new texts and date
// formats.
void CalendarPage::applyTexts()
{
    const S s = S::of(this);
    m_title->setText(s.navCalendar());
    m_create->setLabel(s.calendarNewEvent());
    m_settings->setToolTip(s.calendarSettingsTitle());
    m_settings->setAccessibleName(s.calendarSettingsTitle());
    m_shownBody.reset();
    applyState();
}

// The one path from state to widgets, run on every changed signal. It can be called freely: the
// body, the drawer and the inspector each return early when what they show is already right.
void CalendarPage::applyState()
{
    const CalendarRangeView view = m_state->rangeView();
    const bool yearView = view == CalendarRangeView::year;
    m_toolbar->setView(view);
    m_toolbar->setTitle(formatCalendarPeriodLabel(calendarCurrentLocaleTag(), m_state->selectedDate(), yearView));
    m_toolbar->setPickerOpen(m_state->isPeriodPickerOpen());
    applyBody();
    applyPicker();
    applyDrawer();
    applyInspector();
}

void CalendarPage::applyPicker()
{
    const bool open = m_state->isPeriodPickerOpen();
    m_barrier->setVisible(open);
    m_picker->setVisible(open);
    if (!open)
        return;
    m_picker->setLocaleTag(calendarCurrentLocaleTag());
    m_picker->setContent(m_state->displayedMonth().date().year(), m_state->displayedMonth().date().month());
    // Placed only after the barrier is visible, since placeOverlays skips the barrier and the
    // picker otherwise. The picker is raised last, so it lies above the barrier and stays
    // clickable.
    placeOverlays();
    m_barrier->raise();
    m_picker->raise();
}

void CalendarPage::applyBody()
{
    // A reply that repeats what is shown (the load and the holder both apply it) draws nothing new.
    ShownBody shown {m_state->rangeView(), m_state->selectedDate(), m_state->displayedMonth(), m_state->weekStart(),
                     m_state->agenda(),    m_state->monthDays(),    m_state->yearBusy()};
    if (m_shownBody && *m_shownBody == shown)
        return;
    // A switch of view, by whatever means, is the user acting: what is left
    // of the preparation would only land in the frames of the views shown.
    if (m_shownBody && m_shownBody->view != shown.view)
        stopPreparation();
    // Recorded before the views are filled. It is empty on the first fill and after a reset, and
    // then neither comparison above applies.
    m_shownBody = std::move(shown);
    // Before an agenda has arrived the views are filled with an empty one, so they still show
    // their dates.
    const CalendarAgenda agenda = m_state->agenda().value_or(CalendarAgenda {});
    const CalendarRangeView view = m_state->rangeView();
    // The day and the week take the all-day and timed schedules in one list;
    // the month and the year make their own from the agenda.
    const auto schedules = [&agenda] {
        // All-day schedules come first, then the timed ones.
        QList<CalendarSchedule> all = agenda.dailyScheduleList;
        all.append(agenda.scheduleList);
        return all;
    };
    const bool lunar = m_container.read(calendarEffectiveShowLunarProvider);
    const QString tag = calendarCurrentLocaleTag();
    const QDateTime now = Clock::current().now().toLocalTime();
    const bool byDay = view == CalendarRangeView::day || view == CalendarRangeView::week;
    // Asks about visibility within the pane, not on screen: while the page is still hidden
    // isVisible would be false for the strip even when it is set to show.
    if (m_weekStrip->isVisibleTo(m_pane) != byDay) {
        m_weekStrip->setVisible(byDay);
        // The body takes its new height now: the view about to be shown is
        // laid out once, at its size, not first at the old one.
        m_pane->layout()->activate();
    }
    if (byDay) {
        m_weekStrip->setLocaleTag(tag);
        m_weekStrip->setContent(m_state->selectedDate(), now, lunar, m_state->weekStart());
    }
    // The view is shown before it is filled: shown, it takes the body's size,
    // so its cards are placed once, at the width they are drawn at. Nothing
    // is painted in between.
    switch (view) {
    case CalendarRangeView::day:
        // The day and the week share one picture's memory, so the view coming in takes it from the
        // other before it is shown. The week's branch does the same the other way round.
        m_day->timeline()->takePictureMemory(*m_week->grid());
        m_body->setCurrentWidget(m_day);
        m_day->setContent(m_state->selectedDate(), schedules());
        break;
    case CalendarRangeView::week:
        m_week->grid()->takePictureMemory(*m_day->timeline());
        m_body->setCurrentWidget(m_week);
        m_week->setContent(calendarWeekDays(m_state->selectedDate(), m_state->weekStart()), schedules());
        break;
    case CalendarRangeView::month:
        m_body->setCurrentWidget(m_month);
        m_month->setLocaleTag(tag);
        m_month->setContent({.selectedDate = m_state->selectedDate(),
                             .agenda = agenda,
                             .summaries = m_state->monthDays(),
                             .now = now,
                             .showLunar = lunar,
                             .firstWeekday = m_state->weekStart()});
        break;
    case CalendarRangeView::year:
        m_body->setCurrentWidget(m_year);
        m_year->setLocaleTag(tag);
        // The year comes from the displayed month, while the selected date goes along as a
        // separate value, so the year shown need not be the selected date's.
        m_year->setContent(m_state->displayedMonth().date().year(), now, m_state->selectedDate(), m_state->weekStart(),
                           m_state->yearBusy());
        break;
    }
}

// Brings the drawer to the width the state asks for. It does nothing when the drawer rests there
// or is on its way there, jumps when the page is hidden, and otherwise animates from the present
// width, so a change of mind halfway turns back without a leap.
void CalendarPage::applyDrawer()
{
    const int target = m_state->isEntryDrawerOpen() ? kDrawerWidth + kGap : 0;
    // Where the drawer is heading while it moves, or where it stands at rest.
    const int endValue = m_drawerAnimation->state() == QAbstractAnimation::Running
        ? m_drawerAnimation->endValue().toInt()
        : m_drawer->width();
    // The maximum is checked as well as the width: setFixedWidth changes the limits at once, and
    // they are what the next animation starts from.
    if (endValue == target && m_drawerAnimation->state() != QAbstractAnimation::Running
        && m_drawer->maximumWidth() == target)
        return;
    // Already on its way to the same target. Restarting on every state change would stretch the
    // movement.
    if (m_drawerAnimation->state() == QAbstractAnimation::Running && endValue == target)
        return;
    m_drawerAnimation->stop();
    // Stopping an animation early does not emit finished, so the hold of the interrupted run is
    // released by hand.
    releaseViewWidths();
    if (!isVisible()) {
        m_drawer->setFixedWidth(target);
        return;
    }
    const int from = m_drawer->maximumWidth();
    // The view in sight places its cards once, for the width it comes to.
    CalendarTimelineGrid *grid = m_body->currentWidget() == m_day ? m_day->timeline()
        : m_body->currentWidget() == m_week                       ? m_week->grid()
                                                                  : nullptr;
    // What the drawer gains the grid loses. If the target were 300, a grid 900 wide beside a
    // closed drawer would hold 900 + 0 - 300 = 600 from the first frame; closing again, it would
    // hold 600 + 300 - 0 = 900.
    if (grid)
        grid->holdWidth(grid->width() + from - target);
    m_drawerAnimation->setStartValue(from);
    m_drawerAnimation->setEndValue(target);
    m_drawerAnimation->start();
}

// Releases both grids, not just the visible one, because the view may have been switched while the
// drawer was moving.
void CalendarPage::releaseViewWidths()
{
    m_day->timeline()->holdWidth(std::nullopt);
    m_week->grid()->holdWidth(std::nullopt);
}

void CalendarPage::applyInspector()
{
    // The docked drawer wins when both are open. With neither open the host is null, the key is
    // empty, and the old content is dropped below.
    const bool docked = m_state->isEntryDrawerOpen();
    const bool floating = m_state->isFloatingInspectorOpen();
    QWidget *host = docked ? m_drawerHost : floating ? m_floatingHost : nullptr;
    const std::optional<CalendarSchedule> &selected = m_state->selectedSchedule();
    // The key decides whether the content can stay. Schedule "a1" at detail revision 2 gives
    // "schedule-a1-2"; a new revision gives another key, so the same schedule's page is built
    // afresh.
    const QString key = !host ? QString()
        : selected ? u"schedule-"_s + selected->scheduleId + u"-"_s + QString::number(m_state->detailRevision())
                   : u"calendar-inspector-shell"_s;
    m_floating->setVisible(floating);
    if (floating) {
        placeOverlays();
        m_floating->raise();
    }
    // The parent is compared too: moving between the drawer and the floating surface rebuilds the
    // content even under the same key.
    if (host && key == m_inspectorKey && m_inspectorContent && m_inspectorContent->parentWidget() == host)
        return;
    // Deleted on a later turn, because the old content may itself have led here, for instance
    // through its changed action, and may still be running.
    if (m_inspectorContent)
        m_inspectorContent->deleteLater();
    m_inspectorContent = nullptr;
    m_inspectorKey = key;
    if (!host)
        return;
    QWidget *content = buildEntryInspector();
    content->setObjectName(key);
    // Both hosts are created as NolkSurface in the constructor; the cast relies on that.
    static_cast<NolkSurface *>(host)->setChild(content);
    m_inspectorContent = content;
}

QWidget *CalendarPage::buildEntryInspector()
{
    const std::optional<CalendarSchedule> &selected = m_state->selectedSchedule();
    // An open inspector without a selection gets a title bar that can close it and an empty state,
    // with editing hidden.
    if (!selected) {
        auto *shell = new QWidget;
        auto *column = new QVBoxLayout(shell);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *chrome = new CalendarInspectorChrome;
        chrome->setTitle(S::of(this).calendarEventDetail());
        chrome->setShowEdit(false);
        chrome->setOnClose([this] { m_state->closeEntryDrawer(); });
        column->addWidget(chrome);
        column->addWidget(new CalendarInspectorEmptyState, 1);
        return shell;
    }
    // The entry page keeps these actions and is deleted late, so each one asks the flag before it
    // uses the page.
    const std::shared_ptr<bool> alive = m_alive;
    seam::CalendarEntryPageActions actions;
    actions.changed = [this, alive] {
        if (*alive)
            m_state->handleEntryChanged();
    };
    actions.close = [this, alive] {
        // Closing drops the entry page that is making this call, so it waits for the next turn.
        // With the page as context, the timer does not fire once the page is gone.
        if (*alive)
            QTimer::singleShot(0, this, [this] { m_state->closeEntryDrawer(); });
    };
    actions.edit = [this, alive] {
        if (*alive)
            spawn(kCalendarPageViewTag, u"calendar edit"_s, editSelectedSchedule());
    };
    actions.openRelatedMeeting = [this, alive](const QString &meetingId, const QString &title) {
        if (*alive)
            openRelatedMeeting(meetingId, title);
    };
    actions.startRecording = [this, alive] {
        if (*alive)
            spawn(kCalendarPageViewTag, u"calendar record"_s, startRecordingForDrawerSchedule());
    };
    return seam::CalendarPageNeighbourServices::current().makeEntryPage(m_repository, *selected, std::move(actions));
}

void CalendarPage::placeOverlays()
{
    // Resize events can arrive before the constructor has made the overlays.
    if (!m_floating)
        return;
    if (m_barrier && m_barrier->isVisible()) {
        m_barrier->setGeometry(m_pane->rect());
        QWidget *anchor = m_toolbar->titleControl();
        // Stays empty while the title control is hidden or has no width; the origin is then worked
        // out without an anchor.
        std::optional<QRectF> anchorInPane;
        if (anchor->isVisible() && anchor->width() > 0)
            anchorInPane = QRectF(anchor->mapTo(m_pane, QPoint(0, 0)), QSizeF(anchor->size()));
        const QPointF origin
            = calendarPeriodPickerOrigin(m_pane->width(), anchorInPane, kGap, layoutDirection() == Qt::RightToLeft);
        m_picker->adjustSize();
        m_picker->move(origin.toPoint());
    }
    const int width = kDrawerWidth + kGap;
    // As wide as the open drawer and kGap from the pane's edges: a pane 600 high gives y 8 and
    // height 600 - 16 = 584. A pane lower than 16 gives 0 instead of a negative height.
    m_floating->setGeometry(m_pane->width() - width - kGap, kGap, width, std::max(0, m_pane->height() - 2 * kGap));
}

// --- flows ---

QCoro::Task<> CalendarPage::openDefaultCreate()
{
    // Taken before the first wait. After it the page may be gone, and only this local copy can be
    // asked, which is why the flag comes first in the condition below.
    const std::shared_ptr<bool> alive = m_alive;
    m_state->closePeriodPicker();
    QCoro::Task<std::optional<CalendarActionResult>> composing
        = seam::CalendarPageNeighbourServices::current().showEventComposer(
            this, m_repository,
            CalendarEventComposerOptions {.initialDate = m_state->selectedDate().date(), .container = &m_container});
    const std::optional<CalendarActionResult> result = co_await std::move(composing);
    if (!*alive || !result || !result->ok)
        co_return;
    QCoro::Task<> finishing = m_state->finishCreate(result->createdId);
    co_await std::move(finishing);
}

QCoro::Task<> CalendarPage::editSelectedSchedule()
{
    const std::shared_ptr<bool> alive = m_alive;
    // What is edited is the schedule the state returns, not the selected one directly; if it
    // returns none, the composer does not open.
    QCoro::Task<std::optional<CalendarSchedule>> reading = m_state->scheduleToEdit();
    const std::optional<CalendarSchedule> editing = co_await std::move(reading);
    if (!*alive || !editing)
        co_return;
    QCoro::Task<std::optional<CalendarActionResult>> composing
        = seam::CalendarPageNeighbourServices::current().showEventComposer(
            this, m_repository, CalendarEventComposerOptions {.editingSchedule = editing, .container = &m_container});
    const std::optional<CalendarActionResult> result = co_await std::move(composing);
    if (!*alive || !result || !result->ok)
        co_return;
    // Passes the schedule as it was before the edit, not the composer's result.
    QCoro::Task<> finishing = m_state->finishEdit(*editing);
    co_await std::move(finishing);
}

QCoro::Task<> CalendarPage::startRecordingForDrawerSchedule()
{
    // A copy, since the selection can change or be cleared while the launch is waiting.
    const std::optional<CalendarSchedule> selected = m_state->selectedSchedule();
    if (!selected)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<MeetingRecordLaunchOutcome> launching = MeetingRecordLauncher::openWithCompliance(
        m_auth, this, selected->scheduleId, calendarPageScheduleTitle(S::of(this), selected->title));
    const MeetingRecordLaunchOutcome outcome = co_await std::move(launching);
    // Only a failed launch is reported; any other outcome ends here without a message.
    if (*alive && outcome == MeetingRecordLaunchOutcome::failed)
        showNolkToast(this, S::of(this).meetingRecordOpenWindowFailed());
}

QCoro::Task<> CalendarPage::pullToRefresh()
{
    // The wheel, a drag and F5 all lead here, so a further pull while one refresh runs is dropped,
    // not queued. The flag is set before the wait, as the next pull can arrive during it.
    if (m_pulling)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    m_pulling = true;
    m_pullIndicator->show();
    QCoro::Task<> refreshing = m_state->pullToRefresh();
    co_await std::move(refreshing);
    if (!*alive)
        co_return;
    m_pulling = false;
    m_pullIndicator->hide();
}

void CalendarPage::openRelatedMeeting(const QString &meetingId, const QString &title)
{
    if (meetingId.isEmpty())
        return;
    MeetingDetailPage::Params params;
    params.container = &m_container;
    params.authService = m_auth;
    params.meetingId = meetingId;
    params.initialTitle = title;
    params.embedded = false;
    auto *page = new MeetingDetailPage(std::move(params));
    // Inside a navigator the meeting becomes a page on it. Otherwise the parentless page becomes a
    // window of its own, which has to delete itself on close because nobody else owns it.
    if (Navigator *navigator = Navigator::of(this)) {
        navigator->push(u"meeting-detail"_s, page);
        return;
    }
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->resize(960, 720);
    page->show();
}

QCoro::Task<> CalendarPage::openCalendarSettings()
{
    const std::shared_ptr<bool> alive = m_alive;
    m_state->closePeriodPicker();
    // A change of accounts, calendars or display preferences reloads what the page shows.
    const std::function<void()> reload = [this, alive] {
        // The dialog gets this same function for both of its callbacks and may call it several
        // times; each call starts a load of its own.
        if (*alive)
            spawn(kCalendarPageViewTag, u"calendar settings reload"_s, m_state->load());
    };
    QCoro::Task<> showing = showCalendarSettingsDialog(this, m_container, reload, reload);
    co_await std::move(showing);
}

// --- events ---

void CalendarPage::watchPull(QWidget *viewport)
{
    viewport->installEventFilter(this);
}

bool CalendarPage::eventFilter(QObject *watched, QEvent *event)
{
    // The pane has its new size by the time this event is delivered, so the overlays can be placed
    // from it. False lets the pane handle the event as well.
    if (watched == m_pane && event->type() == QEvent::Resize) {
        placeOverlays();
        return false;
    }
    // The click that closes the picker is consumed and does nothing else.
    if (watched == m_barrier && event->type() == QEvent::MouseButtonPress) {
        m_state->closePeriodPicker();
        return true;
    }
    auto *viewport = qobject_cast<QWidget *>(watched);
    // A scroll area's viewport is its direct child, so the parent tells whether the event came
    // from the day's or the week's view. Other watched objects fall through to the base class.
    auto *scroll = viewport ? qobject_cast<QAbstractScrollArea *>(viewport->parentWidget()) : nullptr;
    if (!scroll || (scroll != m_day->scrollView() && scroll != m_week->scrollView()))
        return QWidget::eventFilter(watched, event);
    // Content too short to scroll has equal limits, so it always counts as being at the top.
    const bool atTop = scroll->verticalScrollBar()->value() == scroll->verticalScrollBar()->minimum();
    switch (event->type()) {
    case QEvent::Wheel: {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        // A turn downwards or any turn away from the top starts the count again. With the usual
        // 120 per notch, three upward notches at the top make 360 and refresh; finer touchpad
        // steps add up in the same way.
        if (!atTop || wheel->angleDelta().y() <= 0) {
            m_pullWheel = 0;
            break;
        }
        m_pullWheel += wheel->angleDelta().y();
        if (m_pullWheel >= kPullWheelDistance) {
            m_pullWheel = 0;
            spawn(kCalendarPageViewTag, u"calendar pull refresh"_s, pullToRefresh());
        }
        break;
    }
    case QEvent::MouseButtonPress:
        // Only a press made at the top can become a pull. One made further down is forgotten, even
        // if the drag later reaches the top.
        m_pullPress
            = atTop ? std::optional<QPoint>(static_cast<QMouseEvent *>(event)->position().toPoint()) : std::nullopt;
        break;
    case QEvent::MouseMove:
        // The press is cleared before refreshing, so a long drag refreshes once and the next pull
        // needs a new press.
        if (m_pullPress && static_cast<QMouseEvent *>(event)->position().y() - m_pullPress->y() > kPullDragDistance) {
            m_pullPress.reset();
            spawn(kCalendarPageViewTag, u"calendar pull refresh"_s, pullToRefresh());
        }
        break;
    case QEvent::MouseButtonRelease: m_pullPress.reset(); break;
    default: break;
    }
    // The event is passed on even when it counted as a pull, so scrolling and clicks in the view
    // keep working.
    return QWidget::eventFilter(watched, event);
}

void CalendarPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LocaleChange)
        applyTexts();
}

void CalendarPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Loading and preparation belong to the first show only; being hidden and shown again does not
    // repeat them.
    if (m_started)
        return;
    m_started = true;
    prepareHiddenViews();
    // After the first frame: the held agenda, then the load. Posted from
    // there, the card faces load on the turn after, in a frame of their own:
    // a view switched to at once finds them loaded.
    QTimer::singleShot(0, this, [this] {
        m_state->start();
        QTimer::singleShot(0, this, [this] {
            // Skipped when the user has acted in the meantime, since stopPreparation has then
            // ended the background work.
            if (isPreparingHiddenViews())
                m_week->grid()->loadFaces();
        });
    });
}

void CalendarPage::prepareHiddenViews()
{
    // The card faces, fallbacks included, are shared by every canvas: loaded
    // once, the week view's first paint shapes its text without looking
    // fonts up. A font a slice keeps each far below a frame.
    m_preparation.clear();
    // One slice for each canvas font, so the event loop gets a turn between them. The picture
    // slice goes last and reads the body's size when it runs, not when it is queued.
    for (int font = 0; font < CalendarCardCanvas::kCanvasFonts; ++font)
        m_preparation.append([this, font] { m_week->grid()->prepareFont(font); });
    // The week grid's picture, in memory written once: at most the body's size.
    m_preparation.append([this] { m_week->grid()->preparePicture(m_body->size()); });
    m_prepareTimer = new QTimer(this);
    m_prepareTimer->setSingleShot(true);
    connect(m_prepareTimer, &QTimer::timeout, this, &CalendarPage::runPreparation);
    // Armed before the delay starts, so a key or click within the first 250 ms cancels the whole
    // preparation.
    m_inputWatch = std::make_unique<UserInputWatch>([this] { stopPreparation(); });
    m_prepareTimer->start(kPrepareDelayMs);
}

void CalendarPage::runPreparation()
{
    if (m_preparation.isEmpty())
        return stopPreparation();
    // Taken off the list before it runs: should the preparation be stopped meanwhile, clearing the
    // list does not destroy the function being executed.
    const std::function<void()> slice = m_preparation.takeFirst();
    slice();
    // Stops right after the last slice instead of a turn later, so the application-wide watch is
    // not kept longer than needed.
    if (m_preparation.isEmpty())
        return stopPreparation();
    // A zero timeout returns to the event loop first, so waiting input can stop the preparation
    // between two slices.
    m_prepareTimer->start(0);
}

// Reached from the input watch, from a switch of view and from the end of the slices. Repeated
// calls do no harm: the list is empty, the timer is stopped and the released pointer is null.
void CalendarPage::stopPreparation()
{
    m_preparation.clear();
    if (m_prepareTimer)
        m_prepareTimer->stop();
    // Not from inside its own filter call: it goes on a later turn.
    if (UserInputWatch *watch = static_cast<UserInputWatch *>(m_inputWatch.release())) {
        // Until it is deleted the watch still filters events, so it is emptied first; otherwise
        // another key press could call back into the page.
        watch->disarm();
        watch->deleteLater();
    }
}

void CalendarPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

} // namespace nolk
