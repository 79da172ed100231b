#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

namespace nolk {

class ProviderContainer;

enum class SubscriptionPaymentOutcome { paid, scheduled, failed };

// "paid", "scheduled", "failed", as analytics sends it.
QString subscriptionPaymentOutcomeName(SubscriptionPaymentOutcome outcome);

// The one way to buy a SKU: asks for a checkout session, then follows the
// charge action (queued for later, the hosted checkout in the browser, or a
// charge in place) and, for the last two, polls the order in a modal dialog.
// One purchase at a time in the engine: a second call while one runs is
// failed at once, with nothing shown or sent. Failed once `context` is gone.
[[nodiscard]] QCoro::Task<SubscriptionPaymentOutcome>
startSubscriptionPayment(QWidget *context, ProviderContainer *container, QString skuCode,
                         std::optional<QString> offerId = std::nullopt);

// Whether a purchase runs now (tests and the purchase dialogs' busy state).
bool subscriptionPaymentInProgress();

// Shows a short settings tip (2.4 s) over the context's window.
void showBillingTip(QWidget *context, const QString &message);

// Opens a hosted checkout address: https only (or this machine's loopback,
// the local demo's); false for anything else or a browser that cannot start.
[[nodiscard]] QCoro::Task<bool> openStripeCheckoutUrl(std::optional<QString> url);

} // namespace nolk
