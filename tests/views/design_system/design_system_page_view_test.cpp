/*
 * Checks the design system catalogue from the outside: tests open the page, click or call its
 * selectors, let it settle, then look up widgets by object name and compare them with the
 * taxonomy, palette and theme data. A change of category, style or brightness can replace the
 * section, so tests ask page->section() again after each settle() and don't hold on to its
 * widgets. One plain test covers the colour functions without a page. Counts and positions are
 * pinned on purpose, so adding an entry to the catalogue means updating the numbers here.
 */
#include "app/pages/dev/design_system/design_system_blocks.h"
#include "app/pages/dev/design_system/design_system_colors.h"
#include "app/pages/dev/design_system/design_system_page.h"
#include "app/pages/dev/design_system/design_system_taxonomy.h"
#include "app/pages/dev/design_system/design_system_typography.h"
#include "app/theme/design_style/nolk_style_resolver.h"
#include "app/widgets/base/nolk_chip.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_text.h"
#include "runtime/ui/navigator.h"
#include "tests/views/design_system/design_system_page_test_support.h"

#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

TEST_F(DesignSystemPageTest, OpensOnTheOverviewInClassicLightWithEveryCategoryListed)
{
    DesignSystemPage *page = openPage();
    EXPECT_EQ(m_navigator->currentName(), DesignSystemPage::kKey.toString());
    EXPECT_EQ(page->selectedKey(), u"overview"_s);
    EXPECT_EQ(page->previewedStyle(), NolkThemeStyle::classic);
    EXPECT_EQ(page->previewedBrightness(), Brightness::Light);
    int tiles = 0;
    for (const DsCategory &category : dsTaxonomy()) {
        auto *tile = find<NolkPressable>(u"ds-nav-"_s + category.key);
        ASSERT_TRUE(tile) << category.key.toStdString();
        ++tiles;
        // Reads the tile as a screen reader would: a button named by number and label, whose
        // selected state is set for the overview alone.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(tile);
        ASSERT_TRUE(accessible);
        EXPECT_EQ(accessible->role(), QAccessible::Button);
        EXPECT_EQ(accessible->text(QAccessible::Name), category.number + u' ' + category.label);
        EXPECT_EQ(accessible->state().selected, category.key == u"overview"_s);
        // Tests the bit and not equality, since policies such as Qt::StrongFocus contain TabFocus
        // along with other flags.
        EXPECT_TRUE(tile->focusPolicy() & Qt::TabFocus);
    }
    // The loop walks the taxonomy itself and would pass on a shortened list; the fixed total
    // catches that.
    EXPECT_EQ(tiles, 25);
    const QStringList sidebar = texts(find(u"ds-categories"_s));
    for (const DsGroup group :
         {DsGroup::foundations, DsGroup::interaction, DsGroup::structure, DsGroup::capability, DsGroup::workflow})
        EXPECT_EQ(sidebar.count(dsGroupHeading(group)), 1);
    auto *classic = find<NolkChip>(u"ds-theme-classic"_s);
    ASSERT_TRUE(classic);
    // An unset selected state counts as a failure: it falls back to false here, and to true where
    // a chip is expected to be unselected.
    EXPECT_TRUE(classic->semantics().selected.value_or(false));
    EXPECT_TRUE(texts(page->section()).contains(dsText(u"inventoryEmpty"))) << "the overview has no entries";

    QTest::mouseClick(find(u"ds-back"_s), Qt::LeftButton);
    settle();
    EXPECT_EQ(m_navigator->currentName(), u"home"_s);
}

TEST_F(DesignSystemPageTest, PreviewsAStyleInsideThePageOnly)
{
    DesignSystemPage *page = openPage();
    // A copy taken before the change, to compare the navigator's colours with afterwards.
    const NolkColors before = nolk(m_navigator);
    // The style goes through the chip and the brightness through the page's method, so both ways
    // of changing the preview are used.
    QTest::mouseClick(find(u"ds-theme-gold"_s), Qt::LeftButton);
    page->selectBrightness(Brightness::Dark);
    settle();
    EXPECT_EQ(page->previewedStyle(), NolkThemeStyle::gold);
    const NolkTheme *pageTheme = NolkThemeScope::of(page->section());
    ASSERT_TRUE(pageTheme);
    EXPECT_EQ(pageTheme->brightness(), Brightness::Dark);
    EXPECT_EQ(nolk(page->section()).backgroundChrome,
              NolkTheme::cached(Brightness::Dark, NolkThemeStyle::gold)->colors().backgroundChrome);
    EXPECT_EQ(nolk(m_navigator).backgroundChrome, before.backgroundChrome) << "the app keeps its own theme";
    // Compares pointers: the root must still have the very theme object the fixture installed, not
    // an equal one.
    EXPECT_EQ(NolkThemeScope::of(m_root.get()), m_theme.get());
    EXPECT_TRUE(find<NolkChip>(u"ds-theme-gold"_s)->semantics().selected.value_or(false));
    EXPECT_FALSE(find<NolkChip>(u"ds-theme-classic"_s)->semantics().selected.value_or(true));

    QTest::mouseClick(find(u"ds-back"_s), Qt::LeftButton);
    settle();
    EXPECT_EQ(NolkThemeScope::of(m_navigator->currentPage()), m_theme.get()) << "leaving leaves the app's theme";
}

TEST_F(DesignSystemPageTest, EveryChangeReplacesTheSectionAtTheTop)
{
    DesignSystemPage *page = openPage();
    page->selectCategory(u"time-task"_s);
    settle();
    EXPECT_EQ(page->section()->objectName(), u"ds-section-time-task-classic-light"_s);
    // The 11 cards agree with the coverage badges checked below: 2 ready, 7 calibrating and 2
    // planned.
    EXPECT_EQ(page->section()->findChildren<QWidget *>(u"ds-inventory-card"_s).size(), 11);
    // The generic section, for a key without a section of its own, counts the entries by coverage.
    std::unique_ptr<QWidget> generic(dsProductCategorySection(page, dsCategoryByKey(u"time-task"_s)));
    QStringList badges;
    for (const NolkBadge *badge : generic->findChild<QWidget *>(u"ds-coverage-badges"_s)->findChildren<NolkBadge *>())
        badges.append(badge->semantics().label);
    EXPECT_EQ(badges, (QStringList {u"2 READY"_s, u"7 CALIBRATING"_s, u"2 PLANNED"_s}));
    QScrollBar *bar = page->contentPane()->verticalScrollBar();
    // Without a scroll range the bar would sit at 0 anyway, and the checks for a return to the top
    // would prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    page->selectStyle(NolkThemeStyle::ink);
    settle();
    EXPECT_EQ(page->section()->objectName(), u"ds-section-time-task-ink-light"_s);
    EXPECT_EQ(bar->value(), 0);
    // Scrolls down again, so that the sidebar click has to reset the position too, as the style
    // change did.
    bar->setValue(bar->maximum());
    QTest::mouseClick(find(u"ds-nav-colors"_s), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->selectedKey(), u"colors"_s);
    EXPECT_EQ(page->section()->objectName(), u"ds-section-colors-ink-light"_s);
    EXPECT_EQ(bar->value(), 0);
}

// The alpha byte becomes a rounded percentage: 0x6B is 107, and 107 / 255 = 0.4196 gives 42%; 0x14
// is 20 and gives 8%. Full alpha leaves the percentage out, while zero alpha still writes 0%.
TEST(DesignSystemColorsTest, WritesHexByOpacity)
{
    struct Case {
        QRgb argb;
        QString text;
    };
    for (const Case &c : QList<Case> {{0xFFFAFAF9u, u"#FAFAF9"_s},
                                      {0x6B000000u, u"#000000 · 42%"_s},
                                      {0x00000000u, u"#000000 · 0%"_s},
                                      {0x1447776Fu, u"#47776F · 8%"_s},
                                      {0xFF0B8A6Du, u"#0B8A6D"_s}})
        EXPECT_EQ(dsHexText(c.argb), c.text);
    ASSERT_EQ(dsPalette().size(), 62);
    EXPECT_EQ(dsPalette().at(26).name, u"scrim"_s);
    EXPECT_EQ(dsPalette().at(26).argb, 0x6B000000u);
    const NolkColors colors = NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic)->colors();
    const QList<DsSwatch> swatches = dsSemanticSwatches(colors);
    ASSERT_EQ(swatches.size(), 49);
    EXPECT_EQ(swatches.first().name, u"background.transparent"_s);
    EXPECT_EQ(swatches.at(23).name, u"action.accentSoft"_s);
    // Ties a name to its colour at a position in the middle of the list, so a row inserted or
    // swapped ahead of it is noticed.
    EXPECT_EQ(swatches.at(23).argb, colors.actionAccentSoft.rgba());
    EXPECT_EQ(swatches.last().name, u"payment.alipay"_s);
}

TEST_F(DesignSystemPageTest, ShowsTheColoursOfBothBrightnessesWhateverThePagePreviews)
{
    DesignSystemPage *page = openPage();
    page->selectStyle(NolkThemeStyle::gold);
    page->selectCategory(u"colors"_s);
    settle();
    // Looks the section up on each call, so it can be used again after the section has been
    // replaced. It returns names as strings, which outlive the swatches. The key must exist, as
    // the block found is used without a check.
    const auto swatchesIn = [page](const QString &key) {
        QStringList names;
        for (const QWidget *swatch :
             page->section()->findChild<QWidget *>(key)->findChildren<QWidget *>(u"ds-swatch"_s))
            names.append(swatch->accessibleName());
        return names;
    };
    const QStringList light = swatchesIn(u"ds-light"_s);
    const QStringList dark = swatchesIn(u"ds-dark"_s);
    EXPECT_EQ(light.size(), 49);
    EXPECT_EQ(swatchesIn(u"ds-palette"_s).size(), 62);
    // value() gives an empty string when the list is too short, so the comparison fails cleanly
    // where at() would assert.
    EXPECT_EQ(swatchesIn(u"ds-palette"_s).value(1), u"palette.white #FFFFFF"_s);
    // The page previews light at this point, yet the dark block must already show gold's dark
    // colours.
    const NolkColors goldDark = NolkStyleResolver::resolve(Brightness::Dark, NolkThemeStyle::gold);
    EXPECT_TRUE(dark.contains(u"text.primary "_s + dsHexText(goldDark.textPrimary.rgba())));
    int current = 0;
    // Each style has a row, and the badge marks the previewed one. The sum confirms that gold was
    // among the styles walked.
    for (const NolkThemeStyle style : NolkThemeStyles::values()) {
        const QWidget *row = page->section()->findChild<QWidget *>(u"ds-axis-"_s + NolkThemeStyles::name(style));
        ASSERT_TRUE(row);
        const bool marked = !row->findChildren<NolkBadge *>().isEmpty();
        current += marked ? 1 : 0;
        EXPECT_EQ(marked, style == NolkThemeStyle::gold);
    }
    EXPECT_EQ(current, 1);

    page->selectBrightness(Brightness::Dark);
    settle();
    EXPECT_EQ(swatchesIn(u"ds-light"_s), light) << "the blocks keep their own brightness";
    EXPECT_EQ(swatchesIn(u"ds-dark"_s), dark);
}

// The values are read by position in one flat list: 0 to 15 come first, 16 to 19 are the four font
// weights, and seven more start at 20. Index 22 is thus the third of those seven.
TEST_F(DesignSystemPageTest, MeasuresTheTypeRolesOfThePreviewedTheme)
{
    DesignSystemPage *page = openPage();
    page->selectStyle(NolkThemeStyle::material3);
    page->selectCategory(u"typography"_s);
    settle();
    const NolkTypeScale scale = NolkTheme::cached(Brightness::Light, NolkThemeStyle::material3)->typeScale();
    QStringList values;
    for (const NolkMonoLabel *value : page->section()->findChildren<NolkMonoLabel *>(u"ds-scale-value"_s))
        values.append(value->text());
    // Guards the fixed positions below: at() on a shorter list would stop the whole run in a debug
    // build.
    ASSERT_GE(values.size(), 16 + 4 + 7);
    const QString page_ = dsTypeRoleLabel(u"headingPage"_s, scale);
    EXPECT_EQ(values.at(2), page_);
    // The expected label comes from the page's own helper, so its weight and rounded pixel size
    // are also checked against the scale directly.
    EXPECT_TRUE(page_.endsWith(u"px · "_s + QString::number(scale.headingPage.fontWeight))) << page_.toStdString();
    EXPECT_TRUE(page_.contains(QString::number(std::lround(*scale.headingPage.fontSize)) + u"px"_s));
    const QString rhythm = values.at(8);
    // Line height is written with two decimals, so 1.5 would read "1.50".
    EXPECT_TRUE(rhythm.endsWith(QString::number(*scale.bodyDefault.height, 'f', 2))) << rhythm.toStdString();
    EXPECT_EQ(values.mid(16, 4), (QStringList {u"400"_s, u"500"_s, u"600"_s, u"700"_s}));
    EXPECT_EQ(values.at(22), QString::number(scale.rhythmTight));
}

} // namespace
} // namespace nolk::test
