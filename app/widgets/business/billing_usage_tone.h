#pragma once

#include "app/services/billing/billing_models.h"
#include "app/widgets/base/nolk_status.h"

namespace nolk {

// The tone of an ability's usage bar: success below 0.6, warning below 0.8,
// danger from 0.8.
NolkProgressTone billingUsageProgressTone(const UsageAbilityItem &item);
// The same for a ratio of used to quota.
NolkProgressTone billingUsageProgressTone(double ratio);

} // namespace nolk
