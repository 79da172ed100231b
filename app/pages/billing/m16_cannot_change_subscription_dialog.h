#pragma once

#include <qcoro/qcorotask.h>

class QWidget;

namespace nolk {

class ProviderContainer;

// Whether the shown subscription may be bought or changed from this client;
// true while no status is known (loading, or its load failed).
bool readSubscriptionAllowsPurchaseOnPlatform(ProviderContainer *container);

// True when a purchase may go on; otherwise tells the user, once closed, that
// the subscription was bought on another platform, and answers false.
[[nodiscard]] QCoro::Task<bool> ensureSubscriptionPurchaseAllowed(QWidget *context, ProviderContainer *container);

// Completes when the dialog is closed by its button, its close control or the barrier.
[[nodiscard]] QCoro::Task<> showCannotChangeSubscriptionDialog(QWidget *context);

} // namespace nolk
