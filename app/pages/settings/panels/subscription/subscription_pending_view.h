#pragma once

#include "app/services/billing/billing_models.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <vector>

class QVBoxLayout;

namespace nolk {

class S;
class SettingsValueTile;

// The plan's name, then its cycle's label when it has one ("Pro Yearly").
QString pendingPlanLabel(const S &s, BillingPlanCode plan, std::optional<BillingCycle> cycle);
// "Scheduled start – end", then on a second line when it was purchased.
QString pendingItemSubtitle(const S &s, const PendingSubscriptionItem &item);

// The plan active now and the queue of purchased plans that start later.
class SubscriptionPendingView final : public QWidget {
    Q_OBJECT
public:
    explicit SubscriptionPendingView(ProviderContainer *container, QWidget *parent = nullptr);

    // The current plan's two lines, empty while loading or after a failure.
    QStringList currentPlanLines() const { return m_currentLines; }
    QList<SettingsValueTile *> items() const { return m_items; }

private:
    void rebuild();

    QPointer<ProviderContainer> m_container;
    std::vector<ProviderSubscription> m_watching;
    QVBoxLayout *m_layout = nullptr;
    QPointer<QWidget> m_content;
    QStringList m_currentLines;
    QList<SettingsValueTile *> m_items;
};

} // namespace nolk
