/*
 * Runs a browser sign-in for Google or Apple and reports its outcome as a result object. A run
 * resets the attempt, subscribes to return addresses, asks the auth service for a login token and
 * address, opens the browser, then polls until the server settles it, the user cancels, a
 * countdown runs out or 900 s pass. Lifecycle changes, return addresses and cancels settle nothing
 * themselves: they change flags on the attempt and fire its wake signal, and the waiting loop
 * reads the flags when it resumes.
 */
#include "app/services/auth/desktop_web_sign_in.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/auth/app_market.h"
#include "app/services/auth/auth_service.h"
#include "app/services/auth/desktop_protocol_bridge.h"
#include "app/utils/open_external_url.h"
#include "runtime/async/finish_on_exit.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/sleep.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "runtime/log/log.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

#include <chrono>
#include <type_traits>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

constexpr std::chrono::milliseconds kDesktopWebSignInWindow = 900s;
constexpr std::chrono::milliseconds kDesktopWebSignInPollInterval = 2s;
// How long a Google user may be back in the app without a return address before the countdown
// starts. With no further wake-ups, giving up takes these 8 s, one poll at once and 14 waits of 2
// s: about 36 s plus the polls' own time.
constexpr std::chrono::milliseconds kDesktopGoogleReturnGrace = 8s;
constexpr int kDesktopGooglePollsAfterReturn = 15;
constexpr std::chrono::milliseconds kDesktopAppleCountdownInterval = 3s;
constexpr int kDesktopApplePollsAfterReturn = 3;

const QString kDesktopGoogleUnavailableText = u"Google sign-in is unavailable. Please try again."_s;
const QString kDesktopGoogleFailedText = u"Google sign-in failed. Please try again."_s;

} // namespace

namespace detail {

// One provider's attempt state, shared by the service and its running
// sign-in, so that the sign-in outlives a service that goes while it waits.
class DesktopWebSignInAttempt final : public std::enable_shared_from_this<DesktopWebSignInAttempt> {
public:
    DesktopWebSignInAttempt(DesktopWebSignInProvider provider, AuthService &auth, QObject *owner)
        : provider(provider)
        , auth(&auth)
        , owner(owner)
    {
    }

    QStringView tag() const
    {
        return provider == DesktopWebSignInProvider::Google ? u"DesktopGoogleOAuth" : u"DesktopAppleOAuth";
    }
    // Must match the word after "://" in the provider's callbackScheme(), since onProtocolUrl()
    // recognises its addresses by it.
    QString returnWord() const
    {
        return provider == DesktopWebSignInProvider::Google ? u"google-login"_s : u"apple-login"_s;
    }
    // Apple polls only after the user came back or the return address arrived.
    bool appleIdle() const { return !callbackReceived && (!pollBudget || !foreground); }

    // The same attempt object serves each signIn(), so the flags of the previous run have to be
    // set back first. Google begins with pollNow set and asks the server at once; Apple begins
    // idle.
    void reset()
    {
        cancelled = false;
        leftApp = false;
        callbackReceived = false;
        foreground = true;
        pollBudget.reset();
        pollNow = provider == DesktopWebSignInProvider::Google;
        wakeSignal.reset();
        returnTimer.reset();
        loginToken.reset();
    }

    void bindProtocolBridge()
    {
        unbindProtocolBridge();
        DesktopProtocolBridge &bridge = DesktopProtocolBridge::instance();
        bridge.ensureBound();
        // The connection ends with the owner, its context object, and captures only a weak
        // pointer, so it does not keep the attempt alive.
        const std::weak_ptr<DesktopWebSignInAttempt> weak = weak_from_this();
        protocolSubscription
            = QObject::connect(&bridge, &DesktopProtocolBridge::urlOpened, owner.data(), [weak](const QUrl &url) {
                  if (const auto attempt = weak.lock())
                      attempt->onProtocolUrl(url);
              });
    }

    void unbindProtocolBridge()
    {
        QObject::disconnect(protocolSubscription);
        protocolSubscription = {};
    }

    // Whatever the outcome: nothing of the attempt stays armed or remembered.
    void finish()
    {
        returnTimer.reset();
        unbindProtocolBridge();
        loginToken.reset();
    }

    void onProtocolUrl(const QUrl &url)
    {
        const QString word = returnWord();
        if (url.host().toLower() != word && !url.path().toLower().contains(word))
            return;
        const QString sentToken = QUrlQuery(url).queryItemValue(u"loginToken"_s, QUrl::FullyDecoded).trimmed();
        // Only a token that differs from a known one is refused; an address without a token, or
        // one arriving before loginToken is set, is accepted.
        if (!sentToken.isEmpty() && loginToken && *loginToken != sentToken) {
            Log::info(tag(), u"ignored a return address of another attempt"_s);
            return;
        }
        Log::info(tag(), u"return address received"_s);
        // The address does not settle the sign-in, polling does. With the countdown removed, polls
        // go on until the server settles it, the user cancels or the window closes.
        callbackReceived = true;
        pollBudget.reset();
        if (provider == DesktopWebSignInProvider::Google)
            returnTimer.reset();
        nudge();
    }

    void completeWake()
    {
        // A copy: the waiting sign-in may drop its signal once it resumes.
        if (const std::shared_ptr<SignalLatch> signal = wakeSignal; signal && !signal->isFired())
            signal->fire();
    }

    void nudge()
    {
        // Stays set when nobody is waiting: a nudge during a running poll makes the loop skip its
        // next wait.
        pollNow = true;
        completeWake();
    }

    void cancel()
    {
        // Set before the wake so that the loop sees it on resuming. A request already running is
        // not aborted: its answer is read first, and a success in it still counts.
        cancelled = true;
        nudge();
    }

    void onLifecycleChanged(AppLifecycleState state)
    {
        if (provider == DesktopWebSignInProvider::Google)
            onGoogleLifecycleChanged(state);
        else
            onAppleLifecycleChanged(state);
    }

    const DesktopWebSignInProvider provider;
    QPointer<AuthService> auth;
    QPointer<QObject> owner;

    bool cancelled = false;
    bool leftApp = false;
    bool foreground = true;
    bool pollNow = false;
    bool callbackReceived = false;
    // Unsettled polls left before the sign-in counts as abandoned; nothing means that no countdown
    // is running.
    std::optional<int> pollBudget;
    std::shared_ptr<SignalLatch> wakeSignal;
    std::unique_ptr<Timer> returnTimer;
    QMetaObject::Connection protocolSubscription;
    std::optional<QString> loginToken;

private:
    void onGoogleLifecycleChanged(AppLifecycleState state)
    {
        if (state != AppLifecycleState::Resumed) {
            leftApp = true;
            returnTimer.reset();
            return;
        }
        nudge();
        // A grace period needs an earlier departure. A repeated Resumed does not extend one that
        // is running, nor does it restart a countdown.
        if (callbackReceived || !leftApp || pollBudget || returnTimer)
            return;
        // Back without the return address: a few more polls decide the outcome.
        returnTimer = std::make_unique<Timer>();
        returnTimer->setSingleShot(true);
        // The attempt owns the timer, so a strong capture would form a cycle that keeps both
        // alive.
        const std::weak_ptr<DesktopWebSignInAttempt> weak = weak_from_this();
        QObject::connect(returnTimer.get(), &Timer::timeout, returnTimer.get(), [weak] {
            if (const auto attempt = weak.lock())
                attempt->onGoogleReturnGraceOver();
        });
        returnTimer->start(kDesktopGoogleReturnGrace);
    }

    void onGoogleReturnGraceOver()
    {
        // Deleted later: this runs inside the timer's own signal.
        if (Timer *timer = returnTimer.release())
            timer->deleteLater();
        if (cancelled || callbackReceived || pollBudget)
            return;
        // Each pending answer takes one: the first lowers 15 to 14, and the fifteenth finds 1 and
        // ends the sign-in as cancelled.
        pollBudget = kDesktopGooglePollsAfterReturn;
        nudge();
    }

    void onAppleLifecycleChanged(AppLifecycleState state)
    {
        if (state != AppLifecycleState::Resumed) {
            leftApp = true;
            foreground = false;
            pollBudget.reset();
            // Wakes without setting pollNow, as the loop only has to notice the departure. Unless
            // the return address has arrived, a 3 s countdown wait ends early here and becomes an
            // idle wait with no request sent.
            completeWake();
            return;
        }
        foreground = true;
        // Each return after a departure refills the countdown to 3, even if an earlier one was
        // partly used.
        if (!callbackReceived && leftApp)
            pollBudget = kDesktopApplePollsAfterReturn;
        nudge();
    }
};

} // namespace detail

// Named, not anonymous: a coroutine frame over a type of an anonymous
// namespace warns when the file is compiled in a unity batch.
inline namespace desktop_web_sign_in_internal {

using detail::DesktopWebSignInAttempt;
using detail::DesktopWebSignInProvider;

// Waits until the attempt's wake signal completes, or `limit` passes on the runtime clock.
QCoro::Task<> waitForDesktopWebSignInWake(std::shared_ptr<DesktopWebSignInAttempt> attempt,
                                          std::optional<std::chrono::milliseconds> limit)
{
    // QCoro starts a task as soon as it is called, so the latch is in place before the caller
    // suspends and no wake is missed in between.
    const auto signal = std::make_shared<SignalLatch>();
    attempt->wakeSignal = signal;
    QCoro::Task<> waiting = waitForLatch(signal, limit);
    co_await std::move(waiting);
    // The field may hold another latch by now, for instance after reset(); only this wait's own
    // may be dropped.
    if (attempt->wakeSignal == signal)
        attempt->wakeSignal.reset();
}

// Only web addresses go to the browser.
bool openDesktopWebSignInBrowser(QStringView tag, const QString &authUrl)
{
    const QUrl url = parseExternalUrl(authUrl);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http"_s && scheme != u"https"_s) {
        Log::warning(tag, u"refused a sign-in address with scheme "_s + scheme);
        return false;
    }
    const bool opened = ExternalUrlLauncher::launch(url);
    if (!opened)
        Log::warning(tag, u"could not open the browser"_s);
    return opened;
}

struct DesktopWebSignInPollAnswer {
    ApiResponse response;
    QString status; // empty unless the answer is "OK"
};

// An error, or an answer without content or status, gives an empty status. That matches neither
// "success" nor "failed", so the loops treat it as pending unless its resCode says otherwise.
DesktopWebSignInPollAnswer readDesktopWebSignInPoll(QStringView tag, ApiResponse response)
{
    DesktopWebSignInPollAnswer answer {.response = std::move(response)};
    if (answer.response.isSuccess() && answer.response.resContent)
        answer.status = answer.response.resContent->value(u"status"_s).toString().trimmed();
    Log::debug(
        tag,
        u"poll answered "_s
            + (answer.response.isSuccess() ? u"status="_s + answer.status : u"resCode="_s + answer.response.resCode));
    return answer;
}

QCoro::Task<ApiResponse> pollDesktopWebSignIn(std::shared_ptr<DesktopWebSignInAttempt> attempt, QString loginToken)
{
    AuthService *auth = attempt->auth.data();
    if (!auth)
        co_return ApiResponse::networkError(u"the auth service is gone"_s);
    auto poll = attempt->provider == DesktopWebSignInProvider::Google ? auth->pollDesktopGoogleOAuth(loginToken)
                                                                      : auth->pollDesktopAppleOAuth(loginToken);
    co_return co_await std::move(poll);
}

bool hasDesktopWebSignInSession(const DesktopWebSignInAttempt &attempt)
{
    return attempt.auth && attempt.auth->session().has_value();
}

// Polls from the start, also while the user is in the browser. Apart from ILLEGAL_ARGUMENT, errors
// are retried, and during a countdown they use up a poll just as a pending answer does.
QCoro::Task<DesktopGoogleOAuthResult> pollDesktopGoogleUntilSettled(std::shared_ptr<DesktopWebSignInAttempt> attempt,
                                                                    QString loginToken)
{
    // Monotonic time keeps changes of the wall clock from shortening or stretching the window.
    const std::chrono::milliseconds deadline = Clock::current().monotonic() + kDesktopWebSignInWindow;
    while (!attempt->cancelled && Clock::current().monotonic() < deadline) {
        if (!attempt->pollNow) {
            auto wait = waitForDesktopWebSignInWake(attempt, kDesktopWebSignInPollInterval);
            co_await std::move(wait);
        }
        // Cleared before the request, not after, so that a nudge arriving while it runs survives
        // to the next round.
        attempt->pollNow = false;
        if (attempt->cancelled)
            break;
        auto poll = pollDesktopWebSignIn(attempt, loginToken);
        ApiResponse polled = co_await std::move(poll);
        const DesktopWebSignInPollAnswer answer = readDesktopWebSignInPoll(attempt->tag(), std::move(polled));
        if (answer.status == u"success"_s) {
            // The auth service keeps the session while handling the poll, so a "success" that left
            // none there is reported as a failure.
            if (hasDesktopWebSignInSession(*attempt))
                co_return DesktopGoogleOAuthResult::succeeded();
            co_return DesktopGoogleOAuthResult::failure(kDesktopGoogleFailedText);
        }
        if (answer.status == u"failed"_s) {
            // resContent is set here, because a non-empty status can only have come from it. A
            // missing reason gives an empty string, not an absent one.
            const QString reason = answer.response.resContent->value(u"failureReason"_s).toString().trimmed();
            co_return DesktopGoogleOAuthResult::failure(kDesktopGoogleFailedText, reason);
        }
        if (!answer.response.isSuccess() && answer.response.resCode == u"ILLEGAL_ARGUMENT"_s) {
            const QString message = answer.response.resMessage.trimmed();
            co_return DesktopGoogleOAuthResult::failure(message.isEmpty() ? kDesktopGoogleFailedText
                                                                          : answer.response.resMessage);
        }
        if (attempt->callbackReceived || !attempt->pollBudget)
            continue;
        if (*attempt->pollBudget <= 1)
            co_return DesktopGoogleOAuthResult::cancelledWith(u"Google sign-in was not completed."_s);
        --*attempt->pollBudget;
    }
    // The loop also ends on a cancel, so this is tested first; otherwise a cancel would be
    // reported as a timeout.
    if (attempt->cancelled)
        co_return DesktopGoogleOAuthResult::cancelledWith();
    co_return DesktopGoogleOAuthResult::failure(u"Google sign-in timed out. Please try again."_s, u"expired"_s);
}

// Unlike the Google loop, this one sends nothing while the user is away without a return address:
// it alternates between idle waits and a short countdown after each return. Once the address has
// arrived it polls every 2 s, in front or not.
QCoro::Task<DesktopAppleOAuthResult> pollDesktopAppleUntilSettled(std::shared_ptr<DesktopWebSignInAttempt> attempt,
                                                                  QString loginToken)
{
    const std::chrono::milliseconds deadline = Clock::current().monotonic() + kDesktopWebSignInWindow;
    while (!attempt->cancelled && Clock::current().monotonic() < deadline) {
        if (attempt->appleIdle()) {
            // A nudge alone does not make an idle attempt poll: the loop wakes, finds itself still
            // idle, clears pollNow here and waits again.
            attempt->pollBudget.reset();
            attempt->pollNow = false;
            auto idle = waitForDesktopWebSignInWake(attempt, std::nullopt);
            co_await std::move(idle);
            continue;
        }
        if (!attempt->pollNow) {
            const std::chrono::milliseconds interval
                = attempt->pollBudget ? kDesktopAppleCountdownInterval : kDesktopWebSignInPollInterval;
            auto wait = waitForDesktopWebSignInWake(attempt, interval);
            co_await std::move(wait);
        }
        attempt->pollNow = false;
        if (attempt->cancelled)
            break;
        // The wait may have ended because the user left, so the idle test is repeated before a
        // request is sent.
        if (attempt->appleIdle()) {
            attempt->pollBudget.reset();
            continue;
        }
        auto poll = pollDesktopWebSignIn(attempt, loginToken);
        ApiResponse polled = co_await std::move(poll);
        const DesktopWebSignInPollAnswer answer = readDesktopWebSignInPoll(attempt->tag(), std::move(polled));
        if (answer.status == u"success"_s && hasDesktopWebSignInSession(*attempt))
            co_return DesktopAppleOAuthResult::succeeded();
        if (answer.status == u"success"_s || answer.status == u"failed"_s)
            co_return DesktopAppleOAuthResult::failure(S::current().authErrorProviderLoginFailed(u"Apple"_s));
        if (attempt->callbackReceived)
            continue;
        // The user left while the request was running, so its pending answer must not be counted;
        // the next round goes idle.
        if (!attempt->foreground) {
            attempt->pollBudget.reset();
            continue;
        }
        if (!attempt->pollBudget)
            continue;
        // With 3 polls, the first pending answer leaves 2, the second 1, and the third ends the
        // sign-in. Two waits of 3 s lie between them, so this takes about 6 s plus the polls' own
        // time.
        if (*attempt->pollBudget <= 1)
            co_return DesktopAppleOAuthResult::cancelledWith(S::current().authErrorProviderFailed());
        --*attempt->pollBudget;
    }
    if (attempt->cancelled)
        co_return DesktopAppleOAuthResult::cancelledWith();
    co_return DesktopAppleOAuthResult::failure(S::current().authErrorAppleTimedOut());
}

// The start of a web sign-in: its login token and the address for the browser, both trimmed.
struct DesktopWebSignInStart {
    QString loginToken;
    QString authUrl;
    bool complete() const { return !loginToken.isEmpty() && !authUrl.isEmpty(); }
};

// The caller must have checked that resContent is set. A missing or non-text field becomes an
// empty string, which makes complete() false.
DesktopWebSignInStart readDesktopWebSignInStart(const ApiResponse &response)
{
    const QJsonObject &content = *response.resContent;
    return {.loginToken = content.value(u"loginToken"_s).toString().trimmed(),
            .authUrl = content.value(u"authUrl"_s).toString().trimmed()};
}

QCoro::Task<ApiResponse> startDesktopWebSignIn(std::shared_ptr<DesktopWebSignInAttempt> attempt)
{
    AuthService *auth = attempt->auth.data();
    if (!auth)
        co_return ApiResponse::networkError(u"the auth service is gone"_s);
    auto start = attempt->provider == DesktopWebSignInProvider::Google
        ? auth->startDesktopGoogleOAuth(DesktopGoogleOAuthService::callbackScheme())
        : auth->startDesktopAppleOAuth(DesktopAppleOAuthService::callbackScheme());
    co_return co_await std::move(start);
}

// The provider's texts for an attempt that never reaches the browser.
struct DesktopWebSignInTexts {
    QString unavailable;
    QString openBrowserFailed;
};

template<typename Result>
QCoro::Task<Result> pollDesktopWebSignInUntilSettled(std::shared_ptr<DesktopWebSignInAttempt> attempt,
                                                     QString loginToken)
{
    // The loops return different task types, so the branch not taken has to be discarded at
    // compile time; a plain if would not compile.
    if constexpr (std::is_same_v<Result, DesktopGoogleOAuthResult>)
        return pollDesktopGoogleUntilSettled(std::move(attempt), std::move(loginToken));
    else
        return pollDesktopAppleUntilSettled(std::move(attempt), std::move(loginToken));
}

template<typename Result>
QCoro::Task<Result> runDesktopWebSignIn(std::shared_ptr<DesktopWebSignInAttempt> attempt, DesktopWebSignInTexts texts)
{
    attempt->reset();
    // Listening begins before the start request, because the bridge does not keep addresses that
    // arrive without a listener.
    attempt->bindProtocolBridge();
    // In place before the first co_await, so that each co_return below passes through the guard's
    // destruction.
    const FinishOnExit<DesktopWebSignInAttempt> finish(attempt);
    auto starting = startDesktopWebSignIn(attempt);
    const ApiResponse response = co_await std::move(starting);
    if (!response.isSuccess() || !response.resContent) {
        Log::warning(attempt->tag(), u"start refused resCode="_s + response.resCode);
        const bool blank = response.resMessage.trimmed().isEmpty();
        co_return Result::failure(blank ? texts.unavailable : response.resMessage);
    }
    const DesktopWebSignInStart start = readDesktopWebSignInStart(response);
    if (!start.complete())
        co_return Result::failure(texts.unavailable);
    // The user gave up while the address was on its way: no browser.
    if (attempt->cancelled)
        co_return Result::cancelledWith();
    // Set before the browser opens, so that an address coming back from it can be compared with
    // this token.
    attempt->loginToken = start.loginToken;
    if (!openDesktopWebSignInBrowser(attempt->tag(), start.authUrl))
        co_return Result::failure(texts.openBrowserFailed);
    auto settled = pollDesktopWebSignInUntilSettled<Result>(attempt, start.loginToken);
    co_return co_await std::move(settled);
}

} // namespace desktop_web_sign_in_internal

DesktopGoogleOAuthResult DesktopGoogleOAuthResult::succeeded()
{
    return {.success = true};
}

// Serves both the user's own cancel and a countdown that ran out; the latter passes a text.
DesktopGoogleOAuthResult DesktopGoogleOAuthResult::cancelledWith(std::optional<QString> message)
{
    return {.canceled = true, .message = std::move(message)};
}

// Sets neither success nor canceled. The reason is the server's failureReason, or "expired" when
// the window closed.
DesktopGoogleOAuthResult DesktopGoogleOAuthResult::failure(QString message, std::optional<QString> failureReason)
{
    return {.message = std::move(message), .failureReason = std::move(failureReason)};
}

DesktopAppleOAuthResult DesktopAppleOAuthResult::succeeded()
{
    return {.success = true};
}

DesktopAppleOAuthResult DesktopAppleOAuthResult::cancelledWith(std::optional<QString> message)
{
    return {.canceled = true, .message = std::move(message)};
}

DesktopAppleOAuthResult DesktopAppleOAuthResult::failure(QString message)
{
    return {.message = std::move(message)};
}

namespace detail {

// The attempt must be owned by a shared pointer from the start, since weak_from_this() would
// otherwise give an empty pointer and its callbacks would do nothing.
DesktopWebSignInControls::DesktopWebSignInControls(DesktopWebSignInProvider provider, AuthService &auth, QObject *owner)
    : m_attempt(std::make_shared<DesktopWebSignInAttempt>(provider, auth, owner))
{
}

DesktopWebSignInControls::~DesktopWebSignInControls()
{
    // The cancel wakes a waiting loop, which ends through its own pointer to the attempt. finish()
    // then stops the timer and the subscription at once instead of when the loop gets there.
    m_attempt->cancel();
    m_attempt->finish();
}

void DesktopWebSignInControls::cancelAttempt()
{
    m_attempt->cancel();
}

void DesktopWebSignInControls::nudgeAttempt()
{
    m_attempt->nudge();
}

void DesktopWebSignInControls::lifecycleChanged(AppLifecycleState state)
{
    m_attempt->onLifecycleChanged(state);
}

} // namespace detail

DesktopGoogleOAuthService::DesktopGoogleOAuthService(AuthService &auth, QObject *parent)
    : QObject(parent)
    , DesktopWebSignInControls(DesktopWebSignInProvider::Google, auth, this)
{
}

DesktopGoogleOAuthService::~DesktopGoogleOAuthService() = default;

QCoro::Task<DesktopGoogleOAuthResult> DesktopGoogleOAuthService::signIn()
{
    // Not a coroutine itself: the task it returns holds its own copy of m_attempt, so it can still
    // finish after this service is gone.
    return runDesktopWebSignIn<DesktopGoogleOAuthResult>(
        m_attempt,
        {.unavailable = kDesktopGoogleUnavailableText,
         .openBrowserFailed = u"Could not open the browser. Please try again."_s});
}

QString DesktopGoogleOAuthService::callbackScheme()
{
    return DesktopCustomProtocol::resolveScheme() + u"://google-login"_s;
}

DesktopAppleOAuthService::DesktopAppleOAuthService(AuthService &auth, QObject *parent)
    : QObject(parent)
    , DesktopWebSignInControls(DesktopWebSignInProvider::Apple, auth, this)
{
}

DesktopAppleOAuthService::~DesktopAppleOAuthService() = default;

QCoro::Task<DesktopAppleOAuthResult> DesktopAppleOAuthService::signIn()
{
    // These texts are read once at the start, while the polling loop reads S::current() anew when
    // it settles.
    const S texts = S::current();
    return runDesktopWebSignIn<DesktopAppleOAuthResult>(m_attempt,
                                                        {.unavailable = texts.authErrorAppleUnavailable(),
                                                         .openBrowserFailed = texts.authErrorAppleOpenBrowserFailed()});
}

QString DesktopAppleOAuthService::callbackScheme()
{
    // The word apple-login keeps these addresses apart from Google's, as both providers listen to
    // the same bridge.
    return DesktopCustomProtocol::resolveScheme() + u"://apple-login"_s;
}

} // namespace nolk
