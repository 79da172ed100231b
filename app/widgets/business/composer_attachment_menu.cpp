/*
 * Runs an add button and the menu that opens from it in the window's overlay layer. A press on the
 * button goes through toggle to show or dismiss; show builds a barrier and a row holding one card
 * with two entries, and dismiss takes both away again. Each entry's callback leads back into the
 * menu object, which closes the overlay and then picks files, or sets the navigation state and
 * then closes. The open flag and the open side panel are the shared state: a panel change while
 * open rebuilds the row, and the button's look is recomputed from the flags after they change.
 */
#include "app/widgets/business/composer_attachment_menu.h"

#include "app/generated/l10n/l10n.h"
#include "app/providers/app_providers.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/business/attachment_menu_item.h"
#include "runtime/state/provider_container.h"
#include "runtime/ui/overlay_layer.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

const QString kComposerMenuPlusIcon = u"assets/icons/nolk/plus.svg"_s;
const QString kComposerMenuPaperclipIcon = u"assets/icons/nolk/paperclip.svg"_s;
const QString kComposerMenuConnectorIcon = u"assets/icons/nolk/connector.svg"_s;
constexpr qreal kComposerMenuWindowInset = 4;
constexpr qreal kComposerMenuPanelPadding = 4;
// The card's margins and width, its painting and the anchor offset in buildOverlay all use this
// value, so the card stays aligned with the button only while they agree.
constexpr qreal kComposerMenuShadowRoom = 8;

// The menu's row of cards, bottom-aligned, that closes the menu on Escape.
class ComposerAttachmentMenuRow final : public QWidget {
public:
    ComposerAttachmentMenuRow(std::function<void()> onEscape, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_onEscape(std::move(onEscape))
    {
        setObjectName(u"chat-input-add-menu"_s);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape) {
            // The callback dismisses the menu, which takes this very row out of the overlay.
            // Running a local copy keeps the callable alive even if the row is destroyed
            // meanwhile, and nothing touches the row afterwards. The callback must not be empty,
            // as calling an empty std::function throws.
            const std::function<void()> escape = m_onEscape;
            escape();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> m_onEscape;
};

} // namespace

// Returns a signed x offset: zero or negative when the menu grows rightwards, zero or positive
// when it grows leftwards. Only the edge the menu grows towards is checked, so in a very narrow
// window the other edge can still be overrun.
qreal composerAttachmentMenuHorizontalShift(qreal buttonLeft, qreal buttonWidth, qreal overlayWidth, bool rightToLeft,
                                            bool connectorPanelOpen, qreal gap, qreal leftPadding, qreal rightPadding)
{
    const qreal menuWidth = ComposerAttachmentMenu::kMenuWidth
        + (connectorPanelOpen ? gap + ComposerAttachmentMenu::kConnectorPanelWidth : 0);
    if (!rightToLeft) {
        // With the button at 100, an overlay 300 wide and no side panel, right is 316 and the
        // limit 296, so the menu moves by -20.
        const qreal right = buttonLeft + menuWidth;
        const qreal limit = overlayWidth - rightPadding - kComposerMenuWindowInset;
        return right > limit ? limit - right : 0;
    }
    // Right to left, the menu's right edge sits on the button's right edge. A button at 100 that
    // is 32 wide gives left = 132 - 216 = -84; against a limit of 4 the shift is 88.
    const qreal left = buttonLeft + buttonWidth - menuWidth;
    const qreal limit = leftPadding + kComposerMenuWindowInset;
    return left < limit ? limit - left : 0;
}

qreal composerAttachmentMenuMaxPanelHeight(qreal windowHeight)
{
    // A window 800 high gives 400 here and 368 for the list; one 200 high gives 120 and 88.
    return std::max<qreal>(windowHeight / 2, 120);
}

qreal composerAttachmentMenuMaxListHeight(qreal windowHeight)
{
    return std::max<qreal>(composerAttachmentMenuMaxPanelHeight(windowHeight) - 32, 80);
}

// --- surface panel ---

ComposerAttachmentSurfacePanel::ComposerAttachmentSurfacePanel(qreal width, qreal padding, QWidget *child,
                                                               std::optional<qreal> maxHeight, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    const int pad = nolkPx(padding);
    const int room = nolkPx(kComposerMenuShadowRoom);
    layout->setContentsMargins(pad + room, pad + room, pad + room, pad + room);
    layout->addWidget(child);
    // The given width is that of the card; the shadow room is added on both sides, and likewise to
    // the maximum height below. Without it the margins above would eat into the content.
    setFixedWidth(nolkPx(width) + 2 * room);
    if (maxHeight)
        setMaximumHeight(nolkPx(*maxHeight) + 2 * room);
}

void ComposerAttachmentSurfacePanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NolkColors colors = nolk(this);
    const qreal room = kComposerMenuShadowRoom;
    const QRectF card = QRectF(rect()).adjusted(room, room, -room, -room);
    const qreal r = nolkShape(this).overlayDialog();
    // The floating shadow, soft rings below the card.
    for (int i = 4; i >= 1; --i) {
        QColor c = colors.textPrimary;
        c.setAlphaF(colors.brightness == Brightness::Dark ? 0.06 : 0.025);
        // Rings run from the widest, 8 beyond the card, to the narrowest at 2. Each is a
        // translucent filled shape, so the overlaps add up and the shadow is strongest next to the
        // card. Adding the same growth to the radius keeps the corners concentric.
        const qreal grow = room * i / 4;
        painter.setPen(Qt::NoPen);
        painter.setBrush(c);
        painter.drawRoundedRect(card.translated(0, 2).adjusted(-grow, -grow, grow, grow), r + grow, r + grow);
    }
    // Painted last so that the card lies over the middle of the rings; the pen is still off from
    // the loop.
    painter.setBrush(colors.backgroundElevated);
    painter.drawRoundedRect(card, r, r);
}

// --- menu ---

ComposerAttachmentMenu::ComposerAttachmentMenu(std::function<void()> onPickFiles, QWidget *parent)
    : QWidget(parent)
    , m_onPickFiles(std::move(onPickFiles))
    , m_button(new NolkIconButton(kComposerMenuPlusIcon, QString(), this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button);
    m_button->setObjectName(u"chat-input-add-button"_s);
    m_button->setSize(NolkControlSize::sm);
    m_button->setOnPressed([this] { toggle(); });
    m_button->setExpandedState(false);
    applyButton();
}

ComposerAttachmentMenu::~ComposerAttachmentMenu()
{
    removeOverlay();
}

bool ComposerAttachmentMenu::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        applyButton();
    // The row and barrier live in the overlay layer rather than under this widget, so they would
    // not disappear along with it by themselves.
    if (event->type() == QEvent::Hide && m_open)
        dismiss();
    return QWidget::event(event);
}

// Derives the button's whole state from the current flags, so it has to run after m_open or
// m_hasAttachments changes. Attachments keep the button selected while the menu is closed, but
// only an open menu makes it expanded.
void ComposerAttachmentMenu::applyButton()
{
    const QString label = S::of(this).composerAddMenuTrigger();
    m_button->setSemanticLabel(label);
    m_button->setToolTip(label);
    m_button->setSelected(m_open || m_hasAttachments);
    m_button->setExpandedState(m_open);
}

void ComposerAttachmentMenu::setHasAttachments(bool hasAttachments)
{
    if (m_hasAttachments == hasAttachments)
        return;
    m_hasAttachments = hasAttachments;
    applyButton();
}

void ComposerAttachmentMenu::toggle()
{
    if (m_open)
        dismiss();
    else
        show();
}

void ComposerAttachmentMenu::show()
{
    if (m_open)
        return;
    m_open = true;
    buildOverlay();
    applyButton();
    // The entry is null when no overlay layer was found and nothing was built. Focusing it puts
    // the keyboard inside the row, whose key handler closes the menu on Escape.
    if (m_fileItem)
        m_fileItem->setFocus(Qt::TabFocusReason);
}

void ComposerAttachmentMenu::dismiss()
{
    // Cleared directly instead of through setPanel, which would rebuild a row that is about to be
    // removed. The next show then starts without a side panel.
    m_openPanel.reset();
    removeOverlay();
}

void ComposerAttachmentMenu::removeOverlay()
{
    // Read before the removal, since the guarded pointers are cleared below. With nothing on
    // screen, as when a closed menu is destroyed, the button and the focus are left alone.
    const bool hadEntry = m_menuPanel || m_barrier;
    m_open = false;
    if (OverlayLayer *layer = OverlayLayer::of(this)) {
        if (m_menuPanel && layer->contains(m_menuPanel))
            layer->remove(m_menuPanel);
        if (m_barrier && layer->contains(m_barrier))
            layer->remove(m_barrier);
    }
    m_menuPanel.clear();
    m_barrier.clear();
    if (hadEntry) {
        applyButton();
        // The keyboard goes back to the control that opened the menu.
        if (m_button->isVisible())
            m_button->setFocus(Qt::OtherFocusReason);
    }
}

// Rebuilds at once rather than scheduling it; on a closed menu it does nothing, so a panel change
// there is merely stored.
void ComposerAttachmentMenu::markNeedsBuild()
{
    if (!m_open)
        return;
    buildOverlay();
    applyButton();
}

void ComposerAttachmentMenu::setPanel(std::optional<ComposerAttachmentPanelId> panel)
{
    // Hovering the file entry calls this each time, and without the check every hover would
    // replace the row under the pointer.
    if (m_openPanel == panel)
        return;
    m_openPanel = panel;
    markNeedsBuild();
}

void ComposerAttachmentMenu::onSelect(ComposerAttachmentActionId action)
{
    // The overlay is closed first, so its barrier is gone and focus is back on the button before
    // the picker callback runs. The callback is copied so that it outlives this object should the
    // call destroy it.
    dismiss();
    if (action == ComposerAttachmentActionId::file && m_onPickFiles) {
        const std::function<void()> pick = m_onPickFiles;
        pick();
    }
}

void ComposerAttachmentMenu::manageConnectors()
{
    if (m_container) {
        // Cleared before the navigation changes, so whatever reacts to the new section already
        // finds no app in focus. Without a container the entry just closes the menu.
        m_container->notifier(connectorFocusAppCodeProvider)->setState(std::nullopt);
        m_container->notifier(shellNavIdProvider)->setState(u"connectors"_s);
    }
    dismiss();
}

// Serves both the first opening and each rebuild. The barrier is created once and kept, while the
// row and its entries are made anew and the entry pointers move to the new ones.
void ComposerAttachmentMenu::buildOverlay()
{
    OverlayLayer *layer = OverlayLayer::of(this);
    if (!layer)
        return;
    // Remembered because m_menuPanel is overwritten below; the old row is removed only after its
    // replacement is in the layer, so a rebuild leaves no moment without a menu.
    const QPointer<QWidget> oldPanel = m_menuPanel;
    if (!m_barrier) {
        m_barrier = layer->insertBarrier(BarrierMode::Block, [this] { dismiss(); });
        m_barrier->setObjectName(u"chat-input-add-menu-barrier"_s);
        m_barrier->setAccessibleName(S::of(this).composerCloseAddMenu());
    }
    const S s = S::of(this);
    auto *row = new ComposerAttachmentMenuRow([this] { dismiss(); });
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(nolkPx(kMenuGap) - 2 * nolkPx(kComposerMenuShadowRoom));

    auto *items = new QWidget;
    auto *itemsLayout = new QVBoxLayout(items);
    itemsLayout->setContentsMargins(0, 0, 0, 0);
    itemsLayout->setSpacing(0);
    const bool connectorOpen = m_openPanel == ComposerAttachmentPanelId::connector;
    m_fileItem = new AttachmentMenuItem({.iconAsset = kComposerMenuPaperclipIcon,
                                         .label = s.composerAttachmentFile(),
                                         .onTap = [this] { onSelect(ComposerAttachmentActionId::file); },
                                         .hasSubmenu = false,
                                         .highlighted = false,
                                         .onHover = [this] { setPanel(std::nullopt); }});
    m_fileItem->setObjectName(u"chat-input-add-menu-file"_s);
    m_fileItem->setFocusPolicy(Qt::StrongFocus);
    // Until a connector side panel exists, Connectors leads to the connectors page.
    m_connectorsItem = new AttachmentMenuItem({.iconAsset = kComposerMenuConnectorIcon,
                                               .label = s.navConnectors(),
                                               .onTap = [this] { manageConnectors(); },
                                               .hasSubmenu = true,
                                               .highlighted = connectorOpen,
                                               .onHover = {}});
    m_connectorsItem->setObjectName(u"chat-input-add-menu-connectors"_s);
    m_connectorsItem->setFocusPolicy(Qt::StrongFocus);
    itemsLayout->addWidget(m_fileItem);
    itemsLayout->addWidget(m_connectorsItem);
    auto *menuCard = new ComposerAttachmentSurfacePanel(kMenuWidth, kComposerMenuPanelPadding, items);
    rowLayout->addWidget(menuCard, 0, Qt::AlignBottom);
    // Settles the row's size from its layout before it is handed over for anchoring.
    row->adjustSize();

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    qreal shift = 0;
    // The shift needs the button's position in window coordinates; for a hidden button it stays 0.
    if (QWidget *window = layer->window(); window && m_button->isVisible()) {
        const QPoint topLeft = m_button->mapTo(window, QPoint(0, 0));
        shift = composerAttachmentMenuHorizontalShift(topLeft.x(), m_button->width(), window->width(), rtl,
                                                      connectorOpen, nolkSpace(this).stackRelated());
    }
    const qreal room = kComposerMenuShadowRoom;
    OverlayAnchor anchor;
    anchor.anchor = m_button;
    // The menu's bottom-start corner on the button's top-start corner, 8 above it.
    anchor.anchorPoint = QPointF(rtl ? 1.0 : 0.0, 0.0);
    anchor.panelPoint = QPointF(rtl ? 1.0 : 0.0, 1.0);
    // The row is larger than its card by the shadow room, so the offset takes that room back. Left
    // to right with a shift of -20, x is -28, which puts the card's own edge 20 left of the
    // button's. Vertically -8 + 8 is 0: the row touches the button while the card ends 8 above it.
    anchor.offset = QPointF(shift + (rtl ? room : -room), -kMenuGap + room);
    layer->insertAnchored(row, anchor);
    m_menuPanel = row;
    if (oldPanel && layer->contains(oldPanel))
        layer->remove(oldPanel);
}

} // namespace nolk
