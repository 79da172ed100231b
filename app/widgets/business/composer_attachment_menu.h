#pragma once

#include "app/widgets/business/attachment_menu_item.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

namespace nolk {

class NolkIconButton;
class ProviderContainer;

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

// A card of the menu: the elevated background, the overlay radius, the floating shadow.
class ComposerAttachmentSurfacePanel final : public QWidget {
    Q_OBJECT
public:
    ComposerAttachmentSurfacePanel(qreal width, qreal padding, QWidget *child,
                                   std::optional<qreal> maxHeight = std::nullopt, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The composer's plus button and the menu it opens above itself: File opens
// the file picker; Connectors opens the connector side panel, or the
// connectors page while no side panel is built.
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
    void setProviderContainer(ProviderContainer *container) { m_container = container; }

    bool isOpen() const { return m_open; }
    std::optional<ComposerAttachmentPanelId> openPanel() const { return m_openPanel; }
    NolkIconButton *button() const { return m_button; }
    // The open menu's card and its entries (tests).
    QWidget *menuPanel() const { return m_menuPanel; }
    QWidget *barrier() const { return m_barrier; }
    AttachmentMenuItem *fileItem() const { return m_fileItem; }
    AttachmentMenuItem *connectorsItem() const { return m_connectorsItem; }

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
    void manageConnectors();
    void applyButton();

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
};

} // namespace nolk
