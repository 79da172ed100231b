/*
 * Turns mouse, keyboard and assistive-technology input into one stored callback, and keeps the
 * hover, press and focus state that a subclass draws from. refreshInteraction settles the cursor,
 * a pending press, the announcement and the repaint whenever the action or usability is set. A
 * click needs a press and a release that both hit the control; keys and semantic actions run the
 * callback directly. The callback may delete the control, so no member is touched after it has
 * run.
 */
#include "app/widgets/base/nolk_pressable.h"

#include "app/theme/nolk_theme_context.h"

#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

namespace nolk {

// Focus is off by default, so a subclass that wants keys has to set a focus policy itself.
NolkPressable::NolkPressable(QWidget *parent)
    : QWidget(parent)
{
    nolkInstallAccessibility();
    setAttribute(Qt::WA_Hover, false);
    setMouseTracking(false);
    setFocusPolicy(Qt::NoFocus);
    refreshInteraction();
}

void NolkPressable::setOnPressed(std::function<void()> onPressed)
{
    m_onPressed = std::move(onPressed);
    refreshInteraction();
}

void NolkPressable::setUsable(bool usable)
{
    m_usable = usable;
    refreshInteraction();
}

void NolkPressable::setClickCursor(const QCursor &cursor)
{
    m_cursor = cursor;
    refreshInteraction();
}

void NolkPressable::setSemanticLabel(const QString &label)
{
    m_semanticLabel = label;
}
void NolkPressable::setIsButton(bool isButton)
{
    m_isButton = isButton;
}
void NolkPressable::setSemanticRole(std::optional<QAccessible::Role> role)
{
    m_role = role;
}

void NolkPressable::setSelectedState(std::optional<bool> selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    QAccessible::State changed;
    changed.selected = true;
    nolkAnnounceStateChange(this, changed);
}

void NolkPressable::setCheckedState(std::optional<bool> checked)
{
    if (m_checked != checked) {
        m_checked = checked;
        QAccessible::State changed;
        changed.checked = true;
        nolkAnnounceStateChange(this, changed);
    }
    update();
}

void NolkPressable::setExpandedState(std::optional<bool> expanded)
{
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    nolkAnnounceStateChange(this, changed);
}

void NolkPressable::setBusyState(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    QAccessible::State changed;
    changed.busy = true;
    nolkAnnounceStateChange(this, changed);
}

void NolkPressable::refreshInteraction()
{
    setCursor(isInteractive() ? m_cursor : QCursor(Qt::ArrowCursor));
    bool redraw = m_drawnUsable != m_usable;
    m_drawnUsable = m_usable;
    // Losing the action or usability in mid-press drops the press, so the release that follows
    // finds m_pressed false and clicks nothing.
    if (!isInteractive() && m_pressed) {
        m_pressed = false;
        redraw = true;
    }
    if (m_announcedInteractive != isInteractive()) {
        m_announcedInteractive = isInteractive();
        QAccessible::State changed;
        changed.disabled = true;
        nolkAnnounceStateChange(this, changed);
        redraw = true;
    }
    // Controls are given their action again at every refresh of their owner.
    if (redraw)
        update();
}

// The value is asked for at the click, not when the action is bound: if currentValue returns true
// then, onChanged receives false. Disabled or without onChanged, the old action is cleared.
void NolkPressable::bindToggle(bool enabled, std::function<void(bool)> onChanged, std::function<bool()> currentValue)
{
    setUsable(enabled);
    if (enabled && onChanged) {
        // Copies: the callback may rebuild or delete the control.
        setOnPressed([onChanged = std::move(onChanged), currentValue = std::move(currentValue)] {
            const auto call = onChanged;
            call(!currentValue());
        });
    } else {
        setOnPressed({});
    }
}

NolkSemantics NolkPressable::semantics() const
{
    NolkSemantics s;
    // An explicit role wins, then button, then check box. m_checked is tested for being set, not
    // for its value, so an unchecked box still counts as one.
    s.role
        = m_role.value_or(m_isButton ? QAccessible::Button : (m_checked ? QAccessible::CheckBox : QAccessible::Client));
    s.label = m_semanticLabel;
    s.enabled = isInteractive();
    s.checked = m_checked;
    s.selected = m_selected;
    s.expanded = m_expanded;
    s.busy = m_busy;
    return s;
}

QStringList NolkPressable::semanticActions() const
{
    if (!isInteractive())
        return {};
    QStringList actions {QAccessibleActionInterface::pressAction()};
    if (m_checked)
        actions.append(QAccessibleActionInterface::toggleAction());
    if (m_expanded && !*m_expanded)
        actions.append(QAccessibleActionInterface::showMenuAction());
    return actions;
}

bool NolkPressable::performSemanticAction(const QString &action)
{
    // The list is built afresh, so an action is refused once the control is no longer interactive.
    // Past this check m_onPressed is set.
    if (!semanticActions().contains(action))
        return false;
    // As a click: the callback may rebuild or delete the control.
    const std::function<void()> onPressed = m_onPressed;
    onPressed();
    return true;
}

namespace {
bool isActivationKey(const QKeyEvent *event)
{
    // The keypad's Enter carries KeypadModifier, so that bit is removed first; Ctrl+Return or
    // Shift+Space still do not count.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    return modifiers == Qt::NoModifier && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter);
}
} // namespace

bool NolkPressable::event(QEvent *event)
{
    // The focused control takes its keys before a window's shortcut does.
    if (event->type() == QEvent::ShortcutOverride && hasFocus() && isInteractive()
        && isActivationKey(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void NolkPressable::keyPressEvent(QKeyEvent *event)
{
    if (!isInteractive() || !isActivationKey(event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Accepted before the repeat check, so a held key runs the action once and its repeats do not
    // travel on to the parent.
    event->accept();
    if (event->isAutoRepeat())
        return;
    // As a click: the callback may rebuild or delete the control.
    const std::function<void()> onPressed = m_onPressed;
    onPressed();
}

void NolkPressable::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setLayoutDirection(layoutDirection());
    paintControl(painter, hovered(), m_pressed);
}

void NolkPressable::paintFocusRing(QPainter &painter, const QRectF &box, qreal radius) const
{
    if (hasFocus() && m_focusFromKeyboard)
        nolkPaintFocusRing(painter, *this, box, radius);
}

void nolkPaintFocusRing(QPainter &painter, const QWidget &widget, const QRectF &box, qreal radius)
{
    const QPen ring(nolk(&widget).borderFocus, nolkStroke(&widget).focusRing());
    // The pen is centred on its path, so moving in by half its width keeps the stroke inside the
    // box. A ring 2 wide on a radius of 8 is drawn 1 further in with radius 7.
    const qreal inset = ring.widthF() / 2;
    painter.save();
    // A dimmed control may have lowered the painter's opacity; the ring is drawn at full strength
    // and restore() brings the old value back.
    painter.setOpacity(1);
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    const QRectF inner = box.intersected(QRectF(widget.rect())).adjusted(inset, inset, -inset, -inset);
    painter.drawRoundedRect(inner, std::max<qreal>(radius - inset, 0), std::max<qreal>(radius - inset, 0));
    painter.restore();
}

bool nolkFocusFromKeyboard(const QFocusEvent &event, bool was)
{
    if (event.reason() == Qt::ActiveWindowFocusReason)
        return was;
    return event.reason() != Qt::MouseFocusReason && event.reason() != Qt::PopupFocusReason;
}

void NolkPressable::focusInEvent(QFocusEvent *event)
{
    m_focusFromKeyboard = nolkFocusFromKeyboard(*event, m_focusFromKeyboard);
    update();
    QWidget::focusInEvent(event);
}

void NolkPressable::focusOutEvent(QFocusEvent *event)
{
    // m_focusFromKeyboard is left alone here, because focusInEvent needs it when the window
    // becomes active again.
    update();
    QWidget::focusOutEvent(event);
}

void NolkPressable::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    // Stored even while the control is not interactive, so one that becomes usable under a resting
    // pointer shows its hover at once.
    m_hovered = hovered;
    update();
}

void NolkPressable::setPressed(bool pressed)
{
    if (m_pressed == pressed)
        return;
    m_pressed = pressed;
    update();
}

void NolkPressable::enterEvent(QEnterEvent *)
{
    setHovered(true);
}
void NolkPressable::leaveEvent(QEvent *)
{
    setHovered(false);
}

void NolkPressable::cancelPress()
{
    setPressed(false);
}

void NolkPressable::mousePressEvent(QMouseEvent *event)
{
    // Ignoring the event lets Qt offer it to the parent widget. A press that is taken grabs the
    // mouse, so the release comes here even from outside.
    if (event->button() != Qt::LeftButton || !isInteractive() || !hitTest(event->position().toPoint())) {
        event->ignore();
        return;
    }
    setPressed(true);
}

void NolkPressable::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        event->ignore();
}

void NolkPressable::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) {
        event->ignore();
        return;
    }
    setPressed(false);
    // The default hitTest accepts any point, so rect() is checked too. Dragging off before letting
    // go thus cancels the click.
    const bool inside = rect().contains(event->position().toPoint()) && hitTest(event->position().toPoint());
    if (inside && isInteractive()) {
        // The callback may rebuild or delete the control: copy it first.
        const std::function<void()> action = m_onPressed;
        action();
    }
}

void NolkPressable::changeEvent(QEvent *event)
{
    // A disabled widget gets no mouse events, so the release or leave that would reset these may
    // not come.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        m_pressed = false;
        m_hovered = false;
    }
    QWidget::changeEvent(event);
}

// The first match wins and the factors are not multiplied: pressed and hovered gives 0.68,
// unusable and pressed gives 0.42.
qreal nolkStateOpacity(bool unusable, bool pressed, bool hoverDims)
{
    if (unusable)
        return 0.42;
    if (pressed)
        return 0.68;
    if (hoverDims)
        return 0.88;
    return 1;
}

NolkHoverBackground::NolkHoverBackground(bool enabled, QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_enabled(enabled)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child);
}

// The walk starts at the parent, so a scope does not govern itself, and of nested scopes the inner
// one decides.
bool NolkHoverBackground::isEnabledOf(const QWidget *widget)
{
    for (const QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (const auto *scope = qobject_cast<const NolkHoverBackground *>(w))
            return scope->hoverEnabled();
    }
    return true;
}

} // namespace nolk
