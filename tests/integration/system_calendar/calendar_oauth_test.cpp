/*
 * Runs the Google and Outlook calendar authorizations against a scripted gateway and checks what
 * each run settles to and how many result checks it took. A test first scripts the answers, then
 * calls authorize(). Runs that end without time passing are simply waited for. Runs that need time
 * are started in the background and stepped: wait until the check is logged, wait until the 2 s
 * timer is pending, and only then advance the clock. The gateway's request log, the opened
 * addresses and the mark in since are the evidence the assertions read.
 */
#include "app/services/auth/auth_service.h"
#include "app/services/calendar_sync/calendar_oauth_pollers.h"
#include "app/services/calendar_sync/calendar_sync_repository.h"
#include "app/utils/open_external_url.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/calendar/fake_gateway_calendar_sync.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QJsonObject>
#include <QtCore/QUrl>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

using test::FakeCalendarSyncService;
using test::FakeResponse;
using test::RecordedRequest;

// The pollers against the fake gateway on a fake clock, with a browser that records what it opens.
class CalendarOAuthTest : public test::NetworkTestFixture {
protected:
    // The manage routes are registered after the fake service, because a later route replaces an
    // earlier one for the same path. A failed sign-in leaves SetUp early and skips the test body,
    // but TearDown still runs, so it must cope with members that were not set.
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        auth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
        service = FakeCalendarSyncService::install(gateway);
        repository = std::make_shared<CalendarSyncRepository>(auth);
        ASSERT_TRUE(signInStoredSession(*auth, u"u-1001"_s));
        // The lambda holds this, so it must be taken out again before the fixture dies; TearDown
        // does that.
        ExternalUrlLauncher::setForTesting([this](const QUrl &url) {
            opened.append(url);
            return browserOpens;
        });
        // The handler reads bound at each request, so a test can flip it after SetUp, even between
        // two runs.
        for (const QString &provider : {u"google"_s, u"outlook"_s})
            gateway.route("POST", prefix() + u"/calendar/"_s + provider + u"/manage"_s,
                          [this](const RecordedRequest &) { return FakeResponse::envelope(bound); });
        // The clock is faked last, so the sign-in above still runs on real time.
        clock.emplace();
    }
    // Undoes SetUp roughly backwards: the repository goes before the auth service it was made
    // from, and the base fixture goes last. Resetting a clock that was never set is harmless.
    void TearDown() override
    {
        clock.reset();
        ExternalUrlLauncher::setForTesting({});
        repository.reset();
        auth.reset();
        NetworkTestFixture::TearDown();
    }
    static QString prefix() { return FakeCalendarSyncService::kPrefix.toString(); }

    // Scripts the answers of successive result checks, in order. The last one has to serve later
    // checks too: tests that list a single pending answer go on to count two or three checks. The
    // path fixes the request id to "req-" plus the provider.
    void answerResults(const QString &provider, const QList<QJsonObject> &results)
    {
        std::vector<FakeResponse> responses;
        for (const QJsonObject &result : results)
            responses.push_back(FakeResponse::envelope(result));
        gateway.routeSequence("GET", prefix() + u"/calendar/"_s + provider + u"/oauth/result/req-"_s + provider,
                              std::move(responses));
    }
    // Replaces the answer that starts an authorization. The requestId in it must be "req-" plus
    // the provider, or the checks miss the path that answerResults scripts.
    void answerStart(const QString &provider, const QJsonObject &start)
    {
        gateway.route("POST", prefix() + u"/calendar/"_s + provider + u"/oauth/auth-url"_s,
                      FakeResponse::envelope(start));
    }
    // Counts logged requests by path, from since onwards, because the log keeps the requests of
    // earlier rounds in the same test.
    int resultChecks() const
    {
        int count = 0;
        const QList<RecordedRequest> requests = gateway.requests();
        for (qsizetype i = since; i < requests.size(); ++i)
            count += requests[i].path.contains(u"/oauth/result/"_s) ? 1 : 0;
        return count;
    }
    // Runs the loop until the number of checks reaches `count` (real-time bound).
    bool checksReach(int count)
    {
        // At least count, so an extra check does not hang the wait; tests that need the exact
        // number compare resultChecks() afterwards.
        return test::waitUntil([&] { return resultChecks() >= count; });
    }
    // Whether the poll waits out its 2 s (real-time bound on the loop).
    bool waiting()
    {
        return test::waitUntil(
            [&] {
                // The fake clock stands still, so a wait that has just begun has its full interval
                // left and matches exactly. Advancing before that timer exists would be lost: the
                // poll would then start a fresh 2 s wait and the run would not settle.
                const std::vector<std::chrono::milliseconds> left = clock->clock().remainingTimes();
                return std::find(left.begin(), left.end(), CalendarOAuthPoller::kPollInterval) != left.end();
            },
            1s);
    }
    template<typename T>
    bool settles(const std::shared_ptr<std::optional<T>> &slot)
    {
        return test::waitUntil([&] { return slot->has_value(); });
    }

    static QJsonObject status(const QString &value) { return {{u"status"_s, value}}; }

    std::shared_ptr<AuthService> auth;
    std::shared_ptr<FakeCalendarSyncService> service;
    std::shared_ptr<CalendarSyncRepository> repository;
    std::optional<test::ScopedFakeClock> clock;
    QList<QUrl> opened;
    // What the launcher reports back; false acts out a browser that fails to open.
    bool browserOpens = true;
    bool bound = false;
    int since = 0; // requests before it are not counted
};

// The clock is not advanced here, so a poller that waited before its first check would not settle.
TEST_F(CalendarOAuthTest, TheFirstCheckComesAtOnceAndASettledSuccessGivesTheEmail)
{
    DesktopGoogleCalendarAuthService google(repository);
    const std::optional<CalendarSyncActionResult> result = test::waitFor(google.authorize());
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->success);
    // Google wraps its result in an outcome whose result may be empty; Outlook's content is the
    // CalendarOAuthResult itself.
    const CalendarAuthOutcome outcome = result->resContent.value<CalendarAuthOutcome>();
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->email, u"mia@example.com"_s);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().path(), u"/calendar-oauth/google"_s);
    EXPECT_EQ(resultChecks(), 1);
    // The return address goes with its placeholders unfilled.
    for (const RecordedRequest &request : gateway.requests()) {
        if (request.path.endsWith(u"/oauth/auth-url"_s)) {
            EXPECT_TRUE(QString::fromUtf8(request.body).contains(u"requestId=${requestId}"_s));
        }
    }
}

// Each round gets one pending answer and then a settled one, so it takes exactly two checks with
// one 2 s wait between them.
TEST_F(CalendarOAuthTest, SettledFailuresKeepTheirResultAndChecksComeTwoSecondsApart)
{
    struct Case {
        QJsonObject settled;
        QString message;
    };
    // The last two rows share the status failed: an errorMessage from the backend replaces the
    // default text.
    const QList<Case> cases {
        {status(u"expired"_s), u"授权已过期，请重新连接"_s},
        {status(u"failed"_s), u"连接失败，请重新授权。"_s},
        {QJsonObject {{u"status"_s, u"failed"_s}, {u"errorMessage"_s, u"consent refused"_s}}, u"consent refused"_s},
    };
    for (const Case &c : cases) {
        // Moves the mark to the end of the log, so each round counts from zero.
        since = int(gateway.requests().size());
        answerResults(u"outlook"_s, {status(u"pending"_s), c.settled});
        DesktopOutlookCalendarOAuthService outlook(repository);
        const auto result = test::startTask(outlook.authorize());
        ASSERT_TRUE(checksReach(1));
        ASSERT_TRUE(waiting());
        EXPECT_EQ(resultChecks(), 1) << "no second check before 2 s";
        EXPECT_FALSE(result->has_value());
        clock->clock().advance(2s);
        ASSERT_TRUE(settles(result));
        EXPECT_EQ(resultChecks(), 2);
        EXPECT_FALSE((*result)->success);
        EXPECT_EQ((*result)->resMessage, c.message);
        EXPECT_EQ((*result)->resContent.value<CalendarOAuthResult>().status, c.settled.value(u"status"_s).toString());
    }
}

// The clock stands still here too, so the binding must be asked right after the first pending
// answer, not at the deadline. The status stays pending although the run succeeded.
TEST_F(CalendarOAuthTest, ThePendingResultOfABoundAccountIsASuccess)
{
    answerResults(u"outlook"_s, {status(u"pending"_s)});
    bound = true;
    DesktopOutlookCalendarOAuthService outlook(repository);
    const std::optional<CalendarSyncActionResult> result = test::waitFor(outlook.authorize());
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->success);
    EXPECT_EQ(result->resContent.value<CalendarOAuthResult>().status, u"pending"_s);
}

// Covers both ends of the deadline: an unbound account times out, a bound one succeeds.
TEST_F(CalendarOAuthTest, TheDeadlineEndsAsTheBindingSays)
{
    answerResults(u"outlook"_s, {status(u"pending"_s)});
    {
        DesktopOutlookCalendarOAuthService outlook(repository);
        const auto result = test::startTask(outlook.authorize());
        ASSERT_TRUE(checksReach(1));
        ASSERT_TRUE(waiting());
        // Outlook polls 900 s whatever expiresAt says.
        clock->clock().advance(898s);
        // The 898 s jump ends one 2 s wait and so brings one more check, not 449. The next 2 s
        // then reach 900 s.
        ASSERT_TRUE(checksReach(2));
        ASSERT_TRUE(waiting());
        EXPECT_FALSE(result->has_value());
        clock->clock().advance(2s);
        ASSERT_TRUE(settles(result));
        EXPECT_EQ((*result)->resMessage, u"Outlook 授权超时，请重试"_s);
    }
    // Google with expiresAt in the past goes straight to the binding check: bound is a success without e-mail.
    answerStart(u"google"_s,
                {{u"requestId"_s, u"req-google"_s},
                 {u"authUrl"_s, gateway.url(u"/calendar-oauth/google"_s).toString()},
                 {u"expiresAt"_s, clock->clock().nowMs() - 1}});
    bound = true;
    // Leaves the Outlook checks above out of the count, so the zero below speaks for Google alone.
    since = int(gateway.requests().size());
    DesktopGoogleCalendarAuthService google(repository);
    const std::optional<CalendarSyncActionResult> result = test::waitFor(google.authorize());
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->success);
    EXPECT_FALSE(result->resContent.value<CalendarAuthOutcome>().result);
    EXPECT_EQ(resultChecks(), 0);
}

// An expiresAt of 0 counts as absent. Read as a time it would lie in the past, and the run would
// end without a check. The steps add up to the limit: 598 s + 2 s = 600 s.
TEST_F(CalendarOAuthTest, GoogleWithoutExpiryPollsTenMinutes)
{
    answerStart(u"google"_s,
                {{u"requestId"_s, u"req-google"_s},
                 {u"authUrl"_s, gateway.url(u"/calendar-oauth/google"_s).toString()},
                 {u"expiresAt"_s, 0}});
    answerResults(u"google"_s, {status(u"pending"_s)});
    DesktopGoogleCalendarAuthService google(repository);
    const auto result = test::startTask(google.authorize());
    ASSERT_TRUE(checksReach(1));
    ASSERT_TRUE(waiting());
    clock->clock().advance(598s);
    ASSERT_TRUE(checksReach(2));
    ASSERT_TRUE(waiting());
    EXPECT_FALSE(result->has_value());
    clock->clock().advance(2s);
    ASSERT_TRUE(settles(result));
    EXPECT_EQ((*result)->resMessage, u"Google 授权超时，请重试"_s);
}

TEST_F(CalendarOAuthTest, CancelEndsAtTheEndOfTheWaitAndANudgeChecksAtOnce)
{
    answerResults(u"google"_s, {status(u"pending"_s)});
    DesktopGoogleCalendarAuthService google(repository);
    const auto result = test::startTask(google.authorize());
    ASSERT_TRUE(checksReach(1));
    // Sent without waiting for the timer, so it may arrive while the first answer is still on its
    // way; it has to count either way.
    google.nudge();
    ASSERT_TRUE(checksReach(2));
    // Hiding and resuming together bring one check, which makes three with the first and the
    // nudged one.
    google.onAppLifecycleChanged(AppLifecycleState::Hidden);
    google.onAppLifecycleChanged(AppLifecycleState::Resumed);
    ASSERT_TRUE(checksReach(3));
    ASSERT_TRUE(waiting());
    // Cancelling does not cut the wait short. The run ends when the 2 s are over, without a
    // further check.
    google.cancel();
    EXPECT_FALSE(result->has_value());
    clock->clock().advance(2s);
    ASSERT_TRUE(settles(result));
    EXPECT_EQ((*result)->resMessage, u"已取消授权"_s);
    EXPECT_EQ(resultChecks(), 3);
}

TEST_F(CalendarOAuthTest, OnlyAWebPageOpensAndAFailedStartKeepsItsMessage)
{
    struct Case {
        QString authUrl;
        bool opens;
    };
    // The first three addresses are refused before the launcher is called. The last one is
    // accepted, but the launcher reports failure.
    for (const Case &c : QList<Case> {{u"not a url"_s, true},
                                      {u"file:///etc/passwd"_s, true},
                                      {u"http://example.com/oauth"_s, true},
                                      {gateway.url(u"/calendar-oauth/outlook"_s).toString(), false}}) {
        opened.clear();
        browserOpens = c.opens;
        answerStart(u"outlook"_s, {{u"requestId"_s, u"req-outlook"_s}, {u"authUrl"_s, c.authUrl}});
        since = int(gateway.requests().size());
        DesktopOutlookCalendarOAuthService outlook(repository);
        const std::optional<CalendarSyncActionResult> result = test::waitFor(outlook.authorize());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->resMessage, u"无法打开浏览器，请重试"_s) << c.authUrl.toStdString();
        // Both causes give the same message; only the launcher's record tells them apart: none
        // opened for a refused address, one for a failed browser.
        EXPECT_EQ(opened.size(), c.opens ? 0 : 1) << c.authUrl.toStdString();
        EXPECT_EQ(resultChecks(), 0);
    }
    // A start answer without requestId and authUrl must fail with some text; its wording is left
    // open.
    gateway.route("POST", prefix() + u"/calendar/outlook/oauth/auth-url"_s, FakeResponse::envelope(QJsonObject {}));
    DesktopOutlookCalendarOAuthService outlook(repository);
    const std::optional<CalendarSyncActionResult> result = test::waitFor(outlook.authorize());
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->success);
    EXPECT_FALSE(result->resMessage.value_or(QString()).isEmpty());
}

} // namespace
} // namespace nolk
