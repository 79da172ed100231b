/*
 * Shows a floating panel beside a wrapped child widget, filled with a list of actions or with
 * content the caller builds. Clicks, hover timers and an optional controller lead to showPanel and
 * removePanel, which keep m_open, the overlay layer's entries and a shared list of visible
 * popovers in step. Opening picks a side from the room around the anchor, then inserts a barrier
 * that reports presses and the panel itself. A chosen row comes back through choose; requestClose
 * goes through an open controller first, so that its state and the panel agree. Rows derive
 * painting, spinner position and the rect getters from one layout calculation.
 */
#include "app/widgets/base/overlays/nolk_popover.h"
#include "app/widgets/base/nolk_semantics.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text_style_painter.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "runtime/clock/timer.h"
#include "runtime/ui/overlay_layer.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

QList<QPointer<NolkPopover>> &visibleRegistry()
{
    // Allocated once and never deleted, so a popover destroyed late in shutdown can still take
    // itself off the list.
    static auto *const registry = new QList<QPointer<NolkPopover>>;
    return *registry;
}

// Caps the action list panel, but gives way to a larger m_minWidth; custom content is not held to
// it.
constexpr qreal kMaxMenuWidth = 240;
// Feeds the height estimate when custom content gives no height; it does not size the panel.
constexpr qreal kDefaultContentHeight = 480;

} // namespace

void NolkPopoverController::open()
{
    // Repeated calls emit nothing. The state changes before the signal, so a listener that calls
    // back in sees the new value and the exchange ends there.
    if (m_open)
        return;
    m_open = true;
    Q_EMIT changed();
}

void NolkPopoverController::close()
{
    if (!m_open)
        return;
    m_open = false;
    Q_EMIT changed();
}

// Predicts the room a panel needs before it is built, including the gap to the anchor. If compact
// controls were 32, the gap 4 and the padding 8, three actions would give 3 * 32 + 2 * 4 + 2 * 8 +
// 4 = 124. An empty list counts as one row.
qreal nolkPopoverEstimatedHeight(const NolkFoundation &foundation, bool customContent, int actionCount,
                                 std::optional<qreal> contentHeight)
{
    const NolkSpaceMetrics space(foundation);
    const qreal gap = space.inlineTight();
    if (customContent)
        return contentHeight.value_or(kDefaultContentHeight) + gap;
    const int n = std::max(1, actionCount);
    return n * NolkGeometryMetrics(foundation).controlCompact() + (n - 1) * gap + 2 * space.stackRelated() + gap;
}

// Changes between top and bottom but keeps the start or end side. With a height of 300, 200 below
// and 250 above, bottomStart fits neither way and becomes topStart, the roomier side; with 150
// above it stays. Equal room also keeps the request.
NolkPopoverPlacement resolveNolkPopoverPlacement(NolkPopoverPlacement requested, qreal spaceAbove, qreal spaceBelow,
                                                 qreal estimatedHeight)
{
    switch (requested) {
    case NolkPopoverPlacement::bottomStart:
    case NolkPopoverPlacement::bottomEnd: {
        if (spaceBelow >= estimatedHeight)
            return requested;
        const bool flip = spaceAbove >= estimatedHeight || spaceAbove > spaceBelow;
        if (!flip)
            return requested;
        return requested == NolkPopoverPlacement::bottomStart ? NolkPopoverPlacement::topStart
                                                              : NolkPopoverPlacement::topEnd;
    }
    case NolkPopoverPlacement::topStart:
    case NolkPopoverPlacement::topEnd: {
        if (spaceAbove >= estimatedHeight)
            return requested;
        const bool flip = spaceBelow >= estimatedHeight || spaceBelow > spaceAbove;
        if (!flip)
            return requested;
        return requested == NolkPopoverPlacement::topStart ? NolkPopoverPlacement::bottomStart
                                                           : NolkPopoverPlacement::bottomEnd;
    }
    }
    return requested;
}

// --- rows ---

NolkPopoverItem::NolkPopoverItem(NolkPopoverAction action, std::function<void()> onChosen, QWidget *parent)
    : NolkPressable(parent)
    , m_action(std::move(action))
{
    setObjectName(u"nolk-popover-item"_s);
    setSemanticRole(QAccessible::ListItem);
    setSemanticLabel(m_action.label);
    setClickCursor(Qt::PointingHandCursor);
    // An unset selected means the row is no choice at all, which differs from a choice that is
    // currently false.
    if (m_action.selected)
        setSelectedState(m_action.selected);
    setUsable(tappable());
    setOnPressed(std::move(onChosen));
    // The spinner stands in the icon's slot, so a loading row without an icon gets none.
    if (m_action.loading && !m_action.icon.isEmpty()) {
        m_spinner = new NolkSpinner(this);
        // Lets presses on the spinner reach the row underneath.
        m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

NolkPopoverItem::~NolkPopoverItem() = default;

NolkTextStyle NolkPopoverItem::labelStyle() const
{
    const NolkTypeScale type = nolkType(this);
    if (!isCommandRow())
        return type.bodyDefault;
    NolkTextStyle style = type.controlLabel;
    // A fixed 16 px line, whatever the role's own rhythm.
    const qreal size = style.fontSize.value_or(14);
    // The height is a multiple of the font size: at 14 px this is about 1.143, which brings the
    // line back to 16 px.
    style.height = 16 / size;
    return style;
}

// keepLeftToRight holds the order of icon, label and mark even inside a right-to-left layout.
bool NolkPopoverItem::laysOutLeftToRight() const
{
    return layoutDirection() == Qt::LeftToRight || m_action.keepLeftToRight;
}

// Places the parts from the left and mirrors them at the end if needed. For a 200 wide row with
// padding 12, a 32 slot and a gap of 8, the icon takes 12 to 44 and the label 52 to 188; mirrored,
// the icon takes 156 to 188 and the label 12 to 148. Padding and gaps must match those in
// sizeHint, or labels lose room.
NolkPopoverItem::Parts NolkPopoverItem::layoutParts() const
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const NolkGeometryMetrics geometry = nolkGeometry(this);
    const NolkIconMetrics icons = nolkIconSize(this);
    const qreal hpad = isCommandRow() ? space.stackRelated() : space.insetControl();
    const QRectF box(0, 0, width(), height());
    Parts parts;
    qreal x = hpad;
    if (!m_action.icon.isEmpty()) {
        parts.leading = QRectF(x, 0, geometry.controlCompact(), box.height());
        x += geometry.controlCompact() + space.stackRelated();
    }
    qreal end = box.width() - hpad;
    if (m_action.selected) {
        // A choice row reserves a wider slot in which paintControl centres the mark; a plain row's
        // check fills its slot exactly.
        const qreal w = m_action.choiceRow ? geometry.controlCompact() : icons.inlineSize();
        const qreal h = m_action.choiceRow ? icons.control() : icons.inlineSize();
        parts.trailing = QRectF(end - w, (box.height() - h) / 2, w, h);
        end = parts.trailing.left() - space.stackRelated();
    }
    // In a row too narrow for its parts the label shrinks to zero width rather than going
    // negative.
    parts.label = QRectF(x, 0, std::max<qreal>(0, end - x), box.height());
    if (!laysOutLeftToRight()) {
        const auto mirror = [&box](const QRectF &r) {
            // An absent part stays a default rectangle instead of moving to the far edge.
            return r.isNull() ? r : QRectF(box.width() - r.right(), r.top(), r.width(), r.height());
        };
        parts.leading = mirror(parts.leading);
        parts.label = mirror(parts.label);
        parts.trailing = mirror(parts.trailing);
    }
    return parts;
}

QRectF NolkPopoverItem::leadingRect() const
{
    return layoutParts().leading;
}
QRectF NolkPopoverItem::labelRect() const
{
    return layoutParts().label;
}
QRectF NolkPopoverItem::trailingRect() const
{
    return layoutParts().trailing;
}

QSize NolkPopoverItem::sizeHint() const
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const NolkGeometryMetrics geometry = nolkGeometry(this);
    const NolkIconMetrics icons = nolkIconSize(this);
    const bool command = isCommandRow();
    const qreal hpad = command ? space.stackRelated() : space.insetControl();
    const qreal vpad = command ? space.stackRelated() : space.inlineTight();
    const NolkTextStyle style = labelStyle();
    // Adds up the same pieces that layoutParts hands out, so at this width the label gets its full
    // measured room.
    qreal w = 2 * hpad + NolkTextPainter::measure(m_action.label, style, -1, 1).width();
    if (!m_action.icon.isEmpty())
        w += geometry.controlCompact() + space.stackRelated();
    // Space is reserved for an unselected choice as well, so the row keeps its width when the
    // selection changes.
    if (m_action.selected)
        w += space.stackRelated() + (m_action.choiceRow ? geometry.controlCompact() : icons.inlineSize());
    const qreal minHeight = command ? geometry.controlCompact() : geometry.minimumTarget();
    const qreal h = std::max(minHeight, 2 * vpad + style.lineHeight());
    // Rounded up, because cutting off a fraction would leave the label short of its measured
    // width.
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
}

// A panel with a fixed width may squeeze the row as far as it needs, while the height stays firm.
QSize NolkPopoverItem::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

QColor NolkPopoverItem::currentFill() const
{
    if (tappable() && !m_action.choiceRow && (hovered() || pressed()))
        return nolk(this).backgroundSubtle;
    // Zero alpha is the signal for paintControl to skip the background.
    return Qt::transparent;
}

qreal NolkPopoverItem::currentOpacity() const
{
    // Tested before the pressed state, so a disabled row does not react to a press. A loading row
    // is exempt and is not dimmed here.
    if (!tappable() && !m_action.loading)
        return 0.42;
    if (pressed())
        return 0.68;
    return 1;
}

// The hover and press arguments go unused, since currentFill and currentOpacity read the same
// state from the control.
void NolkPopoverItem::paintControl(QPainter &painter, bool, bool)
{
    const NolkColors colors = nolk(this);
    const NolkIconMetrics icons = nolkIconSize(this);
    const Parts parts = layoutParts();
    // Set before the first drawing call, so the fill, icon, label and mark all fade together.
    painter.setOpacity(currentOpacity());
    if (const QColor fill = currentFill(); fill.alpha() > 0) {
        const qreal r = nolkShape(this).controlDefault();
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), r, r);
    }
    const QColor iconColor = m_action.destructive ? colors.statusDangerText : colors.textTertiary;
    // While loading, the spinner child occupies this slot, and drawing the icon too would show
    // both.
    if (!parts.leading.isNull() && !m_action.loading) {
        const qreal s = icons.inlineSize();
        const QRectF iconRect(parts.leading.center() - QPointF(s / 2, s / 2), QSizeF(s, s));
        NolkIcon::paint(painter, iconRect, m_action.icon, iconColor, nolkMirrorsHere(this, m_action.icon));
    }
    const QColor labelColor = m_action.destructive ? colors.statusDangerText : colors.textPrimary;
    // Physical sides: a right-to-left row, and a kept left-to-right one in right-to-left text, align right.
    const bool alignRight = layoutDirection() == Qt::RightToLeft;
    // AlignAbsolute stops Qt from swapping left and right again in a right-to-left layout, as the
    // side has already been chosen.
    const Qt::Alignment align = (alignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter;
    NolkTextPainter::draw(painter, parts.label, m_action.label, labelStyle(), labelColor, align, 1, true);
    if (m_action.selected) {
        if (m_action.choiceRow) {
            const qreal edge = NolkSelectionMark::edgeFor(this, NolkSelectionMarkSize::standard);
            const QRectF mark(parts.trailing.center() - QPointF(edge / 2, edge / 2), QSizeF(edge, edge));
            NolkSelectionMark::paint(painter, mark, this, NolkSelectionMarkKind::single, *m_action.selected,
                                     NolkSelectionMarkSize::standard);
        } else if (*m_action.selected) {
            NolkIcon::paint(painter, parts.trailing, NolkIcons::check, colors.actionAccent, false);
        }
    }
}

bool NolkPopoverItem::event(QEvent *event)
{
    // The base class goes first, so the spinner is placed from the state it leaves behind.
    const bool result = NolkPressable::event(event);
    if (m_spinner
        && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutDirectionChange
            || event->type() == QEvent::Polish || nolkIsThemeEvent(event))) {
        // No layout manages the spinner, so it is placed by hand whenever size, direction, polish
        // or theme may have moved or recoloured its slot.
        const QRectF leading = layoutParts().leading;
        const qreal s = nolkIconSize(this).inlineSize();
        m_spinner->setSpinnerSize(s);
        m_spinner->setColor(m_action.destructive ? nolk(this).statusDangerText : nolk(this).textTertiary);
        m_spinner->setGeometry(QRectF(leading.center() - QPointF(s / 2, s / 2), QSizeF(s, s)).toRect());
    }
    return result;
}

// --- the popover ---

NolkPopover::NolkPopover(QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_openTimer(new Timer(this))
    , m_closeTimer(new Timer(this))
{
    setObjectName(u"nolk-popover"_s);
    auto *layout = new QVBoxLayout(this);
    // Without margins the popover covers the same area as its child, so the anchor box used for
    // placement matches what is seen.
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) {
        layout->addWidget(child);
        watchTaps(child);
    }
    m_openTimer->setSingleShot(true);
    m_closeTimer->setSingleShot(true);
    connect(m_openTimer, &Timer::timeout, this, &NolkPopover::showPanel);
    connect(m_closeTimer, &Timer::timeout, this, &NolkPopover::onHoverCloseTimeout);
}

NolkPopover::~NolkPopover()
{
    if (m_controller)
        disconnect(m_controllerConnection);
    // Takes the panel and barrier out of the layer, which would otherwise keep showing them after
    // their popover is gone.
    removePanel(true);
}

// Mouse events go to the deepest widget under the pointer, so a filter on the child alone would
// miss presses on its inner widgets. It covers the descendants that exist at the time of the call.
void NolkPopover::watchTaps(QWidget *widget)
{
    widget->installEventFilter(this);
    const QList<QWidget *> descendants = widget->findChildren<QWidget *>();
    for (QWidget *descendant : descendants)
        descendant->installEventFilter(this);
}

void NolkPopover::setActions(QList<NolkPopoverAction> actions)
{
    m_actions = std::move(actions);
    // A closed popover needs no rebuild, because the next opening reads m_actions afresh.
    if (!m_open || m_rebuildScheduled)
        return;
    // Once per frame, however many lists arrive in it.
    m_rebuildScheduled = true;
    QMetaObject::invokeMethod(this, &NolkPopover::rebuildPanel, Qt::QueuedConnection);
}

// A builder takes precedence over the action list. Unlike setActions, this and the setters below
// schedule no rebuild; their values are read when the popover next needs them.
void NolkPopover::setContentBuilder(ContentBuilder builder)
{
    m_contentBuilder = std::move(builder);
}
void NolkPopover::setContentHeight(std::optional<qreal> height)
{
    m_contentHeight = height;
}
void NolkPopover::setMaxWidth(std::optional<qreal> width)
{
    m_maxWidth = width;
}
void NolkPopover::setMinWidth(qreal width)
{
    m_minWidth = width;
}
void NolkPopover::setPlacement(NolkPopoverPlacement placement)
{
    // Read when the panel opens; a rebuild of an open panel keeps the side resolved then.
    m_placement = placement;
}
void NolkPopover::setOpenOnClick(bool on)
{
    m_openOnClick = on;
}
void NolkPopover::setOpenOnHover(bool on)
{
    m_openOnHover = on;
}
void NolkPopover::setHoverOpenDelay(std::chrono::milliseconds delay)
{
    m_hoverOpenDelay = delay;
}
void NolkPopover::setHoverCloseDelay(std::chrono::milliseconds delay)
{
    m_hoverCloseDelay = delay;
}
void NolkPopover::setSemanticLabel(std::optional<QString> label)
{
    m_semanticLabel = std::move(label);
}

void NolkPopover::setController(NolkPopoverController *controller)
{
    if (m_controller == controller)
        return;
    // The old controller is cut off first, or its later changes would still drive this popover.
    if (m_controller)
        disconnect(m_controllerConnection);
    m_controller = controller;
    if (controller) {
        m_controllerConnection
            = connect(controller, &NolkPopoverController::changed, this, &NolkPopover::syncController);
        // The new controller may already be open, and it emits nothing until its next change.
        syncController();
    }
}

// Acts only on a difference between the two states. This ends the loop when showPanel opens the
// controller itself: m_open is already true by the time the signal arrives.
void NolkPopover::syncController()
{
    if (!m_controller)
        return;
    if (m_controller->isOpen() && !m_open)
        showPanel();
    else if (!m_controller->isOpen() && m_open)
        removePanel();
}

qreal NolkPopover::estimatedHeight() const
{
    return nolkPopoverEstimatedHeight(nolkFoundation(this), static_cast<bool>(m_contentBuilder),
                                      static_cast<int>(m_actions.size()), m_contentHeight);
}

QList<NolkPopover *> NolkPopover::visiblePopovers()
{
    QList<NolkPopover *> open;
    for (const QPointer<NolkPopover> &popover : std::as_const(visibleRegistry())) {
        if (popover)
            open.append(popover);
    }
    return open;
}

void NolkPopover::dismissAll()
{
    // A copy: closing one changes the registry, and may delete another.
    const QList<QPointer<NolkPopover>> open = visibleRegistry();
    for (const QPointer<NolkPopover> &popover : open) {
        if (!popover)
            continue;
        // An open controller is closed rather than bypassed, so that it does not go on reporting
        // open; its signal then removes the panel.
        if (popover->m_controller && popover->m_controller->isOpen())
            popover->m_controller->close();
        else if (popover->m_open)
            popover->removePanel();
    }
}

void NolkPopover::clickToggle()
{
    if (!m_openOnClick || !hasMenu())
        return;
    if (m_open)
        removePanel();
    else
        showPanel();
}

void NolkPopover::scheduleOpen()
{
    if (!m_openOnHover || !hasMenu())
        return;
    // Stopped before the m_open test, so that coming back to the anchor of an open popover cancels
    // its pending close.
    m_closeTimer->stop();
    if (m_open)
        return;
    m_openTimer->stop();
    // Starts from zero on each entry, so the pointer has to stay for the whole delay.
    m_openTimer->start(m_hoverOpenDelay);
}

void NolkPopover::scheduleClose()
{
    if (!m_openOnHover)
        return;
    // A pointer that merely passes over the anchor leaves before the delay is up, and the popover
    // never opens.
    m_openTimer->stop();
    m_closeTimer->stop();
    // The delay gives the pointer time to cross the gap to the panel, whose Enter event stops this
    // timer.
    m_closeTimer->start(m_hoverCloseDelay);
}

void NolkPopover::onHoverCloseTimeout()
{
    if (!m_hoveringPanel)
        removePanel();
}

void NolkPopover::choose(const NolkPopoverAction &action)
{
    if (action.loading || !action.enabled)
        return;
    // Copied before closing, because action belongs to the callback of a row in the panel that
    // requestClose takes away.
    const std::function<void()> onSelected = action.onSelected;
    if (action.closeOnSelect) {
        // Closes before the callback runs, so a callback that opens something else does not find
        // this panel in the way.
        requestClose();
        if (onSelected)
            onSelected();
        return;
    }
    // After the frame, and only while the popover is still there.
    if (onSelected)
        QMetaObject::invokeMethod(
            this, [onSelected] { onSelected(); }, Qt::QueuedConnection);
}

QWidget *NolkPopover::buildPanel()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    if (m_contentBuilder) {
        auto *host = new QWidget;
        host->setObjectName(u"nolk-popover-content"_s);
        host->setAttribute(Qt::WA_NoSystemBackground);
        auto *layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        // The close callback given to the builder may outlive the popover; it then does nothing.
        const QPointer<NolkPopover> guard(this);
        QWidget *content = m_contentBuilder([guard] {
            if (guard)
                guard->requestClose();
        });
        // A builder may return null, which leaves an empty host that still has its width limits
        // and role.
        if (content)
            layout->addWidget(content);
        host->setMinimumWidth(nolkPx(m_minWidth));
        if (m_maxWidth)
            host->setMaximumWidth(nolkPx(*m_maxWidth));
        if (m_semanticLabel)
            host->setAccessibleName(*m_semanticLabel);
        nolkSetAccessibleRole(host, QAccessible::Window);
        return host;
    }
    // True for an empty list too, which then gets no spacing and no border role.
    const bool allChoice
        = std::all_of(m_actions.cbegin(), m_actions.cend(), [](const NolkPopoverAction &a) { return a.choiceRow; });
    auto *rows = new QWidget;
    nolkSetAccessibleRole(rows, QAccessible::List);
    auto *column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(allChoice ? 0 : nolkPx(space.inlineTight()));
    qreal widest = 0;
    const QPointer<NolkPopover> guard(this);
    for (qsizetype i = 0; i < m_actions.size(); ++i) {
        // A copy for the row's callback, since setActions can replace m_actions while the old rows
        // still wait for their queued rebuild.
        const NolkPopoverAction action = m_actions.at(i);
        auto *item = new NolkPopoverItem(action, [guard, action] {
            if (guard)
                guard->choose(action);
        });
        // The row has no parent to inherit a direction from at this point.
        item->setLayoutDirection(layoutDirection());
        widest = std::max<qreal>(widest, item->sizeHint().width());
        column->addWidget(item);
        // Dividers go between rows, so a choice row that comes last gets none.
        if (action.choiceRow && i + 1 < m_actions.size())
            column->addWidget(new NolkDivider(Qt::Horizontal));
    }
    auto *panel = new NolkSurface(NolkSurfaceVariant::elevated, rows);
    panel->setObjectName(u"nolk-popover-panel"_s);
    nolkSetAccessibleRole(panel, QAccessible::Window);
    if (!allChoice)
        panel->setBorderRole(&NolkColors::borderDefault);
    const int pad = nolkPx(space.stackRelated());
    panel->setPadding(QMargins(pad, pad, pad, pad));
    panel->setAccessibleName(m_semanticLabel.value_or(S::of(this).commonMoreActions()));
    // With padding 8 and a minimum of 180, a widest row of 150 gives 166 and is raised to 180,
    // while one of 300 is cut to 240. A minimum of 260 lifts the cap to 260 as well; std::clamp
    // requires that its lower bound not exceed the upper one.
    const qreal width = std::clamp(widest + 2 * pad, m_minWidth, std::max(m_minWidth, kMaxMenuWidth));
    panel->setFixedWidth(nolkPx(width));
    return panel;
}

// Needs m_layer and m_resolved to be set, which showPanel does before calling it.
void NolkPopover::insertPanel()
{
    if (!m_layer)
        return;
    m_panel = buildPanel();
    m_panel->setLayoutDirection(layoutDirection());
    // Brings the panel's Enter and Leave events to eventFilter, which keeps m_hoveringPanel
    // current.
    m_panel->installEventFilter(this);
    const qreal gap = nolkSpace(this).inlineTight();
    OverlayAnchor anchor;
    anchor.anchor = this;
    // Points are fractions of each box. For bottomEnd, (1, 1) on the anchor meets (1, 0) on the
    // panel, so the end edges line up and the panel hangs below; the offset then moves it away by
    // the gap, upwards for the top placements.
    switch (m_resolved) {
    case NolkPopoverPlacement::bottomStart:
        anchor.anchorPoint = {0, 1};
        anchor.panelPoint = {0, 0};
        anchor.offset = {0, gap};
        break;
    case NolkPopoverPlacement::bottomEnd:
        anchor.anchorPoint = {1, 1};
        anchor.panelPoint = {1, 0};
        anchor.offset = {0, gap};
        break;
    case NolkPopoverPlacement::topStart:
        anchor.anchorPoint = {0, 0};
        anchor.panelPoint = {0, 1};
        anchor.offset = {0, -gap};
        break;
    case NolkPopoverPlacement::topEnd:
        anchor.anchorPoint = {1, 0};
        anchor.panelPoint = {1, 1};
        anchor.offset = {0, -gap};
        break;
    }
    m_layer->insertAnchored(m_panel, anchor);
}

void NolkPopover::rebuildPanel()
{
    // Cleared before the early return, or a popover closed in the meantime could never queue
    // another rebuild.
    m_rebuildScheduled = false;
    if (!m_open || !m_layer)
        return;
    if (m_panel)
        m_layer->remove(m_panel);
    // The flag described the removed panel; the new one reports its own Enter.
    m_hoveringPanel = false;
    insertPanel();
}

void NolkPopover::showPanel()
{
    if (m_open || !isVisible())
        return;
    OverlayLayer *layer = OverlayLayer::of(this);
    if (!layer || !layer->window())
        return;
    m_layer = layer;
    QWidget *window = layer->window();
    m_resolved = m_placement;
    // Without real sizes the room cannot be measured, and the requested placement stands.
    if (width() > 0 && height() > 0 && window->height() > 0) {
        const QRect box(mapTo(window, QPoint(0, 0)), size());
        const qreal above = box.top();
        // In a window 800 high, an anchor at 600 that is 40 high has 600 above and 160 below, so a
        // panel of 300 asked for at the bottom goes on top.
        const qreal below = window->height() - (box.top() + box.height());
        m_resolved = resolveNolkPopoverPlacement(m_placement, above, below, estimatedHeight());
    }
    const QPointer<NolkPopover> guard(this);
    m_barrier = layer->insertBarrier(BarrierMode::PassThrough, [guard] {
        if (!guard)
            return;
        // A press on the anchor of an open popover also reaches eventFilter, whose release would
        // open the popover again just after this callback closed it. The flag marks that press,
        // and the queued reset drops it once control is back in the event loop, so a later press
        // counts as new.
        guard->m_closedByThisPress = true;
        QMetaObject::invokeMethod(
            guard.data(),
            [guard] {
                if (guard)
                    guard->m_closedByThisPress = false;
            },
            Qt::QueuedConnection);
        guard->requestClose();
    });
    insertPanel();
    // Clears out entries whose popover has been destroyed before adding this one.
    visibleRegistry().removeAll(QPointer<NolkPopover>());
    visibleRegistry().append(this);
    // Must come before the controller is opened: its signal runs syncController at once, which
    // would call showPanel again if m_open were still false.
    m_open = true;
    if (m_controller && !m_controller->isOpen())
        m_controller->open();
}

// Removes at once whatever the argument. It may also run on a closed popover, as the destructor
// and the hover timer can do. The controller is not told, so a close that it should know about
// goes through requestClose.
void NolkPopover::removePanel(bool immediately)
{
    (void)immediately;
    visibleRegistry().removeAll(QPointer<NolkPopover>(this));
    // A hover opening still pending would otherwise bring the panel back after the close.
    m_openTimer->stop();
    m_closeTimer->stop();
    m_hoveringPanel = false;
    if (m_layer) {
        if (m_panel)
            m_layer->remove(m_panel);
        if (m_barrier)
            m_layer->remove(m_barrier);
    }
    // With this cleared, eventFilter no longer takes late events from the old panel as hovering.
    m_panel = nullptr;
    m_barrier = nullptr;
    m_open = false;
}

void NolkPopover::requestClose()
{
    if (m_controller && m_controller->isOpen()) {
        // Its listener removes the panel.
        m_controller->close();
        return;
    }
    // Covers a popover without a controller, or one whose controller is already closed.
    if (m_open)
        removePanel();
}

void NolkPopover::enterEvent(QEnterEvent *event)
{
    scheduleOpen();
    QWidget::enterEvent(event);
}

void NolkPopover::leaveEvent(QEvent *event)
{
    // Moving on to the panel also counts as leaving the anchor; the panel's Enter then cancels the
    // close.
    scheduleClose();
    QWidget::leaveEvent(event);
}

// Serves two kinds of watched widgets: the panel, for hover tracking, and the child with its
// descendants, for taps.
bool NolkPopover::eventFilter(QObject *watched, QEvent *event)
{
    if (m_panel && watched == m_panel) {
        if (event->type() == QEvent::Enter) {
            m_hoveringPanel = true;
            m_closeTimer->stop();
        } else if (event->type() == QEvent::Leave) {
            m_hoveringPanel = false;
            scheduleClose();
        }
        // The panel is only observed, so its own handling of the event goes on.
        return false;
    }
    if (!m_openOnClick || !hasMenu())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends this in place of the second press of a double click, so it has to prepare the
    // second release in the same way.
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            return false;
        // The anchor takes every tap in its bounds.
        m_pressSuppressed = m_closedByThisPress;
        return true;
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const auto *widget = static_cast<QWidget *>(watched);
        // The position is relative to the widget that was hit. A release at (3, 4) in a label
        // placed at (10, 5) becomes (13, 9), which can be tested against the popover's own bounds.
        const QPoint at = widget->mapTo(this, mouse->position().toPoint());
        // Read and reset in one step, so the suppression ends with this release even if it lands
        // outside.
        const bool suppressed = std::exchange(m_pressSuppressed, false);
        // Dragging off the anchor before letting go cancels the tap.
        if (rect().contains(at) && !suppressed)
            clickToggle();
        return true;
    }
    default: return false;
    }
}

} // namespace nolk
