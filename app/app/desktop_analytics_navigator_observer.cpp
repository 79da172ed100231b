/*
 * Sends a page view for the route that is on top after a navigation: the pushed one after a push,
 * the uncovered one after a pop. A null route, as when nothing lies beneath the popped one, sends
 * nothing.
 */
#include "app/app/desktop_analytics_navigator_observer.h"

#include "app/services/analytics/desktop_analytics_service.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

QCoro::Task<> sendPageView(QString screenName)
{
    const QString event = DesktopAnalyticsService::kPageViewEvent.toString();
    const QVariantMap properties {{u"screen_name"_s, screenName}};
    co_await DesktopAnalyticsService::instance().track(event, properties);
}

} // namespace

QString DesktopAnalyticsNavigatorObserver::screenNameOf(const NavigatorRoute &route)
{
    if (!route.name.isEmpty())
        return route.name;
    if (route.page)
        return QString::fromLatin1(route.page->metaObject()->className());
    return u"NavigatorRoute"_s;
}

void DesktopAnalyticsNavigatorObserver::trackRoute(const NavigatorRoute *route)
{
    if (!route)
        return;
    // Not awaited: the coroutine owns its copy of the name, so the route may go away during the
    // send.
    sendPageView(screenNameOf(*route));
}

void DesktopAnalyticsNavigatorObserver::didPush(const NavigatorRoute &route, const NavigatorRoute *)
{
    trackRoute(&route);
}

void DesktopAnalyticsNavigatorObserver::didPop(const NavigatorRoute &, const NavigatorRoute *previous)
{
    trackRoute(previous);
}

} // namespace nolk
