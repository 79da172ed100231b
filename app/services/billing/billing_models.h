#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace nolk {

// The user's subscription as the billing service reports it.
struct SubscriptionStatus {
    QString planCode = QStringLiteral("FREE");
    QString status = QStringLiteral("FREE");
    QString lastPlanCode;
    QString autoRenewStatus = QStringLiteral("NOT_APPLICABLE");
    QString variantCode = QStringLiteral("DEFAULT");
    QString sourceChannel;
    QString billingCycle;
    QString startTime;
    QString expireTime;
    int pendingCount = 0;

    // The free default status for absent fields.
    static SubscriptionStatus fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    SubscriptionStatus copyWithPendingCount(int count) const;
    // A plan other than FREE whose status is neither FREE nor EXPIRED.
    bool isPaid() const;

    friend bool operator==(const SubscriptionStatus &, const SubscriptionStatus &) = default;
};

// Equal in what the screens show: plan, status, variant, expiry and pending count.
bool subscriptionStatusSnapshotEquals(const std::optional<SubscriptionStatus> &a, const SubscriptionStatus &b);

struct UsageAbilityItem {
    QString abilityCode;
    double quota = 0;
    double used = 0;

    // used / quota clamped to 0..1; 0 when the quota is below 1.
    double usageRatio() const;

    friend bool operator==(const UsageAbilityItem &, const UsageAbilityItem &) = default;
};

struct UsageSummary {
    QList<UsageAbilityItem> items;

    static UsageSummary fromJson(const QJsonObject &json);
    std::optional<UsageAbilityItem> itemOf(const QString &code) const;
    std::optional<UsageAbilityItem> modelPoints() const { return itemOf(QStringLiteral("MODEL_CALL_POINTS")); }

    friend bool operator==(const UsageSummary &, const UsageSummary &) = default;
};

// The user's points (credits).
struct PointsSummary {
    qint64 balance = 0;

    static PointsSummary fromJson(const QJsonObject &json);
    friend bool operator==(const PointsSummary &, const PointsSummary &) = default;
};

struct PendingSubscriptionsResult {
    int pendingCount = 0;
};

// No trial is offered through this value.
struct TrialEligibility {
    bool eligible = false;
    int trialDays = 0;
    QString planCode = QStringLiteral("PLUS");
    QString reason;

    friend bool operator==(const TrialEligibility &, const TrialEligibility &) = default;
};

// A billing request the server or the network failed; in AsyncError::detail.
struct BillingApiException {
    QString resCode; // "UNKNOWN" without one
    QString resMessage;
};

} // namespace nolk
