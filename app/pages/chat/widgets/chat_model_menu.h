#pragma once

#include "app/models/chat/chat_model_catalog.h"
#include "app/theme/design_style/nolk_theme_types.h"
#include "app/widgets/base/nolk_pressable.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace nolk {

class NolkIcon;
class NolkSpinner;
class NolkSurface;
class NolkText;
class S;

// The badge of a locked option's plan: "Plus and up", "Pro and up", "Max only"; none for another plan.
std::optional<QString> chatModelPlanBadgeLabel(const S &strings, const QString &minPlan);

// The plan mark of a locked model, coloured by the plan.
class ChatModelPlanBadge final : public QWidget {
    Q_OBJECT
public:
    ChatModelPlanBadge(const QString &planCode, const QString &label, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    const QString &label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_plan;
    QString m_label;
};

// One model row: the check of the selected one, its label and description, and the plan badge when locked.
class ChatModelMenuOption final : public NolkPressable {
    Q_OBJECT
public:
    ChatModelMenuOption(const ChatModelOption &option, bool selected, bool divider, std::function<void()> onTap,
                        QWidget *parent = nullptr);

    const ChatModelOption &option() const { return m_option; }
    bool isSelected() const { return m_selected; }
    ChatModelPlanBadge *badge() const { return m_badge; }
    QSize sizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;

private:
    ChatModelOption m_option;
    bool m_selected;
    bool m_divider;
    NolkText *m_label = nullptr;
    NolkText *m_description = nullptr;
    ChatModelPlanBadge *m_badge = nullptr;
};

// The menu over the whole window: a scrim that closes it and the panel of options under the title.
class ChatModelMenuOverlay final : public QWidget {
    Q_OBJECT
public:
    struct Params {
        Qt::LayoutDirection direction = Qt::LeftToRight;
        int start = 20;
        int top = 60;
        int width = 300;
        int maxHeight = 120;
        QList<ChatModelOption> options;
        QString selectedModelId;
        std::function<void()> onDismiss;
        std::function<void()> onManage;
        std::function<void(const QString &modelId)> onSelect;
    };

    explicit ChatModelMenuOverlay(Params params, QWidget *parent = nullptr);

    // Rounded and clipped, over its shadow.
    NolkSurface *panel() const { return m_panel; }
    NolkShadowList panelShadow() const;
    QList<ChatModelMenuOption *> optionRows() const;
    const Params &params() const { return m_params; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void placePanel();

    Params m_params;
    NolkSurface *m_panel = nullptr;
};

// Opens and closes the model menu under the title; one per chat page.
class ChatModelMenuController final {
public:
    ChatModelMenuController(std::function<QWidget *()> anchor, std::function<bool()> isMounted,
                            std::function<void(bool open)> onOpenChanged);
    ~ChatModelMenuController();

    void toggle(QWidget *context, const QList<ChatModelOption> &options, std::function<void()> onManage,
                std::function<void(const QString &)> onSelect, const QString &selectedModelId);
    void show(QWidget *context, const QList<ChatModelOption> &options, std::function<void()> onManage,
              std::function<void(const QString &)> onSelect, const QString &selectedModelId);
    void remove(bool notify = true);
    void dispose() { remove(false); }

    bool isOpen() const { return m_open; }
    ChatModelMenuOverlay *overlay() const { return m_entry.data(); }

private:
    std::function<QWidget *()> m_anchor;
    std::function<bool()> m_isMounted;
    std::function<void(bool)> m_onOpenChanged;
    QPointer<ChatModelMenuOverlay> m_entry;
    bool m_open = false;
};

// The title bar's model button: the label and a chevron that turns while the menu is open.
class ChatAppBarTitle final : public NolkPressable {
    Q_OBJECT
public:
    explicit ChatAppBarTitle(QWidget *parent = nullptr);

    void setState(const QString &label, bool enabled, bool modelsLoading, bool menuOpen, std::function<void()> onTap);
    NolkText *labelText() const { return m_label; }
    NolkSpinner *loadingSpinner() const { return m_spinner; }
    bool isMenuOpen() const { return m_open; }
    qreal chevronTurn() const { return m_turn; }
    QSize sizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    void changeEvent(QEvent *event) override;

private:
    void applyTooltip();

    NolkText *m_label;
    NolkSpinner *m_spinner;
    QVariantAnimation *m_turnAnimation;
    bool m_enabled = false;
    bool m_open = false;
    qreal m_turn = 0;
};

} // namespace nolk
