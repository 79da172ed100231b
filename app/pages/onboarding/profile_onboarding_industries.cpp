/*
 * Turns a profile key into its localised label through a fixed table of pointers to methods of S,
 * so the table is built once while the text comes from the S given at each call; several keys
 * share a label, as term and terms do, and an unmatched key is returned unchanged.
 */
#include "app/pages/onboarding/profile_onboarding_industries.h"

#include "app/generated/l10n/l10n.h"

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {

QString profileExtraLabel(const S &s, const QString &key)
{
    using Label = QString (S::*)() const;
    static const std::array<std::pair<QStringView, Label>, 16> kLabels {{
        {u"role", &S::onboardingExtraRole},
        {u"product", &S::onboardingExtraProduct},
        {u"terms", &S::onboardingExtraTerm},
        {u"term", &S::onboardingExtraTerm},
        {u"partner", &S::onboardingExtraPartner},
        {u"partners", &S::onboardingExtraPartner},
        {u"project", &S::onboardingExtraProject},
        {u"colleague", &S::onboardingExtraColleague},
        {u"colleagues", &S::onboardingExtraColleague},
        {u"cadence", &S::onboardingExtraCadence},
        {u"industry", &S::onboardingExtraIndustry},
        {u"businessIndustry", &S::onboardingProfileIndustry},
        {u"company", &S::onboardingExtraCompany},
        {u"department", &S::onboardingExtraDepartment},
        {u"annualPriority", &S::onboardingExtraAnnualPriority},
        {u"", nullptr},
    }};
    for (const auto &[name, label] : kLabels) {
        // The label is tested first, because calling through a null member pointer is undefined.
        if (label && name == key)
            return (s.*label)();
    }
    return key;
}

} // namespace nolk
