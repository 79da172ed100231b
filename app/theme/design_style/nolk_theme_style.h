#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace nolk {

// The ten visual styles, in the order every list of styles uses.
enum class NolkThemeStyle {
    classic,
    dawn,
    ink,
    paper,
    gold,
    goldenLiquidGlass,
    ostrel,
    rimbask,
    material3,
    glassMorphism
};

// The design-style package of a style; same names and order as the styles.
enum class NolkDesignStyleId {
    classic,
    dawn,
    ink,
    paper,
    gold,
    goldenLiquidGlass,
    ostrel,
    rimbask,
    material3,
    glassMorphism
};

// Which brightness of a package a lookup reads.
enum class BrightnessScheme { light, dark };

struct NolkThemeStyles final {
    static const QList<NolkThemeStyle> &values();
    // The identifier preferences store ("classic" ... "glassMorphism").
    static QString name(NolkThemeStyle style);
    static QString label(NolkThemeStyle style);
    static QString code(NolkThemeStyle style);
    static QString packId(NolkThemeStyle style);
    static NolkDesignStyleId designPack(NolkThemeStyle style);

    // Stored and older identifiers: exact, case-sensitive.
    static std::optional<NolkThemeStyle> fromDesignPackId(const std::optional<QString> &text);
    // Absent or unknown texts give classic; names and codes are accepted too.
    static NolkThemeStyle fromName(const std::optional<QString> &text);
};

struct NolkDesignStyleIds final {
    static const QList<NolkDesignStyleId> &values();
    static QString id(NolkDesignStyleId id);
    static QString name(NolkDesignStyleId id);
    // "assets/design_styles/<id>.json"
    static QString assetPath(NolkDesignStyleId id);
    static NolkDesignStyleId fromId(const QString &text);
};

} // namespace nolk
