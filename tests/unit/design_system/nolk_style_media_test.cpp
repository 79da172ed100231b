/*
 * Checks how the media entries of a style package become a background description: network address
 * or packaged asset, path, suggested cache name, fit and opacity. Most tests put a small dawn
 * package into the catalog and resolve it again. The catalog is shared by the whole process, so a
 * test that resolves has to install its own package first.
 */
#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/widgets/media/nolk_style_media.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Replaces whatever the catalog held with one dawn package. The argument is pasted in as the light
// semantic tree, so it must be a complete JSON object; broken JSON fails the ASSERT and nothing is
// installed. The dark tree stays empty.
void installDawnMedia(const QString &semanticJson)
{
    NolkDesignStyleCatalog::resetForTesting();
    const QString json = uR"({"_meta": {"stylePackId": "dawn-pack"},
        "schemes": {"light": {"semantic": %1}, "dark": {"semantic": {}}}})"_s.arg(semanticJson);
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    ASSERT_TRUE(doc.isObject());
    NolkDesignStyleCatalog::installForTesting(NolkDesignStylePackage::fromJson(NolkDesignStyleId::dawn, doc.object()));
}

TEST(NolkStyleMediaTest, NetworkEntryWithSpacesAndUpperCaseScheme)
{
    // Outer spaces are trimmed and the scheme is recognised in upper case, but the address keeps
    // its spelling. The cache name is the last path segment without the query: "/bg/Wave.jpg?s=1"
    // gives "Wave.jpg".
    installDawnMedia(uR"({"media": {"backgroundAsset": {"desktop": "  HTTPS://cdn.example.com/bg/Wave.jpg?s=1 "}}})"_s);
    const NolkStyleMedia media = resolveNolkStyleMedia(Brightness::Light, NolkThemeStyle::dawn);
    EXPECT_EQ(media.packId, u"dawn-pack"_s);
    ASSERT_TRUE(media.desktopBackground);
    EXPECT_EQ(*media.desktopBackground, u"HTTPS://cdn.example.com/bg/Wave.jpg?s=1"_s);
    EXPECT_TRUE(media.hasDesktopBackground());
    EXPECT_TRUE(media.isNetworkSource());
    EXPECT_FALSE(media.assetPath());
    EXPECT_EQ(media.suggestedCacheName(), u"Wave.jpg"_s);
    EXPECT_EQ(media.fit, NolkMediaFit::cover);
    EXPECT_DOUBLE_EQ(media.backgroundOpacity, 1.0);
}

TEST(NolkStyleMediaTest, AssetEntryFitAndOpacity)
{
    struct Case {
        const char *name;
        QString semantic;
        NolkMediaFit fit;
        qreal opacity;
    };
    // Opacity may be a number or numeric text and is not clamped, so 1.5 stays 1.5; a boolean
    // counts as missing and gives 1.0. A fit other than "contain" ends up as cover.
    const Case cases[] = {
        {"contain and numeric text", uR"({"media": {"backgroundAsset": {"desktop": "bg.png"}, "fitCover": "contain"},
              "compositing": {"contentStrong": "0.5"}})"_s,
         NolkMediaFit::contain, 0.5},
        {"other fit, number", uR"({"media": {"backgroundAsset": {"desktop": "bg.png"}, "fitCover": "fill"},
              "compositing": {"contentStrong": 1.5}})"_s,
         NolkMediaFit::cover, 1.5},
        {"no tokens", uR"({"media": {"backgroundAsset": {"desktop": "bg.png"}}})"_s, NolkMediaFit::cover, 1.0},
        {"not a number",
         uR"({"media": {"backgroundAsset": {"desktop": "bg.png"}}, "compositing": {"contentStrong": true}})"_s,
         NolkMediaFit::cover, 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        installDawnMedia(c.semantic);
        const NolkStyleMedia media = resolveNolkStyleMedia(Brightness::Light, NolkThemeStyle::dawn);
        EXPECT_FALSE(media.isNetworkSource());
        // The folder comes from the stylePackId in the package's _meta block, not from the style's
        // name.
        EXPECT_EQ(media.assetPath(), u"assets/theme_backgrounds/dawn-pack/bg.png"_s);
        EXPECT_EQ(media.suggestedCacheName(), u"bg.png"_s);
        EXPECT_EQ(media.fit, c.fit);
        EXPECT_DOUBLE_EQ(media.backgroundOpacity, c.opacity);
    }
}

TEST(NolkStyleMediaTest, MissingOrBlankEntriesGiveNoBackground)
{
    // No entry, a plain string where an object with "desktop" is needed, and a text of spaces all
    // count as no background. The cache name then falls back to a fixed one.
    const QString blanks[] = {
        uR"({})"_s,
        uR"({"media": {"backgroundAsset": "bg.png"}})"_s,
        uR"({"media": {"backgroundAsset": {"desktop": "   "}}})"_s,
    };
    for (const QString &semantic : blanks) {
        installDawnMedia(semantic);
        const NolkStyleMedia media = resolveNolkStyleMedia(Brightness::Light, NolkThemeStyle::dawn);
        EXPECT_FALSE(media.hasDesktopBackground());
        EXPECT_FALSE(media.assetPath());
        EXPECT_EQ(media.suggestedCacheName(), u"background.jpg"_s);
    }
    // The dark tree of the package has nothing either.
    EXPECT_FALSE(resolveNolkStyleMedia(Brightness::Dark, NolkThemeStyle::dawn).hasDesktopBackground());
}

TEST(NolkStyleMediaTest, UrlEndingInSlashSuggestsTheWholeUrl)
{
    NolkStyleMedia media;
    // The field is set directly, so the trimming seen here is done by suggestedCacheName() itself.
    // After the last slash nothing is left to use as a name, hence the whole address.
    media.desktopBackground = u" https://cdn.example.com/bg/ "_s;
    EXPECT_EQ(media.suggestedCacheName(), u"https://cdn.example.com/bg/"_s);
    NolkStyleMedia notLoaded;
    EXPECT_FALSE(notLoaded.hasDesktopBackground());
    EXPECT_TRUE(notLoaded.packId.isEmpty());
}

TEST(NolkStyleMediaTest, FitRects)
{
    // Cover takes the larger scale, 200/100 = 2, giving 200x200 centred at y = (100-200)/2 = -50.
    // Contain takes the smaller, 100/100 = 1, giving 100x100 centred at x = (200-100)/2 = 50.
    const QRectF box(0, 0, 200, 100);
    EXPECT_EQ(nolkMediaFitRect(QSizeF(100, 100), box, NolkMediaFit::cover), QRectF(0, -50, 200, 200));
    EXPECT_EQ(nolkMediaFitRect(QSizeF(100, 100), box, NolkMediaFit::contain), QRectF(50, 0, 100, 100));
}

} // namespace
} // namespace nolk::test
