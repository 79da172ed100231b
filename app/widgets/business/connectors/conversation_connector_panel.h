#pragma once

#include "app/services/connector/connector_models.h"
#include "app/widgets/base/nolk_pressable.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QScrollArea;

namespace nolk {

class NolkButton;
class PressedOpacityFade;
class NolkSpinner;
class NolkText;

struct ConversationConnectorPanelParams {
    QList<ConnectorApp> apps;
    std::function<void(const ConnectorApp &)> onOpenDetail;
    std::function<void(const ConnectorApp &)> onConnect;
    std::function<void()> onManage;
    // The app whose authorisation runs, none while none does.
    std::optional<QString> connectingAppCode;
    qreal maxListHeight = 240;
    bool loading = false;
};

// A pressable that draws nothing itself and dims what it holds to 72 % while
// pressed, over `fade` (at once when zero).
class ConnectorPanelPressable final : public NolkPressable {
    Q_OBJECT
public:
    static constexpr qreal kPressedOpacity = 0.72;
    static constexpr std::chrono::milliseconds kConnectedRowFade {80};

    explicit ConnectorPanelPressable(std::chrono::milliseconds fade = {}, QWidget *parent = nullptr);
    qreal currentOpacity() const;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    bool event(QEvent *event) override;

private:
    PressedOpacityFade *m_fade = nullptr;
};

// One connector app of the composer's side panel: its icon, name and
// description, opening its details; an app not fully connected also offers
// its connect action, or a spinner while it is being connected.
class ConversationConnectorRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kActionColumnWidth = 56;
    static constexpr qreal kActionColumnHeight = 28;

    ConversationConnectorRow(ConnectorApp app, bool busy, std::function<void(const ConnectorApp &)> onOpenDetail,
                             std::function<void(const ConnectorApp &)> onConnect, QWidget *parent = nullptr);

    const ConnectorApp &app() const { return m_app; }
    bool busy() const { return m_busy; }
    bool hovered() const { return m_hovered; }
    // What opens the details: the whole row of a connected app, else its identity part.
    ConnectorPanelPressable *detailTarget() const { return m_detail; }
    // None for a connected app and while busy.
    NolkButton *connectButton() const { return m_connect; }
    NolkSpinner *spinner() const { return m_spinner; }
    // The connected app's status label in the action column, else none.
    NolkText *statusLabel() const { return m_status; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void applyMetrics();

    ConnectorApp m_app;
    bool m_busy;
    bool m_hovered = false;
    ConnectorPanelPressable *m_detail = nullptr;
    NolkButton *m_connect = nullptr;
    NolkSpinner *m_spinner = nullptr;
    NolkText *m_status = nullptr;
};

// The side panel of the composer's add menu: a heading with Manage, then a
// spinner while the catalogue loads, a note when it holds nothing, or one row
// per app in a list that scrolls past the maximum height.
class ConversationConnectorPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kLoadingBoxCap = 120;

    explicit ConversationConnectorPanel(ConversationConnectorPanelParams params, QWidget *parent = nullptr);

    void setParams(ConversationConnectorPanelParams params);
    const ConversationConnectorPanelParams &params() const { return m_params; }

    ConnectorPanelPressable *manageAction() const { return m_manage; }
    QList<ConversationConnectorRow *> rows() const { return m_rows; }
    ConversationConnectorRow *rowFor(const QString &code) const;
    // The loading box, else none.
    QWidget *loadingBox() const { return m_loadingBox; }
    NolkText *emptyNote() const { return m_empty; }
    QScrollArea *list() const { return m_list; }

protected:
    bool event(QEvent *event) override;

private:
    void rebuild();

    ConversationConnectorPanelParams m_params;
    QPointer<QWidget> m_body;
    ConnectorPanelPressable *m_manage = nullptr;
    NolkText *m_manageText = nullptr;
    NolkText *m_heading = nullptr;
    QList<ConversationConnectorRow *> m_rows;
    QWidget *m_loadingBox = nullptr;
    NolkText *m_empty = nullptr;
    QScrollArea *m_list = nullptr;
};

} // namespace nolk
