#pragma once

#include <QtCore/QRectF>

#include <optional>

namespace nolk {

// A display in logical points: its whole area and the part windows may use
// (without panels and docks).
struct ScreenArea {
    QRectF frame;
    QRectF workArea;
};

class ScreenFacility final {
public:
    // Nothing while the platform reports no screen.
    static std::optional<ScreenArea> primary();
};

} // namespace nolk
