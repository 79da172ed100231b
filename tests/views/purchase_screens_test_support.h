#pragma once

#include "app/pages/billing/m16_checkout_dialogs.h"
#include "app/pages/billing/subscription_upgrade_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"

#include <QtCore/QStringList>

namespace nolk::test {

// The purchase dialogs open now, oldest first: "plans" (the plan comparison
// the purchase entry falls back to), "recordingPack" or "creditsTopup".
inline QStringList openPurchaseScreens()
{
    QStringList screens;
    for (NolkDialogRoute *route : NolkDialogRoute::openRoutes()) {
        if (const auto *checkout = route->findChild<ConsumableCheckoutBody *>())
            screens.append(checkout->kind() == CheckoutKind::recordingPack ? QStringLiteral("recordingPack")
                                                                           : QStringLiteral("creditsTopup"));
        else if (route->findChild<SubscriptionUpgradeDialogBody *>())
            screens.append(QStringLiteral("plans"));
    }
    return screens;
}

} // namespace nolk::test
