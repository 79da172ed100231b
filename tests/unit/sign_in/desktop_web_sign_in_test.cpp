/*
 * Drives the Google and Apple web sign-ins from the start request to their result, on a clock that
 * moves only when a test moves it. Each provider has a fixture owning one service; a test first
 * installs the account's answers, then starts signIn() and feeds it lifecycle changes, return
 * addresses and time while it runs. Google polls every 2 s from the start, and a return to the app
 * without the return address begins a countdown. Apple rests while the user is in the browser, and
 * a return grants it three polls. For both, the return address of the running attempt keeps
 * polling going until an outcome or the end of the 900 s window.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/auth/desktop_web_sign_in.h"
#include "tests/unit/sign_in/web_sign_in_test_support.h"

#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// The tests use these paths both to count the polls that reached the gateway and to put another
// answer in place of the account's.
const QString kGoogleStatusPath = u"/pellax-account/auth/google/web/status"_s;
const QString kAppleStatusPath = u"/pellax-account/auth/apple/web/status"_s;

// Never settles by itself: every poll answers "pending".
FakeAccountOptions neverApprovedWebSignIn()
{
    FakeAccountOptions options;
    // Far more than an attempt can use up: 900 s at one poll every 2 s is about 450 polls.
    options.pendingPolls = 1'000'000;
    return options;
}

class DesktopGoogleOAuthTest : public WebSignInTest {
protected:
    void SetUp() override
    {
        WebSignInTest::SetUp();
        service = std::make_unique<DesktopGoogleOAuthService>(*auth);
    }
    void TearDown() override
    {
        // The service was built on `*auth`, so it has to go before the base class takes down what
        // it set up.
        service.reset();
        WebSignInTest::TearDown();
    }
    // Starts the sign-in and waits for its first poll, made at once.
    std::unique_ptr<RunningSignIn<DesktopGoogleOAuthResult>> start()
    {
        auto running = std::make_unique<RunningSignIn<DesktopGoogleOAuthResult>>(service->signIn());
        // An attempt that ends early also ends the wait, so the test goes on to fail on its own
        // checks instead of waiting for a poll that will not come.
        EXPECT_TRUE(waitUntil([&] { return polls() == 1 || running->done(); }));
        return running;
    }
    void leaveAndReturn()
    {
        service->onAppLifecycleChanged(AppLifecycleState::Hidden);
        // Counted after leaving and just before the return, so that the one extra poll can only
        // come from the return. Callers wrap this helper in ASSERT_NO_FATAL_FAILURE, because its
        // ASSERT leaves only the helper.
        const int before = polls();
        service->onAppLifecycleChanged(AppLifecycleState::Resumed);
        ASSERT_TRUE(waitUntil([&] { return polls() == before + 1; })) << "coming back polls at once";
    }
    int statusRequests() const { return int(gateway.requestsTo(kGoogleStatusPath).size()); }

    std::unique_ptr<DesktopGoogleOAuthService> service;
};

TEST_F(DesktopGoogleOAuthTest, TheAddressGoesToTheBrowserAndTheSignInEndsWithTheStoredSession)
{
    // Two polls are answered "pending" and the third succeeds. They fall at 0, 2 and 4 s, hence
    // the three requests and the 4 s below.
    installAccount({.pendingPolls = 2});
    const auto running = start();
    ASSERT_EQ(browserOpened.size(), 1);
    EXPECT_EQ(browserOpened.first().host(), u"accounts.example.invalid"_s);
    const QJsonObject body = gateway.requestsTo(u"/pellax-account/auth/google/web/start"_s).first().json().object();
    EXPECT_EQ(body.value(u"scheme"_s).toString(), u"tarvexdintl://google-login"_s);
    EXPECT_EQ(body.value(u"platformType"_s).toInt(), 5);
    // The token polled for has to be the one in the address given to the browser, or the poll
    // would ask about another attempt.
    EXPECT_EQ(gateway.requestsTo(kGoogleStatusPath).first().query.queryItemValue(u"loginToken"_s), openedLoginToken());

    ASSERT_TRUE(driveUntil(2s, [&] { return running->done(); }));
    EXPECT_TRUE(running->result()->success);
    EXPECT_EQ(statusRequests(), 3);
    EXPECT_EQ(elapsed(), 4s) << "a poll every 2 s";
    ASSERT_TRUE(auth->session());
    EXPECT_EQ(auth->session()->userId, u"u-1001"_s);
}

struct GoogleBrowserCase {
    const char *name;
    bool browserOpens;
    QString authUrl;
};

class DesktopGoogleOAuthBrowserTest : public DesktopGoogleOAuthTest,
                                      public ::testing::WithParamInterface<GoogleBrowserCase> { };

TEST_P(DesktopGoogleOAuthBrowserTest, ABrowserThatDoesNotOpenEndsTheAttemptWithoutAPoll)
{
    installAccount(neverApprovedWebSignIn());
    browserOpens = GetParam().browserOpens;
    // Set after installAccount(), this route takes the place of the account's start answer.
    if (!GetParam().authUrl.isEmpty())
        gateway.routeEnvelope("POST", u"/pellax-account/auth/google/web/start"_s,
                              QJsonObject {{u"loginToken"_s, u"t-1"_s}, {u"authUrl"_s, GetParam().authUrl}});
    const auto result = test::waitFor(service->signIn());
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->success);
    EXPECT_FALSE(result->canceled);
    EXPECT_EQ(result->message, u"Could not open the browser. Please try again."_s);
    EXPECT_EQ(statusRequests(), 0);
    // A browser that refuses has still been asked once. An address that is not a web address is
    // rejected earlier, so the browser is not asked at all.
    EXPECT_EQ(browserOpened.size(), GetParam().authUrl.isEmpty() ? 1 : 0) << "only web addresses are handed over";
}

// The three address cases leave the browser willing to open, so only the address can end their
// attempts.
INSTANTIATE_TEST_SUITE_P(Cases, DesktopGoogleOAuthBrowserTest,
                         ::testing::Values(GoogleBrowserCase {"BrowserRefuses", false, {}},
                                           GoogleBrowserCase {"FileAddress", true, u"file:///etc/passwd"_s},
                                           GoogleBrowserCase {"CustomScheme", true, u"tarvexdintl://google-login"_s},
                                           GoogleBrowserCase {"NotAnAddress", true, u"http://[::1"_s}),
                         [](const auto &testParam) { return std::string(testParam.param.name); });

// `answer` replaces the reply to the start request, and `message` is the text the user should then
// see.
struct GoogleStartCase {
    const char *name;
    FakeResponse answer;
    QString message;
};

class DesktopGoogleOAuthStartTest : public DesktopGoogleOAuthTest,
                                    public ::testing::WithParamInterface<GoogleStartCase> { };

// An attempt needs both an address and a token before the browser is opened. With either missing
// it fails, and does not count as cancelled.
TEST_P(DesktopGoogleOAuthStartTest, AStartWithoutAddressOrTokenFails)
{
    installAccount(neverApprovedWebSignIn());
    gateway.route("POST", u"/pellax-account/auth/google/web/start"_s, GetParam().answer);
    const auto result = test::waitFor(service->signIn());
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->success);
    EXPECT_FALSE(result->canceled);
    EXPECT_EQ(result->message, GetParam().message);
    EXPECT_TRUE(browserOpened.isEmpty());
}

// The server's own text is shown when it has one, as with "busy now"; a blank text gives way to
// the general message. "BlankToken" comes with a usable address, so the token alone is what stops
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopGoogleOAuthStartTest,
    ::testing::Values(
        GoogleStartCase {"Refused", FakeResponse::envelope(QJsonValue::Null, u"SERVER_BUSY"_s, u"busy now"_s),
                         u"busy now"_s},
        GoogleStartCase {"RefusedWithoutMessage", FakeResponse::envelope(QJsonValue::Null, u"SERVER_BUSY"_s, u" "_s),
                         u"Google sign-in is unavailable. Please try again."_s},
        GoogleStartCase {"NoAddress", FakeResponse::envelope(QJsonObject {{u"loginToken"_s, u"t-1"_s}}),
                         u"Google sign-in is unavailable. Please try again."_s},
        GoogleStartCase {
            "BlankToken",
            FakeResponse::envelope(QJsonObject {{u"loginToken"_s, u"  "_s}, {u"authUrl"_s, u"https://a.b/"_s}}),
            u"Google sign-in is unavailable. Please try again."_s}),
    [](const auto &testParam) { return std::string(testParam.param.name); });

TEST_F(DesktopGoogleOAuthTest, AReturnWithoutTheAddressAllowsFifteenPollsAfterEightSeconds)
{
    installAccount(neverApprovedWebSignIn());
    const auto running = start();
    for (int i = 0; i < 3; ++i) // the user is in the browser: polls every 2 s go on
        ASSERT_TRUE(advanceToNextPoll(2s, [] { return false; }));
    ASSERT_NO_FATAL_FAILURE(leaveAndReturn());
    const std::chrono::milliseconds returnedAt = elapsed();
    // The poll made on coming back is already included here, because leaveAndReturn() waits for
    // it. What follows are polls at 2, 4 and 6 s after the return, then 15 from 8 s to 36 s: 18 in
    // all, the last one 8 + 14 * 2 = 36 s after the return.
    const int beforeGrace = polls();

    ASSERT_TRUE(driveUntil(2s, [&] { return running->done(); }));
    ASSERT_TRUE(running->result()->canceled);
    EXPECT_EQ(running->result()->message, u"Google sign-in was not completed."_s);
    EXPECT_EQ(elapsed() - returnedAt, 8s + 14 * 2s) << "the last of 15 polls after the 8 s";
    EXPECT_EQ(polls() - beforeGrace, 3 + 15) << "three polls within the 8 s, then 15";
    EXPECT_FALSE(auth->session());
    EXPECT_EQ(clock->clock().activeTimerCount(), 0) << "nothing of the attempt stays armed";
}

TEST_F(DesktopGoogleOAuthTest, LeavingAgainWithinTheEightSecondsStartsTheGraceAnew)
{
    installAccount(neverApprovedWebSignIn());
    const auto running = start();
    ASSERT_NO_FATAL_FAILURE(leaveAndReturn());
    ASSERT_TRUE(advanceToNextPoll(2s, [] { return false; }));
    ASSERT_TRUE(advanceToNextPoll(2s, [] { return false; }));
    // This second return comes 4 s after the first. Had the first countdown gone on, the attempt
    // would end 36 - 4 = 32 s from here instead of the 36 s expected below.
    ASSERT_NO_FATAL_FAILURE(leaveAndReturn());
    const std::chrono::milliseconds returnedAgainAt = elapsed();

    ASSERT_TRUE(driveUntil(2s, [&] { return running->done(); }));
    ASSERT_TRUE(running->result()->canceled);
    EXPECT_EQ(elapsed() - returnedAgainAt, 8s + 14 * 2s) << "the grace counts from the second return";
}

TEST_F(DesktopGoogleOAuthTest, TheReturnAddressOfThisAttemptLetsPollingGoOnUntilTheOutcome)
{
    // Chosen to outlast the countdown: three polls are made by the time the user is back, and a
    // countdown would allow 18 more, ending at 21. Success comes only with the 31st.
    installAccount({.pendingPolls = 30});
    const auto running = start();
    service->onAppLifecycleChanged(AppLifecycleState::Hidden);
    // The address arrives while the app is still hidden and the return follows, so each has to
    // cause a poll of its own.
    openReturnAddress(u"tarvexdintl://google-login?loginToken="_s + openedLoginToken());
    ASSERT_TRUE(waitUntil([&] { return polls() == 2; })) << "the address wakes the poll";
    service->onAppLifecycleChanged(AppLifecycleState::Resumed);
    ASSERT_TRUE(waitUntil([&] { return polls() == 3; })) << "and so does coming back";

    ASSERT_TRUE(driveUntil(2s, [&] { return running->done(); }));
    EXPECT_TRUE(running->result()->success) << "no countdown once the address came back";
    EXPECT_EQ(statusRequests(), 31);
    EXPECT_TRUE(auth->session());
}

TEST_F(DesktopGoogleOAuthTest, AReturnAddressOfAnotherAttemptDoesNotStopTheCountdown)
{
    installAccount(neverApprovedWebSignIn());
    const auto running = start();
    ASSERT_NO_FATAL_FAILURE(leaveAndReturn());
    // The first address has the right provider and a foreign token, the second the right token and
    // the wrong provider. Either mismatch is enough to have it ignored.
    openReturnAddress(u"tarvexdintl://google-login?loginToken=google-login-999"_s);
    openReturnAddress(u"tarvexdintl://apple-login?loginToken="_s + openedLoginToken());
    // The two are the first poll and the one made on coming back.
    EXPECT_EQ(polls(), 2) << "neither address wakes the poll";

    ASSERT_TRUE(driveUntil(2s, [&] { return running->done(); }));
    ASSERT_TRUE(running->result()->canceled);
    EXPECT_EQ(running->result()->message, u"Google sign-in was not completed."_s);
}

TEST_F(DesktopGoogleOAuthTest, NoOutcomeWithinTheWindowIsATimeOut)
{
    // No lifecycle change is reported in this test, so no countdown begins and only the window can
    // end the attempt.
    installAccount(neverApprovedWebSignIn());
    const auto running = start();
    // Reaching 900 s takes 450 steps of 2 s, and the 600 given here leaves room for them.
    ASSERT_TRUE(driveUntil(
        2s, [&] { return running->done(); }, 600));
    EXPECT_FALSE(running->result()->success);
    EXPECT_FALSE(running->result()->canceled);
    EXPECT_EQ(running->result()->message, u"Google sign-in timed out. Please try again."_s);
    EXPECT_EQ(running->result()->failureReason, u"expired"_s);
    EXPECT_GE(elapsed(), 900s);
    // The end may be noticed up to one 2 s step after the window has closed.
    EXPECT_LE(elapsed(), 902s);
}

// `failureReason` is nullopt where the answer names no reason, which the comparison keeps apart
// from an empty string.
struct GooglePollCase {
    const char *name;
    FakeResponse answer;
    QString message;
    std::optional<QString> failureReason;
};

class DesktopGoogleOAuthPollTest : public DesktopGoogleOAuthTest,
                                   public ::testing::WithParamInterface<GooglePollCase> { };

TEST_P(DesktopGoogleOAuthPollTest, ASettledPollEndsTheAttempt)
{
    installAccount(neverApprovedWebSignIn());
    gateway.route("GET", kGoogleStatusPath, GetParam().answer);
    // The first poll is made at once and already settles the attempt, so the clock never has to
    // move.
    const auto result = test::waitFor(service->signIn());
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->success);
    EXPECT_FALSE(result->canceled);
    EXPECT_EQ(result->message, GetParam().message);
    EXPECT_EQ(result->failureReason, GetParam().failureReason);
    EXPECT_EQ(statusRequests(), 1);
    EXPECT_FALSE(auth->session());
}

// Status and reason are trimmed, so " failed " and " consumed " still count. A refusal with
// ILLEGAL_ARGUMENT ends the attempt on the first poll, unlike the 503 in
// AFailedPollRequestIsRetried, which is tried again.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopGoogleOAuthPollTest,
    ::testing::Values(GooglePollCase {"FailedAsConsumed",
                                      FakeResponse::envelope(QJsonObject {{u"status"_s, u" failed "_s},
                                                                          {u"failureReason"_s, u" consumed "_s}}),
                                      u"Google sign-in failed. Please try again."_s, u"consumed"_s},
                      GooglePollCase {
                          "IllegalArgument",
                          FakeResponse::envelope(QJsonValue::Null, u"ILLEGAL_ARGUMENT"_s, u"unknown token"_s),
                          u"unknown token"_s, std::nullopt},
                      GooglePollCase {"IllegalArgumentWithoutMessage",
                                      FakeResponse::envelope(QJsonValue::Null, u"ILLEGAL_ARGUMENT"_s, QString()),
                                      u"Google sign-in failed. Please try again."_s, std::nullopt}),
    [](const auto &testParam) { return std::string(testParam.param.name); });

TEST_F(DesktopGoogleOAuthTest, AFailedPollRequestIsRetried)
{
    installAccount({.pendingPolls = 0});
    // The counter sits behind a shared pointer so that copies of the handler count together, and
    // so that the lambda, which is const when called, can still change it. The first request gets
    // the 503, the second the session.
    gateway.route("GET", kGoogleStatusPath, [this, calls = std::make_shared<int>(0)](const RecordedRequest &) {
        if ((*calls)++ == 0)
            return FakeResponse::error(503);
        // The success answer carries the session's own fields beside the status.
        QJsonObject content = account->options().user.sessionJson();
        content.insert(u"status"_s, u"success"_s);
        return FakeResponse::envelope(content);
    });
    const auto running = start();
    ASSERT_TRUE(driveUntil(2s, [&] { return running->done(); }));
    EXPECT_TRUE(running->result()->success);
    EXPECT_EQ(statusRequests(), 2);
}

TEST_F(DesktopGoogleOAuthTest, CancelDuringAWaitEndsTheAttemptAtOnce)
{
    installAccount(neverApprovedWebSignIn());
    const auto running = start();
    // The return starts the 8 s timer, so the cancel has a timer to clear as well as a wait to
    // end.
    ASSERT_NO_FATAL_FAILURE(leaveAndReturn());
    service->cancel();
    ASSERT_TRUE(waitUntil([&] { return running->done(); }));
    EXPECT_TRUE(running->result()->canceled);
    // A cancel asked for by the app carries no message, whereas a countdown that runs out is also
    // cancelled but tells the user so.
    EXPECT_FALSE(running->result()->message);
    EXPECT_EQ(statusRequests(), 2) << "no poll after the cancel";
    EXPECT_EQ(clock->clock().activeTimerCount(), 0) << "the 8 s timer went with the attempt";
    // The address carries no token that could belong to another attempt, so it can only be ignored
    // because the attempt has stopped listening.
    openReturnAddress(u"tarvexdintl://google-login"_s);
    EXPECT_EQ(statusRequests(), 2) << "the attempt no longer listens";
}

TEST_F(DesktopGoogleOAuthTest, AServiceThatGoesWhileWaitingEndsItsSignInAsCancelled)
{
    installAccount(neverApprovedWebSignIn());
    const auto running = start();
    // The service is destroyed while its signIn() is still under way, and whoever awaits the
    // result must get one all the same. The reset in TearDown() then finds an empty pointer and
    // does nothing.
    service.reset();
    ASSERT_TRUE(waitUntil([&] { return running->done(); }));
    EXPECT_TRUE(running->result()->canceled);
}

TEST_F(DesktopGoogleOAuthTest, TheServiceRunsAgainAfterAnAttempt)
{
    // With no pending answers both attempts succeed on their first poll, without moving the clock.
    // The second one shows that nothing left over from the first gets in its way.
    installAccount({.pendingPolls = 0});
    const auto first = test::waitFor(service->signIn());
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->success);
    const auto second = test::waitFor(service->signIn());
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->success);
    EXPECT_EQ(browserOpened.size(), 2);
}

// Here the lifecycle decides whether polls are made at all, so the helpers put the app in the
// background or foreground and then check both that polls come and that they stay away.
class DesktopAppleOAuthTest : public WebSignInTest {
protected:
    void SetUp() override
    {
        WebSignInTest::SetUp();
        service = std::make_unique<DesktopAppleOAuthService>(*auth);
    }
    void TearDown() override
    {
        service.reset();
        WebSignInTest::TearDown();
    }
    // Starts the sign-in; the user is in the browser, so nothing polls.
    std::unique_ptr<RunningSignIn<DesktopAppleOAuthResult>> startInBrowser()
    {
        auto running = std::make_unique<RunningSignIn<DesktopAppleOAuthResult>>(service->signIn());
        EXPECT_TRUE(waitUntil([&] { return !browserOpened.isEmpty() || running->done(); }));
        // Sent only after the browser was asked to open, so that it reaches an attempt that is
        // already waiting. settle() then lets the service act on it before a test moves the clock.
        service->onAppLifecycleChanged(AppLifecycleState::Inactive);
        settle();
        return running;
    }
    void comeBack()
    {
        const int before = polls();
        service->onAppLifecycleChanged(AppLifecycleState::Resumed);
        ASSERT_TRUE(waitUntil([&] { return polls() == before + 1; })) << "coming back polls at once";
    }
    // Moves the clock by `step` and expects no poll.
    void expectQuietFor(std::chrono::milliseconds step)
    {
        const int before = polls();
        clock->clock().advance(step);
        // Without this a poll that had just fallen due might not be counted yet, and the check
        // would pass too early.
        settle();
        EXPECT_EQ(polls(), before);
    }
    int statusRequests() const { return int(gateway.requestsTo(kAppleStatusPath).size()); }

    std::unique_ptr<DesktopAppleOAuthService> service;
};

TEST_F(DesktopAppleOAuthTest, NothingIsPolledInTheBrowserAndThreePollsFollowTheReturn)
{
    installAccount(neverApprovedWebSignIn());
    const auto running = startInBrowser();
    ASSERT_EQ(browserOpened.size(), 1);
    EXPECT_EQ(gateway.requestsTo(u"/pellax-account/auth/apple/web/start"_s).first().json().object().value(u"scheme"_s),
              u"tarvexdintl://apple-login"_s);
    // Two minutes without a poll show that the attempt rests in the browser and is not merely
    // polling more slowly.
    expectQuietFor(120s);
    EXPECT_EQ(statusRequests(), 0);

    ASSERT_NO_FATAL_FAILURE(comeBack());
    // The quiet 2 s count towards the interval: with the 1 s step that follows they make up the 3
    // s between polls. The three polls thus fall at 0, 3 and 6 s after the return, and the attempt
    // ends on the third.
    expectQuietFor(2s);
    ASSERT_TRUE(advanceToNextPoll(1s, [] { return false; })) << "3 s apart";
    expectQuietFor(2s);
    ASSERT_TRUE(advanceToNextPoll(1s, [&] { return running->done(); }));
    ASSERT_TRUE(waitUntil([&] { return running->done(); }));
    EXPECT_TRUE(running->result()->canceled);
    EXPECT_EQ(running->result()->message, S::current().authErrorProviderFailed());
    EXPECT_EQ(statusRequests(), 3);
}

TEST_F(DesktopAppleOAuthTest, GoingToTheBackgroundWhileCountingDownStopsUntilTheNextReturn)
{
    installAccount(neverApprovedWebSignIn());
    const auto running = startInBrowser();
    ASSERT_NO_FATAL_FAILURE(comeBack());
    // Leaves after the first of the three polls, so two are still open. If the countdown ran on in
    // the background, they would show up in the 60 s below.
    service->onAppLifecycleChanged(AppLifecycleState::Hidden);
    settle();
    expectQuietFor(60s);

    ASSERT_NO_FATAL_FAILURE(comeBack());
    ASSERT_TRUE(driveUntil(3s, [&] { return running->done(); }));
    EXPECT_TRUE(running->result()->canceled);
    // One poll came from the first return. The second return brings its immediate poll and two
    // more 3 s apart, not just the two that were left.
    EXPECT_EQ(statusRequests(), 1 + 3) << "the second return grants three polls again";
}

struct AppleReturnAddressCase {
    const char *name;
    QString url; // "{token}" stands for the attempt's login token
    // Whether the running attempt should take the address for its own and start polling.
    bool accepted;
};

class DesktopAppleOAuthReturnTest : public DesktopAppleOAuthTest,
                                    public ::testing::WithParamInterface<AppleReturnAddressCase> { };

TEST_P(DesktopAppleOAuthReturnTest, OnlyThisAttemptsReturnAddressWakesThePoll)
{
    installAccount(neverApprovedWebSignIn());
    const auto running = startInBrowser();
    QString url = GetParam().url;
    // The token exists only once the attempt has started, so the placeholder is filled in here and
    // not in the table of cases.
    url.replace(u"{token}"_s, openedLoginToken());
    openReturnAddress(url);
    // For a rejected address the proof is silence: 30 s pass and the attempt goes on resting,
    // still unfinished when the test ends.
    if (!GetParam().accepted) {
        expectQuietFor(30s);
        EXPECT_EQ(statusRequests(), 0);
        return;
    }
    // The app is still inactive at this point, so the address alone lifts the rest, without a
    // return to the foreground.
    ASSERT_TRUE(waitUntil([&] { return polls() == 1; }));
    ASSERT_TRUE(advanceToNextPoll(2s, [] { return false; })) << "every 2 s once the address came back";
    service->cancel();
    ASSERT_TRUE(waitUntil([&] { return running->done(); }));
}

// The word `apple-login` may stand anywhere in the address and in any case, which is why
// "WordInThePath" is accepted with a different scheme and host. A token is compared only when it
// is not blank: `%20` decodes to a space and counts as none, while another attempt's token is
// refused. The right token does not help an address that names another provider.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopAppleOAuthReturnTest,
    ::testing::Values(
        AppleReturnAddressCase {"OwnToken", u"tarvexdintl://apple-login?loginToken={token}"_s, true},
        AppleReturnAddressCase {"NoToken", u"tarvexdintl://apple-login"_s, true},
        AppleReturnAddressCase {"BlankToken", u"tarvexdintl://apple-login?loginToken=%20"_s, true},
        AppleReturnAddressCase {"WordInThePath", u"https://example.com/done/Apple-Login"_s, true},
        AppleReturnAddressCase {"UpperCaseHost", u"tarvexdintl://APPLE-LOGIN"_s, true},
        AppleReturnAddressCase {"OtherToken", u"tarvexdintl://apple-login?loginToken=apple-login-999"_s, false},
        AppleReturnAddressCase {"OtherProvider", u"tarvexdintl://google-login?loginToken={token}"_s, false},
        AppleReturnAddressCase {"OtherFlow", u"tarvexdintl://connector/oauth-complete"_s, false}),
    [](const auto &testParam) { return std::string(testParam.param.name); });

TEST_F(DesktopAppleOAuthTest, TheReturnAddressLeadsToTheStoredSession)
{
    // Two pending answers and then the success make three requests. The app is never reported as
    // resumed, so the address alone has to carry the attempt to its end.
    installAccount({.pendingPolls = 2});
    const auto running = startInBrowser();
    openReturnAddress(u"tarvexdintl://apple-login?loginToken="_s + openedLoginToken());
    ASSERT_TRUE(driveUntil(2s, [&] { return running->done(); }));
    EXPECT_TRUE(running->result()->success);
    EXPECT_EQ(statusRequests(), 3);
    EXPECT_TRUE(auth->session());
}

TEST_F(DesktopAppleOAuthTest, AFailedSignInIsReportedForApple)
{
    installAccount(neverApprovedWebSignIn());
    gateway.routeEnvelope("GET", kAppleStatusPath,
                          QJsonObject {{u"status"_s, u"failed"_s}, {u"failureReason"_s, u"consumed"_s}});
    const auto running = startInBrowser();
    // This return makes the first poll of the attempt, which meets the "failed" answer and ends it
    // without using up the three polls.
    ASSERT_NO_FATAL_FAILURE(comeBack());
    ASSERT_TRUE(waitUntil([&] { return running->done(); }));
    EXPECT_FALSE(running->result()->success);
    EXPECT_FALSE(running->result()->canceled);
    EXPECT_EQ(running->result()->message, S::current().authErrorProviderLoginFailed(u"Apple"_s));
}

TEST_F(DesktopAppleOAuthTest, ABrowserThatDoesNotOpenFailsWithoutAPoll)
{
    installAccount(neverApprovedWebSignIn());
    // The browser's refusal ends the attempt before it starts to wait, so the result arrives with
    // no lifecycle change or clock step.
    browserOpens = false;
    const auto result = test::waitFor(service->signIn());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->message, S::current().authErrorAppleOpenBrowserFailed());
    EXPECT_EQ(statusRequests(), 0);
}

TEST_F(DesktopAppleOAuthTest, CancelWhileIdleEndsTheAttemptAtOnce)
{
    installAccount(neverApprovedWebSignIn());
    const auto running = startInBrowser();
    // While the attempt rests no poll is due that could notice the cancel, so cancel() itself has
    // to wake it.
    service->cancel();
    ASSERT_TRUE(waitUntil([&] { return running->done(); }));
    EXPECT_TRUE(running->result()->canceled);
    EXPECT_FALSE(running->result()->message);
    EXPECT_EQ(statusRequests(), 0);
}

TEST_F(DesktopAppleOAuthTest, NoOutcomeWithinTheWindowIsATimeOut)
{
    installAccount(neverApprovedWebSignIn());
    const auto running = startInBrowser();
    // Needed to reach the time-out by polling: the address lifts the rest and brings a poll every
    // 2 s with no countdown of three, so only the window is left to end the attempt. The 900 s
    // take 450 of the 600 steps allowed.
    openReturnAddress(u"tarvexdintl://apple-login"_s);
    ASSERT_TRUE(driveUntil(
        2s, [&] { return running->done(); }, 600));
    EXPECT_FALSE(running->result()->canceled);
    EXPECT_EQ(running->result()->message, S::current().authErrorAppleTimedOut());
    EXPECT_GE(elapsed(), 900s);
}

} // namespace
} // namespace nolk::test
