// The calendar page over a store of 2,000 events across two months:
// switching between the day, week, month and year views, each switch timed
// from the click to its view shown with its agenda. A frame is what the
// running app does in one turn of its event loop: the turn's events, then
// the window's own update, which paints only what the turn marked dirty and
// flushes it. Offscreen unless told otherwise.
#include "app/pages/calendar/calendar_page.h"
#include "app/pages/calendar/widgets/calendar_timeline_view.h"
#include "app/providers/calendar/calendar_agenda_providers.h"
#include "app/providers/calendar/calendar_view_range.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "bench/support/bench_app_theme.h"
#include "bench/support/bench_measure.h"
#include "bench/support/bench_widgets_run.h"
#include "runtime/clock/clock.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <QtWidgets/QVBoxLayout>
#include <array>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kStoreEvents = 2000;

// Today at ten in the morning, and running from there: the views open at
// the hours now falls in, and the figures would follow the hour a run is
// started at. Ten shows the day's busiest hours. Timers run on the system's.
class PinnedClock final : public nolk::Clock {
public:
    PinnedClock()
        : m_start(QDateTime(QDate::currentDate(), QTime(10, 0)))
    {
        m_elapsed.start();
    }
    QDateTime now() const override { return m_start.addMSecs(m_elapsed.elapsed()); }
    std::chrono::milliseconds monotonic() const override { return nolk::SystemClock::instance().monotonic(); }
    std::unique_ptr<nolk::TimerBackend> createTimerBackend(std::function<void()> onFire) override
    {
        return nolk::SystemClock::instance().createTimerBackend(std::move(onFire));
    }

private:
    QDateTime m_start;
    QElapsedTimer m_elapsed;
};

QList<nolk::CalendarSchedule> benchStore(const QDate &today)
{
    QList<nolk::CalendarSchedule> store;
    const QDate first = today.addDays(-30);
    for (int i = 0; i < kStoreEvents; ++i) {
        nolk::CalendarSchedule s;
        s.scheduleId = u"s-%1"_s.arg(i);
        s.title = i % 2 ? u"产品评审会 %1"_s.arg(i) : u"Design sync %1"_s.arg(i);
        const QDate day = first.addDays(i % 60);
        s.isDaily = i % 25 == 0;
        s.startTime = s.isDaily ? QDateTime(day, QTime(0, 0)) : QDateTime(day, QTime(7 + i % 13, (i * 7) % 60));
        s.endTime = s.isDaily ? QDateTime(day.addDays(1), QTime(0, 0)) : s.startTime.addSecs(1800 + (i % 4) * 900);
        if (i % 7 == 0)
            s.location = u"Room %1"_s.arg(i % 9);
        store.append(s);
    }
    return store;
}

// What the backend would answer for a query: the schedules, the month's
// summaries or the year's busy days of its range.
nolk::CalendarAgendaSnapshot benchAnswer(const QList<nolk::CalendarSchedule> &store,
                                         const nolk::CalendarAgendaQuery &query)
{
    const nolk::CalendarVisibleRange range = nolk::calendarViewVisibleRange(query.weekStart, query.view, query.anchor);
    nolk::CalendarAgendaSnapshot snapshot;
    nolk::CalendarAgenda agenda;
    QMap<QDate, nolk::CalendarMonthDaySummary> days;
    nolk::CalendarYearBusyMap busy;
    for (const nolk::CalendarSchedule &s : store) {
        if (!(s.startTime < range.end && s.endTime > range.start))
            continue;
        if (query.view == nolk::CalendarRangeView::year) {
            busy.days.insert(s.startTime.date().toString(u"yyyy-MM-dd"_s));
            continue;
        }
        (s.isDaily ? agenda.dailyScheduleList : agenda.scheduleList).append(s);
        if (query.view == nolk::CalendarRangeView::month) {
            nolk::CalendarMonthDaySummary &day = days[s.startTime.date()];
            day.date = nolk::calendarDayStart(s.startTime.date());
            ++day.totalCount;
            if (day.items.size() < 3)
                day.items.append({s.scheduleId, s.title});
        }
    }
    if (query.view == nolk::CalendarRangeView::year)
        snapshot.yearBusy = busy;
    else
        snapshot.agenda = agenda;
    if (query.view == nolk::CalendarRangeView::month)
        snapshot.monthDays = days.values();
    return snapshot;
}

// The backend: its answers to the queries the switches make are made before
// the timing starts, as a server's own work is no frame of the app's; the
// client's handling of each answer (holders, disk copies, views) is timed.
class BenchBackend {
public:
    explicit BenchBackend(QList<nolk::CalendarSchedule> store)
        : m_store(std::move(store))
    {
    }
    void prepare(const nolk::CalendarAgendaQuery &query)
    {
        if (!find(query))
            m_answers.append({query, benchAnswer(m_store, query)});
    }
    QCoro::Task<nolk::CalendarAgendaSnapshot> answer(nolk::CalendarAgendaQuery query)
    {
        if (const nolk::CalendarAgendaSnapshot *prepared = find(query))
            co_return *prepared;
        co_return benchAnswer(m_store, query);
    }

private:
    const nolk::CalendarAgendaSnapshot *find(const nolk::CalendarAgendaQuery &query) const
    {
        for (const auto &[asked, answer] : m_answers)
            if (asked == query)
                return &answer;
        return nullptr;
    }

    QList<nolk::CalendarSchedule> m_store;
    QList<std::pair<nolk::CalendarAgendaQuery, nolk::CalendarAgendaSnapshot>> m_answers;
};

// The top-level window, counting its updates: each is a paint of what was
// marked dirty, flushed to the screen.
class BenchWindow final : public QWidget {
public:
    int updates = 0;

protected:
    bool event(QEvent *event) override
    {
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::UpdateRequest)
            ++updates;
        return handled;
    }
};

// Paints of the widgets it watches: the page's header, which no view switch changes.
class PaintCounter final : public QObject {
public:
    int paints = 0;
    void watch(QWidget *widget)
    {
        if (widget)
            widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

class CalendarPageBenchScene {
public:
    enum class Show { now, later };
    explicit CalendarPageBenchScene(Show show = Show::now)
        : backend(std::make_shared<BenchBackend>(benchStore(nolk::Clock::current().now().date())))
        , container({nolk::calendarAgendaFetchOverrideProvider.overrideWithValue(nolk::CalendarAgendaFetch(
              [backend = backend](const nolk::CalendarAgendaQuery &query) { return backend->answer(query); }))})
    {
        // Styled as the app is: its scroll bars, for one, are the style sheet's.
        nolk::bench::themeBenchWindowAsTheApp(window);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        nolk::CalendarPageState::Operations operations;
        page = new nolk::CalendarPage({.container = &container, .operations = std::move(operations)}, &window);
        layout->addWidget(page);
        window.resize(1328, 880);
        const nolk::CalendarPageState &pageState = *page->state();
        for (const nolk::CalendarRangeView view : {nolk::CalendarRangeView::day, nolk::CalendarRangeView::week,
                                                   nolk::CalendarRangeView::month, nolk::CalendarRangeView::year})
            backend->prepare({view, pageState.selectedDate(), pageState.weekStart()});
        if (show == Show::now) {
            window.show();
            settleUntilShown();
        }
    }
    // The current view shows what its query answered.
    bool isShown() const
    {
        const nolk::CalendarPageState &state = *page->state();
        return state.rangeView() == nolk::CalendarRangeView::year ? !state.yearBusy().days.isEmpty()
                                                                  : state.agenda().has_value();
    }
    void settleUntilShown()
    {
        for (int i = 0; i < 200 && !isShown(); ++i)
            turn();
        endFrame();
    }
    // The events the frame posted, then the window's update if one is due:
    // what was dirtied in the turn is painted and flushed in it.
    void endFrame()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(&window, QEvent::UpdateRequest);
    }
    // One turn of the event loop: the backend's replies, the events, the frame.
    void turn()
    {
        container.flush();
        endFrame();
    }

    std::shared_ptr<BenchBackend> backend;
    nolk::ProviderContainer container;
    BenchWindow window;
    nolk::CalendarPage *page = nullptr;
};

// Day, week, month, year and round again: each switch to its rendered view.
// The argument is how long the page stands idle after it has shown before
// the first switch: 0, no idle turn at all, the first visit of each view
// finding only what the page's own turns after its first frame made ready;
// 1000, a second, far less than a user takes to reach the view switch, in
// which the page prepares its hidden views. Faces a run
// loads stay loaded for the runs after it in the same process: each figure
// is its own only in a process of its own (--benchmark_filter=/0/ or /1000/),
// and the label says when it is not.
int runsBefore = 0;

// Faces a run loads stay loaded for the runs after it: the label says so.
void setRunLabel(benchmark::State &state, std::string label, bool afterAnotherRun)
{
    if (afterAnotherRun)
        label += ", warmed by a run before it in this process";
    state.SetLabel(label + "; goal worst frame < 16 ms");
}

void BM_CalendarPageSwitchViews(benchmark::State &state)
{
    const bool afterAnotherRun = runsBefore++ > 0;
    CalendarPageBenchScene scene;
    const int idleMs = int(state.range(0));
    if (idleMs > 0) {
        QEventLoop idle;
        QTimer::singleShot(idleMs, &idle, &QEventLoop::quit);
        idle.exec();
    }
    PaintCounter header;
    header.watch(scene.page->findChild<QWidget *>(u"calendar-module-title"_s));
    header.watch(scene.page->findChild<QWidget *>(u"calendar-create"_s));
    header.watch(scene.page->findChild<QWidget *>(u"calendar-settings"_s));
    double firstWeek = 0;
    const QList<nolk::CalendarRangeView> order {nolk::CalendarRangeView::week, nolk::CalendarRangeView::month,
                                                nolk::CalendarRangeView::year, nolk::CalendarRangeView::day};
    std::vector<double> frames;
    std::vector<double> switches;
    std::array<double, 4> worstByView {};
    qsizetype step = 0;
    for (auto _ : state) {
        const nolk::CalendarRangeView view = order.at(step++ % order.size());
        double &worst = worstByView.at(size_t(view));
        // The click's frame, then one frame per turn of the event loop until
        // the view shows its agenda: each turn's work and the paint of what
        // it dirtied.
        const int updatesBefore = scene.window.updates;
        auto t0 = nolk::bench::BenchClock::now();
        scene.page->state()->changeRange(view);
        scene.endFrame();
        frames.push_back(nolk::bench::elapsedMs(t0));
        if (scene.window.updates == updatesBefore) {
            state.SkipWithError("the switch painted nothing");
            return;
        }
        worst = std::max(worst, frames.back());
        double total = frames.back();
        bool shown = false;
        for (int turn = 0; turn < 200 && !shown; ++turn) {
            t0 = nolk::bench::BenchClock::now();
            scene.turn();
            shown = scene.isShown();
            frames.push_back(nolk::bench::elapsedMs(t0));
            worst = std::max(worst, frames.back());
            total += frames.back();
        }
        if (!shown) {
            state.SkipWithError("the view did not show its agenda");
            return;
        }
        if (step == 1)
            firstWeek = worst;
        switches.push_back(total);
        benchmark::ClobberMemory();
    }
    state.counters["events"] = kStoreEvents;
    state.counters["worst_frame_ms"] = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
    state.counters["p99_frame_ms"] = nolk::bench::percentile(frames, 0.99);
    state.counters["median_switch_ms"] = nolk::bench::percentile(switches, 0.5);
    state.counters["worst_switch_ms"] = switches.empty() ? 0 : *std::max_element(switches.begin(), switches.end());
    for (const nolk::CalendarRangeView view : order)
        state.counters["worst_" + nolk::calendarRangeViewName(view).toStdString() + "_ms"]
            = worstByView.at(size_t(view));
    // Paints of the header's title and buttons in all the switches: none is due.
    state.counters["header_paints"] = header.paints;
    // The week view's first visit ever: the worst frame of the first switch.
    state.counters["first_week_ms"] = firstWeek;
    setRunLabel(state, idleMs > 0 ? "after 1 s idle" : "no idle turn before the first switch", afterAnotherRun);
}
BENCHMARK(BM_CalendarPageSwitchViews)->Arg(0)->Arg(1000)->Iterations(200)->Unit(benchmark::kMillisecond);

// Day and week in turn with a schedule selected: the day docks it in the
// entry drawer, the week floats it, so each switch slides the drawer in or
// out over 220 ms and the view shown takes a new width on each of its
// frames. Timed: the switch and every frame until the drawer is at rest.
// The drawer opens first, long enough for the hidden views to be prepared.
void BM_CalendarPageSwitchWithTheDrawer(benchmark::State &state)
{
    const bool afterAnotherRun = runsBefore++ > 0;
    CalendarPageBenchScene scene;
    nolk::CalendarPage &page = *scene.page;
    const QList<nolk::CalendarTimelineCard *> &cards = page.dayView()->timeline()->cards();
    if (cards.isEmpty()) {
        state.SkipWithError("the day has no card to select");
        return;
    }
    page.state()->openSchedule(cards.first()->schedule);
    const auto drawerAtRest = [&] {
        const int width = page.entryDrawer()->width();
        return width == 0 || width == nolk::CalendarPage::kDrawerWidth + 8;
    };
    QEventLoop idle;
    QTimer::singleShot(1000, &idle, &QEventLoop::quit);
    idle.exec();
    std::vector<double> frames;
    std::array<double, 2> worst {};
    double worstSliding = 0; // the frames after the switch's own
    qsizetype step = 0;
    for (auto _ : state) {
        const bool toWeek = step++ % 2 == 0;
        // Each switch slides the drawer in or out: at rest is at the other end.
        const int widthBefore = page.entryDrawer()->width();
        const auto slid = [&] { return drawerAtRest() && page.entryDrawer()->width() != widthBefore; };
        auto t0 = nolk::bench::BenchClock::now();
        page.state()->changeRange(toWeek ? nolk::CalendarRangeView::week : nolk::CalendarRangeView::day);
        scene.endFrame();
        frames.push_back(nolk::bench::elapsedMs(t0));
        double &worstHere = worst.at(toWeek ? 1 : 0);
        worstHere = std::max(worstHere, frames.back());
        // The drawer's frames come about every 16 ms; the turns between them
        // do nothing and paint nothing, so they are no frames, and the wait is
        // bounded by time, not by turns.
        const QDeadlineTimer deadline(2000);
        while (!deadline.hasExpired() && !(slid() && scene.isShown())) {
            const int updatesBefore = scene.window.updates;
            t0 = nolk::bench::BenchClock::now();
            scene.container.flush();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 16);
            QCoreApplication::sendPostedEvents(&scene.window, QEvent::UpdateRequest);
            const double ms = nolk::bench::elapsedMs(t0);
            if (scene.window.updates == updatesBefore)
                continue;
            frames.push_back(ms);
            worstHere = std::max(worstHere, frames.back());
            worstSliding = std::max(worstSliding, frames.back());
        }
        if (!slid()) {
            state.SkipWithError("the drawer did not come to rest");
            return;
        }
    }
    state.counters["worst_frame_ms"] = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
    state.counters["p99_frame_ms"] = nolk::bench::percentile(frames, 0.99);
    state.counters["worst_to_day_ms"] = worst[0];
    state.counters["worst_to_week_ms"] = worst[1];
    state.counters["worst_sliding_frame_ms"] = worstSliding;
    setRunLabel(state, "frames of the drawer sliding as the view switches", afterAnotherRun);
}
BENCHMARK(BM_CalendarPageSwitchWithTheDrawer)->Iterations(40)->Unit(benchmark::kMillisecond);

// The page's first show, each run on a page of its own: the show's frame
// (its widgets laid out and painted), each turn after it until the day
// view shows its agenda, and the turn after that, in which the page
// starts preparing its hidden views. The first run is the process's first
// calendar page: the faces no earlier page loaded are loaded in its frames.
void BM_CalendarPageFirstShow(benchmark::State &state)
{
    const bool afterAnotherRun = runsBefore++ > 0;
    std::vector<double> frames;
    double firstRun = 0;
    double firstAfterShown = 0;
    for (auto _ : state) {
        CalendarPageBenchScene scene(CalendarPageBenchScene::Show::later);
        double worst = 0;
        auto t0 = nolk::bench::BenchClock::now();
        scene.window.show();
        scene.endFrame();
        worst = std::max(worst, nolk::bench::elapsedMs(t0));
        frames.push_back(worst);
        for (int turn = 0; turn < 200 && !scene.isShown(); ++turn) {
            t0 = nolk::bench::BenchClock::now();
            scene.turn();
            frames.push_back(nolk::bench::elapsedMs(t0));
            worst = std::max(worst, frames.back());
        }
        if (!scene.isShown()) {
            state.SkipWithError("the page did not show its agenda");
            return;
        }
        t0 = nolk::bench::BenchClock::now();
        scene.turn();
        frames.push_back(nolk::bench::elapsedMs(t0));
        worst = std::max(worst, frames.back());
        if (firstRun == 0) {
            firstRun = worst;
            firstAfterShown = frames.back();
        }
    }
    state.counters["worst_frame_ms"] = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
    state.counters["median_frame_ms"] = nolk::bench::percentile(frames, 0.5);
    // The worst frame of the process's first page, and its turn after the agenda showed.
    state.counters["first_page_ms"] = firstRun;
    state.counters["first_after_shown_ms"] = firstAfterShown;
    setRunLabel(state, "the show, the turns until the agenda shows and the turn after", afterAnotherRun);
}
BENCHMARK(BM_CalendarPageFirstShow)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    PinnedClock clock;
    nolk::Clock::setCurrent(&clock);
    const int status
        = nolk::bench::runWidgetBenchmarks(argc, argv, [] { QCoreApplication::setApplicationName(u"Nolk"_s); });
    nolk::Clock::setCurrent(nullptr);
    return status;
}
