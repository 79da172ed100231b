#pragma once

#include "app/services/billing/billing_models.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <functional>

class QVBoxLayout;

namespace nolk {

class NolkText;
class NolkTextLink;
class ProviderContainer;
class S;

// The gap between a purchase dialog's cards and rows.
inline constexpr int billingDialogGap = 12;

// "/month", "/quarter", "/year".
QString billingCycleSuffix(const S &s, BillingCycle cycle);

// An amount and its cycle suffix after it on one baseline.
struct BillingPriceLine {
    QWidget *row = nullptr;
    NolkText *amount = nullptr;
    NolkText *suffix = nullptr; // null for no suffix
};
BillingPriceLine billingPriceLine(const QString &amount, const QString &suffix);

// A benefit under a 12-unit check, the check lowered to the text's first line.
QWidget *billingBenefitRow(const QString &text);

// Centred text links in one row: the leading ones, then the service
// agreement and the privacy policy, which open in the browser.
struct BillingLink {
    QString label;
    std::function<void()> onPressed;
    QString key;
};
QWidget *billingAgreementLinks(QWidget *context, const QList<BillingLink> &leading);

template<typename T>
T *billingAncestorOf(QWidget *widget);

// A view that rebuilds its content in place: the old content leaves the
// tree at once and goes later (it may hold the control whose press rebuilt
// it); the keyboard comes back to the control of the same key in the card
// of the same key.
class BillingRebuiltContent final {
public:
    // The new, empty content, laid out at the end of the owner.
    template<typename Card>
    QWidget *renew(QWidget *owner)
    {
        QWidget *focused = owner->focusWidget();
        const bool hadFocus = focused && owner->isAncestorOf(focused);
        m_controlKey = hadFocus ? focused->objectName() : QString();
        const Card *card = hadFocus ? billingAncestorOf<Card>(focused) : nullptr;
        m_cardKey = card ? card->objectName() : QString();
        return renewContent(owner);
    }
    // Gives the keyboard back once the content is filled.
    void restoreFocus() const;
    QWidget *content() const { return m_content; }

private:
    QWidget *renewContent(QWidget *owner);
    QWidget *m_content = nullptr;
    QString m_cardKey;
    QString m_controlKey;
};

// A column layout of the owner without margins.
QVBoxLayout *billingColumn(QWidget *owner, int spacing = 0);

// The state container a view's window holds, the nearest one up its parents.
ProviderContainer *billingProviderContainerOf(QWidget *context);

// The nearest ancestor of the type, or null.
template<typename T>
T *billingAncestorOf(QWidget *widget)
{
    for (QWidget *at = widget; at; at = at->parentWidget()) {
        if (auto *found = qobject_cast<T *>(at))
            return found;
    }
    return nullptr;
}

} // namespace nolk
