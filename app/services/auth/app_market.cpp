/*
 * Maps the build's market setting to a market, and from it derives the custom URL scheme that both
 * return addresses start with, so a change of scheme reaches them together.
 */
#include "app/services/auth/app_market.h"

using namespace Qt::StringLiterals;

// The market this build is made for, fixed by the build (NOLK_APP_MARKET).
#ifndef NOLK_APP_MARKET
#define NOLK_APP_MARKET ""
#endif

namespace nolk {

AppMarket appMarketFromSetting(const QString &setting)
{
    // Case and outer spaces do not matter: " Domestic " gives Cn, while "china" gives Overseas.
    const QString market = setting.trimmed().toLower();
    if (market == u"cn"_s || market == u"domestic"_s)
        return AppMarket::Cn;
    return AppMarket::Overseas;
}

AppMarket resolveAppMarket()
{
    return appMarketFromSetting(QString::fromUtf8(NOLK_APP_MARKET));
}

QString DesktopCustomProtocol::resolveScheme()
{
    return resolveAppMarket() == AppMarket::Overseas ? u"tarvexdintl"_s : u"tarvexdcn"_s;
}

QString DesktopCustomProtocol::connectorOAuthReturnUri()
{
    return resolveScheme() + u"://connector/oauth-complete"_s;
}

QString DesktopCustomProtocol::calendarOAuthSchemeTemplate()
{
    return resolveScheme() + u"://calendar?provider=${provider.value}&env=${flavorValue}&requestId=${requestId}"_s;
}

} // namespace nolk
