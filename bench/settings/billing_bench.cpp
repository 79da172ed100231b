/*
 * Times the reading of an orders answer twice: as JSON alone, and on into the billing models. Both
 * benchmarks build the same bytes before their timed loop and parse them anew in each iteration,
 * so the gap between the two is the cost of the models.
 */
#include "app/services/billing/billing_models.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

// An orders answer of `count` records of every type and status, some with
// loosely typed fields, as the billing records view asks for them.
QByteArray ordersBody(int count)
{
    const QString statuses[] = {u"PAID"_s, u"FAILED"_s, u"PROCESSING"_s, u"REFUNDED"_s, u"CANCELLED"_s};
    const QString types[] = {u"SUBSCRIPTION"_s, u"POINTS"_s, u"ADDON"_s};
    QJsonArray orders;
    // The index alone decides each field, so every run parses the same bytes. Since 3 and 5 share
    // no factor, any 15 orders in a row hold each pairing of type and status once. Order 7, for
    // example, is POINTS and PROCESSING, with `amountMinor` 997 and `pointsAmount` "70".
    for (int i = 0; i < count; ++i) {
        QJsonObject order {{u"orderNo"_s, u"NO-%1"_s.arg(i)},
                           {u"storeOrderId"_s, i % 3 ? QJsonValue(u"ST-%1"_s.arg(i)) : QJsonValue(QJsonValue::Null)},
                           {u"productName"_s, u"Plan %1"_s.arg(i % 7)},
                           {u"productType"_s, types[i % 3]},
                           {u"orderStatus"_s, statuses[i % 5]},
                           {u"currency"_s, u"USD"_s},
                           {u"paymentChannel"_s, u"stripe"_s},
                           {u"skuCode"_s, u"SKU-%1"_s.arg(i % 11)},
                           {u"planCode"_s, i % 2 ? u"PRO"_s : u"plus"_s},
                           {u"billingCycle"_s, i % 4 ? u"MONTHLY"_s : u"YEARLY"_s}};
        // Odd orders carry the amount as a number, even ones as a decimal string under another
        // key: order 1 has 991, order 2 has "11.90".
        if (i % 2)
            order.insert(u"amountMinor"_s, 990 + i);
        else
            order.insert(u"amount"_s, QString::number(9.9 + i, 'f', 2));
        // Every third order has no paid time, only a creation time written as text with a zone
        // offset.
        if (i % 3)
            order.insert(u"paidTime"_s, qint64(1709629200000) + i * 1000);
        else
            order.insert(u"createTime"_s, u"2024-03-05T09:00:00+08:00"_s);
        // The same remainder picks POINTS above, so only those orders carry points, here as text.
        if (i % 3 == 1)
            order.insert(u"pointsAmount"_s, QString::number(i * 10));
        orders.append(order);
    }
    const QJsonObject envelope {{u"resCode"_s, u"OK"_s}, {u"resContent"_s, QJsonObject {{u"orders"_s, orders}}}};
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

// The yardstick: reading the JSON of the answer, which any client must do.
void BM_BillingOrdersJsonOnly(benchmark::State &state)
{
    const QByteArray body = ordersBody(int(state.range(0)));
    for (auto _ : state) {
        const QJsonDocument document = QJsonDocument::fromJson(body);
        // Using the size keeps the compiler from dropping the parse.
        benchmark::DoNotOptimize(document.object().size());
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}

// The records read from the same bytes into their models (goal: 500 well under 5 ms).
void BM_BillingOrdersParse(benchmark::State &state)
{
    const QByteArray body = ordersBody(int(state.range(0)));
    for (auto _ : state) {
        const QJsonObject envelope = QJsonDocument::fromJson(body).object();
        const QList<nolk::SubscriptionBillingItem> records
            = nolk::billingOrdersFromJson(envelope.value(u"resContent").toObject());
        benchmark::DoNotOptimize(records.size());
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}

// Both take the same count, as their times compare only over equal bodies.
BENCHMARK(BM_BillingOrdersJsonOnly)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BillingOrdersParse)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace
