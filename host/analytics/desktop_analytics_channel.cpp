/*
 * Turns method calls from the messenger into calls on the analytics client. Arguments are checked
 * for type before they are used, and an initialize call has to start the client before login,
 * logout, track or flush has an effect. Whether that happened, and for which environment and URL,
 * is kept in statics, so channels registered in one process share it as they share the client.
 */
#include "host/analytics/desktop_analytics_channel.h"

#include "host/analytics/analytics_client.h"
#include "runtime/channels/method_channel.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Not owned; while null, calls go to the process's shared client.
AnalyticsClient *g_analyticsTestClient = nullptr;

AnalyticsClient &analyticsChannelClient()
{
    return g_analyticsTestClient ? *g_analyticsTestClient : AnalyticsClient::shared();
}

QVariantMap analyticsArgumentsMap(const QVariant &arguments)
{
    return arguments.typeId() == QMetaType::QVariantMap ? arguments.toMap() : QVariantMap();
}

// A missing key or a value of another type gives an empty string, so callers need only test for
// empty.
QString analyticsNonEmptyString(const QVariantMap &arguments, const QString &key)
{
    const QVariant value = arguments.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// One value that is not a string rejects the whole map; an empty map is accepted.
std::optional<QVariantMap> analyticsStringMap(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            return std::nullopt;
    }
    return map;
}

MethodResult analyticsInitialize(const QVariantMap &arguments)
{
    const QString serverUrl = analyticsNonEmptyString(arguments, u"serverUrl"_s);
    const std::optional<QVariantMap> properties = analyticsStringMap(arguments.value(u"properties"_s));
    if (serverUrl.isEmpty() || !properties)
        return MethodResult::error(u"invalid_config"_s, u"Analytics configuration is incomplete"_s);
    const QString env = properties->value(u"env"_s).toString();
    AnalyticsClient &client = analyticsChannelClient();
    // Without an `env` the first call starts nothing yet still succeeds, and a later call that has
    // one can start the client.
    if (!DesktopAnalyticsChannel::initialized && !env.isEmpty()) {
        client.start(QUrl(serverUrl));
        DesktopAnalyticsChannel::initialized = true;
        DesktopAnalyticsChannel::currentEnvironment = env;
        DesktopAnalyticsChannel::currentServerURL = serverUrl;
    }
    if (!DesktopAnalyticsChannel::initialized)
        return MethodResult::success();
    if (DesktopAnalyticsChannel::currentEnvironment != env || DesktopAnalyticsChannel::currentServerURL != serverUrl) {
        // Another backend: the current identity ends before the client points elsewhere.
        client.flush();
        client.unregisterSuperProperty(u"uid"_s);
        client.logout();
        client.clearSuperProperties();
        client.setServerUrl(QUrl(serverUrl));
        DesktopAnalyticsChannel::currentEnvironment = env;
        DesktopAnalyticsChannel::currentServerURL = serverUrl;
    }
    // Registering merges into what is there, so repeating the call for the same backend keeps the
    // `uid` of a signed-in user. `app_version` is held back from the super properties.
    QVariantMap superProperties = *properties;
    superProperties.remove(u"app_version"_s);
    client.registerSuperProperties(superProperties);
    return MethodResult::success();
}

MethodResult analyticsCall(const MethodCall &call)
{
    const QVariantMap arguments = analyticsArgumentsMap(call.arguments);
    if (call.method == u"initialize"_s)
        return analyticsInitialize(arguments);
    const bool known = call.method == u"login"_s || call.method == u"logout"_s || call.method == u"track"_s
        || call.method == u"flush"_s;
    // Tested before the initialized check, so an unknown method is reported as not implemented
    // even before the client has started.
    if (!known)
        return MethodResult::notImplemented();
    // Calls that come too early are dropped with a success, so the caller sees no error.
    if (!DesktopAnalyticsChannel::initialized)
        return MethodResult::success();
    AnalyticsClient &client = analyticsChannelClient();
    if (call.method == u"login"_s) {
        const QString userId = analyticsNonEmptyString(arguments, u"userId"_s);
        if (!userId.isEmpty()) {
            client.login(userId);
            // The id is also sent as the `uid` property of later events; logout has to remove
            // both.
            client.registerSuperProperties({{u"uid"_s, userId}});
        }
    } else if (call.method == u"logout"_s) {
        client.unregisterSuperProperty(u"uid"_s);
        client.logout();
    } else if (call.method == u"track"_s) {
        const QString event = analyticsNonEmptyString(arguments, u"event"_s);
        if (!event.isEmpty())
            client.track(event, analyticsArgumentsMap(arguments.value(u"properties"_s)));
    } else {
        client.flush();
    }
    return MethodResult::success();
}

} // namespace

bool DesktopAnalyticsChannel::initialized = false;
std::optional<QString> DesktopAnalyticsChannel::currentEnvironment;
std::optional<QString> DesktopAnalyticsChannel::currentServerURL;

std::unique_ptr<MethodChannel> DesktopAnalyticsChannel::registerWith(BinaryMessenger &messenger)
{
    auto channel = std::make_unique<MethodChannel>(kChannelName.toString(), messenger);
    // The handler captures nothing and works on the statics alone; the caller owns the channel
    // returned.
    channel->setMethodCallHandler([](MethodCall call) { return handle(std::move(call)); });
    return channel;
}

// Takes the call by value, so the coroutine's frame holds its own.
QCoro::Task<MethodResult> DesktopAnalyticsChannel::handle(MethodCall call)
{
    co_return analyticsCall(call);
}

// The client has to outlive its use here, up to the reset that clears the pointer.
void DesktopAnalyticsChannel::setClientForTesting(AnalyticsClient *client)
{
    g_analyticsTestClient = client;
    // The statics as at start once the test ends: the next one starts a client afresh.
    TestHooks::onReset([] { resetForTesting(); });
}

// Resets only the channel's statics; the client itself is not stopped or emptied.
void DesktopAnalyticsChannel::resetForTesting()
{
    initialized = false;
    currentEnvironment.reset();
    currentServerURL.reset();
    g_analyticsTestClient = nullptr;
}

} // namespace nolk
