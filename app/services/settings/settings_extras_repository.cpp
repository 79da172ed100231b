#include "app/services/settings/settings_extras_repository.h"

#include "app/network/api_http_json.h"
#include "app/services/billing/billing_models.h"
#include "app/services/billing/billing_repository.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

QString settingsExtrasPlanCode(const QString &code)
{
    const QString upper = code.trimmed().toUpper();
    for (const QString &known : {u"PLUS"_s, u"PRO"_s, u"MAX"_s}) {
        if (upper == known)
            return known;
    }
    return u"FREE"_s;
}

QString settingsExtrasPlanLabel(const QString &planCode)
{
    if (planCode == u"FREE"_s)
        return u"Free"_s;
    return planCode.left(1) + planCode.mid(1).toLower();
}

QVariant settingsExtrasBillingCycle(const QString &cycle)
{
    const QString upper = cycle.trimmed().toUpper();
    for (const QString &known : {u"MONTHLY"_s, u"QUARTERLY"_s, u"YEARLY"_s}) {
        if (upper == known)
            return known;
    }
    return {};
}

// Milliseconds since the epoch: digits as they are, else a local date and time.
QVariant settingsExtrasEpochMs(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    bool digits = false;
    const qint64 ms = trimmed.toLongLong(&digits);
    if (digits)
        return ms;
    QString iso = trimmed;
    iso.replace(u' ', u'T');
    const QDateTime at = QDateTime::fromString(iso, Qt::ISODate);
    if (!at.isValid())
        return {};
    return at.toMSecsSinceEpoch();
}

QCoro::Task<std::optional<QVariantMap>> settingsExtrasFetchSnapshot()
{
    const BillingRepository billing;
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<Result<SubscriptionStatus, BillingApiException>> fetching = billing.fetchSubscriptionStatus();
    const Result<SubscriptionStatus, BillingApiException> status = co_await std::move(fetching);
    if (!status)
        co_return std::nullopt;
    co_return SettingsExtrasRepository::subscriptionSnapshot(status.value());
}

QCoro::Task<QList<QJsonObject>> settingsExtrasFetchConnections()
{
    const ApiHttpQuery query {{u"platform"_s, u"NOTION"_s}};
    QCoro::Task<ApiHttpResult> getting = ApiHttpJson::get(
        SettingsExtrasRepository::kThirdPartyConnectionsPath.toString(), ApiHttpJsonGetArgs {.queryParameters = query});
    const ApiHttpResult result = co_await std::move(getting);
    QList<QJsonObject> connections;
    if (!result.isSuccess())
        co_return connections;
    const QJsonObject envelope = ApiHttpJson::asMap(result.value());
    const QJsonValue content = envelope.value(u"resContent"_s);
    if (!SettingsExtrasRepository::isOk(envelope) || !content.isArray())
        co_return connections;
    for (const QJsonValue &element : content.toArray()) {
        if (element.isObject())
            connections.append(element.toObject());
    }
    co_return connections;
}

} // namespace

bool SettingsExtrasRepository::isOk(const QJsonObject &envelope)
{
    const QJsonValue code = envelope.value(u"resCode"_s);
    return code.isString() && (code.toString() == u"OK"_s || code.toString() == u"200"_s);
}

std::optional<QJsonObject> SettingsExtrasRepository::contentMap(const QJsonObject &envelope)
{
    const QJsonValue content = envelope.value(u"resContent"_s);
    if (!isOk(envelope) || !content.isObject())
        return std::nullopt;
    return content.toObject();
}

QVariantMap SettingsExtrasRepository::subscriptionSnapshot(const SubscriptionStatus &status)
{
    const QString planCode = settingsExtrasPlanCode(status.planCode);
    const QVariant expireAt = settingsExtrasEpochMs(status.expireTime);
    return {
        {u"planCode"_s, planCode},
        {u"status"_s, status.status},
        {u"billingCycle"_s, settingsExtrasBillingCycle(status.billingCycle)},
        {u"expireAt"_s, expireAt},
        {u"expireTime"_s, expireAt},
        // The status carries no separate billing date: a renewal falls due when the period ends.
        {u"nextBillingTime"_s, expireAt},
        {u"autoRenewStatus"_s, status.autoRenewStatus},
        {u"planLabel"_s, settingsExtrasPlanLabel(planCode)},
    };
}

QCoro::Task<std::optional<QVariantMap>> SettingsExtrasRepository::fetchDesktopSubscriptionStatus() const
{
    return settingsExtrasFetchSnapshot();
}

QCoro::Task<QList<QJsonObject>> SettingsExtrasRepository::fetchThirdPartyConnections() const
{
    return settingsExtrasFetchConnections();
}

} // namespace nolk
