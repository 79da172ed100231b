/*
 * Checks the complete theme built from a style and a brightness, and how widgets get at it. A
 * theme takes its colours, foundation, type scale and effects from the tokens and derives the
 * colour scheme, text theme, component rules, palette and style sheet from them. Many expectations
 * therefore compare a derived slot with its source token and hold for other token values too.
 * Packages are installed before build() or cached() is called, so that the theme picks them up.
 * The last tests install a theme on a root widget and read it from its children, also while a
 * widget replaces its children during the change.
 */
#include "app/theme/design_style/nolk_style_resolver.h"
#include "app/theme/nolk_theme_context.h"
#include "tests/unit/design_system/design_system_test_support.h"

#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include <tuple>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class ThemeTest : public DesignSystemTest { };

TEST_F(ThemeTest, ColourSchemeAndTextThemeFromTheTokens)
{
    const NolkTheme theme = NolkTheme::build(Brightness::Light, NolkThemeStyle::dawn);
    const NolkColors &c = theme.colors();
    const NolkColorScheme &s = theme.colorScheme();
    // The scheme slots are filled from tokens with other names, so changing a token moves the
    // slots fed by it: actionPrimary, for instance, also sets the inverse surface.
    EXPECT_EQ(s.primary, c.actionAccent);
    EXPECT_EQ(s.onPrimary, c.textInverse);
    EXPECT_EQ(s.surfaceContainerLowest, c.backgroundCanvas);
    EXPECT_EQ(s.inverseSurface, c.actionPrimary);
    EXPECT_EQ(s.outlineVariant, c.borderStrong);
    EXPECT_EQ(s.surfaceTint, c.backgroundTransparent);
    // The text theme does not map names one to one: bodySmall is the control label in the
    // secondary text colour, and labelSmall is the caption in the tertiary one. A change to the
    // control label therefore shows up in bodySmall.
    EXPECT_EQ(theme.textTheme().bodySmall, theme.typeScale().controlLabel.withColor(c.textSecondary));
    EXPECT_EQ(theme.textTheme().labelSmall, theme.typeScale().supportingCaption.withColor(c.textTertiary));
    EXPECT_EQ(theme.keyboardColors(), NolkIosKeyboardColors::forBrightness(Brightness::Light));
    EXPECT_EQ(theme.palette().color(QPalette::Window), c.backgroundCanvas);
    EXPECT_TRUE(theme.styleSheet().contains(u"QPushButton"_s));
    EXPECT_EQ(theme.fontFamily(), u"Inter"_s);
}

TEST_F(ThemeTest, ShadowSlotIgnoresTheStylePackage)
{
    // The light card shadow is plain red, so a slot that takes its colour from the package can be
    // told at once from one that does not.
    install(NolkDesignStyleId::gold, R"J({"schemes": {
        "light": {"semantic": {"depth": {"card": "0px 3px 9px #FF0000", "floating": "none", "overlay": "none"}}},
        "dark": {"semantic": {"depth": {"card": "none"}}}}})J");
    const NolkTheme light = NolkTheme::build(Brightness::Light, NolkThemeStyle::gold);
    const NolkTheme dark = NolkTheme::build(Brightness::Dark, NolkThemeStyle::gold);
    // The scheme's shadow keeps its built-in value in both brightnesses, even where the package
    // sets the card to "none". shadowColor() and the card component follow the package's card
    // list.
    EXPECT_EQ(light.colorScheme().shadow.rgba(), 0x0F1A1918u);
    EXPECT_EQ(dark.colorScheme().shadow.rgba(), 0x47000000u);
    EXPECT_EQ(light.shadowColor().rgba(), 0xFFFF0000u);
    EXPECT_EQ(light.components().cardShadow.rgba(), 0xFFFF0000u);
    // Empty lists give a fully transparent shadow colour and the theme still builds.
    EXPECT_EQ(light.components().drawerShadow.alpha(), 0);
    EXPECT_EQ(light.components().popupMenuShadow.alpha(), 0);
    EXPECT_EQ(light.components().dialogShadow.alpha(), 0);
    // The dark card list is empty, so there is no first shadow to take a colour from; transparent
    // stands in for it.
    EXPECT_EQ(dark.shadowColor().alpha(), 0);
    EXPECT_EQ(dark.components().cardShadow.alpha(), 0);
}

TEST_F(ThemeTest, ComponentRules)
{
    const NolkTheme theme = NolkTheme::build(Brightness::Light, NolkThemeStyle::classic);
    const NolkComponentThemes &x = theme.components();
    const NolkColors &c = theme.colors();
    // Elevated and filled buttons share one set of rules; a change to one has to be made to both.
    EXPECT_EQ(x.elevatedButton, x.filledButton);
    EXPECT_EQ(x.filledButton.minimumHeight, theme.foundation().geometryMinimumTarget);
    // The rows point into the component themes of the theme above, which must outlive them.
    // resolve() takes disabled first and selected second.
    struct Case {
        const NolkStateColor *color;
        QColor disabled, selected, otherwise;
    };
    // The thumb has the same colour whether selected or not, so only the track shows the state of
    // a switch. A disabled radio uses the disabled text colour where the other three use the
    // border colour.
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

TEST_F(ThemeTest, ComponentThemesOfOutlinedButtonChipCardSheetInputAndSnackBar)
{
    const NolkTheme theme = NolkTheme::build(Brightness::Dark, NolkThemeStyle::dawn);
    const NolkComponentThemes &x = theme.components();
    const NolkColors &c = theme.colors();
    const NolkFoundation &f = theme.foundation();
    const NolkTextTheme &t = theme.textTheme();

    EXPECT_EQ(x.outlinedButton.foreground, c.textPrimary);
    EXPECT_EQ(x.outlinedButton.disabledForeground, c.textDisabled);
    EXPECT_EQ(x.outlinedButton.side, c.borderDefault);
    EXPECT_EQ(x.outlinedButton.overlay, c.actionAccentSoft);
    EXPECT_EQ(x.outlinedButton.radius, f.shapeControlDefault);
    // The minimum width is a fixed number, while the height follows the token for the smallest
    // target and can change with a package.
    EXPECT_EQ(x.outlinedButton.minimumWidth, 64);
    EXPECT_EQ(x.outlinedButton.minimumHeight, f.geometryMinimumTarget);
    EXPECT_EQ(x.outlinedButton.paddingH, f.spacePageGutter);
    EXPECT_EQ(x.outlinedButton.textStyle, t.labelLarge);

    EXPECT_EQ(x.chip.background, c.backgroundSubtle);
    // A disabled chip keeps the normal background; only selection changes it.
    EXPECT_EQ(x.chip.disabled, c.backgroundSubtle);
    EXPECT_EQ(x.chip.selected, c.actionAccentSoft);
    EXPECT_EQ(x.chip.checkMark, c.actionAccent);
    EXPECT_EQ(x.chip.paddingH, f.spaceStackRelated);
    EXPECT_EQ(x.chip.paddingV, f.spaceInlineTight);
    // Both chip labels use the same type style and differ in colour alone, so swapping one for the
    // other does not change the size of the text.
    EXPECT_EQ(x.chip.labelStyle, t.labelMedium.withColor(c.textPrimary));
    EXPECT_EQ(x.chip.secondaryLabelStyle, t.labelMedium.withColor(c.actionAccent));

    EXPECT_EQ(x.card.color, c.backgroundSurface);
    // The component holds one colour, so the list of card shadows is reduced to one by the helper,
    // which gives transparent for an empty list.
    EXPECT_EQ(x.card.shadowColor, nolkShadowColorOf(theme.effects().card));
    EXPECT_EQ(x.card.elevation, 1);
    EXPECT_EQ(x.card.margin, 0);
    EXPECT_EQ(x.card.radius, f.shapeContainerCard);

    EXPECT_EQ(x.bottomSheet.background, c.backgroundSurface);
    EXPECT_EQ(x.bottomSheet.modalBackground, c.backgroundSurface);
    EXPECT_EQ(x.bottomSheet.modalBarrier, c.backgroundScrim);
    EXPECT_EQ(x.bottomSheet.topRadius, f.shapeOverlayDialog);
    EXPECT_FALSE(x.bottomSheet.showDragHandle);

    const NolkInputDecorationTheme &in = x.inputDecoration;
    EXPECT_EQ(in.fill, c.backgroundSurface);
    EXPECT_EQ(in.radius, f.shapeControlDefault);
    EXPECT_EQ(in.hintStyle, t.bodyMedium.withColor(c.textTertiary));
    EXPECT_EQ(in.errorStyle, t.labelSmall.withColor(c.statusDangerText));
    // Error wins over focus.
    EXPECT_EQ(in.borderFor(false, false), c.borderDefault);
    // The first argument is the error state, the second the focus.
    EXPECT_EQ(in.borderFor(false, true), c.borderFocus);
    EXPECT_EQ(in.borderFor(true, false), c.statusDanger);
    EXPECT_EQ(in.borderFor(true, true), c.statusDanger);

    // The snack bar is inverted against the page: it takes the primary action colour as its
    // background and the inverse text colour for its content.
    EXPECT_EQ(x.snackBar.background, c.actionPrimary);
    EXPECT_EQ(x.snackBar.actionText, c.actionAccent);
    EXPECT_EQ(x.snackBar.disabledActionText, c.textDisabled);
    EXPECT_EQ(x.snackBar.contentStyle, t.bodySmall.withColor(c.textInverse));
    EXPECT_EQ(x.snackBar.radius, f.shapeContainerCard);
    EXPECT_TRUE(x.snackBar.floating);

    const NolkElevations &e = x.elevations;
    // Names and numbers are matched by position, so a new elevation must go into both tuples at
    // the same place. The values are small whole numbers, which a double holds exactly, so no
    // tolerance is needed.
    EXPECT_EQ(std::make_tuple(e.appBar, e.drawer, e.dialog, e.popupMenu, e.card, e.navigationBar, e.snackBar),
              std::make_tuple(0.0, 4.0, 12.0, 4.0, 1.0, 0.0, 4.0));
    // The floating button stays at 4 when focused or hovered and drops to 1 when highlighted.
    EXPECT_EQ(std::make_tuple(e.floatingActionButton, e.floatingActionButtonFocus, e.floatingActionButtonHover,
                              e.floatingActionButtonHighlight),
              std::make_tuple(4.0, 4.0, 4.0, 1.0));

    // The stock controls carry the outlined, error and chip rules.
    EXPECT_TRUE(theme.styleSheet().contains(u"QPushButton[nolkOutlined=\"true\"]"_s));
    // These selectors match on dynamic properties. Qt does not evaluate them again when a property
    // changes after the widget was styled, so code that toggles one has to have the style applied
    // anew.
    EXPECT_TRUE(theme.styleSheet().contains(u"QLineEdit[nolkError=\"true\"]"_s));
    EXPECT_TRUE(theme.styleSheet().contains(u"QToolButton[nolkChip=\"true\"]"_s));
}

TEST_F(ThemeTest, FractionalFontSizesAreKept)
{
    install(NolkDesignStyleId::gold, R"J({"schemes": {"light": {"semantic": {"type": {
        "bodyDefault": {"fontSize": 13.5}, "uiLabel": {"fontSize": 12}}}}}})J");
    const NolkTheme theme = NolkTheme::build(Brightness::Light, NolkThemeStyle::gold);
    ASSERT_EQ(theme.typeScale().bodyDefault.fontSize, 13.5);
    // QFont takes pixel sizes only as integers, so a fractional size has to be set in points. At
    // 96 dpi, 13.5 pixels are 13.5 * 72 / 96 = 10.125 points; the check converts back and allows
    // for rounding.
    const QFont fractional = theme.typeScale().bodyDefault.font();
    EXPECT_NEAR(fractional.pointSizeF() * nolkLogicalDpi() / 72.0, 13.5, 1e-6);
    // A whole size is set in pixels and needs no conversion.
    EXPECT_EQ(theme.typeScale().uiLabel.font().pixelSize(), 12);

    // The style sheet gets the same conversion with four decimals, at 96 dpi "10.1250pt". The dpi
    // is asked for at run time, so the test does not depend on the screen.
    const QString pt = QString::number(13.5 * 72.0 / nolkLogicalDpi(), 'f', 4) + u"pt"_s;
    EXPECT_EQ(nolkStyleSheetFontSize(13.5), u"font-size:"_s + pt);
    EXPECT_EQ(nolkStyleSheetFontSize(12), u"font-size:12px"_s);
    // The inputs take body medium: its size is not rounded to 14px.
    EXPECT_TRUE(theme.styleSheet().contains(u"font-size:"_s + pt));
    // This is the text the inputs would carry if 13.5 had been rounded up.
    EXPECT_FALSE(theme.styleSheet().contains(u"font-size:14px;font-weight:400"_s));
}

TEST_F(ThemeTest, FailedPackageGivesTheBuiltInTheme)
{
    // Nothing loaded for any style: a complete theme from the built-in tokens.
    for (const NolkThemeStyle style : NolkThemeStyles::values()) {
        for (const Brightness b : {Brightness::Light, Brightness::Dark}) {
            const NolkTheme theme = NolkTheme::build(b, style);
            // Colours and foundation depend on style and brightness, the built-in effects on
            // brightness alone.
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
    // The comparison is between pointers: a second request must give the very same object, not an
    // equal one. Each brightness has an entry of its own.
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
    // With no theme installed, the window colour is the only hint at the brightness. It is set on
    // the root and reaches the child by palette inheritance.
    dark.setColor(QPalette::Window, QColor(20, 20, 20));
    root.setPalette(dark);
    // No theme: built-in values, effects after the palette's brightness, colours classic light.
    EXPECT_EQ(nolkSpace(&child).insetControl(), 12);
    EXPECT_EQ(nolkIconSize(&child).inlineSize(), 16);
    EXPECT_EQ(nolkEffects(&child), NolkEffects::builtin(Brightness::Dark));
    EXPECT_EQ(nolk(&child), NolkStyleResolver::resolve(Brightness::Light, NolkThemeStyle::classic));
    // The type scale follows the dark palette just as the effects do, while the colours above stay
    // classic light.
    EXPECT_EQ(nolkType(&child).brightness, Brightness::Dark);
    EXPECT_FALSE(NolkIconTheme::of(&child).size);

    install(NolkDesignStyleId::paper, R"J({"schemes": {"dark": {"semantic": {"space": {"insetControl": 10}}}}})J");
    // Fetched after the package is installed, so the theme carries its inset of 10 in place of the
    // built-in 12.
    const auto theme = NolkTheme::cached(Brightness::Dark, NolkThemeStyle::paper);
    NolkThemeScope::install(&root, theme);
    EXPECT_EQ(NolkThemeScope::of(&child), theme.get());
    EXPECT_EQ(nolkSpace(&child).insetControl(), 10);
    EXPECT_EQ(nolk(&child).style, NolkThemeStyle::paper);
    EXPECT_EQ(nolkFoundation(&child).style, NolkThemeStyle::paper);
    EXPECT_EQ(NolkIconTheme::of(&child).size, 20.0);
    EXPECT_EQ(NolkIconTheme::of(&child).color, theme->colors().textPrimary);
    // Installing the scope also sets the palette on the widgets, so stock controls that know
    // nothing of the theme get its colours too.
    EXPECT_EQ(child.palette().color(QPalette::Window), theme->colors().backgroundCanvas);
}

// Rebuilds its children whenever its theme changes, as lists and galleries do.
class RebuildingWidget final : public QWidget {
public:
    // The first build happens here, before a theme is installed, so the count starts at one.
    explicit RebuildingWidget(QWidget *parent)
        : QWidget(parent)
    {
        rebuild();
    }
    // Counts the build in the constructor as well as those caused by theme events.
    int rebuilds = 0;

protected:
    // The children are deleted and replaced while the theme change is still being delivered, so
    // whoever delivers it must not keep plain pointers to descendants across this call.
    bool event(QEvent *event) override
    {
        if (nolkIsThemeEvent(event))
            rebuild();
        return QWidget::event(event);
    }

private:
    void rebuild()
    {
        // Only direct children may be collected: deleting one also deletes its own children, and a
        // list that held those too would delete them twice. The deletion is immediate, not
        // deferred to the event loop.
        qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
        // Makes a child with a child of its own, so a rebuild takes away widgets at two depths.
        new QWidget(new QWidget(this));
        ++rebuilds;
    }
};

TEST_F(ThemeTest, AWidgetThatRebuildsItsChildrenOnAThemeChangeLeavesNoGoneOneToTheme)
{
    QWidget root;
    auto *rebuilding = new RebuildingWidget(&root);
    // Created after the rebuilding widget and so later among the root's children. It shows that
    // the theme still reaches siblings once the children before it have been replaced.
    const QWidget *after = new QWidget(&root);
    NolkThemeScope::install(&root, NolkTheme::cached(Brightness::Dark, NolkThemeStyle::classic));
    // One build from the constructor and one from the install: a single install must not reach the
    // widget as two theme events.
    EXPECT_EQ(rebuilding->rebuilds, 2);
    EXPECT_EQ(NolkThemeScope::of(after), NolkThemeScope::of(rebuilding));
    // The search is recursive, so it counts the new child and its child. More than two would mean
    // that older ones were left behind.
    EXPECT_EQ(rebuilding->findChildren<QWidget *>().size(), 2) << "only the rebuilt children remain";
}

} // namespace
} // namespace nolk::test
