/*
 * Checks how catalogue JSON becomes a list of checkout offers and how one offer is then chosen.
 * The mapping tests parse JSON with fromJson, pass the catalogue to a map function and look at
 * what is dropped, which price option wins and how titles and suffixes are worded. The selection
 * test builds its offers by hand and goes straight to the resolve functions. No dialog, network or
 * clock is involved, so a failure here points to the mapping or the rules themselves.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/billing/checkout_offers.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Without an amount the key is left out, which means no price and is not the same as a price of
// zero. An empty currency is still written, as a blank value.
QJsonObject option(const QString &channel, std::optional<qint64> amount, bool autoRenew = false,
                   const QString &currency = u"USD"_s)
{
    QJsonObject o {{u"paymentChannel"_s, channel}, {u"autoRenew"_s, autoRenew}, {u"currency"_s, currency}};
    if (amount)
        o.insert(u"amountMinor"_s, *amount);
    return o;
}

// Without seconds there is no entitlements key, while 0 writes an entitlement with a quota of 0.
// Neither yields an hour title.
QJsonObject addon(const QString &sku, const QString &title, QJsonArray options, std::optional<qint64> seconds,
                  const QString &type = u"RECORDING"_s, bool eligible = true)
{
    QJsonObject a {{u"skuCode"_s, sku},
                   {u"title"_s, title},
                   {u"addonType"_s, type},
                   {u"eligible"_s, eligible},
                   {u"purchaseOptions"_s, options}};
    if (seconds) {
        a.insert(u"entitlements"_s,
                 QJsonArray {QJsonObject {{u"abilityCode"_s, u"MEETING_RECORDING"_s}, {u"quotaValue"_s, *seconds}}});
    }
    return a;
}

TEST(BillingCheckoutOffersTest, RecordingAddonsBecomeOffers)
{
    const S s = S::current();
    const BillingAddonsCatalog catalogue = BillingAddonsCatalog::fromJson(
        {{u"addons"_s,
          QJsonArray {
              addon(u"REC_10H"_s, u"Ten hours"_s, {option(u"STRIPE"_s, 999), option(u"APPLE"_s, 1099, true)}, 36000),
              addon(u"CLOUD_50G"_s, u"Cloud"_s, {option(u"APPLE"_s, 499)}, std::nullopt, u"CLOUD_STORAGE"_s),
              addon(u"REC_FREE"_s, u"No price"_s, {option(u"APPLE"_s, std::nullopt)}, 3600),
              addon(u"REC_TITLED"_s, u"Night pack"_s, {option(u"GOOGLE"_s, 299, false, QString())}, std::nullopt),
              addon(u"REC_BARE"_s, QString(), {option(u"APPLE"_s, 199)}, 0, u"RECORDING"_s, false),
          }}});
    const QList<CheckoutOffer> offers = mapRecordingOffers(s, catalogue);
    ASSERT_EQ(offers.size(), 3) << "no cloud add-on, none without a price";
    EXPECT_EQ(offers[0].id, u"REC_10H"_s);
    // 36000 / 3600 = 10 hours, and the hours win over the title "Ten hours".
    EXPECT_EQ(offers[0].title, u"+10h"_s);
    EXPECT_EQ(offers[0].amountMinor, 1099) << "the store option overseas, not the first";
    // The APPLE option chosen for the price also renews, so subtitle and suffix turn monthly; the
    // STRIPE option listed first does not.
    EXPECT_EQ(offers[0].subtitle, s.m16RecordingPackMonthly());
    EXPECT_EQ(offers[0].priceSuffix, s.m16PerMonth());
    // Without a recording quota the add-on's own title is used.
    EXPECT_EQ(offers[1].title, u"Night pack"_s);
    EXPECT_EQ(offers[1].currency, u"USD"_s) << "no currency reads as dollars";
    EXPECT_EQ(offers[1].subtitle, s.m16RecordingPackOneTime());
    EXPECT_EQ(offers[1].priceSuffix, s.m16PerPurchase());
    // A quota of 0 and a blank title leave only the SKU to show.
    EXPECT_EQ(offers[2].title, u"REC_BARE"_s);
    // An ineligible add-on stays in the list, which lets the dialog show it dimmed.
    EXPECT_FALSE(offers[2].eligible);
    EXPECT_EQ(offers[0].badge, std::nullopt);
}

TEST(BillingCheckoutOffersTest, PointPackagesBecomeOffers)
{
    const S s = S::current();
    const auto package = [](const QString &sku, qint64 points, qint64 bonus, QJsonArray options) {
        return QJsonObject {
            {u"skuCode"_s, sku}, {u"points"_s, points}, {u"bonusPoints"_s, bonus}, {u"purchaseOptions"_s, options}};
    };
    const PointsPackagesCatalog catalogue = PointsPackagesCatalog::fromJson(
        {{u"packages"_s,
          QJsonArray {package(u"POINTS_1000"_s, 1000, 0, {option(u"APPLE"_s, 999)}),
                      package(u"POINTS_NONE"_s, 2000, 0, QJsonArray()),
                      package(u"POINTS_5000"_s, 5000, 500, {option(u"GOOGLE"_s, 3999, true)})}}});
    const QList<CheckoutOffer> offers = mapPointOffers(s, catalogue);
    // POINTS_NONE has no purchase option and therefore no price, so it is dropped.
    ASSERT_EQ(offers.size(), 2);
    EXPECT_EQ(offers[1].title, u"5,500"_s);
    EXPECT_EQ(offers[1].badge, s.m16BestValue());
    // The option of POINTS_5000 has autoRenew set, and the mapping ignores it for points.
    EXPECT_EQ(offers[1].priceSuffix, s.m16PerPurchase()) << "points never renew";
    EXPECT_EQ(offers[1].subtitle, s.m16CreditsNeverExpire());
    EXPECT_EQ(offers[0].badge, std::nullopt);
    // The package JSON has no eligible key, and a missing one counts as eligible.
    EXPECT_TRUE(offers[0].eligible);
    EXPECT_EQ(offers[1].priceLabel(), u"$39.99"_s);
}

TEST(BillingCheckoutOffersTest, TheSelectionRules)
{
    const auto offer = [](const QString &id, bool eligible = true) {
        CheckoutOffer o;
        o.id = id;
        o.eligible = eligible;
        return o;
    };
    // The first offer is not eligible, so "first listed" (A) and "first eligible" (B) give
    // different answers.
    const QList<CheckoutOffer> recording {offer(u"A"_s, false), offer(u"B"_s), offer(u"C"_s)};
    const QList<CheckoutOffer> credits {offer(u"POINTS_1000"_s), offer(u"POINTS_2000"_s), offer(u"POINTS_5000"_s)};
    // In the last row the pick POINTS_5000 is not in the list, so the first entry wins and not the
    // larger POINTS_9000.
    const struct {
        const char *what;
        // The resolve functions run while the table is being built; the loop below only compares.
        std::optional<CheckoutOffer> got;
        std::optional<QString> id;
    } rows[] = {
        {"recording: no offers", resolveRecordingSelection({}, u"B"_s), std::nullopt},
        {"recording: the first eligible", resolveRecordingSelection(recording, QString()), u"B"_s},
        {"recording: the pick while listed", resolveRecordingSelection(recording, u"C"_s), u"C"_s},
        {"recording: a pick no longer listed", resolveRecordingSelection(recording, u"Z"_s), u"B"_s},
        {"recording: none eligible, the first", resolveRecordingSelection({offer(u"A"_s, false)}, QString()), u"A"_s},
        {"credits: no offers", resolveCreditsSelection({}, QString()), std::nullopt},
        {"credits: the 5,000 package listed third", resolveCreditsSelection(credits, QString()), u"POINTS_5000"_s},
        {"credits: the pick while listed", resolveCreditsSelection(credits, u"POINTS_2000"_s), u"POINTS_2000"_s},
        {"credits: without the 5,000 package, the first",
         resolveCreditsSelection({offer(u"POINTS_2000"_s), offer(u"POINTS_9000"_s)}, u"POINTS_5000"_s),
         u"POINTS_2000"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // An empty result has to match an empty id, so "nothing selected" is checked and not
        // skipped.
        EXPECT_EQ(row.got ? std::optional(row.got->id) : std::nullopt, row.id);
    }
}

} // namespace
} // namespace nolk::test
