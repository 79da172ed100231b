#pragma once

#include "app/pages/billing/billing_dialog_parts.h"
#include "app/services/billing/billing_models.h"
#include "app/services/billing/plan_cta.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace nolk {

class NolkButton;
class NolkText;

// One plan's card: name, tagline, price, benefits, the action and the trial
// footnote; read in that order.
class SubscriptionPlanColumn final : public QWidget {
    Q_OBJECT
public:
    struct Params {
        QString planName;
        QString priceText;
        QString cycleSuffix; // may be empty
        QString tagline;
        QStringList benefits;
        QString buttonLabel;
        std::optional<QString> footnote;
        QString reservedFootnote; // keeps the footnote's height when none shows
        bool reserveFootnote = false;
        bool isCurrent = false;
        bool loading = false;
        std::function<void()> onPressed; // none: disabled
    };
    explicit SubscriptionPlanColumn(Params params, QWidget *parent = nullptr);

    NolkButton *button() const { return m_button; }
    NolkText *footnote() const { return m_footnote; }
    NolkText *priceText() const { return m_price; }
    NolkText *cycleSuffix() const { return m_suffix; }
    const Params &params() const { return m_params; }

private:
    Params m_params;
    NolkButton *m_button = nullptr;
    NolkText *m_footnote = nullptr;
    NolkText *m_price = nullptr;
    NolkText *m_suffix = nullptr;
};

// The plan comparison: the cycle switch, one column per paid plan and the
// agreements; it follows the subscription status, the plans and the trial
// eligibility, and pays one plan at a time.
class SubscriptionUpgradeDialogBody final : public QWidget {
    Q_OBJECT
public:
    // `close` ends the dialog; the result dialogs open on `resultContext`.
    SubscriptionUpgradeDialogBody(ProviderContainer *container, QWidget *resultContext, std::function<void()> close,
                                  QWidget *parent = nullptr);

    std::optional<BillingCycle> selectedCycle() const { return m_selectedCycle; }
    const QString &payingSku() const { return m_payingSku; }
    QList<SubscriptionPlanColumn *> columns() const;

private:
    void rebuild();
    QWidget *buildCatalog(const BillingPlansCatalog &catalog, const SubscriptionStatus &status);
    SubscriptionPlanColumn *buildPlanColumn(BillingCycle cycle, const BillingPlan &plan, bool reserveFootnote,
                                            const SubscriptionStatus &status,
                                            const std::optional<PlanTrialOffer> &trialOffer);
    BillingCycle resolveCycle(const QList<BillingCycle> &available) const;
    void selectCycle(BillingCycle cycle);
    [[nodiscard]] static QCoro::Task<> onPlanAction(QPointer<SubscriptionUpgradeDialogBody> self, BillingPlan plan,
                                                    SubscriptionStatus status, BillingPlanVariant variant);
    [[nodiscard]] static QCoro::Task<> payForPlan(QPointer<SubscriptionUpgradeDialogBody> self, BillingPlan plan,
                                                  BillingPlanVariant variant);

    QPointer<ProviderContainer> m_container;
    QPointer<QWidget> m_resultContext;
    std::function<void()> m_close;
    std::vector<ProviderSubscription> m_watching;
    QVBoxLayout *m_layout = nullptr;
    BillingRebuiltContent m_content;
    std::optional<BillingCycle> m_selectedCycle;
    QString m_payingSku;
};

// The plan comparison as a modal dialog over the context's window; completes
// when it closes.
[[nodiscard]] QCoro::Task<> showSubscriptionUpgradeDialog(QWidget *context, ProviderContainer *container);

} // namespace nolk
