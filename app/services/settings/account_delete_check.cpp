/*
 * Picks the localized cancelling instructions by shop, ignoring case and surrounding blanks: "
 * apple " gives Apple's text, while a missing, blank or unlisted channel ends at Stripe's.
 */
#include "app/services/settings/account_delete_check.h"

#include "app/generated/l10n/l10n.h"

using namespace Qt::StringLiterals;

namespace nolk {

QString cancelSubscriptionBeforeDeleteMessage(const S &texts, const std::optional<QString> &channel)
{
    const QString shop = channel.value_or(QString()).trimmed().toUpper();
    if (shop == u"APPLE"_s)
        return texts.settingsSecurityCancelSubMessageApple();
    if (shop == u"GOOGLE"_s)
        return texts.settingsSecurityCancelSubMessageGoogle();
    if (shop == u"ALIPAY"_s)
        return texts.settingsSecurityCancelSubMessageAlipay();
    if (shop == u"WECHAT"_s)
        return texts.settingsSecurityCancelSubMessageWechat();
    return texts.settingsSecurityCancelSubMessageStripe();
}

} // namespace nolk
