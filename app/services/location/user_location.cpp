/*
 * Decides whether a place's coordinate texts are usable, and turns the place into JSON and back
 * under the same six keys.
 */
#include "app/services/location/user_location.h"

#include "app/network/http/api_http_json.h"

using namespace Qt::StringLiterals;

namespace nolk {

bool UserLocation::hasCoordinates() const
{
    // One unusable axis rejects the pair: "0.000000" with "39.900000" gives false. The test is on
    // the text, not on a parsed number.
    const auto usable
        = [](const QString &value) { return !value.isEmpty() && value != u"0"_s && value != u"0.000000"_s; };
    return usable(longitude) && usable(latitude);
}

QJsonObject UserLocation::toJson() const
{
    QJsonObject json {{u"province"_s, province},
                      {u"city"_s, city},
                      {u"district"_s, district},
                      {u"longitude"_s, longitude},
                      {u"latitude"_s, latitude}};
    // Left out when false, since fromJson() reads a missing key as false.
    if (unresolved)
        json.insert(u"unresolved"_s, true);
    return json;
}

UserLocation UserLocation::fromJson(const QJsonObject &json)
{
    UserLocation location;
    location.province = jsonTextOrEmpty(json.value(u"province"));
    location.city = jsonTextOrEmpty(json.value(u"city"));
    location.district = jsonTextOrEmpty(json.value(u"district"));
    location.longitude = jsonTextOrEmpty(json.value(u"longitude"));
    location.latitude = jsonTextOrEmpty(json.value(u"latitude"));
    location.unresolved = json.value(u"unresolved").toBool(false);
    return location;
}

} // namespace nolk
