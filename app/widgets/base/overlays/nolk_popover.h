#pragma once

#include "app/theme/design_style/nolk_foundation.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/nolk_surface.h"

#include <QtCore/QList>
#include <QtCore/QPointer>

#include <chrono>
#include <functional>
#include <optional>

namespace nolk {

class NolkSpinner;
class OverlayLayer;
class Timer;

// Physical sides: Start aligns the left edges, End the right edges.
enum class NolkPopoverPlacement { bottomStart, bottomEnd, topStart, topEnd };

struct NolkPopoverAction {
    QString label;
    // Icon asset path.
    QString icon;
    // Absent: a plain command; true or false: a row of a choice list.
    std::optional<bool> selected;
    bool keepLeftToRight = false;
    bool choiceRow = false;
    std::function<void()> onSelected;
    bool destructive = false;
    bool enabled = true;
    bool loading = false;
    bool closeOnSelect = true;
};

// Opens and closes a popover from outside; tells only real changes.
class NolkPopoverController final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool isOpen() const { return m_open; }
    void open();
    void close();

Q_SIGNALS:
    void changed();

private:
    bool m_open = false;
};

// The panel height the placement assumes: the custom view's height (480
// without one) or the rows of a menu of `actionCount` actions, plus the gap.
qreal nolkPopoverEstimatedHeight(const NolkFoundation &foundation, bool customContent, int actionCount,
                                 std::optional<qreal> contentHeight);
// Flips a requested placement to the other vertical side when the panel fits
// there better; the horizontal side never changes.
NolkPopoverPlacement resolveNolkPopoverPlacement(NolkPopoverPlacement requested, qreal spaceAbove, qreal spaceBelow,
                                                 qreal estimatedHeight);

// One row of a popover menu.
class NolkPopoverItem final : public NolkPressable {
    Q_OBJECT
public:
    NolkPopoverItem(NolkPopoverAction action, std::function<void()> onChosen, QWidget *parent = nullptr);
    ~NolkPopoverItem() override;

    const NolkPopoverAction &action() const { return m_action; }
    bool tappable() const { return m_action.enabled && !m_action.loading; }
    bool isCommandRow() const { return !m_action.selected || !m_action.icon.isEmpty(); }
    QColor currentFill() const;
    qreal currentOpacity() const;
    // Where the parts sit in the current geometry.
    QRectF leadingRect() const;
    QRectF labelRect() const;
    QRectF trailingRect() const;
    bool laysOutLeftToRight() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    bool event(QEvent *event) override;

private:
    struct Parts {
        QRectF leading, label, trailing;
    };
    Parts layoutParts() const;
    NolkTextStyle labelStyle() const;

    NolkPopoverAction m_action;
    NolkSpinner *m_spinner = nullptr;
};

// The drop-down menu: an anchor that opens a floating panel of actions or
// of the caller's own view, by click, hover or controller.
class NolkPopover final : public QWidget {
    Q_OBJECT
public:
    // Given the close request, returns the view shown instead of the menu.
    using ContentBuilder = std::function<QWidget *(std::function<void()> close)>;

    explicit NolkPopover(QWidget *child, QWidget *parent = nullptr);
    ~NolkPopover() override;

    void setActions(QList<NolkPopoverAction> actions);
    void setContentBuilder(ContentBuilder builder);
    void setContentHeight(std::optional<qreal> height);
    void setMaxWidth(std::optional<qreal> width);
    void setMinWidth(qreal width);
    void setPlacement(NolkPopoverPlacement placement);
    void setController(NolkPopoverController *controller);
    void setOpenOnClick(bool on);
    void setOpenOnHover(bool on);
    void setHoverOpenDelay(std::chrono::milliseconds delay);
    void setHoverCloseDelay(std::chrono::milliseconds delay);
    void setSemanticLabel(std::optional<QString> label);

    QWidget *anchor() const { return m_child; }
    bool isOpen() const { return m_open; }
    bool hasMenu() const { return !m_contentBuilder && !m_actions.isEmpty(); }
    // The open panel, else none.
    QWidget *panel() const { return m_panel; }
    // The placement of the open panel (or the last one).
    NolkPopoverPlacement resolvedPlacement() const { return m_resolved; }
    qreal estimatedHeight() const;
    bool hoveringPanel() const { return m_hoveringPanel; }

    void showPanel();
    void removePanel(bool immediately = false);
    // Outside tap, a chosen action, the custom view's close: through the controller when it is open.
    void requestClose();

    // Closes every open popover of the engine.
    static void dismissAll();
    static QList<NolkPopover *> visiblePopovers();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void clickToggle();
    void scheduleOpen();
    void scheduleClose();
    void onHoverCloseTimeout();
    void syncController();
    QWidget *buildPanel();
    void insertPanel();
    void rebuildPanel();
    void choose(const NolkPopoverAction &action);
    void watchTaps(QWidget *widget);

    QPointer<QWidget> m_child;
    QList<NolkPopoverAction> m_actions;
    ContentBuilder m_contentBuilder;
    std::optional<qreal> m_contentHeight;
    std::optional<qreal> m_maxWidth;
    qreal m_minWidth = 156;
    NolkPopoverPlacement m_placement = NolkPopoverPlacement::bottomEnd;
    NolkPopoverPlacement m_resolved = NolkPopoverPlacement::bottomEnd;
    QPointer<NolkPopoverController> m_controller;
    QMetaObject::Connection m_controllerConnection;
    bool m_openOnClick = false;
    bool m_openOnHover = false;
    std::chrono::milliseconds m_hoverOpenDelay {80};
    std::chrono::milliseconds m_hoverCloseDelay {160};
    std::optional<QString> m_semanticLabel;

    Timer *m_openTimer;
    Timer *m_closeTimer;
    QPointer<OverlayLayer> m_layer;
    QPointer<QWidget> m_panel;
    QPointer<QWidget> m_barrier;
    bool m_open = false;
    bool m_hoveringPanel = false;
    bool m_rebuildScheduled = false;
    // An outside tap closed the panel in this press: the anchor's own tap must not reopen it.
    bool m_closedByThisPress = false;
    bool m_pressSuppressed = false;
};

} // namespace nolk
