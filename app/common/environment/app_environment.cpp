/*
 * Maps each environment between its id, its stored name and its share site. The name is the link:
 * lookups match on it, and the deployment settings are asked by it on each call, so no address is
 * kept here.
 */
#include "app/common/environment/app_environment.h"

#include "runtime/deploy/deployment_settings.h"

#include <QtCore/QUrl>

using namespace Qt::StringLiterals;

namespace nolk {

// The constexpr constructor makes these constants ready before any dynamic initializer runs, so
// values() can copy them at any time.
const AppEnvironment AppEnvironment::pro {Id::pro};
const AppEnvironment AppEnvironment::canal {Id::canal};
const AppEnvironment AppEnvironment::pre {Id::pre};
const AppEnvironment AppEnvironment::dev {Id::dev};

const QList<AppEnvironment> &AppEnvironment::values()
{
    static const QList<AppEnvironment> all {pro, canal, pre, dev};
    return all;
}

AppEnvironment AppEnvironment::fromName(const QString &name)
{
    for (const AppEnvironment &environment : values()) {
        if (environment.name() == name)
            return environment;
    }
    return dev;
}

QString AppEnvironment::name() const
{
    switch (m_id) {
    case Id::pro: return u"pro"_s;
    case Id::canal: return u"canal"_s;
    case Id::pre: return u"pre"_s;
    case Id::dev: return u"dev"_s;
    }
    return u"dev"_s;
}

QString AppEnvironment::shareSiteUrl() const
{
    return DeploymentSettings::current().environment(name()).shareSiteUrl;
}

QString AppEnvironment::shareHost() const
{
    // Scheme, port and path are dropped, leaving the bare host.
    return QUrl(shareSiteUrl()).host();
}

} // namespace nolk
