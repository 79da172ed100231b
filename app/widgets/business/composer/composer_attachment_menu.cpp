/*
 * Shows the composer's add menu above its plus button: a card with a file entry and a connectors
 * entry, and beside it, on request, a connector panel. m_open and m_openPanel say what should be
 * visible; after a change markNeedsBuild either updates the cards in place or has buildOverlay
 * replace them. The cards live in the OverlayLayer, not inside this widget, so removeOverlay has
 * to take them away on closing and on destruction. Authorisation runs as a coroutine with a
 * QPointer and an attempt number, so a result that arrives after the menu was dismissed is
 * dropped. A catalogue subscription, opened by show, keeps the panel current.
 */
#include "app/widgets/business/composer/composer_attachment_menu.h"

#include "app/generated/l10n/l10n.h"
#include "app/providers/app_providers.h"
#include "app/providers/connector_providers.h"
#include "app/services/connector/connector_oauth_service.h"
#include "app/theme/nolk_shadow_painter.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/composer/attachment_menu_item.h"
#include "app/widgets/business/connectors/connector_incomplete_permissions_dialog.h"
#include "runtime/async/spawn.h"
#include "runtime/state/provider_container.h"
#include "runtime/ui/overlay_layer.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

const QString kComposerMenuPlusIcon = u"assets/icons/nolk/plus.svg"_s;
const QString kComposerMenuPaperclipIcon = u"assets/icons/nolk/paperclip.svg"_s;
const QString kComposerMenuConnectorIcon = u"assets/icons/nolk/connector.svg"_s;
// Distance the cards keep from the window's edge, added to the padding the caller passes.
constexpr qreal kComposerMenuWindowInset = 4;
constexpr qreal kComposerMenuPanelPadding = 4;
// Margin around a card inside its own widget; the shadow is painted there and would be cut off at
// the widget's edge without it.
constexpr qreal kComposerMenuShadowRoom = 8;
constexpr qreal kComposerConnectorPanelPadding = 16;
constexpr QStringView kComposerMenuTag = u"ComposerAttachmentMenu";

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
            // Called from a copy: the callback removes this row from the overlay, and m_onEscape
            // could go with it during the call.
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

// Tells how far the menu must move sideways to stay in the window, 0 if it fits. Left to right it
// starts at the button's left edge: at 600, 240 wide, in an overlay of 800 without right padding,
// it would end at 840; the limit is 796, so the shift is -44. Right to left it ends at the
// button's right edge, and the shift is positive.
qreal composerAttachmentMenuHorizontalShift(qreal buttonLeft, qreal buttonWidth, qreal overlayWidth, bool rightToLeft,
                                            bool connectorPanelOpen, qreal gap, qreal leftPadding, qreal rightPadding)
{
    // The open side panel counts towards the width, so opening it can move a menu that fitted
    // before.
    const qreal menuWidth = ComposerAttachmentMenu::kMenuWidth
        + (connectorPanelOpen ? gap + ComposerAttachmentMenu::kConnectorPanelWidth : 0);
    if (!rightToLeft) {
        const qreal right = buttonLeft + menuWidth;
        const qreal limit = overlayWidth - rightPadding - kComposerMenuWindowInset;
        return right > limit ? limit - right : 0;
    }
    const qreal left = buttonLeft + buttonWidth - menuWidth;
    const qreal limit = leftPadding + kComposerMenuWindowInset;
    return left < limit ? limit - left : 0;
}

// Half the window, but at least 120: a height of 700 gives 350, and 200 gives 120.
qreal composerAttachmentMenuMaxPanelHeight(qreal windowHeight)
{
    return std::max<qreal>(windowHeight / 2, 120);
}

// Stays 32 below the panel's limit: a window of 700 gives 318, and one of 200 gives 88.
qreal composerAttachmentMenuMaxListHeight(qreal windowHeight)
{
    return std::max<qreal>(composerAttachmentMenuMaxPanelHeight(windowHeight) - 32, 80);
}

// --- surface panel ---

ComposerAttachmentSurfacePanel::ComposerAttachmentSurfacePanel(qreal width, qreal padding, QWidget *child,
                                                               QMarginsF room, std::optional<qreal> maxHeight,
                                                               QWidget *parent)
    : QWidget(parent)
    , m_room(nolkPx(room.left()), nolkPx(room.top()), nolkPx(room.right()), nolkPx(room.bottom()))
{
    auto *layout = new QVBoxLayout(this);
    const int pad = nolkPx(padding);
    // The content keeps clear of both the shadow room and the padding: 8 and 4 put it 12 from the
    // widget's edge.
    layout->setContentsMargins(m_room + QMargins(pad, pad, pad, pad));
    layout->addWidget(child);
    // The width passed in is that of the painted card, so the shadow room on both sides comes on
    // top. The height limit below is treated the same way.
    setFixedWidth(nolkPx(width) + m_room.left() + m_room.right());
    if (maxHeight)
        setMaximumHeight(nolkPx(*maxHeight) + m_room.top() + m_room.bottom());
}

QRectF ComposerAttachmentSurfacePanel::cardRect() const
{
    return QRectF(rect().marginsRemoved(m_room));
}

void ComposerAttachmentSurfacePanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    const qreal r = nolkShape(this).overlayDialog();
    // The shadow goes first, so the card covers the part of it that lies underneath.
    NolkShadowPainter::paint(painter, card, r, nolkEffects(this).floating);
    painter.setPen(Qt::NoPen);
    painter.setBrush(nolk(this).backgroundElevated);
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
    // The button was created with an empty label; this gives it the translated one.
    applyButton();
}

// The cards are not children of this widget and their callbacks hold a plain this, so they have to
// leave the overlay before the menu is gone.
ComposerAttachmentMenu::~ComposerAttachmentMenu()
{
    abandonConnect();
    removeOverlay();
}

void ComposerAttachmentMenu::setProviderContainer(ProviderContainer *container)
{
    if (m_container == container)
        return;
    // The subscription belongs to the old container, so it is closed before the switch; show
    // subscribes to the new one.
    m_catalogueSubscription.close();
    m_container = container;
}

bool ComposerAttachmentMenu::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        applyButton();
    // Hiding this widget does not hide the cards in the overlay, so the menu is closed with it.
    if (event->type() == QEvent::Hide && m_open)
        dismiss();
    return QWidget::event(event);
}

void ComposerAttachmentMenu::applyButton()
{
    const QString label = S::of(this).composerAddMenuTrigger();
    m_button->setSemanticLabel(label);
    m_button->setToolTip(label);
    // Attached files keep the button selected after the menu has closed, while the expanded state
    // follows the menu alone.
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
    // Set first, because applyButton reads it for the button's look and markNeedsBuild does
    // nothing without it.
    m_open = true;
    watchCatalogue();
    buildOverlay();
    applyButton();
    // The row hears Escape only while the keyboard is on something inside it, so the first entry
    // takes the focus.
    if (m_fileItem)
        m_fileItem->setFocus(Qt::TabFocusReason);
}

// Closes the menu completely: a running authorisation is cancelled and the chosen side panel
// forgotten, so the next opening starts with the menu card alone.
void ComposerAttachmentMenu::dismiss()
{
    abandonConnect();
    m_openPanel.reset();
    removeOverlay();
}

void ComposerAttachmentMenu::removeOverlay()
{
    // Read before the pointers are cleared. A call with nothing on screen must not pull the
    // keyboard over to the button.
    const bool hadEntry = m_menuPanel || m_barrier;
    m_open = false;
    // The layer may be missing, and it may have dropped an entry already, so both are checked; the
    // pointers below are cleared either way.
    if (OverlayLayer *layer = OverlayLayer::of(this)) {
        if (m_menuPanel && layer->contains(m_menuPanel))
            layer->remove(m_menuPanel);
        if (m_barrier && layer->contains(m_barrier))
            layer->remove(m_barrier);
    }
    m_menuPanel.clear();
    m_barrier.clear();
    m_connectorPanel.clear();
    m_catalogueSubscription.close();
    if (hadEntry) {
        applyButton();
        // The keyboard goes back to the control that opened the menu.
        if (m_button->isVisible())
            m_button->setFocus(Qt::OtherFocusReason);
    }
}

// To be called after a change to m_openPanel or m_connectingAppCode. It compares the wanted cards
// with those last built and rebuilds only when the side panel has to come or go; a closed menu is
// left alone.
void ComposerAttachmentMenu::markNeedsBuild()
{
    if (!m_open)
        return;
    const bool connectorOpen = m_openPanel == ComposerAttachmentPanelId::connector;
    if (m_menuPanel && connectorOpen == m_builtWithPanel) {
        // The same cards: what they show changes in place and the keyboard stays where it is.
        if (m_connectorsItem)
            m_connectorsItem->setHighlighted(connectorOpen);
        if (m_connectorPanel)
            m_connectorPanel->setParams(connectorPanelParams());
    } else {
        buildOverlay();
    }
    applyButton();
}

void ComposerAttachmentMenu::watchCatalogue()
{
    // An active subscription is kept, so the panel is not updated twice for one change.
    if (!m_container || m_catalogueSubscription.isActive())
        return;
    // The callback ignores the values it is given, because connectorPanelParams reads the provider
    // itself. It captures a plain this, which relies on removeOverlay closing the subscription,
    // also on destruction.
    m_catalogueSubscription
        = m_container->listen(connectorAppsProvider,
                              [this](const AsyncValue<QList<ConnectorApp>> &, const AsyncValue<QList<ConnectorApp>> &) {
                                  if (m_connectorPanel)
                                      m_connectorPanel->setParams(connectorPanelParams());
                              });
}

ConversationConnectorPanelParams ComposerAttachmentMenu::connectorPanelParams() const
{
    ConversationConnectorPanelParams params;
    if (m_container) {
        const AsyncValue<QList<ConnectorApp>> catalogue = m_container->read(connectorAppsProvider);
        // Loading shows only while there is no list yet; a reload keeps the earlier list on
        // screen.
        params.loading = catalogue.isLoading() && !catalogue.hasValue();
        // A failed load shows as an empty list.
        params.apps = catalogue.value().value_or(QList<ConnectorApp>());
    }
    // The panel keeps these callbacks and lives in the overlay, so each one first checks that the
    // menu still exists. The cast is needed because they call methods that change it.
    const QPointer<ComposerAttachmentMenu> self(const_cast<ComposerAttachmentMenu *>(this));
    params.onOpenDetail = [self](const ConnectorApp &app) {
        if (self)
            self->openConnectorDetail(app);
    };
    params.onConnect = [self](const ConnectorApp &app) {
        if (self)
            self->connectConnector(app);
    };
    params.onManage = [self] {
        if (self)
            self->manageConnectors();
    };
    params.connectingAppCode = m_connectingAppCode;
    const QWidget *window = this->window();
    params.maxListHeight = composerAttachmentMenuMaxListHeight(window ? window->height() : 0);
    return params;
}

void ComposerAttachmentMenu::setPanel(std::optional<ComposerAttachmentPanelId> panel)
{
    // Hovering can ask for the same panel again and again; repeats end here without touching the
    // cards.
    if (m_openPanel == panel)
        return;
    m_openPanel = panel;
    markNeedsBuild();
}

void ComposerAttachmentMenu::onSelect(ComposerAttachmentActionId action)
{
    // The menu is gone before the file picker opens.
    dismiss();
    if (action == ComposerAttachmentActionId::file && m_onPickFiles) {
        // The callback runs from a copy, so it stays whole even if it leads to the end of this
        // menu.
        const std::function<void()> pick = m_onPickFiles;
        pick();
    }
}

void ComposerAttachmentMenu::openConnectorPanelFromItem()
{
    // The entries take the keyboard only from the keyboard: holding it, the
    // entry was activated from the keyboard, and the panel's first control takes it.
    const bool fromKeyboard = m_connectorsItem && m_connectorsItem->hasFocus();
    // Opening the panel rebuilds the cards and replaces m_connectorsItem, so the focus had to be
    // read before this call.
    setPanel(ComposerAttachmentPanelId::connector);
    if (fromKeyboard && m_connectorPanel && m_connectorPanel->manageAction())
        m_connectorPanel->manageAction()->setFocus(Qt::TabFocusReason);
}

void ComposerAttachmentMenu::openConnectorDetail(const ConnectorApp &app)
{
    if (m_container) {
        // The connector is chosen before the navigation changes, so the connectors page finds it
        // when it comes up.
        m_container->notifier(connectorFocusAppCodeProvider)->setState(app.code);
        m_container->notifier(shellNavIdProvider)->setState(u"connectors"_s);
    }
    // Last, because app may refer to data of the panel that is removed here.
    dismiss();
}

void ComposerAttachmentMenu::manageConnectors()
{
    if (m_container) {
        // Clears a connector left from an earlier openConnectorDetail, so the page opens without
        // one singled out.
        m_container->notifier(connectorFocusAppCodeProvider)->setState(std::nullopt);
        m_container->notifier(shellNavIdProvider)->setState(u"connectors"_s);
    }
    dismiss();
}

void ComposerAttachmentMenu::abandonConnect()
{
    // Makes a waiting connectConnectorIn out of date before the cancel: one that started as
    // attempt 3 finds 4 and stops, even if cancelling resumes it at once.
    ++m_connectAttempt;
    // The service is moved out of the member first, so code set off by cancel() already finds
    // m_runningOAuth empty.
    if (const std::shared_ptr<ConnectorOAuthService> running = std::move(m_runningOAuth))
        running->cancel();
    m_runningOAuth.reset();
    m_connectingAppCode.reset();
}

void ComposerAttachmentMenu::showToast(const QString &text, bool danger)
{
    NolkToastOptions options;
    if (danger)
        options.tone = NolkTone::danger;
    showNolkToast(this, text, std::move(options));
}

void ComposerAttachmentMenu::connectConnector(const ConnectorApp &app)
{
    // A connector that needs no authorisation has nothing to connect, so its detail page opens
    // instead.
    if (!app.needsAuthorization()) {
        openConnectorDetail(app);
        return;
    }
    // One authorisation from the menu at a time.
    if (m_connectingAppCode)
        return;
    // Without a provider no authorisation can be asked for; the user sees the same toast as after
    // a failed one.
    if (app.provider.trimmed().isEmpty()) {
        showToast(S::of(this).chatConnectorAuthorizeFailedToast(), true);
        return;
    }
    if (!m_container)
        return;
    // The coroutine outlives this call, so it gets its own copy of app and a QPointer in place of
    // this.
    spawn(kComposerMenuTag, u"connect "_s + app.code, connectConnectorIn(QPointer<ComposerAttachmentMenu>(this), app));
}

// A QCoro task runs at once up to its first co_await, so that part still relies on the checks in
// connectConnector: the menu and its container exist.
QCoro::Task<> ComposerAttachmentMenu::connectConnectorIn(QPointer<ComposerAttachmentMenu> self, ConnectorApp app)
{
    const int attempt = ++self->m_connectAttempt;
    // The local pointer keeps the service alive through the wait, even after abandonConnect has
    // let go of the member.
    const std::shared_ptr<ConnectorOAuthService> service = self->m_container->read(connectorOAuthServiceProvider);
    self->m_runningOAuth = service;
    self->m_connectingAppCode = app.code;
    // On a second try after the dialog the menu is closed: markNeedsBuild then does nothing, and
    // the panel choice waits for the next opening.
    self->m_openPanel = ComposerAttachmentPanelId::connector;
    self->markNeedsBuild();
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<ConnectorOAuthOutcome> authorize = service->authorize(app.code, app.provider.trimmed());
    const ConnectorOAuthOutcome outcome = co_await std::move(authorize);
    // Ends here if the menu is gone or a later attempt or a dismissal has raised the number; the
    // members then no longer belong to this run.
    if (!self || self->m_connectAttempt != attempt)
        co_return;
    // Cleared before the outcome is handled, so the rebuilt panel shows no connector in progress
    // and another attempt can start.
    self->m_runningOAuth.reset();
    self->m_connectingAppCode.reset();
    ProviderContainer *container = self->m_container;
    ConnectorAppsNotifier *catalogue = container ? container->notifier(connectorAppsProvider) : nullptr;
    const std::optional<QString> accountId = outcome.status ? outcome.status->accountId : std::optional<QString>();
    const S s = S::of(self);
    switch (outcome.kind) {
    case ConnectorOAuthOutcomeKind::success:
        // The result is entered in the catalogue first, so the update that follows already shows
        // it; the refresh runs on its own afterwards.
        if (catalogue)
            catalogue->applyAuthorized(app.code, accountId);
        self->markNeedsBuild();
        self->showToast(s.composerConnectSuccessToast());
        if (catalogue)
            spawn(kComposerMenuTag, u"catalogue refresh"_s, catalogue->refreshQuietly());
        break;
    // The user called it off, so the progress mark goes away without a toast.
    case ConnectorOAuthOutcomeKind::canceled: self->markNeedsBuild(); break;
    case ConnectorOAuthOutcomeKind::incompletePermissions:
        if (catalogue) {
            catalogue->applyPartial(app.code, accountId);
            spawn(kComposerMenuTag, u"catalogue refresh"_s, catalogue->refreshQuietly());
        }
        self->markNeedsBuild();
        // The menu closes for the question.
        self->m_openPanel.reset();
        // The attempt is already over, so the overlay alone is removed; dismiss would also go
        // through abandonConnect.
        self->removeOverlay();
        spawn(kComposerMenuTag, u"incomplete grant"_s, askAfterIncompleteGrant(self, app));
        break;
    case ConnectorOAuthOutcomeKind::failure:
        self->markNeedsBuild();
        self->showToast(s.chatConnectorAuthorizeFailedToast(), true);
        break;
    }
}

QCoro::Task<> ComposerAttachmentMenu::askAfterIncompleteGrant(QPointer<ComposerAttachmentMenu> self, ConnectorApp app)
{
    // The dialog belongs to the window, as the menu's own cards have just been removed.
    QCoro::Task<std::optional<bool>> ask = showConnectorIncompletePermissionsDialog(self->window());
    const std::optional<bool> answer = co_await std::move(ask);
    if (!self)
        co_return;
    // Closing the dialog without an answer is treated like a no.
    if (answer != true) {
        self->showToast(S::of(self).connectorCancelledTitle());
        co_return;
    }
    // Again with the catalogue's entry as it is now.
    ConnectorApp current = app;
    if (self->m_container) {
        // applyPartial or the refresh may have changed the entry while the dialog was open. If the
        // code is no longer listed, the earlier copy is used.
        const AsyncValue<QList<ConnectorApp>> catalogue = self->m_container->read(connectorAppsProvider);
        for (const ConnectorApp &entry : catalogue.value().value_or(QList<ConnectorApp>())) {
            if (entry.code == app.code) {
                current = entry;
                break;
            }
        }
    }
    // Passes through all the checks again: an entry that meanwhile needs no authorisation opens
    // its detail page.
    self->connectConnector(current);
}

// Builds a complete new row while the old one is still in place, then moves the focus across and
// removes the old row at the end.
void ComposerAttachmentMenu::buildOverlay()
{
    OverlayLayer *layer = OverlayLayer::of(this);
    if (!layer)
        return;
    const QPointer<QWidget> oldPanel = m_menuPanel;
    // The control with the keyboard in the old cards has its twin take it in the new ones.
    QString focusedName;
    // Twins are matched by object name, so the names have to stay the same from build to build; a
    // control without a name does not get its focus back.
    if (QWidget *focused = QApplication::focusWidget(); focused && oldPanel && oldPanel->isAncestorOf(focused))
        focusedName = focused->objectName();
    // Made once and kept through rebuilds, so only the cards are exchanged when the side panel
    // comes or goes.
    if (!m_barrier) {
        m_barrier = layer->insertBarrier(BarrierMode::Block, [this] { dismiss(); });
        m_barrier->setObjectName(u"chat-input-add-menu-barrier"_s);
        m_barrier->setAccessibleName(S::of(this).composerCloseAddMenu());
    }
    const S s = S::of(this);
    auto *row = new ComposerAttachmentMenuRow([this] { dismiss(); });
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    // The cards' shadow rooms meet in the gap between them, half of it each.
    rowLayout->setSpacing(0);

    auto *items = new QWidget;
    auto *itemsLayout = new QVBoxLayout(items);
    itemsLayout->setContentsMargins(0, 0, 0, 0);
    itemsLayout->setSpacing(0);
    const bool connectorOpen = m_openPanel == ComposerAttachmentPanelId::connector;
    // Pointing at this entry closes the side panel, and pointing at the connectors entry opens it.
    m_fileItem = new AttachmentMenuItem({.iconAsset = kComposerMenuPaperclipIcon,
                                         .label = s.composerAttachmentFile(),
                                         .onTap = [this] { onSelect(ComposerAttachmentActionId::file); },
                                         .hasSubmenu = false,
                                         .highlighted = false,
                                         .onHover = [this] { setPanel(std::nullopt); }});
    m_fileItem->setObjectName(u"chat-input-add-menu-file"_s);
    // Focus by Tab alone means a click leaves it elsewhere, which is how
    // openConnectorPanelFromItem tells the keyboard from the mouse.
    m_fileItem->setFocusPolicy(Qt::TabFocus);
    m_connectorsItem = new AttachmentMenuItem({.iconAsset = kComposerMenuConnectorIcon,
                                               .label = s.navConnectors(),
                                               .onTap = [this] { openConnectorPanelFromItem(); },
                                               .hasSubmenu = true,
                                               .highlighted = connectorOpen,
                                               .onHover = [this] { setPanel(ComposerAttachmentPanelId::connector); }});
    m_connectorsItem->setObjectName(u"chat-input-add-menu-connectors"_s);
    m_connectorsItem->setFocusPolicy(Qt::TabFocus);
    itemsLayout->addWidget(m_fileItem);
    itemsLayout->addWidget(m_connectorsItem);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const qreal room = kComposerMenuShadowRoom;
    // With a gap of 8 the sides that face each other have 4 of room each, so the painted cards
    // stand 8 apart.
    const qreal halfGap = kMenuGap / 2;
    // The start card is the menu: its end side faces the side panel.
    const QMarginsF startRoom = rtl ? QMarginsF(halfGap, room, room, room) : QMarginsF(room, room, halfGap, room);
    const QMarginsF endRoom = rtl ? QMarginsF(room, room, halfGap, room) : QMarginsF(halfGap, room, room, room);
    auto *menuCard = new ComposerAttachmentSurfacePanel(kMenuWidth, kComposerMenuPanelPadding, items,
                                                        connectorOpen ? startRoom : QMarginsF(room, room, room, room));
    rowLayout->addWidget(menuCard, 0, Qt::AlignBottom);
    // The old panel is still on screen at this point, but updates must no longer go to it.
    m_connectorPanel.clear();
    // Remembered for markNeedsBuild, which compares it with the wanted state.
    m_builtWithPanel = connectorOpen;
    if (connectorOpen) {
        const qreal maxPanel = composerAttachmentMenuMaxPanelHeight(layer->window() ? layer->window()->height() : 0);
        m_connectorPanel = new ConversationConnectorPanel(connectorPanelParams());
        auto *panelCard = new ComposerAttachmentSurfacePanel(kConnectorPanelWidth, kComposerConnectorPanelPadding,
                                                             m_connectorPanel, endRoom, maxPanel);
        rowLayout->addWidget(panelCard, 0, Qt::AlignBottom);
    }
    // Gives the row its final size before it is placed by its corner.
    row->adjustSize();

    qreal shift = 0;
    // Without a window or a visible button there is no position to measure, and the row stays
    // unshifted.
    if (QWidget *window = layer->window(); window && m_button->isVisible()) {
        const QPoint topLeft = m_button->mapTo(window, QPoint(0, 0));
        shift = composerAttachmentMenuHorizontalShift(topLeft.x(), m_button->width(), window->width(), rtl,
                                                      connectorOpen, nolkSpace(this).stackRelated());
    }
    OverlayAnchor anchor;
    anchor.anchor = m_button;
    // The menu's bottom-start corner on the button's top-start corner, 8 above it.
    anchor.anchorPoint = QPointF(rtl ? 1.0 : 0.0, 0.0);
    anchor.panelPoint = QPointF(rtl ? 1.0 : 0.0, 1.0);
    // The row is larger than the card by the shadow room, so the offset takes it back out: the
    // card's edge, not the shadow's, lines up with the button. Left to right a shift of -44 and a
    // room of 8 give -52. Vertically, a gap of 8 and a room of 8 give 0: the row touches the
    // button and the card ends 8 above it.
    anchor.offset = QPointF(shift + (rtl ? room : -room), -kMenuGap + room);
    layer->insertAnchored(row, anchor);
    m_menuPanel = row;
    if (!focusedName.isEmpty()) {
        // No twin is found when the focused control sat in a side panel that is now closed.
        if (auto *twin = row->findChild<QWidget *>(focusedName))
            twin->setFocus(Qt::OtherFocusReason);
    }
    // Removed only after the focus has moved, so the keyboard does not go away with the old cards.
    if (oldPanel && layer->contains(oldPanel))
        layer->remove(oldPanel);
}

} // namespace nolk
