#pragma once

#include "app/pages/settings/panels/settings_panel_host.h"
#include "app/services/billing/billing_invoice.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <vector>

class QVBoxLayout;

namespace nolk {

class NolkButton;
class S;
class SettingsValueTile;

// The plan's price per cycle from the catalogue's list price ("$19.99 / mo"),
// or the placeholder; none on the free plan.
std::optional<QString> subscriptionPlanPriceLabel(const S &s, const SubscriptionStatus &status,
                                                  const BillingPlansCatalog &catalog);
// "Next renewal · 2026-01-01" by the next billing time, else the expiry; none without either.
std::optional<QString> subscriptionRenewLabel(const S &s, const SubscriptionStatus &status);
// The text right of a meter's title: unavailable for a guest, credits used of
// included, hours used of included.
QString subscriptionMeterMeta(const S &s, const std::optional<UsageAbilityItem> &item, bool hours, bool guest);

// The settings entry of the subscription and its usage: the plan card, the
// two meters and the management entries at home; the usage records, the
// billing records and the pending plans as sub-pages with their headers; from
// a paid record, the invoice application and the issued invoice.
class AccountSubscriptionPanel final : public QWidget {
    Q_OBJECT
public:
    enum class View { home, recordingDetail, modelDetail, billing, pending, invoiceApply, invoiceView };

    explicit AccountSubscriptionPanel(SettingsPanelHost host, QWidget *parent = nullptr);
    ~AccountSubscriptionPanel() override;

    View view() const { return m_view; }
    bool openingPortal() const { return m_openingPortal; }
    void goHome();
    void goRecordingDetail();
    void goModelDetail();
    void goBilling();
    void goPending();
    void goInvoiceApply(const SubscriptionBillingItem &item);
    // The application is kept when none is given.
    void goInvoiceView(const SubscriptionBillingItem &item,
                       std::optional<BillingInvoiceApplication> application = std::nullopt);
    // The form's answer: the issued invoice of the record, the records reloaded.
    void onInvoiceIssued(const BillingInvoiceApplication &application);
    const std::optional<SubscriptionBillingItem> &invoiceItem() const { return m_invoiceItem; }
    const std::optional<BillingInvoiceApplication> &invoiceApplication() const { return m_invoiceApplication; }
    // The management tiles at home: portal, pending, billing (empty elsewhere).
    QList<SettingsValueTile *> manageTiles() const { return m_manageTiles; }

private:
    void rebuild();
    QWidget *buildHome();
    QWidget *buildPlanCard(const SubscriptionStatus &status, const BillingPlansCatalog &catalog);
    QWidget *buildMeter(const QString &title, const std::optional<UsageAbilityItem> &item, bool hours, bool guest,
                        const QString &actionLabel, std::function<void()> onAction, std::function<void()> onDetail,
                        const QString &key);
    // Back leads home, or to the billing records from an invoice.
    void show(View view, const QString &title);
    [[nodiscard]] static QCoro::Task<> openStripeCustomerPortal(QPointer<AccountSubscriptionPanel> self);

    SettingsPanelHost m_host;
    QPointer<ProviderContainer> m_container;
    std::vector<ProviderSubscription> m_watching;
    QVBoxLayout *m_layout = nullptr;
    QPointer<QWidget> m_content;
    QList<SettingsValueTile *> m_manageTiles;
    View m_view = View::home;
    std::optional<SubscriptionBillingItem> m_invoiceItem;
    std::optional<BillingInvoiceApplication> m_invoiceApplication;
    bool m_openingPortal = false;
};

} // namespace nolk
