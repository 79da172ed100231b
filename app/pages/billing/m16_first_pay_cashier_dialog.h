#pragma once

#include "app/pages/billing/billing_dialog_parts.h"
#include "app/services/billing/billing_models.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace nolk {

class NolkButton;
class NolkDesktopDialogPanel;
class ProviderContainer;
class S;

// How the first-pay cashier closed; the barrier closes it with none.
enum class CashierCloseAction { viewAllPlans, purchased, dismissed };

// The plan's name and the cycle's label, or the name alone.
QString cashierPlanTitle(const S &s, const BillingCashierOfferItem &item);
// The promotional amount when given, else the amount.
qint64 cashierShownAmountMinor(const BillingCashierOfferItem &item);
// The local month and day of a moment; "—" for none or one of 0 or less.
QString trialMonthDayLabel(const S &s, std::optional<qint64> timeMs);

// One offer: title, price, renewal caption, benefits, the trial's timeline
// and the buy or trial button.
class CashierPlanCard final : public QWidget {
    Q_OBJECT
public:
    CashierPlanCard(const BillingCashierOfferItem &item, std::function<void()> onSelect, bool busy, bool enabled,
                    bool compactBenefits, QWidget *parent = nullptr);
    NolkButton *button() const { return m_button; }

private:
    NolkButton *m_button = nullptr;
};

// The trial's start and end as rows of text beside a rail.
class TrialTimelineBox final : public QWidget {
    Q_OBJECT
public:
    TrialTimelineBox(std::optional<qint64> startMs, std::optional<qint64> endMs, std::optional<QString> startCaption,
                     std::optional<QString> endCaption, QWidget *parent = nullptr);
};

// The cashier's offers side by side, the link to every plan and the agreements.
class FirstPayCashierBody final : public QWidget {
    Q_OBJECT
public:
    FirstPayCashierBody(ProviderContainer *container, QWidget *resultContext, BillingCashierOffers offers,
                        std::function<void()> onViewAllPlans, std::function<void()> onPurchased,
                        QWidget *parent = nullptr);
    const QString &payingOfferId() const { return m_payingOfferId; }
    QList<CashierPlanCard *> cards() const;

private:
    void rebuild();
    [[nodiscard]] static QCoro::Task<> onSelect(QPointer<FirstPayCashierBody> self, BillingCashierOfferItem item);

    QPointer<ProviderContainer> m_container;
    QPointer<QWidget> m_resultContext;
    BillingCashierOffers m_offers;
    std::function<void()> m_onViewAllPlans;
    std::function<void()> m_onPurchased;
    BillingRebuiltContent m_content;
    QString m_payingOfferId;
};

// The one retention offer shown to a user who left the cashier.
class RetentionDialogPanel final : public QWidget {
    Q_OBJECT
public:
    RetentionDialogPanel(ProviderContainer *container, QWidget *resultContext, BillingCashierOfferItem item,
                         QString closeLabel, std::function<void()> close, QWidget *parent = nullptr);
    bool isBusy() const { return m_busy; }
    NolkDesktopDialogPanel *panel() const { return m_panel; }

private:
    void setBusy(bool busy);
    [[nodiscard]] static QCoro::Task<> onBuy(QPointer<RetentionDialogPanel> self);

    QPointer<ProviderContainer> m_container;
    QPointer<QWidget> m_resultContext;
    BillingCashierOfferItem m_item;
    std::function<void()> m_close;
    NolkDesktopDialogPanel *m_panel = nullptr;
    bool m_busy = false;
};

// The one way to start a subscription purchase: the first-pay cashier when
// the user qualifies, else the plan comparison; a cashier left without a
// purchase leads to the retention offer when there is one. Completes when
// the dialogs it opened have closed.
[[nodiscard]] QCoro::Task<> showFirstPayCashierOrUpgradeDialog(QWidget *context, ProviderContainer *container);
[[nodiscard]] QCoro::Task<> showFirstPayRetentionDialog(QWidget *context, ProviderContainer *container,
                                                        BillingCashierOfferItem item);
// The same, started from a view without waiting: the state container is the
// one its window holds.
void openFirstPayCashierOrUpgradeDialog(QWidget *context);

} // namespace nolk
