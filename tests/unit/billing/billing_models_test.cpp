/*
 * Feeds short JSON literals and bare values to the billing readers and models, then checks the
 * fields, choices and derived answers that come back. The first tests settle how a single value is
 * read: trimming, case, rounding, seconds against milliseconds. Later ones rest on that and show
 * what a whole object does with missing, mistyped or competing keys. Text goes through the json
 * helper into a model's fromJson, and the results are compared with kMomentMs or with literal
 * values. Similar fields do not share one fallback rule, so a change to a common reader can shift
 * several tables at once.
 */
#include "app/services/billing/billing_invoice.h"
#include "app/services/billing/billing_models.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Text that does not parse, or whose root is not an object, gives an empty object here and no
// failure. A typo in a literal therefore shows up as default values in the model under test, not
// as a parse error.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// 2024-03-05T09:00:00Z.
constexpr qint64 kMomentMs = 1709629200000;

// Runs each sample through the three basic readers at once, because one wire value may be legible
// to one of them and not to another. The text "9.90" is 9.9 as a number, but 0 as an integer and
// no moment at all.
TEST(BillingValueParsersTest, TolerantReadersTable)
{
    // The timestamp column shows how units are told apart: 1709629200 is taken as seconds and
    // multiplied by 1000, while 1709629200000 is kept as it is. The value 2.5 becomes the integer
    // 3 but the moment 2000, so the timestamp drops the fraction before scaling instead of using
    // the rounded integer. Zero and negative numbers give no moment, and 1e300 gives the integer 0
    // rather than a clamped limit.
    const struct {
        const char *what;
        QJsonValue value;
        qint64 asInt;
        double asNum;
        std::optional<qint64> timestamp;
    } cases[] = {
        {"integer", QJsonValue(qint64(42)), 42, 42, 42000},
        {"fraction rounds half away from zero", QJsonValue(2.5), 3, 2.5, 2000},
        {"negative fraction", QJsonValue(-2.5), -3, -2.5, std::nullopt},
        {"integer text", QJsonValue(u" 990 "_s), 990, 990, 990000},
        {"decimal text", QJsonValue(u"9.90"_s), 0, 9.9, std::nullopt},
        {"garbage text", QJsonValue(u"abc"_s), 0, 0, std::nullopt},
        {"empty text", QJsonValue(u""_s), 0, 0, std::nullopt},
        {"null", QJsonValue(QJsonValue::Null), 0, 0, std::nullopt},
        {"boolean", QJsonValue(true), 0, 0, std::nullopt},
        {"list", QJsonValue(QJsonArray {1}), 0, 0, std::nullopt},
        {"seconds", QJsonValue(qint64(kMomentMs / 1000)), kMomentMs / 1000, double(kMomentMs / 1000), kMomentMs},
        {"milliseconds", QJsonValue(kMomentMs), kMomentMs, double(kMomentMs), kMomentMs},
        {"seconds as text", QJsonValue(QString::number(kMomentMs / 1000)), kMomentMs / 1000, double(kMomentMs / 1000),
         kMomentMs},
        {"zero", QJsonValue(0), 0, 0, std::nullopt},
        {"ISO-8601 with an offset", QJsonValue(u"2024-03-05T17:00:00+08:00"_s), 0, 0, kMomentMs},
        {"ISO-8601 in UTC with milliseconds", QJsonValue(u"2024-03-05T09:00:00.000Z"_s), 0, 0, kMomentMs},
        {"beyond 64 bits", QJsonValue(1e300), 0, 1e300, std::nullopt},
    };
    for (const auto &c : cases) {
        // Adds the row's description to a failure message. The checks below are EXPECTs, so a bad
        // row does not stop the rows after it.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(billingAsInt(c.value), c.asInt);
        EXPECT_DOUBLE_EQ(billingAsNum(c.value), c.asNum);
        EXPECT_EQ(billingAsTimestampMs(c.value), c.timestamp);
    }
    // The second argument replaces the 0 that unreadable text gives in the table above.
    EXPECT_EQ(billingAsInt(QJsonValue(u"x"_s), 7), 7) << "the fallback";
    // The number 12 is not turned into "12". This is why a numeric status or plan code further
    // down behaves as if the field were empty.
    EXPECT_EQ(billingText(QJsonValue(12)), QString()) << "only strings are text";
    EXPECT_EQ(billingText(QJsonValue(u"  PRO "_s)), u"PRO"_s);
    // Trimming comes before the emptiness test, so three spaces count as no text.
    EXPECT_EQ(billingNullableText(QJsonValue(u"   "_s)), std::nullopt);
    EXPECT_EQ(billingParsePayChannel(QJsonValue(u" stripe"_s)), u"STRIPE"_s);
    // A local ISO text without an offset is local time.
    EXPECT_EQ(billingAsTimestampMs(QJsonValue(u"2024-03-01 00:00:00"_s)),
              QDateTime(QDate(2024, 3, 1), QTime(0, 0)).toMSecsSinceEpoch());
}

// Pins what each parser does with a text it does not know, which differs by type. Plans fall back
// to free and timeline types to unknown, whereas cycles and product types give none, so their
// callers can still choose a fallback of their own.
TEST(BillingValueParsersTest, EnumerationWireTextsTable)
{
    EXPECT_EQ(parseBillingPlanCode(QJsonValue(u" pro "_s)), BillingPlanCode::pro);
    EXPECT_EQ(parseBillingPlanCode(QJsonValue(u"ULTRA"_s)), BillingPlanCode::free);
    EXPECT_EQ(parseBillingPlanCode(QJsonValue(QJsonValue::Null)), BillingPlanCode::free);
    EXPECT_EQ(parseBillingCycle(QJsonValue(u"quarterly"_s)), BillingCycle::quarterly);
    // A plan name is no cycle. This matters for the plan type field, which may hold either kind of
    // text: reading it as a cycle must give none when it holds a plan.
    EXPECT_EQ(parseBillingCycle(QJsonValue(u"PRO"_s)), std::nullopt);
    EXPECT_EQ(parseBillingAbilityCode(QJsonValue(u"model_call_points"_s)), BillingAbilityCode::modelCallPoints);
    EXPECT_EQ(parseBillingProductType(QJsonValue(u"Addon"_s)), BillingProductType::addon);
    EXPECT_EQ(parseBillingProductType(QJsonValue(u"GIFT"_s)), std::nullopt);
    EXPECT_EQ(parseBillingAddonType(QJsonValue(u"cloud_storage"_s)), BillingAddonType::cloudStorage);
    EXPECT_EQ(parseBillingTrialTimelineType(QJsonValue(u"end"_s)), BillingTrialTimelineType::end);
    EXPECT_EQ(parseBillingTrialTimelineType(QJsonValue(u"middle"_s)), BillingTrialTimelineType::unknown);
    // Several wire words share one status. PENDING and the number 200 both end up as processing,
    // so a value that cannot be read is not reported as paid, failed or refunded.
    const std::pair<QJsonValue, BillingPaymentStatus> statuses[] = {
        {QJsonValue(u"paid"_s), BillingPaymentStatus::paid},
        {QJsonValue(u" ACTIVE"_s), BillingPaymentStatus::paid},
        {QJsonValue(u"success"_s), BillingPaymentStatus::paid},
        {QJsonValue(u"FAIL"_s), BillingPaymentStatus::failed},
        {QJsonValue(u"canceled"_s), BillingPaymentStatus::failed},
        {QJsonValue(u"CLOSED"_s), BillingPaymentStatus::failed},
        {QJsonValue(u"REFUNDED"_s), BillingPaymentStatus::refunded},
        {QJsonValue(u"PENDING"_s), BillingPaymentStatus::processing},
        {QJsonValue(200), BillingPaymentStatus::processing},
    };
    // The value is wrapped in an array for the message because a QJsonDocument holds an array or
    // an object, not a bare value.
    for (const auto &[wire, status] : statuses)
        EXPECT_EQ(billingPaymentStatusOf(wire), status) << QJsonDocument(QJsonArray {wire}).toJson().toStdString();
    // The wire form is upper case while the display name is capitalised, so the two texts are not
    // interchangeable.
    EXPECT_EQ(billingPlanCodeWire(BillingPlanCode::max), u"MAX"_s);
    EXPECT_EQ(billingCycleWire(BillingCycle::yearly), u"YEARLY"_s);
    EXPECT_EQ(billingPlanDisplayName(BillingPlanCode::plus), u"Plus"_s);
}

TEST(SubscriptionStatusTest, MalformedFieldsTable)
{
    // Every row carries its own check, since each looks at a different field. Expiry is sought
    // under expireTime, then expireAt, then expire_at. A null moves the search on to the next key,
    // but a 0 counts as present and ends it: with expireTime 0 and expireAt 1709629200 the result
    // is none. The flags are strict about type, so trialUsed needs a real true and the text "true"
    // leaves it false.
    const struct {
        const char *what;
        const char *json;
        std::function<void(const SubscriptionStatus &)> check;
    } cases[] = {
        {"empty object is the empty status", "{}",
         [](const SubscriptionStatus &s) { EXPECT_EQ(s, SubscriptionStatus {}); }},
        {"empty plan code falls back to the plan type", R"({"planCode": "", "currentPlanType": "pro"})",
         [](const SubscriptionStatus &s) { EXPECT_EQ(s.planCode, BillingPlanCode::pro); }},
        {"a plan code wins over the plan type", R"({"planCode": "PLUS", "currentPlanType": "MAX"})",
         [](const SubscriptionStatus &s) { EXPECT_EQ(s.planCode, BillingPlanCode::plus); }},
        {"a numeric plan code is ignored", R"({"planCode": 3, "currentPlanType": "MAX"})",
         [](const SubscriptionStatus &s) { EXPECT_EQ(s.planCode, BillingPlanCode::max); }},
        {"a numeric status counts as empty", R"({"status": 5})",
         [](const SubscriptionStatus &s) { EXPECT_EQ(s.status, u"FREE"_s); }},
        {"the cycle falls back to the plan type", R"({"currentPlanType": "YEARLY"})",
         [](const SubscriptionStatus &s) { EXPECT_EQ(s.billingCycle, BillingCycle::yearly); }},
        {"expiry in seconds", R"({"expireTime": 1709629200})",
         [](const SubscriptionStatus &s) { EXPECT_EQ(s.expireTime, kMomentMs); }},
        {"expiry in milliseconds under a fallback key", R"({"expireTime": null, "expireAt": 1709629200000})",
         [](const SubscriptionStatus &s) { EXPECT_EQ(s.expireTime, kMomentMs); }},
        {"expiry as decimal text under the last key", R"({"expire_at": "1709629200"})",
         [](const SubscriptionStatus &s) { EXPECT_EQ(s.expireTime, kMomentMs); }},
        {"zero expiry is none", R"({"expireTime": 0, "expireAt": 1709629200})",
         [](const SubscriptionStatus &s) { EXPECT_EQ(s.expireTime, std::nullopt); }},
        {"empty-text expiry is none", R"({"expireTime": ""})",
         [](const SubscriptionStatus &s) { EXPECT_EQ(s.expireTime, std::nullopt); }},
        {"ISO expiry with an offset", R"({"expireTime": "2024-03-05T10:00:00+01:00"})",
         [](const SubscriptionStatus &s) { EXPECT_EQ(s.expireTime, kMomentMs); }},
        {"purchase allowed unless false", R"({"canPurchase": null})",
         [](const SubscriptionStatus &s) { EXPECT_TRUE(s.canPurchase); }},
        {"purchase refused by false", R"({"canPurchase": false})",
         [](const SubscriptionStatus &s) { EXPECT_FALSE(s.canPurchase); }},
        {"trial used only by true", R"({"trialUsed": "true"})",
         [](const SubscriptionStatus &s) { EXPECT_FALSE(s.trialUsed); }},
        {"last plan from either key", R"({"lastPlanType": null, "lastPlanCode": "max"})",
         [](const SubscriptionStatus &s) { EXPECT_EQ(s.lastPlanCode, BillingPlanCode::max); }},
        {"blank last plan is none", R"({"lastPlanType": "  "})",
         [](const SubscriptionStatus &s) { EXPECT_EQ(s.lastPlanCode, std::nullopt); }},
        {"pending count as text", R"({"pendingCount": "2"})",
         [](const SubscriptionStatus &s) { EXPECT_EQ(s.pendingCount, 2); }},
        {"start from its fallback key", R"({"startAt": "2024-03-05T09:00:00Z"})",
         [](const SubscriptionStatus &s) { EXPECT_EQ(s.startTime, kMomentMs); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The row for the empty object compares a whole parsed status with a default-constructed
        // one, so the parser's fallbacks and the struct's own default values have to be changed
        // together.
        c.check(SubscriptionStatus::fromJson(json(c.json)));
    }
}

TEST(SubscriptionStatusTest, DerivedValuesAndCopies)
{
    // A running trial counts as paid as well as trialing, and the lower-case state is recognised.
    // Code that wants paying customers without trials has to ask both questions.
    const SubscriptionStatus trial
        = SubscriptionStatus::fromJson(json(R"({"planCode": "PRO", "status": "trial_active"})"));
    EXPECT_TRUE(trial.isTrialing());
    EXPECT_TRUE(trial.isPaid());
    // A plan above free is not enough to be paid: MAX with the state EXPIRED is refused. The line
    // for the free plan shows the other half, where ACTIVE without a plan code is refused too.
    const SubscriptionStatus expired
        = SubscriptionStatus::fromJson(json(R"({"planCode": "MAX", "status": "EXPIRED"})"));
    EXPECT_TRUE(expired.isExpired());
    EXPECT_FALSE(expired.isPaid());
    EXPECT_FALSE(SubscriptionStatus::fromJson(json(R"({"status": "ACTIVE"})")).isPaid()) << "the free plan";

    // The flags are set to the opposite of what an empty object gives, trialUsed true and
    // canPurchase false. A copy that fell back to defaults instead of carrying the old values over
    // would then fail the last two checks.
    const SubscriptionStatus paid = SubscriptionStatus::fromJson(json(
        R"({"planCode": "PLUS", "status": "ACTIVE", "nextBillingTime": 1709629200, "trialUsed": true, "canPurchase": false})"));
    // The patch names just the fields that change; those left out stay none and keep the value of
    // the source. Here the plan goes from PLUS to PRO and the pending count becomes 3, while the
    // state, next billing time and flags carry over.
    const SubscriptionStatus copy = paid.copyWith({.planCode = BillingPlanCode::pro, .pendingCount = 3});
    EXPECT_EQ(copy.planCode, BillingPlanCode::pro);
    EXPECT_EQ(copy.status, u"ACTIVE"_s) << "none keeps the old value";
    EXPECT_EQ(copy.pendingCount, 3);
    EXPECT_EQ(copy.nextBillingTime, kMomentMs);
    EXPECT_TRUE(copy.trialUsed);
    EXPECT_FALSE(copy.canPurchase);
}

TEST(SubscriptionStatusTest, SnapshotEqualityComparesWhatTheScreensShow)
{
    const SubscriptionStatus base = SubscriptionStatus::fromJson(
        json(R"({"planCode": "PLUS", "status": "ACTIVE", "expireTime": 1709629200, "billingCycle": "MONTHLY"})"));
    // Changes three fields that the snapshot comparison leaves out, then expects equality. Code
    // that must notice a new next billing time, cycle or purchase flag cannot rely on this
    // comparison and needs the full operator.
    SubscriptionStatus other = base;
    other.nextBillingTime = kMomentMs;
    other.billingCycle = BillingCycle::yearly;
    other.canPurchase = false;
    EXPECT_TRUE(subscriptionStatusSnapshotEquals(base, other));
    // Having no earlier snapshot counts as different, so a first status is seen as a change.
    EXPECT_FALSE(subscriptionStatusSnapshotEquals(std::nullopt, base));
    EXPECT_FALSE(subscriptionStatusSnapshotEquals(base, base.copyWith({.status = u"active"_s}))) << "case counts";
    EXPECT_FALSE(subscriptionStatusSnapshotEquals(base, base.copyWith({.pendingCount = 1})));
    // Moments are compared exactly; a difference of one millisecond is enough to make the
    // snapshots unequal.
    EXPECT_FALSE(subscriptionStatusSnapshotEquals(base, base.copyWith({.expireTime = kMomentMs + 1})));
}

TEST(BillingPlansTest, CatalogueVariantsAndOptionsTable)
{
    // The entries are built to go wrong in different places: a plan that is a string, an option
    // without an amount, an amount with a fraction, an unknown cycle, an object where a list
    // belongs and a null list. The sound entries around them must still be read.
    const BillingPlansCatalog catalog = BillingPlansCatalog::fromJson(json(R"({"plans": [
        "not an object",
        {"planCode": "PLUS", "variants": [
            {"skuCode": "PLUS_Y", "billingCycle": "YEARLY", "purchaseOptions": [
                {"paymentChannel": "APPLE", "amountMinor": 999}, {"paymentChannel": "stripe", "amountMinor": "1099"}]},
            {"skuCode": "PLUS_M", "billingCycle": "MONTHLY", "purchaseOptions": [
                {"paymentChannel": "APPLE"}, {"paymentChannel": "GOOGLE", "amountMinor": 999.5}]},
            {"skuCode": "PLUS_X", "billingCycle": "WEEKLY", "purchaseOptions": {"paymentChannel": "STRIPE"}}]},
        {"planCode": "PRO", "variants": null}]})"));
    // Stops the test when the count is wrong, before the lines below dereference the plans they
    // look up.
    ASSERT_EQ(catalog.plans.size(), 2) << "entries that are not objects are skipped";
    // The result follows the order of the cycles, not of the catalogue, where YEARLY comes first.
    // Monthly appears once although two variants have it: PLUS_M, and PLUS_X whose WEEKLY reads as
    // monthly.
    EXPECT_EQ(catalog.availableCycles(), (QList<BillingCycle> {BillingCycle::monthly, BillingCycle::yearly}));
    const BillingPlan plus = *catalog.planOf(BillingPlanCode::plus);
    EXPECT_EQ(catalog.planOf(BillingPlanCode::max), std::nullopt);
    EXPECT_TRUE(catalog.planOf(BillingPlanCode::pro)->variants.isEmpty());
    // With no variants there is no first one to fall back to, so even the lenient lookup gives
    // none and its result must be tested before use.
    EXPECT_EQ(catalog.planOf(BillingPlanCode::pro)->variantFor(std::nullopt), std::nullopt);

    const BillingPlanVariant yearly = *plus.variantExactly(BillingCycle::yearly);
    // The APPLE option comes first and has an amount of 999, yet the requested channel wins.
    EXPECT_EQ(yearly.optionForChannels({u"STRIPE"_s})->amountMinor, 1099) << "case-insensitive, text amount";
    const BillingPlanVariant monthly = *plus.variantFor(BillingCycle::monthly);
    // There is no STRIPE option here. The APPLE one is passed over because it has no amount, which
    // leaves GOOGLE, so the caller may receive a channel it did not ask for and has to look at
    // paymentChannel.
    EXPECT_EQ(monthly.optionForChannels({u"STRIPE"_s})->paymentChannel, u"GOOGLE"_s) << "the first with an amount";
    EXPECT_EQ(monthly.purchaseOptions.at(1).amountMinor, 1000) << "rounded half away from zero";
    // A missing amount stays none instead of turning into 0, which keeps "no price" apart from a
    // price of zero. The choice of an option above depends on that difference.
    EXPECT_EQ(monthly.purchaseOptions.at(0).amountMinor, std::nullopt);
    const BillingPlanVariant weekly = plus.variants.at(2);
    // Two variants of this plan now count as monthly. The lookup by cycle returned PLUS_M, the
    // earlier of them, so the order of the list decides between such variants.
    EXPECT_EQ(weekly.billingCycle, BillingCycle::monthly) << "an unknown cycle reads as monthly";
    EXPECT_TRUE(weekly.purchaseOptions.isEmpty()) << "an object where a list belongs";
    EXPECT_EQ(weekly.optionForChannels({u"STRIPE"_s}), std::nullopt);
    // The two lookups differ when the cycle is missing: variantFor hands back the first variant, a
    // yearly one here, while variantExactly gives none. Use the exact one where a price for the
    // wrong cycle would mislead.
    EXPECT_EQ(plus.variantFor(BillingCycle::quarterly)->skuCode, u"PLUS_Y"_s) << "no such cycle: the first";
    EXPECT_EQ(plus.variantExactly(BillingCycle::quarterly), std::nullopt);
}

TEST(BillingUsageTest, UsageAndPointsTable)
{
    // The first item has a null quotaAmount, so the quota comes from totalAmount, and 640 of 2000
    // gives 0.32. In the second, subscriptionUsedAmount wins over usedAmount: 7200 of 3600 would
    // be 2.0 and is cut to 1.0. The bare 42 is dropped, leaving two items.
    const UsageSummary usage = UsageSummary::fromJson(json(R"({
        "periodEndTime": "1709629200", "quotaResetTime": null,
        "items": [
            {"abilityCode": "MODEL_CALL_POINTS", "quotaAmount": null, "totalAmount": "2000", "usedAmount": 640},
            {"abilityCode": "SOMETHING", "quotaAmount": 3600, "subscriptionUsedAmount": 7200, "usedAmount": 1},
            42]})"));
    EXPECT_EQ(usage.periodEndTime, kMomentMs);
    EXPECT_EQ(usage.quotaResetTime, std::nullopt);
    ASSERT_EQ(usage.items.size(), 2);
    EXPECT_EQ(usage.modelPoints()->quotaAmount, 2000);
    EXPECT_DOUBLE_EQ(usage.modelPoints()->usageRatio(), 0.32);
    EXPECT_EQ(usage.recording()->usedAmount, 7200) << "an unknown ability reads as recording";
    EXPECT_DOUBLE_EQ(usage.recording()->usageRatio(), 1.0) << "clamped";
    // A quota of zero gives the ratio 0 although 5 units are used, so the division by zero is
    // avoided and the result stays between 0 and 1.
    EXPECT_DOUBLE_EQ((UsageAbilityItem {BillingAbilityCode::meetingRecording, 0, 5}).usageRatio(), 0.0);
    EXPECT_EQ(UsageSummary::fromJson(json(R"({"items": {"abilityCode": "X"}})")).items.size(), 0);
    EXPECT_EQ(PointsSummary::fromJson(json(R"({"balance": "1360"})")).balance, 1360);
    EXPECT_EQ(PointsSummary::fromJson(json(R"({"balance": true})")).balance, 0);
}

TEST(BillingAddonsTest, AddonsAndPackagesPickTheDesktopOption)
{
    // The first add-on mixes an unknown type, a null eligible flag, padded texts and a quota sent
    // as text. The unknown type reads as recording and null leaves the add-on eligible; it takes
    // an explicit false, as in the second entry, to make it ineligible.
    const BillingAddonsCatalog addons = BillingAddonsCatalog::fromJson(json(R"({"addons": [
        {"skuCode": "REC", "title": " 10 h ", "addonType": "nope", "eligible": null,
         "entitlements": [{"abilityCode": " meeting_recording ", "quotaValue": "36000"}],
         "purchaseOptions": [
            {"paymentChannel": "WECHAT", "amountMinor": 500, "autoRenew": true},
            {"paymentChannel": "STRIPE"}, {"paymentChannel": "ALIPAY", "amountMinor": 450}]},
        {"skuCode": "CLOUD", "addonType": "CLOUD_STORAGE", "eligible": false}]})"));
    ASSERT_EQ(addons.addons.size(), 2);
    const BillingAddonItem recording = addons.addons.first();
    EXPECT_EQ(recording.title, u"10 h"_s);
    EXPECT_EQ(recording.addonType, BillingAddonType::recording);
    EXPECT_TRUE(recording.eligible);
    // The seconds come from the entitlement whose ability is meeting recording, recognised despite
    // its padding and lower case. The second add-on has no entitlements and gives none, not 0.
    EXPECT_EQ(recording.recordingSeconds(), 36000);
    EXPECT_FALSE(addons.addons.at(1).eligible);
    EXPECT_EQ(addons.addons.at(1).recordingSeconds(), std::nullopt);
    // The STRIPE option exists but has no amount, so it cannot be chosen. WECHAT with 500 is next
    // in line, and auto-renewal does not rule it out when the argument is true.
    EXPECT_EQ(recording.optionForDesktop(true)->paymentChannel, u"WECHAT"_s)
        << "no store option: the first with an amount";
    EXPECT_EQ(recording.optionForDesktop(false)->paymentChannel, u"ALIPAY"_s)
        << "at home, auto-renewal is no candidate";

    // Packages choose their option by a slightly different rule from add-ons. With true, GOOGLE is
    // preferred although WECHAT comes first; with false, the auto-renewing WECHAT option is
    // accepted, where an add-on skips it. Sharing one selection routine between the two would have
    // to keep that difference.
    const PointsPackagesCatalog packages = PointsPackagesCatalog::fromJson(json(R"({"packages": [
        {"skuCode": "P1", "points": "1000", "bonusPoints": 50.4,
         "purchaseOptions": [{"paymentChannel": "WECHAT", "amountMinor": 500, "autoRenew": true},
                             {"paymentChannel": "GOOGLE", "amountMinor": 999}]}]})"));
    const PointsPackage package = packages.packages.first();
    EXPECT_EQ(package.points, 1000);
    EXPECT_EQ(package.bonusPoints, 50);
    EXPECT_EQ(package.optionForDesktop(true)->paymentChannel, u"GOOGLE"_s);
    EXPECT_EQ(package.optionForDesktop(false)->paymentChannel, u"WECHAT"_s) << "auto-renewal stays a candidate";
}

TEST(BillingRecordsTest, BillingItemFieldsTable)
{
    // A null under orders makes the reader take the list under items. The id is the store order
    // id, else the order number, else the SKU code: the first record has both order ids and yields
    // S-1, the second has an empty number and yields SKU-2. The entry with just a product name has
    // no id and is dropped, as is the string.
    const QList<SubscriptionBillingItem> records = billingOrdersFromJson(json(R"({"orders": null, "items": [
        {"storeOrderId": "S-1", "orderNo": "N-1", "amountMinor": 990, "amount": "123",
         "orderStatus": " paid ", "paidTime": 0, "paidAt": null, "createTime": 1709629200,
         "productType": null, "recordType": "POINTS", "planType": "YEARLY", "pointsAmount": "300",
         "channel": "", "paymentChannel": "stripe", "skuCode": " SKU-1 ", "currency": "usd"},
        {"orderNo": "", "skuCode": "SKU-2", "amount": "19.5", "orderStatus": 3, "productName": "   ",
         "planCode": "max", "billingCycle": "QUARTERLY", "channel": "alipay", "createdAt": "2024-03-05T09:00:00Z"},
        {"orderNo": "N-3", "paymentStatus": "REFUNDED", "planType": null},
        {"productName": "no id"},
        "not an object"]})"));
    ASSERT_EQ(records.size(), 3) << "records without any id are dropped";
    const SubscriptionBillingItem &first = records.at(0);
    EXPECT_EQ(first.orderId, u"S-1"_s);
    // The 990 minor units are divided by 100 to give 9.90, and the conflicting amount "123" is
    // ignored. The second record has no minor units, so its text "19.5" is read as it stands.
    EXPECT_DOUBLE_EQ(first.amount, 9.9) << "minor units win over the amount";
    EXPECT_EQ(first.paymentStatus, BillingPaymentStatus::paid);
    EXPECT_EQ(first.orderStatus, u"PAID"_s);
    // paidTime is 0 and paidAt is null, so the search goes on to createTime. This differs from the
    // expiry of a subscription, where a 0 under the first key ends the search.
    EXPECT_EQ(first.paidTime, kMomentMs) << "the first key that gives a moment";
    EXPECT_EQ(first.productType, BillingProductType::points) << "from the record type";
    // One text feeds two fields: YEARLY is no plan, so the plan reads as free, but it is a valid
    // cycle. Compare the third record, whose null plan type gives no plan at all.
    EXPECT_EQ(first.planCode, BillingPlanCode::free) << "a plan type that is no plan";
    EXPECT_EQ(first.billingCycle, BillingCycle::yearly);
    EXPECT_EQ(first.pointsAmount, 300);
    // The fallback depends on the key being present, not on its text being usable, so "stripe"
    // under paymentChannel is not consulted.
    EXPECT_EQ(first.payChannel, std::nullopt) << "an empty channel is present, so no fallback";
    EXPECT_EQ(first.skuCode, u"SKU-1"_s);
    EXPECT_EQ(first.productName, u"—"_s);

    const SubscriptionBillingItem &second = records.at(1);
    EXPECT_EQ(second.orderId, u"SKU-2"_s);
    EXPECT_DOUBLE_EQ(second.amount, 19.5);
    // The number 3 is no text, so the payment counts as processing and the raw order status is
    // none. The two fields come from the same value but treat it differently.
    EXPECT_EQ(second.paymentStatus, BillingPaymentStatus::processing) << "a numeric status";
    EXPECT_EQ(second.orderStatus, std::nullopt);
    EXPECT_EQ(second.productName, u"—"_s);
    EXPECT_EQ(second.planCode, BillingPlanCode::max);
    EXPECT_EQ(second.billingCycle, BillingCycle::quarterly);
    EXPECT_EQ(second.payChannel, u"ALIPAY"_s);
    EXPECT_EQ(second.paidTime, kMomentMs);

    const SubscriptionBillingItem &third = records.at(2);
    EXPECT_DOUBLE_EQ(third.amount, 0) << "neither amount";
    EXPECT_EQ(third.paymentStatus, BillingPaymentStatus::refunded);
    EXPECT_EQ(third.planCode, std::nullopt);
    EXPECT_EQ(third.paidTime, std::nullopt);
    EXPECT_TRUE(billingOrdersFromJson(json(R"({"orders": {"orderNo": "N"}})")).isEmpty()) << "an object, not a list";
}

TEST(BillingInvoiceTest, TheBodyIsTrimmedAndLeavesOutBlankFields)
{
    // Three kinds of blank are tried: spaces in the address, a null QString for the phone and none
    // for the bank name. In the expected body all three keys are absent, not sent as empty texts.
    BillingInvoiceApplication company {.orderId = u"N-1"_s,
                                       .invoiceType = BillingInvoiceTitleType::company,
                                       .email = u"a@b.co"_s,
                                       .companyName = u"  Acme Ltd "_s,
                                       .taxNo = u"91350200MA"_s,
                                       .address = u"   "_s,
                                       .phone = QString(),
                                       .bankName = std::nullopt,
                                       .bankAccount = u" 6222 "_s};
    // Whole objects are compared, so a surplus key fails the test as surely as a missing one. The
    // order of keys does not matter.
    EXPECT_EQ(company.toJson(), json(R"({"orderId": "N-1", "invoiceType": "company", "email": "a@b.co",
        "companyName": "Acme Ltd", "taxNo": "91350200MA", "bankAccount": "6222"})"));
    const BillingInvoiceApplication personal {.orderId = u"N-2"_s,
                                              .invoiceType = BillingInvoiceTitleType::personal,
                                              .email = u"x@y.cn"_s,
                                              .personName = u"Li Lei "_s};
    // The company fields were left unset and must not appear in the body of a personal title.
    EXPECT_EQ(personal.toJson(), json(R"({"orderId": "N-2", "invoiceType": "personal", "email": "x@y.cn",
        "personName": "Li Lei"})"));
}

TEST(BillingInvoiceTest, TheOrderAndTheEntryOfARecordTable)
{
    // Covers each invoice status together with the order id to send. For N-1 the order number wins
    // over S-1, the reverse of the record's own orderId, so the two ids must not be swapped when
    // applying for an invoice.
    const QList<SubscriptionBillingItem> records = billingOrdersFromJson(json(R"({"orders": [
        {"orderNo": "N-1", "storeOrderId": "S-1", "orderStatus": "PAID", "invoiceStatus": "available"},
        {"orderNo": "", "storeOrderId": "S-2", "orderStatus": "PAID", "invoiceStatus": " PENDING "},
        {"orderNo": "N-3", "orderStatus": "PAID", "invoiceStatus": "ISSUED"},
        {"orderNo": "N-4", "orderStatus": "PAID", "invoiceStatus": "NONE"},
        {"orderNo": "N-5", "orderStatus": "PAID"},
        {"orderNo": "N-6", "orderStatus": "FAILED", "invoiceStatus": "AVAILABLE"},
        {"orderNo": "N-7", "orderStatus": "PAID", "invoiceStatus": "SOMEDAY"}]})"));
    // The rows match the records by position. In N-6 the status is still read as available, but
    // the failed order yields no entry. N-4 and N-5 both end without an entry, one from an
    // explicit NONE and the other from no status at all.
    const struct {
        QString order;
        std::optional<BillingInvoiceStatus> status;
        BillingInvoiceEntry entry;
    } rows[] = {
        {u"N-1"_s, BillingInvoiceStatus::available, BillingInvoiceEntry::apply},
        {u"S-2"_s, BillingInvoiceStatus::pending, BillingInvoiceEntry::issuing},
        {u"N-3"_s, BillingInvoiceStatus::issued, BillingInvoiceEntry::view},
        {u"N-4"_s, BillingInvoiceStatus::none, BillingInvoiceEntry::none},
        {u"N-5"_s, std::nullopt, BillingInvoiceEntry::none},
        {u"N-6"_s, BillingInvoiceStatus::available, BillingInvoiceEntry::none},
        {u"N-7"_s, std::nullopt, BillingInvoiceEntry::none},
    };
    // Has to stop the test on a mismatch, because the loop uses the record index on the table and
    // would otherwise read past its end.
    ASSERT_EQ(records.size(), std::size(rows));
    for (qsizetype i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(rows[i].order.toStdString());
        EXPECT_EQ(billingInvoiceOrderId(records.at(i)), rows[i].order) << "the order number, else the store order id";
        EXPECT_EQ(records.at(i).invoiceStatus, rows[i].status);
        EXPECT_EQ(billingInvoiceEntryOf(records.at(i)), rows[i].entry) << "only a paid order offers its invoice";
    }
    EXPECT_TRUE(billingInvoiceOrderId(SubscriptionBillingItem {}).isEmpty());
}

TEST(BillingPendingTest, PendingPlansCountTheirItemsWithoutACount)
{
    // No count is sent, so it comes from the items that could be read: the 7 is dropped and the
    // count is 1, not 2. The text "0" as order time gives no moment, just as the number would.
    const PendingSubscriptionsResult counted = PendingSubscriptionsResult::fromJson(
        json(R"({"items": [{"planCode": "PRO", "billingCycle": "x", "startTime": 1709629200, "orderTime": "0"}, 7]})"));
    ASSERT_EQ(counted.items.size(), 1);
    EXPECT_EQ(counted.pendingCount, 1);
    EXPECT_EQ(counted.items.first().planCode, BillingPlanCode::pro);
    EXPECT_EQ(counted.items.first().billingCycle, BillingCycle::monthly);
    EXPECT_EQ(counted.items.first().startTime, kMomentMs);
    EXPECT_EQ(counted.items.first().orderTime, std::nullopt);
    // A count that was sent wins over the list, so pendingCount may be 4 while items is empty. Do
    // not use it as a bound for indexing.
    EXPECT_EQ(PendingSubscriptionsResult::fromJson(json(R"({"items": [], "pendingCount": "4"})")).pendingCount, 4);
}

TEST(BillingCashierTest, OffersTimelineAndFallback)
{
    // Most fields arrive in an awkward form: amounts and times as text, an empty time zone, a
    // blank intro text and stray entries in both lists. The empty zone becomes UTC, whereas the
    // blank intro text becomes none.
    const BillingCashierOffers offers = BillingCashierOffers::fromJson(json(R"({
        "eligible": true, "scene": " FIRST_PAY ", "serverTime": "1709629200000", "timeZone": "",
        "items": [{"offerId": "O1", "planCode": "plus", "billingCycle": "weekly", "amountMinor": "999",
                   "promoAmountMinor": null, "trialDays": "7", "introText": " ",
                   "trialTimeline": [{"type": "start", "at": 1709629200000}, {"type": "END", "at": "1710234000000"}, 5]}],
        "retentionItems": [{"offerId": "R1", "promoAmountMinor": 299}, "x"]})"));
    EXPECT_TRUE(offers.shouldShowCashier());
    EXPECT_EQ(offers.scene, u"FIRST_PAY"_s);
    EXPECT_EQ(offers.serverTime, kMomentMs);
    EXPECT_EQ(offers.timeZone, u"UTC"_s);
    const BillingCashierOfferItem item = offers.items.first();
    EXPECT_EQ(item.planCode, BillingPlanCode::plus);
    EXPECT_EQ(item.billingCycle, BillingCycle::monthly);
    EXPECT_EQ(item.amountMinor, 999);
    EXPECT_EQ(item.promoAmountMinor, std::nullopt);
    EXPECT_EQ(item.trialDays, 7);
    EXPECT_EQ(item.introText, std::nullopt);
    ASSERT_EQ(item.trialTimeline.size(), 2);
    // The end moment arrives as text in milliseconds and is kept unscaled. It lies 604800 seconds
    // after the start, which matches the seven trial days.
    EXPECT_EQ(item.timelineOf(BillingTrialTimelineType::end)->at, 1710234000000);
    EXPECT_EQ(item.timelineOf(BillingTrialTimelineType::reminder), std::nullopt);
    EXPECT_EQ(offers.retentionItem()->promoAmountMinor, 299);
    // The flag must be a real true. With the text "true" the cashier stays closed even though
    // there is an item to offer.
    EXPECT_FALSE(BillingCashierOffers::fromJson(json(R"({"eligible": "true", "items": [{}]})")).shouldShowCashier());

    // A default-constructed object has to be usable without any response: not eligible, no items,
    // yet with a scene and a time zone filled in.
    const BillingCashierOffers fallback;
    EXPECT_FALSE(fallback.eligible);
    EXPECT_EQ(fallback.scene, u"FIRST_PAY"_s);
    EXPECT_EQ(fallback.timeZone, u"UTC"_s);
    EXPECT_EQ(fallback.serverTime, 0);
    EXPECT_TRUE(fallback.items.isEmpty() && fallback.retentionItems.isEmpty());
    EXPECT_FALSE(fallback.reasonCode || fallback.allPlansTitle);
}

TEST(BillingCheckoutTest, CheckoutOrderPortalAndRecordsTable)
{
    // The action is trimmed and upper-cased before it is compared, so the padded lower-case text
    // is recognised. Opening the checkout also needs a URL; the next session has the action but an
    // empty URL.
    const StripeCheckoutSession open = StripeCheckoutSession::fromJson(
        json(R"({"orderNo": "N1", "chargeAction": "  open_checkout ", "checkoutUrl": "https://pay.example/c"})"));
    EXPECT_EQ(open.normalizedChargeAction(), u"OPEN_CHECKOUT"_s);
    EXPECT_TRUE(open.shouldOpenCheckout());
    const StripeCheckoutSession noUrl
        = StripeCheckoutSession::fromJson(json(R"({"chargeAction": "OPEN_CHECKOUT", "checkoutUrl": ""})"));
    // Such a session fits none of the three outcomes, so code that branches on them needs a path
    // for the remainder.
    EXPECT_FALSE(noUrl.shouldOpenCheckout() || noUrl.isScheduled() || noUrl.isInPlace());
    EXPECT_TRUE(StripeCheckoutSession::fromJson(json(R"({"chargeAction": "scheduled"})")).isScheduled());
    EXPECT_TRUE(StripeCheckoutSession::fromJson(json(R"({"chargeAction": "IN_PLACE"})")).isInPlace());

    // The payment status is taken from paymentStatus, then orderStatus, then status. A failure is
    // judged on more than that text: PAID with a failed fulfillment is terminal, and so is PENDING
    // when the next action is retry_pay. An empty answer is not terminal, so a caller can keep
    // waiting on it.
    const struct {
        const char *json;
        QString paymentStatus;
        bool terminal;
    } orders[] = {
        {R"({"paymentStatus": "paid", "entitlementGranted": true})", u"PAID"_s, false},
        {R"({"paymentStatus": null, "orderStatus": "expired"})", u"EXPIRED"_s, true},
        {R"({"status": "CLOSED"})", u"CLOSED"_s, true},
        {R"({"paymentStatus": "PAID", "fulfillmentStatus": "failed"})", u"PAID"_s, true},
        {R"({"paymentStatus": "PENDING", "nextAction": "retry_pay"})", u"PENDING"_s, true},
        {R"({})", QString(), false},
    };
    for (const auto &o : orders) {
        SCOPED_TRACE(o.json);
        const PaymentOrderStatus status = PaymentOrderStatus::fromJson(json(o.json));
        EXPECT_EQ(status.paymentStatus, o.paymentStatus);
        EXPECT_EQ(status.isTerminalFailure(), o.terminal);
    }
    EXPECT_TRUE(PaymentOrderStatus::fromJson(json(R"({"entitlementGranted": true})")).entitlementGranted);

    // A portal URL made of spaces counts as missing, and the return URL takes its place.
    EXPECT_EQ(StripeCustomerPortal::fromJson(json(R"({"portalUrl": " ", "returnUrl": "https://r"})")).portalUrl,
              u"https://r"_s);
    const UsageRecordsPage page = UsageRecordsPage::fromJson(
        json(R"({"pageContent": [{"title": "", "occurTime": 1709629200, "usedValue": "12"}, null]})"));
    ASSERT_EQ(page.records.size(), 1);
    EXPECT_EQ(page.records.first().title, u"—"_s);
    // Unlike the moments in the other models, this one is not scaled to milliseconds. Comparing it
    // with such a value, or formatting it as one, needs a conversion first.
    EXPECT_EQ(page.records.first().occurTime, 1709629200) << "taken as sent";
    EXPECT_EQ(page.records.first().usedValue, 12);
}

TEST(BillingApiExceptionTest, TextForm)
{
    // The separator belongs to the message: with an empty message or none, the text is the bare
    // code without a trailing colon.
    EXPECT_EQ((BillingApiException {u"E1"_s, u"bad"_s}).toString(), u"E1: bad"_s);
    EXPECT_EQ((BillingApiException {u"E1"_s, u""_s}).toString(), u"E1"_s);
    EXPECT_EQ((BillingApiException {u"UNKNOWN"_s, std::nullopt}).toString(), u"UNKNOWN"_s);
}

} // namespace
} // namespace nolk
