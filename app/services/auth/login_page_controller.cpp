/*
 * Runs the login flows as coroutines that change the controller's fields and announce the result
 * by signals. A request handler spawns a coroutine, which checks a busy flag, raises it before the
 * network call and, once the answer is in, asks a QPointer whether the controller still exists.
 * Two timers work beside them: one counts down to the next allowed code, the other polls the state
 * of the e-mailed link. The routes meet in enterAppAfterLogin, which calls onSuccess.
 */
#include "app/services/auth/login_page_controller.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/auth/auth_service.h"
#include "app/services/auth/desktop_web_sign_in.h"
#include "app/services/auth/login_input_rules.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"
#include "runtime/log/log.h"

#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

// The page's tag: its log lines read the same since the flows moved here.
constexpr QStringView kLoginControllerTag = u"LoginPage";
// One tick equals one unit of m_countdown, so another interval here would make the count run in
// something other than seconds.
constexpr auto kLoginControllerCountdownTick = std::chrono::seconds(1);
constexpr auto kLoginControllerMagicLinkPoll = std::chrono::seconds(3);

} // namespace

// The first step is read from m_params, not from the argument, which has been moved from by then.
// This relies on m_params being declared before m_step.
LoginPageController::LoginPageController(Params params, QObject *parent)
    : QObject(parent)
    , m_params(std::move(params))
    , m_step(m_params.market == AppMarket::Cn ? LoginStep::phone : LoginStep::email)
{
    m_countdownTimer = new Timer(this);
    connect(m_countdownTimer, &Timer::timeout, this, &LoginPageController::onCountdownTick);
    m_magicLinkPollTimer = new Timer(this);
    // A tick that comes while the last poll still waits sends nothing, because pollMagicLinkStatus
    // returns at once on m_isPollingMagicLink.
    connect(m_magicLinkPollTimer, &Timer::timeout, this,
            [this] { spawn(kLoginControllerTag, u"pollMagicLinkStatus"_s, pollMagicLinkStatus()); });
    connect(&ApplicationLifecycle::instance(), &ApplicationLifecycle::stateChanged, this,
            &LoginPageController::onAppLifecycleChanged);
}

LoginPageController::~LoginPageController()
{
    // Timers first, then the browser sign-in that may still run.
    m_countdownTimer->stop();
    m_magicLinkPollTimer->stop();
    // Dropping the slot would not be enough: the coroutine in runBrowserSignIn holds its own
    // reference to the service, so the attempt has to be told to end.
    if (m_desktopAppleOAuth)
        m_desktopAppleOAuth->cancel();
    if (m_desktopGoogleOAuth)
        m_desktopGoogleOAuth->cancel();
    disconnect(&ApplicationLifecycle::instance(), nullptr, this, nullptr);
}

// Unlike the formatter this does not cut the number to 11 digits. One that is too long stays too
// long, and isPhoneValid refuses it.
QString LoginPageController::normalizePhone(const QString &text)
{
    static const QRegularExpression nonDigits(u"\\D"_s);
    QString digits = text;
    digits.remove(nonDigits);
    if (digits.startsWith(u"86"_s) && digits.size() > 11)
        digits = digits.mid(2);
    return digits;
}

// A group gets its space only once it has a digit: "138" stays as it is, "1380" becomes "138 0"
// and 13800000000 becomes "138 0000 0000".
QString LoginPageController::phoneDisplayOf(const QString &normalized)
{
    if (normalized.size() <= 3)
        return normalized;
    if (normalized.size() <= 7)
        return normalized.left(3) + u' ' + normalized.mid(3);
    return normalized.left(3) + u' ' + normalized.mid(3, 4) + u' ' + normalized.mid(7);
}

QString LoginPageController::normalizedPhone() const
{
    return normalizePhone(m_phoneText);
}

bool LoginPageController::isPhoneValid() const
{
    // A 1, a digit from 3 to 9 and nine more digits, 11 in all, matched after normalizePhone has
    // removed spaces and prefix.
    static const QRegularExpression mobile(u"^1[3-9][0-9]{9}$"_s);
    return mobile.match(normalizedPhone()).hasMatch();
}

bool LoginPageController::isCodeValid() const
{
    return m_codeText.size() == kSmsCodeLength;
}

std::optional<QString> LoginPageController::codeErrorText() const
{
    if (!m_errorText && m_codeHasError)
        return S::current().authErrorIncorrectCode();
    return m_errorText;
}

bool LoginPageController::isEmailValid() const
{
    return EmailAddressValidator::isValid(m_emailText, m_params.auth->api().environment);
}

// Emits stepChanged without changed, so callers settle the other fields the new step shows before
// they call this.
void LoginPageController::setStep(LoginStep step)
{
    m_step = step;
    Q_EMIT stepChanged(step);
}

// --- phone route ---

void LoginPageController::setPhoneText(const QString &text)
{
    m_phoneText = text;
    m_errorText.reset();
    m_showConsentError = false;
    Q_EMIT changed();
}

void LoginPageController::setAgreed(bool agreed)
{
    m_agreed = agreed;
    m_showConsentError = false;
    m_errorText.reset();
    Q_EMIT changed();
}

void LoginPageController::requestVerificationCode()
{
    spawn(kLoginControllerTag, u"requestVerificationCode"_s, requestingVerificationCode());
}

QCoro::Task<> LoginPageController::requestingVerificationCode()
{
    if (m_isRequestingCode)
        co_return;
    const S s = S::current();
    // The number is checked before the agreement, and each branch clears the other's error, so
    // only one of the two shows at a time.
    if (!isPhoneValid()) {
        m_errorText = s.authErrorInvalidPhone();
        m_showConsentError = false;
        Q_EMIT changed();
        Q_EMIT inputFocusRequested(LoginStep::phone, false);
        co_return;
    }
    if (!m_agreed) {
        m_errorText.reset();
        m_showConsentError = true;
        Q_EMIT changed();
        Q_EMIT warningRaised(s.authConsentRequired());
        co_return;
    }
    Q_EMIT inputFocusReleased();
    // Raised here but lowered in sendCodeToPhone when the answer arrives. resendingCode follows
    // the same order.
    m_isRequestingCode = true;
    m_errorText.reset();
    m_showConsentError = false;
    Q_EMIT changed();
    // The controller can be destroyed while the coroutine waits. The QPointer then turns null, and
    // no member may be touched after that.
    const QPointer<LoginPageController> self(this);
    QCoro::Task<bool> sending = sendCodeToPhone();
    const bool sent = co_await std::move(sending);
    // A refusal needs nothing more here, since sendCodeToPhone has already set the error text and
    // emitted changed.
    if (!self || !sent)
        co_return;
    m_countdownTimer->stop();
    m_codeHasError = false;
    // Set before the step changes, so the verification step starts out with 60 on show and no
    // resend on offer.
    m_countdown = kResendCountdownSeconds;
    setStep(LoginStep::verification);
    startCountdownTimer();
    Q_EMIT inputFocusRequested(LoginStep::verification, true);
}

void LoginPageController::startCountdownTimer()
{
    m_countdownTimer->stop();
    m_countdownTimer->start(kLoginControllerCountdownTick);
}

void LoginPageController::onCountdownTick()
{
    // From 60 it takes 59 ticks to reach 1. The sixtieth takes the other branch, which sets 0 and
    // stops the timer, so the count does not go below zero.
    if (m_countdown > 1) {
        --m_countdown;
    } else {
        m_countdownTimer->stop();
        m_countdown = 0;
    }
    Q_EMIT changed();
}

void LoginPageController::resendCode()
{
    spawn(kLoginControllerTag, u"resendCode"_s, resendingCode());
}

QCoro::Task<> LoginPageController::resendingCode()
{
    if (m_countdown > 0 || m_isRequestingCode)
        co_return;
    m_isRequestingCode = true;
    m_errorText.reset();
    m_codeHasError = false;
    Q_EMIT changed();
    const QPointer<LoginPageController> self(this);
    QCoro::Task<bool> sending = sendCodeToPhone();
    const bool sent = co_await std::move(sending);
    // After a refusal m_countdown is still 0, so the user can ask again without waiting.
    if (!self || !sent)
        co_return;
    m_countdown = kResendCountdownSeconds;
    startCountdownTimer();
    Q_EMIT changed();
    // No wait for the next frame, because the step has not changed and its input is already in
    // place.
    Q_EMIT inputFocusRequested(LoginStep::verification, false);
}

QCoro::Task<bool> LoginPageController::sendCodeToPhone()
{
    const QPointer<LoginPageController> self(this);
    // A copy of the pointer held by the coroutine itself: it keeps the service alive during the
    // call even if the controller and its m_params go.
    const std::shared_ptr<AuthService> auth = m_params.auth;
    QCoro::Task<ApiResponse> sending = auth->sendVerificationCode(normalizedPhone());
    const ApiResponse response = co_await std::move(sending);
    if (!self)
        co_return false;
    m_isRequestingCode = false;
    if (!response.isSuccess()) {
        // The server's words, on the step that asked.
        m_errorText = response.resMessage;
        Q_EMIT changed();
        co_return false;
    }
    // Digits typed for an earlier code go. No signal is emitted here, as both callers emit one
    // after they resume.
    m_codeText.clear();
    co_return true;
}

void LoginPageController::setCodeText(const QString &text)
{
    if (text != m_codeText)
        m_codeText = text;
    // The first edit after a rejection takes the error away.
    if (m_errorText || m_codeHasError) {
        m_errorText.reset();
        m_codeHasError = false;
    }
    Q_EMIT changed();
    // The full length starts the login without a button. While one login is waiting, further edits
    // do not start a second.
    if (text.size() == kSmsCodeLength && !m_isVerifyingCode) {
        Q_EMIT inputFocusReleased();
        spawn(kLoginControllerTag, u"login"_s, login());
    }
}

QCoro::Task<> LoginPageController::login()
{
    if (!isPhoneValid() || !isCodeValid() || m_isVerifyingCode)
        co_return;
    m_isVerifyingCode = true;
    m_errorText.reset();
    m_codeHasError = false;
    Q_EMIT changed();
    const QPointer<LoginPageController> self(this);
    const std::shared_ptr<AuthService> auth = m_params.auth;
    QCoro::Task<ApiResponse> logging = auth->login(m_codeText, normalizedPhone());
    const ApiResponse response = co_await std::move(logging);
    if (!self)
        co_return;
    if (response.isSuccess()) {
        // Busy until the signed-in home replaces the page.
        enterAppAfterLogin();
        co_return;
    }
    // All fields are settled before the first signal, because directly connected slots run inside
    // the emit and read the state at that moment.
    m_codeText.clear();
    m_isVerifyingCode = false;
    m_codeHasError = true;
    m_errorText = response.resMessage.isEmpty() ? S::current().authErrorIncorrectCode() : response.resMessage;
    Q_EMIT changed();
    Q_EMIT codeRejected();
    Q_EMIT inputFocusRequested(LoginStep::verification, true);
}

// The phone text and the agreement are kept, so the user can correct the number and ask again.
void LoginPageController::returnToPhoneEntry()
{
    m_countdownTimer->stop();
    m_codeText.clear();
    m_countdown = 0;
    m_isRequestingCode = false;
    m_isVerifyingCode = false;
    m_codeHasError = false;
    m_errorText.reset();
    setStep(LoginStep::phone);
    Q_EMIT inputFocusRequested(LoginStep::phone, true);
}

// --- e-mail route ---

void LoginPageController::setEmailText(const QString &text)
{
    m_emailText = text;
    m_emailErrorText.reset();
    Q_EMIT changed();
}

void LoginPageController::sendEmailLink()
{
    spawn(kLoginControllerTag, u"sendEmailLink"_s, sendingEmailLink());
}

QCoro::Task<> LoginPageController::sendingEmailLink()
{
    if (m_isSendingEmail)
        co_return;
    const S s = S::current();
    if (!isEmailValid()) {
        m_emailErrorText = s.authErrorInvalidEmail();
        Q_EMIT changed();
        Q_EMIT inputFocusRequested(LoginStep::email, false);
        co_return;
    }
    Q_EMIT inputFocusReleased();
    m_isSendingEmail = true;
    m_emailErrorText.reset();
    Q_EMIT changed();
    // The field can be edited while the request waits. The copy makes sure that m_sentEmail names
    // the address the link was requested for.
    const QString address = m_emailText;
    const QPointer<LoginPageController> self(this);
    const std::shared_ptr<AuthService> auth = m_params.auth;
    QCoro::Task<ApiResponse> sending = auth->sendEmailMagicLink(address);
    const ApiResponse response = co_await std::move(sending);
    if (!self)
        co_return;
    m_isSendingEmail = false;
    if (response.isSuccess()) {
        const QString token = response.resContent.value_or(QJsonObject()).value(u"loginToken"_s).toString();
        // A success without a token counts as a failed send, since there would be nothing to poll
        // with.
        if (token.isEmpty()) {
            m_emailErrorText = s.authErrorSendEmailFailed();
            Q_EMIT changed();
            co_return;
        }
        m_magicLinkPollTimer->stop();
        m_sentEmail = address;
        // Must be in place before polling starts, as pollMagicLinkStatus does nothing without a
        // token.
        m_loginToken = token;
        m_emailErrorText.reset();
        setStep(LoginStep::emailSent);
        startMagicLinkPolling();
        co_return;
    }
    // The rate limit means a link has just gone out, so this case gets its own text and a notice
    // as well. The step stays on the address entry either way.
    const bool rateLimited = response.resCode == u"OTP_RATE_LIMITED"_s;
    m_emailErrorText = rateLimited ? s.authErrorLinkJustSent() : s.authErrorSendEmailFailed();
    Q_EMIT changed();
    if (rateLimited)
        Q_EMIT noticeRaised(s.authEmailSentSnack());
}

void LoginPageController::startMagicLinkPolling()
{
    m_magicLinkPollTimer->stop();
    m_magicLinkPollTimer->start(kLoginControllerMagicLinkPoll);
}

QCoro::Task<> LoginPageController::pollMagicLinkStatus()
{
    // Both the timer and a return to the foreground call this, and the two can coincide. The flag
    // lets only one of them send a request.
    if (!m_loginToken || m_isPollingMagicLink || m_step != LoginStep::emailSent)
        co_return;
    // Kept for comparison after the wait. returnToEmailEntry empties m_loginToken and a new link
    // replaces it, and in both cases the late answer must not change the step.
    const QString token = *m_loginToken;
    m_isPollingMagicLink = true;
    const QPointer<LoginPageController> self(this);
    const std::shared_ptr<AuthService> auth = m_params.auth;
    QCoro::Task<ApiResponse> polling = auth->pollEmailMagicLink(token);
    const ApiResponse response = co_await std::move(polling);
    if (!self)
        co_return;
    // The user went back or sent a new link meanwhile.
    if (m_loginToken != token) {
        m_isPollingMagicLink = false;
        co_return;
    }
    m_isPollingMagicLink = false;
    const S s = S::current();
    // The timer keeps running, so the next tick tries again by itself with the same token.
    if (!response.isSuccess()) {
        m_emailErrorText = s.authErrorNetworkRetrying();
        Q_EMIT changed();
        co_return;
    }
    const QJsonObject content = response.resContent.value_or(QJsonObject());
    const QString status = content.value(u"status"_s).toString();
    if (status == u"pending"_s) {
        // Takes away a retry message from an earlier poll. With no message there is no signal, so
        // a quiet wait does not make the page redraw on each poll.
        if (m_emailErrorText) {
            m_emailErrorText.reset();
            Q_EMIT changed();
        }
    } else if (status == u"success"_s) {
        // With the timer stopped and the token gone, a later call ends at the first test and
        // cannot change the step again.
        m_magicLinkPollTimer->stop();
        m_loginToken.reset();
        m_emailErrorText.reset();
        setStep(LoginStep::emailVerified);
        // After the next frame: the verified step shows first.
        QMetaObject::invokeMethod(this, &LoginPageController::completeEmailVerification, Qt::QueuedConnection);
    } else if (status == u"failed"_s) {
        m_magicLinkPollTimer->stop();
        m_loginToken.reset();
        // Only a link that was already used gets its own text. Any other failure shows the expired
        // step without one.
        if (content.value(u"failureReason"_s).toString() == u"consumed"_s)
            m_emailErrorText = s.authErrorLinkConsumed();
        else
            m_emailErrorText.reset();
        setStep(LoginStep::emailExpired);
    } else {
        // A status that is unknown or absent lands here, since an absent one reads as an empty
        // string. Polling goes on.
        m_emailErrorText = s.authErrorSessionRetrying();
        Q_EMIT changed();
    }
}

void LoginPageController::completeEmailVerification()
{
    if (m_isCompletingEmail)
        return;
    // Stays set until returnToEmailEntry, so another call of this method does not enter the app
    // twice.
    m_isCompletingEmail = true;
    enterAppAfterLogin();
}

// m_emailText is kept, so the user finds the address again and can correct it.
void LoginPageController::returnToEmailEntry()
{
    m_magicLinkPollTimer->stop();
    m_sentEmail.reset();
    m_loginToken.reset();
    m_emailErrorText.reset();
    m_isSendingEmail = false;
    m_isPollingMagicLink = false;
    m_isCompletingEmail = false;
    setStep(LoginStep::email);
    Q_EMIT inputFocusRequested(LoginStep::email, true);
}

// --- Google and Apple ---

void LoginPageController::startThirdPartyLogin(LoginThirdPartyProvider provider)
{
    spawn(kLoginControllerTag, u"startThirdPartyLogin"_s, signingInWithThirdParty(provider));
}

QCoro::Task<> LoginPageController::signingInWithThirdParty(LoginThirdPartyProvider provider)
{
    // One flag covers both providers: while Google sign-in runs, a press on Apple is ignored too.
    if (m_activeProvider)
        co_return;
    m_activeProvider = provider;
    Q_EMIT changed();
    const QPointer<LoginPageController> self(this);
    QCoro::Task<bool> signingIn
        = provider == LoginThirdPartyProvider::apple ? authorizeAndLoginWithApple() : authorizeAndLoginWithGoogle();
    const bool signedIn = co_await std::move(signingIn);
    if (!self)
        co_return;
    if (signedIn) {
        // The buttons stay busy until the signed-in home replaces the page.
        enterAppAfterLogin();
        co_return;
    }
    // Reached on failure and on cancellation. The message, if there is one, has already been
    // raised by the provider's own coroutine.
    m_activeProvider.reset();
    Q_EMIT changed();
}

// Runs one browser sign-in, held in `slot` meanwhile so that lifecycle changes
// reach it and disposal cancels it. Nothing when the controller went.
template<typename Service, typename Outcome>
QCoro::Task<std::optional<Outcome>>
LoginPageController::runBrowserSignIn(std::shared_ptr<Service> LoginPageController::*slot)
{
    const QPointer<LoginPageController> self(this);
    // Deleted on a later turn: its own coroutine may still be unwinding.
    std::shared_ptr<Service> service(new Service(*m_params.auth), [](Service *s) { s->deleteLater(); });
    // The service now has two owners, this coroutine and the slot. The coroutine's share keeps it
    // alive while signIn waits, even if the controller goes first.
    this->*slot = service;
    QCoro::Task<Outcome> signingIn = service->signIn();
    Outcome outcome = co_await std::move(signingIn);
    if (!self)
        co_return std::nullopt;
    // Cleared only while it still holds this service, so an attempt that has since taken the slot
    // would not be dropped.
    if (this->*slot == service)
        (this->*slot).reset();
    co_return outcome;
}

// On Linux there is no Google SDK: the browser flow signs in and stores the session.
QCoro::Task<bool> LoginPageController::authorizeAndLoginWithGoogle()
{
    const QPointer<LoginPageController> self(this);
    const std::shared_ptr<AuthService> auth = m_params.auth;
    QCoro::Task<std::optional<DesktopGoogleOAuthResult>> running
        = runBrowserSignIn<DesktopGoogleOAuthService, DesktopGoogleOAuthResult>(
            &LoginPageController::m_desktopGoogleOAuth);
    const std::optional<DesktopGoogleOAuthResult> result = co_await std::move(running);
    // An empty result means that runBrowserSignIn found the controller gone, so there is nobody to
    // show a message to.
    if (!self || !result)
        co_return false;
    // Success counts only with a session in place. Without one the flow goes on to the failure
    // message below, as the result is not a cancellation.
    if (result->success && auth->session())
        co_return true;
    if (result->canceled) {
        if (result->message)
            Q_EMIT warningRaised(*result->message);
        co_return false;
    }
    // A missing or blank message is replaced by the general text, so a failure does not raise an
    // empty warning.
    const QString message = result->message && !result->message->trimmed().isEmpty()
        ? *result->message
        : S::current().authErrorProviderFailed();
    Q_EMIT warningRaised(message);
    co_return false;
}

QCoro::Task<bool> LoginPageController::authorizeAndLoginWithApple()
{
    const QPointer<LoginPageController> self(this);
    QCoro::Task<std::optional<DesktopAppleOAuthResult>> running
        = runBrowserSignIn<DesktopAppleOAuthService, DesktopAppleOAuthResult>(
            &LoginPageController::m_desktopAppleOAuth);
    const std::optional<DesktopAppleOAuthResult> result = co_await std::move(running);
    if (!self || !result)
        co_return false;
    if (result->success)
        co_return true;
    // A cancellation without a message shows nothing.
    if (result->message)
        Q_EMIT warningRaised(*result->message);
    co_return false;
}

// The callback may replace the page and this controller with it, so callers do nothing further
// with members after this. The test is needed because calling an empty std::function throws.
void LoginPageController::enterAppAfterLogin()
{
    Log::info(kLoginControllerTag, u"signed in, entering the app"_s);
    if (m_params.onSuccess)
        m_params.onSuccess();
}

void LoginPageController::onAppLifecycleChanged(AppLifecycleState state)
{
    // A slot is filled only during an attempt, so at other times the change has no browser sign-in
    // to reach.
    if (m_desktopAppleOAuth)
        m_desktopAppleOAuth->onAppLifecycleChanged(state);
    if (m_desktopGoogleOAuth)
        m_desktopGoogleOAuth->onAppLifecycleChanged(state);
    // The user may be coming back from opening the link, so the state is asked for at once and not
    // up to three seconds later.
    if (state == AppLifecycleState::Resumed && m_step == LoginStep::emailSent)
        spawn(kLoginControllerTag, u"pollMagicLinkStatus"_s, pollMagicLinkStatus());
}

void LoginPageController::handleBackNavigation()
{
    // With no default label, a compiler can warn when a new step has no case here.
    switch (m_step) {
    case LoginStep::verification: returnToPhoneEntry(); return;
    case LoginStep::emailSent:
    case LoginStep::emailExpired: returnToEmailEntry(); return;
    // The link is already confirmed at this step, so going back leads into the app and not to the
    // address entry.
    case LoginStep::emailVerified: enterAppAfterLogin(); return;
    case LoginStep::phone:
    case LoginStep::email: return;
    }
}

} // namespace nolk
