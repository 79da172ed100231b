/*
 * Shows the checkout dialog for recording packs and for credits: a usage card, offers with one
 * selected, and a pay button. ConsumableCheckoutBody listens to its providers and rebuilds its
 * content when one changes, as a loading box, an error box or a CheckoutDialogPanel. A new
 * selection or a running payment needs no rebuild: showState pushes the selected id, the handlers
 * and the paying flag into the existing panel. Paying sets m_paying, awaits the outcome and clears
 * the flag again, and a paid outcome closes the dialog if the view still lives.
 */
#include "app/pages/billing/m16_checkout_dialogs.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/billing/billing_dialog_parts.h"
#include "app/pages/billing/subscription_payment.h"
#include "app/providers/settings/billing_providers.h"
#include "app/services/billing/billing_formatters.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/business/billing_usage_tone.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "runtime/async/spawn.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kCheckoutTag = u"ConsumableCheckout";
constexpr int kCheckoutStateBoxHeight = 220;
constexpr qreal kRadioEdge = 24;
constexpr qreal kRadioBorder = 2;
constexpr qreal kRadioDot = 10;
constexpr int kRadioMs = 120;
constexpr int kTileMs = 200;
constexpr qreal kDimmedOpacity = 0.45;

QString checkoutTitle(const S &s, CheckoutKind kind)
{
    return kind == CheckoutKind::recordingPack ? s.m16RecordingPackTitle() : s.m16CreditsTitle();
}

QString checkoutKey(CheckoutKind kind)
{
    return kind == CheckoutKind::recordingPack ? u"recording-pack-dialog"_s : u"credits-topup-dialog"_s;
}

// A first load, or a retry after a failure; a refresh keeps what it shows.
template<typename T>
bool loadingOf(const AsyncValue<T> &value)
{
    return value.isLoading() && (!value.hasValue() || value.hasError());
}

// Can't be true together with loadingOf, as it needs the loading to be over. A value kept beside
// an error still counts as failed, and so does a settled state with neither. During a refresh of a
// good value both are false, so the offers stay on screen.
template<typename T>
bool failedOf(const AsyncValue<T> &value)
{
    return !value.isLoading() && (value.hasError() || !value.hasValue());
}

// The owner is the parent of the animation and the context of the connection, so the callback
// can't run after the owner is gone.
QVariantAnimation *blendAnimation(QObject *owner, int ms, std::function<void(qreal)> onValue)
{
    auto *animation = new QVariantAnimation(owner);
    animation->setDuration(ms);
    animation->setEasingCurve(nolkStandardEasing());
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                     [onValue = std::move(onValue)](const QVariant &v) { onValue(v.toReal()); });
    return animation;
}

// Callers pass the current blend position as the start, so a change of mind halfway causes no
// jump: switched off at 0.4, the blend runs from 0.4 to 0, over the full duration.
void blendTo(QVariantAnimation *animation, qreal from, qreal to)
{
    animation->stop();
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->start();
}

} // namespace

CheckoutUsageCard::CheckoutUsageCard(CheckoutUsage usage, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"checkout-usage-card"_s);
    auto *inner = new QWidget;
    auto *column = billingColumn(inner, 8);
    auto *head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    auto *label = new NolkText(usage.label, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold);
    label->setObjectName(u"checkout-usage-label"_s);
    head->addWidget(label, 1);
    // Without a meta text no widget is made, and the label has the whole row.
    if (!usage.meta.isEmpty()) {
        m_meta = new NolkText(usage.meta, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular);
        m_meta->setObjectName(u"checkout-usage-meta"_s);
        head->addWidget(m_meta, 0, Qt::AlignVCenter);
    }
    column->addLayout(head);
    // The unit brings its own separator: "0" and "/ 0h" give "0 / 0h".
    const QString value = usage.value + u' ' + usage.unit;
    m_value = new NolkText(value, NolkTextVariant::title, NolkTextTone::primary, NolkTextWeight::semibold);
    m_value->setObjectName(u"checkout-usage-value"_s);
    m_value->setMaxLines(1);
    column->addWidget(m_value);
    m_progress = new NolkProgress(usage.ratio, billingUsageProgressTone(usage.ratio));
    m_progress->setObjectName(u"checkout-usage-progress"_s);
    column->addWidget(m_progress);
    auto *tip = new NolkText(usage.tip, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular);
    tip->setObjectName(u"checkout-usage-tip"_s);
    column->addWidget(tip);
    auto *card = new NolkSurface(NolkSurfaceVariant::subtle, inner);
    auto *outer = billingColumn(this, 0);
    outer->addWidget(card);
    // A screen reader hears the card as one sentence.
    QStringList spoken {usage.label, value};
    if (!usage.meta.isEmpty())
        spoken.append(usage.meta);
    spoken.append(usage.tip);
    setAccessibleName(spoken.join(u", "_s));
}

// m_selection is the blend position between 0 for off and 1 for on. It starts at the end that fits
// the initial state, so the first paint shows no animation.
CheckoutRadioIndicator::CheckoutRadioIndicator(bool selected, QWidget *parent)
    : QWidget(parent)
    , m_selected(selected)
    , m_selection(selected ? 1 : 0)
    , m_animation(blendAnimation(this, kRadioMs, [this](qreal v) {
        m_selection = v;
        update();
    }))
{
    // Presses go through to the tile behind, which owns the tap.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(nolkPx(kRadioEdge), nolkPx(kRadioEdge));
}

void CheckoutRadioIndicator::setSelected(bool selected)
{
    // Setting the same state again must not restart the blend, as the panel sets the state of each
    // tile whenever it applies its parameters.
    if (m_selected == selected)
        return;
    m_selected = selected;
    blendTo(m_animation, m_selection, selected ? 1.0 : 0.0);
}

QSize CheckoutRadioIndicator::sizeHint() const
{
    return {nolkPx(kRadioEdge), nolkPx(kRadioEdge)};
}

void CheckoutRadioIndicator::paintEvent(QPaintEvent *)
{
    const NolkColors c = nolk(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is drawn centred on its path, so the ring moves in by half its width: a border of 2 is
    // inset by 1 on each side and stays inside the widget.
    const QRectF ring
        = QRectF(rect()).adjusted(kRadioBorder / 2, kRadioBorder / 2, -kRadioBorder / 2, -kRadioBorder / 2);
    painter.setPen(QPen(nolkLerpColor(c.borderStrong, c.actionAccent, m_selection), kRadioBorder));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);
    // The dot grows with the blend: at 0.5 it is 10 × 0.5 = 5 wide, which gives a radius of 2.5.
    // At 0 nothing is drawn.
    const qreal dot = kRadioDot * m_selection;
    if (dot > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.actionAccent);
        painter.drawEllipse(QRectF(rect()).center(), dot / 2, dot / 2);
    }
}

// Shows one offer as a radio button that is pressed as a whole. The title, badge, subtitle and
// price are also joined into one spoken label, so assistive tools need not read the parts.
CheckoutOfferTile::CheckoutOfferTile(CheckoutOffer offer, bool selected, std::function<void()> onTap, QWidget *parent)
    : NolkPressable(parent)
    , m_offer(std::move(offer))
    , m_selected(selected)
    , m_selection(selected ? 1 : 0)
    , m_animation(blendAnimation(this, kTileMs,
                                 [this](qreal v) {
                                     m_selection = v;
                                     update();
                                 }))
    , m_indicator(new CheckoutRadioIndicator(selected))
{
    // The id in the name lets the focus return to the same offer after a rebuild, where the
    // controls are found by name.
    setObjectName(u"checkout-offer-"_s + m_offer.id);
    setSemanticRole(QAccessible::RadioButton);
    setCheckedState(selected);
    setFocusPolicy(Qt::StrongFocus);
    QStringList spoken {m_offer.title};
    if (m_offer.badge)
        spoken.append(*m_offer.badge);
    spoken.append(m_offer.subtitle);
    spoken.append(m_offer.priceLabel() + m_offer.priceSuffix);
    setSemanticLabel(spoken.join(u", "_s));

    auto *content = new QWidget(this);
    // The content covers the whole tile; without this its widgets could take the mouse before the
    // pressable does.
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    row->addWidget(m_indicator, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(8);
    auto *title
        = new NolkText(m_offer.title, NolkTextVariant::bodyLarge, NolkTextTone::primary, NolkTextWeight::semibold);
    title->setObjectName(u"checkout-offer-title"_s);
    titleRow->addWidget(title);
    if (m_offer.badge) {
        auto *badge = new NolkBadge(*m_offer.badge, NolkTone::accent);
        badge->setObjectName(u"checkout-offer-badge"_s);
        titleRow->addWidget(badge, 0, Qt::AlignVCenter);
    }
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    auto *subtitle
        = new NolkText(m_offer.subtitle, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular);
    subtitle->setObjectName(u"checkout-offer-subtitle"_s);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    BillingPriceLine price = billingPriceLine(m_offer.priceLabel(), m_offer.priceSuffix);
    // Replaces the general name that billingPriceLine gave the row.
    price.row->setObjectName(u"checkout-offer-price"_s);
    row->addWidget(price.row, 0, Qt::AlignVCenter);
    auto *outer = billingColumn(this, 0);
    outer->addWidget(content);
    // Also sets the usable state and the dimming, so a tile made with an empty handler starts
    // disabled and faded.
    setOnTap(std::move(onTap));
}

// Keeps the accessible state, the radio ring and the tile's own border in step. The two blends
// start together but differ in length, 120 ms for the ring and 200 ms for the tile.
void CheckoutOfferTile::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    setCheckedState(selected);
    m_indicator->setSelected(selected);
    blendTo(m_animation, m_selection, selected ? 1.0 : 0.0);
}

// An empty handler is how a tile is disabled; there is no separate flag.
void CheckoutOfferTile::setOnTap(std::function<void()> onTap)
{
    // Read before the move below, which takes the handler out of onTap.
    setUsable(bool(onTap));
    setOnPressed(std::move(onTap));
    // Must come after setOnPressed, because isDimmed asks whether a handler is set.
    applyDimming();
}

bool CheckoutOfferTile::isDimmed() const
{
    return !hasOnPressed();
}

void CheckoutOfferTile::applyDimming()
{
    if (!isDimmed()) {
        // The widget owns its effect, so setting null deletes it and the tile is painted at full
        // strength again.
        setGraphicsEffect(nullptr);
        return;
    }
    // An effect already in place is kept, so repeated calls while the tile is disabled don't
    // replace it.
    if (!graphicsEffect()) {
        auto *effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(kDimmedOpacity);
        setGraphicsEffect(effect);
    }
}

void CheckoutOfferTile::paintControl(QPainter &painter, bool hovered, bool)
{
    const NolkColors c = nolk(this);
    const qreal radius = nolkShape(this).containerCard();
    // The border grows from 1 to 1.5 with the selection. Halfway it is 1.25, and the box is inset
    // by 0.625 so that the stroke stays inside.
    const qreal border = 1 + 0.5 * m_selection;
    const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    QColor fill = hovered ? c.backgroundSubtle : c.backgroundSurface;
    // The selection colour is blended over the hover colour, so hovering shows less the further
    // the tile is selected.
    fill = nolkLerpColor(fill, c.actionAccentMist, m_selection);
    painter.setPen(QPen(nolkLerpColor(c.borderDefault, c.actionAccent, m_selection), border));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, radius, radius);
    paintFocusRing(painter, box, radius);
}

// Builds the fixed parts once and leaves the selection, the total and the pay button to apply. The
// offers are set for the life of the panel, as update takes no new list; other offers need a new
// panel.
CheckoutDialogPanel::CheckoutDialogPanel(CheckoutDialogPanelParams params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
{
    const S s = S::of(this);
    auto *body = new QWidget;
    body->setObjectName(u"checkout-body"_s);
    auto *column = billingColumn(body, billingDialogGap);
    m_usage = new CheckoutUsageCard(m_params.usage);
    column->addWidget(m_usage);
    if (m_params.offers.isEmpty()) {
        auto *none = new NolkText(s.m16NoOffersOverseas(), NolkTextVariant::body, NolkTextTone::secondary,
                                  NolkTextWeight::regular);
        none->setObjectName(u"checkout-no-offers"_s);
        none->setTextAlign(Qt::AlignHCenter);
        none->setContentsMargins(0, 24, 0, 24);
        column->addWidget(none);
    }
    auto *offers = new QWidget;
    offers->setObjectName(u"checkout-offers"_s);
    offers->setAccessibleName(m_params.title);
    auto *list = billingColumn(offers, int(nolkSpace(this).stackRelated()));
    for (const CheckoutOffer &offer : m_params.offers) {
        // Tiles start unselected and without a handler; apply at the end of the constructor gives
        // them both.
        auto *tile = new CheckoutOfferTile(offer, false, {});
        m_tiles.append(tile);
        list->addWidget(tile);
    }
    // A hidden list takes no room, so with no offers the column has no extra gap under the text.
    offers->setVisible(!m_tiles.isEmpty());
    column->addWidget(offers);

    auto *footer = new QWidget;
    footer->setObjectName(u"checkout-footer"_s);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    auto *totals = new QVBoxLayout;
    totals->setContentsMargins(0, 0, 0, 0);
    totals->setSpacing(2);
    auto *totalLabel
        = new NolkText(s.m16Total(), NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular);
    totalLabel->setObjectName(u"checkout-total-label"_s);
    totals->addWidget(totalLabel);
    // Empty until apply writes the price of the shown offer.
    m_total = new NolkText(QString(), NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold);
    m_total->setObjectName(u"checkout-total"_s);
    totals->addWidget(m_total);
    row->addLayout(totals, 1);
    m_pay = new NolkButton(s.m16ConfirmPay());
    m_pay->setObjectName(u"checkout-pay"_s);
    m_pay->setVariant(NolkButtonVariant::primary);
    m_pay->setSize(NolkControlSize::sm);
    m_pay->setWeight(NolkTextWeight::semibold);
    m_pay->setFocusPolicy(Qt::StrongFocus);
    row->addWidget(m_pay, 0, Qt::AlignVCenter);

    NolkDesktopDialogPanelParams panel;
    panel.title = new NolkDesktopDialogPanelTitle(m_params.title);
    panel.onClose = m_params.onClose;
    panel.closeLabel = s.commonClose();
    panel.body = body;
    panel.footer = footer;
    panel.width = NolkDesktopDialogWidth::standard;
    m_panel = new NolkDesktopDialogPanel(std::move(panel));
    m_panel->setObjectName(m_params.key);
    m_panel->setAccessibleName(m_params.title);
    auto *outer = billingColumn(this, 0);
    outer->addWidget(m_panel);
    apply();
}

// Replaces all the changing parameters together, so the handlers and the paying flag can't
// disagree. The name hides QWidget::update, so a repaint of this panel has to be asked for as
// QWidget::update().
void CheckoutDialogPanel::update(std::optional<QString> selectedId, std::function<void(const QString &)> onSelect,
                                 std::function<void()> onPay, bool paying)
{
    m_params.selectedId = std::move(selectedId);
    m_params.onSelect = std::move(onSelect);
    m_params.onPay = std::move(onPay);
    m_params.paying = paying;
    apply();
}

// Falls back to the first offer when no id is given or the id is not in the list. That offer may
// be one that can't be bought; apply checks this on its own.
std::optional<CheckoutOffer> CheckoutDialogPanel::shownSelection() const
{
    if (m_params.offers.isEmpty())
        return std::nullopt;
    if (m_params.selectedId) {
        for (const CheckoutOffer &offer : m_params.offers) {
            if (offer.id == *m_params.selectedId)
                return offer;
        }
    }
    return m_params.offers.first();
}

// Brings the tiles, the total and the pay button in line with m_params. It may run any number of
// times, since each part is set anew from the parameters.
void CheckoutDialogPanel::apply()
{
    const std::optional<CheckoutOffer> shown = shownSelection();
    for (CheckoutOfferTile *tile : std::as_const(m_tiles)) {
        const CheckoutOffer &offer = tile->offer();
        tile->setSelected(shown && shown->id == offer.id);
        std::function<void()> tap;
        // While paying no tile has a handler, so all of them are dimmed, the selected one
        // included. An offer that is not eligible stays dimmed at all times.
        if (!m_params.paying && offer.eligible && m_params.onSelect)
            tap = [onSelect = m_params.onSelect, id = offer.id] { onSelect(id); };
        tile->setOnTap(std::move(tap));
    }
    m_total->setText(shown ? shown->priceLabel() + shown->priceSuffix : u"—"_s);
    m_pay->setLoading(m_params.paying);
    // The shown offer may be the fallback and not a choice of the user, so eligibility is checked
    // here as well as on the tiles.
    const bool payable = shown && shown->eligible && !m_params.paying && m_params.onPay;
    m_pay->setUsable(payable);
    // An empty function replaces the old handler, so a button that can't be used doesn't keep the
    // payment of an earlier offer.
    m_pay->setOnPressed(payable ? m_params.onPay : std::function<void()>());
}

// Each rebuild makes a new panel, so a caller should ask again and not keep the pointer.
NolkDesktopDialogPanel *ConsumableCheckoutBody::panel() const
{
    return m_panel;
}

// Listens to the providers that rebuild reads for this kind, then builds the first content.
// Without a container there is nothing to listen to, and the body stays in its loading state.
ConsumableCheckoutBody::ConsumableCheckoutBody(CheckoutKind kind, ProviderContainer *container,
                                               std::function<void()> close, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_container(container)
    , m_close(std::move(close))
{
    setObjectName(checkoutKey(kind) + u"-body"_s);
    // Needed before the first rebuild, because renewContent adds the content to the owner's layout
    // only if there is one.
    billingColumn(this, 0);
    if (m_container) {
        // The old and new values are ignored; rebuild reads the providers again and sees them all
        // together.
        const auto again = [this](const auto &, const auto &) { rebuild(); };
        m_watching.push_back(m_container->listen(usageSummaryProvider, again));
        if (kind == CheckoutKind::recordingPack) {
            m_watching.push_back(m_container->listen(recordingAddonsProvider, again));
        } else {
            m_watching.push_back(m_container->listen(pointsSummaryProvider, again));
            m_watching.push_back(m_container->listen(pointsPackagesProvider, again));
        }
    }
    rebuild();
}

// Frames a spinner or an error in the same dialog panel as the offers. The fixed height keeps the
// box from changing size between loading and error.
QWidget *ConsumableCheckoutBody::buildState(const QString &title, QWidget *inner)
{
    auto *box = new QWidget;
    box->setFixedHeight(kCheckoutStateBoxHeight);
    billingColumn(box, 0)->addWidget(inner);
    NolkDesktopDialogPanelParams params;
    params.title = new NolkDesktopDialogPanelTitle(title);
    params.onClose = m_close;
    params.closeLabel = S::of(this).commonClose();
    params.body = box;
    params.width = NolkDesktopDialogWidth::standard;
    auto *panel = new NolkDesktopDialogPanel(std::move(params));
    // The same name as the offers panel gets, so the card is found again by name when the state
    // changes.
    panel->setObjectName(checkoutKey(m_kind));
    panel->setAccessibleName(title);
    return panel;
}

// Turns the recording part of the usage summary into the card's texts. A missing summary or item
// counts as zero and does not stop the card from being shown.
CheckoutUsage ConsumableCheckoutBody::recordingUsage() const
{
    const S s = S::of(this);
    const std::optional<UsageSummary> summary
        = m_container ? m_container->read(usageSummaryProvider).value() : std::nullopt;
    const std::optional<UsageAbilityItem> item = summary ? summary->recording() : std::nullopt;
    const qint64 used = item ? item->usedAmount : 0;
    const qint64 quota = item ? item->quotaAmount : 0;
    CheckoutUsage usage;
    usage.label = s.m16RecordingUsageLabel();
    // Without a quota the card reads "0 / 0h", even if some use is on record.
    usage.value = quota > 0 ? formatRecordingHours(used) : u"0"_s;
    usage.unit = quota > 0 ? u"/ "_s + formatRecordingHours(quota) + u"h"_s : u"/ 0h"_s;
    usage.meta = summary ? formatResetInDays(s, summary->periodEndTime) : QString();
    usage.ratio = item ? item->usageRatio() : 0;
    usage.tip = s.m16RecordingPackTip();
    return usage;
}

// The value is the points balance, but the meta and the bar come from the usage summary. The two
// load apart, so a balance can be shown beside an empty bar.
CheckoutUsage ConsumableCheckoutBody::creditsUsage() const
{
    const S s = S::of(this);
    qint64 balance = 0;
    if (m_container) {
        if (const std::optional<PointsSummary> points = m_container->read(pointsSummaryProvider).value())
            balance = points->balance;
    }
    const std::optional<UsageSummary> summary
        = m_container ? m_container->read(usageSummaryProvider).value() : std::nullopt;
    const std::optional<UsageAbilityItem> item = summary ? summary->modelPoints() : std::nullopt;
    CheckoutUsage usage;
    usage.label = s.m16CreditsBalance();
    usage.value = formatBillingGroupedInt(balance);
    usage.unit = s.m16CreditsUnit();
    if (item)
        usage.meta = s.m16CreditsUsageMeta(int(std::lround(item->usageRatio() * 100)));
    usage.ratio = item ? item->usageRatio() : 0;
    usage.tip = s.m16CreditsTip();
    return usage;
}

// Each kind has its own rule for turning the stored id and the current offers into a selection.
std::optional<CheckoutOffer> ConsumableCheckoutBody::resolveSelected(const QList<CheckoutOffer> &offers) const
{
    return m_kind == CheckoutKind::recordingPack ? resolveRecordingSelection(offers, m_selectedId)
                                                 : resolveCreditsSelection(offers, m_selectedId);
}

// Reads the providers, sorts the result into loading, failed or ready, and builds new content for
// that state. The stored selection and the paying flag live in this object and not in the panel,
// so they survive the rebuild.
void ConsumableCheckoutBody::rebuild()
{
    const S s = S::of(this);
    const QString title = checkoutTitle(s, m_kind);
    // Comes before anything else is built, as it notes the focused control while the old content
    // is still in the tree.
    QWidget *content = m_content.renew<NolkDesktopDialogPanel>(this);
    QVBoxLayout *column = billingColumn(content, 0);
    // The old panel leaves with the old content; a null pointer makes showState do nothing in the
    // loading and error states.
    m_checkout = nullptr;
    const AsyncValue<UsageSummary> usage
        = m_container ? m_container->read(usageSummaryProvider) : AsyncValue<UsageSummary>::loading();
    // A failed usage alone is no failure: it shows empty.
    bool loading = usage.isLoading() && !usage.hasValue();
    bool failed = false;
    if (m_kind == CheckoutKind::recordingPack) {
        const AsyncValue<BillingAddonsCatalog> addons
            = m_container ? m_container->read(recordingAddonsProvider) : AsyncValue<BillingAddonsCatalog>::loading();
        // Recording packs wait for the first usage result too, because the card's value comes from
        // it.
        loading = loading || loadingOf(addons);
        failed = failedOf(addons);
        // Without a value the offers of the last load stay in m_offers, but the state is then
        // loading or failed and they are not shown.
        if (addons.hasValue())
            m_offers = mapRecordingOffers(s, *addons.value());
    } else {
        // The balance and the packages decide; the usage only adds its meta.
        const AsyncValue<PointsSummary> points
            = m_container ? m_container->read(pointsSummaryProvider) : AsyncValue<PointsSummary>::loading();
        const AsyncValue<PointsPackagesCatalog> packages
            = m_container ? m_container->read(pointsPackagesProvider) : AsyncValue<PointsPackagesCatalog>::loading();
        // Assigns and does not add to the earlier flag, so for credits a usage summary that is
        // still loading holds nothing up.
        loading = (points.isLoading() && !points.hasValue()) || loadingOf(packages);
        failed = failedOf(packages);
        if (packages.hasValue())
            m_offers = mapPointOffers(s, *packages.value());
    }
    // Loading goes before failure: if the add-ons have failed while the first usage is still on
    // its way, the spinner stays until the usage settles.
    if (loading) {
        auto *spinner = new SettingsPanelLoading;
        spinner->setObjectName(u"checkout-loading"_s);
        m_panel = qobject_cast<NolkDesktopDialogPanel *>(buildState(title, spinner));
        column->addWidget(m_panel);
    } else if (failed) {
        const QString message
            = m_kind == CheckoutKind::recordingPack ? s.m16RecordingPackLoadFailed() : s.m16CreditsLoadFailed();
        auto *error = new SettingsPanelError([this] { retry(); }, message);
        error->setObjectName(u"checkout-error"_s);
        m_panel = qobject_cast<NolkDesktopDialogPanel *>(buildState(title, error));
        column->addWidget(m_panel);
    } else {
        CheckoutDialogPanelParams params;
        params.title = title;
        params.usage = m_kind == CheckoutKind::recordingPack ? recordingUsage() : creditsUsage();
        params.offers = m_offers;
        params.onClose = m_close;
        params.key = checkoutKey(m_kind);
        m_checkout = new CheckoutDialogPanel(std::move(params));
        m_panel = m_checkout->panel();
        column->addWidget(m_checkout);
        // The panel was built without a selection or handlers; this supplies them, and the paying
        // flag if a payment is running during the rebuild.
        showState();
    }
    // Has to be last, when the named controls of the new content exist.
    m_content.restoreFocus();
}

// Works out the selection, the handlers and the paying flag from the fields and hands them to the
// panel in place, so tiles can animate and keep the focus.
void ConsumableCheckoutBody::showState()
{
    if (!m_checkout)
        return;
    // The resolved offer is not written back to m_selectedId, so a default choice is worked out
    // afresh when the offers change.
    const std::optional<CheckoutOffer> selected = resolveSelected(m_offers);
    const QPointer<ConsumableCheckoutBody> self(this);
    std::function<void(const QString &)> onSelect;
    if (!m_paying)
        onSelect = [self](const QString &id) {
            if (self)
                self->select(id);
        };
    std::function<void()> pay;
    // The handler keeps its own copy of the offer, so a press pays for what was shown when it was
    // set, even if m_offers is replaced later.
    if (selected && selected->eligible && !m_paying)
        pay = [self, offer = *selected] {
            if (self)
                spawn(kCheckoutTag, u"paying an offer"_s, onPay(self, offer));
        };
    m_checkout->update(selected ? std::optional(selected->id) : std::nullopt, std::move(onSelect), std::move(pay),
                       m_paying);
}

// Stores the id without looking it up; resolveSelected deals with one that is no longer offered.
// While paying the choice is frozen.
void ConsumableCheckoutBody::select(const QString &id)
{
    if (m_paying)
        return;
    m_selectedId = id;
    showState();
}

// Only marks the providers as out of date. The new content comes from the listeners, which call
// rebuild when the providers change state.
void ConsumableCheckoutBody::retry()
{
    if (!m_container)
        return;
    if (m_kind == CheckoutKind::recordingPack) {
        m_container->invalidate(recordingAddonsProvider);
        m_container->invalidate(usageSummaryProvider);
    } else {
        m_container->invalidate(pointsPackagesProvider);
        m_container->invalidate(pointsSummaryProvider);
    }
}

// Works through a weak pointer, because the dialog can be closed and the body destroyed while the
// payment is pending.
QCoro::Task<> ConsumableCheckoutBody::onPay(QPointer<ConsumableCheckoutBody> self, CheckoutOffer offer)
{
    // Catches a second start that was already under way when the first one set the flag.
    if (!self || self->m_paying)
        co_return;
    // Set and shown before the first wait, so there is no moment in which a second press could
    // start another payment.
    self->m_paying = true;
    self->showState();
    // Cleared however the payment ends, a throw included, while the view lives.
    const auto clear = qScopeGuard([self] {
        if (!self)
            return;
        self->m_paying = false;
        self->showState();
    });
    // Everything needed from self is read here, before the wait. After it self may be null, and
    // the scope guard checks for that.
    QCoro::Task<bool> paying = payCheckoutThenClose(self, self->m_container, offer.id, self->m_close);
    co_await std::move(paying);
}

// Runs the payment and closes the view if it was paid. False means that nothing was closed, not
// that no payment was made: a payment that ends as paid after the view is gone also gives false.
QCoro::Task<bool> payCheckoutThenClose(QWidget *context, ProviderContainer *container, QString skuCode,
                                       std::function<void()> onClose)
{
    const QPointer<QWidget> view(context);
    QCoro::Task<SubscriptionPaymentOutcome> paying = startSubscriptionPayment(context, container, std::move(skuCode));
    const SubscriptionPaymentOutcome outcome = co_await std::move(paying);
    if (outcome != SubscriptionPaymentOutcome::paid || !view)
        co_return false;
    // An empty close handler is allowed; the answer is still true.
    if (onClose)
        onClose();
    co_return true;
}

namespace {

QCoro::Task<> showConsumableCheckout(QWidget *context, ProviderContainer *container, CheckoutKind kind)
{
    // The builder holds the container weakly; if it is gone by then, the body gets null and shows
    // its loading state.
    const QPointer<ProviderContainer> live(container);
    const NolkDialogBuilder build = [live, kind](NolkDialogRoute &route) -> QWidget * {
        const QPointer<NolkDialogRoute> guard(&route);
        // The body gets a close function and not the route, and a close after the route is gone
        // does nothing.
        return new ConsumableCheckoutBody(kind, live, [guard] {
            if (guard)
                guard->pop(QVariant());
        });
    };
    NolkDialogRoute::Setup setup;
    setup.barrierDismissible = true;
    setup.frame = NolkDialogRoute::Frame::padded;
    // Taken from the same standard width that the panels use, so the route does not make them
    // narrower.
    setup.maxWidth = resolveNolkDialogPanelLayout(NolkDesktopDialogWidth::standard).width;
    // Awaited here and not passed on as a task, so build and setup stay alive in this coroutine
    // until the dialog closes.
    co_await NolkDialogRoute::present(context, build, setup);
}

} // namespace

QCoro::Task<> showRecordingPackDialog(QWidget *context, ProviderContainer *container)
{
    return showConsumableCheckout(context, container, CheckoutKind::recordingPack);
}

QCoro::Task<> showCreditsTopupDialog(QWidget *context, ProviderContainer *container)
{
    return showConsumableCheckout(context, container, CheckoutKind::creditsTopup);
}

// Starts the dialog without waiting for it, for callers that are not coroutines. A null container
// is looked up from the context's parents, and if none is found the dialog still opens, without
// data.
void openRecordingPackDialog(QWidget *context, ProviderContainer *container)
{
    spawn(kCheckoutTag, u"the recording pack"_s,
          showRecordingPackDialog(context, container ? container : billingProviderContainerOf(context)));
}

// Looks up a missing container in the same way as openRecordingPackDialog.
void openCreditsTopupDialog(QWidget *context, ProviderContainer *container)
{
    spawn(kCheckoutTag, u"the credits top-up"_s,
          showCreditsTopupDialog(context, container ? container : billingProviderContainerOf(context)));
}

} // namespace nolk
