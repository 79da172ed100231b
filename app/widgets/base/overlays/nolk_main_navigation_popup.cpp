/*
 * Provides the building blocks of a navigation popup: a surface panel that stacks views in a
 * column, pressable menu rows with an optional hover tip, label and value rows, a turning chevron
 * and an inset divider. Sizes and colours come from the theme; the panel, rows and divider reapply
 * their metrics on theme events, while the stat row rebuilds its layout. Menu and stat rows work
 * out the same label inset separately, so a change to one has to be matched in the other.
 * `nolkFocusMenuRow` moves the keyboard through a list of rows supplied by the caller.
 */
#include "app/widgets/base/overlays/nolk_main_navigation_popup.h"
#include "app/widgets/base/nolk_semantics.h"

#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/base/overlays/nolk_anchored_popover.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

const QString kChevronDown = u"assets/icons/nolk/chevron-down.svg"_s;

} // namespace

// --- panel ---

NolkMainNavigationPopupPanel::NolkMainNavigationPopupPanel(const QList<QWidget *> &content, std::optional<qreal> width,
                                                           bool bordered, bool floating, QWidget *parent)
    : NolkSurface(NolkSurfaceVariant::elevated, nullptr, parent)
    , m_width(width)
{
    setObjectName(u"nolk-main-navigation-popup-panel"_s);
    nolkSetAccessibleRole(this, QAccessible::Window);
    auto *column = new QWidget;
    // The list role sits on the inner column because the menu rows report themselves as list items
    // and need a list as their parent.
    nolkSetAccessibleRole(column, QAccessible::List);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Adding a view to the layout makes it a child of the column, so the panel owns the content
    // from here on. List order is top to bottom.
    for (QWidget *view : content)
        layout->addWidget(view);
    setChild(column);
    if (bordered)
        setBorderRole(&NolkColors::borderDefault);
    setShadowRole(floating ? &NolkEffects::floating : &NolkEffects::card);
    applyMetrics();
}

void NolkMainNavigationPopupPanel::applyMetrics()
{
    const int pad = nolkPx(nolkSpace(this).stackRelated());
    setPadding(QMargins(pad, pad, pad, pad));
    setBorderRadius(nolkShape(this).containerCard());
    // Without a given width the panel's width is left to its content.
    if (m_width)
        setFixedWidth(nolkPx(*m_width));
}

bool NolkMainNavigationPopupPanel::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        applyMetrics();
    return NolkSurface::event(event);
}

// --- menu row ---

NolkMainNavigationPopupMenuRow::NolkMainNavigationPopupMenuRow(const NolkMainNavigationPopupMenuItemParams &params,
                                                               QWidget *parent)
    : NolkPressable(parent)
    , m_enabled(params.enabled)
    , m_destructive(params.destructive)
    , m_leading(new QWidget)
    , m_label(new NolkText(params.label, NolkTextVariant::nav,
                           params.destructive ? NolkTextTone::danger : NolkTextTone::primary, NolkTextWeight::medium))
    , m_opacity(new QGraphicsOpacityEffect(this))
{
    setObjectName(u"nolk-main-navigation-popup-item"_s);
    setSemanticRole(QAccessible::ListItem);
    m_label->setMaxLines(1);
    m_label->setEllipsis(true);
    // Label, leading box and trailing view let mouse events through, so a press on them lands on
    // the row. The attribute covers children too, which includes the avatar or icon in the leading
    // box.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_leading->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *leading = new QHBoxLayout(m_leading);
    leading->setContentsMargins(0, 0, 0, 0);
    // An avatar wins over an icon. With neither, the leading box stays empty but keeps its place,
    // so labels line up across rows.
    if (params.avatar) {
        leading->addWidget(params.avatar, 0, Qt::AlignCenter);
    } else if (!params.icon.isEmpty()) {
        m_icon = new NolkIcon(params.icon);
        leading->addWidget(m_icon, 0, Qt::AlignCenter);
    }
    auto *row = new QHBoxLayout(this);
    row->addWidget(m_leading);
    row->addWidget(m_label, 1);
    if (params.trailing) {
        params.trailing->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(params.trailing, 0, Qt::AlignVCenter);
    }
    // The tap callback is installed on enabled rows alone; a disabled row has nothing to call,
    // whichever way it is triggered.
    if (m_enabled) {
        setUsable(true);
        setOnPressed(params.onTap);
        setClickCursor(Qt::PointingHandCursor);
    } else {
        setUsable(false);
        setCursor(Qt::ForbiddenCursor);
    }
    m_opacity->setOpacity(1);
    m_opacity->setEnabled(false);
    setGraphicsEffect(m_opacity);
    applyMetrics();
    // Brings a disabled row to its dimmed state at once, as no mouse event will do it later.
    syncOpacity();
}

void NolkMainNavigationPopupMenuRow::applyMetrics()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const int gap = nolkPx(space.stackRelated());
    layout()->setContentsMargins(gap, gap, gap, gap);
    layout()->setSpacing(gap);
    // The fixed width holds even for an empty box. The label therefore starts at gap + this width
    // + gap, the offset that the stat row's `rebuild` reproduces.
    m_leading->setFixedWidth(nolkPx(nolkGeometry(this).controlCompact()));
    if (m_icon) {
        m_icon->setIconSize(nolkIconSize(this).inlineSize());
        m_icon->setColor(m_destructive ? nolk(this).statusDanger : nolk(this).textSecondary);
    }
    setMinimumHeight(36);
    if (!m_enabled)
        setCursor(Qt::ForbiddenCursor);
}

// Hover and press share one fill; the press is told apart by `currentOpacity`. A disabled row
// stays transparent under the mouse.
QColor NolkMainNavigationPopupMenuRow::currentFill() const
{
    if (m_enabled && (hovered() || pressed()))
        return nolk(this).backgroundMark;
    return Qt::transparent;
}

// Disabled is tested first, so such a row stays at 0.42 whatever the pressed state says.
qreal NolkMainNavigationPopupMenuRow::currentOpacity() const
{
    if (!m_enabled)
        return 0.42;
    return pressed() ? 0.68 : 1;
}

// An enabled graphics effect makes Qt draw the row through an offscreen pixmap. Switching it off
// at full opacity lets the row paint directly.
void NolkMainNavigationPopupMenuRow::syncOpacity()
{
    const qreal opacity = currentOpacity();
    m_opacity->setOpacity(opacity);
    m_opacity->setEnabled(opacity < 1);
}

// The state arguments are ignored because `currentFill` asks the row itself.
void NolkMainNavigationPopupMenuRow::paintControl(QPainter &painter, bool, bool)
{
    const QColor fill = currentFill();
    if (fill.alpha() == 0)
        return;
    const qreal r = nolkShape(this).controlDefault();
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), r, r);
}

void NolkMainNavigationPopupMenuRow::mousePressEvent(QMouseEvent *event)
{
    if (!m_enabled) {
        // A disabled row takes every hit in its bounds.
        event->accept();
        return;
    }
    // The base handler runs first because it updates the pressed state that `syncOpacity` then
    // reads. The release and leave handlers keep the same order.
    NolkPressable::mousePressEvent(event);
    syncOpacity();
}

void NolkMainNavigationPopupMenuRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_enabled) {
        event->accept();
        return;
    }
    const QPointer<NolkMainNavigationPopupMenuRow> guard(this);
    NolkPressable::mouseReleaseEvent(event);
    // The tap may have closed the popup and this row with it.
    if (guard)
        syncOpacity();
}

void NolkMainNavigationPopupMenuRow::leaveEvent(QEvent *event)
{
    NolkPressable::leaveEvent(event);
    syncOpacity();
}

bool NolkMainNavigationPopupMenuRow::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        applyMetrics();
    return NolkPressable::event(event);
}

// --- menu item ---

NolkMainNavigationPopupMenuItem::NolkMainNavigationPopupMenuItem(NolkMainNavigationPopupMenuItemParams params,
                                                                 QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
    , m_row(new NolkMainNavigationPopupMenuRow(m_params))
{
    m_row->setSemanticLabel(accessibleLabel());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The tip wraps the row and takes its place in the layout. A disabled row without a reason is
    // added bare, as an enabled one is.
    if (!m_params.enabled && !reason().isEmpty()) {
        m_tip = new NolkDisabledMenuItemHoverTip(reason(), m_row);
        layout->addWidget(m_tip);
    } else {
        layout->addWidget(m_row);
    }
}

// Joins label and reason so a screen reader speaks both: "Export" with the reason "No access"
// becomes "Export, No access".
QString NolkMainNavigationPopupMenuItem::accessibleLabel() const
{
    const QString why = reason();
    return why.isEmpty() ? m_params.label : m_params.label + u", "_s + why;
}

// --- stat row ---

NolkMainNavigationPopupStatRow::NolkMainNavigationPopupStatRow(QString label, QString value, QWidget *parent)
    : QWidget(parent)
    , m_label(new NolkText(std::move(label), NolkTextVariant::nav, NolkTextTone::secondary, NolkTextWeight::regular))
    , m_value(new NolkText(std::move(value), NolkTextVariant::nav, NolkTextTone::tertiary, NolkTextWeight::regular))
{
    setObjectName(u"nolk-main-navigation-popup-stat"_s);
    m_label->setMaxLines(1);
    m_label->setEllipsis(true);
    // The label's own width is ignored and the value's is fixed, so in a narrow popup the label is
    // the one that shrinks and elides.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_value->setMaxLines(1);
    m_value->setTextAlign(Qt::AlignLeft | Qt::AlignVCenter);
    // Keeps the value reading left to right in a right-to-left interface as well.
    m_value->setLayoutDirection(Qt::LeftToRight);
    m_value->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto *outer = new QHBoxLayout(this);
    outer->setSpacing(0);
    // The outer layout must exist by now, since `rebuild` fetches it through `layout()`.
    rebuild();
}

void NolkMainNavigationPopupStatRow::rebuild()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const qreal gap = space.stackRelated();
    const qreal lead = nolkGeometry(this).controlCompact();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    auto *outer = static_cast<QHBoxLayout *>(layout());
    // Both texts are children of the old row and would be deleted with it, so they are detached
    // first and reused in the new one.
    m_label->setParent(nullptr);
    m_value->setParent(nullptr);
    delete m_row;
    m_row = new QWidget;
    // Laid out left to right in both directions; the margins keep the label where item labels start.
    m_row->setLayoutDirection(Qt::LeftToRight);
    auto *row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(nolkPx(gap));
    // The right-to-left branch mirrors the order by hand. With a gap of 8 and a lead of 28, the
    // label starts 8 + 28 + 8 = 44 from the left in the other branch; here an 8 margin and a
    // spacing of 36 put it 44 from the right.
    if (rtl) {
        outer->setContentsMargins(nolkPx(gap), 0, nolkPx(gap), 0);
        m_label->setTextAlign(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(m_value);
        row->addWidget(m_label, 1);
        row->addSpacing(nolkPx(gap + lead));
    } else {
        outer->setContentsMargins(nolkPx(gap + lead + gap), 0, nolkPx(gap), 0);
        m_label->setTextAlign(Qt::AlignLeft | Qt::AlignVCenter);
        row->addWidget(m_label, 1);
        row->addWidget(m_value);
    }
    outer->addWidget(m_row);
    setMinimumHeight(nolkPx(lead));
}

bool NolkMainNavigationPopupStatRow::event(QEvent *event)
{
    // The order of the texts, their alignment and the margins all depend on the direction, so a
    // direction change needs the full rebuild.
    if (nolkIsThemeEvent(event) || event->type() == QEvent::LayoutDirectionChange)
        rebuild();
    return QWidget::event(event);
}

// --- disclosure icon ---

NolkMainNavigationPopupDisclosureIcon::NolkMainNavigationPopupDisclosureIcon(bool expanded, QWidget *parent)
    : QWidget(parent)
    , m_expanded(expanded)
    , m_turns(expanded ? 1 : 0)
    , m_timer(new Timer(this))
{
    setObjectName(u"nolk-main-navigation-popup-disclosure"_s);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer->setInterval(std::chrono::milliseconds(16));
    connect(m_timer, &Timer::timeout, this, &NolkMainNavigationPopupDisclosureIcon::step);
}

QSize NolkMainNavigationPopupDisclosureIcon::sizeHint() const
{
    return {12, 12};
}

// The turn starts from the angle currently shown, so reversing halfway does not jump: a collapse
// begun at 0.6 passes 0.3 at half time. A reversed turn still takes the full duration. Setting the
// current state again leaves a running turn alone.
void NolkMainNavigationPopupDisclosureIcon::setExpanded(bool expanded)
{
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    m_from = m_turns;
    // Monotonic time keeps the turn unaffected by changes to the system clock.
    m_startedAt = Clock::current().monotonic();
    m_timer->start();
}

// Progress comes from the elapsed time and not from counting ticks, so late ticks skip frames
// without lengthening the turn.
void NolkMainNavigationPopupDisclosureIcon::step()
{
    const qreal target = m_expanded ? 1 : 0;
    const auto elapsed = Clock::current().monotonic() - m_startedAt;
    const qreal t = std::clamp(qreal(elapsed.count()) / qreal(kTurnDuration.count()), qreal(0), qreal(1));
    m_turns = m_from + (target - m_from) * t;
    // Landing on the exact target removes rounding residue, and stopping the timer ends the
    // repaints until the next change.
    if (t >= 1) {
        m_turns = target;
        m_timer->stop();
    }
    update();
}

void NolkMainNavigationPopupDisclosureIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The box is centred whatever size the layout gives: a widget 20 wide puts it at x = 4.
    const QRectF box((width() - 12) / 2.0, (height() - 12) / 2.0, 12, 12);
    // Rotation acts about the painter's origin, so the origin is moved to the box centre and back
    // again. `m_turns` counts half turns: 0 points down, 0.5 is 90 degrees and 1 points up.
    painter.translate(box.center());
    painter.rotate(180 * m_turns);
    painter.translate(-box.center());
    NolkIcon::paint(painter, box, kChevronDown, nolk(this).textTertiary, false);
}

// --- divider ---

NolkMainNavigationPopupDivider::NolkMainNavigationPopupDivider(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"nolk-main-navigation-popup-divider"_s);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(new NolkDivider(Qt::Horizontal));
    applyMetrics();
}

void NolkMainNavigationPopupDivider::applyMetrics()
{
    const int gap = nolkPx(nolkSpace(this).stackRelated());
    // The side margins equal those of the menu rows, so the line spans the width of their content.
    // Vertical margins must stay 0, as the whole widget is one pixel high.
    layout()->setContentsMargins(gap, 0, gap, 0);
    setFixedHeight(1);
}

bool NolkMainNavigationPopupDivider::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        applyMetrics();
    return QWidget::event(event);
}

void nolkFocusMenuRow(const QList<NolkPressable *> &rows, int step)
{
    if (rows.isEmpty())
        return;
    // A focused widget that is not one of the rows gives -1; the walk then enters at the first row
    // going forward or at the last going back.
    const qsizetype at = rows.indexOf(qobject_cast<NolkPressable *>(QApplication::focusWidget()));
    const qsizetype count = rows.size();
    // Adding `count` before the remainder keeps a backward step from going negative: with three
    // rows, step -1 from row 0 gives (0 - 1 + 3) % 3 = 2. This holds for steps down to -count.
    const qsizetype next = at < 0 ? (step > 0 ? 0 : count - 1) : (at + step + count) % count;
    rows.at(next)->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

} // namespace nolk
