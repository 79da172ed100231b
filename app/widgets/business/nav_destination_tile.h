#pragma once

#include "app/widgets/base/nolk_pressable.h"

#include <QtCore/QPointer>
#include <QtCore/QString>

#include <memory>
#include <optional>

class QFont;

namespace nolk {

class Timer;

// A place of the shell's sidebar: the navigation id it selects, its label and
// icon (an asset path, or "icon:" and a key).
struct NavDestination {
    QString id;
    QString label;
    QString icon;

    friend bool operator==(const NavDestination &, const NavDestination &) = default;
};

// Lets the keyboard reach a pressable: it takes focus by Tab and Enter,
// Return or Space press it.
void nolkEnableKeyboardPress(NolkPressable *pressable);

// The count pill of a destination: an 18 circle, or a pill as wide as its
// text and two small spaces. Keyed "nav-numeric-badge".
class NavNumericBadge final : public QWidget, public NolkSemanticsSource {
    Q_OBJECT
public:
    NavNumericBadge(QString text, QString semanticLabel, QWidget *parent = nullptr);

    void setBadge(const QString &text, const QString &semanticLabel);
    const QString &text() const { return m_text; }
    const QString &semanticLabel() const { return m_semanticLabel; }

    // The text's width on one line in the badge's style.
    qreal _measureLabelWidth() const;
    // 18 up to a text width of 18, else the width and two small spaces.
    static qreal badgeWidthFor(qreal measuredWidth, qreal smallSpace);
    qreal badgeWidth() const;

    QSize sizeHint() const override;
    NolkSemantics semantics() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QFont labelFont() const;

    QString m_text;
    QString m_semanticLabel;
};

// The label that floats beside a tile of the collapsed sidebar, 200 ms after
// the pointer came in. It lives in the window, takes no pointer events and
// sits on the right of the tile (on the left in right-to-left text).
class RightSideHoverLabel final : public QObject {
    Q_OBJECT
public:
    RightSideHoverLabel(QString label, QWidget *child);
    ~RightSideHoverLabel() override;

    void setLabel(const QString &label);
    const QString &label() const { return m_label; }
    bool isShown() const { return m_floating && m_floating->isVisible(); }
    // The floating label while shown (keyed "nav-hover-label").
    QWidget *floatingLabel() const { return isShown() ? m_floating.data() : nullptr; }

    void _scheduleShow();
    void hide();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void show();
    void place();

    QString m_label;
    QPointer<QWidget> m_child;
    QPointer<QWidget> m_floating;
    std::unique_ptr<Timer> m_showTimer;
};

// A destination of the sidebar: icon, label, selection and an optional count.
// Collapsed, only the icon shows and the label floats beside it on hover.
class NavDestinationTile final : public NolkPressable {
    Q_OBJECT
public:
    static constexpr qreal kCollapsedSidebarWidth = 60;
    static constexpr qreal kBadgeSlotWidth = 18;

    NavDestinationTile(NavDestination destination, QWidget *parent = nullptr);
    ~NavDestinationTile() override;

    void setDestination(const NavDestination &destination);
    void setSelected(bool selected);
    void setCollapsed(bool collapsed);
    // None (or an empty text) shows no badge; the spoken label falls back to the text.
    void setBadge(const std::optional<QString> &text, const std::optional<QString> &label = std::nullopt);
    void setOnTap(std::function<void()> onTap);

    const NavDestination &destination() const { return m_destination; }
    bool isSelected() const { return m_selected; }
    bool isCollapsed() const { return m_collapsed; }
    NavNumericBadge *badge() const { return m_badge; }
    RightSideHoverLabel *hoverLabel() const { return m_hoverLabel.get(); }

    static qreal _iconSlotWidth(const QWidget *context);
    static qreal _trailingCenterInset(const QWidget *context);
    static QString _resolveAsset(const QString &icon);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void applyState();
    void placeBadge();

    NavDestination m_destination;
    bool m_selected = false;
    bool m_collapsed = false;
    std::optional<QString> m_badgeText;
    std::optional<QString> m_badgeLabel;
    NavNumericBadge *m_badge = nullptr;
    std::unique_ptr<RightSideHoverLabel> m_hoverLabel;
};

} // namespace nolk
