#pragma once

#include <QtCore/QString>

#include <optional>

namespace nolk {

class S;

// What the user is told to cancel first when a shop's subscription still
// blocks the deletion: the shop's own steps, Stripe's for an unknown shop.
QString cancelSubscriptionBeforeDeleteMessage(const S &texts, const std::optional<QString> &channel);

} // namespace nolk
