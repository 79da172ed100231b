#pragma once

#include "app/widgets/base/nolk_pressable.h"

#include <QtWidgets/QWidget>

#include <functional>

namespace nolk {

class NolkIconButton;

// The sidebar's logo, drawn in the primary text colour and clipped to its box.
class SidebarLogo final : public QWidget, public NolkSemanticsSource {
    Q_OBJECT
public:
    static constexpr qreal kLogoWidth = 81.43481537302185;
    static constexpr qreal kClipWidth = 63.18010550113037;
    static constexpr qreal kLogoHeight = 32;

    explicit SidebarLogo(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    NolkSemantics semantics() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The top of the sidebar: the logo and the collapse toggle, or the toggle
// alone when collapsed. The toggle is keyed "sidebar-collapse-toggle".
class SidebarHeader final : public QWidget {
    Q_OBJECT
public:
    SidebarHeader(bool collapsed, std::function<void()> onToggle, QWidget *parent = nullptr);

    void setCollapsed(bool collapsed);
    bool isCollapsed() const { return m_collapsed; }
    NolkIconButton *toggle() const { return m_toggle; }
    SidebarLogo *logo() const { return m_logo; }

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyState();

    bool m_collapsed;
    SidebarLogo *m_logo = nullptr;
    NolkIconButton *m_toggle = nullptr;
};

// The new-recording button at the top of the sidebar, keyed
// "global-new-recording": a bordered full-width row, or a square when collapsed.
class SidebarNewRecordingButton final : public NolkPressable {
    Q_OBJECT
public:
    SidebarNewRecordingButton(bool collapsed, std::function<void()> onTap, QWidget *parent = nullptr);

    void setCollapsed(bool collapsed);
    bool isCollapsed() const { return m_collapsed; }
    QString text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    void changeEvent(QEvent *event) override;

private:
    void applyTexts();

    bool m_collapsed;
};

} // namespace nolk
