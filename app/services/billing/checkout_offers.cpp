/*
 * Maps the add-on and points catalogues to the offers a checkout lists, and works out which offer
 * is selected. Mapping keeps the catalogue order and leaves out items without a priced option, so
 * the lists can be empty and the resolve functions then answer nullopt. Selection goes by offer
 * id, which is the SKU code, so a pick survives a reloaded list as long as its code is still
 * there.
 */
#include "app/services/billing/checkout_offers.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/billing/billing_formatters.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Goes with the SKU code below: one places the badge, the other chooses the default, and both mean
// the 5,000-point package. Change them together.
constexpr qint64 kBestValuePoints = 5000;
constexpr QStringView kDefaultCreditsSku = u"POINTS_5000";

std::optional<CheckoutOffer> offerWithId(const QList<CheckoutOffer> &offers, const QString &id)
{
    // An empty id means that nothing is picked, so it must not match an offer that happens to have
    // an empty SKU code.
    if (id.isEmpty())
        return std::nullopt;
    const auto found = std::find_if(offers.begin(), offers.end(), [&id](const CheckoutOffer &o) { return o.id == id; });
    return found == offers.end() ? std::nullopt : std::optional(*found);
}

CheckoutOffer offerOf(QString id, const BillingPurchaseOption &option)
{
    CheckoutOffer offer;
    offer.id = std::move(id);
    offer.amountMinor = option.amountMinor.value_or(0);
    // A missing or empty currency leaves the default of CheckoutOffer, "USD". The zero for a
    // missing amount does not show up in the lists, as both callers skip such options.
    if (option.currency && !option.currency->isEmpty())
        offer.currency = *option.currency;
    return offer;
}

} // namespace

QString CheckoutOffer::priceLabel() const
{
    return formatCheckoutAmountMinor(amountMinor, currency);
}

QList<CheckoutOffer> mapRecordingOffers(const S &s, const BillingAddonsCatalog &catalogue)
{
    QList<CheckoutOffer> offers;
    for (const BillingAddonItem &addon : catalogue.addons) {
        if (addon.addonType != BillingAddonType::recording)
            continue;
        const std::optional<BillingPurchaseOption> option = addon.optionForDesktop(true);
        if (!option || !option->amountMinor)
            continue;
        CheckoutOffer offer = offerOf(addon.skuCode, *option);
        const qint64 seconds = addon.recordingSeconds().value_or(0);
        // The recording time makes the title when it is known and positive, for example "+10h";
        // otherwise the catalogue title is used, then the SKU code.
        if (seconds >= 1)
            offer.title = u"+"_s + formatRecordingHours(seconds) + u"h"_s;
        else
            offer.title = addon.title.isEmpty() ? addon.skuCode : addon.title;
        offer.subtitle = option->autoRenew ? s.m16RecordingPackMonthly() : s.m16RecordingPackOneTime();
        offer.priceSuffix = option->autoRenew ? s.m16PerMonth() : s.m16PerPurchase();
        // An add-on the user cannot buy stays in the list; the flag only steers
        // resolveRecordingSelection away from it as a default.
        offer.eligible = addon.eligible;
        offers.append(std::move(offer));
    }
    return offers;
}

QList<CheckoutOffer> mapPointOffers(const S &s, const PointsPackagesCatalog &catalogue)
{
    QList<CheckoutOffer> offers;
    for (const PointsPackage &package : catalogue.packages) {
        const std::optional<BillingPurchaseOption> option = package.optionForDesktop(true);
        if (!option || !option->amountMinor)
            continue;
        CheckoutOffer offer = offerOf(package.skuCode, *option);
        // The bonus counts in the title but not for the badge: 5,000 points with a bonus of 500
        // show as 5,500 and are still the best value.
        offer.title = formatBillingGroupedInt(package.points + package.bonusPoints);
        offer.subtitle = s.m16CreditsNeverExpire();
        if (package.points == kBestValuePoints)
            offer.badge = s.m16BestValue();
        offer.priceSuffix = s.m16PerPurchase();
        offers.append(std::move(offer));
    }
    return offers;
}

// An explicit pick is returned even if it is not eligible; eligibility matters only for the
// default.
std::optional<CheckoutOffer> resolveRecordingSelection(const QList<CheckoutOffer> &offers, const QString &selectedId)
{
    if (offers.isEmpty())
        return std::nullopt;
    if (std::optional<CheckoutOffer> picked = offerWithId(offers, selectedId))
        return picked;
    const auto eligible = std::find_if(offers.begin(), offers.end(), [](const CheckoutOffer &o) { return o.eligible; });
    // first() needs a non-empty list, which the check at the top ensures.
    return eligible == offers.end() ? offers.first() : *eligible;
}

// Eligibility plays no part here, since mapPointOffers leaves the flag at its default of true.
std::optional<CheckoutOffer> resolveCreditsSelection(const QList<CheckoutOffer> &offers, const QString &selectedId)
{
    if (offers.isEmpty())
        return std::nullopt;
    if (std::optional<CheckoutOffer> picked = offerWithId(offers, selectedId))
        return picked;
    if (std::optional<CheckoutOffer> standard = offerWithId(offers, kDefaultCreditsSku.toString()))
        return standard;
    return offers.first();
}

} // namespace nolk
