#include "app/common/environment/app_constant.h"

#include "app/common/environment/app_environment.h"
#include "app/common/environment/nolk_dev_tools_unlock.h"
#include "runtime/async/spawn.h"
#include "runtime/deploy/deployment_settings.h"
#include "runtime/prefs/preferences_store.h"

#include <QCoro/QCoroTask>
#include <QtCore/QUrl>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

QString g_persistedEnv = u"dev"_s;
bool g_mockEnabled = false;

QCoro::Task<bool> storeProUnderBothKeys()
{
    PreferencesStore &prefs = PreferencesStore::instance();
    const QString key = AppConstant::kEnvKey.toString();
    const QString legacyKey = AppConstant::kLegacyEnvKey.toString();
    const QString value = u"pro"_s;
    if (prefs.getString(key) == value && prefs.getString(legacyKey) == value)
        co_return true; // nothing to write: every start of a locked engine would rewrite the file
    // Both are set in one turn of the loop, so they go out as one write.
    QCoro::Task<bool> storingKey = prefs.setString(key, value);
    QCoro::Task<bool> storingLegacyKey = prefs.setString(legacyKey, value);
    const bool stored = co_await std::move(storingKey);
    const bool legacyStored = co_await std::move(storingLegacyKey);
    co_return stored &&legacyStored;
}

} // namespace

QString brandDisplayName()
{
    return kBrandDisplayName.toString();
}

bool AppConstant::locksGatewayToPro()
{
    return !NolkDevToolsUnlock::isUnlocked();
}

bool AppConstant::allowEnvironmentSwitch()
{
    return NolkDevToolsUnlock::isUnlocked();
}

QCoro::Task<bool> AppConstant::loadPersistedEnv()
{
    if (locksGatewayToPro()) {
        g_persistedEnv = u"pro"_s;
        // The store holds "pro" for every reader at once; the durable write
        // finishes on its own, off the start's critical path, and a failure is
        // logged. A start whose write was lost stores it again next time.
        spawn(u"AppConstant", u"storing the environment"_s, storeProUnderBothKeys());
        co_return true;
    }
    const PreferencesStore &prefs = PreferencesStore::instance();
    g_persistedEnv
        = prefs.getString(kEnvKey.toString()).value_or(prefs.getString(kLegacyEnvKey.toString()).value_or(u"dev"_s));
    co_return true;
}

QCoro::Task<bool> AppConstant::persistEnv(QString name)
{
    if (locksGatewayToPro()) {
        g_persistedEnv = u"pro"_s;
        co_return co_await storeProUnderBothKeys();
    }
    g_persistedEnv = name;
    QString key = kEnvKey.toString();
    co_return co_await PreferencesStore::instance().setString(std::move(key), std::move(name));
}

QString AppConstant::persistedEnv()
{
    return g_persistedEnv;
}

QString AppConstant::getBaseUrl()
{
    // DeploymentSettings maps every unknown name to the dev gateway.
    const QString name = locksGatewayToPro() ? u"pro"_s : g_persistedEnv;
    return DeploymentSettings::current().environment(name).gatewayBaseUrl;
}

QString AppConstant::getFrontendShareHost()
{
    if (locksGatewayToPro())
        return AppEnvironment::pro.shareHost();
    return AppEnvironment::fromName(g_persistedEnv).shareHost();
}

QString AppConstant::resolveDisplayNickname(const QString &nickname, const std::optional<QString> &fallback)
{
    if (const QString trimmed = nickname.trimmed(); !trimmed.isEmpty())
        return trimmed;
    if (fallback) {
        if (const QString trimmed = fallback->trimmed(); !trimmed.isEmpty())
            return trimmed;
    }
    return u"Nolk_User"_s;
}

void AppConstant::resetForTesting()
{
    g_persistedEnv = u"dev"_s;
}

bool MockFlags::enabled()
{
    return g_mockEnabled;
}

QCoro::Task<void> MockFlags::load()
{
    g_mockEnabled = PreferencesStore::instance().getBool(kKey.toString()).value_or(false);
    co_return;
}

void MockFlags::resetForTesting()
{
    g_mockEnabled = false;
}

} // namespace nolk
