#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace nolk {

class MethodResult;

// One position fix at a time from the desktop's location service. Every fix
// asked for ends in exactly one of the two signals.
class DesktopPositionSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void requestFix() = 0;
    virtual void stopUpdates() = 0;

Q_SIGNALS:
    void positionFound(double longitude, double latitude);
    void fixFailed(const QString &reason);
};

// The one-off location fix of the permissions channel: {"success",
// "longitude", "latitude"}, {false, 0.0, 0.0} when location is not granted,
// no position source exists or the source fails. A call made while a fix is
// under way is answered with that fix.
class DesktopCurrentLocation final {
public:
    // None when this computer offers no source.
    using SourceFactory = std::function<std::unique_ptr<DesktopPositionSource>()>;

    DesktopCurrentLocation() = delete;

    [[nodiscard]] static QCoro::Task<MethodResult> getCurrentLocation();

    // GeoClue through Qt Positioning, or none when it offers no positioning
    // method or the location library could not be loaded.
    static std::unique_ptr<DesktopPositionSource> geoclueSource();
    // Tests put their own sources in; an empty factory restores GeoClue.
    static void setSourceFactoryForTesting(SourceFactory factory);
};

} // namespace nolk
