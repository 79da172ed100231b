/*
 * Sends the billing requests and turns their envelopes into models or errors. A fetch method
 * builds the request task, billingContentOf awaits it and unwraps the envelope through
 * billingRequireContent, and billingFetch hands the content object to the model's parse function.
 * The two invoice calls go through billingSendWithoutContent instead, which checks the result code
 * and ignores the content. Failures are logged inside these helpers, where the path is known, and
 * then returned as values. The repository methods hold no state of their own.
 */
#include "app/services/billing/billing_repository.h"

#include "app/common/environment/app_constant.h"
#include "app/network/http/api_http_json.h"
#include "app/network/http/api_http_manager.h"
#include "runtime/deploy/deployment_settings.h"
#include "runtime/log/log.h"

#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kBillingRepositoryTag = u"BillingRepository";

using BillingContent = Result<QJsonObject, BillingError>;

// Keeps the server's own code and message, so that callers can tell one refusal from another; a
// code that reads as empty becomes "UNKNOWN".
BillingApiException billingRefusalOf(const QJsonObject &body)
{
    const QString code = jsonTextOrEmpty(body.value(u"resCode"));
    return BillingApiException {code.isEmpty() ? u"UNKNOWN"_s : code, jsonTextForm(body.value(u"resMessage"))};
}

// The content object of a success envelope; a success without one is "EMPTY".
BillingContent billingRequireContent(const ApiHttpResult &result)
{
    // The HTTP client's error goes on unchanged as the other alternative of BillingError, so
    // callers can tell it from a refusal.
    if (!result)
        return BillingError(result.error());
    const QJsonObject body = ApiHttpJson::asMap(result.value());
    if (!isApiSuccess(body.value(u"resCode")))
        return BillingError(billingRefusalOf(body));
    const QJsonValue content = body.value(u"resContent");
    // A missing member, null or an array fails here. An empty object passes and reaches the
    // model's parser.
    if (!content.isObject())
        return BillingError(BillingApiException {u"EMPTY"_s, u"响应内容为空"_s});
    return content.toObject();
}

// Makes the same first two checks as billingRequireContent but does not look at resContent, so an
// envelope without content still counts as success.
Result<void, BillingError> billingEnsureSuccess(const ApiHttpResult &result)
{
    if (!result)
        return BillingError(result.error());
    const QJsonObject body = ApiHttpJson::asMap(result.value());
    if (!isApiSuccess(body.value(u"resCode")))
        return BillingError(billingRefusalOf(body));
    return {};
}

void billingLogFailure(QStringView path, const BillingError &error)
{
    Log::warning(kBillingRepositoryTag, path % u" failed: "_s % describeBillingError(error));
}

// Takes the path as its own string, because the coroutine may be suspended while the request runs
// and needs the text afterwards for the log.
QCoro::Task<BillingContent> billingContentOf(QCoro::Task<ApiHttpResult> sending, QString path)
{
    const ApiHttpResult result = co_await std::move(sending);
    BillingContent content = billingRequireContent(result);
    if (!content)
        billingLogFailure(path, content.error());
    co_return content;
}

// One endpoint's content read into its model.
template<typename T>
QCoro::Task<BillingResult<T>> billingFetch(QCoro::Task<ApiHttpResult> sending, QString path,
                                           T (*parse)(const QJsonObject &))
{
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<BillingContent> reading = billingContentOf(std::move(sending), std::move(path));
    const BillingContent content = co_await std::move(reading);
    // Already logged by billingContentOf, so the error is only passed on.
    if (!content)
        co_return content.error();
    // The parser returns a plain model and has no way to report an error, so it must itself settle
    // what absent or odd fields become.
    co_return parse(content.value());
}

// Builds the task without awaiting it; the awaiting is left to billingContentOf.
QCoro::Task<ApiHttpResult> billingGet(QStringView path, ApiHttpQuery query = {})
{
    return ApiHttpJson::get(path.toString(), {.queryParameters = std::move(query)});
}

// The two payment requests send the market headers upper-case.
QCoro::Task<ApiHttpResult> billingPaymentPost(QStringView path, QJsonObject body)
{
    ApiHttpOptions options = ApiHttpJson::jsonOptions();
    // The flag is set on this request's own options, which is why these posts go to the manager
    // directly and not through ApiHttpJson::post.
    options.extra.insert(ApiHttpFlags::uppercaseDesktopMarketHeaders.toString(), true);
    return ApiHttpManager::instance().post(path.toString(), {.data = QJsonValue(body), .options = std::move(options)});
}

// The path is held as a view across the suspension, so it must point at text that outlives the
// call; both callers pass a static constant.
QCoro::Task<Result<void, BillingError>> billingSendWithoutContent(QStringView path, QJsonObject body)
{
    QCoro::Task<ApiHttpResult> sending = ApiHttpJson::post(path.toString(), {.data = QJsonValue(body)});
    const ApiHttpResult result = co_await std::move(sending);
    Result<void, BillingError> done = billingEnsureSuccess(result);
    if (!done)
        billingLogFailure(path, done.error());
    co_return done;
}

// Drops the error and answers default-constructed offers, so a caller cannot tell the fallback
// from a real answer. The reason for a failure is found only in the log.
QCoro::Task<BillingCashierOffers>
billingCashierOffersOrFallback(QCoro::Task<BillingResult<BillingCashierOffers>> asking)
{
    const BillingResult<BillingCashierOffers> offers = co_await std::move(asking);
    co_return offers ? offers.value() : BillingCashierOffers {};
}

} // namespace

const BillingApiException *billingApiExceptionOf(const BillingError &error)
{
    // get_if gives null for the other alternative instead of throwing, which lets callers test and
    // read in one step.
    return std::get_if<BillingApiException>(&error);
}

QString describeBillingError(const BillingError &error)
{
    if (const BillingApiException *refusal = billingApiExceptionOf(error))
        return refusal->toString();
    // std::get would throw on the wrong alternative; with two alternatives and the refusal ruled
    // out above, the HTTP error is what remains.
    return std::get<ApiHttpError>(error).describe();
}

// The path is passed twice, once for the request and once as a string for the failure log. The
// other fetches follow the same shape, and their query parameters do not appear in that log line.
QCoro::Task<BillingResult<SubscriptionStatus>> BillingRepository::fetchSubscriptionStatus() const
{
    return billingFetch(billingGet(kSubscriptionStatusPath), kSubscriptionStatusPath.toString(),
                        &SubscriptionStatus::fromJson);
}

QCoro::Task<BillingResult<BillingPlansCatalog>> BillingRepository::fetchPlansList() const
{
    return billingFetch(billingGet(kPlansListPath), kPlansListPath.toString(), &BillingPlansCatalog::fromJson);
}

QCoro::Task<BillingResult<UsageSummary>> BillingRepository::fetchUsageSummary() const
{
    return billingFetch(billingGet(kUsageSummaryPath), kUsageSummaryPath.toString(), &UsageSummary::fromJson);
}

QCoro::Task<BillingResult<PointsSummary>> BillingRepository::fetchPointsSummary() const
{
    return billingFetch(billingGet(kPointsSummaryPath), kPointsSummaryPath.toString(), &PointsSummary::fromJson);
}

QCoro::Task<BillingResult<BillingAddonsCatalog>> BillingRepository::fetchAddonsList() const
{
    return billingFetch(billingGet(kAddonsListPath, {{u"addonType"_s, u"RECORDING"_s}}), kAddonsListPath.toString(),
                        &BillingAddonsCatalog::fromJson);
}

QCoro::Task<BillingResult<PointsPackagesCatalog>> BillingRepository::fetchPointsPackages() const
{
    return billingFetch(billingGet(kPointsPackagesPath), kPointsPackagesPath.toString(),
                        &PointsPackagesCatalog::fromJson);
}

QCoro::Task<BillingResult<QList<SubscriptionBillingItem>>>
BillingRepository::fetchBillingOrders(std::optional<BillingProductType> productType) const
{
    ApiHttpQuery query {{u"monthRange"_s, u"12"_s}, {u"pageNo"_s, u"1"_s}, {u"pageSize"_s, u"50"_s}};
    // Without a product type the parameter is left out altogether, not sent empty.
    if (productType)
        query.append({u"productType"_s, billingProductTypeWire(*productType)});
    return billingFetch(billingGet(kOrdersPath, std::move(query)), kOrdersPath.toString(), &billingOrdersFromJson);
}

QCoro::Task<BillingResult<PendingSubscriptionsResult>> BillingRepository::fetchPendingSubscriptions() const
{
    return billingFetch(billingGet(kPendingSubscriptionsPath), kPendingSubscriptionsPath.toString(),
                        &PendingSubscriptionsResult::fromJson);
}

QCoro::Task<BillingCashierOffers> BillingRepository::fetchCashierOffers() const
{
    return billingCashierOffersOrFallback(billingFetch(billingGet(kCashierOffersPath, {{u"scene"_s, u"FIRST_PAY"_s}}),
                                                       kCashierOffersPath.toString(), &BillingCashierOffers::fromJson));
}

// The two return URLs are built here and not taken from the caller, so both outcomes lead to the
// same page and differ only in the status word.
QCoro::Task<BillingResult<StripeCheckoutSession>>
BillingRepository::createStripeCheckoutSession(QString skuCode, std::optional<QString> offerId) const
{
    QJsonObject body {{u"skuCode"_s, skuCode}};
    // A blank offer id is the same as none: "  " leaves the member out, while " A1 " is sent as
    // "A1".
    if (const QString offer = offerId.value_or(QString()).trimmed(); !offer.isEmpty())
        body.insert(u"offerId"_s, offer);
    body.insert(u"successUrl"_s, stripeCheckoutResultUrl(u"success"_s));
    body.insert(u"cancelUrl"_s, stripeCheckoutResultUrl(u"cancel"_s));
    return billingFetch(billingPaymentPost(kCheckoutSessionPath, std::move(body)), kCheckoutSessionPath.toString(),
                        &StripeCheckoutSession::fromJson);
}

QCoro::Task<BillingResult<PaymentOrderStatus>> BillingRepository::fetchPaymentOrderStatus(QString orderNo) const
{
    return billingFetch(billingGet(kOrderDetailPath, {{u"orderNo"_s, orderNo}}), kOrderDetailPath.toString(),
                        &PaymentOrderStatus::fromJson);
}

QCoro::Task<BillingResult<StripeCustomerPortal>> BillingRepository::createStripeCustomerPortal() const
{
    return billingFetch(billingPaymentPost(kCustomerPortalPath, {{u"returnUrl"_s, customerPortalReturnUrl()}}),
                        kCustomerPortalPath.toString(), &StripeCustomerPortal::fromJson);
}

// The application object becomes the request body as it is; its members are up to the caller.
QCoro::Task<Result<void, BillingError>> BillingRepository::submitInvoiceApplication(QJsonObject application) const
{
    return billingSendWithoutContent(kInvoiceApplyPath, std::move(application));
}

// Both parameters are strings, so arguments given in the wrong order still compile; the e-mail
// address comes first, the order id second.
QCoro::Task<Result<void, BillingError>> BillingRepository::resendInvoiceEmail(QString email, QString orderId) const
{
    return billingSendWithoutContent(kInvoiceResendPath, {{u"orderId"_s, orderId}, {u"email"_s, email}});
}

QCoro::Task<BillingResult<UsageRecordsPage>> BillingRepository::fetchUsageRecords(BillingAbilityCode abilityCode) const
{
    // The page number is called pageId here, whereas the orders endpoint takes pageNo.
    ApiHttpQuery query {
        {u"abilityCode"_s, billingAbilityCodeWire(abilityCode)}, {u"pageId"_s, u"1"_s}, {u"pageSize"_s, u"20"_s}};
    return billingFetch(billingGet(kUsageRecordsPath, std::move(query)), kUsageRecordsPath.toString(),
                        &UsageRecordsPage::fromJson);
}

// Built with QUrl so that the status is encoded as a query value; for "success" the result ends in
// "/share/pay/stripe/result?status=success".
QString BillingRepository::stripeCheckoutResultUrl(const QString &status)
{
    QUrl url;
    url.setScheme(u"https"_s);
    // setHost takes a bare host name; a scheme or a path in it would make the whole URL invalid.
    url.setHost(AppConstant::getFrontendShareHost());
    url.setPath(u"/share/pay/stripe/result"_s);
    QUrlQuery query;
    query.addQueryItem(u"status"_s, status);
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

QString BillingRepository::customerPortalReturnUrl()
{
    const QString domain = DeploymentSettings::current().companyDomain().trimmed();
    // The deployment's company domain wins and the share host serves when it is blank. Both must
    // be bare hosts, since the scheme and the closing slash are added below.
    const QString host = domain.isEmpty() ? AppConstant::getFrontendShareHost() : domain;
    return u"https://"_s + host + u'/';
}

} // namespace nolk
