#pragma once

#include "runtime/ui/navigator.h"

namespace nolk {

// Turns pushes and pops of the main window's navigator into page views.
class DesktopAnalyticsNavigatorObserver final : public NavigatorObserver {
public:
    void didPush(const NavigatorRoute &route, const NavigatorRoute *previous) override;
    void didPop(const NavigatorRoute &route, const NavigatorRoute *previous) override;

    // The route's name, else the class name of its page.
    static QString screenNameOf(const NavigatorRoute &route);

private:
    static void trackRoute(const NavigatorRoute *route);
};

} // namespace nolk
