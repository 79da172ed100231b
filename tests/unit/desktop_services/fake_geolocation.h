#pragma once

#include "app/services/location/desktop_geolocation.h"

#include <memory>
#include <vector>

namespace nolk::test {

// What the fake geolocation facility answers, shared with the test.
struct FakeGeolocationState {
    DesktopGeolocation::Permission permission = DesktopGeolocation::Permission::whileInUse;
    std::optional<bool> serviceEnabled = true;
    std::optional<PositionFix> lastKnown;
    GeolocationAnswer current {std::nullopt, QStringLiteral("timed out")};
    int lastKnownQuestions = 0;
    int currentQuestions = 0;
    int streamsStarted = 0;
    int streamsStopped = 0;
    bool streaming = false;
    std::function<void(const PositionFix &)> onFix;
    std::function<void(const QString &)> onError;
};

// Installs a facility over `state` for every LocationService made in the scope.
class ScopedFakeGeolocation final {
public:
    ScopedFakeGeolocation();
    ~ScopedFakeGeolocation();
    FakeGeolocationState *operator->() { return m_state.get(); }
    FakeGeolocationState &state() { return *m_state; }

private:
    std::shared_ptr<FakeGeolocationState> m_state = std::make_shared<FakeGeolocationState>();
};

PositionFix fixAt(double longitude, double latitude);

} // namespace nolk::test
