#pragma once

#include "app/widgets/base/nolk_pressable.h"

#include <chrono>
#include <functional>

namespace nolk {

class NolkIcon;
class NolkText;
class PressedOpacityFade;

struct AttachmentMenuItemParams {
    // Asset path of the leading icon.
    QString iconAsset;
    // Also the spoken label.
    QString label;
    std::function<void()> onTap;
    // Shows the chevron of an entry with a side panel.
    bool hasSubmenu = false;
    // Active whatever the pointer does (while the entry's side panel is open).
    bool highlighted = false;
    // Runs when the pointer enters the row.
    std::function<void()> onHover;
};

// One entry of the composer's attachment menu: icon, label, an optional
// chevron, a highlight while hovered, pressed or highlighted.
class AttachmentMenuItem final : public NolkPressable {
    Q_OBJECT
public:
    static constexpr qreal kAttachmentMenuItemWidth = 208;
    static constexpr qreal kAttachmentMenuItemPressedOpacity = 0.72;
    static constexpr std::chrono::milliseconds kAttachmentMenuItemFade {80};

    explicit AttachmentMenuItem(AttachmentMenuItemParams params, QWidget *parent = nullptr);

    void setHighlighted(bool highlighted);
    bool highlighted() const { return m_params.highlighted; }
    bool active() const { return m_params.highlighted || hovered() || pressed(); }
    QColor currentFill() const;
    // Where the fade is now, and where it is going.
    qreal currentOpacity() const;
    qreal targetOpacity() const { return pressed() ? kAttachmentMenuItemPressedOpacity : 1.0; }
    NolkIcon *icon() const { return m_icon; }
    NolkText *label() const { return m_label; }
    // None without a side panel.
    NolkIcon *chevron() const { return m_chevron; }

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void applyMetrics();

    AttachmentMenuItemParams m_params;
    NolkIcon *m_icon;
    NolkText *m_label;
    NolkIcon *m_chevron = nullptr;
    // Enter events repeat while the pointer stays; the hover callback runs once per entry.
    bool m_pointerInside = false;
    PressedOpacityFade *m_fade = nullptr;
};

} // namespace nolk
