/*
 * Shows two kinds of overlay beside a widget: a content card opened by a tap, and a short text
 * bubble shown after the pointer rests on a row. Both resolve the overlay layer from the widget,
 * build their panel, and hand it to the layer with an anchor point, a panel point and an offset.
 * The panels live in the layer, so each owner keeps only guarded pointers and takes its panel out
 * again when it closes or is destroyed. The card also places a blocking barrier whose callback
 * closes it, and a shared pointer records which card is open so that opening one closes another.
 */
#include "app/widgets/base/overlays/nolk_anchored_popover.h"
#include "app/widgets/base/nolk_semantics.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text_style_painter.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "runtime/clock/timer.h"
#include "runtime/ui/overlay_layer.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

// The engine's one open anchored popover.
QPointer<NolkAnchoredPopover> &current()
{
    // Allocated once and never freed, so a popover destroyed late, during static teardown, can
    // still read and clear it.
    static auto *const popover = new QPointer<NolkAnchoredPopover>;
    return *popover;
}

// The tip's look: a dimmed text-coloured box with the message in inverse text.
class HoverTipBubble final : public QWidget {
public:
    explicit HoverTipBubble(QString message)
        : m_message(std::move(message))
    {
        setObjectName(u"nolk-disabled-item-tip"_s);
        // The bubble must not catch the pointer: if it appeared under the cursor, the row could
        // receive a leave event and hide the tip at once.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    NolkTextStyle style() const { return nolkText(this).bodyMedium; }
    QSize sizeHint() const override
    {
        const qreal pad = nolkSpace(this).stackRelated();
        const QSizeF text = NolkTextPainter::measure(m_message, style());
        // Rounded up so that fractional text is not cut off: with a pad of 8, text 100.2 wide
        // needs 116.2 and gets 117 pixels.
        return {static_cast<int>(std::ceil(text.width() + 2 * pad)),
                static_cast<int>(std::ceil(text.height() + 2 * pad))};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto [fill, ink] = nolkHoverTipColors(nolk(this));
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        const qreal r = nolkShape(this).detail();
        painter.drawRoundedRect(QRectF(rect()), r, r);
        const qreal pad = nolkSpace(this).stackRelated();
        NolkTextPainter::draw(painter, QRectF(rect()).adjusted(pad, pad, -pad, -pad), m_message, style(), ink,
                              Qt::AlignCenter);
    }

private:
    QString m_message;
};

} // namespace

NolkHoverTipColors nolkHoverTipColors(const NolkColors &colors)
{
    const bool dark = colors.brightness == Brightness::Dark;
    QColor panel = dark ? colors.textPrimary : colors.textSecondary;
    // Scales the theme colour's own alpha instead of replacing it: an opaque colour ends at 0.9, a
    // half-transparent one at 0.45.
    panel.setAlphaF(panel.alphaF() * 0.9f);
    return {panel, dark ? colors.backgroundCanvas : colors.textInverse};
}

NolkAnchoredPopoverLayout resolveNolkAnchoredPopoverLayout(const QRectF &anchor, const QSizeF &overlay, qreal margin,
                                                           qreal gap, qreal width, qreal maxHeight, qreal minHeight)
{
    // Room on each side once margin and gap are taken off. In an overlay 800 high with margin 12
    // and gap 4, an anchor from 500 to 540 has 244 below and 484 above.
    const qreal below = overlay.height() - margin - (anchor.bottom() + gap);
    const qreal above = anchor.top() - margin - gap;
    NolkAnchoredPopoverLayout layout;
    // Below wins when the full height fits there or when it has at least as much room as above.
    // With 244 below, 484 above and a maximum of 392, the card goes above.
    layout.vertical = below >= maxHeight || below >= above ? NolkAnchoredPopoverVertical::below
                                                           : NolkAnchoredPopoverVertical::above;
    // With a 392 wide card, an overlay 1000 wide and margin 12, an anchor at 700 would end at
    // 1092, past 988, so the right edges are aligned instead.
    layout.alignLeft = anchor.left() + width <= overlay.width() - margin;
    const qreal room = layout.vertical == NolkAnchoredPopoverVertical::below ? below : above;
    // The minimum wins over the room: 100 of room with a minimum of 220 gives 220. The inner max
    // keeps the upper bound from falling below the lower one, which std::clamp does not allow.
    layout.maxHeight = std::clamp(room, minHeight, std::max(minHeight, maxHeight));
    return layout;
}

NolkAnchoredPopover::NolkAnchoredPopover(QWidget *child, ContentBuilder contentBuilder, QString semanticLabel,
                                         QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_contentBuilder(std::move(contentBuilder))
    , m_semanticLabel(std::move(semanticLabel))
{
    setObjectName(u"nolk-anchored-popover"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) {
        layout->addWidget(child);
        // The anchor takes every tap in its bounds.
        child->installEventFilter(this);
        // Covers the descendants that exist now, so the child should be fully built before it is
        // passed in.
        const QList<QWidget *> descendants = child->findChildren<QWidget *>();
        for (QWidget *descendant : descendants)
            descendant->installEventFilter(this);
    }
}

NolkAnchoredPopover::~NolkAnchoredPopover()
{
    if (current() == this)
        current() = nullptr;
    removeCard();
}

NolkAnchoredPopover *NolkAnchoredPopover::currentAnchoredPopover()
{
    return current();
}

void NolkAnchoredPopover::toggle()
{
    if (isOpen())
        removeCard();
    else
        showCard();
}

void NolkAnchoredPopover::showCard()
{
    if (isOpen())
        return;
    // Happens before the checks below, so the other card closes even if this one then cannot open.
    if (NolkAnchoredPopover *other = current(); other && other != this)
        other->removeCard();
    OverlayLayer *layer = OverlayLayer::of(this);
    if (!layer || !layer->window() || !isVisible() || width() <= 0 || height() <= 0)
        return;
    QWidget *window = layer->window();
    m_layer = layer;
    const NolkSpaceMetrics space = nolkSpace(this);
    const qreal gap = space.inlineTight();
    // Expressed in the window's coordinates, because the layout is resolved against the window's
    // size.
    const QRectF anchorBox(mapTo(window, QPoint(0, 0)), QSizeF(size()));
    m_layout = resolveNolkAnchoredPopoverLayout(anchorBox, QSizeF(window->size()), space.insetControl(), gap, m_width,
                                                m_maxHeight, m_minHeight);

    // The layer holds the barrier's callback, so it checks a guarded pointer rather than relying
    // on this popover still being alive.
    const QPointer<NolkAnchoredPopover> guard(this);
    m_barrier = layer->insertBarrier(BarrierMode::Block, [guard] {
        if (guard)
            guard->removeCard();
    });
    m_barrier->setAccessibleName(S::of(this).commonClosePopover(m_semanticLabel));

    // The builder receives the clamped height, not the configured maximum, so the content can fit
    // the room found. It runs anew for each opening.
    QWidget *content = m_contentBuilder ? m_contentBuilder(m_layout.maxHeight) : nullptr;
    auto *card = new NolkSurface(NolkSurfaceVariant::elevated, content);
    card->setObjectName(u"nolk-anchored-popover-card"_s);
    nolkSetAccessibleRole(card, QAccessible::Window);
    card->setFillRole(&NolkColors::backgroundSurface);
    card->setBorderRole(&NolkColors::borderDefault);
    card->setPadding(QMargins());
    card->setClip(true);
    card->setAccessibleName(m_semanticLabel);
    card->setLayoutDirection(layoutDirection());
    card->setFixedWidth(nolkPx(m_width));
    card->setMaximumHeight(nolkPx(m_layout.maxHeight));
    m_card = card;

    OverlayAnchor anchor;
    anchor.anchor = this;
    const bool below = m_layout.vertical == NolkAnchoredPopoverVertical::below;
    // The same side is used on anchor and panel, 0 for left and 1 for right, so matching edges
    // meet. Vertically, a card below joins its top (0) to the anchor's bottom (1) and moves down
    // by the gap; a card above does the reverse.
    const qreal side = m_layout.alignLeft ? 0 : 1;
    anchor.anchorPoint = {side, below ? 1.0 : 0.0};
    anchor.panelPoint = {side, below ? 0.0 : 1.0};
    anchor.offset = {0, below ? gap : -gap};
    layer->insertAnchored(card, anchor);
    current() = this;
}

// Also runs when nothing is open, where it finds only null pointers. The guarded pointers turn
// null by themselves if the layer, card or barrier has already been destroyed.
void NolkAnchoredPopover::removeCard()
{
    if (m_layer) {
        if (m_card)
            m_layer->remove(m_card);
        if (m_barrier)
            m_layer->remove(m_barrier);
    }
    m_card = nullptr;
    m_barrier = nullptr;
    if (current() == this)
        current() = nullptr;
}

// Swallows left presses and double clicks so the child never acts on them, and toggles on release.
// Other buttons pass through.
bool NolkAnchoredPopover::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: return static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // The position is local to the widget that was hit: (5, 5) in a label at (20, 10) becomes
        // (25, 15) here. A release dragged outside does not toggle, yet is still consumed.
        const QPoint at = static_cast<QWidget *>(watched)->mapTo(this, mouse->position().toPoint());
        if (rect().contains(at))
            toggle();
        return true;
    }
    default: return false;
    }
}

NolkDisabledMenuItemHoverTip::NolkDisabledMenuItemHoverTip(QString message, QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_message(std::move(message))
    , m_showTimer(new Timer(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child);
    m_showTimer->setSingleShot(true);
    connect(m_showTimer, &Timer::timeout, this, &NolkDisabledMenuItemHoverTip::showTip);
}

NolkDisabledMenuItemHoverTip::~NolkDisabledMenuItemHoverTip()
{
    // The bubble belongs to the layer and would stay on screen after the row is gone, so it is
    // removed here.
    m_showTimer->stop();
    hideTip();
}

bool NolkDisabledMenuItemHoverTip::isPending() const
{
    return m_showTimer->isActive();
}

void NolkDisabledMenuItemHoverTip::enterEvent(QEnterEvent *event)
{
    m_showTimer->stop();
    // An empty message never starts the timer, so no empty bubble appears.
    if (!m_message.isEmpty())
        m_showTimer->start(std::chrono::milliseconds(kShowDelayMs));
    QWidget::enterEvent(event);
}

void NolkDisabledMenuItemHoverTip::leaveEvent(QEvent *event)
{
    m_showTimer->stop();
    hideTip();
    QWidget::leaveEvent(event);
}

void NolkDisabledMenuItemHoverTip::showTip()
{
    // The row may have been hidden during the delay, and a second bubble would lose track of the
    // first.
    if (m_tip || !isVisible())
        return;
    OverlayLayer *layer = OverlayLayer::of(this);
    if (!layer)
        return;
    m_layer = layer;
    auto *bubble = new HoverTipBubble(m_message);
    bubble->setLayoutDirection(layoutDirection());
    m_tip = bubble;
    OverlayAnchor anchor;
    anchor.anchor = this;
    // Joins the middle of the row's bottom edge to the middle of the bubble's top edge.
    anchor.anchorPoint = {0.5, 1};
    anchor.panelPoint = {0.5, 0};
    anchor.offset = {0, nolkSpace(this).stackRelated()};
    layer->insertAnchored(bubble, anchor);
}

void NolkDisabledMenuItemHoverTip::hideTip()
{
    if (m_layer && m_tip)
        m_layer->remove(m_tip);
    m_tip = nullptr;
}

} // namespace nolk
