/*
 * Merges two backend answers, the storage summary and the capacity info, into one overview of
 * numbers, labels and legend rows. loadOverview reads both and passes them to
 * buildCloudStorageOverview, which can work with either one alone. The builder fills the fields in
 * a fixed order: the percent needs used and total, the full flag needs the percent and the upload
 * flag, and the capacity label needs the plan label. The number formatting and the bar fractions
 * depend only on their arguments, and nothing is kept between calls.
 */
#include "app/services/cloud_storage/cloud_storage_overview.h"

#include "app/common/text/json_text_form.h"
#include "app/generated/l10n/l10n.h"
#include "app/network/http/api_http_json.h"
#include "app/services/settings/cloud_storage_repository.h"
#include "runtime/log/log.h"

#include <QtCore/QHash>
#include <QtCore/QJsonArray>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kCloudStorageOverviewTag = u"CloudStorage";

// A number, or a decimal text; none for anything else and for what is not finite.
std::optional<double> cloudOverviewNumber(const QJsonValue &value)
{
    double number = 0;
    if (value.isDouble()) {
        number = value.toDouble();
    } else if (value.isString()) {
        bool ok = false;
        number = value.toString().trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

bool cloudOverviewPresent(const QJsonValue &value)
{
    return !value.isUndefined() && !value.isNull();
}

// The key's value from the first map that has it.
QJsonValue cloudOverviewFirst(QStringView key, const std::optional<QJsonObject> &first,
                              const std::optional<QJsonObject> &second)
{
    if (first && cloudOverviewPresent(first->value(key)))
        return first->value(key);
    if (second && cloudOverviewPresent(second->value(key)))
        return second->value(key);
    // A default QJsonValue is null, so cloudOverviewPresent reports it as absent.
    return {};
}

// Unlike cloudOverviewFirst, this falls back on an unreadable value too: "n/a" in the summary and
// 5 in the capacity give 5. A summary value of 0 is a number and ends the search. With no number
// in either map the result is 0.
double cloudOverviewNumberOf(QStringView key, const std::optional<QJsonObject> &summary,
                             const std::optional<QJsonObject> &capacity)
{
    const std::optional<double> fromSummary = summary ? cloudOverviewNumber(summary->value(key)) : std::nullopt;
    if (fromSummary)
        return *fromSummary;
    const std::optional<double> fromCapacity = capacity ? cloudOverviewNumber(capacity->value(key)) : std::nullopt;
    return fromCapacity.value_or(0);
}

// The shortest decimal text of a real, with ".0" when it is whole.
QString cloudOverviewRealText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // A text with a point or an exponent is left alone: 12 becomes "12.0", while 0.5 and 1e+20
    // stay as they are.
    if (!text.contains(u'.') && !text.contains(u'e') && std::isfinite(value))
        text += u".0"_s;
    return text;
}

// The used text of a category as the backend wrote it.
QString cloudOverviewUsedText(const QJsonValue &raw, double usedGb)
{
    // A text is shown as sent, with its own digits: "3.50" stays "3.50", and it need not be a
    // number.
    if (raw.isString()) {
        const QString text = raw.toString().trimmed();
        return text.isEmpty() ? u"0"_s : text;
    }
    // Zero is written "0", without the ".0" that cloudOverviewRealText would add; 3 gives "3.0".
    if (raw.isDouble())
        return raw.toDouble() == 0 ? u"0"_s : cloudOverviewRealText(raw.toDouble());
    return usedGb == 0 ? u"0"_s : cloudOverviewRealText(usedGb);
}

enum class CloudOverviewCategory { recording, file, other };

// Expects a trimmed, lower-cased key. An unknown key gives none, so its entry is dropped and not
// counted under `other`.
std::optional<CloudOverviewCategory> cloudOverviewCategory(const QString &key)
{
    if (key == u"recording"_s || key == u"audio"_s || key == u"meeting"_s)
        return CloudOverviewCategory::recording;
    if (key == u"file"_s || key == u"files"_s || key == u"document"_s)
        return CloudOverviewCategory::file;
    if (key == u"other"_s)
        return CloudOverviewCategory::other;
    return std::nullopt;
}

QList<CloudUsageLegendItem> cloudOverviewLegend(const std::optional<QJsonObject> &summary)
{
    // Several backend names share one category, and entries are replaced, not summed: with "audio"
    // and then "meeting", only the "meeting" entry is kept for recording.
    QHash<CloudOverviewCategory, QJsonObject> byCategory;
    if (summary) {
        for (const QJsonValue &element : summary->value(u"usageCategories").toArray()) {
            if (!element.isObject())
                continue;
            const QJsonObject entry = element.toObject();
            const QString key = jsonTextOrEmpty(entry.value(u"category")).trimmed().toLower();
            if (const std::optional<CloudOverviewCategory> category = cloudOverviewCategory(key))
                byCategory.insert(*category, entry); // a later entry wins
        }
    }
    const S &texts = S::current();
    // The order here is the order of the legend rows, and each slot yields one row, so the result
    // has three items even without a summary.
    const struct {
        CloudOverviewCategory category;
        QString name;
        CloudUsageColorKey colour;
    } slots[] = {
        {CloudOverviewCategory::recording, texts.settingsCloudFilterRecording(), CloudUsageColorKey::recording},
        {CloudOverviewCategory::file, texts.settingsCloudFilterFile(), CloudUsageColorKey::document},
        {CloudOverviewCategory::other, texts.commonOther(), CloudUsageColorKey::other},
    };
    QList<CloudUsageLegendItem> items;
    for (const auto &slot : slots) {
        // A category the backend did not send gives an empty object, whose values read as
        // undefined; the row then shows "0 GB" and a percent of 0.
        const QJsonObject entry = byCategory.value(slot.category);
        const QJsonValue rawUsed = entry.value(u"usedGb");
        CloudUsageLegendItem item;
        item.usedGb = cloudOverviewNumber(rawUsed).value_or(0);
        item.percentOfQuota = std::max(0.0, cloudOverviewNumber(entry.value(u"percentOfQuota")).value_or(0));
        item.colorKey = slot.colour;
        item.label = slot.name + u' ' + cloudOverviewUsedText(rawUsed, item.usedGb) + u" GB"_s;
        items.append(std::move(item));
    }
    return items;
}

// Reads usedGb, totalGb, usedPercent and allowUpload from the overview, so the builder must set
// these four before calling it.
bool cloudOverviewIsFull(const CloudStorageOverview &overview, const std::optional<QJsonObject> &capacity)
{
    const double used = overview.usedGb;
    const double total = overview.totalGb;
    // With neither usage nor quota known the storage is not called full, even when uploads are
    // refused.
    if (!(used > 0) && !(total > 0))
        return false;
    const QJsonValue full = capacity ? capacity->value(u"full") : QJsonValue();
    // One sign is enough. The backend's "full" counts only as a boolean true, so the text "true"
    // is ignored. Usage without a quota, such as 2 of 0, is full as well.
    return (full.isBool() && full.toBool()) || !overview.allowUpload || overview.usedPercent >= 100
        || (total > 0 && used >= total) || (total <= 0 && used > 0);
}

} // namespace

bool CloudStorageOverview::isOverQuota() const
{
    // Usage with no quota counts as over, and so does usage that just reaches the quota: 20 of 20
    // is over, 0 of 0 at 0 percent is not.
    return usedPercent >= 100 || (totalGb <= 0 && usedGb > 0) || (totalGb > 0 && usedGb >= totalGb);
}

int CloudStorageOverview::displayPercentRounded() const
{
    const double rounded = std::round(usedPercent);
    // Over quota, the shown figure never falls below 100, even if the percent says 99.2 while used
    // has reached the total. The upper bound keeps the value within int's range for the cast.
    if (isOverQuota())
        return int(std::clamp(rounded, 100.0, 999999.0));
    // Rounding can show 100 before the quota is reached: 99.6 gives 100.
    return int(std::clamp(rounded, 0.0, 100.0));
}

double CloudStorageOverview::usageRatio() const
{
    // Built on the rounded percent so that it agrees with the number shown: 33.4 gives 33 and then
    // 0.33, and 250 is capped at 1.
    return std::clamp(displayPercentRounded() / 100.0, 0.0, 1.0);
}

QString formatCloudQuotaGb(double gb)
{
    // Written as a negated comparison so that NaN, for which every ordering test is false, also
    // gives "0".
    if (!(gb > 0) || !std::isfinite(gb))
        return u"0"_s;
    const double whole = std::round(gb); // halves away from zero
    // A value this close to a whole number drops its decimal: 49.96 gives "50" where one decimal
    // would give "50.0", while 49.9 stays "49.9".
    if (std::abs(gb - whole) < 0.05)
        return QString::number(whole, 'f', 0);
    return QString::number(gb, 'f', 1);
}

QString formatCloudUsedHeaderGb(double gb)
{
    if (!(gb > 0) || !std::isfinite(gb))
        return u"0"_s;
    if (gb >= 1)
        return formatCloudQuotaGb(gb);
    // Below 1 GB one decimal would hide small usage, so four are kept and the trailing zeros cut:
    // 0.25 goes from "0.2500" to "0.25".
    QString text = QString::number(gb, 'f', 4);
    while (text.endsWith(u'0'))
        text.chop(1);
    // Left over when all decimals were zero: 0.00001 gives "0.0000", then "0.", then "0". The
    // point stops the loop above before it can eat the zero in front.
    if (text.endsWith(u'.'))
        text.chop(1);
    return text.isEmpty() ? u"0"_s : text;
}

QString formatCloudCapacityLabelLtr(const std::optional<QString> &planLabel, double totalGb)
{
    // A total of 100 gives "/ 100 GB"; a plan label, when there is one, follows after a dot.
    QString label = u"/ "_s + formatCloudQuotaGb(totalGb) + u" GB"_s;
    if (planLabel && !planLabel->isEmpty())
        label += u" · "_s + *planLabel;
    return label;
}

QList<double> cloudUsageBarSegmentFractions(const QList<CloudUsageLegendItem> &items)
{
    QList<double> fractions;
    // The segments share 100 percent in list order, so together they cannot overrun the bar: 70,
    // 50 and 10 give 0.7, 0.3 and 0.
    double budget = 100;
    for (const CloudUsageLegendItem &item : items) {
        const double percent = std::max(0.0, item.percentOfQuota);
        if (budget <= 0 || percent <= 0) {
            // A zero is added instead of skipping the item, so that fractions and items keep the
            // same indexes.
            fractions.append(0);
            continue;
        }
        const double taken = std::min(percent, budget);
        budget -= taken;
        fractions.append(taken / 100);
    }
    if (std::any_of(fractions.begin(), fractions.end(), [](double f) { return f > 0; }))
        return fractions;
    // With no positive percent to draw, the bar shows how the used space is divided: 1 GB and 3 GB
    // give 0.25 and 0.75, which fill the whole bar. When the sum is not positive the zeros stay,
    // which also avoids a division by zero.
    double sum = 0;
    for (const CloudUsageLegendItem &item : items)
        sum += item.usedGb;
    if (!(sum > 0))
        return fractions;
    // The clamp matters when a used value is negative: -1 and 3 sum to 2, and the raw shares -0.5
    // and 1.5 become 0 and 1.
    for (qsizetype i = 0; i < items.size(); ++i)
        fractions[i] = std::clamp(items[i].usedGb / sum, 0.0, 1.0);
    return fractions;
}

double cloudStorageUsedPercent(double reported, double usedGb, double totalGb)
{
    double percent = reported;
    // A percent is worked out only when none was reported: 5 of 20 gives 25. A positive reported
    // figure is kept, even if it differs from the ratio, as long as used is below the total.
    if (percent <= 0 && totalGb > 0 && usedGb > 0)
        percent = usedGb / totalGb * 100;
    // Without a quota there is no ratio to take, so any usage counts as at least 100; a higher
    // reported figure stays.
    if (totalGb <= 0 && usedGb > 0 && percent < 100)
        percent = 100;
    // Past the quota the larger figure wins: 30 of 20 with 100 reported gives 150.
    if (totalGb > 0 && usedGb >= totalGb && percent < usedGb / totalGb * 100)
        percent = usedGb / totalGb * 100;
    return percent < 0 ? 0 : percent;
}

std::optional<QString> cloudStoragePlanLabel(BillingPlanCode planCode)
{
    switch (planCode) {
    case BillingPlanCode::plus: return S::current().settingsCloudPlanPlus();
    case BillingPlanCode::pro: return S::current().settingsCloudPlanPro();
    case BillingPlanCode::max: return S::current().settingsCloudPlanMax();
    // The free plan has no label, so the capacity label ends after "GB".
    case BillingPlanCode::free: break;
    }
    return std::nullopt;
}

std::optional<CloudStorageOverview> buildCloudStorageOverview(const std::optional<QJsonObject> &summary,
                                                              const std::optional<QJsonObject> &capacity)
{
    // One map is enough to build from; only when both are none is there no overview.
    if (!summary && !capacity)
        return std::nullopt;
    CloudStorageOverview overview;
    // The values go into the GB fields as they come, with no conversion despite the key's name: 12
    // here is shown as 12 GB.
    overview.usedGb = cloudOverviewNumberOf(u"usedBytes", summary, capacity);
    overview.totalGb = cloudOverviewNumberOf(u"totalQuotaBytes", summary, capacity);
    overview.usedPercent = cloudStorageUsedPercent(cloudOverviewNumberOf(u"usedPercent", summary, capacity),
                                                   overview.usedGb, overview.totalGb);
    const QJsonValue allow = cloudOverviewFirst(u"allowUpload", summary, capacity);
    // A value that is present but not a boolean refuses the whole overview; a missing or null one
    // passes and is read below as uploads allowed.
    if (cloudOverviewPresent(allow) && !allow.isBool()) {
        Log::debug(kCloudStorageOverviewTag, u"overview refused: allowUpload is not a boolean"_s);
        return std::nullopt;
    }
    overview.allowUpload = !allow.isBool() || allow.toBool();
    overview.isFull = cloudOverviewIsFull(overview, capacity);
    // The capacity comes first here, the reverse of the other fields. Presence decides, so an
    // empty code in the capacity still hides one in the summary.
    overview.subscribeCode = jsonTextOrEmpty(cloudOverviewFirst(u"subscribeCode", capacity, summary)).trimmed();
    // The plan is read from the capacity alone; without it the parser gets an empty text.
    const QString plan = capacity ? jsonTextOrEmpty(capacity->value(u"planCode")).trimmed() : QString();
    overview.planCode = parseBillingPlanCode(QJsonValue(plan));
    overview.planLabel = cloudStoragePlanLabel(overview.planCode);
    overview.isMaxPlan = overview.planCode == BillingPlanCode::max;
    overview.usedLabel = formatCloudUsedHeaderGb(overview.usedGb);
    overview.capacityLabel = formatCloudCapacityLabelLtr(overview.planLabel, overview.totalGb);
    // The legend comes from the summary alone, so an overview built only from the capacity has
    // three rows at zero.
    overview.usageCategories = cloudOverviewLegend(summary);
    return overview;
}

QCoro::Task<std::optional<QJsonObject>> CloudStorageOverviewRepository::fetchStorageSummary() const
{
    QCoro::Task<ApiHttpResult> getting = ApiHttpJson::get(kStorageSummaryPath.toString());
    const ApiHttpResult result = co_await std::move(getting);
    if (!result.isSuccess()) {
        Log::debug(kCloudStorageOverviewTag, u"GET storage-summary error: "_s + result.error().describe());
        co_return std::nullopt;
    }
    co_return ApiHttpJson::contentObject(result);
}

QCoro::Task<std::optional<CloudStorageOverview>>
CloudStorageOverviewRepository::loadOverview(std::optional<QString> userId) const
{
    // Both start before either is awaited, so the two reads run together.
    QCoro::Task<std::optional<QJsonObject>> summaryRead = fetchStorageSummary();
    // Declared before the read it starts and alive until both are awaited, since a member
    // coroutine can refer to its object while it runs.
    const CloudStorageRepository cloud;
    QCoro::Task<std::optional<QJsonObject>> capacityRead = cloud.fetchCapacityInfo(std::move(userId));
    const std::optional<QJsonObject> summary = co_await std::move(summaryRead);
    const std::optional<QJsonObject> capacity = co_await std::move(capacityRead);
    // If one read fails, the overview is still built from the other.
    co_return buildCloudStorageOverview(summary, capacity);
}

} // namespace nolk
