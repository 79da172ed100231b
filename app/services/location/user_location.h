#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QString>

namespace nolk {

// The user's place as chat requests carry it. Coordinates are GCJ-02 degrees
// written with six decimals.
struct UserLocation {
    QString province;
    QString city;
    QString district;
    QString longitude;
    QString latitude;
    // The coordinates are newer than the names: the last reverse geocode failed.
    bool unresolved = false;

    bool hasCoordinates() const;

    QJsonObject toJson() const;
    static UserLocation fromJson(const QJsonObject &json);

    friend bool operator==(const UserLocation &, const UserLocation &) = default;
};

} // namespace nolk
