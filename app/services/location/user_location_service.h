#pragma once

#include "app/services/location/user_location.h"
#include "runtime/async/single_flight.h"

#include <QtCore/QObject>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

// Turns the computer's position into a place by reverse geocoding, keeps the
// last place in memory and in the preferences, and asks the map service
// again only when the user moved (or the last answer failed). One per engine.
class UserLocationService final : public QObject {
    Q_OBJECT
public:
    static UserLocationService &instance();
    static void resetForTesting();
    ~UserLocationService() override;

    // Concurrent callers share one resolution.
    [[nodiscard]] QCoro::Task<std::optional<UserLocation>> ensureUserLocation();
    // The first chat page of a run refreshes the place; later ones reuse it.
    [[nodiscard]] QCoro::Task<std::optional<UserLocation>> ensureForChatSession();
    // The place in memory, else the persisted copy.
    std::optional<UserLocation> loadCached();

    const std::optional<UserLocation> &cachedLocation() const { return m_cachedLocation; }
    // A copy: what a coroutine hands back must not be the member itself.
    std::optional<UserLocation> cached() const { return m_cachedLocation; }
    bool resolvedThisSession() const { return m_resolvedThisSession; }

    static constexpr QStringView kPreferenceKey = u"VaxoUserLocation";
    static constexpr QStringView kRegeoPath = u"/v3/geocode/regeo";

private:
    UserLocationService() = default;

    [[nodiscard]] QCoro::Task<std::optional<UserLocation>> resolve();
    [[nodiscard]] QCoro::Task<std::optional<UserLocation>> getOrFetchByCoords(double longitude, double latitude);
    [[nodiscard]] QCoro::Task<UserLocation> fetchByCoords(double longitude, double latitude);
    [[nodiscard]] QCoro::Task<> persist(UserLocation location);

    std::optional<UserLocation> m_cachedLocation;
    bool m_resolvedThisSession = false;
    SingleFlight<std::optional<UserLocation>> m_pendingEnsure;
};

} // namespace nolk
