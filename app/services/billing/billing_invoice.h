#pragma once

#include "app/services/billing/billing_models.h"

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>

namespace nolk {

enum class BillingInvoiceTitleType { company, personal };

// "company" or "personal".
QString billingInvoiceTitleTypeWire(BillingInvoiceTitleType type);

// An electronic invoice asked for one order, as typed: the body trims.
struct BillingInvoiceApplication {
    QString orderId;
    BillingInvoiceTitleType invoiceType = BillingInvoiceTitleType::company;
    QString email; // trimmed
    std::optional<QString> companyName;
    std::optional<QString> taxNo;
    std::optional<QString> address;
    std::optional<QString> phone; // the company's
    std::optional<QString> bankName;
    std::optional<QString> bankAccount;
    std::optional<QString> personName;
    std::optional<QString> contactPhone;

    // orderId, invoiceType and email, then each other field that is not blank, trimmed.
    QJsonObject toJson() const;
    friend bool operator==(const BillingInvoiceApplication &, const BillingInvoiceApplication &) = default;
};

// The order an invoice is asked under: the order number, else the record's id;
// empty when the record cannot be invoiced.
QString billingInvoiceOrderId(const SubscriptionBillingItem &item);

// What a billing record offers about its invoice: only paid orders offer anything.
enum class BillingInvoiceEntry { none, apply, issuing, view };
BillingInvoiceEntry billingInvoiceEntryOf(const SubscriptionBillingItem &item);

} // namespace nolk
