#include "app/theme/nolk_style_resolver.h"
#include "app/theme/nolk_theme_context.h"
#include "tests/unit/design_system/design_system_test_support.h"

#include <QtWidgets/QWidget>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class ThemeTest : public DesignSystemTest { };

TEST_F(ThemeTest, ColourSchemeAndTextThemeFromTheTokens)
{
    const NolkTheme theme = NolkTheme::build(Brightness::Light, NolkThemeStyle::dawn);
    const NolkColors &c = theme.colors();
    const NolkColorScheme &s = theme.colorScheme();
    EXPECT_EQ(s.primary, c.actionAccent);
    EXPECT_EQ(s.onPrimary, c.textInverse);
    EXPECT_EQ(s.surfaceContainerLowest, c.backgroundCanvas);
    EXPECT_EQ(s.inverseSurface, c.actionPrimary);
    EXPECT_EQ(s.outlineVariant, c.borderStrong);
    EXPECT_EQ(s.surfaceTint, c.backgroundTransparent);
    EXPECT_EQ(theme.textTheme().bodySmall, theme.typeScale().controlLabel.withColor(c.textSecondary));
    EXPECT_EQ(theme.textTheme().labelSmall, theme.typeScale().supportingCaption.withColor(c.textTertiary));
    EXPECT_EQ(theme.keyboardColors(), NolkIosKeyboardColors::forBrightness(Brightness::Light));
    EXPECT_EQ(theme.palette().color(QPalette::Window), c.backgroundCanvas);
    EXPECT_TRUE(theme.styleSheet().contains(u"QPushButton"_s));
    EXPECT_EQ(theme.fontFamily(), u"Inter"_s);
}

TEST_F(ThemeTest, ShadowSlotIgnoresTheStylePackage)
{
    install(NolkDesignStyleId::gold, R"J({"schemes": {
        "light": {"semantic": {"depth": {"card": "0px 3px 9px #FF0000", "floating": "none", "overlay": "none"}}},
        "dark": {"semantic": {"depth": {"card": "none"}}}}})J");
    const NolkTheme light = NolkTheme::build(Brightness::Light, NolkThemeStyle::gold);
    const NolkTheme dark = NolkTheme::build(Brightness::Dark, NolkThemeStyle::gold);
    EXPECT_EQ(light.colorScheme().shadow.rgba(), 0x0F1A1918u);
    EXPECT_EQ(dark.colorScheme().shadow.rgba(), 0x47000000u);
    EXPECT_EQ(light.shadowColor().rgba(), 0xFFFF0000u);
    EXPECT_EQ(light.components().cardShadow.rgba(), 0xFFFF0000u);
    // Empty lists give a fully transparent shadow colour and the theme still builds.
    EXPECT_EQ(light.components().drawerShadow.alpha(), 0);
    EXPECT_EQ(light.components().popupMenuShadow.alpha(), 0);
    EXPECT_EQ(light.components().dialogShadow.alpha(), 0);
    EXPECT_EQ(dark.shadowColor().alpha(), 0);
    EXPECT_EQ(dark.components().cardShadow.alpha(), 0);
}

TEST_F(ThemeTest, ComponentRules)
{
    const NolkTheme theme = NolkTheme::build(Brightness::Light, NolkThemeStyle::classic);
    const NolkComponentThemes &x = theme.components();
    const NolkColors &c = theme.colors();
    EXPECT_EQ(x.elevatedButton, x.filledButton);
    EXPECT_EQ(x.filledButton.minimumHeight, theme.foundation().geometryMinimumTarget);
    struct Case {
        const NolkStateColor *color;
        QColor disabled, selected, otherwise;
    };
    const Case cases[] {
        {&x.switchTrack, c.borderDefault, c.actionConfirm, c.backgroundSubtle},
        {&x.switchThumb, c.borderDefault, c.backgroundSurface, c.backgroundSurface},
        {&x.checkboxFill, c.borderDefault, c.actionConfirm, c.backgroundTransparent},
        {&x.radioFill, c.textDisabled, c.actionAccent, c.textSecondary},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(k.color->resolve(true, true), k.disabled) << "disabled wins over selected";
        EXPECT_EQ(k.color->resolve(true, false), k.disabled);
        EXPECT_EQ(k.color->resolve(false, true), k.selected);
        EXPECT_EQ(k.color->resolve(false, false), k.otherwise);
    }
}

TEST_F(ThemeTest, FailedPackageGivesTheBuiltInTheme)
{
    // Nothing loaded for any style: a complete theme from the built-in tokens.
    for (const NolkThemeStyle style : NolkThemeStyles::values()) {
        for (const Brightness b : {Brightness::Light, Brightness::Dark}) {
            const NolkTheme theme = NolkTheme::build(b, style);
            EXPECT_EQ(theme.colors(), NolkColors::resolveLegacy(style, b));
            EXPECT_EQ(theme.foundation(), NolkFoundation::fallback(style, b));
            EXPECT_EQ(theme.effects(), NolkEffects::builtin(b));
            EXPECT_FALSE(theme.styleSheet().isEmpty());
        }
    }
}

TEST_F(ThemeTest, CachedPerStyleAndBrightness)
{
    const auto a = NolkTheme::cached(Brightness::Dark, NolkThemeStyle::ink);
    EXPECT_EQ(NolkTheme::cached(Brightness::Dark, NolkThemeStyle::ink), a);
    EXPECT_NE(NolkTheme::cached(Brightness::Light, NolkThemeStyle::ink), a);
    EXPECT_EQ(a->brightness(), Brightness::Dark);
    EXPECT_EQ(a->style(), NolkThemeStyle::ink);
}

TEST_F(ThemeTest, AccessorsReadTheNearestThemeOrTheBuiltIns)
{
    QWidget root;
    QWidget child(&root);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(20, 20, 20));
    root.setPalette(dark);
    // No theme: built-in values, effects after the palette's brightness, colours classic light.
    EXPECT_EQ(nolkSpace(&child).insetControl(), 12);
    EXPECT_EQ(nolkIconSize(&child).inlineSize(), 16);
    EXPECT_EQ(nolkEffects(&child), NolkEffects::builtin(Brightness::Dark));
    EXPECT_EQ(nolk(&child), NolkStyleResolver::resolve(Brightness::Light, NolkThemeStyle::classic));
    EXPECT_EQ(nolkType(&child).brightness, Brightness::Dark);
    EXPECT_FALSE(NolkIconTheme::of(&child).size);

    install(NolkDesignStyleId::paper, R"J({"schemes": {"dark": {"semantic": {"space": {"insetControl": 10}}}}})J");
    const auto theme = NolkTheme::cached(Brightness::Dark, NolkThemeStyle::paper);
    NolkThemeScope::install(&root, theme);
    EXPECT_EQ(NolkThemeScope::of(&child), theme.get());
    EXPECT_EQ(nolkSpace(&child).insetControl(), 10);
    EXPECT_EQ(nolk(&child).style, NolkThemeStyle::paper);
    EXPECT_EQ(nolkFoundation(&child).style, NolkThemeStyle::paper);
    EXPECT_EQ(NolkIconTheme::of(&child).size, 20.0);
    EXPECT_EQ(NolkIconTheme::of(&child).color, theme->colors().textPrimary);
    EXPECT_EQ(child.palette().color(QPalette::Window), theme->colors().backgroundCanvas);
}

} // namespace
} // namespace nolk::test
