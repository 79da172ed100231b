#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

struct SubscriptionStatus;

// The support, voice profile, memory, subscription snapshot and note-service
// endpoints over the process-wide HTTP client. Unlike the rest of the app it
// takes a success envelope only when resCode is exactly "OK" or "200".
// Nothing raises: a failure answers none, false or an empty list.
class SettingsExtrasRepository final {
public:
    static constexpr QStringView kThirdPartyConnectionsPath = u"/pellax-management/api/v0/third-party/connections";

    // No trimming, no case folding, and a numeric code is no success.
    static bool isOk(const QJsonObject &envelope);
    // A copy of resContent when isOk and it is an object.
    static std::optional<QJsonObject> contentMap(const QJsonObject &envelope);
    // The account panel's view of a subscription: "planCode", "status",
    // "billingCycle", "expireAt", "expireTime", "nextBillingTime",
    // "autoRenewStatus" and "planLabel".
    static QVariantMap subscriptionSnapshot(const SubscriptionStatus &status);

    [[nodiscard]] QCoro::Task<std::optional<QVariantMap>> fetchDesktopSubscriptionStatus() const;
    // The note-service connections, each element that is an object, in order.
    [[nodiscard]] QCoro::Task<QList<QJsonObject>> fetchThirdPartyConnections() const;
};

} // namespace nolk
