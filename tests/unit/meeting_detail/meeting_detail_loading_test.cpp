/*
 * Runs the meeting detail page state against a fake gateway and checks what the page shows, what
 * stays on disk and how many requests go out. An answer travels from the gateway through the
 * detail provider to the page and into a cache file, which a later open shows before the network
 * answers. The base fixture opens pages and reads that file; the derived one adds a fake clock to
 * step through the poll's waits. Tests sign in before opening a page, except where the missing
 * session is the point.
 */
#include "app/generated/l10n/l10n.h"
#include "app/providers/meeting/meeting_detail_notifier.h"
#include "app/providers/meeting/meeting_detail_page_state.h"
#include "app/services/auth/auth_service.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/unit/app_state/app_state_test_support.h"
#include "tests/unit/meeting_detail/meeting_detail_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Picks the cache folder the helpers look in, so it has to match the account that signIn uses.
const QString kUser = u"u-1001"_s;

// The defaults describe a finished meeting, which the page does not poll. Polling tests pass a
// status such as Transcribing with summaryStatus 0.
QJsonObject meetingRow(const QString &title, const QString &status = u"Completed"_s, int summaryStatus = 1)
{
    return {{u"meetingId"_s, u"m-1"_s},
            {u"title"_s, title},
            {u"status"_s, status},
            {u"summaryStatus"_s, summaryStatus},
            {u"segments"_s, QJsonArray {QJsonObject {{u"segmentId"_s, u"s-1"_s}, {u"text"_s, u"大家好"_s}}}}};
}

class MeetingDetailLoadingTest : public AppStateTest {
protected:
    void SetUp() override
    {
        AppStateTest::SetUp();
        makeContainer();
    }
    void TearDown() override
    {
        // The page was built on a reference to the container, so it goes before the base class
        // tears down.
        page.reset();
        AppStateTest::TearDown();
    }

    // Returns while the load is still running, so callers wait for the state they need.
    void openPage()
    {
        page = std::make_unique<MeetingDetailPageState>(*container, u"m-1"_s);
        page->start();
    }
    // The holder's own first load ends before the page loads: a page opened
    // while it runs shares its answer, and that load's request, write and value
    // could land later, while a refresh still writing makes the next one a no-op.
    void openSettledPage()
    {
        ASSERT_TRUE(waitUntil([&] {
            const AsyncValue<MeetingDetailSnapshot> held = container->read(meetingDetailProvider(u"m-1"_s));
            return !held.isLoading() && held.hasValue();
        }));
        // Later checks compare this file with its state at opening, so it has to be written before
        // the page loads.
        ASSERT_FALSE(cacheBytes().isEmpty());
        page = std::make_unique<MeetingDetailPageState>(*container, u"m-1"_s);
        // Called directly instead of start(), so that the load can be awaited to its end.
        ASSERT_TRUE(test::waitFor(page->_loadDetail()));
    }
    int detailRequests() const { return int(gateway.requestsTo(kDetailPath).size()); }
    // Takes the first cache file, which is enough while a test opens one meeting. With no file yet
    // the name falls back to "none", which can't be opened, and cacheBytes returns empty bytes.
    QString cacheFile() const { return QDir(cacheFolder(kUser)).filePath(cacheFiles(kUser).value(0, u"none"_s)); }
    QByteArray cacheBytes() const
    {
        QFile file(cacheFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The disk copy's value, without the time it was written.
    QJsonValue cachedPayload() const { return QJsonDocument::fromJson(cacheBytes()).object().value(u"payload"_s); }
    bool showsTitle(const QString &title) const { return page->detail() && page->detail()->title == title; }

    std::unique_ptr<MeetingDetailPageState> page;
};

TEST_F(MeetingDetailLoadingTest, AFirstOpenSpinsAndASecondOpenShowsTheDiskCopyBeforeTheNetworkAnswers)
{
    meetings->setItems({meetingRow(u"周会"_s)});
    signIn();
    openPage();
    // Checked right after start, before the event loop can deliver an answer; with no disk copy
    // there is nothing to show yet.
    EXPECT_TRUE(page->loading());
    EXPECT_TRUE(page->providerLoadingWithoutValue());
    ASSERT_TRUE(waitUntil([&] { return showsTitle(u"周会"_s) && !page->loading(); }));
    EXPECT_EQ(page->detail()->segments.size(), 1);
    // The cache write may finish after the page shows the title, so it gets its own wait. The
    // second half of the test depends on this file.
    ASSERT_TRUE(waitUntil([&] { return cacheBytes().contains("周会"); }));

    // A new container forgets the details held in memory, which leaves the disk copy as the only
    // source of the old title.
    page.reset();
    makeContainer();
    signIn();
    const QByteArray renamed
        = QJsonDocument(QJsonObject {{u"resCode"_s, u"OK"_s}, {u"resContent"_s, meetingRow(u"周会（改）"_s)}})
              .toJson(QJsonDocument::Compact);
    FakeResponse held;
    held.streamed = true;
    held.headers = {{"Content-Type", "application/json"}};
    // The body is held back until release, so whatever the page shows before that can't come from
    // this answer.
    held.steps = {StreamStep::hold(u"detail"_s), StreamStep::write(renamed), StreamStep::end()};
    gateway.route("GET", kDetailPath, held);
    openPage();
    ASSERT_TRUE(waitUntil([&] { return showsTitle(u"周会"_s); }));
    // With a disk copy on show the page is not loading, even though the request is still open.
    EXPECT_FALSE(page->loading());
    EXPECT_TRUE(waitUntil([&] { return gateway.heldCount(u"detail"_s) == 1; }));
    gateway.release(u"detail"_s);
    EXPECT_TRUE(waitUntil([&] { return showsTitle(u"周会（改）"_s); }));
    EXPECT_TRUE(waitUntil([&] { return cacheBytes().contains("周会（改）"); }));
}

TEST_F(MeetingDetailLoadingTest, EachAnswerOfAFirstLoadBecomesItsPageState)
{
    struct Case {
        const char *name;
        FakeResponse response;
        std::optional<QString> error;
        bool missing;
    };
    // The server's own message is shown when there is one, even with status 500, but a 503 gets
    // its fixed text although the body says "busy". A null or blank meeting is no error: it sets
    // missing and leaves the error empty.
    const QList<Case> cases {
        {"503", FakeResponse::error(503, u"busy"_s), S::current().meetingDetailServiceUnavailable(), false},
        {"no meeting", FakeResponse::envelope(QJsonValue::Null), std::nullopt, true},
        {"blank meeting id", FakeResponse::envelope(QJsonObject {{u"meetingId"_s, u"  "_s}}), std::nullopt, true},
        {"refused envelope", FakeResponse::envelope(QJsonValue::Null, u"E403"_s, u"无权查看"_s), u"无权查看"_s, false},
        {"refused without a message", FakeResponse::json(QJsonObject {{u"resCode"_s, u"E500"_s}}),
         S::current().meetingDetailLoadFailed(), false},
        {"server error with an envelope", FakeResponse::error(500, u"坏了"_s), u"坏了"_s, false},
        {"dropped connection", FakeResponse::envelope(QJsonValue::Null).withDrop(FakeDrop::BeforeResponse),
         S::current().meetingDetailLoadFailed(), false},
    };
    for (const Case &c : cases) {
        // A new container for each case, so no detail or error held for the previous one can
        // answer.
        makeContainer();
        signIn();
        // Each case starts without the disk copy the one before left.
        for (const QString &file : cacheFiles(kUser))
            QFile::remove(QDir(cacheFolder(kUser)).filePath(file));
        gateway.route("GET", kDetailPath, c.response);
        // Requests add up over the cases, so each case counts from here.
        const int before = detailRequests();
        openPage();
        // The disk copy the case before wrote late may show first; the answer replaces it.
        const bool settled = waitUntil([&] {
            return !page->loading() && detailRequests() >= before + 1 && page->errorMessage() == c.error
                && page->missing() == c.missing;
        });
        EXPECT_TRUE(settled) << c.name << ": " << detailRequests() - before << " requests";
        EXPECT_EQ(page->detail(), std::nullopt) << c.name;
        EXPECT_EQ(page->errorMessage(), c.error) << c.name;
        EXPECT_EQ(page->missing(), c.missing) << c.name;
        // A load that brought no meeting must not start the poll.
        EXPECT_FALSE(page->generatingPollActive()) << c.name;
        page.reset();
    }
}

TEST_F(MeetingDetailLoadingTest, WithoutASessionThePageSaysSoWithoutARequest)
{
    openPage();
    ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
    EXPECT_EQ(page->errorMessage(), S::current().calendarSessionExpired());
    EXPECT_FALSE(page->missing());
    // No request at all shows that the session is checked before the network is used.
    EXPECT_EQ(detailRequests(), 0);
}

TEST_F(MeetingDetailLoadingTest, AFailedSilentRefreshKeepsTheDetailAndItsDiskCopyUntilTheMeetingIsGone)
{
    meetings->setItems({meetingRow(u"周会"_s)});
    signIn();
    // A failed ASSERT inside the helper leaves only the helper. This wrapper ends the test as
    // well, before a page that may be null is used.
    ASSERT_NO_FATAL_FAILURE(openSettledPage());
    ASSERT_TRUE(showsTitle(u"周会"_s));
    const QJsonValue copy = cachedPayload();
    const QList<std::pair<const char *, FakeResponse>> transient {
        {"503", FakeResponse::error(503)},
        {"refused", FakeResponse::envelope(QJsonValue::Null, u"E1"_s, u"稍后再试"_s)},
        {"dropped", FakeResponse::envelope(QJsonValue::Null).withDrop(FakeDrop::BeforeResponse)},
    };
    for (const auto &[name, response] : transient) {
        gateway.route("GET", kDetailPath, response);
        const int before = detailRequests();
        // The argument makes the refresh silent: its failure must change neither the title nor the
        // error shown.
        ASSERT_TRUE(test::waitFor(page->_loadDetail(true))) << name;
        // A dropped connection may be tried again.
        EXPECT_GE(detailRequests(), before + 1) << name;
        EXPECT_TRUE(showsTitle(u"周会"_s)) << name;
        EXPECT_EQ(page->errorMessage(), std::nullopt) << name;
        // Compares the payload alone, since the file also holds the time it was written.
        EXPECT_EQ(cachedPayload(), copy) << name;
    }
    // A reload from the error button keeps the shown detail too.
    gateway.route("GET", kDetailPath, FakeResponse::error(503));
    ASSERT_TRUE(test::waitFor(page->_loadDetail()));
    EXPECT_TRUE(showsTitle(u"周会"_s));

    meetings->setItems({});
    // A successful answer without a meeting, unlike the failures above, does clear the detail.
    gateway.route("GET", kDetailPath, FakeResponse::envelope(QJsonValue::Null));
    ASSERT_TRUE(test::waitFor(page->_loadDetail()));
    EXPECT_EQ(page->detail(), std::nullopt);
    EXPECT_TRUE(page->missing());
    // The absence itself is written to disk, so the write is awaited like that of a detail.
    EXPECT_TRUE(waitUntil([&] { return cacheBytes().contains("isMissing"); }));
}

TEST_F(MeetingDetailLoadingTest, IdenticalAnswersChangeNothingAndWriteNothing)
{
    meetings->setItems({meetingRow(u"周会"_s)});
    signIn();
    // cacheFile takes the first file it finds, so a leftover from elsewhere would spoil the
    // comparison below.
    ASSERT_TRUE(cacheFiles(kUser).isEmpty());
    ASSERT_NO_FATAL_FAILURE(openSettledPage());
    ASSERT_TRUE(showsTitle(u"周会"_s));
    const QByteArray copy = cacheBytes();
    const int before = detailRequests();
    // Counting starts after the page has settled, which keeps the first load's own changes out.
    int changes = 0;
    const ProviderSubscription watching = container->listen(
        meetingDetailProvider(u"m-1"_s),
        [&](const AsyncValue<MeetingDetailSnapshot> &, const AsyncValue<MeetingDetailSnapshot> &) { ++changes; });
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(test::waitFor(page->_loadDetail(true)));
    // Gives a late notification or write the chance to happen before its absence is checked.
    settle();
    EXPECT_EQ(detailRequests(), before + 2);
    EXPECT_EQ(changes, 0);
    // The whole file is compared, so even a rewrite that changed only the stored time would fail.
    EXPECT_EQ(cacheBytes(), copy);
}

class MeetingDetailPollTest : public MeetingDetailLoadingTest {
protected:
    // One poll round: the wait, then the reload it makes.
    bool pollOnce()
    {
        const int before = detailRequests();
        advance(MeetingDetailPageState::kGeneratingPollInterval);
        // Exactly one new request is not enough: the next wait must be armed too, or the poll
        // ended. Otherwise the following round could advance the clock before there is a wait to
        // end.
        return waitUntil(
            [&] { return detailRequests() == before + 1 && (pollArmed() || !page->generatingPollActive()); });
    }
    // The poll waits on its next 8 s.
    bool pollArmed()
    {
        // An exact match with the full interval means the wait was armed at the clock's present
        // time; one that has partly run has less remaining.
        const std::vector<std::chrono::milliseconds> times = clock->clock().remainingTimes();
        return std::find(times.begin(), times.end(), MeetingDetailPageState::kGeneratingPollInterval) != times.end();
    }

    // Installed once signed in: the sign-in's own waits run on real time.
    void openPolledPage()
    {
        signIn();
        clock.emplace();
        openSettledPage();
    }
    void advance(std::chrono::milliseconds by)
    {
        // Moving the clock makes waits due, and settling then lets the work they release run.
        clock->clock().advance(by);
        settle();
    }

    // Optional so that a test can install it late. It outlives TearDown, so the page is destroyed
    // while the fake clock is still in place.
    std::optional<ScopedFakeClock> clock;
};

TEST_F(MeetingDetailPollTest, APollReloadsEveryEightSecondsUntilTheMeetingIsFinished)
{
    meetings->setItems({meetingRow(u"周会"_s, u"Transcribing"_s, 0)});
    ASSERT_NO_FATAL_FAILURE(openPolledPage());
    ASSERT_TRUE(waitUntil([&] { return page->detail() && page->generatingPollActive() && pollArmed(); }));
    const int opened = detailRequests();
    // At 7,999 ms of the 8,000 ms wait there must be no request yet; pollOnce below carries the
    // clock past the end.
    advance(MeetingDetailPageState::kGeneratingPollInterval - 1ms);
    settle();
    EXPECT_EQ(detailRequests(), opened);
    ASSERT_TRUE(pollOnce());
    EXPECT_TRUE(page->generatingPollActive());
    // Changed between rounds, so the next reload is the one that sees the finished meeting and
    // ends the poll.
    meetings->setItems({meetingRow(u"周会"_s, u"Completed"_s, 1)});
    ASSERT_TRUE(pollOnce());
    EXPECT_TRUE(waitUntil([&] { return !page->generatingPollActive(); }));
    EXPECT_EQ(page->detail()->summaryStatus, 1);
    advance(MeetingDetailPageState::kGeneratingPollInterval * 3);
    settle();
    // Two rounds made two requests, and three more intervals after the end added none.
    EXPECT_EQ(detailRequests(), opened + 2);
}

TEST_F(MeetingDetailPollTest, APollEndsAfterFortyFiveRounds)
{
    meetings->setItems({meetingRow(u"周会"_s, u"Analyzing"_s, 0)});
    ASSERT_NO_FATAL_FAILURE(openPolledPage());
    ASSERT_TRUE(waitUntil([&] { return page->generatingPollActive() && pollArmed(); }));
    const int opened = detailRequests();
    // The meeting stays at Analyzing throughout, so only the limit on rounds can end this poll.
    for (int round = 0; round < MeetingDetailPageState::kGeneratingPollMaxCycles; ++round)
        ASSERT_TRUE(pollOnce()) << round;
    EXPECT_TRUE(waitUntil([&] { return !page->generatingPollActive(); }));
    advance(MeetingDetailPageState::kGeneratingPollInterval * 2);
    settle();
    // The load that opened the page is not counted as a round: the total is the opening count plus
    // exactly the maximum.
    EXPECT_EQ(detailRequests(), opened + MeetingDetailPageState::kGeneratingPollMaxCycles);
}

TEST_F(MeetingDetailPollTest, AFailedMeetingIsNotPolledAndLeavingThePageEndsAWaitingPoll)
{
    // summaryStatus 0 alone looks unfinished; the failed status has to keep the poll from
    // starting.
    meetings->setItems({meetingRow(u"周会"_s, u"MinutesFailed"_s, 0)});
    ASSERT_NO_FATAL_FAILURE(openPolledPage());
    ASSERT_TRUE(waitUntil([&] { return page->detail().has_value(); }));
    settle();
    EXPECT_FALSE(page->generatingPollActive());

    page.reset();
    // Same container, new page: the reload has to pick up the changed status and start a poll.
    meetings->setItems({meetingRow(u"周会"_s, u"Transcribing"_s, 0)});
    openPage();
    ASSERT_TRUE(waitUntil([&] { return page->generatingPollActive() && pollArmed(); }));
    const int opened = detailRequests();
    // Destroyed while its wait is pending. Moving the clock two intervals on must neither send a
    // request nor reach the destroyed page.
    page.reset();
    advance(MeetingDetailPageState::kGeneratingPollInterval * 2);
    settle();
    EXPECT_EQ(detailRequests(), opened);
}

TEST_F(MeetingDetailLoadingTest, SigningOutDropsTheHeldDetails)
{
    meetings->setItems({meetingRow(u"周会"_s)});
    signIn();
    // No page is opened here; the provider loads by itself, so the test covers what it holds
    // rather than what a page shows.
    ASSERT_TRUE(test::waitFor(container->notifier(meetingDetailProvider(u"m-1"_s))->refreshSilently()));
    ASSERT_TRUE(waitUntil([&] { return container->read(meetingDetailProvider(u"m-1"_s)).hasValue(); }));
    ASSERT_TRUE(test::waitFor(container->notifier(authStateProvider)->signOut()));
    settle();
    // After signing out the provider settles on a value again, now with the expired session
    // message, so waiting for a value alone would not tell the two states apart.
    EXPECT_TRUE(waitUntil([&] {
        const AsyncValue<MeetingDetailSnapshot> value = container->read(meetingDetailProvider(u"m-1"_s));
        return !value.isLoading() && value.value()
            && value.value()->errorMessage == S::current().calendarSessionExpired();
    }));
}

} // namespace
} // namespace nolk::test
