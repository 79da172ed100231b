/*
 * Walks the login controller through phone, e-mail and browser sign-in, checking its state, the
 * signals it raises and the requests that reach a fake gateway. Tests build a controller with
 * make(), which writes its signals as strings to `events` and counts entries into the app in
 * `successes`. Time moves by advancing the fake clock, while waitUntil() waits for an answer to be
 * handled. reachVerification() and reachEmailSent() bring a new controller to a later step and
 * empty `events`, so a test compares just what follows. A derived fixture holds back a poll
 * answer, so it can arrive after the user or the controller has gone.
 */
#include "app/generated/l10n/l10n.h"
#include "app/network/chain/api_http_log_interceptor.h"
#include "app/services/auth/login_page_controller.h"
#include "runtime/lifecycle/application_lifecycle.h"
#include "tests/unit/sign_in/web_sign_in_test_support.h"

#include <QtCore/QJsonObject>

#include <algorithm>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// These strings count requests and also replace a route's answer, so they must match what the
// client calls. With a wrong path the checks for zero requests would pass without testing
// anything.
const QString kControllerCaptchaPath = u"/pellax-account/mobile-captchas"_s;
const QString kControllerTokensPath = u"/pellax-account/tokens"_s;
const QString kControllerMagicSendPath = u"/pellax-account/auth/email/send-magic-link"_s;
const QString kControllerMagicStatusPath = u"/pellax-account/auth/magic/status"_s;

// The flows on the fake clock against the fake gateway's account service,
// with no page: what the controller asks of a view is written to `events`.
class LoginPageControllerTest : public WebSignInTest {
protected:
    void SetUp() override
    {
        WebSignInTest::SetUp();
        installAccount({});
    }
    void TearDown() override
    {
        // Reset here rather than left to the destructor: members are destroyed in reverse order of
        // declaration, so `events`, which the signal handlers write to, would be gone before the
        // controller.
        controller.reset();
        WebSignInTest::TearDown();
    }

    // Replaces the current controller, so a reference from an earlier call is dead afterwards.
    // `events` and `successes` carry over, which is why tests that loop over cases clear them.
    LoginPageController &make(AppMarket market)
    {
        controller = std::make_unique<LoginPageController>(
            LoginPageController::Params {.auth = auth, .market = market, .onSuccess = [this] { ++successes; }});
        LoginPageController *c = controller.get();
        // The controller is its own connection context, so the handlers go away with it. Steps are
        // recorded as the enum's number. Anything emitted inside the constructor comes too early
        // to be seen here.
        QObject::connect(c, &LoginPageController::stepChanged, c,
                         [this](LoginStep step) { events.append(u"step "_s + QString::number(int(step))); });
        QObject::connect(c, &LoginPageController::inputFocusRequested, c, [this](LoginStep step, bool later) {
            events.append(u"focus "_s + QString::number(int(step)) + (later ? u" later"_s : u" now"_s));
        });
        QObject::connect(c, &LoginPageController::inputFocusReleased, c, [this] { events.append(u"released"_s); });
        QObject::connect(c, &LoginPageController::codeRejected, c, [this] { events.append(u"rejected"_s); });
        QObject::connect(c, &LoginPageController::warningRaised, c,
                         [this](const QString &text) { events.append(u"warning "_s + text); });
        QObject::connect(c, &LoginPageController::noticeRaised, c,
                         [this](const QString &text) { events.append(u"notice "_s + text); });
        return *c;
    }
    int requestsTo(const QString &path) const { return int(gateway.requestsTo(path).size()); }
    void advanceSeconds(int seconds)
    {
        // One second at a time with settle() after each, so that work caused by one tick, such as
        // an answer or a timer being set again, is done before the next. A single jump would not
        // give a repeating timer that chance.
        for (int i = 0; i < seconds; ++i) {
            clock->clock().advance(std::chrono::seconds(1));
            settle();
        }
    }
    // A number typed, the agreement ticked, the code sent.
    void reachVerification()
    {
        LoginPageController &c = make(AppMarket::Cn);
        c.setPhoneText(u"138 0013 8000"_s);
        c.setAgreed(true);
        c.requestVerificationCode();
        // A fatal assertion in a helper returns from the helper alone. The calling test goes on,
        // so a failure here can be followed by others that merely result from it.
        ASSERT_TRUE(waitUntil([&] { return c.step() == LoginStep::verification; }));
        events.clear();
    }
    // The e-mail counterpart, on the market whose first step is e-mail. It too builds a new
    // controller, so it can follow reachVerification() in the same test.
    void reachEmailSent()
    {
        LoginPageController &c = make(AppMarket::Overseas);
        c.setEmailText(u"ada@example.com"_s);
        c.sendEmailLink();
        ASSERT_TRUE(waitUntil([&] { return c.step() == LoginStep::emailSent; }));
        events.clear();
    }
    // Builds the same text as the stepChanged handler in make(), as focusEvent() does for the
    // focus handler. A change of wording has to be made in both places.
    static QString stepEvent(LoginStep step) { return u"step "_s + QString::number(int(step)); }
    static QString focusEvent(LoginStep step, bool later)
    {
        return u"focus "_s + QString::number(int(step)) + (later ? u" later"_s : u" now"_s);
    }

    std::unique_ptr<LoginPageController> controller;
    QStringList events;
    // A count and not a flag, so that a second entry into the app shows up.
    int successes = 0;
};

TEST_F(LoginPageControllerTest, TheMarketPicksTheFirstStep)
{
    EXPECT_EQ(make(AppMarket::Cn).step(), LoginStep::phone);
    EXPECT_EQ(make(AppMarket::Overseas).step(), LoginStep::email);
}

TEST_F(LoginPageControllerTest, ACodeIsRequestedOnlyForAValidNumberWithTheAgreementTicked)
{
    const S s = S::current();
    struct Case {
        QString phone;
        bool agreed;
        std::optional<QString> error;
        bool consentError;
        QStringList events;
    };
    // The first number has eleven digits like the valid one, so it is not refused for its length.
    // It gets an error line and immediate focus. The second is valid but lacks the agreement: the
    // consent error shows and a warning is raised, while the error line stays empty.
    const QList<Case> cases {
        {u"120 0000 0000"_s, true, s.authErrorInvalidPhone(), false, {focusEvent(LoginStep::phone, false)}},
        {u"138 0013 8000"_s, false, std::nullopt, true, {u"warning "_s + s.authConsentRequired()}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.phone.toStdString());
        LoginPageController &controller = make(AppMarket::Cn);
        controller.setPhoneText(c.phone);
        controller.setAgreed(c.agreed);
        // The agreement does not take part in canRequestCode(). In the second case it is unticked
        // and the result is still true, so the user can press the button and be told what is
        // missing.
        EXPECT_EQ(controller.canRequestCode(), controller.isPhoneValid());
        events.clear();
        controller.requestVerificationCode();
        // Gives a request sent by mistake the time to arrive before the count after the loop.
        settle();
        EXPECT_EQ(controller.errorText(), c.error);
        EXPECT_EQ(controller.showsConsentError(), c.consentError);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(controller.step(), LoginStep::phone);
        // Any edit clears both lines.
        controller.setPhoneText(c.phone);
        // The text passed is the one already held, so the call clears the lines without the value
        // having changed.
        EXPECT_EQ(controller.errorText(), std::nullopt);
        EXPECT_FALSE(controller.showsConsentError());
    }
    EXPECT_EQ(requestsTo(kControllerCaptchaPath), 0);

    reachVerification();
    ASSERT_EQ(requestsTo(kControllerCaptchaPath), 1);
    // The number is typed with spaces and sent as bare digits.
    EXPECT_EQ(gateway.requestsTo(kControllerCaptchaPath).first().json().object().value(u"userMobile"_s).toString(),
              u"13800138000"_s);
    EXPECT_EQ(controller->countdown(), LoginPageController::kResendCountdownSeconds);
    EXPECT_FALSE(controller->offersResend());
}

TEST_F(LoginPageControllerTest, AFirstCodeRequestTheServerRefusesStaysOnThePhoneStep)
{
    // The server's own message, not a text of the app, is what must appear in the error line.
    gateway.routeEnvelope("POST", kControllerCaptchaPath, QJsonValue(), u"SMS_LIMIT"_s, u"发送过于频繁"_s);
    LoginPageController &c = make(AppMarket::Cn);
    c.setPhoneText(u"138 0013 8000"_s);
    c.setAgreed(true);
    c.requestVerificationCode();
    // True right after the call, before any answer can be handled, so a second press is already
    // held back.
    EXPECT_TRUE(c.isRequestingCode());
    EXPECT_FALSE(c.canRequestCode()) << "one request at a time";
    ASSERT_TRUE(waitUntil([&] { return !c.isRequestingCode(); }));
    EXPECT_EQ(c.step(), LoginStep::phone);
    EXPECT_EQ(c.errorText(), u"发送过于频繁"_s);
    // No countdown starts for a code that was never sent, so the user can try again at once.
    EXPECT_EQ(c.countdown(), 0);
    EXPECT_TRUE(c.canRequestCode());
    // The whole list is compared: the input gives up focus, and no step change or warning goes
    // with it.
    EXPECT_EQ(events, QStringList {u"released"_s});
}

TEST_F(LoginPageControllerTest, TheResendCountdownRunsOnTheClockAndHoldsBackAResend)
{
    reachVerification();
    // 60 - 59 leaves 1, the last second in which a resend must still be refused.
    advanceSeconds(59);
    EXPECT_EQ(controller->countdown(), 1);
    controller->resendCode();
    settle();
    EXPECT_EQ(requestsTo(kControllerCaptchaPath), 1) << "nothing while the countdown runs";
    advanceSeconds(1);
    EXPECT_EQ(controller->countdown(), 0);
    EXPECT_TRUE(controller->offersResend());
    advanceSeconds(5);
    EXPECT_EQ(controller->countdown(), 0) << "the timer stopped at zero";
    controller->resendCode();
    // The countdown is still 0 here, so the request under way is enough to withdraw the offer.
    EXPECT_FALSE(controller->offersResend()) << "sending";
    // The return to 60 marks the accepted resend. The fake clock stands still while waiting, so
    // the value cannot slip past.
    ASSERT_TRUE(waitUntil([&] { return controller->countdown() == 60; }));
    EXPECT_EQ(requestsTo(kControllerCaptchaPath), 2);
    // The step stays the same, so no step event appears. The code input is just asked to take
    // focus again.
    EXPECT_EQ(events, QStringList {focusEvent(LoginStep::verification, false)});
    // 60 - 2 = 58 shows that the timer, which had stopped at zero, was started again.
    advanceSeconds(2);
    EXPECT_EQ(controller->countdown(), 58);
}

TEST_F(LoginPageControllerTest, SixDigitsSignInOnceAndEnterTheApp)
{
    reachVerification();
    // Five digits do nothing. The sixth starts the sign-in from setCodeText() itself, with no
    // separate submit call.
    controller->setCodeText(u"12345"_s);
    settle();
    EXPECT_EQ(requestsTo(kControllerTokensPath), 0);
    controller->setCodeText(u"123456"_s);
    EXPECT_TRUE(controller->isVerifyingCode());
    // The same full code arrives again while the first sign-in runs, and must not send a second
    // request.
    controller->setCodeText(u"123456"_s);
    ASSERT_TRUE(waitUntil([&] { return successes == 1; }));
    EXPECT_TRUE(auth->session().has_value());
    // Lets a second token request arrive, if there is one, before they are counted.
    settle();
    EXPECT_EQ(requestsTo(kControllerTokensPath), 1) << "one sign-in while one is running";
    EXPECT_TRUE(controller->isVerifyingCode()) << "busy until the signed-in home replaces the page";
    EXPECT_EQ(gateway.requestsTo(kControllerTokensPath).first().query.queryItemValue(u"mobileCaptcha"_s), u"123456"_s);
}

// The server's message is shown when there is one. With an empty message the app's own text for an
// incorrect code takes its place.
TEST_F(LoginPageControllerTest, ARejectedCodeIsClearedAndReported)
{
    struct Case {
        QString resMessage;
        QString shown;
    };
    for (const Case &c :
         {Case {u"验证码错误"_s, u"验证码错误"_s}, Case {QString(), S::current().authErrorIncorrectCode()}}) {
        SCOPED_TRACE(c.resMessage.toStdString());
        gateway.routeEnvelope("POST", kControllerTokensPath, QJsonValue(), u"CAPTCHA_ERROR"_s, c.resMessage);
        // Each round starts on a new controller with an empty event list. The token route set
        // above stays in force.
        reachVerification();
        controller->setCodeText(u"111111"_s);
        ASSERT_TRUE(waitUntil([&] { return !controller->isVerifyingCode(); }));
        // The field is emptied but the error line stays, so the controller's own clearing must not
        // count as typing.
        EXPECT_EQ(controller->codeText(), QString());
        EXPECT_EQ(controller->codeErrorText(), c.shown);
        // The order matters: the rejection is reported before focus is asked for, and that focus
        // is marked as later, unlike the immediate one after a resend.
        EXPECT_EQ(events, (QStringList {u"released"_s, u"rejected"_s, focusEvent(LoginStep::verification, true)}));
        EXPECT_EQ(successes, 0);
        controller->setCodeText(u"1"_s);
        EXPECT_EQ(controller->codeErrorText(), std::nullopt) << "typing again clears the line";
    }
}

// Covers the steps back from verification and from the sent link. Entering from the verified step
// is checked at the end of the polling test.
TEST_F(LoginPageControllerTest, BackNavigationGoesOneStepBackOrEntersAfterAVerifiedLink)
{
    reachVerification();
    // Leaves the countdown at 55, so the zero below comes from the navigation and not from time
    // running out.
    advanceSeconds(5);
    controller->handleBackNavigation();
    EXPECT_EQ(controller->step(), LoginStep::phone);
    EXPECT_EQ(controller->countdown(), 0);
    EXPECT_EQ(controller->phoneText(), u"138 0013 8000"_s) << "the number remains";
    EXPECT_TRUE(controller->agreed());
    EXPECT_EQ(events, (QStringList {stepEvent(LoginStep::phone), focusEvent(LoginStep::phone, true)}));
    advanceSeconds(3);
    EXPECT_EQ(controller->countdown(), 0) << "the countdown stopped";
    events.clear();
    controller->handleBackNavigation();
    EXPECT_EQ(events, QStringList()) << "the first step has nothing before it";

    reachEmailSent();
    controller->handleBackNavigation();
    EXPECT_EQ(controller->step(), LoginStep::email);
    EXPECT_EQ(controller->emailText(), u"ada@example.com"_s);
    EXPECT_EQ(events, (QStringList {stepEvent(LoginStep::email), focusEvent(LoginStep::email, true)}));
    // Six seconds span two polling periods of three seconds, so a timer left running would have
    // sent a request.
    advanceSeconds(6);
    EXPECT_EQ(requestsTo(kControllerMagicStatusPath), 0) << "polling stopped";
    EXPECT_EQ(successes, 0);
}

TEST_F(LoginPageControllerTest, AnAddressTheValidatorRefusesNeverReachesTheServer)
{
    LoginPageController &c = make(AppMarket::Overseas);
    c.setEmailText(u"ada+test@example.com"_s);
    EXPECT_FALSE(c.canSendEmailLink()) << "a plus sign is refused in production";
    // Called although canSendEmailLink() is false: the method checks the address itself and does
    // not rely on a disabled button.
    c.sendEmailLink();
    settle();
    EXPECT_EQ(c.emailErrorText(), S::current().authErrorInvalidEmail());
    // Focus comes back at once and there is no "released" event, which a request that really
    // starts would bring.
    EXPECT_EQ(events, QStringList {focusEvent(LoginStep::email, false)});
    EXPECT_EQ(requestsTo(kControllerMagicSendPath), 0);
    c.setEmailText(u"ada@example.com"_s);
    EXPECT_EQ(c.emailErrorText(), std::nullopt);
    EXPECT_TRUE(c.canSendEmailLink());
}

TEST_F(LoginPageControllerTest, AFailedLinkRequestStaysOnTheEmailStepWithItsLine)
{
    const S s = S::current();
    struct Case {
        QString resCode;
        QJsonObject content;
        QString line;
        QStringList events;
    };
    // An OK without a loginToken still fails. A rate limit has its own line and also raises a
    // notice. A busy server fails even though its content holds a token, so the result code counts
    // before the content.
    const QList<Case> cases {
        {u"OK"_s, {}, s.authErrorSendEmailFailed(), {u"released"_s}},
        {u"OTP_RATE_LIMITED"_s, {}, s.authErrorLinkJustSent(), {u"released"_s, u"notice "_s + s.authEmailSentSnack()}},
        {u"SYSTEM_BUSY"_s, {{u"loginToken"_s, u"t-1"_s}}, s.authErrorSendEmailFailed(), {u"released"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.resCode.toStdString());
        gateway.routeEnvelope("POST", kControllerMagicSendPath, c.content, c.resCode, u"refused"_s);
        LoginPageController &controller = make(AppMarket::Overseas);
        controller.setEmailText(u"ada@example.com"_s);
        events.clear();
        controller.sendEmailLink();
        EXPECT_TRUE(controller.isSendingEmail());
        ASSERT_TRUE(waitUntil([&] { return !controller.isSendingEmail(); }));
        EXPECT_EQ(controller.step(), LoginStep::email);
        EXPECT_EQ(controller.emailErrorText(), c.line);
        EXPECT_EQ(events, c.events);
    }
    // The controller still alive is the one from the last case, whose refused answer carried a
    // token. That is where polling could start by mistake.
    advanceSeconds(6);
    EXPECT_EQ(requestsTo(kControllerMagicStatusPath), 0) << "no link, no polls";
}

TEST_F(LoginPageControllerTest, TheLinkIsPolledEveryThreeSecondsAndTheAppEntersAfterTheVerifiedStep)
{
    reachEmailSent();
    EXPECT_EQ(controller->sentEmail(), u"ada@example.com"_s);
    controller->setEmailText(u"other@example.com"_s);
    EXPECT_EQ(controller->sentEmail(), u"ada@example.com"_s) << "the address the link went to";
    // Stopping at 2999 ms and then adding 1 ms pins the first poll to 3000 ms, neither earlier nor
    // later.
    clock->clock().advance(std::chrono::milliseconds(2999));
    settle();
    EXPECT_EQ(requestsTo(kControllerMagicStatusPath), 0);
    clock->clock().advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return requestsTo(kControllerMagicStatusPath) == 1; }));
    // The gateway counts the request as it arrives. The answer must also have been handled before
    // the step can be judged.
    ASSERT_TRUE(waitUntil([&] { return !controller->isPollingMagicLink(); }));
    EXPECT_EQ(controller->step(), LoginStep::emailSent) << "pending";
    // The verified step is shown before the app is entered.
    int successesAtVerifiedStep = -1;
    QObject::connect(controller.get(), &LoginPageController::stepChanged, controller.get(), [&](LoginStep step) {
        if (step == LoginStep::emailVerified)
            successesAtVerifiedStep = successes;
    });
    // The second poll, after the pending one, brings the verified answer.
    // `successesAtVerifiedStep` then tells two faults apart: -1 means the step was never shown, 1
    // that the app was entered first.
    advanceSeconds(3);
    ASSERT_TRUE(waitUntil([&] { return successes == 1; }));
    EXPECT_EQ(successesAtVerifiedStep, 0);
    EXPECT_EQ(controller->step(), LoginStep::emailVerified);
    EXPECT_TRUE(auth->session().has_value());
    // Nine seconds would hold three more polls, yet the total stays at the pending one and the
    // verified one.
    advanceSeconds(9);
    EXPECT_EQ(requestsTo(kControllerMagicStatusPath), 2) << "polling ended";
    controller->handleBackNavigation();
    EXPECT_EQ(successes, 2) << "a back navigation on the verified step enters the app";
}

TEST_F(LoginPageControllerTest, ReturningToTheAppPollsAtOnce)
{
    // Inactive is reported first so that the later Active is a real change. The clock is never
    // advanced in this test, so the poll cannot come from the timer.
    ApplicationLifecycle::instance().report(Qt::ApplicationInactive, true);
    reachEmailSent();
    ApplicationLifecycle::instance().report(Qt::ApplicationActive, true);
    ASSERT_TRUE(waitUntil([&] { return requestsTo(kControllerMagicStatusPath) == 1; }));
    ApplicationLifecycle::instance().report(Qt::ApplicationInactive, true);
}

// The status answer (the link was used up) waits at the gate "poll" until the test lets it go.
class LoginPageControllerHeldPollTest : public LoginPageControllerTest {
protected:
    void SetUp() override
    {
        LoginPageControllerTest::SetUp();
        // answerArrived() reads the HTTP trace, so tracing has to be on before the first request.
        LogInterceptor::setTraceForTesting(true);
        FakeResponse held
            = FakeResponse::envelope(QJsonObject {{u"status"_s, u"failed"_s}, {u"failureReason"_s, u"consumed"_s}});
        held.streamed = true;
        // The body is written after the hold, so the client has no answer until the test calls
        // release("poll").
        held.steps = {StreamStep::hold(u"poll"_s), StreamStep::write(held.body), StreamStep::end()};
        gateway.route("GET", kControllerMagicStatusPath, held);
    }
    // The HTTP client has the held answer.
    bool answerArrived() const
    {
        // Releasing the gate does not mean that the client has received anything. The log line for
        // the answer does, and its "<--" prefix keeps the request's own line from matching.
        const QStringList lines = logs->lines();
        return std::any_of(lines.begin(), lines.end(), [](const QString &line) {
            return line.startsWith(u"[ApiHttp] <-- "_s) && line.contains(kControllerMagicStatusPath);
        });
    }
    // The first poll goes out and waits at the gate.
    void holdFirstPoll()
    {
        reachEmailSent();
        // One polling period, so exactly one request is waiting at the gate.
        advanceSeconds(3);
        ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(u"poll"_s) == 1; }));
        EXPECT_TRUE(controller->isPollingMagicLink());
    }
};

TEST_F(LoginPageControllerHeldPollTest, AnAnswerForALinkTheUserLeftIsDropped)
{
    holdFirstPoll();
    controller->returnToEmailEntry();
    gateway.release(u"poll"_s);
    // Without this wait the checks below could pass simply because the answer had not come yet.
    ASSERT_TRUE(waitUntil([&] { return answerArrived(); }));
    settle();
    EXPECT_EQ(controller->step(), LoginStep::email) << "not the expired step of the old link";
    EXPECT_EQ(controller->emailErrorText(), std::nullopt);
    // Two more periods pass, and the count stays at the one poll that was held.
    advanceSeconds(6);
    EXPECT_EQ(requestsTo(kControllerMagicStatusPath), 1) << "no more polls";
}

TEST_F(LoginPageControllerHeldPollTest, AnAnswerAfterTheControllerWentTouchesNothing)
{
    holdFirstPoll();
    // The poll is still open when its controller is destroyed. A late answer that used it would
    // most likely crash in settle() rather than fail an expectation.
    controller.reset();
    gateway.release(u"poll"_s);
    ASSERT_TRUE(waitUntil([&] { return answerArrived(); }));
    settle();
    EXPECT_EQ(successes, 0);
}

TEST_F(LoginPageControllerTest, GoogleAndAppleSignInThroughTheBrowserEnterTheApp)
{
    for (const LoginThirdPartyProvider provider : {LoginThirdPartyProvider::google, LoginThirdPartyProvider::apple}) {
        SCOPED_TRACE(int(provider));
        successes = 0;
        browserOpened.clear();
        // A fresh service: nothing signed in yet.
        auth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
        LoginPageController &c = make(AppMarket::Overseas);
        // Makes the Inactive report further down a real change. Each round ends inactive, so this
        // holds for the second provider too.
        ApplicationLifecycle::instance().report(Qt::ApplicationActive, true);
        c.startThirdPartyLogin(provider);
        EXPECT_EQ(c.activeProvider(), provider);
        ASSERT_TRUE(waitUntil([&] { return !browserOpened.isEmpty(); }));
        // Both providers are tried, so the running one is refused a second start as well as the
        // other one. The single opened page checked below confirms it.
        c.startThirdPartyLogin(LoginThirdPartyProvider::google);
        c.startThirdPartyLogin(LoginThirdPartyProvider::apple);
        EXPECT_EQ(c.activeProvider(), provider) << "one provider at a time";
        // Away in the browser and back: each provider checks at once, and the gateway answers "pending" first.
        const int answered = polls();
        ApplicationLifecycle::instance().report(Qt::ApplicationInactive, true);
        ApplicationLifecycle::instance().report(Qt::ApplicationActive, true);
        ASSERT_TRUE(waitUntil([&] { return polls() > answered; }));
        // The next check is on the clock: two seconds for Google, three for Apple's countdown.
        clock->clock().advance(std::chrono::seconds(3));
        ASSERT_TRUE(waitUntil([&] { return successes == 1; }));
        EXPECT_EQ(c.activeProvider(), provider) << "busy until the signed-in home replaces the page";
        EXPECT_EQ(browserOpened.size(), 1);
        EXPECT_TRUE(auth->session().has_value());
        ApplicationLifecycle::instance().report(Qt::ApplicationInactive, true);
        // The controller goes before the next round replaces the service, and settle() lets
        // leftover work finish first.
        controller.reset();
        settle();
    }
}

TEST_F(LoginPageControllerTest, AFailedBrowserStartRaisesAWarningAndFreesTheProviders)
{
    for (const QString &kind : {u"google"_s, u"apple"_s}) {
        SCOPED_TRACE(kind.toStdString());
        // Each round fails the start route of its own provider, for example
        // /pellax-account/auth/google/web/start.
        gateway.routeEnvelope("POST", u"/pellax-account/auth/"_s + kind + u"/web/start"_s, QJsonValue(),
                              u"SYSTEM_BUSY"_s, u"稍后再试"_s);
        LoginPageController &c = make(AppMarket::Overseas);
        events.clear();
        c.startThirdPartyLogin(kind == u"apple"_s ? LoginThirdPartyProvider::apple : LoginThirdPartyProvider::google);
        // A failed start clears the active provider, whereas a successful sign-in leaves it set
        // until the page is replaced.
        ASSERT_TRUE(waitUntil([&] { return !c.activeProvider().has_value(); }));
        EXPECT_EQ(events, QStringList {u"warning 稍后再试"_s});
        EXPECT_EQ(successes, 0);
    }
    EXPECT_TRUE(browserOpened.isEmpty());
}

} // namespace
} // namespace nolk::test
