/*
 * Checks the fixed table behind the design system pages: its order and grouping, its inventory
 * totals, and its texts in two languages. The first two tests read the table as data, so adding,
 * moving or reclassifying an entry means updating the numbers here. The last test loads each
 * locale in turn and then collects the texts, because they depend on the locale that is current.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/dev/design_system/design_system_taxonomy.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

TEST(DesignSystemTaxonomyTest, HoldsTwentyFiveCategoriesInFiveContiguousGroups)
{
    const QList<DsCategory> &categories = dsTaxonomy();
    ASSERT_EQ(categories.size(), 25);
    QSet<QString> keys;
    for (qsizetype i = 0; i < categories.size(); ++i) {
        const DsCategory &category = categories.at(i);
        // The number is the position padded to two digits, counted from zero: index 5 gives "05".
        EXPECT_EQ(category.number, u"%1"_s.arg(i, 2, 10, QLatin1Char('0'))) << category.key.toStdString();
        EXPECT_FALSE(category.label.isEmpty());
        EXPECT_FALSE(category.title.isEmpty());
        EXPECT_FALSE(category.description.isEmpty());
        keys.insert(category.key);
        if (i > 0) {
            // A group value that never decreases means that no group can start again after another
            // has begun. This relies on the enum values following the display order.
            EXPECT_GE(int(category.group), int(categories.at(i - 1).group)) << "groups are contiguous";
        }
    }
    // Duplicate keys would collapse in the set and leave fewer than 25.
    EXPECT_EQ(keys.size(), 25);
    EXPECT_EQ(dsCategoryByKey(u"controls"_s).number, u"05"_s);
    EXPECT_EQ(dsCategoryByKey(u"controls"_s).group, DsGroup::foundations);
    EXPECT_EQ(dsCategoryByKey(u"layout"_s).group, DsGroup::interaction) << "the first of the second group";
    EXPECT_EQ(dsCategoryByKey(u"share-billing"_s).group, DsGroup::workflow);
    // An unknown key falls back to the overview category, so callers still get a valid reference.
    EXPECT_EQ(dsCategoryByKey(u"no-such-key"_s).key, u"overview"_s);
    // Only the number and separator are compared, since the rest of the heading is translated
    // text.
    EXPECT_EQ(dsGroupHeading(DsGroup::foundations).left(5), u"01 · "_s);
    EXPECT_EQ(dsGroupHeading(DsGroup::workflow).left(5), u"05 · "_s);
}

TEST(DesignSystemTaxonomyTest, CountsTheInventoryByCoverageAndKind)
{
    // Totals are gathered in two independent ways, by coverage through dsCoverageCounts and by
    // source through the items themselves.
    DsCoverageCounts all;
    QHash<QString, int> kinds;
    int entries = 0;
    for (const DsCategory &category : dsTaxonomy()) {
        const DsCoverageCounts counts = dsCoverageCounts(category);
        all.ready += counts.ready;
        all.calibrating += counts.calibrating;
        all.planned += counts.planned;
        for (const DsInventoryItem &item : category.inventory) {
            ++kinds[item.source];
            ++entries;
            EXPECT_FALSE(item.note.isEmpty()) << item.name.toStdString();
        }
    }
    // Both breakdowns must add up to this total: 82 + 18 + 50 = 150, and 79 + 30 + 19 + 12 + 10 =
    // 150. A new item therefore changes the total, one coverage count and one kind.
    EXPECT_EQ(entries, 150);
    EXPECT_EQ(all.ready, 82);
    EXPECT_EQ(all.calibrating, 18);
    EXPECT_EQ(all.planned, 50);
    EXPECT_EQ(
        kinds,
        (QHash<QString, int> {
            {u"pattern"_s, 79}, {u"component"_s, 30}, {u"token"_s, 19}, {u"primitive"_s, 12}, {u"workflow"_s, 10}}));

    EXPECT_TRUE(dsCategoryByKey(u"overview"_s).inventory.isEmpty());
    const DsCategory &timeTask = dsCategoryByKey(u"time-task"_s);
    ASSERT_EQ(timeTask.inventory.size(), 11);
    // Counts the items that are both tokens and still calibrating, which the per-category counts
    // cannot show: 7 of the 11 entries here.
    int calibratingTokens = 0;
    for (const DsInventoryItem &item : timeTask.inventory)
        calibratingTokens += item.coverage == DsCoverage::calibrating && item.source == u"token"_s ? 1 : 0;
    EXPECT_EQ(calibratingTokens, 7);
    EXPECT_EQ(timeTask.inventory.first().name, u"timeline.hourHeight"_s);
    const DsCoverageCounts colours = dsCoverageCounts(dsCategoryByKey(u"colors"_s));
    EXPECT_EQ(colours.ready, 3);
    EXPECT_EQ(colours.calibrating, 0);
    EXPECT_EQ(colours.planned, 0);
    EXPECT_EQ(dsCoverageName(DsCoverage::calibrating), u"CALIBRATING"_s);
}

// Every text of the catalogue's data comes from the catalogue in the current
// locale: none is left as a key name, en_US has no Chinese, and a note that
// points at a category names it by that category's label.
TEST(DesignSystemTaxonomyTest, TextsFollowTheLocale)
{
    // Covers the main block of Chinese characters only, so the middle dot in group headings does
    // not count as Chinese.
    const QRegularExpression han(u"[\u4e00-\u9fff]"_s);
    // The order matters: Chinese is loaded last, and the check after the loop reads a text in
    // whichever locale is still current.
    for (const auto &[locale, chinese] : {std::pair {UiLocale {u"en"_s, std::nullopt, u"US"_s}, false},
                                          std::pair {UiLocale {u"zh"_s, std::nullopt, u"CN"_s}, true}}) {
        ASSERT_TRUE(test::waitFor(S::load(locale)));
        // Mixes plain texts, one with an argument and a group heading, so that each way of looking
        // up a text is covered.
        QStringList texts {dsText(u"back"), dsText(u"inventoryTitle"), dsText(u"specimenText", {u"X"_s}),
                           dsGroupHeading(DsGroup::workflow)};
        for (const QJsonValue &role : dsDataList(u"typeRoles"))
            texts.append(role.toObject().value(u"label").toString());
        for (const DsCategory &category : dsTaxonomy()) {
            texts << category.label << category.title << category.description;
            for (const DsInventoryItem &item : category.inventory)
                texts.append(item.note);
        }
        for (const QString &text : texts) {
            EXPECT_FALSE(text.isEmpty());
            EXPECT_FALSE(text.startsWith(u"devCatalogue")) << text.toStdString();
            // There is no reverse check: a Chinese text without Chinese characters is accepted as
            // long as it is not empty or a bare key.
            if (!chinese) {
                EXPECT_FALSE(text.contains(han)) << text.toStdString();
            }
        }
        // The argument must appear in the finished text, so a translation that loses its
        // placeholder fails here.
        EXPECT_TRUE(dsText(u"specimenText", {u"X"_s}).contains(u"X"_s));
        const DsCategory &colors = dsCategoryByKey(u"colors"_s);
        // The label is read in the same locale as the note, so renaming the category in one
        // language must carry through to the note.
        EXPECT_TRUE(colors.inventory.first().note.contains(colors.label))
            << colors.inventory.first().note.toStdString();
    }
    EXPECT_EQ(dsText(u"back"), u"返回"_s);
}

} // namespace
} // namespace nolk::test
