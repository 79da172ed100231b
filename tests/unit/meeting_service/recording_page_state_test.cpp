/*
 * Drives the state behind the recordings page against a fake meeting server, a fake clock and a
 * real provider container. A test sets the server's rows, opens the page, then acts through
 * scrolls, filter switches, pushes, selection or uploads, and waits until the resulting requests
 * have settled. Results are read from the page's lists, from the callbacks the fixture records and
 * from the requests the gateway has seen. Several checks stand directly after a call with no
 * waiting in between, because they assert that the change is synchronous; adding a settle there
 * would weaken them.
 */
#include "app/generated/l10n/l10n.h"
#include "app/providers/app_providers.h"
#include "app/providers/app_state_seams.h"
#include "app/providers/meeting/meeting_audio_upload_providers.h"
#include "app/providers/meeting/meeting_list_first_page_notifier.h"
#include "app/providers/meeting/recording_page_state.h"
#include "app/providers/settings/settings_providers.h"
#include "app/services/core/desktop_file_picker.h"
#include "app/services/meeting/recordings/meeting_audio_upload_controller.h"
#include "app/services/meeting/window/meeting_record_exit_bridge.h"
#include "app/services/push/silent_push_bus.h"
#include "runtime/async/signal_latch.h"
#include "runtime/testing/test_hooks.h"
#include "runtime/windows/multi_window_layer.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/unit/app_state/app_state_test_support.h"
#include "tests/unit/meeting_windows/meeting_windows_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QStandardPaths>

#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// The fake clock starts here and the rows' start times are counted back from it, so the order of
// meetings is the same on every run.
const QDateTime kRecordingStateNow(QDate(2024, 3, 6), QTime(10, 30));

// A meeting as the list endpoint sends it, `hoursAgo` before now.
QJsonObject recordingStateRow(const QString &id, int hoursAgo, int summaryStatus = 1,
                              const QString &status = u"Completed"_s, const QString &device = u"COMPUTER"_s)
{
    // A larger hoursAgo means an older meeting, which therefore stands further down in a
    // newest-first list. A summaryStatus of 1 puts the row in the transcribed list and 0 in the
    // processing list. The default device is COMPUTER, which matters to the tests that filter by
    // device.
    return QJsonObject {
        {u"meetingId"_s, id},
        {u"userId"_s, u"u-1001"_s},
        {u"title"_s, QString(u"Meeting "_s + id)},
        {u"startTime"_s, kRecordingStateNow.addSecs(-3600LL * hoursAgo).toMSecsSinceEpoch()},
        {u"summaryStatus"_s, summaryStatus},
        {u"status"_s, status},
        {u"totalDuration"_s, 60'000},
        {u"recordingDeviceType"_s, device},
    };
}

// Keeps the list's order, so comparing the result checks both which meetings are there and how
// they are sorted.
QStringList recordingIds(const QList<MeetingListItem> &items)
{
    QStringList ids;
    for (const MeetingListItem &item : items)
        ids << item.meetingId;
    return ids;
}

// The first-page holder's fetches, counted; each one after the first waits for `release`.
struct HeldFirstPageFetches {
    // Has to stay the first member, since the test fills it by position when it creates the
    // struct.
    std::shared_ptr<AuthService> auth;
    // Counted when a fetch begins, before any wait, while `finished` is counted only once the page
    // is there. A started count above the finished one thus means that a fetch is being held.
    int started = 0;
    int finished = 0;
    SignalLatch release;
};

// Holds a pointer across its suspensions, so the struct has to live until the last fetch has
// ended.
QCoro::Task<MeetingPage> recordingHeldFirstPage(HeldFirstPageFetches *fetches)
{
    // The latch is looked at before waiting, because a signal that has already been sent would not
    // wake a coroutine that starts to wait later.
    if (++fetches->started > 1 && !fetches->release.isFired())
        co_await qCoro(&fetches->release, &SignalLatch::fired);
    QCoro::Task<MeetingPage> fetching = MeetingService(fetches->auth).fetchMeetings(1, 1);
    MeetingPage page = co_await std::move(fetching);
    ++fetches->finished;
    co_return page;
}

// Owns the page under test and records what it reports to its surroundings. A test sets the
// server's rows and then calls `open`, or `startPage` when it wants to look at the time before the
// first page has arrived.
class RecordingPageStateTest : public AppStateTest {
protected:
    void SetUp() override
    {
        AppStateTest::SetUp();
        // The clock is in place before the container and the page are made, so what they schedule
        // or stamp uses the fixed time.
        clock = std::make_unique<ScopedFakeClock>(kRecordingStateNow);
        makeContainer();
        signIn();
    }
    void TearDown() override
    {
        // The page goes first: it was given a plain pointer to the container, and its callbacks
        // write to members of this fixture.
        state.reset();
        clock.reset();
        AppStateTest::TearDown();
    }

    // A page state that has shown its first page and probed the processing list.
    RecordingPageState &open(std::optional<QString> initialMeetingId = std::nullopt)
    {
        startPage(std::move(initialMeetingId));
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return a reference. A page that never opens is thus reported here, but the test goes on.
        EXPECT_TRUE(settleUntil([this] { return opened(); }));
        return *state;
    }
    // A page state past its first frame, its first page on the way.
    RecordingPageState &startPage(std::optional<QString> initialMeetingId = std::nullopt)
    {
        RecordingPageState::Params params;
        params.authService = auth;
        params.container = container.get();
        params.initialMeetingId = std::move(initialMeetingId);
        params.onActiveMeetingChanged = [this] { ++activeChanges; };
        params.onTranscribedMeetingsChanged = [this](bool empty) { transcribedChanges.append(empty); };
        params.onInitialMeetingConsumed = [this] { ++consumed; };
        // The answer is read when the page asks, so a test can change `confirmAnswer` between two
        // deletions.
        params.confirm = [this](RecordingPageState::ConfirmKind kind) -> QCoro::Task<bool> {
            confirmations.append(kind);
            // The answer is passed as a parameter, which is copied into the coroutine's own frame.
            // A capture would live in the lambda object, which is gone at the end of this
            // statement.
            return [](bool answer) -> QCoro::Task<bool> { co_return answer; }(confirmAnswer);
        };
        params.toast = [this](const QString &text, bool danger) { toasts.append({text, danger}); };
        state = std::make_unique<RecordingPageState>(std::move(params));
        state->start();
        return *state;
    }
    bool opened() const
    {
        // Four separate loads have to be over: the page's first list, the shared first-page
        // provider, the first look at the processing list, and a next page if one is on the way.
        return !state->initialLoading() && !state->providerLoading() && state->processingProbed()
            && !state->loadingMore();
    }
    // Tells the two kinds of list request apart by their body, 1 for transcribed and 0 for
    // processing. A request without the field would be counted as 0 as well.
    int listRequests(int summaryStatus) const
    {
        const QList<RecordedRequest> sent = gateway.requestsTo(MeetingService::kListPath.toString());
        return int(std::count_if(sent.begin(), sent.end(), [summaryStatus](const RecordedRequest &request) {
            return request.json().object().value(u"summaryStatus"_s).toInt() == summaryStatus;
        }));
    }
    // Lets pending work run before each look at the condition, so the condition sees the state
    // after queued deliveries.
    bool settleUntil(const std::function<bool()> &done)
    {
        return waitUntil([this, &done] {
            settle();
            return done();
        });
    }
    void publish(const QString &action, QJsonObject params)
    {
        // Settling is part of this helper. A test that has to see the state right after the push
        // publishes on the bus itself.
        SilentPushBus::instance().publish(SilentPushEvent {u"meeting"_s, action, std::move(params), {}, false});
        settle();
    }

    std::unique_ptr<ScopedFakeClock> clock;
    std::unique_ptr<RecordingPageState> state;
    int activeChanges = 0;
    int consumed = 0;
    // One entry for each report, true when the transcribed list has become empty. Comparing the
    // whole list also shows that there were no extra reports.
    QList<bool> transcribedChanges;
    QList<RecordingPageState::ConfirmKind> confirmations;
    bool confirmAnswer = true;
    // The text of each toast with its danger flag, in the order shown.
    QList<std::pair<QString, bool>> toasts;
};

// 7 and 25 share no factor, so (i * 7) % 25 + 1 gives each hour from 1 to 25 exactly once: 1, 8,
// 15, 22, 4 and so on. The start times are therefore distinct and the strict comparison in the
// sort check is valid. With 25 rows the first page holds 20 and the second 5.
TEST_F(RecordingPageStateTest, PagesAreMergedByIdAndKeptNewestFirst)
{
    QJsonArray rows;
    // Out of order on the server: the page sorts by start time.
    for (int i = 0; i < 25; ++i)
        rows.append(recordingStateRow(u"m-"_s + QString::number(i), (i * 7) % 25 + 1));
    meetings->setItems(rows);
    RecordingPageState &page = open();
    ASSERT_EQ(page.meetings().size(), 20);
    EXPECT_TRUE(page.hasMore());
    EXPECT_TRUE(
        std::is_sorted(page.meetings().begin(), page.meetings().end(),
                       [](const MeetingListItem &a, const MeetingListItem &b) { return a.startTime > b.startTime; }));
    EXPECT_EQ(page.activeMeeting()->meetingId, page.meetings().first().meetingId) << "the first one is shown";
    EXPECT_EQ(page.meetingsModel()->rowCount(), 20);

    const int before = listRequests(1);
    // The distance to the end is the first number minus the second. 1000 - 760 leaves 240 and
    // loads nothing, while the 239 further down is the first distance that does.
    page.handleScroll(1000, 1000 - 240);
    settle();
    EXPECT_EQ(listRequests(1), before) << "240 px or more from the end loads nothing";
    page.handleScroll(1000, 1000 - 239);
    ASSERT_TRUE(settleUntil([&] { return page.meetings().size() == 25 && !page.loadingMore(); }));
    EXPECT_FALSE(page.hasMore());
    page.handleScroll(1000, 1000);
    settle();
    EXPECT_EQ(listRequests(1), before + 1) << "no further page: nothing loads";

    // A page that repeats meetings replaces them in place.
    QJsonArray renamed = rows;
    // Index 20 is the first row after a page of 20, so the renamed meeting belongs to the second
    // page that is loaded again below.
    QJsonObject onSecondPage = renamed.at(20).toObject();
    const QString renamedId = onSecondPage.value(u"meetingId"_s).toString();
    onSecondPage.insert(u"title"_s, u"Renamed"_s);
    renamed.replace(20, onSecondPage);
    meetings->setItems(renamed);
    ASSERT_TRUE(waitFor(page.loadPage(2)));
    settle();
    EXPECT_EQ(page.meetings().size(), 25);
    // The call returns how many duplicates it took out, so 0 means that the ids were already
    // distinct.
    EXPECT_EQ(recordingIds(page.meetings()).removeDuplicates(), 0);
    const auto renamedRow = std::find_if(page.meetings().begin(), page.meetings().end(),
                                         [&](const MeetingListItem &m) { return m.meetingId == renamedId; });
    ASSERT_NE(renamedRow, page.meetings().end()) << renamedId.toStdString();
    EXPECT_EQ(renamedRow->title, u"Renamed"_s);
}

// Both the page and the shared holder can fetch the first page, so the same rows may arrive a
// second time after the user has scrolled on. The test holds back the holder's fetch, loads the
// second page, and only then lets the first page land again.
TEST_F(RecordingPageStateTest, TheHolderDeliveringTheShownFirstPageAgainKeepsTheNextPages)
{
    QJsonArray rows;
    for (int i = 0; i < 25; ++i)
        rows.append(recordingStateRow(u"m-"_s + QString::number(i), i + 1));
    meetings->setItems(rows);
    HeldFirstPageFetches fetches {auth};
    // The loader is replaced when the container is made, so this test builds its own container and
    // signs in again.
    makeContainer(false, {meetingFirstPageLoaderProvider.overrideWithValue(MeetingFirstPageLoader([&fetches] {
                      return recordingHeldFirstPage(&fetches);
                  }))});
    ASSERT_TRUE(waitFor(container->notifier(authStateProvider)->markSignedIn()));
    settle();
    {
        // A busy disk: the page's own refresh fetches the first page while the
        // holder's build still waits for its disk copy.
        GlobalPoolHold busy;
        startPage();
        ASSERT_TRUE(settleUntil([&] { return fetches.finished == 1; }));
    }
    // The build found the fetch over and fetches again; its page lands only now.
    ASSERT_TRUE(settleUntil([&] { return opened() && fetches.started == 2; }));
    RecordingPageState &page = *state;
    ASSERT_EQ(page.meetings().size(), 20);
    page.handleScroll(1000, 1000);
    ASSERT_TRUE(settleUntil([&] { return page.meetings().size() == 25 && !page.loadingMore(); }));

    // Without this count the checks below could pass simply because the late page had not arrived
    // yet.
    int delivered = 0;
    const ProviderSubscription counting
        = container->listen(meetingListFirstPageProvider,
                            [&delivered](const AsyncValue<MeetingFirstPageSnapshot> &,
                                         const AsyncValue<MeetingFirstPageSnapshot> &) { ++delivered; });
    fetches.release.fire();
    ASSERT_TRUE(settleUntil([&] { return delivered > 0; })) << "the build's page reaches the listeners";
    settle();
    EXPECT_EQ(page.meetings().size(), 25) << "the same first page again keeps the second";
    // The page number has to survive together with the rows. If it fell back to 1, the next scroll
    // would ask for the second page again.
    EXPECT_EQ(page.page(), 2);
    EXPECT_FALSE(page.hasMore());

    // A reload (a push, a finished meeting) that finds the first page unchanged keeps it too.
    ASSERT_TRUE(waitFor(page.refreshMeetingList()));
    EXPECT_EQ(page.meetings().size(), 25);
    // A first page that changed starts the list over from it.
    rows.prepend(recordingStateRow(u"fresh"_s, 0));
    meetings->setItems(rows);
    ASSERT_TRUE(waitFor(page.refreshMeetingList()));
    settle();
    ASSERT_EQ(page.meetings().size(), 20);
    EXPECT_EQ(page.meetings().first().meetingId, u"fresh"_s);
    EXPECT_EQ(page.page(), 1);
    EXPECT_TRUE(page.hasMore());
}

TEST_F(RecordingPageStateTest, PagingStopsAtALastPageThatIsFull)
{
    // Both totals are multiples of the page size of 20, so the last page is full. Taking a full
    // page as a sign of another one would leave `hasMore` true here and send one request too many.
    for (const int total : {20, 40}) {
        SCOPED_TRACE(total);
        // The old page is destroyed before its container is replaced, since it holds a plain
        // pointer to it.
        state.reset();
        makeContainer();
        QJsonArray rows;
        for (int i = 0; i < total; ++i)
            rows.append(recordingStateRow(u"m-"_s + QString::number(i), i + 1));
        meetings->setItems(rows);
        RecordingPageState &page = open();
        // Does not run at all for 20 rows and runs once for 40, with 20 shown before the scroll
        // and 40 after it.
        for (qsizetype shown = 20; shown < total; shown += 20) {
            ASSERT_EQ(page.meetings().size(), shown);
            EXPECT_TRUE(page.hasMore());
            page.handleScroll(1000, 1000);
            ASSERT_TRUE(settleUntil([&] { return page.meetings().size() == shown + 20 && !page.loadingMore(); }));
        }
        EXPECT_EQ(page.meetings().size(), total);
        EXPECT_FALSE(page.hasMore()) << "the last page was full";
        const int before = listRequests(1);
        page.handleScroll(1000, 1000);
        settle();
        EXPECT_EQ(listRequests(1), before);

        // A filter's first page is fetched by the page itself, not the shared first page.
        page.selectFilter(RecordingListFilter::deviceComputer);
        ASSERT_TRUE(settleUntil([&] { return !page.filterSwitchLoading(); }));
        EXPECT_EQ(page.meetings().size(), 20);
        // All rows carry the default COMPUTER device, so the filter matches all of them: 20 fill
        // one page with nothing after it, while 40 leave a second page.
        EXPECT_EQ(page.hasMore(), total > 20);
    }
}

// The answer to a request belongs to the filter that was active when it was sent. The late page
// here holds "m-20" to "m-24", all from a computer, so a single one of them in the phone list
// would show up in the id comparison.
TEST_F(RecordingPageStateTest, ANextPageThatArrivesAfterAFilterSwitchStaysOutOfTheNewList)
{
    QJsonArray rows;
    for (int i = 0; i < 25; ++i)
        rows.append(recordingStateRow(u"m-"_s + QString::number(i), i + 1, 1, u"Completed"_s,
                                      i < 2 ? u"MOBILE"_s : u"COMPUTER"_s));
    meetings->setItems(rows);
    RecordingPageState &page = open();
    ASSERT_EQ(page.meetings().size(), 20);

    // The second page answers late, after the phone filter's first page.
    const int before = listRequests(1);
    meetings->setDelay(1s);
    page.handleScroll(1000, 1000);
    // Waits until the delayed request has gone out before the delay is taken back. Only that
    // request is slow, and the filter's own requests overtake it.
    ASSERT_TRUE(settleUntil([&] { return listRequests(1) == before + 1; }));
    meetings->setDelay(0ms);
    page.selectFilter(RecordingListFilter::deviceMobile);
    ASSERT_TRUE(settleUntil([&] { return !page.filterSwitchLoading() && !page.loadingMore(); }));
    EXPECT_EQ(recordingIds(page.meetings()), (QStringList {u"m-0"_s, u"m-1"_s}));
    EXPECT_FALSE(page.hasMore());
    // An answer that is dropped is not a failure, so the footer must not show an error for it.
    EXPECT_FALSE(page.loadMoreError());
}

// The same race for the processing list, which has its own paging. Requests are counted with a
// summaryStatus of 0, and the scroll happens under the processing filter, where that list is the
// one being paged.
TEST_F(RecordingPageStateTest, AProcessingNextPageThatArrivesAfterAFilterSwitchStaysOutOfTheNewList)
{
    QJsonArray rows;
    for (int i = 0; i < 25; ++i)
        rows.append(recordingStateRow(u"p-"_s + QString::number(i), i + 1, 0, u"Transcribing"_s,
                                      i < 2 ? u"MOBILE"_s : u"COMPUTER"_s));
    meetings->setItems(rows);
    RecordingPageState &page = open();
    page.selectFilter(RecordingListFilter::processing);
    ASSERT_TRUE(settleUntil([&] { return page.visibleMeetings().size() == 20 && !page.filterSwitchLoading(); }));

    // The unfiltered second page answers late, after the phone filter's own processing rows.
    const int before = listRequests(0);
    meetings->setDelay(1s);
    page.handleScroll(1000, 1000);
    ASSERT_TRUE(settleUntil([&] { return listRequests(0) == before + 1; }));
    meetings->setDelay(0ms);
    page.selectFilter(RecordingListFilter::deviceMobile);
    ASSERT_TRUE(settleUntil([&] { return !page.filterSwitchLoading() && !page.loadingMore(); }));
    // "p-0" and "p-1" are the phone's rows; the late page would have brought "p-20" to "p-24".
    EXPECT_EQ(recordingIds(page.processingMeetings()), (QStringList {u"p-0"_s, u"p-1"_s}));
    EXPECT_FALSE(page.loadMoreError());
}

// The checks that follow a switch directly, without settling, look at what the page shows in the
// same update. Those after a `settleUntil` look at what the reload brought.
TEST_F(RecordingPageStateTest, FilterSwitchesShowCachedListsAtOnce)
{
    meetings->setItems(QJsonArray {recordingStateRow(u"a"_s, 1, 1, u"Completed"_s, u"MOBILE"_s),
                                   recordingStateRow(u"b"_s, 2), recordingStateRow(u"p"_s, 3, 0, u"Transcribing"_s)});
    RecordingPageState &page = open();
    ASSERT_EQ(recordingIds(page.meetings()), (QStringList {u"a"_s, u"b"_s}));
    EXPECT_EQ(recordingIds(page.processingMeetings()), QStringList {u"p"_s});

    page.selectFilter(RecordingListFilter::statusComplete);
    EXPECT_EQ(recordingIds(page.meetings()), (QStringList {u"a"_s, u"b"_s})) << "the shared list, in the same update";
    EXPECT_FALSE(page.filterSwitchLoading());
    EXPECT_FALSE(page.showsProcessingSection());
    // The processing rows leave the model as well as the section, so a view bound to the model has
    // nothing left to draw.
    EXPECT_EQ(page.processingModel()->rowCount(), 0);
    ASSERT_TRUE(settleUntil([&] { return !page.filterSwitchLoading(); }));

    page.selectFilter(RecordingListFilter::deviceMobile);
    EXPECT_TRUE(page.meetings().isEmpty()) << "a filter never seen starts empty";
    EXPECT_TRUE(page.filterSwitchLoading());
    ASSERT_TRUE(settleUntil([&] { return !page.filterSwitchLoading(); }));
    EXPECT_EQ(recordingIds(page.meetings()), QStringList {u"a"_s});
    // The last list request may be for transcribed or for processing meetings; either has to carry
    // the device of the filter.
    const QJsonObject sent = gateway.requestsTo(MeetingService::kListPath.toString()).last().json().object();
    EXPECT_EQ(sent.value(u"recordingDeviceType"_s).toString(), u"MOBILE"_s);

    // By now the phone filter's own lists have been shown, so this checks that switching did not
    // overwrite what was kept for the unfiltered view.
    page.selectFilter(RecordingListFilter::allRecordings);
    EXPECT_EQ(recordingIds(page.meetings()), (QStringList {u"a"_s, u"b"_s})) << "restored before the reload";
    EXPECT_EQ(recordingIds(page.processingMeetings()), QStringList {u"p"_s})
        << "the unfiltered processing list, not the phone filter's empty one";
    EXPECT_FALSE(page.filterSwitchLoading());

    // Under this filter the visible meetings come from the processing list, and the transcribed
    // model is emptied.
    page.selectFilter(RecordingListFilter::processing);
    EXPECT_EQ(recordingIds(page.visibleMeetings()), QStringList {u"p"_s});
    EXPECT_EQ(page.meetingsModel()->rowCount(), 0) << "no completed rows under the processing filter";
}

// The poll is tied to the number of meetings in process, not to the page being open. It has to
// start with the first load, stay cheap while nothing changes, and end by itself.
TEST_F(RecordingPageStateTest, TheProcessingPollRunsOnlyWhileSomethingProcesses)
{
    meetings->setItems(QJsonArray {recordingStateRow(u"done"_s, 5), recordingStateRow(u"p"_s, 1, 0, u"Analyzing"_s)});
    RecordingPageState &page = open();
    EXPECT_EQ(page.processingTotal(), 1);
    EXPECT_TRUE(page.processingPollActive());
    const int transcribedBefore = listRequests(1);

    // Nothing changed: a tick costs one processing request and no transcribed reload.
    const int processingBefore = listRequests(0);
    // Eight seconds are enough for one tick, and the exact count shows that there was no second
    // one.
    clock->clock().advance(8s);
    ASSERT_TRUE(settleUntil([&] { return listRequests(0) == processingBefore + 1; }));
    settle();
    EXPECT_EQ(listRequests(1), transcribedBefore);

    // The meeting finished: the next tick drops it, stops the poll and reloads the transcribed list.
    meetings->setItems(QJsonArray {recordingStateRow(u"done"_s, 5), recordingStateRow(u"p"_s, 1)});
    clock->clock().advance(8s);
    ASSERT_TRUE(settleUntil([&] { return page.processingTotal() == 0 && page.meetings().size() == 2; }));
    EXPECT_FALSE(page.processingPollActive());
    EXPECT_TRUE(page.processingMeetings().isEmpty());
}

TEST_F(RecordingPageStateTest, MeetingPushesPatchTheListsInPlace)
{
    meetings->setItems(QJsonArray {recordingStateRow(u"t1"_s, 2), recordingStateRow(u"t2"_s, 3),
                                   recordingStateRow(u"p1"_s, 1, 0, u"Transcribing"_s)});
    RecordingPageState &page = open();
    ASSERT_EQ(page.processingTotal(), 1);

    // A created push needs no request to show up: the meeting is put at the front of the
    // processing list and the total goes from 1 to 2.
    publish(u"created"_s, QJsonObject {{u"meetingId"_s, u"new"_s}, {u"title"_s, u"Fresh"_s}});
    EXPECT_EQ(recordingIds(page.processingMeetings()), (QStringList {u"new"_s, u"p1"_s}));
    EXPECT_EQ(page.processingTotal(), 2);
    // For a meeting that is already listed, the row moves to the front and takes the new title,
    // while the total stays at 2.
    publish(u"created"_s, QJsonObject {{u"meetingId"_s, u"p1"_s}, {u"title"_s, u"Moved"_s}});
    EXPECT_EQ(recordingIds(page.processingMeetings()), (QStringList {u"p1"_s, u"new"_s}));
    EXPECT_EQ(page.processingMeetings().first().title, u"Moved"_s);
    EXPECT_EQ(page.processingTotal(), 2) << "a known meeting is not counted twice";

    publish(
        u"status"_s,
        QJsonObject {{u"meetingId"_s, u"new"_s}, {u"summaryStatus"_s, u"0"_s}, {u"pipelineStatus"_s, u"Analyzing"_s}});
    EXPECT_EQ(page.processingMeetings().at(1).status, u"Analyzing"_s) << "the text \"0\" is not completed";
    EXPECT_EQ(page.processingTotal(), 2);
    // The completed text takes the meeting out of the processing list and lowers the total from 2
    // to 1, although no summaryStatus is sent with it.
    publish(u"status"_s, QJsonObject {{u"meetingId"_s, u"new"_s}, {u"pipelineStatus"_s, u"COMPLETED"_s}});
    EXPECT_EQ(recordingIds(page.processingMeetings()), QStringList {u"p1"_s});
    EXPECT_EQ(page.processingTotal(), 1);

    const QList<MeetingListItem> before = page.meetings();
    // A push about a listed meeting with an action that has no bearing on the lists must leave the
    // rows exactly as they were.
    publish(u"hotword_extract"_s, QJsonObject {{u"meetingId"_s, u"t1"_s}});
    EXPECT_EQ(page.meetings(), before) << "nothing on this page";

    ASSERT_EQ(page.activeMeeting()->meetingId, u"t1"_s);
    // Applied at once, before any quiet reload still running can land.
    SilentPushBus::instance().publish(
        SilentPushEvent {u"meeting"_s, u"deleted"_s, QJsonObject {{u"meetingId"_s, u"t1"_s}}, {}, false});
    EXPECT_EQ(recordingIds(page.meetings()), QStringList {u"t2"_s});
    EXPECT_FALSE(page.activeMeeting()) << "the detail pane is cleared";
    // The single entry also shows that none of the earlier pushes reported a change of the
    // transcribed list. It is false because "t2" is still there.
    EXPECT_EQ(transcribedChanges, QList<bool> {false}) << "and the shell is told";
}

// What "all" means depends on the filter: processing and transcribed meetings under allRecordings,
// transcribed ones alone under statusComplete. The selected ids are compared in order.
TEST_F(RecordingPageStateTest, SelectAllTakesWhatTheFilterShows)
{
    meetings->setItems(QJsonArray {recordingStateRow(u"t1"_s, 2), recordingStateRow(u"t2"_s, 3),
                                   recordingStateRow(u"p1"_s, 1, 0, u"Transcribing"_s)});
    RecordingPageState &page = open();
    page.toggleSelectionMode();
    EXPECT_FALSE(page.activeMeeting()) << "entering selection mode empties the detail pane";
    page.toggleSelectAll();
    EXPECT_EQ(page.selectedMeetingIds(), (QList<QString> {u"p1"_s, u"t1"_s, u"t2"_s}));
    EXPECT_TRUE(page.allVisibleSelected());
    // With all visible meetings ticked, the same call clears the selection.
    page.toggleSelectAll();
    EXPECT_TRUE(page.selectedMeetingIds().isEmpty());

    page.selectFilter(RecordingListFilter::statusComplete);
    EXPECT_FALSE(page.selectionMode()) << "a filter switch ends selection mode";
    page.toggleSelectionMode();
    // A tap in selection mode only ticks.
    page.selectMeeting(page.meetings().first());
    EXPECT_EQ(page.selectedMeetingIds(), QList<QString> {u"t1"_s});
    EXPECT_FALSE(page.activeMeeting());
    // One of the two rows is already ticked. As not all of them are, the call completes the
    // selection and does not clear it.
    page.toggleSelectAll();
    EXPECT_EQ(page.selectedMeetingIds(), (QList<QString> {u"t1"_s, u"t2"_s})) << "only transcribed meetings";
}

// Deletes three of four meetings with one refusal in the middle, so the test can tell whether the
// run continues past the failure. Later it looks at the cached list of another filter and finally
// empties the page.
TEST_F(RecordingPageStateTest, DeletionGoesOnPastFailuresAndKeepsThemSelected)
{
    meetings->setItems(QJsonArray {recordingStateRow(u"a"_s, 1), recordingStateRow(u"b"_s, 2),
                                   recordingStateRow(u"c"_s, 3), recordingStateRow(u"d"_s, 4)});
    RecordingPageState &page = open();
    // This visit and the way back fill the computer filter's cache with all four meetings; the
    // deletion has to reach that copy too.
    page.selectFilter(RecordingListFilter::deviceComputer);
    ASSERT_TRUE(settleUntil([&] { return !page.filterSwitchLoading(); }));
    page.selectFilter(RecordingListFilter::allRecordings);
    ASSERT_TRUE(settleUntil([&] { return !page.filterSwitchLoading(); }));

    page.toggleSelectionMode();
    for (const QString &id : {u"a"_s, u"b"_s, u"c"_s})
        page.selectMeeting(page.meetings().at(recordingIds(page.meetings()).indexOf(id)));

    confirmAnswer = false;
    ASSERT_TRUE(waitFor(page.deleteSelectedMeetings()));
    EXPECT_TRUE(gateway.requestsTo(MeetingService::kDeletePath.toString()).isEmpty())
        << "a declined dialog sends nothing";
    EXPECT_EQ(page.meetings().size(), 4);

    // The server refuses to delete "b" and deletes the others.
    meetings->refuseDeletion(u"b"_s);
    confirmAnswer = true;
    ASSERT_TRUE(waitFor(page.deleteSelectedMeetings()));
    EXPECT_EQ(gateway.requestsTo(MeetingService::kDeletePath.toString()).size(), 3) << "one after another, all of them";
    // "a" and "c" are gone, "b" was refused and "d" was never selected.
    EXPECT_EQ(recordingIds(page.meetings()), (QStringList {u"b"_s, u"d"_s}));
    // Only the refused meeting stays ticked and selection mode stays on, so the user can try again
    // without picking it anew.
    EXPECT_EQ(page.selectedMeetingIds(), QList<QString> {u"b"_s});
    EXPECT_TRUE(page.selectionMode());
    EXPECT_FALSE(page.deleting());
    ASSERT_EQ(toasts.size(), 1);
    // One toast covers the whole run, not one for each meeting, and its danger flag is set because
    // something failed.
    EXPECT_EQ(toasts.first(), std::make_pair(S::current().meetingDeletePartialFailed(), true));
    EXPECT_EQ(transcribedChanges, QList<bool> {false});

    // The cached list of another filter lost them too.
    page.selectFilter(RecordingListFilter::deviceComputer);
    // Read before the reload settles, so these rows come from the cache and show that the deletion
    // was applied there.
    EXPECT_EQ(recordingIds(page.meetings()), (QStringList {u"b"_s, u"d"_s}));
    ASSERT_TRUE(settleUntil([&] { return !page.filterSwitchLoading(); }));
    page.selectFilter(RecordingListFilter::allRecordings);
    ASSERT_TRUE(settleUntil([&] { return !page.filterSwitchLoading(); }));

    // Deleting the rest empties the list and tells the shell so.
    meetings->acceptDeletions();
    // Quiet refreshes started before may still land; wait for the server's list.
    ASSERT_TRUE(settleUntil([&] {
        (void)waitFor(page.refreshMeetingList());
        return recordingIds(page.meetings()) == QStringList {u"b"_s, u"d"_s};
    }));
    // The filter switches above have ended selection mode, so this call turns it on again.
    page.toggleSelectionMode();
    page.toggleSelectAll();
    // Taken before the deletion, which clears the selection; the success toast at the end has to
    // name this number.
    const int selected = int(page.selectedMeetingIds().size());
    ASSERT_GT(selected, 0);
    ASSERT_TRUE(waitFor(page.deleteSelectedMeetings()));
    EXPECT_TRUE(page.meetings().isEmpty());
    EXPECT_TRUE(page.allTranscribedEmpty());
    EXPECT_FALSE(page.selectionMode());
    EXPECT_EQ(transcribedChanges.last(), true);
    EXPECT_EQ(toasts.last(), std::make_pair(S::current().meetingDeletedCount(selected), false));
}

TEST_F(RecordingPageStateTest, AnInitialMeetingMissingFromTheListOpensAPlaceholder)
{
    meetings->setItems(QJsonArray {recordingStateRow(u"a"_s, 1)});
    // The spaces around the id are deliberate, as the page has to trim it before it compares or
    // stores it.
    RecordingPageState &page = open(u" pushed "_s);
    ASSERT_TRUE(page.activeMeeting());
    EXPECT_EQ(page.activeMeeting()->meetingId, u"pushed"_s);
    // The placeholder is made of the id and the signed-in user alone. Title and summary stay empty
    // because no row was found to take them from.
    EXPECT_EQ(page.activeMeeting()->userId, u"u-1001"_s);
    EXPECT_TRUE(page.activeMeeting()->title.isEmpty());
    EXPECT_EQ(page.activeMeeting()->summaryStatus, 0);
    EXPECT_EQ(page.pendingInitialMeetingId(), u"pushed"_s) << "so the detail page, not the processing pane, shows";
    EXPECT_EQ(consumed, 1);
    EXPECT_GE(activeChanges, 1);
    // A refreshed first page without it keeps it active.
    ASSERT_TRUE(waitFor(page.refreshMeetingList()));
    EXPECT_EQ(page.activeMeeting()->meetingId, u"pushed"_s);
    // The request to open this meeting is reported as used once, and the reload does not report it
    // again.
    EXPECT_EQ(consumed, 1);
}

TEST_F(RecordingPageStateTest, ASavedRecordingReloadsWithoutChangingTheShownMeeting)
{
    meetings->setItems(QJsonArray {recordingStateRow(u"a"_s, 5), recordingStateRow(u"b"_s, 6)});
    RecordingPageState &page = open();
    // The second row is chosen on purpose: the page opens the first by itself, so a reload that
    // fell back to the first would go unnoticed if that were the one selected.
    page.selectMeeting(page.meetings().at(1));
    meetings->setItems(
        QJsonArray {recordingStateRow(u"saved"_s, 0), recordingStateRow(u"a"_s, 5), recordingStateRow(u"b"_s, 6)});
    // The record window's news, as the main window's bridge hears it.
    MeetingAppGroupHost host;
    MultiWindowLayer *layer = MultiWindowLayer::startForEngine();
    // The guarded pointer turns null if the layer has been deleted elsewhere, and deleting null
    // does nothing, so the hook cannot delete it twice.
    TestHooks::onReset([held = QPointer<MultiWindowLayer>(layer)] { delete held.data(); });
    ASSERT_TRUE(test::waitFor(MeetingRecordExitBridge::registerMainWindow()).value_or(false));
    // Sends the message over the channel and gives back whether the bridge accepted it. It is used
    // twice, with the page alive and after it is gone.
    const auto saved = [&] {
        return test::waitFor(layer->invokeChannel(MeetingRecordExitBridge::kChannelName.toString(), u"meeting_saved"_s,
                                                  QVariantMap {{u"meetingId"_s, u"saved"_s}}));
    };
    ASSERT_TRUE(saved());
    ASSERT_TRUE(settleUntil([&] { return page.meetings().size() == 3; }));
    EXPECT_EQ(page.meetings().first().meetingId, u"saved"_s) << "the new recording is on top";
    EXPECT_EQ(page.activeMeeting()->meetingId, u"b"_s);
    // The page stops listening when it goes (a late call would reach freed memory).
    state.reset();
    // The bridge belongs to the main window and not to the page, so it still answers when no page
    // is listening.
    EXPECT_TRUE(saved());
}

// A failure is shown in one of three ways, depending on what is on screen: as the list's error
// when it is empty, not at all when a reload of a filled list fails, and in the footer when a next
// page fails.
TEST_F(RecordingPageStateTest, AFailedFirstPageShowsOnlyWhileNothingIsListed)
{
    meetings->setFailing(true);
    RecordingPageState &page = open();
    ASSERT_TRUE(page.listError());
    EXPECT_TRUE(page.meetings().isEmpty());

    meetings->setFailing(false);
    meetings->setItems(QJsonArray {recordingStateRow(u"a"_s, 1)});
    // A successful load also removes the error left by the failed one.
    ASSERT_TRUE(waitFor(page.loadFirstPage()));
    EXPECT_FALSE(page.listError());
    EXPECT_EQ(page.meetings().size(), 1);

    meetings->setFailing(true);
    ASSERT_TRUE(waitFor(page.loadFirstPage()));
    EXPECT_FALSE(page.listError()) << "a list on screen is kept without an error";
    EXPECT_EQ(page.meetings().size(), 1);

    ASSERT_TRUE(waitFor(page.loadPage(2)));
    EXPECT_TRUE(page.loadMoreError()) << "a failed next page is the footer's";
    EXPECT_EQ(page.meetings().size(), 1);
}

// A reload normally opens a meeting when none is shown. In selection mode the empty pane is
// intended, so the reload has to leave it alone.
TEST_F(RecordingPageStateTest, AReloadInSelectionModeOpensNoMeeting)
{
    meetings->setItems(QJsonArray {recordingStateRow(u"a"_s, 1), recordingStateRow(u"b"_s, 2)});
    RecordingPageState &page = open();
    page.toggleSelectionMode();
    page.selectMeeting(page.meetings().at(1));
    ASSERT_TRUE(waitFor(page.refreshMeetingList()));
    EXPECT_TRUE(page.selectionMode());
    EXPECT_FALSE(page.activeMeeting()) << "the pane keeps its placeholder while meetings are being picked";
}

// The upload controller belongs to the session and outlives the page, which adds its own callbacks
// while it is open. The test first follows one task through the detail pane, then calls the
// callbacks directly, and at the end checks that they are withdrawn with the page.
TEST_F(RecordingPageStateTest, UploadTasksTakeTheDetailPaneAndThePageHooksTheSessionsImport)
{
    // The lock is shared by the process, so it is reset both here and at the end to keep this test
    // apart from others.
    MeetingRecordingUploadLock::resetForTesting();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + u"/state-upload"_s;
    QDir().mkpath(folder);
    const QString path = folder + u"/call.mp3"_s;
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(4096, 'm'));
    }
    // The replaced dialog returns the same file each time, which makes the second pick below a
    // duplicate.
    DesktopFilePicker::setDialogForTesting(
        [path](DesktopPickFilesRequest) -> QCoro::Task<std::optional<DesktopFilePickerResult>> {
            co_return DesktopFilePickerResult {{DesktopPickedFile {u"call.mp3"_s, path}}};
        });
    meetings->setItems(QJsonArray {recordingStateRow(u"a"_s, 1)});
    int cloudFull = 0;
    // Built by hand and not through the fixture's helper, because this test needs `onCloudFull`
    // and the helper does not set it.
    RecordingPageState::Params params;
    params.authService = auth;
    params.container = container.get();
    params.onActiveMeetingChanged = [this] { ++activeChanges; };
    params.onCloudFull = [&cloudFull] { ++cloudFull; };
    state = std::make_unique<RecordingPageState>(std::move(params));
    state->start();
    ASSERT_TRUE(settleUntil([&] { return state->processingProbed() && !state->initialLoading(); }));
    const std::shared_ptr<MeetingAudioUploadController> controller
        = container->read(meetingAudioUploadControllerProvider);
    ASSERT_TRUE(controller);
    EXPECT_EQ(state->uploadController(), controller.get()) << "the page uses the session's controller";
    ASSERT_TRUE(controller->isDuplicateFile && controller->onCloudFull && controller->onRegistered);
    // Offline before the file is picked, so the upload waits and its task is still listed for the
    // checks that follow.
    controller->setNetworkStatus(NetworkConnectivityStatus::offline);

    const auto picked = test::waitFor(controller->pickAndStartUpload());
    ASSERT_TRUE(picked && picked->kind == MeetingAudioUploadPickKind::started);
    ASSERT_EQ(state->uploadTasks().size(), 1);
    const auto again = test::waitFor(controller->pickAndStartUpload());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->kind, MeetingAudioUploadPickKind::duplicate) << "the page answers the duplicate question";

    const MeetingAudioUploadTask task = state->uploadTasks().first();
    ASSERT_TRUE(state->activeMeeting());
    // Taken as a starting point, since opening the page has already reported changes; only the
    // difference counts below.
    const int changesBefore = activeChanges;
    state->selectUploadTask(task);
    EXPECT_EQ(state->selectedUploadTaskId(), task.id);
    EXPECT_FALSE(state->activeMeeting()) << "the task's pane replaces the meeting's";
    EXPECT_EQ(activeChanges, changesBefore + 1);
    state->selectUploadTask(task);
    EXPECT_EQ(activeChanges, changesBefore + 1) << "the same task again changes nothing";
    // The page has no active meeting while a task is shown, which is also the state in which a
    // reload would open the first one. The selected task has to prevent that.
    ASSERT_TRUE(waitFor(state->refreshMeetingList()));
    EXPECT_FALSE(state->activeMeeting()) << "a reload does not pick a meeting over the shown task";

    state->selectMeeting(state->meetings().first());
    // Meeting and task share one pane, so choosing either one gives up the other.
    EXPECT_FALSE(state->selectedUploadTaskId());
    state->selectUploadTask(task);
    state->toggleSelectionMode();
    EXPECT_FALSE(state->selectedUploadTaskId()) << "selection mode shows the placeholder";
    state->selectUploadTask(task);
    EXPECT_FALSE(state->selectedUploadTaskId()) << "tasks are not selectable in selection mode";
    // Leaves selection mode, because the task selected further down would otherwise be ignored.
    state->toggleSelectionMode();

    controller->onCloudFull();
    EXPECT_EQ(cloudFull, 1);
    const int processingLists = listRequests(0);
    // Called directly, in place of an upload that really finishes; only the page's reaction is of
    // interest here.
    controller->onRegistered();
    ASSERT_TRUE(settleUntil([&] { return listRequests(0) > processingLists; }))
        << "a registered import refreshes the processing list";

    // A cancelled task leaves the list and its pane.
    state->selectUploadTask(task);
    // The page is not told separately. It follows the controller's tasks, and a selection that
    // points to a task no longer listed is dropped with it.
    ASSERT_TRUE(waitFor(controller->cancel(task.id)));
    settle();
    EXPECT_TRUE(state->uploadTasks().isEmpty());
    EXPECT_FALSE(state->selectedUploadTaskId());

    state.reset();
    // The callback refers to the page and to a local variable of its caller, while the controller
    // lives on, so it has to be taken out when the page goes.
    EXPECT_FALSE(controller->onCloudFull) << "no dialog once the page is gone";
    controller->setNetworkStatus(NetworkConnectivityStatus::online);
    MeetingRecordingUploadLock::resetForTesting();
}

// No page is opened here: what happens after a registration is set up with the session's
// controller, so it also works while the recordings page is closed.
TEST_F(RecordingPageStateTest, TheSessionsImportReloadsTheFirstPageAndTheCloudOnceAFileIsAMeeting)
{
    QStringList invalidated;
    // Records the names of the holders that would be invalidated and does not touch them. This
    // keeps the test to the question of which ones are asked for, and in what order.
    seam::AppStateNeighbourServices::replaceForTesting().invalidateHolder
        = [&invalidated](ProviderContainer &, seam::NeighbourHolder holder) {
              invalidated.append(seam::neighbourHolderName(holder));
          };
    // Kept until the end of the test, so the first page has a listener when the reload is due.
    const ProviderSubscription shown = container->listen(
        meetingListFirstPageProvider,
        [](const AsyncValue<MeetingFirstPageSnapshot> &, const AsyncValue<MeetingFirstPageSnapshot> &) {});
    // The first load has to be over before the requests are counted, or it could be mistaken for
    // the reload.
    ASSERT_TRUE(settleUntil([&] { return !container->read(meetingListFirstPageProvider).isLoading(); }));
    const int firstPages = listRequests(1);
    const auto capacityReads
        = [this] { return gateway.requestsTo(PrivateCloudCapacityNotifier::kCapacityPath.toString()).size(); };
    const qsizetype capacities = capacityReads();
    const std::shared_ptr<MeetingAudioUploadController> controller
        = container->read(meetingAudioUploadControllerProvider);
    ASSERT_TRUE(controller && controller->onRegistered);
    controller->onRegistered();
    EXPECT_TRUE(settleUntil([&] { return listRequests(1) > firstPages; })) << "the first page loads again";
    EXPECT_TRUE(settleUntil([&] { return capacityReads() > capacities; })) << "the capacity is read again";
    EXPECT_EQ(invalidated, (QStringList {u"cloudStorageOverviewProvider"_s, u"cloudStorageFilesProvider"_s}));
}

// Compares the pointers themselves, so a second read must return the same object and not an equal
// one. After signing out the provider gives null, which callers have to expect.
TEST_F(RecordingPageStateTest, TheImportControllerBelongsToTheSignedInSession)
{
    const std::shared_ptr<MeetingAudioUploadController> first = container->read(meetingAudioUploadControllerProvider);
    ASSERT_TRUE(first);
    EXPECT_EQ(container->read(meetingAudioUploadControllerProvider), first) << "one per session";
    ASSERT_TRUE(test::waitFor(container->notifier(authStateProvider)->signOut()));
    settle();
    EXPECT_FALSE(container->read(meetingAudioUploadControllerProvider)) << "none while signed out";
}

} // namespace
} // namespace nolk::test
