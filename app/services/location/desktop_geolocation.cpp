/*
 * Decides where positions come from: a test's factory if one is set, else the on-demand Qt
 * Positioning library, else a fallback that answers with an error text. Callers get a working
 * object in the last case too, so a missing library shows up as failed answers and not as a null
 * pointer.
 */
#include "app/services/location/desktop_geolocation.h"

#include "app/services/location/app_location_module.h"
#include "runtime/modules/module_loader.h"
#include "runtime/testing/test_hooks.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

DesktopGeolocation::Factory &geolocationFactoryOverride()
{
    static DesktopGeolocation::Factory factory;
    return factory;
}

// Without the library: no source, so every question fails at once saying why.
class UnavailableGeolocation final : public DesktopGeolocation {
public:
    Permission checkPermission() override { return Permission::denied; }
    std::optional<bool> isLocationServiceEnabled(QString *error) override
    {
        if (error)
            *error = kAppLocationUnavailable.toString();
        return std::nullopt;
    }
    GeolocationAnswer lastKnownPosition() override { return {std::nullopt, kAppLocationUnavailable.toString()}; }
    QCoro::Task<GeolocationAnswer> currentPosition(std::chrono::milliseconds) override
    {
        co_return GeolocationAnswer {std::nullopt, kAppLocationUnavailable.toString()};
    }
    bool startUpdates(std::function<void(const PositionFix &)>, std::function<void(const QString &)>,
                      std::chrono::milliseconds) override
    {
        // onError is not called: the return value alone tells the caller that no stream runs.
        return false;
    }
    void stopUpdates() override { }
};

} // namespace

std::unique_ptr<DesktopGeolocation> DesktopGeolocation::create()
{
    // An empty std::function tests false, so without a test's factory the library is tried.
    if (const Factory &factory = geolocationFactoryOverride())
        return factory();
    if (const AppLocationModule *location = onDemandModule<AppLocationModule>())
        return location->createGeolocation();
    return std::make_unique<UnavailableGeolocation>();
}

void DesktopGeolocation::setFactoryForTesting(Factory factory)
{
    if (factory) {
        // Static, so that repeated calls pass the same flag. The hook empties the override again,
        // and an empty factory needs no undo because it is already that state.
        static bool undoPending = false;
        TestHooks::onResetOnce(undoPending, [] { geolocationFactoryOverride() = {}; });
    }
    geolocationFactoryOverride() = std::move(factory);
}

} // namespace nolk
