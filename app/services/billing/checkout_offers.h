#pragma once

#include "app/services/billing/billing_models.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace nolk {

class S;

// One offer of the recording-time or credits checkout. The amount is for
// display only: the checkout charges what the SKU code costs.
struct CheckoutOffer {
    QString id; // the SKU code
    QString title;
    QString subtitle;
    qint64 amountMinor = 0;
    QString currency = QStringLiteral("USD");
    bool eligible = true;
    std::optional<QString> badge;
    QString priceSuffix;

    QString priceLabel() const;
    friend bool operator==(const CheckoutOffer &, const CheckoutOffer &) = default;
};

// The recording add-ons with a priced desktop option, in catalogue order:
// "+10h" by their recording time, else their title or SKU code.
QList<CheckoutOffer> mapRecordingOffers(const S &s, const BillingAddonsCatalog &catalogue);
// The points packages with a priced desktop option: points and bonus as the
// title, the 5,000-point package marked the best value.
QList<CheckoutOffer> mapPointOffers(const S &s, const PointsPackagesCatalog &catalogue);

// The user's pick while it is listed, else the first eligible, else the first.
std::optional<CheckoutOffer> resolveRecordingSelection(const QList<CheckoutOffer> &offers, const QString &selectedId);
// The user's pick while it is listed, else the 5,000-point package, else the first.
std::optional<CheckoutOffer> resolveCreditsSelection(const QList<CheckoutOffer> &offers, const QString &selectedId);

} // namespace nolk
