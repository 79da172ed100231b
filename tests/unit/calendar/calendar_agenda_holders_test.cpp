/*
 * Drives the provider-held calendar agendas through their life: the copy on disk is shown first, a
 * fetch replaces it, and the good result is written back. The fixture overrides the fetch with
 * CannedFetch, which queues answers, records the queries and can hold a fetch in flight on a
 * latch. Reading the provider is what starts a load, so the helpers read it repeatedly while they
 * wait. Tests that compare disk contents or count fetches mostly call settle() first, so that
 * pending work is done.
 */
#include "app/providers/app_state_seams.h"
#include "app/providers/calendar/calendar_agenda_providers.h"
#include "runtime/async/signal_latch.h"
#include "tests/support/coro_wait.h"
#include "tests/unit/calendar/calendar_service_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using Snapshot = CalendarAgendaSnapshot;

// Every schedule gets the same hour, 09:00 to 10:00 on 2 June 2025, so snapshots differ only in
// their ids and titles. The agenda is set even for an empty id list, unlike in errorSnapshot.
Snapshot snapshotOf(const QStringList &ids)
{
    Snapshot snapshot;
    snapshot.agenda = CalendarAgenda {};
    for (const QString &id : ids) {
        CalendarSchedule s;
        s.scheduleId = id;
        s.title = u"会议 "_s + id;
        s.startTime = calendarLocal(2025, 6, 2, 9);
        s.endTime = s.startTime.addSecs(3600);
        snapshot.agenda->scheduleList.append(s);
    }
    return snapshot;
}

// The fetch override: answers queued per test (else one schedule named after
// the query), optionally held until released.
struct CannedFetch {
    QList<Snapshot> answers;
    QStringList asked; // disk keys
    // Null means that fetches answer at once. A latch that has fired stays open, so later fetches
    // pass it too.
    std::unique_ptr<SignalLatch> hold;

    // A static coroutine that takes its state as a shared_ptr by value: the coroutine frame then
    // keeps the state alive while it is suspended, even when useCannedFetch() has since replaced
    // the fixture's pointer.
    static QCoro::Task<Snapshot> answer(std::shared_ptr<CannedFetch> self, CalendarAgendaQuery query)
    {
        // Recorded before the wait, so a test can see that a held fetch has started.
        self->asked.append(query.diskKey());
        // The signal is awaited only if it has not fired yet; a signal that is already past would
        // not wake the coroutine.
        if (self->hold && !self->hold->isFired())
            co_await qCoro(self->hold.get(), &SignalLatch::fired);
        // Taken after the hold, so a test may still queue the answer while the fetch is waiting.
        if (!self->answers.isEmpty())
            co_return self->answers.takeFirst();
        co_return snapshotOf({query.diskKey()});
    }
};

// A failed fetch is a snapshot with a message and no agenda.
Snapshot errorSnapshot(const QString &message)
{
    Snapshot snapshot;
    snapshot.errorMessage = message;
    return snapshot;
}

// Gives an empty list both when there is no snapshot and when the snapshot has no agenda.
QStringList idsOf(const std::optional<Snapshot> &snapshot)
{
    QStringList ids;
    if (snapshot && snapshot->agenda) {
        for (const CalendarSchedule &s : snapshot->agenda->scheduleList)
            ids.append(s.scheduleId);
    }
    return ids;
}

const CalendarAgendaQuery kWeek {CalendarRangeView::week, calendarLocal(2025, 6, 2, 9, 30), 1};

class CalendarAgendaHoldersTest : public CalendarServiceTest {
protected:
    void SetUp() override
    {
        CalendarServiceTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so the failure is
        // checked here before more is built on it.
        if (!HasFatalFailure())
            useCannedFetch();
    }
    // A new container whose agendas come from `canned`, signed in again.
    void useCannedFetch()
    {
        canned = std::make_shared<CannedFetch>();
        const CalendarAgendaFetch fetch
            = [canned = canned](const CalendarAgendaQuery &query) { return CannedFetch::answer(canned, query); };
        makeContainer(false, {calendarAgendaFetchOverrideProvider.overrideWithValue(fetch)});
        ASSERT_TRUE(test::waitFor(container->notifier(authStateProvider)->markSignedIn()));
        settle();
    }
    // Call it before the read that should be held; a fetch looks at the latch when it starts.
    void hold() { canned->hold = std::make_unique<SignalLatch>(); }

    // Not a passive getter: the read creates the holder if needed and so may start a disk read and
    // a fetch.
    AsyncValue<Snapshot> agenda(const CalendarAgendaQuery &query = kWeek)
    {
        return container->read(calendarAgendaProvider(query));
    }
    std::optional<Snapshot> data(const CalendarAgendaQuery &query = kWeek) { return agenda(query).value(); }
    CalendarAgendaNotifier &notifier(const CalendarAgendaQuery &query = kWeek)
    {
        return *container->notifier(calendarAgendaProvider(query));
    }
    // Waits for the end of loading, not for success. A fetch that failed also counts as loaded,
    // with its message in the data.
    bool loaded(const CalendarAgendaQuery &query = kWeek)
    {
        return waitUntil([&] { return !agenda(query).isLoading(); });
    }
    QString diskFile(const CalendarAgendaQuery &query = kWeek) const
    {
        return container->read(localDataCacheProvider)->_fileFor(kCalendarUserId.toString(), query.diskKey());
    }
    // A missing file reads as empty text, so a negative contains() check alone does not prove that
    // the file exists.
    QByteArray diskText(const CalendarAgendaQuery &query = kWeek) const
    {
        QFile file(diskFile(query));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void writeDiskCopy(const QByteArray &payload, const CalendarAgendaQuery &query = kWeek)
    {
        const std::shared_ptr<LocalDataCache> cache = container->read(localDataCacheProvider);
        const auto written
            = test::waitFor(cache->writeText(cache->session(kCalendarUserId.toString()), query.diskKey(), payload));
        // Two things can go wrong: the wait ends without a result, or the write itself reports
        // false.
        ASSERT_TRUE(written && *written);
    }

    std::shared_ptr<CannedFetch> canned;
};

TEST_F(CalendarAgendaHoldersTest, TheDiskCopyShowsFirstThenTheOverridesAnswerIsStoredInOrder)
{
    writeDiskCopy(snapshotOf({u"cached"_s}).toJsonText());
    hold();
    canned->answers = {snapshotOf({u"fresh"_s})};
    const qsizetype requestsBefore = gateway.requests().size();

    // The fetch is held at this point, so "cached" can only have come from disk.
    ASSERT_TRUE(waitUntil([&] { return idsOf(data()) == QStringList {u"cached"_s}; }));
    EXPECT_TRUE(agenda().isLoading() || canned->asked.size() == 1);
    // Any time of the anchor's day is the same holder.
    EXPECT_EQ(&calendarAgendaProvider(kWeek),
              &calendarAgendaProvider({CalendarRangeView::week, calendarLocal(2025, 6, 2, 23, 59), 1}));

    canned->hold->fire();
    ASSERT_TRUE(waitUntil([&] { return idsOf(data()) == QStringList {u"fresh"_s}; }));
    EXPECT_EQ(canned->asked, QStringList {kWeek.diskKey()});
    EXPECT_EQ(gateway.requests().size(), requestsBefore); // the override stands in for the backend
    settle();
    const QByteArray text = diskText();
    // The keys are looked up from this schedule's id onwards, so the checks compare positions
    // within its own record. A missing key gives -1 and fails the first two comparisons.
    const qsizetype id = text.indexOf("\"scheduleId\":\"fresh\"");
    ASSERT_GE(id, 0) << text.constData();
    EXPECT_LT(id, text.indexOf("\"scheduleRuleId\"", id));
    EXPECT_LT(text.indexOf("\"scheduleRuleId\"", id), text.indexOf("\"title\"", id));
    EXPECT_LT(text.indexOf("\"aiSuggestion\"", id), text.indexOf("\"locationInfo\"", id));
}

TEST_F(CalendarAgendaHoldersTest, AMalformedDiskCopyCountsAsNone)
{
    // One payload has a number where the agenda belongs, the other has no keys at all. Both must
    // leave the holder loading without data until the fetch answers.
    for (const QByteArray &payload : {QByteArray(R"({"agenda":5,"monthDays":{}})"), QByteArray("{}")}) {
        SCOPED_TRACE(payload.constData());
        useCannedFetch();
        writeDiskCopy(payload);
        hold();
        const AsyncValue<Snapshot> first = agenda();
        ASSERT_TRUE(waitUntil([&] { return canned->asked.size() == 1; }));
        settle();
        EXPECT_TRUE(agenda().isLoading());
        EXPECT_FALSE(data().has_value());
        canned->hold->fire();
        ASSERT_TRUE(loaded());
        // No answer was queued, so the fetch names its one schedule after the query's disk key.
        EXPECT_EQ(idsOf(data()), QStringList {kWeek.diskKey()});
    }
}

TEST_F(CalendarAgendaHoldersTest, AFailedFetchKeepsTheAgendaAndTheDiskCopyAndCarriesItsMessage)
{
    // Used in this order: the first load, the fetch after the invalidation, and the first silent
    // refresh.
    canned->answers = {snapshotOf({u"good"_s}), errorSnapshot(u"网络错误"_s), errorSnapshot(u"again"_s)};
    ASSERT_TRUE(loaded());
    settle();
    const QByteArray good = diskText();
    ASSERT_TRUE(good.contains("\"good\""));

    // Invalidated: the disk copy first, then the failing fetch.
    container->invalidate(calendarAgendaProvider);
    // Unread, nothing happens until the next read.
    settle();
    EXPECT_EQ(canned->asked.size(), 1);
    ASSERT_TRUE(loaded());
    EXPECT_EQ(canned->asked.size(), 2);
    ASSERT_TRUE(data().has_value());
    EXPECT_EQ(idsOf(data()), QStringList {u"good"_s});
    EXPECT_EQ(data()->errorMessage, u"网络错误"_s);
    settle();
    QByteArray kept = diskText();
    // Only the text from "payload" on is compared; what stands before it in the file may differ
    // after a rewrite.
    kept.remove(0, kept.indexOf("\"payload\""));
    QByteArray was = good;
    was.remove(0, was.indexOf("\"payload\""));
    EXPECT_EQ(kept, was);

    // A failed silent refresh changes nothing either; a good one clears the message.
    ASSERT_TRUE(test::waitFor(notifier().refreshSilently()));
    // The message is still the one from the earlier fetch, not "again" from the refresh that just
    // failed.
    EXPECT_EQ(data()->errorMessage, u"网络错误"_s);
    canned->answers = {snapshotOf({u"good"_s})};
    ASSERT_TRUE(test::waitFor(notifier().refreshSilently()));
    EXPECT_FALSE(data()->errorMessage.has_value());
    EXPECT_EQ(idsOf(data()), QStringList {u"good"_s});
}

TEST_F(CalendarAgendaHoldersTest, TheAppLevelInvalidationReachesEveryQuery)
{
    const CalendarAgendaQuery day {CalendarRangeView::day, calendarLocal(2025, 6, 3), 1};
    ASSERT_TRUE(loaded());
    ASSERT_TRUE(loaded(day));
    // Puts the default function into the replaced services, so the call below runs the app's own
    // invalidation.
    seam::AppStateNeighbourServices::replaceForTesting().invalidateHolder
        = seam::AppStateNeighbourServices::defaults().invalidateHolder;
    seam::AppStateNeighbourServices::current().invalidateHolder(*container, seam::NeighbourHolder::calendarAgenda);
    ASSERT_TRUE(loaded());
    ASSERT_TRUE(loaded(day));
    // Two fetches for each query: the first load and the reload after the invalidation.
    EXPECT_EQ(canned->asked.count(kWeek.diskKey()), 2);
    EXPECT_EQ(canned->asked.count(day.diskKey()), 2);
}

TEST_F(CalendarAgendaHoldersTest, AFirstFetchThatFailsLeavesNoFile)
{
    canned->answers = {errorSnapshot(u"down"_s)};
    ASSERT_TRUE(loaded());
    EXPECT_EQ(data()->errorMessage, u"down"_s);
    settle();
    EXPECT_FALSE(QFile::exists(diskFile()));
}

TEST_F(CalendarAgendaHoldersTest, SilentRefreshesRunOneAtATime)
{
    ASSERT_TRUE(loaded());
    hold();
    canned->answers = {snapshotOf({u"one"_s}), snapshotOf({u"one"_s})};
    QCoro::Task<> running = notifier().refreshSilently();
    // The second fetch is counted without any waiting, so the refresh runs up to its fetch as soon
    // as it is called.
    ASSERT_EQ(canned->asked.size(), 2);
    // A plain one while it runs is dropped at once.
    ASSERT_TRUE(test::waitFor(notifier().refreshSilently()));
    EXPECT_EQ(canned->asked.size(), 2);
    // A forced one waits for it, then fetches and publishes although nothing changed.
    QCoro::Task<> forced = notifier().refreshSilently(true);
    EXPECT_EQ(canned->asked.size(), 2);
    canned->hold->fire();
    ASSERT_TRUE(test::waitFor(std::move(running)));
    ASSERT_TRUE(test::waitFor(std::move(forced)));
    EXPECT_EQ(canned->asked.size(), 3);
    EXPECT_EQ(idsOf(data()), QStringList {u"one"_s});
}

TEST_F(CalendarAgendaHoldersTest, ASilentDeletionIsShownAndStored)
{
    hold();
    // The read alone starts the held fetch, which leaves a holder without data.
    agenda();
    // Nothing held yet: nothing to remove.
    EXPECT_EQ(test::waitFor(notifier().applySilentScheduleDeleted(u"a"_s)), false);
    // Queued while the fetch is already waiting; CannedFetch picks its answer only after the latch
    // fires.
    canned->answers = {snapshotOf({u"a"_s, u"b"_s})};
    canned->hold->fire();
    ASSERT_TRUE(loaded());

    EXPECT_EQ(test::waitFor(notifier().applySilentScheduleDeleted(u"zzz"_s)), false);
    EXPECT_EQ(test::waitFor(notifier().applySilentScheduleDeleted(u"a"_s)), true);
    EXPECT_EQ(idsOf(data()), QStringList {u"b"_s});
    // Read without settle(): the new copy is on disk by the time the deletion's task ends.
    EXPECT_FALSE(diskText().contains("\"a\""));

    // The next start shows it from disk.
    useCannedFetch();
    // With the new container's fetch held, "b" without "a" has to come from the file.
    hold();
    ASSERT_TRUE(waitUntil([&] { return idsOf(data()) == QStringList {u"b"_s}; }));
    canned->hold->fire();
}

TEST_F(CalendarAgendaHoldersTest, TheQueriesOfTheFakeBackendAreFetchedWithoutTheOverride)
{
    // No override here, so the agenda is fetched through the calendar service and leaves requests
    // at the fake gateway.
    makeContainer();
    ASSERT_TRUE(test::waitFor(container->notifier(authStateProvider)->markSignedIn()));
    ASSERT_TRUE(loaded());
    ASSERT_TRUE(data().has_value());
    EXPECT_FALSE(data()->errorMessage.has_value());
    EXPECT_TRUE(idsOf(data()).contains(u"mon-1"_s)) << idsOf(data()).join(u',').toStdString();
    EXPECT_FALSE(requestsUnder(CalendarService::kWeeklyPath).isEmpty());
    settle();
    EXPECT_TRUE(diskText().contains("\"mon-1\""));
}

TEST_F(CalendarAgendaHoldersTest, HoldersBeyondTheCapGoWithTheirFilesExceptWatchedOnes)
{
    const auto day = [](int offset) {
        return CalendarAgendaQuery {CalendarRangeView::day, calendarLocal(2025, 1, 1).addDays(offset), 1};
    };
    ASSERT_TRUE(loaded(day(0)));
    // The subscription must live until the end of the test, since being watched is what protects
    // day 0, the oldest holder.
    ProviderSubscription watching = container->listen(
        calendarAgendaProvider(day(0)), [](const AsyncValue<Snapshot> &, const AsyncValue<Snapshot> &) {});
    // Days 0 to kCap + 5 make six holders too many. Day 0 is watched, so the removal starts at day
    // 1.
    const int visited = int(CalendarAgendaHolders::kCap) + 6;
    for (int i = 1; i < visited; ++i)
        ASSERT_TRUE(loaded(day(i)));
    settle();
    const std::shared_ptr<CalendarAgendaHolders> holders = container->read(calendarAgendaHoldersProvider);
    EXPECT_EQ(holders->size(), CalendarAgendaHolders::kCap);
    // The files are counted in a wait, because they may disappear later than their holders.
    ASSERT_TRUE(waitUntil([&] {
        return cacheFiles(kCalendarUserId.toString()).filter(u"calendar_agenda_day"_s).size()
            == CalendarAgendaHolders::kCap;
    }));
    // The watched one stayed; the oldest unwatched ones went, and come back with a fetch.
    EXPECT_TRUE(QFile::exists(diskFile(day(0))));
    EXPECT_FALSE(QFile::exists(diskFile(day(1))));
    const qsizetype asked = canned->asked.size();
    // The surviving holder answers from memory: the count of fetches does not move, while day 1
    // needs one more.
    EXPECT_TRUE(agenda(day(0)).hasValue());
    EXPECT_EQ(canned->asked.size(), asked);
    ASSERT_TRUE(loaded(day(1)));
    EXPECT_EQ(canned->asked.size(), asked + 1);
}

} // namespace
} // namespace nolk::test
