/*
 * Paints a list row whose trailing edge switches between a dot and a time, and runs a delete menu
 * placed in the window's overlay layer. Params hold the content and callbacks; hover, press and
 * the menu flag decide what is painted. Mouse, context-menu and key events all end in _openMenuAt,
 * which first closes another tile's menu through a shared pointer, then inserts a barrier and the
 * menu panel. Every way of closing goes through _removeMenu, which takes both out and restores the
 * selected state. Tap and delete callbacks may destroy the tile, so they run last, from local
 * copies.
 */
#include "app/widgets/business/conversation_tile.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text_style_painter.h"
#include "runtime/ui/overlay_layer.h"

#include <QtCore/QMetaObject>
#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kConversationTileTrashIcon = u"assets/icons/nolk/trash.svg";
// The title gives up this whole box, while the dot drawn at its centre is only a third as wide.
constexpr qreal kConversationTileDotBox = 18;
constexpr qreal kConversationTileDot = 6;
constexpr qreal kConversationTileTimeMaxWidth = 64;
constexpr qreal kConversationTileMenuIcon = 16;

// The tile whose menu is open, engine-wide.
QPointer<ConversationTile> &conversationTileOpenMenu()
{
    // Allocated once and never freed, so a tile destroyed late in shutdown can still read it. As a
    // QPointer it turns null by itself when the tile it names is destroyed.
    static auto *const open = new QPointer<ConversationTile>;
    return *open;
}

// The menu's one item: a trash icon and the delete text in the danger colour.
class ConversationTileMenuItem final : public NolkPressable {
public:
    // The label is looked up once, here; as each opening builds a new item, a changed language
    // shows the next time the menu opens.
    ConversationTileMenuItem(std::function<void()> onChosen, std::function<void()> onEscape, QWidget *parent)
        : NolkPressable(parent)
        , m_onEscape(std::move(onEscape))
    {
        setObjectName(u"conversation-tile-delete"_s);
        m_label = S::of(this).shellDeleteHistoryItem();
        setSemanticLabel(m_label);
        setAttribute(Qt::WA_Hover, true);
        setFocusPolicy(Qt::StrongFocus);
        setOnPressed(std::move(onChosen));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const qreal h = nolkGeometry(this).controlCompact();
        // Rounded up so that a fractional control height is not cut: 31.5 gives 32.
        return QSize(int(ConversationTile::kMenuWidth), int(std::ceil(h)));
    }

protected:
    // Paints icon and text from the leading edge, mirrored by hand for right-to-left. With a width
    // of 112, a side of 8 and a gap of 8, the text starts at 8 + 16 + 8 = 32 and is 112 - 32 - 8 =
    // 72 wide; right-to-left the same 72 start at 8.
    void paintControl(QPainter &painter, bool hovered, bool pressed) override
    {
        const NolkColors colors = nolk(this);
        const qreal side = nolkSpace(this).stackRelated();
        painter.setOpacity(pressed ? 0.68 : 1.0);
        // Keyboard focus gets the same highlight as hover, since a menu opened from the keyboard
        // focuses this item without any pointer over it.
        if (hovered || hasFocus()) {
            const qreal r = nolkShape(this).controlDefault();
            painter.setPen(Qt::NoPen);
            painter.setBrush(colors.backgroundSubtle);
            painter.drawRoundedRect(QRectF(rect()), r, r);
        }
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const qreal iconX = rtl ? width() - side - kConversationTileMenuIcon : side;
        const QRectF icon(iconX, (height() - kConversationTileMenuIcon) / 2, kConversationTileMenuIcon,
                          kConversationTileMenuIcon);
        NolkIcon::paint(painter, icon, kConversationTileTrashIcon.toString(), colors.statusDangerText, false);
        const qreal gap = nolkSpace(this).inlineTight() * 2;
        const qreal textStart = side + kConversationTileMenuIcon + gap;
        const QRectF text = rtl ? QRectF(side, 0, width() - textStart - side, height())
                                : QRectF(textStart, 0, width() - textStart - side, height());
        // AlignAbsolute keeps Qt from mirroring left and right a second time, as the side was
        // already chosen from the layout direction.
        const Qt::Alignment align = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter;
        NolkTextPainter::draw(painter, text, m_label, nolkType(this).bodyDefault, colors.statusDangerText, align, 1,
                              true);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space: performSemanticAction(QAccessibleActionInterface::pressAction()); return;
        case Qt::Key_Escape: {
            // Called through a local copy: the callback removes the menu this item belongs to, and
            // the member could go while it still runs.
            const std::function<void()> escape = m_onEscape;
            escape();
            return;
        }
        default: NolkPressable::keyPressEvent(event);
        }
    }

    void focusInEvent(QFocusEvent *event) override
    {
        update();
        NolkPressable::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        update();
        NolkPressable::focusOutEvent(event);
    }

private:
    QString m_label;
    std::function<void()> m_onEscape;
};

} // namespace

ConversationTile::ConversationTile(ConversationTileParams params, QWidget *parent)
    : NolkPressable(parent)
{
    setObjectName(u"conversation-tile"_s);
    setAttribute(Qt::WA_Hover, true);
    setFocusPolicy(Qt::StrongFocus);
    setClickCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The handler reads m_params at the moment of the press, so setParams can swap the callbacks
    // without setting this again.
    setOnPressed([this] { onTapped(); });
    setParams(std::move(params));
}

ConversationTile::~ConversationTile()
{
    // The shared pointer must not name a tile that is going away. The menu lives in the overlay
    // rather than under the tile, so it has to be taken out here too.
    if (conversationTileOpenMenu() == this)
        conversationTileOpenMenu().clear();
    _removeMenu(true);
}

void ConversationTile::setParams(ConversationTileParams params)
{
    m_params = std::move(params);
    setSemanticLabel(m_params.title);
    // New params may arrive while the menu is open; the tile then stays marked as selected until
    // _removeMenu falls back to the params alone.
    setSelectedState(m_params.selected || m_menuOpen);
    update();
}

QWidget *ConversationTile::menuPanel() const
{
    return m_menu.data();
}

// The dot needs neither hover nor an open menu, the time label needs one of them, so the two never
// compete for the trailing edge. An unread tile that is hovered and has an empty time label shows
// neither.
bool ConversationTile::showsUnreadDot() const
{
    return m_params.unread && !hovered() && !m_menuOpen;
}

bool ConversationTile::showsTimeLabel() const
{
    return (hovered() || m_menuOpen) && !m_params.timeLabel.isEmpty();
}

QColor ConversationTile::currentFill() const
{
    if (m_params.selected || hovered() || pressed() || m_menuOpen)
        return nolk(this).actionAccentSoft;
    // Alpha 0 tells paintControl to skip the background altogether.
    return QColor(Qt::transparent);
}

NolkSemantics ConversationTile::semantics() const
{
    NolkSemantics s = NolkPressable::semantics();
    s.role = QAccessible::ListItem;
    s.label = m_params.title;
    // Follows the same rule as setSelectedState, so that assistive tools and the painted row agree
    // while the menu is open.
    s.selected = m_params.selected || m_menuOpen;
    return s;
}

QSize ConversationTile::sizeHint() const
{
    const qreal h = nolkGeometry(this).controlCompact();
    return QSize(160, int(std::ceil(h)));
}

QSize ConversationTile::minimumSizeHint() const
{
    // A least width of zero lets the list shrink below a long title; only the height is held.
    return QSize(0, sizeHint().height());
}

// Paints the fill, then the focus ring over it, then the trailing item, whose width decides what
// is left for the title.
void ConversationTile::paintControl(QPainter &painter, bool, bool pressed)
{
    const NolkColors colors = nolk(this);
    const NolkTypeScale type = nolkType(this);
    const qreal side = nolkSpace(this).stackRelated();
    const QRectF box(rect());
    painter.setOpacity(pressed ? 0.68 : 1.0);
    const qreal radius = nolkShape(this).containerCompact();
    if (const QColor fill = currentFill(); fill.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, radius, radius);
    }
    if (hasFocus() && !m_menuOpen) {
        painter.setPen(QPen(colors.borderFocus, 1));
        painter.setBrush(Qt::NoBrush);
        // A pen one pixel wide is centred on its path, so half a pixel of inset keeps the ring
        // inside the tile.
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    qreal trailing = 0;
    if (showsUnreadDot()) {
        trailing = kConversationTileDotBox;
        // With a width of 240 and a side of 8, the box starts at 240 - 8 - 18 = 214 and the dot is
        // centred at 223; right-to-left the box starts at 8.
        const qreal boxX = rtl ? side : box.width() - side - kConversationTileDotBox;
        const QPointF centre(boxX + kConversationTileDotBox / 2, box.height() / 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.statusDanger);
        painter.drawEllipse(centre, kConversationTileDot / 2, kConversationTileDot / 2);
    } else if (showsTimeLabel()) {
        const NolkTextStyle &micro = type.supportingMicro;
        // A short label takes its measured width, a longer one is held to the cap: 40 stays 40, 80
        // becomes 64.
        const qreal width
            = std::min(kConversationTileTimeMaxWidth, NolkTextPainter::measure(m_params.timeLabel, micro).width());
        trailing = width;
        const qreal x = rtl ? side : box.width() - side - width;
        const Qt::Alignment align = (rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignAbsolute | Qt::AlignVCenter;
        NolkTextPainter::draw(painter, QRectF(x, 0, width, box.height()), m_params.timeLabel, micro,
                              colors.textTertiary, align, 1, true);
    }
    const qreal gap = trailing > 0 ? nolkSpace(this).inlineTight() : 0;
    // With a width of 240, a side of 8, the dot's 18 and a gap of 4, the title gets 240 - 16 - 18
    // - 4 = 202. Without a trailing item the gap goes as well, leaving 224. A very narrow tile
    // stops at zero rather than going negative.
    const qreal titleWidth = std::max<qreal>(0, box.width() - 2 * side - trailing - gap);
    const QRectF title(rtl ? box.width() - side - titleWidth : side, 0, titleWidth, box.height());
    const Qt::Alignment align = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter;
    NolkTextPainter::draw(painter, title, m_params.title, type.bodyDefault, colors.textPrimary, align, 1, true);
}

void ConversationTile::onTapped()
{
    // While the menu is open a tap only closes it; the conversation is not opened.
    if (m_menuOpen) {
        _removeMenu();
        return;
    }
    // The shell may rebuild the list from inside the callback: copy it first.
    const std::function<void()> onTap = m_params.onTap;
    if (onTap)
        onTap();
}

void ConversationTile::mousePressEvent(QMouseEvent *event)
{
    // The menu opens on press, and the base class never sees this button, so a secondary click
    // does not count as a tap.
    if (event->button() == Qt::RightButton) {
        _openMenuAt(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    NolkPressable::mousePressEvent(event);
}

void ConversationTile::contextMenuEvent(QContextMenuEvent *event)
{
    // The mouse's secondary click already opened the menu on press.
    if (event->reason() == QContextMenuEvent::Keyboard)
        _openMenuAt(mapToGlobal(QPoint(width() / 2, height())), true);
    // Accepted for every reason, so that the event does not travel on to a parent widget after the
    // press has dealt with it.
    event->accept();
}

void ConversationTile::keyPressEvent(QKeyEvent *event)
{
    const bool shiftF10 = event->key() == Qt::Key_F10 && (event->modifiers() & Qt::ShiftModifier);
    if (event->key() == Qt::Key_Menu || shiftF10) {
        // With no pointer position to go by, the menu opens at the middle of the tile's lower
        // edge.
        _openMenuAt(mapToGlobal(QPoint(width() / 2, height())), true);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        performSemanticAction(QAccessibleActionInterface::pressAction());
        return;
    }
    // Covers a menu opened by mouse, where focus may still be on the tile. With no menu open,
    // Escape is left to the base class.
    if (event->key() == Qt::Key_Escape && m_menuOpen) {
        _removeMenu();
        return;
    }
    NolkPressable::keyPressEvent(event);
}

void ConversationTile::focusInEvent(QFocusEvent *event)
{
    update();
    NolkPressable::focusInEvent(event);
}

void ConversationTile::focusOutEvent(QFocusEvent *event)
{
    update();
    NolkPressable::focusOutEvent(event);
}

// Shifts the menu back inside the right and bottom edges, working from constants so that it can
// run before the menu exists. In an area of 300 by 200, a click at (250, 190) gives x = 300 - 112
// = 188 and y = 200 - 40 = 160. An area 100 wide would give -12, which the clamp raises to 0.
QPointF ConversationTile::menuPositionFor(QPointF position, QSizeF size)
{
    // 40: one compact control and the menu's padding above and below.
    constexpr qreal menuHeight = 40;
    qreal x = position.x();
    qreal y = position.y();
    if (x + kMenuWidth > size.width())
        x = size.width() - kMenuWidth;
    if (y + menuHeight > size.height())
        y = size.height() - menuHeight;
    return QPointF(std::clamp<qreal>(x, 0, std::max<qreal>(0, size.width())),
                   std::clamp<qreal>(y, 0, std::max<qreal>(0, size.height())));
}

void ConversationTile::_openMenuAt(QPoint globalPosition, bool fromKeyboard)
{
    // A second request leaves the open menu where it is, so a key press and a keyboard
    // context-menu event for the same gesture cannot stack two menus.
    if (m_menuOpen)
        return;
    QPointer<ConversationTile> &open = conversationTileOpenMenu();
    // Must come before the assignment below: the other tile's _removeMenu clears the shared
    // pointer while it still names that tile.
    if (open && open != this)
        open->_removeMenu();
    open = this;
    OverlayLayer *layer = OverlayLayer::of(this);
    QWidget *window = layer ? layer->window() : nullptr;
    const QPointF local = window ? QPointF(window->mapFromGlobal(globalPosition)) : QPointF(globalPosition);
    const QSizeF size = window ? QSizeF(window->size()) : QSizeF(this->window()->size());
    const QPointF at = menuPositionFor(local, size);

    // The callbacks are held outside the tile and may run after it is gone, so they go through a
    // guarded pointer instead of a plain this.
    const QPointer<ConversationTile> self(this);
    if (layer) {
        m_barrier = layer->insertBarrier(BarrierMode::Block, [self] {
            if (self)
                self->_removeMenu();
        });
        auto *item = new ConversationTileMenuItem(
            [self] {
                // Later: the item goes with the menu it is part of.
                if (self)
                    QMetaObject::invokeMethod(
                        self.data(),
                        [self] {
                            if (self)
                                self->chooseDelete();
                        },
                        Qt::QueuedConnection);
            },
            [self] {
                if (!self)
                    return;
                self->_removeMenu();
                // Focus returns to the tile once the item is gone, so that keyboard use goes on
                // from the same row.
                self->setFocus(Qt::OtherFocusReason);
            },
            nullptr);
        m_menu = new NolkSurface(NolkSurfaceVariant::elevated, item);
        m_menu->setObjectName(u"conversation-tile-menu"_s);
        m_menu->setBorderRole(&NolkColors::borderDefault);
        m_menu->setShadowRole(&NolkEffects::floating);
        m_menu->setBorderRadius(nolkShape(this).overlayDialog());
        const int vertical = int(nolkSpace(this).inlineTight());
        m_menu->setPadding(QMargins(0, vertical, 0, vertical));
        m_menu->setFixedWidth(int(kMenuWidth));
        // The panel is not a child of the tile and would not inherit its direction, which the item
        // reads when it mirrors its icon and text.
        m_menu->setLayoutDirection(layoutDirection());
        layer->insert(m_menu);
        m_menu->adjustSize();
        m_menu->setFixedWidth(int(kMenuWidth));
        m_menu->move(at.toPoint());
        m_menu->show();
        m_menu->raise();
        // Only a keyboard opening moves the focus into the menu; a mouse opening leaves it where
        // it was.
        if (fromKeyboard)
            item->setFocus(Qt::PopupFocusReason);
    }
    m_menuOpen = true;
    setSelectedState(true);
    update();
}

// Works in any state, even with nothing open. `immediate` is for the destructor, where a repaint
// has no use.
void ConversationTile::_removeMenu(bool immediate)
{
    // The condition covers both pointers before the ternary applies: the layer is looked up only
    // when something was inserted. Each pointer is then tested on its own, since either widget may
    // already have been destroyed.
    if (OverlayLayer *layer = m_menu || m_barrier ? OverlayLayer::of(this) : nullptr) {
        if (m_menu)
            layer->remove(m_menu);
        if (m_barrier)
            layer->remove(m_barrier);
    }
    m_menu.clear();
    m_barrier.clear();
    // Cleared only when it names this tile, so that closing here does not drop another tile's
    // registration.
    if (conversationTileOpenMenu() == this)
        conversationTileOpenMenu().clear();
    // Read before the flag is reset, so that a tile whose menu was not open asks for no repaint.
    const bool wasOpen = m_menuOpen;
    m_menuOpen = false;
    setSelectedState(m_params.selected);
    if (!immediate && wasOpen)
        update();
}

void ConversationTile::chooseDelete()
{
    // The menu goes first, while the tile surely still exists. The callback may rebuild the list
    // and destroy the tile, so it is copied out and no member is touched after it.
    _removeMenu();
    const std::function<void()> onDelete = m_params.onDelete;
    if (onDelete)
        onDelete();
}

} // namespace nolk
