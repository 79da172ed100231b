/*
 * Checks both login routes, a phone number with a texted code and an email address with a polled
 * link, along with browser sign-in and the environment picker. A test builds a page in the
 * fixture's window, drives it with keys and clicks, and moves the fake clock to bring countdowns
 * and polls due. It then compares the page's state, widgets found by object name, and the requests
 * the fake gateway recorded. Answers arrive asynchronously, so tests wait for a state before
 * asserting on it, and an answer that replaces the default must be routed before the request it is
 * meant for.
 */
#include "app/common/environment/nolk_dev_tools_unlock.h"
#include "app/generated/l10n/l10n.h"
#include "app/network/session/auth_session_store.h"
#include "app/pages/login/login_page_parts.h"
#include "app/providers/auth_state_provider.h"
#include "app/services/auth/auth_service.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_otp_field.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_snack_bar.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/lifecycle/application_lifecycle.h"
#include "runtime/prefs/preferences_store.h"
#include "runtime/ui/desktop_appearance.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"
#include "tests/views/login_page/login_page_test_support.h"

#include <QtCore/QJsonObject>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <QtGui/QTextDocumentFragment>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

const QString kLoginCaptchaPath = u"/pellax-account/mobile-captchas"_s;
const QString kLoginTokensPath = u"/pellax-account/tokens"_s;
const QString kLoginMagicSendPath = u"/pellax-account/auth/email/send-magic-link"_s;
const QString kLoginMagicStatusPath = u"/pellax-account/auth/magic/status"_s;

class LoginPageViewTest : public LoginPageTest {
protected:
    // Asks for the current texts on each call, so expectations follow whichever locale is loaded
    // at that moment.
    S s() const { return S::current(); }
    QLineEdit *phoneInput() const { return find<QLineEdit>(u"login-phone-input"_s); }
    QWidget *emailInput() const
    {
        auto *field = find<NolkTextField>(u"login-email-field"_s);
        // Null while the email step is not on the page, as on the phone route.
        return field ? field->edit() : nullptr;
    }
    NolkOtpField *codeField() const { return find<NolkOtpField>(u"login-code-input"_s); }

    // Phone step: a valid number, the agreement ticked, the code requested.
    void reachVerification()
    {
        makePage(AppMarket::Cn);
        typeInto(phoneInput(), u"13800138000"_s);
        click(find(u"login-agreement"_s));
        click(find(u"login-get-code-button"_s));
        // A fatal assertion returns from this helper only, so the calling test carries on after
        // the failure is recorded.
        ASSERT_TRUE(waitUntil([&] { return page->step() == LoginStep::verification; }));
        // The code cells take focus a frame after the step changes, and this pump lets that happen
        // before the test goes on.
        pump();
    }
    // E-mail step: an address typed and the link sent.
    void reachEmailSent(const QString &address = u"ada@example.com"_s)
    {
        // Unlike reachVerification this makes no page, so the caller must have made one. That lets
        // it serve a bare page and a desktop page alike.
        typeInto(emailInput(), address);
        pressKey(emailInput(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return page->step() == LoginStep::emailSent; }));
        pump();
    }
};

TEST_F(LoginPageViewTest, TheMarketPicksTheRouteAndItsControls)
{
    struct Case {
        AppMarket market;
        LoginStep step;
        QString stepKey;
        bool providers;
    };
    for (const Case &c : {Case {AppMarket::Overseas, LoginStep::email, u"email-step"_s, true},
                          Case {AppMarket::Cn, LoginStep::phone, u"phone-step"_s, false}}) {
        // Does nothing in the first round, when there is no page yet. In the second it removes the
        // first market's page, whose widgets find() would otherwise still see.
        dropPage();
        makePage(c.market);
        EXPECT_EQ(page->step(), c.step);
        EXPECT_NE(find(c.stepKey), nullptr);
        // Comparing presence with the flag also proves absence: the phone route must not have
        // these buttons at all, not merely hide them.
        EXPECT_EQ(find(u"login-google"_s) != nullptr, c.providers);
        EXPECT_EQ(find(u"login-apple"_s) != nullptr, c.providers);
        EXPECT_NE(find(u"login-form-heading"_s), nullptr);
    }
}

TEST_F(LoginPageViewTest, TheBrandPanelShowsFrom900PixelsAndTheStepIsNarrowBelow)
{
    makePage(AppMarket::Overseas, {1440, 900});
    EXPECT_TRUE(page->showsBrandPanel());
    EXPECT_EQ(find(u"login-brand-panel"_s)->width(), 607);
    // 899 and 900 are the two sides of the limit: one pixel below it the brand panel goes and the
    // step moves into the narrow scroll area.
    m_window->resize(899, 700);
    pump();
    EXPECT_FALSE(page->showsBrandPanel());
    EXPECT_TRUE(find(u"login-narrow-scroll"_s)->isVisible());
    EXPECT_EQ(find(u"email-step"_s)->width(), 360);
    EXPECT_TRUE(find(u"login-narrow-scroll"_s)->isAncestorOf(find(u"email-step"_s)));
    // Growing the window again checks that the layout switches back, not only that it collapses.
    m_window->resize(900, 700);
    pump();
    EXPECT_TRUE(page->showsBrandPanel());
}

TEST_F(LoginPageViewTest, EveryBrandPanelTextGetsTheHeightOfEachLineItWrapsTo)
{
    // English runs longer: the tagline wraps in the 420-pixel column.
    ASSERT_TRUE(test::waitFor(S::load(UiLocale {u"en"_s, std::nullopt, u"US"_s})));
    for (const QSize size : {QSize(1440, 900), QSize(900, 700)}) {
        dropPage();
        makePage(AppMarket::Overseas, size);
        auto *tagline = find<NolkText>(u"login-brand-tagline"_s);
        ASSERT_NE(tagline, nullptr);
        const QList<NolkText *> texts = find(u"login-brand-column"_s)->findChildren<NolkText *>();
        ASSERT_FALSE(texts.isEmpty());
        for (const NolkText *text : texts) {
            EXPECT_LE(text->width(), find(u"login-brand-column"_s)->width()) << text->text().toStdString();
            // A text lower than the height its width calls for would have its last line cut off.
            EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString();
        }
        // One line is about 1.0 line heights and two are about 2.0, so passing 1.5 proves that the
        // text wraps. Without that, the height check above would say nothing about wrapped text.
        EXPECT_GT(tagline->height(), tagline->resolvedStyle().lineHeight() * 1.5) << "the tagline wraps to two lines";
    }
    // The page goes before the locale changes back, and zh_CN is loaded so that English does not
    // leak into later tests.
    dropPage();
    EXPECT_TRUE(test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s})));
}

// The legal line's first sentence ends in its locale's full stop.
TEST_F(LoginPageViewTest, TheLegalLineEndsItsFirstSentenceInTheLocalesFullStop)
{
    const struct {
        UiLocale locale;
        QString joined;
    } cases[] = {
        {UiLocale {u"en"_s, std::nullopt, u"US"_s}, u"Privacy Policy. Voiceprints"_s},
        {UiLocale {u"zh"_s, std::nullopt, u"CN"_s}, u"。声纹"_s},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(test::waitFor(S::load(c.locale)));
        // The page is rebuilt after the locale has loaded, so its texts are made in that language.
        dropPage();
        makePage(AppMarket::Overseas);
        auto *legal = find<QLabel>(u"login-email-legal"_s);
        ASSERT_NE(legal, nullptr);
        // The label holds HTML, and markup between the two sentences would split the searched
        // string. Converting to plain text joins them as a reader sees them.
        EXPECT_TRUE(QTextDocumentFragment::fromHtml(legal->text()).toPlainText().contains(c.joined))
            << legal->text().toStdString();
    }
    // The last case has already loaded zh_CN, so no locale needs to be put back here.
    dropPage();
}

TEST_F(LoginPageViewTest, AnInvalidNumberOrAMissingAgreementNeverReachesTheServer)
{
    makePage(AppMarket::Cn);
    auto *getCode = find<NolkButton>(u"login-get-code-button"_s);
    // Ten digits, one short of a mobile number.
    typeInto(phoneInput(), u"1200000000"_s);
    EXPECT_FALSE(getCode->isInteractive()) << "disabled for an invalid number";
    // Return in the field submits even while the button is disabled, and that is how the page
    // comes to show the error text.
    pressKey(phoneInput(), Qt::Key_Return);
    EXPECT_EQ(page->errorText(), s().authErrorInvalidPhone());
    EXPECT_TRUE(find(u"login-error"_s)->isVisible());
    EXPECT_TRUE(phoneInput()->hasFocus());

    // Cleared first, because typed keys add to what the field already holds.
    phoneInput()->clear();
    // Typed with its country code and spaces, the input holds 13 digits. Dropping 86 leaves the
    // eleven of 13800138000, regrouped for display.
    typeInto(phoneInput(), u"+86 138 0013 8000"_s);
    EXPECT_EQ(phoneInput()->text(), u"138 0013 8000"_s) << "the prefix is dropped, the number grouped 3-4-4";
    EXPECT_EQ(page->errorText(), std::nullopt) << "typing clears the error";
    EXPECT_TRUE(getCode->isInteractive());
    // The number now passes, so only the missing agreement can stop the request.
    click(getCode);
    EXPECT_TRUE(find(u"login-consent-error"_s)->isVisible());
    ASSERT_EQ(nolkToastsOnScreen().size(), 1);
    EXPECT_EQ(nolkToastsOnScreen().first()->messageText()->text(), s().authConsentRequired());
    // Counted at the end, so it covers both the invalid number and the missing agreement.
    EXPECT_EQ(requestsTo(kLoginCaptchaPath), 0);
}

TEST_F(LoginPageViewTest, ACodeRequestStartsTheSixtySecondCountdownOnTheClock)
{
    reachVerification();
    EXPECT_EQ(requestsTo(kLoginCaptchaPath), 1);
    // The request carries the bare digits, while the page shows them grouped as 138 0013 8000.
    EXPECT_EQ(gateway.requestsTo(kLoginCaptchaPath).first().json().object().value(u"userMobile"_s).toString(),
              u"13800138000"_s);
    EXPECT_EQ(page->countdown(), 60);
    EXPECT_EQ(find<NolkText>(u"login-code-sent-to"_s)->text(), s().authCodeSentTo(u"138 0013 8000"_s));
    EXPECT_TRUE(codeField()->hasCodeFocus()) << "the cells take focus after the next frame";
    EXPECT_FALSE(find(u"login-resend-button"_s)->isVisible());
    EXPECT_EQ(find<NolkText>(u"login-resend-status"_s)->text(), s().authResendCountdown(60));
    // After 59 of 60 seconds the countdown stands at 1, the last moment at which resending must
    // still be refused.
    advanceSeconds(59);
    EXPECT_EQ(page->countdown(), 1);
    EXPECT_FALSE(find(u"login-resend-button"_s)->isVisible());
    // The resend action does nothing while the countdown runs.
    QWidget *resend = find(u"login-resend-button"_s);
    resend->setFocus();
    pressKey(resend, Qt::Key_Space);
    EXPECT_EQ(requestsTo(kLoginCaptchaPath), 1);
    // The sixtieth second brings the countdown to 0 and uncovers the button.
    advanceSeconds(1);
    EXPECT_EQ(page->countdown(), 0);
    EXPECT_TRUE(find(u"login-resend-button"_s)->isVisible());
    click(find(u"login-resend-button"_s));
    // A countdown back at 60 shows that the second request was accepted, so the count below can be
    // read without a further wait.
    ASSERT_TRUE(waitUntil([&] { return page->countdown() == 60; }));
    EXPECT_EQ(requestsTo(kLoginCaptchaPath), 2);
}

TEST_F(LoginPageViewTest, ARefusedResendShowsTheServerMessageUnderTheCells)
{
    reachVerification();
    advanceSeconds(60);
    // Routed after the first code has gone out, so only the resend is refused.
    gateway.routeEnvelope("POST", kLoginCaptchaPath, QJsonValue(), u"SMS_LIMIT"_s, u"发送过于频繁"_s);
    click(find(u"login-resend-button"_s));
    ASSERT_TRUE(waitUntil([&] { return page->errorText().has_value(); }));
    pump();
    EXPECT_EQ(codeField()->errorText(), u"发送过于频繁"_s);
    EXPECT_TRUE(find(u"login-resend-button"_s)->isVisible()) << "offered again";
    // A refused resend must not start a new countdown, or the user would wait another minute for a
    // code that was never sent.
    EXPECT_EQ(page->countdown(), 0);
}

TEST_F(LoginPageViewTest, ARejectedCodeClearsTheCellsShakesThemAndRefocuses)
{
    struct Case {
        bool reducedMotion;
        bool shakes;
    };
    for (const Case &c : {Case {false, true}, Case {true, false}}) {
        SCOPED_TRACE(c.reducedMotion);
        dropPage();
        // Set before the page is made, so the page lives under the chosen motion setting from the
        // start.
        DesktopAppearance::instance().setOverride(AppearanceSettings {.reducedMotion = c.reducedMotion});
        reachVerification();
        // The fake service refuses this code; 123456 is the one that signs in elsewhere in these
        // tests.
        typeInto(codeField()->hiddenEdit(), u"111111"_s);
        ASSERT_TRUE(waitUntil([&] { return page->errorText().has_value(); }));
        EXPECT_EQ(*page->errorText(), u"验证码错误"_s) << "the server's message";
        EXPECT_EQ(codeField()->value(), QString());
        // With reduced motion the error and the emptied cells must still appear, only without the
        // movement.
        EXPECT_EQ(page->isShaking(), c.shakes);
        // Focus returns to the cells with posted work, so it can be checked only after pumping.
        pump();
        EXPECT_TRUE(codeField()->hasCodeFocus());
        EXPECT_EQ(successes, 0);
        // Typing again clears the error.
        typeInto(codeField()->hiddenEdit(), u"1"_s);
        EXPECT_EQ(page->errorText(), std::nullopt);
    }
}

TEST_F(LoginPageViewTest, TheSixthDigitSignsInAndEntersTheApp)
{
    reachVerification();
    // Five digits must not send anything. The sixth submits by itself, with no button to press.
    typeInto(codeField()->hiddenEdit(), u"12345"_s);
    EXPECT_EQ(requestsTo(kLoginTokensPath), 0);
    typeInto(codeField()->hiddenEdit(), u"6"_s);
    ASSERT_TRUE(waitUntil([&] { return successes == 1; }));
    EXPECT_TRUE(auth->session().has_value()) << "the auth service stored the session";
    EXPECT_EQ(requestsTo(kLoginTokensPath), 1);
    // The code travels in the query of the token request, so it is read from there and not from
    // the body.
    EXPECT_EQ(gateway.requestsTo(kLoginTokensPath).first().query.queryItemValue(u"mobileCaptcha"_s), u"123456"_s);
}

TEST_F(LoginPageViewTest, TheRootViewsPageSignsInThroughTheAuthState)
{
    // This page is made by its desktop wrapper and not by makePage, so the success counter is not
    // connected to it. The outcome is read from the auth state provider instead.
    makeDesktopPage();
    ASSERT_NE(page, nullptr);
    reachEmailSent();
    advanceSeconds(3);
    // The first poll is answered as pending. Waiting until it is no longer in flight makes sure
    // the next three seconds lead to a second poll, which succeeds.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(kLoginMagicStatusPath) == 1 && !page->isPollingMagicLink(); }));
    advanceSeconds(3);
    ASSERT_TRUE(waitUntil([&] { return container->read(authStateProvider).status == AuthStatus::signedIn; }));
    EXPECT_EQ(container->read(authStateProvider).userId, u"u-1001"_s);
}

TEST_F(LoginPageViewTest, GoingBackFromTheCodeStopsTheCountdown)
{
    reachVerification();
    // Leaves 55 seconds on the countdown, so the 0 below can only come from going back.
    advanceSeconds(5);
    pressKey(codeField()->hiddenEdit(), Qt::Key_Escape);
    EXPECT_EQ(page->step(), LoginStep::phone);
    EXPECT_EQ(page->countdown(), 0);
    EXPECT_EQ(phoneInput()->text(), u"138 0013 8000"_s) << "the number remains";
    EXPECT_TRUE(phoneInput()->hasFocus());
    // A timer that outlived the step would show up here as a changed countdown.
    advanceSeconds(3);
    EXPECT_EQ(page->countdown(), 0) << "the timer is gone";
    // One click is enough to send again, because both the number and the agreement tick are kept.
    click(find(u"login-get-code-button"_s));
    ASSERT_TRUE(waitUntil([&] { return page->step() == LoginStep::verification; }));
    EXPECT_EQ(requestsTo(kLoginCaptchaPath), 2) << "a new code at once; the agreement tick remained";
}

TEST_F(LoginPageViewTest, TheSendButtonFollowsTheValidatorAndTheClearButtonTheText)
{
    makePage(AppMarket::Overseas);
    auto *send = find<NolkButton>(u"login-email-send"_s);
    EXPECT_FALSE(find(u"login-email-clear"_s)->isVisible());
    typeInto(emailInput(), u"ada+test@example.com"_s);
    // The disabled button alone does not explain the refusal to the user, so Return is pressed
    // below to bring up the error text.
    EXPECT_FALSE(send->isInteractive()) << "a plus sign is refused in production";
    EXPECT_TRUE(find(u"login-email-clear"_s)->isVisible());
    pressKey(emailInput(), Qt::Key_Return);
    EXPECT_EQ(page->emailErrorText(), s().authErrorInvalidEmail());
    EXPECT_TRUE(emailInput()->hasFocus());
    EXPECT_EQ(requestsTo(kLoginMagicSendPath), 0);
    // Clearing removes the text and the error together, hides the button itself and hands focus
    // back to the field, so a new address can be typed straight away.
    click(find(u"login-email-clear"_s));
    EXPECT_EQ(page->emailErrorText(), std::nullopt);
    EXPECT_FALSE(find(u"login-email-clear"_s)->isVisible());
    EXPECT_TRUE(emailInput()->hasFocus());
    typeInto(emailInput(), u"ada@example.com"_s);
    EXPECT_TRUE(send->isInteractive());
}

TEST_F(LoginPageViewTest, TheLinkIsPolledEveryThreeSecondsUntilItIsVerified)
{
    makePage(AppMarket::Overseas);
    reachEmailSent();
    EXPECT_EQ(find<NolkText>(u"login-status-message"_s)->text(), s().authMagicWaitingMessage(u"ada@example.com"_s));
    // One millisecond short of the three-second interval, so no poll may have gone out yet.
    fakeClock->clock().advance(std::chrono::milliseconds(2999));
    pump();
    EXPECT_EQ(requestsTo(kLoginMagicStatusPath), 0);
    advanceSeconds(1);
    // Counting the request alone would be too early, since its answer may still be under way. The
    // step is worth checking only once the poll has finished.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(kLoginMagicStatusPath) == 1 && !page->isPollingMagicLink(); }));
    EXPECT_EQ(page->step(), LoginStep::emailSent) << "pending";
    // The second poll is the one answered as verified, which calls onSuccess for the first time.
    advanceSeconds(3);
    ASSERT_TRUE(waitUntil([&] { return successes == 1; }))
        << int(page->step()) << " " << page->emailErrorText().value_or(u"-"_s).toStdString() << " "
        << requestsTo(kLoginMagicStatusPath);
    EXPECT_EQ(page->step(), LoginStep::emailVerified);
    EXPECT_NE(find(u"email-verified-step"_s), nullptr);
    // Nine seconds would be room for three more polls, yet the count must stay at the two already
    // made.
    advanceSeconds(9);
    EXPECT_EQ(requestsTo(kLoginMagicStatusPath), 2) << "polling ended";
    // Escape on the verified step calls onSuccess again instead of going back to the email form,
    // so the counter reaches 2.
    pressKey(page, Qt::Key_Escape);
    EXPECT_EQ(successes, 2) << "a back navigation on the verified step enters the app";
}

TEST_F(LoginPageViewTest, ALatePollAnswerAfterUsingADifferentEmailIsIgnored)
{
    account.reset();
    // With no pending polls the very first answer reports success, which is the answer that must
    // be ignored after going back.
    account = FakeAccountService::install(gateway, FakeAccountOptions {.pendingPolls = 0});
    makePage(AppMarket::Overseas);
    reachEmailSent();
    // The poll goes out; before its answer lands the user goes back.
    fakeClock->clock().advance(std::chrono::seconds(3));
    click(find(u"login-change-email"_s));
    EXPECT_EQ(page->step(), LoginStep::email);
    // The request has to be seen at the gateway; otherwise the test would pass simply because no
    // poll was ever made.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(kLoginMagicStatusPath) == 1; }));
    // Pumps far more often than an answer should need, so that its having no effect means it was
    // ignored and not merely late.
    for (int i = 0; i < 20; ++i)
        pump();
    EXPECT_EQ(page->step(), LoginStep::email) << "the success answer came too late";
    EXPECT_EQ(page->emailErrorText(), std::nullopt);
    EXPECT_EQ(successes, 0);
    EXPECT_TRUE(emailInput()->hasFocus());
    EXPECT_EQ(find<NolkTextField>(u"login-email-field"_s)->text(), u"ada@example.com"_s) << "the address remains";
    // Two poll intervals pass without a further request, so going back has ended the polling too.
    advanceSeconds(6);
    EXPECT_EQ(requestsTo(kLoginMagicStatusPath), 1) << "no more polls";
}

TEST_F(LoginPageViewTest, PollAnswersMapToTheirStepsAndLines)
{
    struct Case {
        QString resCode;
        QJsonObject content;
        LoginStep step;
        std::optional<QString> error;
    };
    const S texts = s();
    // The two failures end the wait on emailExpired, but only a consumed link gets a line of its
    // own; an expired one shows none. An unknown status and a busy server keep the page on
    // emailSent, each with its own retry text.
    const QList<Case> cases {
        {u"OK"_s,
         {{u"status"_s, u"failed"_s}, {u"failureReason"_s, u"consumed"_s}},
         LoginStep::emailExpired,
         texts.authErrorLinkConsumed()},
        {u"OK"_s, {{u"status"_s, u"failed"_s}, {u"failureReason"_s, u"expired"_s}}, LoginStep::emailExpired, {}},
        {u"OK"_s, {{u"status"_s, u"strange"_s}}, LoginStep::emailSent, texts.authErrorSessionRetrying()},
        {u"SYSTEM_BUSY"_s, {}, LoginStep::emailSent, texts.authErrorNetworkRetrying()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content.value(u"status"_s).toString().toStdString() + " " + c.resCode.toStdString());
        dropPage();
        // Installed anew for each case, so the link request is answered normally. Only the status
        // route is then replaced, once emailSent has been reached.
        account = FakeAccountService::install(gateway);
        makePage(AppMarket::Overseas);
        reachEmailSent();
        gateway.routeEnvelope("GET", kLoginMagicStatusPath, c.content, c.resCode, u"busy"_s);
        // Counted relative to this point, because polls of earlier cases may still be in the
        // gateway's log.
        const int before = requestsTo(kLoginMagicStatusPath);
        advanceSeconds(3);
        ASSERT_TRUE(waitUntil([&] { return requestsTo(kLoginMagicStatusPath) == before + 1; }));
        // Step and error are awaited together, as the request count can rise before its answer has
        // been applied. For an expired link the expected error is empty and has to compare equal
        // to an empty one.
        ASSERT_TRUE(waitUntil([&] { return page->step() == c.step && page->emailErrorText() == c.error; }));
        pump();
        auto *line = find<NolkText>(u"login-status-error"_s);
        EXPECT_EQ(line->isVisible(), c.error.has_value());
        // An expired link must not be a dead end: the same control that leaves emailSent also
        // leads back to the address here.
        if (c.step == LoginStep::emailExpired) {
            click(find(u"login-change-email"_s));
            EXPECT_EQ(page->step(), LoginStep::email);
        }
    }
}

TEST_F(LoginPageViewTest, ARateLimitedLinkRequestStaysOnTheEmailStepWithTheSnackBar)
{
    // Replaces the route for sending the link, so the very first request is refused.
    gateway.routeEnvelope("POST", kLoginMagicSendPath, QJsonValue(), u"OTP_RATE_LIMITED"_s, u"slow down"_s);
    makePage(AppMarket::Overseas);
    typeInto(emailInput(), u"ada@example.com"_s);
    click(find(u"login-email-send"_s));
    ASSERT_TRUE(waitUntil([&] { return page->emailErrorText().has_value(); }));
    // The page shows its own text for this result code and not the "slow down" sent by the server.
    EXPECT_EQ(*page->emailErrorText(), s().authErrorLinkJustSent());
    EXPECT_EQ(page->step(), LoginStep::email);
    // The snack bar appears although the step does not change, and the field's caption carries the
    // error at the same time.
    NolkSnackBar *snack = currentNolkSnackBar(page);
    ASSERT_NE(snack, nullptr);
    EXPECT_EQ(snack->messageText()->text(), s().authEmailSentSnack());
    EXPECT_EQ(find<NolkTextField>(u"login-email-field"_s)->captionText()->text(), s().authErrorLinkJustSent());
}

TEST_F(LoginPageViewTest, ReturningToTheAppPollsAtOnce)
{
    // The lifecycle object is shared by the whole process. Reporting inactive first makes the
    // later active report a real change, whatever state an earlier test left behind.
    ApplicationLifecycle::instance().report(Qt::ApplicationInactive, true);
    makePage(AppMarket::Overseas);
    reachEmailSent();
    ApplicationLifecycle::instance().report(Qt::ApplicationActive, true);
    // The fake clock has not moved since the link was sent, so this poll can only come from the
    // return to the app and not from the three-second interval.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(kLoginMagicStatusPath) == 1; }));
    ApplicationLifecycle::instance().report(Qt::ApplicationInactive, true);
}

TEST_F(LoginPageViewTest, TheKeyboardWalksTheEmailStep)
{
    makePage(AppMarket::Overseas);
    emailInput()->setFocus();
    typeInto(emailInput(), u"ada@example.com"_s);
    // The order in which Tab must reach the controls after the field. The clear button is stepped
    // over in the loop and is not part of the expectation.
    const QStringList order {u"login-email-send"_s, u"login-google"_s, u"login-apple"_s};
    for (const QString &key : order) {
        // The key goes to whichever widget holds focus, so each round continues from where the
        // last one ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        pump();
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        // The clear button sits between the field and the send button.
        if (QApplication::focusWidget()->objectName() == u"login-email-clear"_s) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            pump();
        }
        EXPECT_EQ(QApplication::focusWidget()->objectName(), key);
    }
    // Back to the send button, pressed by Enter.
    find(u"login-email-send"_s)->setFocus();
    // Return on the focused button has to send the link just as a click would.
    pressKey(find(u"login-email-send"_s), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return page->step() == LoginStep::emailSent; }));
    pump();
    // Changing steps can leave no widget focused, in which case Escape is sent to the page itself.
    pressKey(QApplication::focusWidget() ? QApplication::focusWidget() : page.data(), Qt::Key_Escape);
    EXPECT_EQ(page->step(), LoginStep::email) << "Escape goes back a step";
    pump();
    EXPECT_TRUE(emailInput()->hasFocus());
}

TEST_F(LoginPageViewTest, FieldsAndButtonsCarryTheirLabelsAsAccessibleNames)
{
    makePage(AppMarket::Overseas);
    // Only required to be non-empty, while the other controls are compared with their exact texts.
    EXPECT_FALSE(emailInput()->accessibleName().isEmpty());
    EXPECT_EQ(find(u"login-email-send"_s)->accessibleName(), s().authSendLink());
    EXPECT_EQ(find(u"login-google"_s)->accessibleName(), s().authContinueWithGoogle());
    EXPECT_EQ(find(u"login-apple"_s)->accessibleName(), s().authContinueWithApple());
    EXPECT_EQ(find(u"login-email-clear"_s)->accessibleName(), s().authClearEmail());
    dropPage();
    makePage(AppMarket::Cn);
    EXPECT_EQ(phoneInput()->accessibleName(), s().authPhoneLabel());
    EXPECT_EQ(find(u"login-agreement"_s)->accessibleName(), s().authConsentFull());
    EXPECT_EQ(find(u"login-get-code-button"_s)->accessibleName(), s().authGetCode());
}

TEST_F(LoginPageViewTest, TheEnvironmentPickerNeedsDeveloperModeAndSwitches)
{
    makeDesktopPage();
    auto *wordmark = find<LoginBrandWordmark>(u"login-brand-wordmark"_s);
    EXPECT_EQ(wordmark->toolTip(), s().authSwitchEnvHint());
    EXPECT_FALSE(wordmark->hasLongPress());
    // Opening the picker directly must do nothing either, so the check does not rest on the
    // missing long press alone.
    page->showEnvPicker();
    pump();
    EXPECT_TRUE(NolkDialogRoute::openRoutes().isEmpty());

    // The page already exists at this point, so the wordmark has to react to the change without
    // being rebuilt.
    NolkDevToolsUnlock::listenable().setUnlocked(true);
    EXPECT_TRUE(wordmark->hasLongPress());
    QTest::mousePress(wordmark, Qt::LeftButton);
    // The long press is timed by the fake clock, so moving it by exactly the threshold between
    // press and release is enough and no real time is spent.
    fakeClock->clock().advance(std::chrono::milliseconds(LoginBrandWordmark::kLongPressMs));
    QTest::mouseRelease(wordmark, Qt::LeftButton);
    pump();
    ASSERT_EQ(NolkDialogRoute::openRoutes().size(), 1);
    QStringList rows;
    // Looks for the rows beneath the test window first, and there also checks that only pro is
    // marked as selected.
    for (const AppEnvironment &environment : AppEnvironment::values())
        if (auto *row = m_window->window()->findChild<LoginEnvRow *>(u"login-env-"_s + environment.name())) {
            rows.append(environment.name());
            EXPECT_EQ(row->selected(), environment == AppEnvironment::pro);
        }
    // Used when the dialog is not a child of the test window: the rows are then taken from the
    // open routes. "login-env-" has ten characters, so mid(10) turns "login-env-dev" into "dev",
    // the same form as the names gathered above.
    if (rows.isEmpty())
        for (NolkDialogRoute *route : NolkDialogRoute::openRoutes())
            for (LoginEnvRow *row : route->findChildren<LoginEnvRow *>())
                rows.append(row->objectName().mid(10));
    EXPECT_EQ(rows, (QStringList {u"pro"_s, u"canal"_s, u"pre"_s, u"dev"_s}));
    LoginEnvRow *dev = nullptr;
    for (NolkDialogRoute *route : NolkDialogRoute::openRoutes())
        dev = route->findChild<LoginEnvRow *>(u"login-env-dev"_s);
    ASSERT_NE(dev, nullptr);
    dev->setFocus();
    QTest::keyClick(dev, Qt::Key_Return);
    // Choosing a row must both switch the environment and close the dialog. The two are awaited
    // together because either may come first.
    ASSERT_TRUE(waitUntil([&] {
        const AuthState state = container->read(authStateProvider);
        return state.environment == AppEnvironment::dev && NolkDialogRoute::openRoutes().isEmpty();
    }));
}

// Needs the browser sign-in services (marked: Google and Apple through the web flow).
TEST_F(LoginPageViewTest, GoogleAndAppleSignInThroughTheBrowserEnterTheApp)
{
    for (const QString &key : {u"login-google"_s, u"login-apple"_s}) {
        SCOPED_TRACE(key.toStdString());
        // Both rounds run in one fixture, so the counter and the recorded addresses start over for
        // each provider.
        successes = 0;
        browserOpened.clear();
        dropPage();
        makePage(AppMarket::Overseas);
        auto *google = find<NolkButton>(u"login-google"_s);
        auto *apple = find<NolkButton>(u"login-apple"_s);
        // Created inside the loop, so its counts belong to this provider's round alone.
        const ScopedLogCapture logs;
        // The answered status polls of the browser sign-in services.
        const auto answeredPolls = [&] {
            // Adding both services lets one counter serve either button.
            return logs.count(LogLevel::Debug, u"DesktopGoogleOAuth")
                + logs.count(LogLevel::Debug, u"DesktopAppleOAuth");
        };
        // Reported active before the click, so that the inactive and active reports further down
        // read as leaving the app and coming back.
        ApplicationLifecycle::instance().report(Qt::ApplicationActive, true);
        click(find(key));
        EXPECT_TRUE(page->activeProvider().has_value());
        // While one provider is at work both buttons are locked, but only the clicked one shows
        // that it is loading.
        EXPECT_FALSE(google->isInteractive());
        EXPECT_FALSE(apple->isInteractive());
        EXPECT_TRUE(find<NolkButton>(key)->loading());
        ASSERT_TRUE(waitUntil([&] { return !browserOpened.isEmpty(); }));
        // Away in the browser and back: each service checks the sign-in at once, and the gateway answers
        // "pending" first. The next check is on the clock: two seconds for Google, three for Apple's countdown.
        const int answered = answeredPolls();
        ApplicationLifecycle::instance().report(Qt::ApplicationInactive, true);
        ApplicationLifecycle::instance().report(Qt::ApplicationActive, true);
        // The count has to rise past the value taken before leaving, which proves that the return
        // itself caused a check. Only then is the clock moved towards the next one.
        ASSERT_TRUE(waitUntil([&] { return answeredPolls() > answered; }));
        // Three seconds cover the longer of the two waits, so the same step serves Google and
        // Apple.
        advanceSeconds(3);
        ASSERT_TRUE(waitUntil([&] { return successes > 0; }));
        ApplicationLifecycle::instance().report(Qt::ApplicationInactive, true);
        // The wait accepts any number above zero; this pins it to one, so a repeated sign-in
        // callback would be noticed.
        EXPECT_EQ(successes, 1);
        ASSERT_FALSE(browserOpened.isEmpty());
        EXPECT_EQ(browserOpened.constLast().scheme(), u"https"_s);
        EXPECT_TRUE(auth->session().has_value());
    }
}

TEST_F(LoginPageViewTest, AFailedGoogleStartShowsAWarningAndFreesTheButtons)
{
    // Only the start of the Google sign-in is refused, which is the request made before the
    // browser is opened.
    gateway.routeEnvelope("POST", u"/pellax-account/auth/google/web/start"_s, QJsonValue(), u"SYSTEM_BUSY"_s,
                          QString());
    makePage(AppMarket::Overseas);
    click(find(u"login-google"_s));
    // The click marks Google as the active provider, and the refusal has to clear that mark, or
    // both buttons would stay locked.
    ASSERT_TRUE(waitUntil([&] { return !page->activeProvider().has_value(); }));
    EXPECT_TRUE(find<NolkButton>(u"login-google"_s)->isInteractive());
    EXPECT_TRUE(find<NolkButton>(u"login-apple"_s)->isInteractive());
    EXPECT_FALSE(nolkToastsOnScreen().isEmpty());
    EXPECT_EQ(successes, 0);
    // The flow ended at its first request, so no address may have been handed to the browser.
    EXPECT_TRUE(browserOpened.isEmpty());
}

} // namespace
} // namespace nolk::test
