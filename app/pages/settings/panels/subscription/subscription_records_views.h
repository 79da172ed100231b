#pragma once

#include "app/services/billing/billing_models.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace nolk {

class NolkChip;
class NolkEmptyState;
class S;
class SettingsPanelScrollView;
class SettingsPanelSection;
class SettingsValueTile;

// A record's time: month/day hour:minute, local, two digits each; "—" below 1.
QString formatUsageRecordTime(qint64 ms);
// What one usage record used: hours and minutes of recording, or "-1,234" credits.
QString formatUsageRecordAmount(const S &s, BillingAbilityCode ability, qint64 usedValue);

// The first page of one ability's usage records, each a row of title, time
// and amount; follows its holder.
class UsageRecordsView final : public QWidget {
    Q_OBJECT
public:
    UsageRecordsView(ProviderContainer *container, BillingAbilityCode ability, QWidget *parent = nullptr);

    BillingAbilityCode ability() const { return m_ability; }
    // The rows shown now (none while loading, after a failure or without records).
    QList<QWidget *> rows() const { return m_rows; }

private:
    void rebuild();

    QPointer<ProviderContainer> m_container;
    BillingAbilityCode m_ability;
    ProviderSubscription m_watching;
    QVBoxLayout *m_layout = nullptr;
    QPointer<QWidget> m_content;
    QList<QWidget *> m_rows;
};

// Where a paid order's invoice action leads: the application or the issued invoice.
struct BillingRecordInvoiceActions {
    std::function<void(const SubscriptionBillingItem &)> apply;
    std::function<void(const SubscriptionBillingItem &)> view;
};

// The orders of the last twelve months with the product-type chips; a list
// without orders and without a filter is the full-height empty state. A paid
// order whose invoice can be asked for or has been issued leads there.
class BillingRecordsView final : public QWidget {
    Q_OBJECT
public:
    explicit BillingRecordsView(ProviderContainer *container, BillingRecordInvoiceActions invoice = {},
                                QWidget *parent = nullptr);

    // The filter choices, in their order: all, subscriptions, credits.
    static QList<std::optional<BillingProductType>> filterChoices();
    QList<NolkChip *> chips() const { return m_chips; }
    QList<SettingsValueTile *> records() const { return m_records; }
    NolkEmptyState *emptyState() const;
    SettingsPanelScrollView *scrollView() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    QWidget *buildChips(std::optional<BillingProductType> filter);
    void fitEmptyState();
    // The next part of a long list, a part a turn, so that no frame builds it all.
    QList<QWidget *> buildRecords(qsizetype count);
    void scheduleMoreRecords();
    // Takes a list off screen and lets it go a part a turn.
    static void retire(QWidget *old);

    SettingsValueTile *buildRecord(const S &s, const SubscriptionBillingItem &item);

    QPointer<ProviderContainer> m_container;
    BillingRecordInvoiceActions m_invoice;
    std::vector<ProviderSubscription> m_watching;
    QVBoxLayout *m_layout = nullptr;
    QPointer<SettingsPanelScrollView> m_scroll;
    QList<NolkChip *> m_chips;
    QList<SettingsValueTile *> m_records;
    QPointer<NolkEmptyState> m_empty;
    // The filter of the list shown last.
    std::optional<BillingProductType> m_listFilter;
    QList<SubscriptionBillingItem> m_orders;
    QPointer<SettingsPanelSection> m_section;
    quint64 m_generation = 0;
};

} // namespace nolk
