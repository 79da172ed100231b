/*
 * Builds style packages from inline JSON and checks what their lookups return for each brightness
 * scheme. Colours and numbers are found by dotted path, while type roles combine the role's own
 * entry with the family map. Values of the wrong type come back as absent or as a default, not as
 * an error. The last test covers the fallback font lists that type styles carry, and how they are
 * reordered for Japanese.
 */
#include "app/theme/design_style/nolk_design_style_package.h"
#include "app/theme/design_style/nolk_font_fallbacks.h"

#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

NolkDesignStylePackage packageOf(const char *json, NolkDesignStyleId id = NolkDesignStyleId::dawn)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json));
    // EXPECT is used because ASSERT can only return from a void function; this one has to return a
    // package.
    EXPECT_TRUE(doc.isObject()) << json;
    return NolkDesignStylePackage::fromJson(id, doc.object());
}

TEST(NolkDesignStylePackage, ReadsSchemesFamilyAndMeta)
{
    // The light "semantic" is an array where an object is expected, so it reads as empty and the
    // light colour lookup finds nothing. The numeric pack id 7 is turned into text.
    const auto p = packageOf(R"J({
        "_meta": {"stylePackId": 7},
        "family": {"interface": "Roboto"},
        "schemes": {
            "light": {"semantic": []},
            "dark": {"semantic": {"color": {"text": {"primary": "#101010"}}}},
            "family": {"interface": "Roboto, sans-serif", "data": "JetBrains Mono", "n": 3}
        }})J");
    EXPECT_EQ(p.stylePackId(), u"7"_s);
    EXPECT_TRUE(p.lightSemantic().isEmpty());
    EXPECT_EQ(p.resolveColor(u"color.text.primary"_s, BrightnessScheme::dark)->rgba(), 0xFF101010u);
    EXPECT_FALSE(p.resolveColor(u"color.text.primary"_s, BrightnessScheme::light));
    // Only the family map inside "schemes" counts, every value in its text form.
    EXPECT_EQ(p.family().value(u"interface"_s), u"Roboto, sans-serif"_s);
    EXPECT_EQ(p.family().value(u"n"_s), u"3"_s);
}

TEST(NolkDesignStylePackage, MetaFallsBackToTheId)
{
    // A "_meta" that is not an object, a null id and a missing "_meta" all fall back to the
    // package's own id, in its hyphenated form.
    EXPECT_EQ(packageOf(R"J({"_meta": "x"})J").stylePackId(), u"dawn"_s);
    EXPECT_EQ(packageOf(R"J({"_meta": {"stylePackId": null}})J").stylePackId(), u"dawn"_s);
    EXPECT_EQ(packageOf(R"J({})J", NolkDesignStyleId::glassMorphism).stylePackId(), u"glass-morphism"_s);
    EXPECT_EQ(packageOf(R"J({"_meta": {"stylePackId": "custom"}})J").stylePackId(), u"custom"_s);
}

TEST(NolkDesignStylePackage, PresentationIsByIdNotByFile)
{
    EXPECT_TRUE(packageOf("{}", NolkDesignStyleId::goldenLiquidGlass).presentation().isLiquidGlass());
    EXPECT_TRUE(packageOf("{}", NolkDesignStyleId::glassMorphism).presentation().isLiquidGlass());
    // A "presentation" entry in the JSON has no effect; only the id passed in decides.
    EXPECT_FALSE(
        packageOf(R"J({"presentation": "liquidGlass"})J", NolkDesignStyleId::gold).presentation().isLiquidGlass());
}

TEST(NolkDesignStylePackage, WalksDottedPaths)
{
    // Mixes usable values with near misses. The text "14" counts as a number, but "14px" and true
    // do not. For colours, the number 12 and an object are refused, and "#EEE" expands to
    // 0xFFEEEEEE.
    const auto p = packageOf(R"J({"schemes": {"light": {"semantic": {
        "space": {"insetControl": "14", "insetCard": "14px", "pageGutter": 22, "none": true},
        "color": {"background": {"canvas": 12, "surface": {"x": 1}, "subtle": "#EEE"}},
        "a.b": {"c": 1}}}}})J");
    const auto light = BrightnessScheme::light;
    EXPECT_EQ(p.resolveDouble(u"space.insetControl"_s, light), 14.0);
    EXPECT_EQ(p.resolveDouble(u"space.insetCard"_s, light), std::nullopt);
    EXPECT_EQ(p.resolveDouble(u"space.pageGutter"_s, light), 22.0);
    EXPECT_EQ(p.resolveDouble(u"space.none"_s, light), std::nullopt);
    EXPECT_TRUE(p.semanticAt(u"color.background"_s, light).isObject());
    // "canvas" is a number, so stepping below it ends the walk with an undefined value.
    EXPECT_TRUE(p.semanticAt(u"color.background.canvas.deeper"_s, light).isUndefined());
    // The path is split at every dot, so it looks for "a" first and cannot reach a key that itself
    // contains a dot.
    EXPECT_TRUE(p.semanticAt(u"a.b.c"_s, light).isUndefined());
    EXPECT_FALSE(p.resolveColor(u"color.background.canvas"_s, light));
    EXPECT_FALSE(p.resolveColor(u"color.background.surface"_s, light));
    EXPECT_EQ(p.resolveColor(u"color.background.subtle"_s, light)->rgba(), 0xFFEEEEEEu);
}

TEST(NolkDesignStylePackage, TypeRolesReplaceTheBuiltInRoleWhole)
{
    const auto p = packageOf(R"J({"schemes": {
        "family": {"interface": "'SF Pro', Roboto", "display": "Lobster"},
        "light": {"semantic": {"type": {
            "bodyDefault": {"fontSize": 15},
            "headingHero": {"fontSize": 20, "lineHeight": 30, "fontWeight": "bold", "letterSpacing": 0.05,
                            "fontFamily": "$family.display"},
            "dataValue": {"fontSize": 12, "fontFamily": "$family.data", "fontWeight": 500},
            "uiLabel": "not an object"}}}}})J");
    const auto light = BrightnessScheme::light;
    // Only the size is given in the JSON. The weight becomes the default 400, and height and
    // letter spacing stay unset instead of being filled from a built-in role. The family comes
    // from "interface", where 'SF Pro' is not shipped and Roboto is.
    const auto body = p.resolveTypeStyle(u"bodyDefault"_s, light);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->fontSize, 15.0);
    EXPECT_EQ(body->fontWeight, 400);
    EXPECT_EQ(body->height, std::nullopt);
    EXPECT_EQ(body->letterSpacing, std::nullopt);
    EXPECT_EQ(body->fontFamily, u"Roboto"_s);
    EXPECT_EQ(body->fontFamilyFallback, NolkFontFallbacks::ui());

    const auto hero = p.resolveTypeStyle(u"headingHero"_s, light);
    ASSERT_TRUE(hero);
    EXPECT_EQ(hero->fontWeight, 700);
    // The line height is stored as a multiple of the font size: 30 / 20 = 1.5.
    EXPECT_DOUBLE_EQ(*hero->height, 1.5);
    // 0.05 is a fraction of the font size, so 0.05 * 20 = 1.0.
    EXPECT_DOUBLE_EQ(*hero->letterSpacing, 1.0);
    EXPECT_EQ(hero->fontFamily, u"Lobster"_s);

    // A data role without a data family resolves through the interface entry but stays monospace.
    const auto data = p.resolveTypeStyle(u"dataValue"_s, light);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->fontFamily, u"Roboto"_s);
    EXPECT_EQ(data->fontFamilyFallback, NolkFontFallbacks::mono());
    EXPECT_EQ(data->fontWeight, 500);

    // A role that is not an object gives no style, and neither does a role that the scheme lacks,
    // as with dark here.
    EXPECT_FALSE(p.resolveTypeStyle(u"uiLabel"_s, light));
    EXPECT_FALSE(p.resolveTypeStyle(u"bodyDefault"_s, BrightnessScheme::dark));
}

TEST(NolkDesignStylePackage, MonospaceRoleWithoutShippedFamilyIsJetBrainsMono)
{
    // The missing data family resolves to "interface", but Helvetica is not shipped. The role is
    // monospace, so the last resort is JetBrains Mono; in the test above, Roboto was shipped and
    // therefore kept.
    const auto p = packageOf(R"J({"schemes": {"family": {"interface": "Helvetica"},
        "light": {"semantic": {"type": {"dataPrice": {"fontFamily": "$family.data"}}}}}})J");
    EXPECT_EQ(p.resolveTypeStyle(u"dataPrice"_s, BrightnessScheme::light)->fontFamily, u"JetBrains Mono"_s);
    EXPECT_EQ(p.resolvePrimaryFontFamily(true), u"JetBrains Mono"_s);
    EXPECT_EQ(p.resolvePrimaryFontFamily(false), u"Inter"_s);
}

TEST(NolkFontFallbacks, JapaneseAsksForJapaneseGlyphFormsFirst)
{
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    // Both lists go through the same checks, and the size check at the end allows for their
    // different contents.
    for (const QStringList &list : {NolkFontFallbacks::ui(), NolkFontFallbacks::mono()}) {
        const QStringList ordered = NolkFontFallbacks::forLocale(list, japanese);
        const qsizetype jp = ordered.indexOf(u"Noto Sans CJK JP"_s);
        // indexOf gives -1 when the family is missing, which would make every comparison below
        // pass.
        ASSERT_GE(jp, 0);
        for (const QString &other : {u"PingFang SC"_s, u"Noto Sans CJK SC"_s, u"Noto Sans Mono CJK SC"_s}) {
            // Not every list holds all three Chinese families, and an absent one has no position
            // to compare with.
            if (ordered.contains(other)) {
                EXPECT_LT(jp, ordered.indexOf(other)) << other.toStdString();
            }
        }
        EXPECT_EQ(ordered.count(u"Noto Sans CJK JP"_s), 1);
        // The Japanese family adds one entry only if it was not already listed; otherwise it is
        // moved, not repeated. A list with the monospace Chinese family grows by one more.
        EXPECT_EQ(ordered.size(),
                  list.size() + (list.contains(u"Noto Sans CJK JP"_s) ? 0 : 1)
                      + (list.contains(u"Noto Sans Mono CJK SC"_s) ? 1 : 0));
    }
    // Other locales keep the list as it is, Chinese first.
    EXPECT_EQ(NolkFontFallbacks::forLocale(NolkFontFallbacks::ui(), QLocale(QLocale::Indonesian)),
              NolkFontFallbacks::ui());
    // With no Chinese family to go in front of, the Japanese one is appended.
    EXPECT_EQ(NolkFontFallbacks::forLocale({u"Inter"_s}, japanese), (QStringList {u"Inter"_s, u"Noto Sans CJK JP"_s}));
}

} // namespace
} // namespace nolk::test
