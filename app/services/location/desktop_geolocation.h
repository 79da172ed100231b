#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nolk {

// One position of the computer (WGS-84 degrees).
struct PositionFix {
    double latitude = 0;
    double longitude = 0;
    QDateTime timestamp;
    double accuracy = 0; // metres
};

struct GeolocationAnswer {
    std::optional<PositionFix> fix;
    QString error; // set when no fix came
};

// The geolocation facility: positions from the desktop's location service
// (GeoClue through QtPositioning). Without a position source every question
// fails at once.
class DesktopGeolocation {
public:
    enum class Permission { denied, deniedForever, whileInUse, always, unableToDetermine };

    virtual ~DesktopGeolocation() = default;

    virtual Permission checkPermission() = 0;
    // Nothing when the question itself failed (the error in `error`).
    virtual std::optional<bool> isLocationServiceEnabled(QString *error) = 0;
    virtual GeolocationAnswer lastKnownPosition() = 0;
    [[nodiscard]] virtual QCoro::Task<GeolocationAnswer> currentPosition(std::chrono::milliseconds timeLimit) = 0;
    // False when no stream could be started.
    virtual bool startUpdates(std::function<void(const PositionFix &)> onFix,
                              std::function<void(const QString &)> onError, std::chrono::milliseconds interval)
        = 0;
    virtual void stopUpdates() = 0;

    using Factory = std::function<std::unique_ptr<DesktopGeolocation>()>;
    static std::unique_ptr<DesktopGeolocation> create();
    // Tests swap the facility; an empty factory restores QtPositioning.
    static void setFactoryForTesting(Factory factory);
};

} // namespace nolk
