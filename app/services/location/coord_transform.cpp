/*
 * Moves a WGS-84 position to GCJ-02 by adding a small offset. The offset is first worked out in
 * metres, as a polynomial plus sine waves around a centre point, and then divided by the length of
 * one degree at that latitude. The functions keep no state, so calls may come in any order.
 */
#include "app/services/location/coord_transform.h"

#include <cmath>
#include <numbers>

namespace nolk {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kSemiMajorAxis = 6378245.0;
constexpr double kEccentricitySquared = 0.00669342162296594323;

double latitudeOffset(double x, double y)
{
    double result = -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * std::sqrt(std::abs(x));
    result += (20.0 * std::sin(6.0 * x * kPi) + 20.0 * std::sin(2.0 * x * kPi)) * 2.0 / 3.0;
    result += (20.0 * std::sin(y * kPi) + 40.0 * std::sin(y / 3.0 * kPi)) * 2.0 / 3.0;
    result += (160.0 * std::sin(y / 12.0 * kPi) + 320.0 * std::sin(y * kPi / 30.0)) * 2.0 / 3.0;
    return result;
}

double longitudeOffset(double x, double y)
{
    double result = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * std::sqrt(std::abs(x));
    result += (20.0 * std::sin(6.0 * x * kPi) + 20.0 * std::sin(2.0 * x * kPi)) * 2.0 / 3.0;
    result += (20.0 * std::sin(x * kPi) + 40.0 * std::sin(x / 3.0 * kPi)) * 2.0 / 3.0;
    result += (150.0 * std::sin(x / 12.0 * kPi) + 300.0 * std::sin(x / 30.0 * kPi)) * 2.0 / 3.0;
    return result;
}

} // namespace

bool CoordTransform::isInsideChina(double longitude, double latitude)
{
    // The edges themselves are outside, and a NaN fails the comparisons, so such a position is
    // passed through unchanged.
    return longitude > 72.004 && longitude < 135.05 && latitude > 3.86 && latitude < 53.55;
}

CoordResult CoordTransform::transformWGS84toGCJ02(double longitude, double latitude)
{
    if (!isInsideChina(longitude, latitude))
        return {longitude, latitude};
    // Degrees from the centre at 105, 35: longitude 116.4 and latitude 39.9 give x = 11.4, y =
    // 4.9. West of it x is negative, hence std::abs under the roots.
    const double x = longitude - 105.0;
    const double y = latitude - 35.0;
    const double radLat = latitude / 180.0 * kPi;
    const double sinLat = std::sin(radLat);
    const double m = 1 - kEccentricitySquared * sinLat * sinLat;
    const double sqrtM = std::sqrt(m);
    const double dLat
        = latitudeOffset(x, y) * 180.0 / ((kSemiMajorAxis * (1 - kEccentricitySquared)) / (m * sqrtM) * kPi);
    // A degree of longitude shrinks with the cosine of the latitude; the box ends below 53.55, so
    // the divisor stays well above zero.
    const double dLng = longitudeOffset(x, y) * 180.0 / (kSemiMajorAxis / sqrtM * std::cos(radLat) * kPi);
    return {longitude + dLng, latitude + dLat};
}

} // namespace nolk
