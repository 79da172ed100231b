#pragma once

#include "app/services/location/desktop_geolocation.h"

#include <QtCore/QObject>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

enum class AppLifecycleState;

// Keeps the latest position of the computer: from the geolocation facility,
// else from the host's one-shot fix. One per engine.
class LocationService final : public QObject {
    Q_OBJECT
public:
    static LocationService &instance();
    ~LocationService() override;
    // Drops the engine's instance (tests); the next instance() makes a new one.
    static void resetForTesting();

    // Once: follows the application lifecycle, then starts without waiting.
    void init();
    // Starts position updates when location is granted.
    [[nodiscard]] QCoro::Task<> start();
    void stop();
    // Callers check the permission first.
    [[nodiscard]] QCoro::Task<std::optional<PositionFix>> getLastKnownPosition();

    // Resumed starts the updates again, paused stops them.
    void didChangeAppLifecycleState(AppLifecycleState state);

    bool isStreamAttached() const { return m_subscribed; }

    static constexpr std::chrono::seconds kCurrentPositionTimeLimit {15};
    static constexpr std::chrono::seconds kStreamTimeLimit {120};

private:
    LocationService();

    [[nodiscard]] QCoro::Task<bool> hasLocationPermission();
    [[nodiscard]] QCoro::Task<> primeLatest();
    // The facility's own last position, kept as the latest; false when it has none.
    bool takeFacilityCachedFix(QStringView step);
    void attachStream();
    [[nodiscard]] QCoro::Task<std::optional<PositionFix>> tryGetCurrentPositionOnce();
    [[nodiscard]] QCoro::Task<std::optional<PositionFix>> nativeFix();
    void startDetached();

    std::unique_ptr<DesktopGeolocation> m_geolocation;
    std::optional<PositionFix> m_latest;
    bool m_subscribed = false;
    bool m_observing = false;
};

// Coordinates in log lines keep two decimals.
QString formatLoggedCoordinate(double degrees);

} // namespace nolk
