/*
 * Holds the appearance choices as a plain value that compares field by field.
 */
#pragma once

namespace nolk {

enum class Brightness { Light, Dark };

struct AppearanceSettings {
    Brightness brightness = Brightness::Light;
    bool reducedMotion = false;

    friend bool operator==(const AppearanceSettings &, const AppearanceSettings &) = default;
};

} // namespace nolk
