/*
 * Builds the request body for an invoice and decides what a billing record offers about its
 * invoice. The record's payment status is looked at first and its invoice status second, so an
 * unpaid order offers nothing whatever its invoice says.
 */
#include "app/services/billing/billing_invoice.h"

using namespace Qt::StringLiterals;

namespace nolk {

QString billingInvoiceTitleTypeWire(BillingInvoiceTitleType type)
{
    return type == BillingInvoiceTitleType::company ? u"company"_s : u"personal"_s;
}

QJsonObject BillingInvoiceApplication::toJson() const
{
    // These three keys are written even when their text is empty, and orderId and email go in as
    // they stand.
    QJsonObject json {
        {u"orderId"_s, orderId}, {u"invoiceType"_s, billingInvoiceTitleTypeWire(invoiceType)}, {u"email"_s, email}};
    // Holds pointers to the members to avoid copying them; they are used only within this call.
    const std::pair<QString, const std::optional<QString> *> optional[] = {
        {u"companyName"_s, &companyName}, {u"taxNo"_s, &taxNo},
        {u"address"_s, &address},         {u"phone"_s, &phone},
        {u"bankName"_s, &bankName},       {u"bankAccount"_s, &bankAccount},
        {u"personName"_s, &personName},   {u"contactPhone"_s, &contactPhone},
    };
    for (const auto &[key, value] : optional) {
        const QString trimmed = value->value_or(QString()).trimmed();
        if (!trimmed.isEmpty())
            json.insert(key, trimmed);
    }
    return json;
}

QString billingInvoiceOrderId(const SubscriptionBillingItem &item)
{
    return item.orderNo.isEmpty() ? item.orderId : item.orderNo;
}

BillingInvoiceEntry billingInvoiceEntryOf(const SubscriptionBillingItem &item)
{
    // Also guards the dereference below, since the invoice status may be absent.
    if (item.paymentStatus != BillingPaymentStatus::paid || !item.invoiceStatus)
        return BillingInvoiceEntry::none;
    switch (*item.invoiceStatus) {
    case BillingInvoiceStatus::available: return BillingInvoiceEntry::apply;
    case BillingInvoiceStatus::pending: return BillingInvoiceEntry::issuing;
    case BillingInvoiceStatus::issued: return BillingInvoiceEntry::view;
    case BillingInvoiceStatus::none: break;
    }
    return BillingInvoiceEntry::none;
}

} // namespace nolk
