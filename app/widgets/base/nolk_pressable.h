#pragma once

#include "app/widgets/base/nolk_semantics.h"

#include <QtWidgets/QWidget>

#include <functional>

namespace nolk {

// The one hover-and-press primitive under every clickable control of the
// kit. Subclasses draw themselves from (hovered, pressed); a click calls
// onPressed. Without an action or while disabled it is not interactive: it
// reacts to nothing, shows the arrow cursor and is announced as disabled.
class NolkPressable : public QWidget, public NolkSemanticsSource {
    Q_OBJECT
public:
    explicit NolkPressable(QWidget *parent = nullptr);

    void setOnPressed(std::function<void()> onPressed);
    bool hasOnPressed() const { return static_cast<bool>(m_onPressed); }
    // The control may be used (the kit's `enabled`, not QWidget's).
    void setUsable(bool usable);
    bool usable() const { return m_usable; }
    void setClickCursor(const QCursor &cursor);
    void setSemanticLabel(const QString &label);
    const QString &semanticLabel() const { return m_semanticLabel; }
    void setIsButton(bool isButton);
    // A role other than button or check box (a list's row).
    void setSemanticRole(std::optional<QAccessible::Role> role);
    void setSelectedState(std::optional<bool> selected);
    void setCheckedState(std::optional<bool> checked);
    // A control that opens a menu or panel: whether it is open (offers show menu).
    void setExpandedState(std::optional<bool> expanded);
    void setBusyState(bool busy);

    bool isInteractive() const { return m_usable && static_cast<bool>(m_onPressed); }
    // Hovered and interactive, as the drawing sees it.
    bool hovered() const { return m_hovered && isInteractive(); }
    bool pressed() const { return m_pressed; }

    NolkSemantics semantics() const override;
    // Press while interactive; a two-state control offers toggle as well, a
    // menu's opener show menu.
    QStringList semanticActions() const override;
    bool performSemanticAction(const QString &action) override;

protected:
    // Draws the control for the current state.
    virtual void paintControl(QPainter &painter, bool hovered, bool pressed) = 0;
    // Which part of the widget takes clicks (all of it unless a subclass says).
    virtual bool hitTest(const QPoint &) const { return true; }
    void refreshInteraction();
    // Drops a press without a click (a control whose press ends when the pointer leaves).
    void cancelPress();
    // The keyboard's focus ring on `box`, when the focus came from the keyboard.
    void paintFocusRing(QPainter &painter, const QRectF &box, qreal radius) const;
    // The action of a two-state control: onChanged with the opposite of the current value.
    void bindToggle(bool enabled, std::function<void(bool)> onChanged, std::function<bool()> currentValue);

    bool event(QEvent *event) override;
    // Space, Return and Enter press a control that has the keyboard focus.
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void setHovered(bool hovered);
    void setPressed(bool pressed);

    std::function<void()> m_onPressed;
    bool m_usable = true;
    QCursor m_cursor {Qt::PointingHandCursor};
    QString m_semanticLabel;
    bool m_isButton = true;
    std::optional<QAccessible::Role> m_role;
    std::optional<bool> m_selected;
    std::optional<bool> m_checked;
    std::optional<bool> m_expanded;
    bool m_busy = false;
    // What assistive technology was last told about being usable.
    bool m_announcedInteractive = false;
    // The usable state the control was last drawn for; a new action alone changes nothing drawn.
    bool m_drawnUsable = true;
    bool m_hovered = false;
    bool m_pressed = false;
    // A click gives the focus without a ring; Tab and the program's own moves show it.
    bool m_focusFromKeyboard = false;
};

// The kit's state opacity: unusable, pressed, hovered (where a control dims), else 1.
qreal nolkStateOpacity(bool unusable, bool pressed, bool hoverDims);

// Whether the focus `event` gave came from the keyboard (a click gives the
// focus without a ring); a window that comes back keeps what it showed, `was`.
bool nolkFocusFromKeyboard(const QFocusEvent &event, bool was);
// The keyboard's focus ring on `box`, within `widget`, for a widget that has
// the focus from the keyboard.
void nolkPaintFocusRing(QPainter &painter, const QWidget &widget, const QRectF &box, qreal radius);

// A scope that switches hover fills off for the controls below it.
class NolkHoverBackground final : public QWidget {
    Q_OBJECT
public:
    explicit NolkHoverBackground(bool enabled, QWidget *child = nullptr, QWidget *parent = nullptr);
    bool hoverEnabled() const { return m_enabled; }
    // The nearest scope's flag above the widget; true without a scope.
    static bool isEnabledOf(const QWidget *widget);

private:
    bool m_enabled;
};

} // namespace nolk
