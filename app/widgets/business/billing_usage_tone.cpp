/*
 * Maps usage ratios to bar tones, highest threshold first: 0.8 gives danger, 0.79 warning, 0.6
 * warning, 0.59 success.
 */
#include "app/widgets/business/billing_usage_tone.h"

namespace nolk {

NolkProgressTone billingUsageProgressTone(const UsageAbilityItem &item)
{
    return billingUsageProgressTone(item.usageRatio());
}

NolkProgressTone billingUsageProgressTone(double ratio)
{
    if (ratio >= 0.8)
        return NolkProgressTone::danger;
    if (ratio >= 0.6)
        return NolkProgressTone::warning;
    return NolkProgressTone::success;
}

} // namespace nolk
