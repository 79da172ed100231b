/*
 * Sends analytics events and the user's login over a method channel, which is initialised on
 * demand for the current environment. track and bindUser go through ensureInitialized, where
 * callers for one environment share an InitFlight and a change of environment starts a new one
 * chained after the last. Before a first initialisation has been asked for, track and
 * syncEnvironment do nothing, whereas bindUser starts one. Where members are touched after a
 * suspension, a Guard first tells whether the service still exists.
 */
#include "app/services/analytics/desktop_analytics_service.h"

#include "app/common/environment/app_constant.h"
#include "app/common/environment/nolk_dev_tools_unlock.h"
#include "app/generated/nolk_build_info.h"
#include "app/network/chain/common_request_headers.h"
#include "runtime/async/guard.h"
#include "runtime/async/signal_latch.h"
#include "runtime/channels/method_channel.h"
#include "runtime/deploy/deployment_settings.h"

#include <QtCore/QCoreApplication>

#include <qcoro/qcorosignal.h>

#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {

namespace analytics_detail {
// One initialisation; later callers await its latch.
struct InitFlight {
    SignalLatch done;
    bool result = false;
};
} // namespace analytics_detail

namespace {

// The engine's instance: made on first use and never destroyed; a test
// deletes it to start a new engine.
DesktopAnalyticsService *g_desktopAnalyticsService = nullptr;

using analytics_detail::InitFlight;

QCoro::Task<MethodResult> invoke(QString method, QVariant arguments)
{
    const MethodChannel channel(DesktopAnalyticsService::kChannelName.toString());
    auto awaited = co_await channel.invokeMethod(method, arguments);
    co_return awaited;
}

QCoro::Task<bool> awaitFlight(std::shared_ptr<InitFlight> flight)
{
    // A signal given before the wait began would not be seen, and a late caller would wait without
    // end, so the latch is asked first. The shared pointer keeps it alive meanwhile.
    if (!flight->done.isFired())
        co_await qCoro(&flight->done, &SignalLatch::fired);
    co_return flight->result;
}

// ensureInitialized does not await this task; it holds the flight itself and runs on if that
// caller is gone.
QCoro::Task<> finishFlight(std::shared_ptr<InitFlight> flight, QCoro::Task<bool> work)
{
    flight->result = co_await std::move(work);
    // Fired after the result is stored, because waiters read it as soon as they wake.
    flight->done.fire();
}

// Apart from the coroutine: a frame holding the lambda warns in a unity batch.
QVariantMap initializationPropertiesFrom(const ApiHttpHeaders &headers, const QString &env)
{
    const QString version = kAppVersion.toString();
    // The fallback stands in for an absent header only; one that is present but empty stays empty
    // and is left out below.
    const auto header = [&headers](const QString &name, const QString &fallback) -> QString {
        return headers.value(name).value_or(fallback);
    };
    const QList<std::pair<QString, QString>> entries {
        // The desktop file name is what identifies an application on Linux.
        {u"app_id"_s, kAppDesktopFileName.toString()},
        {u"app_version"_s, version},
        // No build number exists apart from the version on this desktop.
        {u"build_number"_s, QString()},
        {u"app_name"_s, QCoreApplication::applicationName()},
        {u"market"_s, u"overseas"_s},
        {u"os_type"_s, u"macos"_s},
        {u"source"_s, u"macos"_s},
        {u"env"_s, env},
        {u"platform_type"_s, header(u"x-platform-type"_s, u"5"_s)},
        {u"client_type"_s, header(u"x-client-type"_s, QString())},
        {u"client_ver"_s, header(u"x-client-ver"_s, version)},
        {u"environment_region"_s, header(u"X-Environment-Region"_s, QString())},
        {u"accept_language"_s, header(u"accept-language"_s, QString())},
        {u"user_timezone"_s, header(u"x-user-timezone"_s, QString())},
    };
    QVariantMap properties;
    for (const auto &[key, value] : entries) {
        // An empty value leaves its key out altogether, so build_number is not sent.
        if (!value.isEmpty())
            properties.insert(key, value);
    }
    return properties;
}

} // namespace

DesktopAnalyticsService &DesktopAnalyticsService::instance()
{
    if (!g_desktopAnalyticsService)
        g_desktopAnalyticsService = new DesktopAnalyticsService;
    return *g_desktopAnalyticsService;
}

void DesktopAnalyticsService::resetForTesting()
{
    // The pointer is already null when the destructor runs, so the next call of instance() makes a
    // new object.
    delete std::exchange(g_desktopAnalyticsService, nullptr);
}

DesktopAnalyticsService::~DesktopAnalyticsService() = default;

QString DesktopAnalyticsService::currentEnv()
{
    // Without the unlock the environment is "pro", whatever was persisted, and collectorUrlFor
    // then picks the production collector.
    return NolkDevToolsUnlock::isUnlocked() ? AppConstant::persistedEnv() : u"pro"_s;
}

QString DesktopAnalyticsService::collectorUrlFor(const QString &env)
{
    const DeploymentSettings settings = DeploymentSettings::current();
    return env == u"pro"_s ? settings.analyticsProductionCollectorUrl() : settings.analyticsPreProductionCollectorUrl();
}

QCoro::Task<QVariantMap> DesktopAnalyticsService::initializationProperties(QString env)
{
    const ApiHttpHeaders headers = co_await CommonRequestHeaders::build();
    co_return initializationPropertiesFrom(headers, env);
}

QCoro::Task<bool> DesktopAnalyticsService::initialize(QString env)
{
    const QVariantMap properties = co_await initializationProperties(env);
    const QVariantMap arguments {{u"serverUrl"_s, collectorUrlFor(env)}, {u"properties"_s, properties}};
    const QString method = u"initialize"_s;
    const MethodResult result = co_await invoke(method, arguments);
    co_return result.isSuccess();
}

QCoro::Task<bool> DesktopAnalyticsService::initializeAfter(std::shared_ptr<InitFlight> previous, QString env)
{
    const Guard guard(this);
    // Initialisations do not overlap: the previous one is awaited to its end, whether it succeeded
    // or not.
    if (previous)
        co_await awaitFlight(previous);
    // The environment may have changed again during the wait. With flights for A, B and C in a
    // row, B's turn finds C current and gives false without initialising.
    if (!guard || env != currentEnv())
        co_return false;
    const bool initialized = co_await initialize(env);
    // A new initialisation forgets the bound user, so the next bindUser logs in again even with
    // the same id.
    if (guard && initialized)
        m_boundUserId.reset();
    co_return initialized;
}

QCoro::Task<bool> DesktopAnalyticsService::ensureInitialized()
{
    const QString env = currentEnv();
    // A flight for the same environment is shared whether it is still running or has succeeded; in
    // the latter case the answer comes without a wait.
    if (m_initFuture && m_initEnv == env) {
        const std::shared_ptr<InitFlight> flight = m_initFuture;
        auto awaited = co_await awaitFlight(flight);
        co_return awaited;
    }
    const Guard guard(this);
    auto flight = std::make_shared<InitFlight>();
    const std::shared_ptr<InitFlight> previous = m_initFuture;
    // Both members are set before the work starts, so a call that arrives meanwhile joins this
    // flight instead of starting another.
    m_initFuture = flight;
    m_initEnv = env;
    finishFlight(flight, initializeAfter(previous, env));
    const bool result = co_await awaitFlight(flight);
    // A failed flight is forgotten so that a later call can try again, but only while it is the
    // current one; a newer flight must stay.
    if (guard && !result && m_initFuture == flight) {
        m_initFuture.reset();
        m_initEnv.reset();
    }
    co_return result;
}

QCoro::Task<> DesktopAnalyticsService::track(QString event, QVariantMap properties)
{
    // Without a flight the event is dropped and not queued; one that comes during an
    // initialisation waits for it below.
    if (event.isEmpty() || !m_initFuture)
        co_return;
    const Guard guard(this);
    const bool initialized = co_await ensureInitialized();
    if (!initialized || !guard)
        co_return;
    const QVariantMap arguments {{u"event"_s, event}, {u"properties"_s, properties}};
    const QString method = u"track"_s;
    co_await invoke(method, arguments);
}

QCoro::Task<> DesktopAnalyticsService::bindUser(std::optional<QString> userId)
{
    const QString id = userId.value_or(QString()).trimmed();
    if (id.isEmpty())
        co_return;
    const Guard guard(this);
    const bool initialized = co_await ensureInitialized();
    // The environment can change while the initialisation is awaited, and the login would then go
    // to the former one.
    if (!guard || !initialized || m_initEnv != currentEnv())
        co_return;
    // Compared only after the initialisation, which may itself have cleared the bound id.
    if (m_boundUserId == id)
        co_return;
    const QString method = u"login"_s;
    const QVariant arguments = QVariantMap {{u"userId"_s, id}};
    const MethodResult login = co_await invoke(method, arguments);
    if (!guard || !login.isSuccess())
        co_return;
    // Recorded only after a successful login, so a failed one is tried again by the next call.
    m_boundUserId = id;
    if (!m_appStartTracked) {
        // Set before the suspension, so a second login finishing meanwhile does not send the start
        // event again.
        m_appStartTracked = true;
        const QString event = kAppStartEvent.toString();
        const QVariantMap noProperties;
        co_await track(event, noProperties);
    }
}

QCoro::Task<> DesktopAnalyticsService::unbindUser()
{
    if (!m_boundUserId)
        co_return;
    // Cleared before the logout is sent and whatever its reply, so a later bindUser logs in again.
    m_boundUserId.reset();
    const QString method = u"logout"_s;
    const QVariant noArguments;
    co_await invoke(method, noArguments);
}

QCoro::Task<> DesktopAnalyticsService::syncEnvironment()
{
    // Starts a new flight if the environment has changed since the last one; a service with no
    // flight is left as it is.
    if (m_initFuture)
        co_await ensureInitialized();
}

} // namespace nolk
