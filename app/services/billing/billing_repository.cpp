#include "app/services/billing/billing_repository.h"

#include "app/network/api_http_json.h"
#include "runtime/log/log.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kBillingRepositoryTag = u"BillingRepository";

// The content map of an OK envelope, or what the server or the network said.
QCoro::Task<Result<QJsonObject, BillingApiException>> billingRepositoryGet(QString path)
{
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<ApiHttpResult> getting = ApiHttpJson::get(path);
    const ApiHttpResult result = co_await std::move(getting);
    const ApiHttpResponse *response = anyResponseOf(result);
    const QJsonObject envelope = response ? ApiHttpJson::asMap(*response) : QJsonObject();
    if (result.isSuccess() && ApiHttpJson::isOk(envelope))
        co_return ApiHttpJson::content(envelope).toObject();
    BillingApiException failure {ApiHttpJson::resCode(envelope), jsonTextOrEmpty(envelope.value(u"resMessage"_s))};
    if (failure.resCode.isEmpty())
        failure.resCode = u"UNKNOWN"_s;
    if (!result.isSuccess() && failure.resMessage.isEmpty())
        failure.resMessage = result.error().describe();
    Log::warning(kBillingRepositoryTag, path % u" failed: "_s % failure.resCode % u' ' % failure.resMessage);
    co_return failure;
}

// One endpoint's content read into its model.
template<typename T>
QCoro::Task<Result<T, BillingApiException>> billingRepositoryFetch(QString path, T (*parse)(const QJsonObject &))
{
    QCoro::Task<Result<QJsonObject, BillingApiException>> getting = billingRepositoryGet(path);
    const Result<QJsonObject, BillingApiException> content = co_await std::move(getting);
    if (!content)
        co_return content.error();
    co_return parse(content.value());
}

PendingSubscriptionsResult billingRepositoryPendingFromJson(const QJsonObject &json)
{
    return PendingSubscriptionsResult {json.value(u"pendingCount"_s).toInt()};
}

} // namespace

QCoro::Task<Result<SubscriptionStatus, BillingApiException>> BillingRepository::fetchSubscriptionStatus() const
{
    return billingRepositoryFetch<SubscriptionStatus>(kSubscriptionStatusPath.toString(),
                                                      &SubscriptionStatus::fromJson);
}

QCoro::Task<Result<UsageSummary, BillingApiException>> BillingRepository::fetchUsageSummary() const
{
    return billingRepositoryFetch<UsageSummary>(kUsageSummaryPath.toString(), &UsageSummary::fromJson);
}

QCoro::Task<Result<PointsSummary, BillingApiException>> BillingRepository::fetchPointsSummary() const
{
    return billingRepositoryFetch<PointsSummary>(kPointsSummaryPath.toString(), &PointsSummary::fromJson);
}

QCoro::Task<Result<PendingSubscriptionsResult, BillingApiException>>
BillingRepository::fetchPendingSubscriptions() const
{
    return billingRepositoryFetch<PendingSubscriptionsResult>(kPendingSubscriptionsPath.toString(),
                                                              &billingRepositoryPendingFromJson);
}

} // namespace nolk
