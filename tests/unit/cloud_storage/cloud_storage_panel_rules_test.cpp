/*
 * Checks the rules behind the cloud storage panel: how a reported share becomes a number and a
 * tone, how categories become bar weights, how pushed quota figures are read, and how a push or a
 * deletion is matched to what is already shown. The rules are called directly on hand-built
 * values. A pushed overview update reads its figures by the same gigabytes-or-bytes rule that the
 * quota parser is tested for. The cases share no state and can run in any order.
 */
#include "app/pages/settings/cloud/cloud_storage_views.h"
#include "app/providers/settings/cloud_storage_state.h"

#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Sets the three figures independently, so a case can pair a percentage with a use and a quota
// that do not agree with it; the other fields keep their defaults.
CloudStorageOverview cloudOverview(double usedPercent, double usedGb, double quotaGb)
{
    CloudStorageOverview overview;
    overview.usedPercent = usedPercent;
    overview.usedGb = usedGb;
    overview.totalGb = quotaGb;
    return overview;
}

TEST(CloudStoragePanelRulesTest, ThePercentageIsClampedAndTonedByWhatItShows)
{
    struct Case {
        double percent, usedGb, quotaGb;
        int shown;
        bool over;
        NolkProgressTone tone;
    };
    // The tone follows the rounded number: 59.4 shows 59 and is success, while 59.5 shows 60 and
    // is a warning. Being over is separate from that number, so 9.96 of 10 GB shows 100 without
    // being over. A quota of 0 with 0.5 GB in use shows 100 and is over.
    const Case cases[] = {
        {99.6, 9.96, 10, 100, false, NolkProgressTone::danger},
        {59.4, 5.94, 10, 59, false, NolkProgressTone::success},
        {59.5, 5.95, 10, 60, false, NolkProgressTone::warning},
        {79.4, 7.94, 10, 79, false, NolkProgressTone::warning},
        {80, 8, 10, 80, false, NolkProgressTone::danger},
        {250, 25, 10, 250, true, NolkProgressTone::danger},
        {2000000, 25, 10, 999999, true, NolkProgressTone::danger},
        {0, 0.5, 0, 100, true, NolkProgressTone::danger},
        {30.2, 0, 0, 30, false, NolkProgressTone::success},
        {-4, 0, 10, 0, false, NolkProgressTone::success},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.percent);
        const CloudStorageOverview overview = cloudOverview(c.percent, c.usedGb, c.quotaGb);
        EXPECT_EQ(overview.displayPercentRounded(), c.shown);
        EXPECT_EQ(overview.isOverQuota(), c.over);
        EXPECT_EQ(cloudStorageProgressTone(overview), c.tone);
        EXPECT_GE(overview.usageRatio(), 0);
        EXPECT_LE(overview.usageRatio(), 1);
    }
}

TEST(CloudStoragePanelRulesTest, TheBarWeighsInThousandthsWithAtLeastOneForAUsedCategory)
{
    const auto items = [](double a, double b, double c) {
        return QList<CloudUsageLegendItem> {{u"r"_s, a / 10, a, CloudUsageColorKey::recording},
                                            {u"d"_s, b / 10, b, CloudUsageColorKey::document},
                                            {u"o"_s, c / 10, c, CloudUsageColorKey::other}};
    };
    // 0.04 percent is 0.4 thousandths and would round away, so it is raised to 1; with 100 for the
    // second category the rest is 1000 - 101 = 899.
    EXPECT_EQ(cloudUsageBarWeights(items(0.04, 10, 0)), (CloudUsageBarWeights {{1, 100, 0}, 899}));
    EXPECT_EQ(cloudUsageBarWeights(items(20, 30, 50)), (CloudUsageBarWeights {{200, 300, 500}, 0}));
    EXPECT_EQ(cloudUsageBarWeights(items(0, 0, 0)).rest, 1000);
    // The two large shares alone come to 1200 thousandths, so the rest must stop at 0 and not turn
    // negative.
    const CloudUsageBarWeights over = cloudUsageBarWeights(items(60, 60, 0.01));
    EXPECT_EQ(over.rest, 0) << "weights of 1000 or more leave no rest";
}

TEST(CloudStoragePanelRulesTest, PushedQuotaFiguresAreGigabytesOrBytes)
{
    EXPECT_EQ(parseCloudQuotaGbFromSilentWire(QJsonValue(u"12.5"_s)), 12.5);
    EXPECT_EQ(parseCloudQuotaGbFromSilentWire(QJsonValue(u" 7 "_s)), 7.0);
    // Numbers above 10^6 are taken as bytes: 10737418240 / 1024^3 = 10.
    EXPECT_EQ(parseCloudQuotaGbFromSilentWire(QJsonValue(10737418240.0)), 10.0);
    EXPECT_EQ(parseCloudQuotaGbFromSilentWire(QJsonValue(1000000)), 1000000.0) << "10^6 itself is gigabytes";
    EXPECT_EQ(parseCloudQuotaGbFromSilentWire(QJsonValue(-3)), 0.0);
    // Input that is no number gives no value, unlike -3, which is a figure and is raised to 0.
    EXPECT_EQ(parseCloudQuotaGbFromSilentWire(QJsonValue(u"lots"_s)), std::nullopt);
    EXPECT_EQ(parseCloudQuotaGbFromSilentWire(QJsonValue()), std::nullopt);
    EXPECT_EQ(parseCloudQuotaGbFromSilentWire(QJsonValue(true)), std::nullopt);
}

TEST(CloudStoragePanelRulesTest, ADeletionMatchesByGroupOrByTheMeeting)
{
    CloudFileGroupItem item;
    item.groupId = u"g-1"_s;
    item.resourceId = u" m-1 "_s;
    EXPECT_TRUE(cloudFileGroupItemMatchesDeleteIds(item, u"g-1"_s, std::nullopt));
    EXPECT_TRUE(cloudFileGroupItemMatchesDeleteIds(item, std::nullopt, u"m-1"_s));
    EXPECT_FALSE(cloudFileGroupItemMatchesDeleteIds(item, u""_s, u""_s));
    EXPECT_FALSE(cloudFileGroupItemMatchesDeleteIds(item, std::nullopt, std::nullopt));
    EXPECT_FALSE(cloudFileGroupItemMatchesDeleteIds(item, u"g-2"_s, u"m-2"_s));
}

TEST(CloudStoragePanelRulesTest, APushedQuotaRebuildsTheFiguresAndKeepsTheRest)
{
    CloudStorageOverview current = cloudOverview(20, 2, 10);
    current.planCode = BillingPlanCode::pro;
    current.planLabel = u"Pro plan"_s;
    current.usageCategories = {{u"Recording 2 GB"_s, 2, 20, CloudUsageColorKey::recording}};
    // Without a figure under a known key there is nothing to rebuild, and the caller gets no
    // overview.
    EXPECT_FALSE(cloudStorageOverviewWithSilentCapacity(current, {}));
    EXPECT_FALSE(cloudStorageOverviewWithSilentCapacity(current, {{u"other"_s, 1}}));

    // 12 is small enough to be read as gigabytes despite its key; against the unchanged 10 GB it
    // gives 120 percent.
    const std::optional<CloudStorageOverview> full
        = cloudStorageOverviewWithSilentCapacity(current, {{u"usedBytes"_s, 12}});
    ASSERT_TRUE(full);
    EXPECT_DOUBLE_EQ(full->usedGb, 12);
    EXPECT_DOUBLE_EQ(full->totalGb, 10);
    EXPECT_DOUBLE_EQ(full->usedPercent, 120);
    EXPECT_TRUE(full->isFull);
    EXPECT_EQ(full->usedLabel, formatCloudUsedHeaderGb(12));
    EXPECT_EQ(full->usageCategories, current.usageCategories);

    // 53687091200 / 1024^3 = 50. The use stays at 2 GB, yet the share is not recomputed to 4
    // percent.
    const std::optional<CloudStorageOverview> bigger
        = cloudStorageOverviewWithSilentCapacity(current, {{u"totalBytes"_s, 53687091200.0}});
    ASSERT_TRUE(bigger);
    EXPECT_DOUBLE_EQ(bigger->totalGb, 50);
    EXPECT_DOUBLE_EQ(bigger->usedPercent, 20) << "the reported share stays";
    EXPECT_FALSE(bigger->isFull);
    EXPECT_EQ(bigger->capacityLabel, formatCloudCapacityLabelLtr(cloudStoragePlanLabel(BillingPlanCode::pro), 50));

    // Zero is a figure and not a missing one, so an overview comes back; a use equal to a quota of
    // 0 does not make it full.
    const std::optional<CloudStorageOverview> empty
        = cloudStorageOverviewWithSilentCapacity(cloudOverview(0, 0, 0), {{u"usedBytes"_s, 0}, {u"totalBytes"_s, 0}});
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->isFull);
}

} // namespace
} // namespace nolk::test
