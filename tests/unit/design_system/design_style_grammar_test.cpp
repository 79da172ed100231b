/*
 * Pins down the small text grammars used by design packages: colours, box shadows, font weights,
 * letter spacing, font families and style identifiers. Most tests run a table of inputs through
 * one parser and compare the results. What matters most is how bad input ends: colours give no
 * value, shadows return the caller's fallback, and weights and style names return a default.
 * Matching is often case-sensitive, so many rows differ from a valid one only in case.
 */
#include "app/theme/design_style/nolk_design_style_grammar.h"
#include "app/theme/design_style/nolk_theme_style.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

struct ColorCase {
    const char *text;
    std::optional<quint32> argb; // none: does not parse
};

TEST(NolkCssColor, ParsesTheGrammarAndRejectsTheRest)
{
    // Expected values are alpha first, while eight-digit hex has alpha last: "#11223380" becomes
    // 0x80112233. In the function form, 0.5 * 255 = 127.5 rounds to 128, or 0x80, and 10.6 rounds
    // to 11, or 0x0B. A channel above 255 wraps instead of clamping, so 300 - 256 = 44, or 0x2C,
    // but an alpha of 2 is held at fully opaque. The function name ignores case; "transparent"
    // does not.
    const ColorCase cases[] {
        {"#abc", 0xFFAABBCC},
        {"#ABCDEF", 0xFFABCDEF},
        {"#11223380", 0x80112233},
        {"#abcd", std::nullopt},
        {"#abcde", std::nullopt},
        {"#ggg", std::nullopt},
        {"#12345g", std::nullopt},
        {"transparent", 0x00000000},
        {"  transparent  ", 0x00000000},
        {"Transparent", std::nullopt},
        {"RGBA(10, 20, 30, 0.5)", 0x800A141E},
        {"rgb(1,2,3)", 0xFF010203},
        {"rgb(1,2,3,0)", 0x00010203},
        {"rgba(1,2,3)", 0xFF010203},
        {"rgb(300, 0, 0)", 0xFF2C0000},
        {"rgb(10.6, 0, 0)", 0xFF0B0000},
        {"rgba(0,0,0,2)", 0xFF000000},
        {"rgb(1.2.3, 0, 0)", std::nullopt},
        {"red", std::nullopt},
        {"hsl(0, 50%, 50%)", std::nullopt},
        {"rgb(10%, 0, 0)", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const ColorCase &c : cases) {
        const auto parsed = parseNolkCssColor(QString::fromUtf8(c.text));
        // Stops the test on a mismatch, so the dereference below is reached only when there is a
        // parsed colour.
        ASSERT_EQ(parsed.has_value(), c.argb.has_value()) << c.text;
        if (c.argb) {
            EXPECT_EQ(parsed->rgba(), *c.argb) << c.text;
        }
    }
}

TEST(NolkCssColor, EightDigitAlphaIsThePairOver255)
{
    const auto color = parseNolkCssColor(u"#00000080"_s);
    ASSERT_TRUE(color);
    // 0x80 is 128, and 128 / 255 is about 0.502. The tolerance absorbs QColor's internal rounding
    // but is still tight enough to reject an alpha of exactly 0.5.
    EXPECT_NEAR(color->alphaF(), 128.0 / 255.0, 1e-3);
}

TEST(NolkBoxShadows, OneShadowOrTheFallback)
{
    // Its values match none of the inputs below, so a returned fallback cannot be mistaken for a
    // parsed shadow.
    const NolkShadowList fallback {NolkShadow {QColor(1, 2, 3), QPointF(0, 1), 5, 0}};
    const auto one = parseNolkBoxShadows(u"0px 4px 12px rgba(0,0,0,0.2)"_s, fallback);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].offset, QPointF(0, 4));
    EXPECT_EQ(one[0].blurRadius, 12);
    EXPECT_EQ(one[0].spread, 0);
    // 0.2 * 255 = 51.
    EXPECT_EQ(one[0].color.alpha(), 51);

    const auto negative = parseNolkBoxShadows(u" -1.5px 2px 0.5px #000 "_s, fallback);
    ASSERT_EQ(negative.size(), 1);
    EXPECT_EQ(negative[0].offset, QPointF(-1.5, 2));

    struct Case {
        const char *text;
        bool empty;
    };
    // "none" and blank text mean that no shadow is wanted, so they give an empty list, not the
    // fallback.
    for (const Case c : {Case {"none", true}, Case {"", true}, Case {"   ", true}}) {
        EXPECT_TRUE(parseNolkBoxShadows(QString::fromUtf8(c.text), fallback).isEmpty()) << c.text;
    }
    // Each text breaks one rule: a zero without px, a fourth length, an unknown colour, capital
    // NONE, a missing colour and capital PX.
    for (const char *text : {"0 4px 12px #000", "0px 4px 12px 2px #000", "0px 4px 12px notacolour", "NONE",
                             "0px 4px 12px", "0PX 4px 12px #000"}) {
        EXPECT_EQ(parseNolkBoxShadows(QString::fromUtf8(text), fallback), fallback) << text;
    }
}

TEST(NolkFontWeight, IntegersNamesAndEverythingElse)
{
    // Whole hundreds from 100 to 900 pass, and so do a few lower-case names. Everything else
    // becomes 400: 650 is not a whole hundred, 0 and 1000 are out of range, and "600.0" is not a
    // plain integer.
    const std::pair<const char *, int> cases[] {
        {"600", 600},      {"100", 100},   {"900", 900},   {"650", 400},   {"0", 400},       {"1000", 400},
        {"", 400},         {"bold", 700},  {"Bold", 400},  {"light", 300}, {"regular", 400}, {"medium", 500},
        {"semibold", 600}, {"heavy", 400}, {"600.0", 400}, {"null", 400},
    };
    for (const auto &[text, weight] : cases)
        EXPECT_EQ(parseNolkFontWeight(QString::fromUtf8(text)), weight) << text;
}

TEST(NolkLetterSpacing, EmFractionsAndPixels)
{
    struct Case {
        std::optional<double> value;
        std::optional<qreal> fontSize;
        std::optional<qreal> expected;
    };
    // A value strictly between -1 and 1 is a fraction of the font size: 0.02 * 14 = 0.28 and -0.5
    // * 20 = -10. From 1 upwards or -1 downwards it is already in pixels, so 2 stays 2 and -1
    // stays -1. A fraction without a font size is returned unchanged, and no value gives no
    // spacing.
    const Case cases[] {
        {0.02, 14, 0.28}, {0.5, std::nullopt, 0.5},         {-0.5, 20, -10}, {2, 14, 2}, {0, 14, 0},
        {-1, 14, -1},     {std::nullopt, 14, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto spacing = parseNolkLetterSpacing(c.value, c.fontSize);
        ASSERT_EQ(spacing.has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_NEAR(*spacing, *c.expected, 1e-9);
        }
    }
}

TEST(NolkFontFamily, ReferencesAndShippedFamilies)
{
    // There is no "data" entry, so a reference to it falls back to "interface"; with an empty map
    // the result is empty. Text that is not a reference passes through untouched.
    const QHash<QString, QString> withInterface {{u"interface"_s, u"Inter"_s}, {u"display"_s, u"Lobster, serif"_s}};
    EXPECT_EQ(resolveFamilyRef(u"$family.display"_s, withInterface), u"Lobster, serif"_s);
    EXPECT_EQ(resolveFamilyRef(u"$family.data"_s, withInterface), u"Inter"_s);
    EXPECT_EQ(resolveFamilyRef(u"$family.data"_s, {}), QString());
    EXPECT_EQ(resolveFamilyRef(u"Roboto, sans-serif"_s, withInterface), u"Roboto, sans-serif"_s);

    // The first family in the list that is shipped wins, after quotes and blanks are removed: 'SF
    // Pro' is skipped and "Roboto Flex" maps to Roboto. The flag only decides the last resort,
    // JetBrains Mono or Inter, so a listed Inter is kept even for a monospace request.
    const std::tuple<const char *, bool, const char *> cases[] {
        {"'SF Pro', \"Roboto Flex\", sans-serif", false, "Roboto"},
        {"Inter", true, "Inter"},
        {"Menlo, monospace", true, "JetBrains Mono"},
        {"Helvetica", false, "Inter"},
        {"", false, "Inter"},
        {"  ,  , Oswald", false, "Oswald"},
        {"inter", false, "Inter"}, // case matters: "inter" is not shipped
    };
    for (const auto &[list, mono, family] : cases)
        EXPECT_EQ(resolveBundledFontFamily(QString::fromUtf8(list), mono), QString::fromUtf8(family)) << list;
}

TEST(NolkThemeStyles, StoredAndOlderIdentifiers)
{
    // Codes, names and hyphenated ids are all accepted. "Material3" matches none of them in that
    // spelling and so ends at classic, the result for unknown text.
    const std::pair<const char *, NolkThemeStyle> names[] {
        {"GOLDGLASS", NolkThemeStyle::goldenLiquidGlass},
        {"nolkMinimal", NolkThemeStyle::classic},
        {"nolk-minimal", NolkThemeStyle::classic},
        {"M3", NolkThemeStyle::material3},
        {"Material3", NolkThemeStyle::classic},
        {"glass-morphism", NolkThemeStyle::glassMorphism},
        {"paper", NolkThemeStyle::paper},
        {"OST", NolkThemeStyle::ostrel},
        {"unknown", NolkThemeStyle::classic},
        {"", NolkThemeStyle::classic},
    };
    for (const auto &[text, style] : names)
        EXPECT_EQ(NolkThemeStyles::fromName(QString::fromUtf8(text)), style) << text;
    EXPECT_EQ(NolkThemeStyles::fromName(std::nullopt), NolkThemeStyle::classic);

    // Unlike fromName, this lookup gives no value for an unknown id, so a caller can tell it apart
    // from a real classic.
    EXPECT_EQ(NolkThemeStyles::fromDesignPackId(std::nullopt), std::nullopt);
    EXPECT_EQ(NolkThemeStyles::fromDesignPackId(u"GOLD"_s), std::nullopt);
    EXPECT_EQ(NolkThemeStyles::fromDesignPackId(u"goldenLiquidGlass"_s), NolkThemeStyle::goldenLiquidGlass);

    EXPECT_EQ(NolkDesignStyleIds::fromId(u"golden-liquid-glass"_s), NolkDesignStyleId::goldenLiquidGlass);
    EXPECT_EQ(NolkDesignStyleIds::fromId(u"glassMorphism"_s), NolkDesignStyleId::glassMorphism);
    EXPECT_EQ(NolkDesignStyleIds::fromId(u"nolkMinimal"_s), NolkDesignStyleId::classic);
    EXPECT_EQ(NolkDesignStyleIds::fromId(u"nothing"_s), NolkDesignStyleId::classic);
    EXPECT_EQ(NolkDesignStyleIds::assetPath(NolkDesignStyleId::goldenLiquidGlass),
              u"assets/design_styles/golden-liquid-glass.json"_s);

    // Fixing the count also keeps the loop below from passing on an empty list. Each style must
    // survive a round trip through its name and its code, and must share its id with its design
    // pack.
    ASSERT_EQ(NolkThemeStyles::values().size(), 10);
    for (const NolkThemeStyle style : NolkThemeStyles::values()) {
        EXPECT_EQ(NolkThemeStyles::fromName(NolkThemeStyles::name(style)), style);
        EXPECT_EQ(NolkThemeStyles::fromName(NolkThemeStyles::code(style)), style);
        EXPECT_EQ(NolkDesignStyleIds::id(NolkThemeStyles::designPack(style)), NolkThemeStyles::packId(style));
    }
}

} // namespace
} // namespace nolk::test
