/*
 * Builds small widgets for the billing dialogs and carries keyboard focus across a rebuild of a
 * dialog's content. The builders return widgets without a parent, so the caller must put them in a
 * layout or own them. In a rebuild, renew notes the names of the focused control and its card,
 * renewContent swaps the content widget, the caller fills it, and restoreFocus looks the names up
 * in the new tree. Called before the filling, restoreFocus would find no control.
 */
#include "app/pages/billing/billing_dialog_parts.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/core/protocol_agreement.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/composite/nolk_identity.h"
#include "runtime/async/spawn.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLayout>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {

QString billingCycleSuffix(const S &s, BillingCycle cycle)
{
    switch (cycle) {
    case BillingCycle::monthly: return s.m16PerMonth();
    case BillingCycle::quarterly: return s.m16PerQuarter();
    case BillingCycle::yearly: return s.m16PerYear();
    }
    // Reached only by a value outside the enum, which then reads as monthly.
    return s.m16PerMonth();
}

BillingPriceLine billingPriceLine(const QString &amount, const QString &suffix)
{
    BillingPriceLine line;
    line.row = new QWidget;
    line.row->setObjectName(u"billing-price-line"_s);
    auto *row = new QHBoxLayout(line.row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    line.amount = new NolkText(amount, NolkTextVariant::title, NolkTextTone::primary, NolkTextWeight::semibold);
    line.amount->setObjectName(u"billing-price-amount"_s);
    row->addWidget(line.amount, 0, Qt::AlignBaseline);
    if (!suffix.isEmpty()) {
        line.suffix = new NolkText(suffix, NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular);
        line.suffix->setObjectName(u"billing-price-suffix"_s);
        row->addWidget(line.suffix, 0, Qt::AlignBaseline);
    }
    row->addStretch(1);
    return line;
}

QWidget *BillingRebuiltContent::renewContent(QWidget *owner)
{
    if (m_content) {
        m_content->hide();
        // Losing its parent also takes the old content out of the owner's layout, so a search by
        // name in the new content can't meet the old controls.
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    m_content = new QWidget(owner);
    // An owner without a layout still becomes the parent, but then nothing places the content.
    if (owner->layout())
        owner->layout()->addWidget(m_content);
    return m_content;
}

void BillingRebuiltContent::restoreFocus() const
{
    // A child added to a parent that is already visible stays hidden until it is shown, and a
    // hidden control can't take the focus. Needs an earlier renew, as m_content starts as null.
    m_content->show();
    if (m_controlKey.isEmpty())
        return;
    // With a card key the search stays inside that card, so a control of the same name in another
    // card is not taken. If the card is gone, the focus is left as it is.
    QWidget *scope = m_cardKey.isEmpty() ? m_content : m_content->findChild<QWidget *>(m_cardKey);
    QWidget *again = scope ? scope->findChild<QWidget *>(m_controlKey) : nullptr;
    if (again && again->focusPolicy() != Qt::NoFocus)
        again->setFocus(Qt::OtherFocusReason);
}

QWidget *billingBenefitRow(const QString &text)
{
    auto *benefit = new QWidget;
    benefit->setObjectName(u"billing-benefit"_s);
    auto *row = new QHBoxLayout(benefit);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *check = new NolkIcon(u"assets/icons/nolk/check.svg"_s);
    check->setIconSize(12);
    check->setContentsMargins(0, 2, 0, 0);
    row->addWidget(check, 0, Qt::AlignTop);
    row->addWidget(new NolkText(text, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular), 1);
    return benefit;
}

QWidget *billingAgreementLinks(QWidget *context, const QList<BillingLink> &leading)
{
    const S s = S::of(context);
    const QPointer<QWidget> guard(context);
    const auto agreement = [guard](ProtocolAgreementSlug slug) {
        return [guard, slug] {
            // The press may come after the context is destroyed; then it does nothing.
            if (guard)
                spawn(u"BillingDialogs", u"openProtocolAgreement"_s, openProtocolAgreement(guard, slug));
        };
    };
    QList<BillingLink> links = leading;
    links.append({s.m16ServiceAgreement(), agreement(ProtocolAgreementSlug::user), u"billing-link-agreement"_s});
    links.append({s.m16PrivacyPolicy(), agreement(ProtocolAgreementSlug::privacy), u"billing-link-privacy"_s});
    auto *box = new QWidget;
    box->setObjectName(u"billing-links"_s);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addStretch(1);
    for (const BillingLink &link : links) {
        auto *text = new NolkTextLink(link.label, link.onPressed, NolkTextLinkTone::meta);
        text->setObjectName(link.key);
        text->setFocusPolicy(Qt::StrongFocus);
        row->addWidget(text);
    }
    row->addStretch(1);
    return box;
}

QVBoxLayout *billingColumn(QWidget *owner, int spacing)
{
    auto *column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// Looks at the direct children of the context, then of its parent and so on upwards, so the
// container may be a sibling of an ancestor. Returns null when no level holds one.
ProviderContainer *billingProviderContainerOf(QWidget *context)
{
    // The container has no meta-object of its own: qobject_cast would take any child.
    for (QObject *at = context; at; at = at->parent()) {
        for (QObject *child : at->children()) {
            if (auto *found = dynamic_cast<ProviderContainer *>(child))
                return found;
        }
    }
    return nullptr;
}

} // namespace nolk
