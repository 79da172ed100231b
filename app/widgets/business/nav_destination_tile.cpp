/*
 * Paints one sidebar destination by hand and keeps two helpers in step with it: a numeric badge, a
 * child widget that exists while the tile is expanded and has a badge text, and a hover label,
 * which exists while it is collapsed. The tile's state setters store their values and go through
 * applyState(), which makes, updates or destroys the helpers and then asks for layout and repaint.
 * The hover label watches the tile through an event filter, waits on a single-shot timer and then
 * floats a panel in the tile's window. Keyboard pressing is an event filter of its own, which any
 * pressable can be given.
 */
#include "app/widgets/business/nav_destination_tile.h"

#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_anchored_popover.h"
#include "runtime/clock/timer.h"

#include <QtCore/QHash>
#include <QtGui/QAccessible>
#include <QtGui/QFontMetricsF>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Also the least width of the badge, so a short text gets a circle; half of it is the corner
// radius.
constexpr qreal kNavBadgeHeight = 18;
constexpr qreal kNavPressedOpacity = 0.68;
constexpr auto kNavHoverLabelDelay = std::chrono::milliseconds(200);

// Presses a focused pressable from the keyboard.
class NavKeyboardPress final : public QObject {
public:
    // The pressable is also the parent, so the filter is deleted along with it.
    explicit NavKeyboardPress(NolkPressable *pressable)
        : QObject(pressable)
        , m_pressable(pressable)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_pressable) {
            if (event->type() == QEvent::KeyPress) {
                const int key = static_cast<QKeyEvent *>(event)->key();
                if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
                    // The press goes through the accessibility action, so the filter needs no
                    // access to the pressable's callback. Returning true consumes the key, which
                    // then does not reach the pressable's own key handling.
                    m_pressable->performSemanticAction(QAccessibleActionInterface::pressAction());
                    return true;
                }
            } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
                // The focus ring is painted from hasFocus(), so a change of focus asks for a
                // repaint. The event is not consumed and still reaches the pressable.
                m_pressable->update();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    NolkPressable *m_pressable;
};

// The floating body of a hover label: a rounded panel in inverted colours.
class NavHoverLabelPanel final : public QWidget {
public:
    NavHoverLabelPanel(QString text, QWidget *parent)
        : QWidget(parent)
        , m_text(std::move(text))
    {
        setObjectName(u"nav-hover-label"_s);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(m_text);
        adjustSize();
    }

    const QString &text() const { return m_text; }

    QSize sizeHint() const override
    {
        // Rounded up so that a fraction does not cut the text: an advance of 50.2 with a pad of 8
        // gives 66.2, so the panel is 67 wide.
        const QFontMetricsF metrics(font());
        const qreal pad = nolkSpace(this).stackRelated();
        return QSize(int(std::ceil(metrics.horizontalAdvance(m_text) + 2 * pad)),
                     int(std::ceil(metrics.height() + 2 * pad)));
    }

protected:
    bool event(QEvent *event) override
    {
        // The theme's font is taken at polish and again at a theme change. sizeHint() and
        // paintEvent() both read font(), so the text is drawn in the font it was measured in.
        if (event->type() == QEvent::Polish || nolkIsThemeEvent(event))
            setFont(nolkType(this).bodyDefault.font());
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        const auto [panel, ink] = nolkHoverTipColors(nolk(this));
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(panel);
        const qreal radius = nolkShape(this).containerCompact();
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
        painter.setPen(ink);
        painter.setFont(font());
        painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, m_text);
    }

private:
    QString m_text;
};

NolkTextStyle navBadgeStyle(const QWidget *widget)
{
    NolkTextStyle style = nolkType(widget).supportingCaption.withWeight(600);
    style.height = 1.0;
    return style;
}

NolkTextStyle navTileLabelStyle(const QWidget *widget, bool selected)
{
    return nolkVariantStyle(nolkType(widget), NolkTextVariant::nav).withWeight(selected ? 600 : 400);
}

// The sidebar's side padding, which the collapsed 60 wide sidebar also has.
qreal navSidebarSidePadding(const QWidget *widget)
{
    return nolkSpace(widget).stackRelated();
}

} // namespace

// Call it once per pressable. A second call would add another filter object, though a key would
// still press once, since the filter that runs first consumes it. StrongFocus gives focus on a
// click as well as by Tab.
void nolkEnableKeyboardPress(NolkPressable *pressable)
{
    pressable->setFocusPolicy(Qt::StrongFocus);
    pressable->installEventFilter(new NavKeyboardPress(pressable));
}

// --- the numeric badge ---

NavNumericBadge::NavNumericBadge(QString text, QString semanticLabel, QWidget *parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_semanticLabel(std::move(semanticLabel))
{
    nolkInstallAccessibility();
    setObjectName(u"nav-numeric-badge"_s);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(labelFont());
}

// applyState() calls this on every change of the tile, often with the same values, which the early
// return leaves without effect. updateGeometry() only speaks to a layout; the tile places its
// badge by hand and so calls placeBadge() afterwards.
void NavNumericBadge::setBadge(const QString &text, const QString &semanticLabel)
{
    if (text == m_text && semanticLabel == m_semanticLabel)
        return;
    m_text = text;
    m_semanticLabel = semanticLabel;
    updateGeometry();
    update();
}

QFont NavNumericBadge::labelFont() const
{
    return navBadgeStyle(this).font();
}

qreal NavNumericBadge::_measureLabelWidth() const
{
    QTextLayout layout(m_text, labelFont());
    QTextOption option;
    option.setTextDirection(layoutDirection());
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    qreal width = 0;
    if (line.isValid()) {
        // The line gets practically unlimited room, so the natural width is that of the whole
        // text. If no line could be made, the width stays 0 and badgeWidthFor() turns it into the
        // smallest badge.
        line.setLineWidth(std::numeric_limits<qreal>::max() / 4);
        width = line.naturalTextWidth();
    }
    layout.endLayout();
    return width;
}

qreal NavNumericBadge::badgeWidthFor(qreal measuredWidth, qreal smallSpace)
{
    // The padding only starts past 18, so the width jumps there: with a small space of 4, a text
    // 18 wide gives a badge of 18 and a text 19 wide gives 19 + 8 = 27.
    if (measuredWidth <= kNavBadgeHeight)
        return kNavBadgeHeight;
    return std::max(kNavBadgeHeight, measuredWidth + 2 * smallSpace);
}

qreal NavNumericBadge::badgeWidth() const
{
    return badgeWidthFor(_measureLabelWidth(), nolkSpace(this).inlineTight());
}

QSize NavNumericBadge::sizeHint() const
{
    return QSize(int(std::ceil(badgeWidth())), int(kNavBadgeHeight));
}

NolkSemantics NavNumericBadge::semantics() const
{
    NolkSemantics s;
    s.role = QAccessible::StaticText;
    s.label = m_semanticLabel;
    return s;
}

bool NavNumericBadge::event(QEvent *event)
{
    if (event->type() == QEvent::Polish || nolkIsThemeEvent(event)) {
        // Another theme can bring another font, and with it another text width, so the size hint
        // is declared out of date too.
        setFont(labelFont());
        updateGeometry();
    }
    return QWidget::event(event);
}

void NavNumericBadge::paintEvent(QPaintEvent *)
{
    const NolkColors colors = nolk(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.statusDanger);
    const qreal w = badgeWidth();
    // The widget's width is the badge width rounded up, so the pill is centred in it: 26.4 in a
    // widget 27 wide leaves 0.3 on either side.
    const QRectF pill((width() - w) / 2, (height() - kNavBadgeHeight) / 2, w, kNavBadgeHeight);
    painter.drawRoundedRect(pill, kNavBadgeHeight / 2, kNavBadgeHeight / 2);
    painter.setPen(colors.textInverse);
    painter.setFont(labelFont());
    painter.drawText(pill, Qt::AlignCenter | Qt::TextSingleLine, m_text);
}

// --- the hover label ---

RightSideHoverLabel::RightSideHoverLabel(QString label, QWidget *child)
    : m_label(std::move(label))
    , m_child(child)
{
    // Without WA_Hover the child would get no HoverEnter and HoverLeave events. This object has no
    // QObject parent: its owner destroys it, and Qt then drops the event filter by itself.
    child->setAttribute(Qt::WA_Hover, true);
    child->installEventFilter(this);
}

RightSideHoverLabel::~RightSideHoverLabel()
{
    // The panel is a child of the window, not of this object, so it would stay on screen if it
    // were not taken down here.
    hide();
}

void RightSideHoverLabel::setLabel(const QString &label)
{
    m_label = label;
    if (m_label.isEmpty())
        hide();
}

void RightSideHoverLabel::_scheduleShow()
{
    // Any pending show is cancelled first, so each call starts the delay anew; with an empty label
    // it only cancels.
    m_showTimer.reset();
    if (m_label.isEmpty())
        return;
    m_showTimer = std::make_unique<Timer>();
    m_showTimer->setSingleShot(true);
    QObject::connect(m_showTimer.get(), &Timer::timeout, this, [this] {
        // A null timer means that no show is pending, which eventFilter() tests before it
        // schedules one.
        m_showTimer.reset();
        if (m_child && !isShown())
            show();
    });
    m_showTimer->start(kNavHoverLabelDelay);
}

void RightSideHoverLabel::hide()
{
    m_showTimer.reset();
    // Later: the window may be walking its children (hiding or deleting them).
    if (QWidget *floating = m_floating.data()) {
        // The pointer is cleared before the panel is hidden, so isShown() is false at once and a
        // new panel can be made while the old one still waits for its deletion.
        m_floating.clear();
        floating->hide();
        floating->deleteLater();
    }
}

void RightSideHoverLabel::show()
{
    // A child that is its own window has nothing around it to float a label in, so nothing is
    // shown.
    QWidget *window = m_child ? m_child->window() : nullptr;
    if (!window || window == m_child)
        return;
    m_floating = new NavHoverLabelPanel(m_label, window);
    // The panel takes the theme's font at polish, after its constructor has already sized it. It
    // is therefore polished and sized again before place() reads its size; otherwise it could be
    // centred by the measure of another font.
    m_floating->ensurePolished();
    m_floating->adjustSize();
    place();
    m_floating->show();
    m_floating->raise();
}

void RightSideHoverLabel::place()
{
    if (!m_floating || !m_child)
        return;
    QWidget *window = m_floating->parentWidget();
    const qreal shift = nolkSpace(m_child).stackRelated();
    // The panel is a child of the window, so the tile's rectangle is mapped to window coordinates.
    // QRect::right() is one less than the true edge, hence the + 1 below: a child at 8 and 44 wide
    // ends at 52, and a shift of 8 puts the label at 60. Mirrored, a child at 100 and a label 67
    // wide give 100 - 8 - 67 = 25.
    const QRect child(m_child->mapTo(window, QPoint(0, 0)), m_child->size());
    const QSize size = m_floating->size();
    const int y = child.center().y() - size.height() / 2;
    // Left to right: the child's centre-right meets the label's centre-left;
    // right to left mirrors both and the shift.
    const int x = m_child->layoutDirection() == Qt::RightToLeft ? child.left() - int(shift) - size.width()
                                                                : child.right() + 1 + int(shift);
    m_floating->move(x, y);
}

bool RightSideHoverLabel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_child) {
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::HoverEnter:
            // One entry of the pointer can bring both Enter and HoverEnter; this test keeps the
            // second from starting the delay again.
            if (!m_showTimer && !isShown())
                _scheduleShow();
            break;
        case QEvent::Leave:
        case QEvent::HoverLeave:
        // The panel does not vanish with the child by itself, as it belongs to the window, so
        // hiding the child must take it down too.
        case QEvent::Hide: hide(); break;
        case QEvent::Move:
        case QEvent::Resize: place(); break;
        default: break;
        }
    }
    // The watched events are not consumed here, so the tile's own hover and resize handling still
    // runs.
    return QObject::eventFilter(watched, event);
}

// --- the destination tile ---

NavDestinationTile::NavDestinationTile(NavDestination destination, QWidget *parent)
    : NolkPressable(parent)
    , m_destination(std::move(destination))
{
    setObjectName(u"nav-destination-"_s + m_destination.id);
    setAttribute(Qt::WA_Hover, true);
    setClickCursor(Qt::PointingHandCursor);
    setIsButton(true);
    nolkEnableKeyboardPress(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    applyState();
}

// The hover label goes as a member, taking its floating panel off the window; the badge is a child
// widget and goes with the QWidget base.
NavDestinationTile::~NavDestinationTile() = default;

void NavDestinationTile::setDestination(const NavDestination &destination)
{
    if (destination == m_destination)
        return;
    m_destination = destination;
    applyState();
}

void NavDestinationTile::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    applyState();
}

void NavDestinationTile::setCollapsed(bool collapsed)
{
    if (collapsed == m_collapsed)
        return;
    m_collapsed = collapsed;
    applyState();
}

void NavDestinationTile::setBadge(const std::optional<QString> &text, const std::optional<QString> &label)
{
    // An empty text is stored as no text, so the rest of the class only has to test whether the
    // optional is set.
    m_badgeText = text && !text->isEmpty() ? text : std::nullopt;
    m_badgeLabel = label;
    applyState();
}

void NavDestinationTile::setOnTap(std::function<void()> onTap)
{
    setOnPressed(std::move(onTap));
}

qreal NavDestinationTile::_iconSlotWidth(const QWidget *context)
{
    // With a side padding of 8 this is 60 - 16 = 44. An expanded tile centres its icon in this
    // slot, so the icon keeps its place when a tile of that width expands.
    return kCollapsedSidebarWidth - 2 * navSidebarSidePadding(context);
}

qreal NavDestinationTile::_trailingCenterInset(const QWidget *context)
{
    // The distance from the tile's end to the badge's centre: the end offset and half of the 18
    // wide slot, as in placeBadge(). An offset of 8 gives 17.
    return nolkSpace(context).stackRelated() + 9;
}

QString NavDestinationTile::_resolveAsset(const QString &icon)
{
    // Without the prefix the icon is taken as an asset path and returned as it is.
    if (!icon.startsWith(u"icon:"_s))
        return icon;
    static const QHash<QString, QString> assets {
        {u"home"_s, u"assets/icons/nolk/chat-bubble.svg"_s},
        {u"calendar"_s, u"assets/icons/nolk/nav-calendar.svg"_s},
        {u"meeting"_s, u"assets/icons/nolk/nav-waveform.svg"_s},
        {u"connectors"_s, u"assets/icons/nolk/connector-plug.svg"_s},
        {u"translation"_s, u"assets/icons/nolk/globe.svg"_s},
        {u"message"_s, u"assets/icons/nolk/bell.svg"_s},
        {u"focus"_s, u"assets/icons/nolk/nav-focus.svg"_s},
        {u"device"_s, u"assets/icons/nolk/device-earbuds.svg"_s},
    };
    // mid(5) cuts off "icon:", so "icon:focus" looks up "focus". An unknown key falls back to the
    // chat bubble, the same picture as "home".
    return assets.value(icon.mid(5), u"assets/icons/nolk/chat-bubble.svg"_s);
}

QSize NavDestinationTile::sizeHint() const
{
    // Expanded, 200 is only a preferred width: the Expanding policy lets a layout widen the tile,
    // and minimumSizeHint() lets it shrink to the icon slot.
    const int h = int(nolkControlHeight(NolkControlSize::md));
    return QSize(m_collapsed ? int(_iconSlotWidth(this)) : 200, h);
}

QSize NavDestinationTile::minimumSizeHint() const
{
    return QSize(int(_iconSlotWidth(this)), int(nolkControlHeight(NolkControlSize::md)));
}

// Works from the stored members alone, so the setters can be called in any order. It must run
// after each change of them, or the helpers and the accessible names fall behind.
void NavDestinationTile::applyState()
{
    setSemanticLabel(m_destination.label);
    setAccessibleName(m_destination.label);
    setSelectedState(m_selected);
    if (m_collapsed) {
        // An existing hover label is kept and only given the text, so a change of selection
        // neither restarts its delay nor takes its panel down.
        if (!m_hoverLabel)
            m_hoverLabel = std::make_unique<RightSideHoverLabel>(m_destination.label, this);
        else
            m_hoverLabel->setLabel(m_destination.label);
    } else {
        m_hoverLabel.reset();
    }
    if (m_badgeText && !m_collapsed) {
        const QString label = m_badgeLabel.value_or(*m_badgeText);
        if (!m_badge)
            m_badge = new NavNumericBadge(*m_badgeText, label, this);
        else
            m_badge->setBadge(*m_badgeText, label);
        // A child made after its parent is on screen stays hidden until it is shown.
        m_badge->show();
    } else if (m_badge) {
        delete m_badge;
        // m_badge is a raw pointer that deletion does not clear, and placeBadge() tests it just
        // below.
        m_badge = nullptr;
    }
    placeBadge();
    updateGeometry();
    update();
}

void NavDestinationTile::placeBadge()
{
    if (!m_badge)
        return;
    const QSize size = m_badge->sizeHint();
    // A slot 18 wide at the badge end offset, centred on it; a wider pill overflows it.
    const qreal endOffset = nolkSpace(this).stackRelated();
    // In a tile 200 wide with an offset of 8 the centre is 200 - 8 - 9 = 183, so an 18 wide badge
    // starts at 174. A badge 27 wide starts at 169.5, cut to 169. Right to left, the first one is
    // mirrored to 200 - 174 - 18 = 8.
    const qreal slotCentre = width() - endOffset - kBadgeSlotWidth / 2;
    int x = int(slotCentre - size.width() / 2.0);
    const int y = (height() - size.height()) / 2;
    if (layoutDirection() == Qt::RightToLeft)
        x = width() - x - size.width();
    m_badge->setGeometry(x, y, size.width(), size.height());
}

void NavDestinationTile::resizeEvent(QResizeEvent *event)
{
    NolkPressable::resizeEvent(event);
    // The badge is in no layout, so it has to be placed again whenever the tile's size changes.
    placeBadge();
}

bool NavDestinationTile::event(QEvent *event)
{
    // Neither event needs to come with a resize, yet the end offset, the badge's width or its side
    // may now differ.
    if (nolkIsThemeEvent(event) || event->type() == QEvent::LayoutDirectionChange)
        placeBadge();
    return NolkPressable::event(event);
}

void NavDestinationTile::paintControl(QPainter &painter, bool hovered, bool pressed)
{
    const NolkColors colors = nolk(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Holds for everything painted below, but not for the badge, a child widget that paints
    // itself.
    painter.setOpacity(pressed ? kNavPressedOpacity : 1.0);
    const qreal radius = nolkShape(this).controlDefault();
    const QRectF box(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_selected || hovered ? colors.backgroundSubtle : colors.backgroundTransparent);
    painter.drawRoundedRect(box, radius, radius);
    if (hasFocus()) {
        QPen ring(colors.borderFocus, nolkStroke(this).focusRing());
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the ring is moved in by half its width to stay inside
        // the tile: 1 for a ring 2 wide.
        const qreal inset = ring.widthF() / 2;
        painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), radius, radius);
    }

    const QString asset = _resolveAsset(m_destination.icon);
    const qreal e = nolkIconSize(this).control();
    const QColor iconColor = m_selected ? colors.actionAccent : colors.textSecondary;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    if (m_collapsed) {
        NolkIcon::paint(painter, QRectF((width() - e) / 2, (height() - e) / 2, e, e), asset, iconColor,
                        nolkMirrorsHere(this, asset));
        return;
    }
    const qreal slot = _iconSlotWidth(this);
    // With a slot of 44 and an icon of 20 the icon starts at 12; right to left, in a tile 200
    // wide, at 200 - 44 + 12 = 168.
    const qreal iconX = rtl ? width() - slot + (slot - e) / 2 : (slot - e) / 2;
    NolkIcon::paint(painter, QRectF(iconX, (height() - e) / 2, e, e), asset, iconColor, nolkMirrorsHere(this, asset));

    const qreal endInset = m_badgeText ? _trailingCenterInset(this) : 0;
    // Kept at 0 or more, as a tile narrower than the slot and the inset would give a negative
    // width.
    const qreal labelWidth = std::max<qreal>(0, width() - slot - endInset);
    const QRectF labelBox(rtl ? width() - slot - labelWidth : slot, 0, labelWidth, height());
    const NolkTextStyle style = navTileLabelStyle(this, m_selected);
    const QFont font = style.font();
    painter.setFont(font);
    painter.setPen(colors.textPrimary);
    // Measured in the font it is drawn in: a selected label is heavier and can be cut earlier than
    // the same label unselected.
    const QString shown = QFontMetricsF(font).elidedText(m_destination.label, Qt::ElideRight, labelWidth);
    // The box is placed by hand, so the alignment is absolute.
    painter.drawText(labelBox,
                     Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextSingleLine,
                     shown);
}

} // namespace nolk
