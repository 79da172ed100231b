#pragma once

namespace nolk {

struct CoordResult {
    double longitude = 0;
    double latitude = 0;
};

// WGS-84 to GCJ-02 on the Krasovsky 1940 ellipsoid; positions outside
// mainland China's box come back unchanged.
class CoordTransform final {
public:
    static CoordResult transformWGS84toGCJ02(double longitude, double latitude);
    static bool isInsideChina(double longitude, double latitude);
};

} // namespace nolk
