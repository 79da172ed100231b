#pragma once

#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/nolk_surface.h"

#include <QtCore/QPointer>

#include <chrono>
#include <functional>
#include <optional>

class QGraphicsOpacityEffect;

namespace nolk {

class NolkIcon;
class NolkText;
class NolkDisabledMenuItemHoverTip;
class Timer;

// The plain surface of a popup that hangs off the main navigation.
class NolkMainNavigationPopupPanel final : public NolkSurface {
    Q_OBJECT
public:
    NolkMainNavigationPopupPanel(const QList<QWidget *> &content, std::optional<qreal> width = std::nullopt,
                                 bool bordered = false, bool floating = false, QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;

private:
    void applyMetrics();
    std::optional<qreal> m_width;
};

struct NolkMainNavigationPopupMenuItemParams {
    QString label;
    std::function<void()> onTap;
    // Icon asset path.
    QString icon;
    // Shown instead of the icon (an avatar view).
    QWidget *avatar = nullptr;
    QWidget *trailing = nullptr;
    bool destructive = false;
    bool enabled = true;
    QString disabledReason;
};

// The pressable row visual of a menu item.
class NolkMainNavigationPopupMenuRow final : public NolkPressable {
    Q_OBJECT
public:
    NolkMainNavigationPopupMenuRow(const NolkMainNavigationPopupMenuItemParams &params, QWidget *parent = nullptr);

    bool itemEnabled() const { return m_enabled; }
    QColor currentFill() const;
    qreal currentOpacity() const;
    NolkIcon *icon() const { return m_icon; }
    NolkText *label() const { return m_label; }
    QWidget *leadingView() const { return m_leading; }

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void applyMetrics();
    void syncOpacity();

    bool m_enabled;
    bool m_destructive;
    QWidget *m_leading;
    NolkIcon *m_icon = nullptr;
    NolkText *m_label;
    QGraphicsOpacityEffect *m_opacity;
};

// A row of the popup: icon or avatar, label, optional trailing view; a
// disabled row explains itself in a hover tip.
class NolkMainNavigationPopupMenuItem final : public QWidget {
    Q_OBJECT
public:
    explicit NolkMainNavigationPopupMenuItem(NolkMainNavigationPopupMenuItemParams params, QWidget *parent = nullptr);

    // The label, then ", " and the trimmed reason when there is one.
    QString accessibleLabel() const;
    QString reason() const { return m_params.disabledReason.trimmed(); }
    NolkMainNavigationPopupMenuRow *row() const { return m_row; }
    // None unless the item is disabled with a reason.
    NolkDisabledMenuItemHoverTip *hoverTip() const { return m_tip; }

private:
    NolkMainNavigationPopupMenuItemParams m_params;
    NolkMainNavigationPopupMenuRow *m_row;
    NolkDisabledMenuItemHoverTip *m_tip = nullptr;
};

// A label and a value lined up with the item labels; numbers read left to right.
class NolkMainNavigationPopupStatRow final : public QWidget {
    Q_OBJECT
public:
    NolkMainNavigationPopupStatRow(QString label, QString value, QWidget *parent = nullptr);
    NolkText *labelText() const { return m_label; }
    NolkText *valueText() const { return m_value; }

protected:
    bool event(QEvent *event) override;

private:
    void rebuild();
    NolkText *m_label;
    NolkText *m_value;
    QWidget *m_row = nullptr;
};

// The chevron that turns over when its group is expanded.
class NolkMainNavigationPopupDisclosureIcon final : public QWidget {
    Q_OBJECT
public:
    explicit NolkMainNavigationPopupDisclosureIcon(bool expanded, QWidget *parent = nullptr);

    void setExpanded(bool expanded);
    bool expanded() const { return m_expanded; }
    // Half turns: 0 collapsed, 1 expanded, between while it turns.
    qreal turns() const { return m_turns; }

    static constexpr std::chrono::milliseconds kTurnDuration {180};

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void step();

    bool m_expanded;
    qreal m_turns;
    qreal m_from = 0;
    std::chrono::milliseconds m_startedAt {0};
    Timer *m_timer;
};

// Moves the keyboard focus `step` rows on, round the rows; from outside them to the first or the last.
void nolkFocusMenuRow(const QList<NolkPressable *> &rows, int step);

// A 1 px line between groups.
class NolkMainNavigationPopupDivider final : public QWidget {
    Q_OBJECT
public:
    explicit NolkMainNavigationPopupDivider(QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;

private:
    void applyMetrics();
};

} // namespace nolk
