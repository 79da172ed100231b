/*
 * Drives a CalendarPageState through navigation, loading, silent pushes, pull refresh and
 * selection, and checks the view ranges it rests on. The fixture builds the state on a test
 * container with the clock set to 2 June 2025, 10:30. Agendas come either from the calendar
 * service the base fixture sets up or, after useCannedAgendas(), from queues whose replies a test
 * can hold back and release in an order of its choosing. The operations that would sync or show
 * toasts are replaced and write to a shared PageRecord. Each emission of changed adds the ids then
 * on show to a history, so a test can also catch something that appeared just briefly.
 */
#include "app/common/text/ordered_json.h"
#include "app/providers/calendar/calendar_agenda_providers.h"
#include "app/providers/calendar/calendar_page_state.h"
#include "app/providers/calendar/calendar_view_range.h"
#include "app/providers/shell_refresh.h"
#include "runtime/async/signal_latch.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/unit/calendar/calendar_page_test_support.h"
#include "tests/unit/calendar/calendar_service_test_support.h"

#include <QtCore/QMap>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// What the page would show as toasts and what the sync notifier was asked.
struct PageRecord {
    int overviewToasts = 0;
    int overviewDismissals = 0;
    int pendingToasts = 0;
    int pulls = 0;
    bool pullAnswer = true;
    // Handed over by the state with its failure toast; a test calls it in place of a click on the
    // toast.
    std::function<void()> retry;
};

// Stands in for the account sync of a pull. Both parameters are taken by value because the
// coroutine frame must own them while the reload is suspended. The answer is read after the
// reload, so it is the value the record holds at that time.
QCoro::Task<bool> pullSync(std::shared_ptr<PageRecord> record, std::function<QCoro::Task<>()> reload)
{
    ++record->pulls;
    QCoro::Task<> reloading = reload();
    co_await std::move(reloading);
    co_return record->pullAnswer;
}

// A successful reply: the agenda is set even when both lists are empty. That tells "no events"
// apart from errorSnapshot(), which has a message and no agenda.
CalendarAgendaSnapshot agendaSnapshotOf(const QList<CalendarSchedule> &timed,
                                        const QList<CalendarSchedule> &allDay = {})
{
    CalendarAgendaSnapshot snapshot;
    snapshot.agenda = CalendarAgenda {};
    snapshot.agenda->scheduleList = timed;
    snapshot.agenda->dailyScheduleList = allDay;
    return snapshot;
}

// The id doubles as the title, so a test that cares about titles has to set its own.
CalendarSchedule scheduleAt(const QString &id, const QDateTime &start, const QDateTime &end, bool allDay = false)
{
    CalendarSchedule s;
    s.scheduleId = id;
    s.title = id;
    s.startTime = start;
    s.endTime = end;
    s.isDaily = allDay;
    return s;
}

// A failed reply: the agenda stays unset, so the state has to decide for itself what to show.
CalendarAgendaSnapshot errorSnapshot()
{
    CalendarAgendaSnapshot snapshot;
    snapshot.errorMessage = u"offline"_s;
    return snapshot;
}

// Canned agendas by disk key, each held until released when asked to.
struct CannedAgendas {
    // The replies for one key, in order. The last one stays in the list and answers any further
    // request.
    QMap<QString, QList<CalendarAgendaSnapshot>> answers;
    // Borrowed pointers into `latches`; a key is listed here while its replies are held.
    QMap<QString, SignalLatch *> holds;
    // Keys in the order they were asked for, noted before any wait. A test can therefore tell that
    // a request has arrived although its reply is still held.
    QStringList asked;
    // Owns the latches for the life of the struct. A released latch leaves `holds` but must stay
    // alive for the coroutine that is waiting on it.
    std::vector<std::unique_ptr<SignalLatch>> latches;

    // Call this before the request is made, since answer() looks for a latch just once, at its
    // start. Release a key before holding it again: the insert replaces the pointer in the map,
    // and release() fires the one it finds there.
    void hold(const QString &key)
    {
        latches.push_back(std::make_unique<SignalLatch>());
        holds.insert(key, latches.back().get());
    }
    void release(const QString &key)
    {
        // take() also removes the key, so later requests for it are answered without waiting. A
        // key that is not held gives a null pointer and nothing happens.
        if (SignalLatch *latch = holds.take(key))
            latch->fire();
    }
    void releaseAll()
    {
        for (SignalLatch *latch : std::as_const(holds))
            latch->fire();
        holds.clear();
    }

    // Static with a shared_ptr parameter, so that the suspended frame keeps the queues and latches
    // alive even if the fixture lets go of them. The query is a copy for the same reason: the
    // caller has it just by reference.
    static QCoro::Task<CalendarAgendaSnapshot> answer(std::shared_ptr<CannedAgendas> self, CalendarAgendaQuery query)
    {
        const QString key = query.diskKey();
        self->asked.append(key);
        // value() gives null for a key that is not held. A latch that has fired must not be
        // awaited, as its signal will not come again.
        if (SignalLatch *latch = self->holds.value(key); latch && !latch->isFired())
            co_await qCoro(latch, &SignalLatch::fired);
        // Looked up after the wait, so a reply a test sets during the hold is the one given. An
        // unknown key gets an empty list here.
        QList<CalendarAgendaSnapshot> &queue = self->answers[key];
        // With replies A and B queued, the first request gets A, and the second and all later ones
        // get B.
        if (queue.size() > 1)
            co_return queue.takeFirst();
        // A key without replies is answered with an empty agenda, which counts as a good load and
        // not as an error.
        co_return queue.isEmpty() ? agendaSnapshotOf({}) : queue.first();
    }
};

// Must build the same query as the page state does, the 7 included; otherwise canned replies and
// holds sit under a key that is not asked for. TheDiskCopyShowsFirstThenTheBackendsAgenda compares
// such a query with the state's own.
QString dayKey(int month, int day)
{
    return CalendarAgendaQuery {CalendarRangeView::day, calendarLocal(2025, month, day), 7}.diskKey();
}

// All-day ids come before timed ones, whatever their start, so expected lists must follow that
// order. A missing agenda and an empty one both give an empty list; tests that need the difference
// ask has_value().
QStringList idsOf(const std::optional<CalendarAgenda> &agenda)
{
    QStringList ids;
    if (agenda) {
        for (const CalendarSchedule &s : agenda->dailyScheduleList)
            ids.append(s.scheduleId);
        for (const CalendarSchedule &s : agenda->scheduleList)
            ids.append(s.scheduleId);
    }
    return ids;
}

class CalendarPageStateTest : public CalendarServiceTest {
protected:
    void SetUp() override
    {
        CalendarServiceTest::SetUp();
        // Set after the base fixture is up and before any state exists, because the state picks
        // its first day from the current time. 2 June 2025 is a Monday.
        clock = std::make_unique<ScopedFakeClock>(calendarLocal(2025, 6, 2, 10, 30));
    }
    void TearDown() override
    {
        // Held replies are let go first, so that no coroutine is left waiting on a latch when the
        // state goes.
        if (canned)
            canned->releaseAll();
        // The state works on the container and the service, so it goes before the base fixture
        // takes those down. The settle() lets work that is still queued run out under the fake
        // clock.
        state.reset();
        settle();
        clock.reset();
        CalendarServiceTest::TearDown();
    }

    // Agendas from `canned` instead of the gateway, in a new signed-in container.
    void useCannedAgendas()
    {
        canned = std::make_shared<CannedAgendas>();
        // The lambda has its own shared_ptr to the queues and does not reach back into the
        // fixture.
        const CalendarAgendaFetch fetch
            = [canned = canned](const CalendarAgendaQuery &query) { return CannedAgendas::answer(canned, query); };
        // Puts a new container in place, so this has to come before makeState(), which binds the
        // state to the container of that moment.
        makeContainer(false, {calendarAgendaFetchOverrideProvider.overrideWithValue(fetch)});
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(test::waitFor(container->notifier(authStateProvider)->markSignedIn()));
        settle();
    }

    // Starts from the real operations and replaces those that would sync or show toasts. `adjust`
    // runs last, so a test can wrap an operation that is already in its final form.
    void makeState(const std::function<void(CalendarPageState::Operations &)> &adjust = {})
    {
        CalendarPageState::Operations operations = CalendarPageState::Operations::of(*container, service);
        operations.reconcile = noReconcile;
        operations.pushSystemCalendarIfEnabled = noSystemPush;
        operations.syncConnectedCalendarsAfterSave = noAccountSync;
        // The operations share the record instead of capturing the fixture, so they stay valid for
        // as long as the state holds them.
        const std::shared_ptr<PageRecord> seen = record;
        operations.syncForPullRefresh
            = [seen](std::function<QCoro::Task<>()> reload) { return pullSync(seen, std::move(reload)); };
        operations.showOverviewSyncFailed = [seen](std::function<void()> retry, std::function<void()> dismissed) {
            ++seen->overviewToasts;
            seen->retry = std::move(retry);
            // The state gets this back as its means to take the toast down. Calling `dismissed`
            // tells the state that the toast is gone, as a real toast would.
            return std::function<void()>([seen, dismissed] {
                ++seen->overviewDismissals;
                dismissed();
            });
        };
        operations.showSyncPendingFailed = [seen](bool) { ++seen->pendingToasts; };
        if (adjust)
            adjust(operations);
        state = std::make_unique<CalendarPageState>(*container, std::move(operations));
        // Connected before start(), so that the very first change is recorded too. With the state
        // as context object, the connection ends when the state does.
        QObject::connect(state.get(), &CalendarPageState::changed, state.get(),
                         [this] { shown.append(idsOf(state->agenda())); });
        state->start();
    }

    // Waits for the ids in the order of idsOf(). An empty list also matches while no agenda has
    // been set, so shows({}) means something only after events were on show.
    bool shows(const QStringList &ids)
    {
        return waitUntil([&] { return idsOf(state->agenda()) == ids; });
    }
    // Counts requests that reached the service's daily path. Canned agendas bypass it, so this is
    // for tests without them.
    qsizetype dailyRequests() const { return requestsUnder(CalendarService::kDailyPath).size(); }
    // Sends the push through the container, so the state must have subscribed to it by itself; the
    // test does not call the state directly.
    void push(const QString &action, const QJsonObject &params)
    {
        SilentPushEvent event;
        event.kind = u"focus"_s;
        event.action = action;
        event.params = params;
        notifyCalendarFocusSilentPush(*container, event);
    }

    std::unique_ptr<ScopedFakeClock> clock;
    // Null unless a test called useCannedAgendas(), hence the check in TearDown().
    std::shared_ptr<CannedAgendas> canned;
    std::shared_ptr<PageRecord> record = std::make_shared<PageRecord>();
    std::unique_ptr<CalendarPageState> state;
    // The ids on show at each change, oldest first. It is not cleared when a test builds a second
    // state.
    QList<QStringList> shown;
};

TEST(CalendarViewRangeTest, EachViewsVisibleRangeAndThePushTestAgainstIt)
{
    // Keeps the local zone fixed for the test, since the expected midnights depend on it.
    const ScopedCalendarZone zone;
    const QDateTime anchor = calendarLocal(2025, 12, 17, 15, 20); // a Wednesday
    struct Case {
        CalendarRangeView view;
        int weekStart;
        QDateTime start;
        QDateTime end;
    };
    // Week start 1 is Monday and 7 is Sunday: for Wednesday the 17th the week begins on the 15th
    // or on the 14th. Ends are exclusive, so each is the midnight after the last visible day. The
    // anchor's 15:20 must not show in any result.
    const std::vector<Case> cases {
        {CalendarRangeView::day, 1, calendarLocal(2025, 12, 17), calendarLocal(2025, 12, 18)},
        {CalendarRangeView::week, 1, calendarLocal(2025, 12, 15), calendarLocal(2025, 12, 22)},
        {CalendarRangeView::week, 7, calendarLocal(2025, 12, 14), calendarLocal(2025, 12, 21)},
        // December rolls into January of the next year.
        {CalendarRangeView::month, 1, calendarLocal(2025, 12, 1), calendarLocal(2026, 1, 1)},
        {CalendarRangeView::year, 1, calendarLocal(2025, 1, 1), calendarLocal(2026, 1, 1)},
    };
    for (const Case &c : cases) {
        const CalendarVisibleRange range = calendarViewVisibleRange(c.weekStart, c.view, anchor);
        EXPECT_EQ(range.start, c.start) << calendarRangeViewName(c.view).toStdString();
        EXPECT_EQ(range.end, c.end) << calendarRangeViewName(c.view).toStdString();
    }
    // The week of the spring change ends at a midnight, 23 hours short of seven days.
    const CalendarVisibleRange spring
        = calendarViewVisibleRange(1, CalendarRangeView::week, calendarLocal(2025, 3, 26));
    EXPECT_EQ(spring.end, calendarLocal(2025, 3, 31));
    // Adding seven times 24 hours to Monday 24 March would end at 01:00 on the 31st, so the range
    // has to be counted in calendar days.
    EXPECT_EQ(spring.end.time(), QTime(0, 0));

    // Ends that only touch the view do not meet it.
    EXPECT_FALSE(calendarTimeRangeIntersectsView(calendarLocal(2025, 12, 16, 23), calendarLocal(2025, 12, 17), 1,
                                                 CalendarRangeView::day, anchor));
    // One minute past midnight is enough to meet the day that starts there.
    EXPECT_TRUE(calendarTimeRangeIntersectsView(calendarLocal(2025, 12, 16, 23), calendarLocal(2025, 12, 17, 0, 1), 1,
                                                CalendarRangeView::day, anchor));

    // Pushes carry times as JSON numbers in milliseconds. A double holds values of this size
    // exactly.
    const auto ms = [](const QDateTime &t) { return QJsonValue(double(t.toMSecsSinceEpoch())); };
    // February 2026 lies outside the anchor's day and also outside its year, so the one range
    // serves for both views in the table.
    const QJsonObject outside {{u"startTime"_s, ms(calendarLocal(2026, 2, 1, 9))},
                               {u"endTime"_s, ms(calendarLocal(2026, 2, 1, 10))}};
    const QJsonObject inside {{u"startTime"_s, ms(calendarLocal(2025, 12, 17, 9))},
                              {u"endTime"_s, ms(calendarLocal(2025, 12, 17, 10))}};
    // `visible` says whether the pushed schedule is on show, `reload` what the function must
    // answer. When the params have times, the range decides alone; without them, `visible` does.
    struct PushCase {
        QJsonObject params;
        CalendarRangeView view;
        bool visible;
        bool reload;
    };
    const std::vector<PushCase> pushes {
        {outside, CalendarRangeView::day, true, false}, // times win over a visible id
        {inside, CalendarRangeView::day, false, true},  {{}, CalendarRangeView::week, true, true},
        {{}, CalendarRangeView::week, false, false},    {{}, CalendarRangeView::year, false, false},
        {inside, CalendarRangeView::year, false, true}, {outside, CalendarRangeView::year, false, false},
    };
    for (const PushCase &p : pushes)
        EXPECT_EQ(shouldRefreshCalendarAgendaForFocusSilentPush(1, p.params, p.view, p.visible, anchor), p.reload)
            << calendarRangeViewName(p.view).toStdString() << " " << p.visible;
}

TEST_F(CalendarPageStateTest, NavigationClampsTheDayRollsTheYearAndKeepsLocalMidnights)
{
    useCannedAgendas();
    makeState();
    // 31 January, then February from the picker: 28 days, 29 in a leap year.
    for (const auto &[year, last] : {std::pair {2025, 28}, std::pair {2024, 29}}) {
        // The 31st is a day February lacks in both years, so picking the month forces the clamp.
        state->chooseDate(calendarLocal(year, 1, 31));
        state->togglePeriodPicker();
        EXPECT_TRUE(state->isPeriodPickerOpen());
        state->selectPeriodMonth(2);
        EXPECT_EQ(state->selectedDate(), calendarLocal(year, 2, last));
        EXPECT_FALSE(state->isPeriodPickerOpen());
    }
    // The year view moves the date with the picker's year and empties the year map.
    state->changeRange(CalendarRangeView::year);
    const int generation = state->loadGeneration();
    // The loop left the date at 29 February 2024; 2023 has no such day, so the date moves to the
    // 28th.
    state->changeDisplayedYear(2023);
    EXPECT_EQ(state->selectedDate(), calendarLocal(2023, 2, 28));
    EXPECT_TRUE(state->yearBusy().days.isEmpty());
    EXPECT_GT(state->loadGeneration(), generation);
    // The month view only moves the picker.
    state->tapYearMonth(2);
    EXPECT_EQ(state->rangeView(), CalendarRangeView::month);
    state->changeDisplayedYear(2022);
    EXPECT_EQ(state->selectedDate(), calendarLocal(2023, 2, 28));
    // The picker shows the first of its month, while the selected date stays in 2023.
    EXPECT_EQ(state->displayedMonth(), calendarLocal(2022, 2, 1));

    // A week step across the spring change lands on a local midnight.
    state->changeRange(CalendarRangeView::week);
    state->chooseDate(calendarLocal(2025, 3, 27));
    // 27 March plus seven calendar days is 3 April. Seven times 24 hours would miss midnight by
    // the hour that the clocks skip.
    state->shiftWeek(1);
    EXPECT_EQ(state->selectedDate(), calendarLocal(2025, 4, 3));
    EXPECT_EQ(state->selectedDate().time(), QTime(0, 0));
    // The first step back crosses the change in the other direction, to 27 March; the second goes
    // on to the 20th.
    state->shiftWeek(-1);
    state->shiftWeek(-1);
    EXPECT_EQ(state->selectedDate(), calendarLocal(2025, 3, 20));

    // Another day of the same week neither clears the agenda nor loads.
    ASSERT_TRUE(waitUntil([&] { return state->agenda().has_value(); }));
    const int weekGeneration = state->loadGeneration();
    // Thursday the 20th and Saturday the 22nd share a week whether weeks start on Monday or on
    // Sunday.
    state->chooseDate(calendarLocal(2025, 3, 22));
    EXPECT_TRUE(state->agenda().has_value());
    EXPECT_EQ(state->loadGeneration(), weekGeneration);
}

TEST_F(CalendarPageStateTest, TheDiskCopyShowsFirstThenTheBackendsAgenda)
{
    const CalendarAgendaQuery today {CalendarRangeView::day, calendarLocal(2025, 6, 2), 7};
    const std::shared_ptr<LocalDataCache> cache = container->read(localDataCacheProvider);
    const QByteArray copy
        = agendaSnapshotOf({scheduleAt(u"cached"_s, calendarLocal(2025, 6, 2, 8), calendarLocal(2025, 6, 2, 9))})
              .toJsonText();
    // Written under the signed-in user's session and the query's disk key before the state exists,
    // so that the first load finds it.
    ASSERT_TRUE(test::waitFor(cache->writeText(cache->session(kCalendarUserId.toString()), today.diskKey(), copy)));

    makeState();
    // If the state asked for another query, the copy would lie under a key it does not read.
    EXPECT_EQ(state->query(), today);
    ASSERT_TRUE(shows({u"mon-1"_s}));
    ASSERT_FALSE(shown.isEmpty());
    // Changes may be signalled while there is still nothing to show, so the first entry that has
    // ids is the one that counts.
    const auto firstShown
        = std::find_if(shown.begin(), shown.end(), [](const QStringList &ids) { return !ids.isEmpty(); });
    ASSERT_NE(firstShown, shown.end());
    EXPECT_EQ(*firstShown, QStringList {u"cached"_s});
    // The disk copy's event was chosen as it showed; the fresh agenda keeps the choice.
    ASSERT_TRUE(state->selectedSchedule());
    // At 10:30 the 8 to 9 event is over, so it was picked as the day's first. It stays selected
    // even though the backend's agenda does not contain it.
    EXPECT_EQ(state->selectedSchedule()->scheduleId, u"cached");
    EXPECT_TRUE(state->isEntryDrawerOpen());
    // Two agendas were shown, but the visit counts once.
    EXPECT_EQ(analyticsEvents().count(u"calendar_viewed"_s), 1);
}

TEST_F(CalendarPageStateTest, AReplyOfAnEarlierLoadArrivingLateIsDropped)
{
    useCannedAgendas();
    canned->answers[dayKey(6, 2)]
        = {agendaSnapshotOf({scheduleAt(u"monday"_s, calendarLocal(2025, 6, 2, 9), calendarLocal(2025, 6, 2, 10))})};
    canned->answers[dayKey(6, 3)]
        = {agendaSnapshotOf({scheduleAt(u"tuesday"_s, calendarLocal(2025, 6, 3, 9), calendarLocal(2025, 6, 3, 10))})};
    canned->hold(dayKey(6, 2));
    canned->hold(dayKey(6, 3));
    makeState();
    // Moving on before Monday's request is under way would leave no late reply to drop.
    ASSERT_TRUE(waitUntil([&] { return canned->asked.contains(dayKey(6, 2)); }));
    state->chooseDate(calendarLocal(2025, 6, 3));
    ASSERT_TRUE(waitUntil([&] { return canned->asked.contains(dayKey(6, 3)); }));

    // The replies come in reverse: Tuesday's, which belongs to the current load, and then
    // Monday's, which has been overtaken.
    canned->release(dayKey(6, 3));
    ASSERT_TRUE(shows({u"tuesday"_s}));
    canned->release(dayKey(6, 2));
    settle();
    settle();
    EXPECT_EQ(idsOf(state->agenda()), QStringList {u"tuesday"_s});
    // The whole history is searched, because Monday's event must not have appeared even for one
    // change.
    for (const QStringList &ids : std::as_const(shown))
        EXPECT_FALSE(ids.contains(u"monday"_s));
}

TEST_F(CalendarPageStateTest, AnUpsertReloadsWhenItsRangeMeetsTheViewAndADeleteRemovesLocally)
{
    makeState();
    ASSERT_TRUE(shows({u"mon-1"_s}));
    settle();
    // Taken once the first load has settled, so the counts below include just what the pushes
    // cause.
    const qsizetype before = dailyRequests();
    const auto ms = [](const QDateTime &t) { return QJsonValue(double(t.toMSecsSinceEpoch())); };

    // Elsewhere in time: no reload, although the id is shown.
    push(u"upsert"_s,
         {{u"scheduleId"_s, u"mon-1"_s},
          {u"startTime"_s, ms(calendarLocal(2025, 6, 10, 9))},
          {u"endTime"_s, ms(calendarLocal(2025, 6, 10, 10))}});
    // Without times, a schedule not shown: no reload either.
    push(u"upsert"_s, {{u"scheduleId"_s, u"elsewhere"_s}});
    settle();
    settle();
    EXPECT_EQ(dailyRequests(), before);

    // Without times, a shown schedule: the day reloads from the network.
    store().schedules.append(
        fakeCalendarSchedule(u"added"_s, u"Added"_s, calendarLocal(2025, 6, 2, 15), calendarLocal(2025, 6, 2, 16)));
    push(u"upsert"_s, {{u"scheduleId"_s, u"mon-1"_s}});
    ASSERT_TRUE(shows({u"mon-1"_s, u"added"_s}));
    EXPECT_GT(dailyRequests(), before);

    // A delete of a shown schedule never reloads; its selection and the drawer close.
    state->openSchedule(state->agenda()->scheduleList.first());
    ASSERT_EQ(state->selectedSchedule()->scheduleId, u"mon-1");
    const qsizetype beforeDelete = dailyRequests();
    // The server still has mon-1, so a reload here would bring it back. Its absence and the
    // unchanged request count both show that the removal is local.
    push(u"deleted"_s, {{u"scheduleId"_s, u"mon-1"_s}});
    ASSERT_TRUE(shows({u"added"_s}));
    ASSERT_TRUE(waitUntil([&] { return !state->selectedSchedule(); }));
    EXPECT_EQ(dailyRequests(), beforeDelete);
    EXPECT_FALSE(state->isEntryDrawerOpen());
}

// The open detail's refresh, held until `gate` fires.
QCoro::Task<CalendarScheduleResult> heldDetail(std::function<QCoro::Task<CalendarScheduleResult>(QString)> read,
                                               std::shared_ptr<SignalLatch> gate, QString id)
{
    // Awaiting a latch that has already fired would never resume.
    if (!gate->isFired())
        co_await qCoro(gate.get(), &SignalLatch::fired);
    // The read starts after the gate, so it sees the server as it is by then.
    QCoro::Task<CalendarScheduleResult> reading = read(std::move(id));
    co_return co_await std::move(reading);
}

TEST_F(CalendarPageStateTest, ADetailRefreshAnsweredAfterADeleteOpensNothingAgain)
{
    const auto gate = std::make_shared<SignalLatch>();
    makeState([gate](CalendarPageState::Operations &operations) {
        // The original operation is copied into the lambda before the assignment replaces it, so
        // the held version can still do the real read.
        operations.fetchScheduleDetail = [read = operations.fetchScheduleDetail, gate](QString id) {
            return heldDetail(read, gate, std::move(id));
        };
    });
    ASSERT_TRUE(shows({u"mon-1"_s}));
    settle();
    state->openSchedule(state->agenda()->scheduleList.first());
    ASSERT_TRUE(state->selectedSchedule());
    const auto ms = [](const QDateTime &t) { return QJsonValue(double(t.toMSecsSinceEpoch())); };

    // Changed elsewhere in time: no reload, but the open detail is read again.
    push(u"upsert"_s,
         {{u"scheduleId"_s, u"mon-1"_s},
          {u"startTime"_s, ms(calendarLocal(2025, 6, 10, 9))},
          {u"endTime"_s, ms(calendarLocal(2025, 6, 10, 10))}});
    // Gives the detail read time to reach the gate before the delete comes.
    settle();
    // Deleted before that read answers; the server still has it.
    push(u"deleted"_s, {{u"scheduleId"_s, u"mon-1"_s}});
    ASSERT_TRUE(shows({}));
    ASSERT_TRUE(waitUntil([&] { return !state->selectedSchedule(); }));
    // The read now answers with mon-1, which the server still has. The state must notice that the
    // selection has gone and drop the answer.
    gate->fire();
    settle();
    settle();
    EXPECT_FALSE(state->selectedSchedule());
    EXPECT_FALSE(state->isEntryDrawerOpen());
}

TEST_F(CalendarPageStateTest, PullRefreshSyncsTheAccountsAndReloadsFromTheNetwork)
{
    makeState();
    ASSERT_TRUE(shows({u"mon-1"_s}));
    settle();
    const qsizetype before = dailyRequests();
    // The sync reports failure, which must lead to one pending toast although the reloads
    // themselves work.
    record->pullAnswer = false;
    ASSERT_TRUE(test::waitFor(state->pullToRefresh()));
    EXPECT_EQ(record->pulls, 1);
    EXPECT_EQ(record->pendingToasts, 1);
    // Once inside the sync, once after it.
    EXPECT_EQ(dailyRequests(), before + 2);

    record->pullAnswer = true;
    ASSERT_TRUE(test::waitFor(state->pullToRefresh()));
    // Still the one toast from the failed pull: a good sync adds none.
    EXPECT_EQ(record->pendingToasts, 1);
}

TEST_F(CalendarPageStateTest, AFailedLoadWarnsOnceWithRetryAndTheNextGoodOneDismissesIt)
{
    useCannedAgendas();
    const CalendarAgendaSnapshot good
        = agendaSnapshotOf({scheduleAt(u"good"_s, calendarLocal(2025, 6, 2, 9), calendarLocal(2025, 6, 2, 10))});
    // A single queued reply is repeated, so each load of this day fails until the list is
    // replaced.
    canned->answers[dayKey(6, 2)] = {errorSnapshot()};
    makeState();
    ASSERT_TRUE(waitUntil([&] { return record->overviewToasts == 1; }));
    // Nothing was shown yet: an empty agenda instead of waiting.
    ASSERT_TRUE(state->agenda().has_value());
    EXPECT_TRUE(idsOf(state->agenda()).isEmpty());
    EXPECT_TRUE(state->isOverviewToastShown());

    // A second failure while the toast is up must neither stack another one nor take the first
    // down.
    ASSERT_TRUE(test::waitFor(state->load(true)));
    EXPECT_EQ(record->overviewToasts, 1);
    EXPECT_EQ(record->overviewDismissals, 0);

    // Retry loads again; the good answer dismisses the warning.
    canned->answers[dayKey(6, 2)] = {good};
    // An empty std::function would throw when called, so the test stops here if the state gave no
    // retry.
    ASSERT_TRUE(record->retry);
    record->retry();
    ASSERT_TRUE(shows({u"good"_s}));
    EXPECT_EQ(record->overviewDismissals, 1);
    EXPECT_FALSE(state->isOverviewToastShown());
}

TEST_F(CalendarPageStateTest, MonthOpeningsLandOnTheDayWithTheFreshCopyAndTheShellRefreshReloads)
{
    makeState();
    ASSERT_TRUE(shows({u"mon-1"_s}));
    state->changeRange(CalendarRangeView::month);
    ASSERT_TRUE(waitUntil([&] { return !state->monthDays().isEmpty(); }));

    // A copy that changed on the server is replaced once the day has loaded.
    CalendarSchedule stale = scheduleAt(u"mon-1"_s, calendarLocal(2025, 6, 2, 9), calendarLocal(2025, 6, 2, 10));
    stale.title = u"old title"_s;
    // The task ends after the day has loaded, so the checks below can read the result without
    // waiting.
    ASSERT_TRUE(test::waitFor(state->openMonthEvent(stale)));
    EXPECT_EQ(state->rangeView(), CalendarRangeView::day);
    EXPECT_TRUE(state->isEntryDrawerOpen());
    ASSERT_TRUE(state->selectedSchedule());
    EXPECT_EQ(state->selectedSchedule()->title, u"周一例会");
    // The revision has gone up because the copy on show was replaced by the fresh one.
    EXPECT_EQ(state->detailRevision(), 1);

    // A summary item that the day's agenda lacks is read by its detail.
    state->changeRange(CalendarRangeView::month);
    // The item's id has spaces around it; the selection below must have the trimmed one.
    ASSERT_TRUE(test::waitFor(state->openMonthSummaryEvent(calendarLocal(2025, 6, 3),
                                                           CalendarMonthDayItem {u" sun-8 "_s, u"Family lunch"_s})));
    EXPECT_EQ(state->selectedDate(), calendarLocal(2025, 6, 3));
    ASSERT_TRUE(state->selectedSchedule());
    EXPECT_EQ(state->selectedSchedule()->scheduleId, u"sun-8");

    // The shell's refresh signal reloads the view.
    const int generation = state->loadGeneration();
    // Sent through the container, so it tests that the state listens for the signal by itself.
    requestCalendarModuleAgendaRefresh(*container);
    ASSERT_TRUE(waitUntil([&] { return state->loadGeneration() > generation; }));
}

TEST_F(CalendarPageStateTest, ResumesWhileAReloadRunsFoldIntoOneMore)
{
    useCannedAgendas();
    makeState();
    ASSERT_TRUE(waitUntil([&] { return state->agenda().has_value(); }));
    settle();
    // Held after the first load is done, so that the reload started by the first resume stays open
    // while the other two arrive.
    canned->hold(dayKey(6, 2));
    const qsizetype asked = canned->asked.size();
    const int generation = state->loadGeneration();
    // Every window activation counts as one, a record window's too.
    for (int i = 0; i < 3; ++i)
        state->onResumed();
    // One request for three resumes: the second and third are remembered and start nothing yet.
    ASSERT_TRUE(waitUntil([&] { return canned->asked.size() == asked + 1; }));
    EXPECT_EQ(state->loadGeneration(), generation + 1);
    // This also lifts the hold for the follow-up load, which therefore runs straight through.
    canned->release(dayKey(6, 2));
    ASSERT_TRUE(waitUntil([&] { return state->loadGeneration() == generation + 2; }));
    settle();
    settle();
    // Checked again after settling: two folded resumes make one extra load, not two.
    EXPECT_EQ(state->loadGeneration(), generation + 2);
}

TEST_F(CalendarPageStateTest, TheDaysCurrentThenNextThenFirstEventIsSelected)
{
    useCannedAgendas();
    // Three timed events, 9 to 10, 10 to 11 and 14 to 15, leave a gap at noon and nothing after
    // 15:00. That gives a time of day for each of the three rules.
    const auto agendaOf = [](const QDateTime &day, bool withAllDay) {
        const QList<CalendarSchedule> timed {
            scheduleAt(u"nine"_s, day.addSecs(9 * 3600), day.addSecs(10 * 3600)),
            scheduleAt(u"ten"_s, day.addSecs(10 * 3600), day.addSecs(11 * 3600)),
            scheduleAt(u"two"_s, day.addSecs(14 * 3600), day.addSecs(15 * 3600)),
        };
        return withAllDay ? agendaSnapshotOf(timed, {scheduleAt(u"all-day"_s, day, day.addDays(1), true)})
                          : agendaSnapshotOf(timed);
    };
    struct Case {
        QTime now;
        bool withAllDay;
        QString selected;
    };
    // 10:30 falls inside "ten"; at 12:00 nothing runs and "two" is next; at 16:00 all are over, so
    // the first is taken. The last case shows that an all-day event does not count as the current
    // one when a timed event is running.
    const std::vector<Case> cases {
        {QTime(10, 30), false, u"ten"_s},
        {QTime(12, 0), false, u"two"_s},
        {QTime(16, 0), false, u"nine"_s},
        // An all-day event starts at midnight: the first by start.
        {QTime(16, 0), true, u"all-day"_s},
        {QTime(10, 30), true, u"ten"_s},
    };
    // A day of its own for each case, so that no disk copy of another case shows first.
    int dayOfMonth = 2;
    for (const Case &c : cases) {
        const QDateTime day = calendarLocal(2025, 6, dayOfMonth);
        // The increment moves on to the next case's day; `day` above was made from the value
        // before it.
        canned->answers[dayKey(6, dayOfMonth++)] = {agendaOf(day, c.withAllDay)};
        // Set before the state is built, because the state opens on the current day and chooses by
        // the current time.
        clock->clock().setNow(QDateTime(day.date(), c.now));
        // Without this the old state would live until the new one had been built, and both would
        // react to the same container.
        state.reset();
        makeState();
        ASSERT_TRUE(waitUntil([&] { return state->selectedSchedule().has_value(); }));
        EXPECT_EQ(state->selectedSchedule()->scheduleId, c.selected) << c.now.toString().toStdString();
    }
    // A copy, because changing the range replaces the agenda it comes from.
    const CalendarSchedule two = state->agenda()->scheduleList.at(2);
    // A selection made before suppresses it.
    state->changeRange(CalendarRangeView::week);
    state->openSchedule(two);
    state->changeRange(CalendarRangeView::day);
    ASSERT_TRUE(waitUntil([&] { return state->agenda().has_value(); }));
    // The clock still says 10:30, for which the automatic choice would be "ten"; "two" shows that
    // the user's choice was kept.
    EXPECT_EQ(state->selectedSchedule()->scheduleId, u"two");
    EXPECT_TRUE(state->isEntryDrawerOpen());
}

} // namespace
} // namespace nolk::test
