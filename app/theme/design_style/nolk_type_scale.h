#pragma once

#include "app/theme/design_style/nolk_theme_style.h"
#include "app/theme/design_style/nolk_theme_types.h"
#include "runtime/appearance/appearance_settings.h"

namespace nolk {

// The interface and monospace families, line-height rhythms and text roles.
struct NolkTypeScale {
    NolkThemeStyle style = NolkThemeStyle::classic;
    Brightness brightness = Brightness::Light;
    QString uiFamily;
    QString monoFamily;
    qreal rhythmTight = 1.25, rhythmHeading = 1.25, rhythmBody = 1.6, rhythmReading = 1.75;
    NolkTextStyle displayBrand, headingHero, headingPage, headingSection, headingSubsection, bodyReading, bodyLarge,
        bodyDefault, controlLabel, uiLabel, supportingCaption, supportingMicro, dataPrice, dataValue, feedbackMessage;

    struct Role {
        NolkTextStyle NolkTypeScale::*field;
        QString name; // also the token after "type."
    };
    static const QList<Role> &roles();

    static NolkTypeScale fallback(NolkThemeStyle style = NolkThemeStyle::classic,
                                  Brightness brightness = Brightness::Light);
    // The role of a text variant name ("title", "body", "nav", ...); bodyDefault for others.
    const NolkTextStyle &forVariant(const QString &name) const;
    NolkTypeScale lerp(const NolkTypeScale *other, double t) const;

    friend bool operator==(const NolkTypeScale &, const NolkTypeScale &) = default;
};

// The primary screen's logical DPI (96 without a screen).
qreal nolkLogicalDpi();
// Sets a pixel size that may have a fraction (QFont's own setter rounds it).
void nolkSetFontPixelSize(QFont &font, qreal pixelSize);

// Builders of the built-in role styles.
struct NolkTypography final {
    static NolkTextStyle display() { return ui(600, 28, 1.25); }
    static NolkTextStyle title() { return ui(600, 22, 1.25); }
    static NolkTextStyle titleSmall() { return ui(600, 18, 1.25); }
    static NolkTextStyle bodyLarge() { return ui(400, 16, 1.6); }
    static NolkTextStyle body() { return ui(400, 14, 1.6); }
    static NolkTextStyle label() { return ui(500, 12, 1.6); }
    static NolkTextStyle caption() { return ui(500, 12, 1.6); }
    static NolkTextStyle micro() { return ui(500, 10, 1.6); }

private:
    static NolkTextStyle ui(int weight, qreal size, qreal height);
};

// Two legacy tokens from the built-in values.
struct AppTheme final {
    static NolkTextStyle monoLabel();
    static qreal iconXs();
};

} // namespace nolk
