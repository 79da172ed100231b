/*
 * Serves canned billing answers over HTTP for tests and the demo, and keeps enough state for a
 * purchase to change later answers. install() puts a data set into a shared service and routes the
 * billing paths to handlers that read it on each request. A checkout records an order, the payment
 * page stores how it ends, and polling the order detail turns a paid end into a grant of recording
 * time or credits. Scripted responses take precedence over the JSON handlers. The free functions
 * build the demo data, which addBillingDemoRoutes() extends before installing it.
 */
#include "tests/support/fake_gateway/settings/fake_gateway_billing.h"

#include "runtime/clock/clock.h"
#include "tests/support/fake_gateway/fake_gateway_app_state.h"

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// These strings are both the routes and the keys under which script() stores a response, so a
// script takes effect only when its path is spelled exactly like the route's.
const QString kStatusPath = u"/pellax-management/api/billing/subscription/status"_s;
const QString kPlansPath = u"/pellax-management/api/v1/billing/plans/list"_s;
const QString kUsagePath = u"/pellax-management/api/v1/billing/usage/summary"_s;
const QString kPointsPath = u"/pellax-management/api/v1/billing/points/summary"_s;
const QString kAddonsPath = u"/pellax-management/api/v1/billing/addons/list"_s;
const QString kPackagesPath = u"/pellax-management/api/v1/billing/points/packages/list"_s;
const QString kOrdersPath = u"/pellax-management/api/billing/orders"_s;
const QString kPendingPath = u"/pellax-management/api/billing/subscription/pending"_s;
const QString kCashierPath = u"/pellax-management/api/billing/offers/cashier"_s;
const QString kCheckoutPath = u"/pellax-management/api/billing/payment/stripe/checkout-session"_s;
const QString kOrderDetailPath = u"/pellax-management/api/v1/billing/payment/order/detail"_s;
const QString kPortalPath = u"/pellax-management/api/billing/subscription/customer-portal"_s;
const QString kInvoiceApplyPath = u"/pellax-management/api/billing/invoice/apply"_s;
const QString kInvoiceResendPath = u"/pellax-management/api/billing/invoice/resend"_s;
const QString kUsageRecordsPath = u"/pellax-management/api/v1/billing/usage/records"_s;
// The two payment pages answer HTML for a browser instead of a JSON envelope. They are routed
// directly, without the lookup of scripted responses that the API paths go through.
const QString kPayPagePath = u"/pay/checkout"_s;
const QString kPayChoicePath = u"/pay/checkout/choose"_s;
// Polls that still answer pending once the user chose an end on the payment page.
constexpr int kDemoPendingPolls = 2;

// Builds the page that the checkout URL opens, with one link per way a payment can end. Each link
// carries the order number and its end back to the choice route, which stores the end for
// orderDetail() to report.
QByteArray fakeBillingPayPage(const QString &orderNo, const QString &sku)
{
    // The order number and SKU arrive from the query string, so they are escaped before they go
    // into markup. Passing all the values to one arg() call replaces the markers in a single pass;
    // with chained calls, a "%2" inside a value would be taken for a marker.
    QString links;
    const std::pair<QString, QString> ends[] = {{u"paid"_s, u"Pay"_s},
                                                {u"closed"_s, u"Cancel"_s},
                                                {u"failed"_s, u"Card declined"_s},
                                                {u"expired"_s, u"Let the session expire"_s},
                                                {u"retry"_s, u"Ask to pay again"_s}};
    for (const auto &[end, label] : ends) {
        links += u"<li><a href=\"%1?order=%2&amp;end=%3\">%4</a></li>"_s.arg(kPayChoicePath, orderNo.toHtmlEscaped(),
                                                                             end, label);
    }
    return (u"<!doctype html><html><head><meta charset=\"utf-8\"><title>Demo checkout</title></head>"
            u"<body style=\"font-family: sans-serif; max-width: 32em; margin: 4em auto\">"
            u"<h1>Demo checkout</h1><p>Order %1 for %2.</p><ul>%3</ul></body></html>"_s.arg(orderNo.toHtmlEscaped(),
                                                                                            sku.toHtmlEscaped(), links))
        .toUtf8();
}

// 2026-12-01T00:00:00Z and one day, in milliseconds.
constexpr qint64 kDemoMonthStartMs = 1796083200000;
constexpr qint64 kDayMs = 86400000;

// Amounts are in minor units, so 999 means 9.99 USD. The payable amount equals the list amount,
// which means that no option built here carries a discount.
QJsonObject fakeBillingOption(const QString &channel, qint64 amountMinor, bool autoRenew)
{
    return {{u"paymentChannel"_s, channel},
            {u"amountMinor"_s, amountMinor},
            {u"payableAmountMinor"_s, amountMinor},
            {u"currency"_s, u"USD"_s},
            {u"autoRenew"_s, autoRenew}};
}

// Each price covers the whole cycle, and longer cycles cost less per month: PLUS is 999 a month,
// 2697 a quarter (3 x 899) and 9588 a year (12 x 799). FREE stands apart from the table because it
// has a single monthly variant at 0.
QJsonObject fakeBillingDemoPlans()
{
    // Monthly, quarterly and yearly prices in cents.
    const struct {
        QString plan;
        qint64 month, quarter, year;
    } prices[] = {{u"PLUS"_s, 999, 2697, 9588}, {u"PRO"_s, 1999, 5397, 19188}, {u"MAX"_s, 4999, 13497, 47988}};
    QJsonArray plans {QJsonObject {{u"planCode"_s, u"FREE"_s},
                                   {u"variants"_s, QJsonArray {fakeBillingVariant(u"FREE"_s, u"MONTHLY"_s, 0)}}}};
    for (const auto &price : prices) {
        plans.append(QJsonObject {{u"planCode"_s, price.plan},
                                  {u"variants"_s,
                                   QJsonArray {fakeBillingVariant(price.plan, u"MONTHLY"_s, price.month),
                                               fakeBillingVariant(price.plan, u"QUARTERLY"_s, price.quarter),
                                               fakeBillingVariant(price.plan, u"YEARLY"_s, price.year)}}});
    }
    return {{u"plans"_s, plans}};
}

// Crosses three product types with five statuses for 15 regular orders, then adds three irregular
// ones, 18 in all. The regular part gives a client each pairing of type and status once.
QJsonArray fakeBillingDemoOrders()
{
    QJsonArray orders;
    const QString statuses[] = {u"PAID"_s, u"FAILED"_s, u"PROCESSING"_s, u"REFUNDED"_s, u"CANCELLED"_s};
    const QString types[] = {u"SUBSCRIPTION"_s, u"POINTS"_s, u"ADDON"_s};
    int n = 0;
    for (const QString &type : types) {
        for (const QString &status : statuses) {
            ++n;
            // The counter makes number, price and date unique per order: n = 1 gives NO-2026-001,
            // 599 cents, paid on 30 November 2026, and n = 15 gives NO-2026-015, 7599 cents, paid
            // on 16 November. Higher numbers are therefore older, and the array runs from newest
            // to oldest.
            QJsonObject order = fakeBillingOrder(u"NO-2026-%1"_s.arg(n, 3, 10, QChar(u'0')), type, status, n * 500 + 99,
                                                 kDemoMonthStartMs - n * kDayMs);
            if (type == u"SUBSCRIPTION") {
                // Subscriptions take n = 1 to 5, so the odd ones 1, 3 and 5 are yearly PRO and the
                // even ones 2 and 4 monthly PLUS. The three conditions must agree, or the product
                // name would contradict the plan and cycle.
                order.insert(u"planCode"_s, n % 2 ? u"PRO"_s : u"PLUS"_s);
                order.insert(u"billingCycle"_s, n % 2 ? u"YEARLY"_s : u"MONTHLY"_s);
                order.insert(u"productName"_s, n % 2 ? u"Pro yearly"_s : u"Plus monthly"_s);
            } else if (type == u"POINTS") {
                order.insert(u"pointsAmount"_s, n * 100);
                order.insert(u"productName"_s, u"Credits"_s);
            } else {
                order.insert(u"productName"_s, u"Recording hours"_s);
            }
            orders.append(order);
        }
    }
    // Loosely typed records as older servers send them.
    orders.append(QJsonObject {{u"orderNo"_s, u"NO-LEGACY-1"_s},
                               {u"recordType"_s, u"points"_s},
                               {u"amount"_s, u"12.50"_s},
                               {u"paymentStatus"_s, u" success "_s},
                               {u"paidAt"_s, (kDemoMonthStartMs - 40 * kDayMs) / 1000},
                               {u"channel"_s, u"stripe"_s},
                               {u"pointsAmount"_s, u"250"_s}});
    // This record is known only by its store order id, which is why the invoice helpers compare
    // that field as well as the order number. It has neither productType nor recordType, so the
    // orders route leaves it out whenever a type is asked for.
    orders.append(QJsonObject {{u"storeOrderId"_s, u"STORE-LEGACY-2"_s},
                               {u"planType"_s, u"MAX"_s},
                               {u"amountMinor"_s, u"4999"_s},
                               {u"orderStatus"_s, QJsonValue::Null},
                               {u"paidTime"_s, QJsonValue::Null},
                               {u"createTime"_s, u"2026-10-02T09:30:00+08:00"_s},
                               {u"productName"_s, QJsonValue::Null}});
    // Neither an order number, a store order id nor a SKU: the client drops it.
    orders.append(QJsonObject {{u"productName"_s, u"Orphan"_s}, {u"amountMinor"_s, 100}});
    return orders;
}

// The texts of a demo offer in one language.
struct FakeBillingOfferTexts {
    QString intro, saveBadge, startCaption, endCaption, renewCaption;
};

const FakeBillingOfferTexts kOfferTextsEn {u"First month at a lower price"_s, u"Save 50%"_s, u"Today"_s,
                                           u"Trial ends"_s, u"Renews"_s};
const FakeBillingOfferTexts kOfferTextsZh {u"首月特惠，之后按月续费"_s, u"立省 50%"_s, u"今天开始，不扣费"_s,
                                           u"试用结束前一天提醒你"_s, u"试用结束后按月续费，随时可取消"_s};

// Builds a monthly offer whose SKU has the same form as fakeBillingVariant() gives, for example
// PLUS_MONTHLY, so an offer and a plan variant name the same product. The texts are the only part
// that depends on the language.
QJsonObject fakeBillingOfferItem(const QString &offerId, const QString &plan, qint64 amountMinor, qint64 promoMinor,
                                 const FakeBillingOfferTexts &texts = kOfferTextsEn)
{
    // The timeline has to agree with trialDays: it starts on 1 December, reminds on day 5 (6
    // December) and ends on day 7 (8 December). Changing the trial length means changing the END
    // entry too. One type is in lower case, so a client has to match these words regardless of
    // case.
    return {{u"offerId"_s, offerId},
            {u"skuCode"_s, QString(plan + u"_MONTHLY"_s)},
            {u"planCode"_s, plan},
            {u"billingCycle"_s, u"MONTHLY"_s},
            {u"currency"_s, u"USD"_s},
            {u"amountMinor"_s, amountMinor},
            {u"promoAmountMinor"_s, promoMinor},
            {u"trialDays"_s, 7},
            {u"introText"_s, texts.intro},
            {u"saveBadgeText"_s, texts.saveBadge},
            {u"trialStartCaption"_s, texts.startCaption},
            {u"trialEndCaption"_s, texts.endCaption},
            {u"trialRenewCaption"_s, texts.renewCaption},
            {u"trialTimeline"_s,
             QJsonArray {QJsonObject {{u"type"_s, u"START"_s}, {u"at"_s, kDemoMonthStartMs}},
                         QJsonObject {{u"type"_s, u"reminder"_s}, {u"at"_s, kDemoMonthStartMs + 5 * kDayMs}},
                         QJsonObject {{u"type"_s, u"END"_s}, {u"at"_s, kDemoMonthStartMs + 7 * kDayMs}}}}};
}

// Makes 25 records an hour apart, oldest first, so that paging has something to cut. With the
// prefix "Meeting" and base 600 they run from "Meeting 1" with 600 to "Meeting 25" with 624, a
// full day later.
QJsonArray fakeBillingUsageRecords(const QString &prefix, qint64 base)
{
    QJsonArray records;
    for (int i = 0; i < 25; ++i) {
        records.append(QJsonObject {{u"title"_s, u"%1 %2"_s.arg(prefix).arg(i + 1)},
                                    {u"occurTime"_s, kDemoMonthStartMs + i * 3600000},
                                    {u"usedValue"_s, base + i}});
    }
    return records;
}

} // namespace

// Fills in the data before routing and returns the same service that the handlers hold. Handlers
// read the data at request time, so later calls such as startNewAccount() or script() affect the
// next request without new routes.
std::shared_ptr<FakeBillingService> FakeBillingService::install(FakeGateway &gateway, FakeBillingData data)
{
    std::shared_ptr<FakeBillingService> service(new FakeBillingService);
    service->m_data = std::move(data);
    route(gateway, service);
    return service;
}

// The response stays in force for every later request to the path, and a second call for the same
// path wins over the first. The key is the path alone, without the HTTP method.
void FakeBillingService::script(const QString &path, FakeResponse response)
{
    m_scripted.insert(path, std::move(response));
}

// The handlers keep the service alive as long as the gateway routes to them.
void FakeBillingService::route(FakeGateway &gateway, const std::shared_ptr<FakeBillingService> &service)
{
    // Wraps an answer that yields plain JSON into a route with a success envelope. Service, path
    // and answer are captured by value because the handler runs long after this function has
    // returned.
    const auto serve = [&gateway, service](QByteArrayView method, const QString &path, auto answer) {
        gateway.route(method, path, [service, path, answer](const RecordedRequest &request) {
            // The lookup comes before the answer, so a scripted path skips the side effects as
            // well: a scripted checkout creates no order, and a scripted order detail counts down
            // no polls.
            if (const auto scripted = service->m_scripted.constFind(path); scripted != service->m_scripted.cend())
                return *scripted;
            return FakeResponse::envelope(answer(*service, request));
        });
    };
    using Request = const RecordedRequest &;
    using Service = FakeBillingService &;
    serve("GET", kStatusPath, [](Service s, Request) { return QJsonValue(s.m_data.subscriptionStatus); });
    serve("GET", kPlansPath, [](Service s, Request) { return QJsonValue(s.m_data.plans); });
    serve("GET", kUsagePath, [](Service s, Request) { return QJsonValue(s.m_data.usageSummary); });
    serve("GET", kPointsPath, [](Service s, Request) { return QJsonValue(s.m_data.pointsSummary); });
    serve("GET", kAddonsPath, [](Service s, Request) { return QJsonValue(s.m_data.addons); });
    serve("GET", kPackagesPath, [](Service s, Request) { return QJsonValue(s.m_data.pointsPackages); });
    serve("GET", kPendingPath, [](Service s, Request) { return QJsonValue(s.m_data.pending); });
    // Only the start of the header counts, so "zh-CN,en" gets the Chinese offers while "en,zh"
    // gets the default ones. Data without Chinese offers, such as plain fakeBillingDemoData(),
    // falls back to the default set.
    serve("GET", kCashierPath, [](Service s, Request request) {
        const bool chinese = request.header("accept-language").toLower().startsWith("zh");
        return QJsonValue(chinese && !s.m_data.cashierOffersZh.isEmpty() ? s.m_data.cashierOffersZh
                                                                         : s.m_data.cashierOffers);
    });
    serve("GET", kOrdersPath, [](Service s, Request request) {
        const QString type = request.query.queryItemValue(u"productType"_s);
        // The first page of the size asked for (all without one).
        const int pageSize = request.query.queryItemValue(u"pageSize"_s).toInt();
        // The total counts every order that passes the filter, including those beyond the page, so
        // a client can tell that more exist. With fakeBillingDemoData(), productType=POINTS and
        // pageSize=2 give two orders and a total of 6: five regular ones and the legacy record.
        QJsonArray orders;
        int total = 0;
        for (const QJsonValue &order : s.m_data.orders) {
            const QJsonObject o = order.toObject();
            // Older records name their type in recordType, and in lower case, hence the fallback
            // and the comparison that ignores case. Without them the "points" record would be
            // missing from a POINTS query.
            const QString orderType = o.value(u"productType"_s).toString(o.value(u"recordType"_s).toString());
            if (!type.isEmpty() && orderType.compare(type, Qt::CaseInsensitive) != 0)
                continue;
            if (pageSize <= 0 || total < pageSize)
                orders.append(order);
            ++total;
        }
        return QJsonValue(QJsonObject {{u"orders"_s, orders}, {u"total"_s, total}});
    });
    serve("GET", kUsageRecordsPath, [](Service s, Request request) {
        const QJsonArray all = s.m_data.usageRecords.value(request.query.queryItemValue(u"abilityCode"_s));
        // Unlike the orders route, a missing or non-numeric pageSize gives one record here, not
        // all of them. An ability with no records gives an empty page with a total of 0.
        const qsizetype size = std::max(1, request.query.queryItemValue(u"pageSize"_s).toInt());
        QJsonArray page;
        for (qsizetype i = 0; i < std::min(size, all.size()); ++i)
            page.append(all.at(i));
        return QJsonValue(QJsonObject {{u"pageContent"_s, page}, {u"total"_s, all.size()}});
    });
    // Starts a purchase without checking the SKU; whether it buys anything is decided later in
    // grant(). The order is stored under its new number, CS-1 for the first checkout, before the
    // URL goes out, because the choice route answers 404 for numbers it doesn't find there.
    serve("POST", kCheckoutPath, [gateway = &gateway](Service s, Request request) {
        const QString sku = request.json().object().value(u"skuCode"_s).toString();
        const QString orderNo = u"CS-%1"_s.arg(++s.m_checkouts);
        s.m_demoOrders.insert(orderNo, DemoOrder {.sku = sku});
        return QJsonValue(QJsonObject {
            {u"orderNo"_s, orderNo},
            {u"chargeAction"_s, u"OPEN_CHECKOUT"_s},
            {u"checkoutUrl"_s, gateway->url(u"/pay/checkout?order="_s + orderNo + u"&sku="_s + sku).toString()}});
    });
    // This GET changes state: each request can use up a pending poll, and the one that first
    // reports the order as paid also grants the purchase.
    serve("GET", kOrderDetailPath, [](Service s, Request request) {
        return QJsonValue(s.orderDetail(request.query.queryItemValue(u"orderNo"_s)));
    });
    gateway.route("GET", kPayPagePath, [](const RecordedRequest &request) {
        return FakeResponse::raw(
            fakeBillingPayPage(request.query.queryItemValue(u"order"_s), request.query.queryItemValue(u"sku"_s)),
            "text/html; charset=utf-8");
    });
    // Stores the chosen end as given and restarts the pending countdown, so a user whose card was
    // declined can go back and choose again. The granted flag is left alone, which keeps a second
    // "paid" from granting the purchase twice.
    gateway.route("GET", kPayChoicePath, [service](const RecordedRequest &request) {
        const QString orderNo = request.query.queryItemValue(u"order"_s);
        const auto order = service->m_demoOrders.find(orderNo);
        if (order == service->m_demoOrders.end())
            return FakeResponse::raw("<!doctype html><p>No such order.</p>", "text/html; charset=utf-8", 404);
        order->end = request.query.queryItemValue(u"end"_s);
        order->pendingPolls = kDemoPendingPolls;
        return FakeResponse::raw("<!doctype html><p>Done: you can close this page and go back to Nolk.</p>",
                                 "text/html; charset=utf-8");
    });
    serve("POST", kPortalPath, [gateway = &gateway](Service, Request) {
        return QJsonValue(QJsonObject {{u"portalUrl"_s, gateway->url(u"/pay/portal"_s).toString()}});
    });
    // The invoice routes refuse as the server does: an order not open to
    // invoicing, the demo's unregistered tax ID, an address that bounces.
    const auto answerInvoice = [&gateway, service](const QString &path, auto answer) {
        gateway.route("POST", path, [service, path, answer](const RecordedRequest &request) {
            if (const auto scripted = service->m_scripted.constFind(path); scripted != service->m_scripted.cend())
                return *scripted;
            return answer(*service, request.json().object());
        });
    };
    // The order's state is checked before the tax ID, so an order that can't be invoiced gets that
    // refusal even with a refused tax ID. Success marks the order ISSUED: a second application is
    // then refused, and resending becomes possible. An order without an invoiceStatus field counts
    // as open as well.
    answerInvoice(kInvoiceApplyPath, [](Service s, const QJsonObject &body) {
        const QString orderId = body.value(u"orderId"_s).toString();
        // An order the demo does not hold is taken as open to invoicing.
        if (const QString state = s.invoiceStatusOf(orderId); !state.isEmpty() && state != u"AVAILABLE")
            return FakeResponse::envelope(QJsonValue::Null, u"INVOICE_NOT_AVAILABLE"_s,
                                          u"This order can't be invoiced."_s);
        if (body.value(u"taxNo"_s).toString() == FakeBillingService::kRefusedTaxNo)
            return FakeResponse::envelope(QJsonValue::Null, u"INVOICE_TAX_NO_INVALID"_s,
                                          u"This tax ID isn't registered."_s);
        s.setInvoiceStatus(orderId, u"ISSUED"_s);
        return FakeResponse::envelope(QJsonValue::Null);
    });
    // Resending needs an issued invoice, or an order whose state is unknown, and changes nothing
    // in the data. The state is checked before the address, as in the apply route.
    answerInvoice(kInvoiceResendPath, [](Service s, const QJsonObject &body) {
        if (const QString state = s.invoiceStatusOf(body.value(u"orderId"_s).toString());
            !state.isEmpty() && state != u"ISSUED")
            return FakeResponse::envelope(QJsonValue::Null, u"INVOICE_NOT_ISSUED"_s,
                                          u"This order has no invoice yet."_s);
        if (body.value(u"email"_s).toString().endsWith(FakeBillingService::kBouncingDomain))
            return FakeResponse::envelope(QJsonValue::Null, u"INVOICE_EMAIL_BOUNCED"_s,
                                          u"This address can't receive mail."_s);
        return FakeResponse::envelope(QJsonValue::Null);
    });
}

// Reports an order the way a client sees it while polling after checkout. It answers pending until
// the user has chosen an end, then for two more polls, and only then gives the result. After
// "paid" is chosen, polls one and two are pending, and the third grants the purchase and says
// PAID.
QJsonObject FakeBillingService::orderDetail(const QString &orderNo)
{
    // A status given in the data is returned as it is, without countdown or grant, so a test can
    // fix the answer for an order number.
    if (const auto scripted = m_data.orderStatuses.constFind(orderNo); scripted != m_data.orderStatuses.cend())
        return *scripted;
    QJsonObject detail {{u"orderNo"_s, orderNo}, {u"paymentStatus"_s, u"PENDING"_s}};
    // A non-const find is needed because the countdown and the granted flag are changed through
    // this iterator. It stays valid across grant(), which changes m_data but not m_demoOrders.
    const auto order = m_demoOrders.find(orderNo);
    // An order that no checkout made here is taken as paid.
    const QString end = order == m_demoOrders.end() ? u"paid"_s : order->end;
    // No end has been chosen yet. This poll doesn't use up the countdown, so the two pending
    // answers still follow the user's choice however long the choice takes.
    if (end.isEmpty())
        return detail;
    if (order != m_demoOrders.end() && order->pendingPolls > 0) {
        --order->pendingPolls;
        return detail;
    }
    if (end == u"paid") {
        // Clients may keep polling after the order is paid, so the flag lets the grant happen once
        // only. An order unknown here is reported as paid but grants nothing, as there is no SKU
        // to look up.
        if (order != m_demoOrders.end() && !order->granted) {
            order->granted = true;
            grant(orderNo, order->sku);
        }
        detail.insert(u"paymentStatus"_s, u"PAID"_s);
        detail.insert(u"fulfillmentStatus"_s, u"SUCCESS"_s);
        detail.insert(u"entitlementGranted"_s, true);
    } else if (end == u"retry") {
        // The payment status stays PENDING here; only the next action tells the client to ask for
        // payment again.
        detail.insert(u"nextAction"_s, u"RETRY_PAY"_s);
    } else {
        // The remaining ends double as status words, for example "failed" becomes FAILED and
        // "expired" becomes EXPIRED. A new link on the payment page therefore needs an end that
        // reads as a status, or a branch of its own.
        detail.insert(u"paymentStatus"_s, end.toUpper());
    }
    return detail;
}

namespace {

constexpr QStringView kRecordingAbility = u"MEETING_RECORDING";
// What a recording start needs in credits once the recording time is used up.
constexpr qint64 kDemoStartPoints = 10;

// Reads a number that may be stored as a JSON number or as a string, such as the "5000" points of
// PTS_5000. Missing, null and unparsable values become 0, so sums can be built without checking
// each field first.
qint64 fakeBillingNumber(const QJsonValue &value)
{
    return value.isString() ? value.toString().toLongLong() : value.toInteger();
}

// The usage item of the ability, changed by `change`.
void fakeBillingChangeUsage(QJsonObject &summary, QStringView ability, const std::function<void(QJsonObject &)> &change)
{
    // JSON values are copied on reading, so the change reaches the summary only through the two
    // write-backs: the item into the array, then the array into the summary. Every item of the
    // ability is changed, and none if the ability isn't listed.
    QJsonArray items = summary.value(u"items"_s).toArray();
    for (qsizetype i = 0; i < items.size(); ++i) {
        QJsonObject item = items.at(i).toObject();
        if (item.value(u"abilityCode"_s).toString() != ability)
            continue;
        change(item);
        items.replace(i, item);
    }
    summary.insert(u"items"_s, items);
}

std::optional<QJsonObject> fakeBillingUsageItem(const QJsonObject &summary, QStringView ability)
{
    for (const QJsonValue &item : summary.value(u"items"_s).toArray()) {
        if (item.toObject().value(u"abilityCode"_s).toString() == ability)
            return item.toObject();
    }
    return std::nullopt;
}

// Finds the first entry with exactly this SKU, case included. grant() uses the result both to look
// up the product and to decide which kind it is.
std::optional<QJsonObject> fakeBillingBySku(const QJsonArray &list, const QString &sku)
{
    for (const QJsonValue &entry : list) {
        if (entry.toObject().value(u"skuCode"_s).toString() == sku)
            return entry.toObject();
    }
    return std::nullopt;
}

// An order records the price of the product's first purchase option. A product without options, or
// whose first option has no amount, counts as 0.
qint64 fakeBillingFirstAmount(const QJsonObject &product)
{
    const QJsonArray options = product.value(u"purchaseOptions"_s).toArray();
    return options.isEmpty() ? 0 : fakeBillingNumber(options.first().toObject().value(u"amountMinor"_s));
}

} // namespace

// Applies a paid order to the account data. The SKU is looked up among the add-ons first and then
// among the credit packages, which decides whether recording quota or the credit balance grows. An
// order record is added in both cases, so the usage, points and orders routes agree afterwards.
void FakeBillingService::grant(const QString &orderNo, const QString &sku)
{
    QString type;
    qint64 amountMinor = 0;
    if (const std::optional<QJsonObject> addon = fakeBillingBySku(m_data.addons.value(u"addons"_s).toArray(), sku)) {
        // Sums only the recording entitlements. Buying REC_10H adds 36000 seconds, so a quota of
        // 36000 becomes 72000; the used amount stays as it was. An add-on without such an
        // entitlement adds 0 but still gets an order record.
        qint64 seconds = 0;
        for (const QJsonValue &entitlement : addon->value(u"entitlements"_s).toArray()) {
            if (entitlement.toObject().value(u"abilityCode"_s).toString() == kRecordingAbility)
                seconds += fakeBillingNumber(entitlement.toObject().value(u"quotaValue"_s));
        }
        fakeBillingChangeUsage(m_data.usageSummary, kRecordingAbility, [seconds](QJsonObject &item) {
            item.insert(u"quotaAmount"_s, fakeBillingNumber(item.value(u"quotaAmount"_s)) + seconds);
        });
        type = u"ADDON"_s;
        amountMinor = fakeBillingFirstAmount(*addon);
    } else if (const std::optional<QJsonObject> package
               = fakeBillingBySku(m_data.pointsPackages.value(u"packages"_s).toArray(), sku)) {
        const qint64 points
            = fakeBillingNumber(package->value(u"points"_s)) + fakeBillingNumber(package->value(u"bonusPoints"_s));
        // Bonus points count towards the balance: PTS_5000 adds 5000 + 500 = 5500. The sum is
        // written back as a number, whatever form the old balance had.
        m_data.pointsSummary.insert(u"balance"_s, fakeBillingNumber(m_data.pointsSummary.value(u"balance"_s)) + points);
        type = u"POINTS"_s;
        amountMinor = fakeBillingFirstAmount(*package);
    } else {
        // A SKU in neither list, such as that of a subscription plan, changes no data and adds no
        // order record, although orderDetail() still reports the order as paid.
        return;
    }
    QJsonObject record = fakeBillingOrder(orderNo, type, u"PAID"_s, amountMinor, Clock::current().nowMs());
    // fakeBillingOrder() derives a SKU from the order number, here something like "CS-1-SKU", so
    // it is replaced with the one that was bought. Prepending puts the purchase on the first page
    // of the orders route.
    record.insert(u"skuCode"_s, sku);
    m_data.orders.prepend(record);
}

// An empty result means either that no order matches or that the order has no invoice status. The
// invoice routes treat both cases alike and go ahead.
QString FakeBillingService::invoiceStatusOf(const QString &orderId) const
{
    for (const QJsonValue &order : m_data.orders) {
        const QJsonObject o = order.toObject();
        if (o.value(u"orderNo"_s).toString() == orderId || o.value(u"storeOrderId"_s).toString() == orderId)
            return o.value(u"invoiceStatus"_s).toString();
    }
    return {};
}

// Each object read from the array is a copy, so it has to be put back with replace(). An id that
// matches no order leaves the data unchanged, which is how invoicing an unknown order succeeds
// without a trace.
void FakeBillingService::setInvoiceStatus(const QString &orderId, const QString &status)
{
    for (qsizetype i = 0; i < m_data.orders.size(); ++i) {
        QJsonObject o = m_data.orders.at(i).toObject();
        if (o.value(u"orderNo"_s).toString() != orderId && o.value(u"storeOrderId"_s).toString() != orderId)
            continue;
        o.insert(u"invoiceStatus"_s, status);
        m_data.orders.replace(i, o);
    }
}

// Leaves the account with nothing to record on: no credits, and used time equal to the quota.
// recordingAccount() then refuses, since 36000 < 36000 is false and 0 is below the 10 credits a
// start needs. Buying recording time or enough credits allows it again.
void FakeBillingService::startNewAccount()
{
    m_data.pointsSummary.insert(u"balance"_s, 0);
    fakeBillingChangeUsage(m_data.usageSummary, kRecordingAbility,
                           [](QJsonObject &item) { item.insert(u"usedAmount"_s, item.value(u"quotaAmount"_s)); });
}

// Replaces the whole status object, so fields of a paid plan such as the next billing time vanish
// too. Usage, credits and orders are left as they are.
void FakeBillingService::startGuestAccount()
{
    m_data.subscriptionStatus = {{u"planCode"_s, u"FREE"_s}, {u"status"_s, u"FREE"_s}, {u"pendingCount"_s, 0}};
}

// Only the usage route is affected. The stored usage summary stays intact, so recordingAccount()
// still works from it.
void FakeBillingService::makeUsageUnavailable()
{
    script(kUsagePath,
           FakeResponse::envelope(QJsonValue::Null, u"BILLING_USAGE_UNAVAILABLE"_s,
                                  u"Usage is not metered for this account."_s));
}

// Derives the right to record from the same data the billing routes serve, so a purchase counts at
// once. Time left is enough by itself; otherwise the balance must reach 10 credits. With 12600 of
// 36000 seconds used recording is allowed even at balance 0, while with the time used up 9 credits
// are too few.
FakePointsService::Account FakeBillingService::recordingAccount() const
{
    FakePointsService::Account account;
    const qint64 balance = fakeBillingNumber(m_data.pointsSummary.value(u"balance"_s));
    const std::optional<QJsonObject> recording = fakeBillingUsageItem(m_data.usageSummary, kRecordingAbility);
    const bool timeLeft = recording
        && fakeBillingNumber(recording->value(u"usedAmount"_s)) < fakeBillingNumber(recording->value(u"quotaAmount"_s));
    account.allowed = timeLeft || balance >= kDemoStartPoints;
    account.accountLevel = m_data.subscriptionStatus.value(u"planCode"_s).toString(u"FREE"_s);
    account.availablePoints = int(balance);
    return account;
}

// The SKU joins plan and cycle, for example PRO_YEARLY. Every plan variant renews automatically,
// unlike the demo's one-time credit packages.
QJsonObject fakeBillingVariant(const QString &plan, const QString &cycle, qint64 amountMinor)
{
    return {{u"skuCode"_s, QString(plan + u'_' + cycle)},
            {u"billingCycle"_s, cycle},
            {u"purchaseOptions"_s, QJsonArray {fakeBillingOption(u"STRIPE"_s, amountMinor, true)}}};
}

// Builds a regular order with the paid time in milliseconds. The SKU is made from the order number
// only to be unique; callers that need a product's SKU overwrite it afterwards.
QJsonObject fakeBillingOrder(const QString &orderNo, const QString &productType, const QString &status,
                             qint64 amountMinor, qint64 paidTimeMs)
{
    return {{u"orderNo"_s, orderNo},
            {u"productType"_s, productType},
            {u"orderStatus"_s, status},
            {u"amountMinor"_s, amountMinor},
            {u"currency"_s, u"USD"_s},
            {u"paidTime"_s, paidTimeMs},
            {u"paymentChannel"_s, u"STRIPE"_s},
            {u"skuCode"_s, QString(orderNo + u"-SKU"_s)}};
}

// Takes status, usage and credits from the app state's demo data, so that both fakes start from
// the same account, and builds the rest here. cashierOffersZh stays empty; addBillingDemoRoutes()
// fills it in.
FakeBillingData fakeBillingDemoData()
{
    const FakeAppStateData appState = fakeAppStateDemoData();
    FakeBillingData data;
    data.subscriptionStatus = appState.subscriptionStatus;
    data.usageSummary = appState.usageSummary;
    data.pointsSummary = appState.pointsSummary;
    data.plans = fakeBillingDemoPlans();
    data.addons
        = {{u"addons"_s,
            QJsonArray {QJsonObject {
                {u"skuCode"_s, u"REC_10H"_s},
                {u"title"_s, u"10 recording hours"_s},
                {u"addonType"_s, u"RECORDING"_s},
                {u"purchaseOptions"_s, QJsonArray {fakeBillingOption(u"STRIPE"_s, 499, false)}},
                {u"entitlements"_s,
                 QJsonArray {QJsonObject {{u"abilityCode"_s, u"MEETING_RECORDING"_s}, {u"quotaValue"_s, 36000}}}}}}}};
    // One package gives its points as a number and the other as a string, so whoever reads them
    // has to accept both forms, as fakeBillingNumber() does.
    data.pointsPackages = {
        {u"packages"_s,
         QJsonArray {QJsonObject {{u"skuCode"_s, u"PTS_1000"_s},
                                  {u"points"_s, 1000},
                                  {u"bonusPoints"_s, 0},
                                  {u"purchaseOptions"_s, QJsonArray {fakeBillingOption(u"STRIPE"_s, 999, false)}}},
                     QJsonObject {{u"skuCode"_s, u"PTS_5000"_s},
                                  {u"points"_s, u"5000"_s},
                                  {u"bonusPoints"_s, 500},
                                  {u"purchaseOptions"_s, QJsonArray {fakeBillingOption(u"STRIPE"_s, 3999, false)}}}}}};
    data.orders = fakeBillingDemoOrders();
    // The pending plan starts on 1 January 2027 (day 31) and expires a year later, on 1 January
    // 2028 (31 + 365 = day 396). Its order time is in seconds while the other two are in
    // milliseconds, so a client has to tell the units apart.
    data.pending = {{u"pendingCount"_s, 1},
                    {u"items"_s,
                     QJsonArray {QJsonObject {{u"planCode"_s, u"PRO"_s},
                                              {u"billingCycle"_s, u"YEARLY"_s},
                                              {u"startTime"_s, kDemoMonthStartMs + 31 * kDayMs},
                                              {u"expireTime"_s, kDemoMonthStartMs + 396 * kDayMs},
                                              {u"orderTime"_s, kDemoMonthStartMs / 1000}}}}};
    data.cashierOffers
        = {{u"eligible"_s, true},
           {u"scene"_s, u"FIRST_PAY"_s},
           {u"serverTime"_s, kDemoMonthStartMs},
           {u"timeZone"_s, u"UTC"_s},
           {u"allPlansTitle"_s, u"See all plans"_s},
           {u"items"_s,
            QJsonArray {fakeBillingOfferItem(u"OFFER-PLUS"_s, u"PLUS"_s, 999, 499),
                        fakeBillingOfferItem(u"OFFER-PRO"_s, u"PRO"_s, 1999, 999)}},
           {u"retentionItems"_s, QJsonArray {fakeBillingOfferItem(u"KEEP-PLUS"_s, u"PLUS"_s, 999, 299)}}};
    // The keys are the ability codes that the usage records route takes from its query, so they
    // must match what the client asks for.
    data.usageRecords.insert(u"MEETING_RECORDING"_s, fakeBillingUsageRecords(u"Meeting"_s, 600));
    data.usageRecords.insert(u"MODEL_CALL_POINTS"_s, fakeBillingUsageRecords(u"Chat"_s, 3));
    return data;
}

namespace {

// Builds an add-on for the demo shop. Leaving the amount empty makes it unpriced, which is not the
// same as a price of 0, and zero recording seconds leaves the entitlements empty.
QJsonObject fakeBillingDemoAddon(const QString &sku, const QString &title, const QString &type,
                                 std::optional<qint64> amountMinor, bool autoRenew, qint64 recordingSeconds,
                                 bool eligible = true)
{
    QJsonArray options;
    // An unpriced add-on still lists a channel and a currency, only without an amount. That way a
    // client has to notice the missing price itself rather than an empty list of options.
    if (amountMinor)
        options.append(fakeBillingOption(u"STRIPE"_s, *amountMinor, autoRenew));
    else
        options.append(QJsonObject {{u"paymentChannel"_s, u"STRIPE"_s}, {u"currency"_s, u"USD"_s}});
    QJsonArray entitlements;
    if (recordingSeconds > 0)
        entitlements.append(
            QJsonObject {{u"abilityCode"_s, u"MEETING_RECORDING"_s}, {u"quotaValue"_s, recordingSeconds}});
    return {{u"skuCode"_s, sku},
            {u"title"_s, title},
            {u"addonType"_s, type},
            {u"eligible"_s, eligible},
            {u"purchaseOptions"_s, options},
            {u"entitlements"_s, entitlements}};
}

QJsonObject fakeBillingDemoPackage(const QString &sku, qint64 points, qint64 bonus, qint64 amountMinor)
{
    return {{u"skuCode"_s, sku},
            {u"points"_s, points},
            {u"bonusPoints"_s, bonus},
            {u"purchaseOptions"_s, QJsonArray {fakeBillingOption(u"STRIPE"_s, amountMinor, false)}}};
}

// Records whose titles and status words come from their SKU, scene or record type.
QJsonArray fakeBillingDemoExtraOrders()
{
    // Starts from a regular order and lets the extra fields win over the defaults: for NO-2026-102
    // the SKU becomes MAX_YEARLY, and for NO-2026-107 the channel becomes ALIPAY. The date counts
    // back from 1 December 2026.
    const auto order = [](const QString &no, const QString &type, const QString &status, qint64 amount, int daysAgo,
                          QJsonObject extra) {
        QJsonObject o = fakeBillingOrder(no, type, status, amount, kDemoMonthStartMs - daysAgo * kDayMs);
        for (auto it = extra.begin(); it != extra.end(); ++it)
            o.insert(it.key(), it.value());
        return o;
    };
    // The invoice states cover both routes: 101 is AVAILABLE and can be applied for, 105 is ISSUED
    // and can be resent, while NONE and PENDING are refused by both. Orders 103, 104 and 106 have
    // no state and so are accepted by either route.
    return {
        order(u"NO-2026-101"_s, u"SUBSCRIPTION"_s, u"PAID"_s, 999, 3,
              {{u"planCode"_s, u"PLUS"_s},
               {u"billingCycle"_s, u"MONTHLY"_s},
               {u"purchaseScene"_s, u"first_purchase"_s},
               {u"invoiceStatus"_s, u"AVAILABLE"_s}}),
        order(
            u"NO-2026-102"_s, u"SUBSCRIPTION"_s, u"PAID"_s, 0, 4,
            {{u"skuCode"_s, u"MAX_YEARLY"_s}, {u"recordType"_s, u"BENEFIT_RECORD"_s}, {u"invoiceStatus"_s, u"NONE"_s}}),
        order(u"NO-2026-103"_s, u"POINTS"_s, u"PAID"_s, 1199, 6,
              {{u"skuCode"_s, u"points_1200"_s}, {u"purchaseScene"_s, u"REFUND"_s}}),
        order(u"NO-2026-104"_s, u"ADDON"_s, u"CLOSED"_s, 499, 7, {{u"skuCode"_s, u"RECORDING_ADDON_PRO_10H"_s}}),
        order(u"NO-2026-105"_s, u"ADDON"_s, u"PAID"_s, 299, 9,
              {{u"skuCode"_s, u"CLOUD_ADDON_50G"_s}, {u"invoiceStatus"_s, u"ISSUED"_s}}),
        order(
            u"NO-2026-107"_s, u"POINTS"_s, u"PAID"_s, 999, 10,
            {{u"skuCode"_s, u"POINTS_1000"_s}, {u"invoiceStatus"_s, u"PENDING"_s}, {u"paymentChannel"_s, u"ALIPAY"_s}}),
        order(u"NO-2026-106"_s, u"SUBSCRIPTION"_s, u"PENDING"_s, 5397, 12,
              {{u"skuCode"_s, u"LEGACY-Q"_s}, {u"planType"_s, u"quarterly"_s}, {u"productName"_s, u"Pro"_s}}),
    };
}

} // namespace

// Starts from fakeBillingDemoData() and replaces the shop, the usage and parts of the offers with
// richer content. Tests can install the plain data instead and keep its smaller lists.
std::shared_ptr<FakeBillingService> addBillingDemoRoutes(FakeGateway &gateway)
{
    FakeBillingData data = fakeBillingDemoData();
    // The demo answers in the language the app asks for.
    data.cashierOffers.insert(u"allPlansTitle"_s, u"Not sure yet? Start with a free trial"_s);
    // Copied after the English title is set, so scene, server time and eligibility are the same in
    // both languages. The title and both item lists are then replaced; offer ids, plans and prices
    // have to be kept equal to the English ones by hand.
    data.cashierOffersZh = data.cashierOffers;
    data.cashierOffersZh.insert(u"allPlansTitle"_s, u"还没决定？先免费试用 7 天"_s);
    data.cashierOffersZh.insert(u"items"_s,
                                QJsonArray {fakeBillingOfferItem(u"OFFER-PLUS"_s, u"PLUS"_s, 999, 499, kOfferTextsZh),
                                            fakeBillingOfferItem(u"OFFER-PRO"_s, u"PRO"_s, 1999, 999, kOfferTextsZh)});
    data.cashierOffersZh.insert(u"retentionItems"_s,
                                QJsonArray {fakeBillingOfferItem(u"KEEP-PLUS"_s, u"PLUS"_s, 999, 299, kOfferTextsZh)});
    // Recording add-ons of every kind: one-time, monthly, not for this plan,
    // titled by name or by SKU; a cloud add-on and an unpriced one are not offered.
    data.addons
        = {{u"addons"_s,
            QJsonArray {
                fakeBillingDemoAddon(u"RECORDING_ADDON_10H"_s, u"10 hours"_s, u"RECORDING"_s, 499, false, 36000),
                fakeBillingDemoAddon(u"RECORDING_ADDON_PRO_30H"_s, u"30 hours monthly"_s, u"RECORDING"_s, 999, true,
                                     108000),
                fakeBillingDemoAddon(u"RECORDING_ADDON_MAX_100H"_s, u"100 hours"_s, u"RECORDING"_s, 2499, false, 360000,
                                     false),
                fakeBillingDemoAddon(u"RECORDING_ADDON_WEEKEND"_s, u"Weekend pack"_s, u"RECORDING"_s, 299, false, 0),
                fakeBillingDemoAddon(u"RECORDING_ADDON_TRIAL"_s, QString(), u"RECORDING"_s, 199, false, 0),
                fakeBillingDemoAddon(u"CLOUD_ADDON_50G"_s, u"50 GB"_s, u"CLOUD_STORAGE"_s, 299, true, 0),
                fakeBillingDemoAddon(u"RECORDING_ADDON_SOON"_s, u"Coming soon"_s, u"RECORDING"_s, std::nullopt, false,
                                     36000),
            }}};
    // The 5,000-credit package third, so that the default pick is not the first.
    data.pointsPackages = {{u"packages"_s,
                            QJsonArray {fakeBillingDemoPackage(u"POINTS_1000"_s, 1000, 0, 999),
                                        fakeBillingDemoPackage(u"POINTS_2500"_s, 2500, 100, 2199),
                                        fakeBillingDemoPackage(u"POINTS_5000"_s, 5000, 500, 3999),
                                        fakeBillingDemoPackage(u"POINTS_12000"_s, 12000, 2000, 8999)}}};
    // Ten hours of recording a month, three and a half used; 65 % of the credits allowance.
    data.usageSummary
        = {{u"periodEndTime"_s, kDemoMonthStartMs + 31 * kDayMs},
           {u"quotaResetTime"_s, kDemoMonthStartMs + 31 * kDayMs},
           {u"items"_s,
            QJsonArray {
                QJsonObject {
                    {u"abilityCode"_s, u"MODEL_CALL_POINTS"_s}, {u"quotaAmount"_s, 2000}, {u"usedAmount"_s, 1300}},
                QJsonObject {
                    {u"abilityCode"_s, u"MEETING_RECORDING"_s}, {u"quotaAmount"_s, 36000}, {u"usedAmount"_s, 12600}}}}};
    // A paid plan that renews at the end of the month.
    data.subscriptionStatus.insert(u"nextBillingTime"_s, kDemoMonthStartMs + 31 * kDayMs);
    // Prepending one by one reverses the list: NO-2026-106 ends up first and NO-2026-101 just
    // before NO-2026-001. These orders therefore lead the first page, though not sorted by date.
    for (const QJsonValue &order : fakeBillingDemoExtraOrders())
        data.orders.prepend(order);
    // This comes last because the data is moved into the service; later changes have to go through
    // the returned object.
    return FakeBillingService::install(gateway, std::move(data));
}

} // namespace nolk::test
