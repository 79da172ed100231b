#pragma once

#include "app/services/connector/connector_models.h"
#include "app/widgets/business/composer/attachment_menu_item.h"
#include "app/widgets/business/connectors/conversation_connector_panel.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class ConnectorOAuthService;
class NolkIconButton;

enum class ComposerAttachmentPanelId { connector };
enum class ComposerAttachmentActionId { file };

// How far the menu moves sideways to stay 4 px inside the window: the menu
// opens at the button's start edge and is 216 wide, plus gap + 336 with the
// connector panel open. Coordinates are the overlay's.
qreal composerAttachmentMenuHorizontalShift(qreal buttonLeft, qreal buttonWidth, qreal overlayWidth, bool rightToLeft,
                                            bool connectorPanelOpen, qreal gap, qreal leftPadding = 0,
                                            qreal rightPadding = 0);
// Half the window height, at least 120; the connector list is 32 less, at least 80.
qreal composerAttachmentMenuMaxPanelHeight(qreal windowHeight);
qreal composerAttachmentMenuMaxListHeight(qreal windowHeight);

// A card of the menu: the elevated background, the overlay radius, the
// floating shadow in `room` around it (the widget is that much larger).
class ComposerAttachmentSurfacePanel final : public QWidget {
    Q_OBJECT
public:
    ComposerAttachmentSurfacePanel(qreal width, qreal padding, QWidget *child, QMarginsF room,
                                   std::optional<qreal> maxHeight = std::nullopt, QWidget *parent = nullptr);
    // The card without the room for its shadow.
    QRectF cardRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QMargins m_room;
};

// The composer's plus button and the menu it opens above itself: File opens
// the file picker; Connectors opens the side panel of connector apps, from
// which an app's details open on the connectors page or its authorisation
// runs in place. Dismissing the menu abandons a running authorisation.
class ComposerAttachmentMenu final : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kMenuWidth = 216;
    static constexpr qreal kConnectorPanelWidth = 336;
    static constexpr qreal kMenuGap = 8;

    explicit ComposerAttachmentMenu(std::function<void()> onPickFiles, QWidget *parent = nullptr);
    ~ComposerAttachmentMenu() override;

    void setHasAttachments(bool hasAttachments);
    // The state container the menu's connector catalogue and navigation live in.
    void setProviderContainer(ProviderContainer *container);

    bool isOpen() const { return m_open; }
    std::optional<ComposerAttachmentPanelId> openPanel() const { return m_openPanel; }
    NolkIconButton *button() const { return m_button; }
    // The open menu's card and its entries (tests).
    QWidget *menuPanel() const { return m_menuPanel; }
    QWidget *barrier() const { return m_barrier; }
    AttachmentMenuItem *fileItem() const { return m_fileItem; }
    AttachmentMenuItem *connectorsItem() const { return m_connectorsItem; }
    // The open side panel, else none.
    ConversationConnectorPanel *connectorPanel() const { return m_connectorPanel; }
    // The app whose authorisation runs from the menu, none otherwise.
    const std::optional<QString> &connectingAppCode() const { return m_connectingAppCode; }

    void toggle();
    void show();
    void dismiss();

protected:
    bool event(QEvent *event) override;

private:
    void removeOverlay();
    void markNeedsBuild();
    void buildOverlay();
    void setPanel(std::optional<ComposerAttachmentPanelId> panel);
    void onSelect(ComposerAttachmentActionId action);
    void openConnectorPanelFromItem();
    void openConnectorDetail(const ConnectorApp &app);
    void manageConnectors();
    void connectConnector(const ConnectorApp &app);
    void abandonConnect();
    [[nodiscard]] static QCoro::Task<> connectConnectorIn(QPointer<ComposerAttachmentMenu> self, ConnectorApp app);
    [[nodiscard]] static QCoro::Task<> askAfterIncompleteGrant(QPointer<ComposerAttachmentMenu> self, ConnectorApp app);
    ConversationConnectorPanelParams connectorPanelParams() const;
    void watchCatalogue();
    void applyButton();
    void showToast(const QString &text, bool danger = false);

    std::function<void()> m_onPickFiles;
    bool m_hasAttachments = false;
    ProviderContainer *m_container = nullptr;
    NolkIconButton *m_button;
    bool m_open = false;
    std::optional<ComposerAttachmentPanelId> m_openPanel;
    QPointer<QWidget> m_menuPanel;
    QPointer<QWidget> m_barrier;
    QPointer<AttachmentMenuItem> m_fileItem;
    QPointer<AttachmentMenuItem> m_connectorsItem;
    QPointer<ConversationConnectorPanel> m_connectorPanel;
    // Whether the overlay as built shows the side panel.
    bool m_builtWithPanel = false;
    std::optional<QString> m_connectingAppCode;
    // Raised by every start and abandonment, so that a late outcome is dropped.
    int m_connectAttempt = 0;
    std::shared_ptr<ConnectorOAuthService> m_runningOAuth;
    ProviderSubscription m_catalogueSubscription;
};

} // namespace nolk
