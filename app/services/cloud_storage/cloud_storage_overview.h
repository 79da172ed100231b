#pragma once

#include "app/services/billing/billing_models.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

// The colour slot of a usage category in the legend and the bar.
enum class CloudUsageColorKey { recording, document, other };

// One usage category of the quota: its name with the used gigabytes, and its share.
struct CloudUsageLegendItem {
    QString label;
    double usedGb = 0;
    double percentOfQuota = 0; // never below 0
    CloudUsageColorKey colorKey = CloudUsageColorKey::other;

    friend bool operator==(const CloudUsageLegendItem &, const CloudUsageLegendItem &) = default;
};

// The private cloud's quota and use, merged from the summary and the capacity
// reads. All sizes are gigabytes as the backend sends them.
struct CloudStorageOverview {
    double usedGb = 0;
    double totalGb = 0;
    double usedPercent = 0; // never below 0, may exceed 100
    bool allowUpload = true;
    bool isFull = false;
    QString subscribeCode; // carried, not shown
    QString capacityLabel;
    QString usedLabel;
    std::optional<QString> planLabel;
    BillingPlanCode planCode = BillingPlanCode::free;
    bool isMaxPlan = false;
    QList<CloudUsageLegendItem> usageCategories; // recording, file, other

    // At or over the quota, or using space without a known quota.
    bool isOverQuota() const;
    // The percentage rounded: 0..100, or 100..999999 once the storage is over its quota.
    int displayPercentRounded() const;
    // The rounded percentage as a share of the bar, 0..1.
    double usageRatio() const;

    friend bool operator==(const CloudStorageOverview &, const CloudStorageOverview &) = default;
};

// A quota size: a whole number within 0.05 of one, else one decimal.
QString formatCloudQuotaGb(double gb);
// The large used number: as a quota size from 1 GB, else up to four decimals.
QString formatCloudUsedHeaderGb(double gb);
// "/ 20 GB", then " · " and the plan label when there is one.
QString formatCloudCapacityLabelLtr(const std::optional<QString> &planLabel, double totalGb);
// The widths of the bar's category segments as fractions of the whole bar:
// their shares of the quota (at most 100 in all), else their shares of the use.
QList<double> cloudUsageBarSegmentFractions(const QList<CloudUsageLegendItem> &items);
// The used percentage from the reported one, the use and the quota: computed
// when none was reported, at least 100 once the use reaches the quota, never
// below 0 and never capped above.
double cloudStorageUsedPercent(double reported, double usedGb, double totalGb);
// The paid plan's name; none for the free plan.
std::optional<QString> cloudStoragePlanLabel(BillingPlanCode planCode);

// The overview of the two reads (either may be missing); none when both are,
// and when an "allowUpload" is present but not a boolean.
std::optional<CloudStorageOverview> buildCloudStorageOverview(const std::optional<QJsonObject> &summary,
                                                              const std::optional<QJsonObject> &capacity);

// The quota side of the private cloud. Stateless; no call raises.
class CloudStorageOverviewRepository final {
public:
    static constexpr QStringView kStorageSummaryPath
        = u"/pellax-management/api/v0/private-cloud/space/home/storage-summary";

    // The content of an "OK" or "200" answer when it is a map.
    [[nodiscard]] QCoro::Task<std::optional<QJsonObject>> fetchStorageSummary() const;
    // The summary and the capacity, read together and merged; none when both
    // failed or the answer is unusable.
    [[nodiscard]] QCoro::Task<std::optional<CloudStorageOverview>> loadOverview(std::optional<QString> userId) const;
};

} // namespace nolk
