/*
 * Checks how icons and spinners pick their colour, size and direction, mostly by rendering them
 * and looking at the pixels. A helper reduces an image to the set of colours painted, which the
 * tint, brand and asset tests then compare. Widgets passed to add() see the test theme, while
 * those built bare on the stack show the fallbacks. The asset path decides whether an icon is
 * mirrored or keeps its own colours.
 */
#include "app/theme/design_style/nolk_style_resolver.h"
#include "app/widgets/base/nolk_icon.h"
#include "tests/views/design_system/design_view_test_support.h"

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class IconViewTest : public DesignViewTest { };

// The colours of every pixel the icon paints (alpha above a threshold).
QSet<QRgb> paintedColours(const QImage &image)
{
    // Alpha is forced to full before storing, so a nearly opaque pixel such as 0xE0128040 counts
    // as 0xFF128040 and can be matched against an opaque colour. Fainter edge pixels are left out,
    // as their colour is less exact.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) > 200)
                colours.insert(p | 0xFF000000u);
        }
    }
    return colours;
}

TEST_F(IconViewTest, AssetRules)
{
    // Mirroring goes by exact file name, including case: back.svg mirrors and Back.svg does not.
    EXPECT_TRUE(NolkIcons::mirrorsInRtl(u"assets/icons/nolk/back.svg"_s));
    EXPECT_TRUE(NolkIcons::mirrorsInRtl(u"assets/icons/nolk/editor-outdent.svg"_s));
    EXPECT_FALSE(NolkIcons::mirrorsInRtl(u"assets/icons/nolk/close.svg"_s));
    EXPECT_FALSE(NolkIcons::mirrorsInRtl(u"assets/icons/nolk/Back.svg"_s));
    // The brand- prefix counts only together with the icon folder; the bare file name is refused.
    EXPECT_TRUE(NolkIcons::isBrandAsset(u"assets/icons/nolk/brand-google-drive.svg"_s));
    EXPECT_FALSE(NolkIcons::isBrandAsset(u"assets/icons/nolk/device-earbuds.svg"_s));
    EXPECT_FALSE(NolkIcons::isBrandAsset(u"brand-google.svg"_s));
}

TEST_F(IconViewTest, MonochromeIconsTakeTheTint)
{
    auto *icon = add(new NolkIcon(NolkIcons::check));
    icon->setIconSize(24);
    icon->setColor(QColor(0x12, 0x80, 0x40));
    icon->adjustSize();
    const QSet<QRgb> colours = paintedColours(render(icon));
    // An icon that painted nothing would pass the loop below without a single check, so this has
    // to stop the test first.
    ASSERT_FALSE(colours.isEmpty());
    // Every painted pixel is the tint (give or take the rounding of partly covered pixels).
    for (const QRgb c : colours) {
        EXPECT_NEAR(qRed(c), 0x12, 2);
        EXPECT_NEAR(qGreen(c), 0x80, 2);
        EXPECT_NEAR(qBlue(c), 0x40, 2);
    }
}

TEST_F(IconViewTest, BrandIconsKeepTheirColours)
{
    auto *brand = add(new NolkIcon(u"assets/icons/nolk/brand-slack.svg"_s));
    brand->setIconSize(24);
    brand->setColor(QColor(0x12, 0x80, 0x40));
    brand->adjustSize();
    // A colour was set just above, yet a brand asset reports none, meaning that no tint is
    // applied.
    EXPECT_EQ(brand->effectiveColor(), std::nullopt);
    const QSet<QRgb> colours = paintedColours(render(brand));
    // This is the requested tint written as an opaque pixel, the form in which paintedColours()
    // stores it.
    EXPECT_FALSE(colours.contains(0xFF128040u));
    EXPECT_TRUE(colours.contains(0xFFFFFFFFu)) << "the mark's own white glyph";
}

TEST_F(IconViewTest, MirrorsInRightToLeft)
{
    auto *back = add(new NolkIcon(NolkIcons::back));
    back->setIconSize(24);
    back->adjustSize();
    const QImage ltr = render(back);
    ASSERT_EQ(back->width(), 24);
    back->setLayoutDirection(Qt::RightToLeft);
    EXPECT_TRUE(back->mirrored());
    const QImage rtl = render(back);
    // Makes sure the glyph is not symmetric; otherwise the flip check below would also hold for an
    // icon that never mirrored.
    EXPECT_NE(rtl, ltr);
    EXPECT_EQ(rtl, ltr.mirrored(true, false)) << "flipped horizontally";

    auto *close = add(new NolkIcon(NolkIcons::close));
    close->setLayoutDirection(Qt::RightToLeft);
    EXPECT_FALSE(close->mirrored());
    // An explicit setting overrides the rule taken from the path in both directions: close now
    // mirrors, and back stops doing so although its layout is still right to left.
    close->setMatchTextDirection(true);
    EXPECT_TRUE(close->mirrored());
    back->setMatchTextDirection(false);
    EXPECT_FALSE(back->mirrored());
}

TEST_F(IconViewTest, SizeColourAndSemanticsDefaults)
{
    auto *themed = add(new NolkIcon(NolkIcons::check));
    EXPECT_EQ(themed->edge(), 20) << "the theme's icon size";
    EXPECT_EQ(themed->effectiveColor(), colors().textPrimary);

    // Without a parent there is no theme to ask: the size still falls back to 20, but the colour
    // stays unset.
    NolkIcon bare(NolkIcons::check);
    EXPECT_EQ(bare.edge(), 20);
    EXPECT_EQ(bare.effectiveColor(), std::nullopt);
    EXPECT_EQ(bare.sizeHint(), QSize(20, 20));

    EXPECT_TRUE(accessible(themed)->state().invisible) << "unlabelled icons stay out of the tree";
    themed->setSemanticLabel(u"完成"_s);
    EXPECT_FALSE(accessible(themed)->state().invisible);
    EXPECT_EQ(accessible(themed)->text(QAccessible::Name), u"完成"_s);
    EXPECT_EQ(accessible(themed)->role(), QAccessible::Graphic);
}

TEST_F(IconViewTest, Spinner)
{
    auto *spinner = add(new NolkSpinner);
    EXPECT_EQ(spinner->edge(), 16);
    EXPECT_TRUE(spinner->isRunning());
    EXPECT_EQ(spinner->effectiveColor(), colors().textPrimary);
    spinner->setColor(QColor(Qt::red));
    EXPECT_EQ(spinner->effectiveColor(), QColor(Qt::red));
    EXPECT_DOUBLE_EQ(NolkSpinner::strokeWidth(24), 1.8);
    EXPECT_NEAR(NolkSpinner::ringRadius(24), 7.1, 1e-9);

    // Unlike a bare icon, a bare spinner always has a colour, falling back to the light classic
    // theme's text colour.
    NolkSpinner bare;
    EXPECT_EQ(bare.effectiveColor(), NolkStyleResolver::resolve(Brightness::Light, NolkThemeStyle::classic).textPrimary)
        << "without an icon theme colour: textPrimary";
}

TEST_F(IconViewTest, EveryNamedIconRenders)
{
    const QStringList names {
        u"back"_s,          u"chevron-right"_s,  u"send-left"_s,  u"send-right"_s, u"sidebar-collapse"_s,
        u"editor-indent"_s, u"editor-outdent"_s, u"check"_s,      u"close"_s,      u"warning"_s,
        u"brand-google"_s,  u"brand-zoom"_s,     u"brand-wecom"_s};
    for (const QString &name : names) {
        const QString path = u"assets/icons/nolk/"_s + name + u".svg"_s;
        QImage image(24, 24, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so it is cleared first; leftovers could otherwise
        // pass for a painted icon.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        NolkIcon::paint(painter, QRectF(0, 0, 24, 24), path, QColor(Qt::black), false);
        // Painting has to be finished before the image is read.
        painter.end();
        EXPECT_FALSE(paintedColours(image).isEmpty()) << path.toStdString();
    }
}

} // namespace
} // namespace nolk::test
