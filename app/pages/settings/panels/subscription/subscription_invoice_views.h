#pragma once

#include "app/services/billing/billing_invoice.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace nolk {

class NolkButton;
class NolkDesktopDialogPanel;
class NolkDialogRoute;
class NolkTextField;
class S;
template<typename T>
class NolkSegmentedControl;

// The form that asks for an electronic invoice of one paid order, as a
// company or a person, delivered by e-mail. Texts typed for the other kind
// stay in their fields but are not sent.
class SubscriptionInvoiceApplyView final : public QWidget {
    Q_OBJECT
public:
    using OnIssued = std::function<void(const BillingInvoiceApplication &)>;
    // The fields in the order of the form.
    enum class Field { companyName, taxNo, address, companyPhone, bankName, bankAccount, contact, contactPhone, email };

    SubscriptionInvoiceApplyView(ProviderContainer *container, SubscriptionBillingItem item, OnIssued onIssued,
                                 QWidget *parent = nullptr);

    BillingInvoiceTitleType titleType() const { return m_titleType; }
    void setTitleType(BillingInvoiceTitleType type);
    // None when the record cannot be invoiced (the form is only the note then).
    NolkTextField *field(Field which) const;
    NolkButton *submitButton() const { return m_submit; }
    bool submitting() const { return m_submitting; }
    // The e-mail matches and the kind's required fields are filled.
    bool isValid() const;
    BillingInvoiceApplication application() const;
    void submit();

private:
    QString fieldText(Field which) const;
    [[nodiscard]] static QCoro::Task<> submitNow(QPointer<SubscriptionInvoiceApplyView> self);

    QPointer<ProviderContainer> m_container;
    SubscriptionBillingItem m_item;
    OnIssued m_onIssued;
    BillingInvoiceTitleType m_titleType = BillingInvoiceTitleType::company;
    NolkSegmentedControl<BillingInvoiceTitleType> *m_segments = nullptr;
    QList<NolkTextField *> m_fields;
    NolkButton *m_submit = nullptr;
    bool m_submitting = false;
};

// The issued invoice of one order: its amount, the bill-to details that were
// sent, the related bill, and the resend of the invoice to another address.
class SubscriptionInvoiceIssuedView final : public QWidget {
    Q_OBJECT
public:
    SubscriptionInvoiceIssuedView(ProviderContainer *container, SubscriptionBillingItem item,
                                  std::optional<BillingInvoiceApplication> application, QWidget *parent = nullptr);

    // The bill-to details as (label, value), those with a value only.
    QList<std::pair<QString, QString>> titleRows(const S &s) const;
    // The payment channel's word, the code as sent for others, none without one.
    std::optional<QString> payChannelLabel(const S &s) const;
    NolkButton *resendButton() const { return m_resend; }
    bool resending() const { return m_resending; }
    void openResend();

private:
    friend class SubscriptionInvoiceResendDialog;
    void setResending(bool resending);
    [[nodiscard]] static QCoro::Task<> openResendNow(QPointer<SubscriptionInvoiceIssuedView> self);

    QPointer<ProviderContainer> m_container;
    SubscriptionBillingItem m_item;
    std::optional<BillingInvoiceApplication> m_application;
    NolkButton *m_resend = nullptr;
    bool m_resending = false;
};

// The dialog that has the invoice e-mailed again; send is on only for an
// address that matches, and a refusal keeps the dialog open with it.
class SubscriptionInvoiceResendDialog final : public QWidget {
    Q_OBJECT
public:
    SubscriptionInvoiceResendDialog(NolkDialogRoute &route, SubscriptionInvoiceIssuedView *view, QString email);

    NolkTextField *field() const { return m_field; }
    NolkDesktopDialogPanel *panel() const { return m_panel; }
    void send();

private:
    void sync();
    [[nodiscard]] static QCoro::Task<> sendNow(QPointer<SubscriptionInvoiceResendDialog> self);

    QPointer<NolkDialogRoute> m_route;
    QPointer<SubscriptionInvoiceIssuedView> m_view;
    NolkTextField *m_field = nullptr;
    NolkDesktopDialogPanel *m_panel = nullptr;
};

} // namespace nolk
