// Throw-away definitions of the market and of the browser sign-in services,
// compiled into App only while their own sources are missing from the tree
// (app/cmake/login.cmake); deleted once those land. They start the web
// sign-in with the backend and poll it, opening no browser.
#include "app/services/auth/app_market.h"
#include "app/services/auth/auth_service.h"
#include "app/services/auth/desktop_web_sign_in.h"
#include "runtime/async/signal_latch.h"
#include "runtime/clock/timer.h"

#include <QtCore/QJsonObject>
#include <QtCore/QPointer>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

// One pause comes before each poll, so 150 polls at 2 s wait at most 300 s, or five minutes, plus
// the time the requests take.
constexpr auto kStandInPollInterval = std::chrono::seconds(2);
constexpr int kStandInMaxPolls = 150;
const QString kStandInCancelName = u"sign-in-stand-in-cancel"_s;

// Finds the latch that standInAttach hung on the service. Callers here use the result without a
// null check, so the attach in the constructor has to come first.
SignalLatch *standInCancelLatch(QObject *owner)
{
    return owner->findChild<SignalLatch *>(kStandInCancelName, Qt::FindDirectChildrenOnly);
}

// One poll interval, or less when the service is cancelled or goes.
QCoro::Task<> standInPause(QPointer<QObject> owner)
{
    if (!owner)
        co_return;
    SignalLatch latch;
    // By the time destroyed is emitted a QPointer to the owner already reads null, so
    // standInStopped, asked after the wake-up, does not touch the dying object.
    QObject::connect(owner.data(), &QObject::destroyed, &latch, &SignalLatch::fire);
    QObject::connect(standInCancelLatch(owner.data()), &SignalLatch::fired, &latch, &SignalLatch::fire);
    Timer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &Timer::timeout, &latch, &SignalLatch::fire);
    timer.start(kStandInPollInterval);
    // Whichever of the three signals comes first ends the wait; the caller then asks
    // standInStopped whether to go on.
    co_await qCoro(&latch, &SignalLatch::fired);
}

// Both flags false means a failure, the one case in which message is filled.
struct StandInOutcome {
    bool success = false;
    bool canceled = false;
    QString message;
};

// The null test has to stand first, because the latch is looked up on the owner.
bool standInStopped(const QPointer<QObject> &owner)
{
    return !owner || standInCancelLatch(owner.data())->isFired();
}

// The service can be cancelled or destroyed during a co_await, so the stop test follows each one
// here before anything else is done with the answer.
QCoro::Task<StandInOutcome> standInSignIn(QPointer<QObject> owner, AuthService *auth, bool apple)
{
    standInCancelLatch(owner.data())->setProperty("running", true);
    QCoro::Task<ApiResponse> starting
        = apple ? auth->startDesktopAppleOAuth(u"nolk"_s) : auth->startDesktopGoogleOAuth(u"nolk"_s);
    const ApiResponse started = co_await std::move(starting);
    if (standInStopped(owner))
        co_return StandInOutcome {false, true, {}};
    if (!started.isSuccess())
        co_return StandInOutcome {false, false, started.resMessage};
    const QString token = started.resContent.value_or(QJsonObject()).value(u"loginToken"_s).toString();
    for (int poll = 0; poll < kStandInMaxPolls; ++poll) {
        co_await standInPause(owner);
        if (standInStopped(owner))
            co_return StandInOutcome {false, true, {}};
        QCoro::Task<ApiResponse> polling
            = apple ? auth->pollDesktopAppleOAuth(token) : auth->pollDesktopGoogleOAuth(token);
        const ApiResponse answer = co_await std::move(polling);
        // An answer that arrives after a cancel is dropped, even when it reports success.
        if (standInStopped(owner))
            co_return StandInOutcome {false, true, {}};
        const QString status = answer.resContent.value_or(QJsonObject()).value(u"status"_s).toString();
        // Success needs both the call and its status. A status that is missing or neither word
        // leaves both tests false, and the loop polls again.
        if (answer.isSuccess() && status == u"success"_s)
            co_return StandInOutcome {true, false, {}};
        // A single failed poll ends the sign-in with that poll's message; it is not retried.
        if (!answer.isSuccess() || status == u"failed"_s)
            co_return StandInOutcome {false, false, answer.resMessage};
    }
    // Running out of polls is reported as a cancel, so the caller gets no error text.
    co_return StandInOutcome {false, true, {}};
}

void standInAttach(QObject *owner, AuthService &auth)
{
    // As a direct child of the service, the latch is found by standInCancelLatch and deleted with
    // its owner.
    auto *latch = new SignalLatch(owner);
    latch->setObjectName(kStandInCancelName);
    // The property carries a plain QObject pointer, which standInAuth casts back. It owns nothing,
    // so the AuthService must outlive the sign-in.
    owner->setProperty("standInAuth", QVariant::fromValue(static_cast<QObject *>(&auth)));
}

AuthService *standInAuth(QObject *owner)
{
    return qobject_cast<AuthService *>(owner->property("standInAuth").value<QObject *>());
}

} // namespace

// Case and outer spaces do not matter: " CN " becomes "cn" and gives Cn. Other text, the empty
// string included, gives Overseas.
AppMarket appMarketFromSetting(const QString &setting)
{
    const QString value = setting.trimmed().toLower();
    return value == u"cn"_s || value == u"domestic"_s ? AppMarket::Cn : AppMarket::Overseas;
}

AppMarket resolveAppMarket()
{
    // An unset variable reads as an empty string and so resolves to Overseas.
    return appMarketFromSetting(qEnvironmentVariable("NOLK_APP_MARKET"));
}

DesktopGoogleOAuthResult DesktopGoogleOAuthResult::succeeded()
{
    // The values are positional: success, cancelled, message, failure reason. The Apple result has
    // the same order without the last.
    return {true, false, std::nullopt, std::nullopt};
}
DesktopGoogleOAuthResult DesktopGoogleOAuthResult::cancelledWith(std::optional<QString> message)
{
    return {false, true, std::move(message), std::nullopt};
}
DesktopGoogleOAuthResult DesktopGoogleOAuthResult::failure(QString message, std::optional<QString> failureReason)
{
    return {false, false, std::move(message), std::move(failureReason)};
}
DesktopAppleOAuthResult DesktopAppleOAuthResult::succeeded()
{
    return {true, false, std::nullopt};
}
DesktopAppleOAuthResult DesktopAppleOAuthResult::cancelledWith(std::optional<QString> message)
{
    return {false, true, std::move(message)};
}
DesktopAppleOAuthResult DesktopAppleOAuthResult::failure(QString message)
{
    return {false, false, std::move(message)};
}

DesktopGoogleOAuthService::DesktopGoogleOAuthService(AuthService &auth, QObject *parent)
    : QObject(parent)
{
    standInAttach(this, auth);
}
DesktopGoogleOAuthService::~DesktopGoogleOAuthService() = default;

// After the co_await it works from the outcome alone and touches no member, so it can finish even
// if the service was destroyed meanwhile.
QCoro::Task<DesktopGoogleOAuthResult> DesktopGoogleOAuthService::signIn()
{
    QCoro::Task<StandInOutcome> running = standInSignIn(QPointer<QObject>(this), standInAuth(this), false);
    const StandInOutcome outcome = co_await std::move(running);
    if (outcome.success)
        co_return DesktopGoogleOAuthResult::succeeded();
    if (outcome.canceled)
        co_return DesktopGoogleOAuthResult::cancelledWith();
    co_return DesktopGoogleOAuthResult::failure(outcome.message);
}

// Wakes a running pause at once. A request already sent is not aborted; its answer is awaited and
// then ignored.
void DesktopGoogleOAuthService::cancel()
{
    standInCancelLatch(this)->fire();
}
void DesktopGoogleOAuthService::nudge()
{
}
void DesktopGoogleOAuthService::onAppLifecycleChanged(AppLifecycleState)
{
}
// The same scheme string that standInSignIn hands to the start calls, so the two must change
// together.
QString DesktopGoogleOAuthService::callbackScheme()
{
    return u"nolk"_s;
}

DesktopAppleOAuthService::DesktopAppleOAuthService(AuthService &auth, QObject *parent)
    : QObject(parent)
{
    standInAttach(this, auth);
}
DesktopAppleOAuthService::~DesktopAppleOAuthService() = default;

// Differs from the Google flow by the true flag, which selects the Apple start and poll calls.
QCoro::Task<DesktopAppleOAuthResult> DesktopAppleOAuthService::signIn()
{
    QCoro::Task<StandInOutcome> running = standInSignIn(QPointer<QObject>(this), standInAuth(this), true);
    const StandInOutcome outcome = co_await std::move(running);
    if (outcome.success)
        co_return DesktopAppleOAuthResult::succeeded();
    if (outcome.canceled)
        co_return DesktopAppleOAuthResult::cancelledWith();
    co_return DesktopAppleOAuthResult::failure(outcome.message);
}

void DesktopAppleOAuthService::cancel()
{
    standInCancelLatch(this)->fire();
}
void DesktopAppleOAuthService::nudge()
{
}
void DesktopAppleOAuthService::onAppLifecycleChanged(AppLifecycleState)
{
}
QString DesktopAppleOAuthService::callbackScheme()
{
    return u"nolk"_s;
}

} // namespace nolk
