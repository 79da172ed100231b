#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace nolk {
class NolkAnchoredPopover;
class NolkDisabledMenuItemHoverTip;
class NolkPopover;
} // namespace nolk

namespace nolk::test {

// The dialog panels, popover anchors and main-navigation popup parts, for
// view tests, screenshots and the benchmark. openOverlays() opens a menu
// popover, an anchored card and a hover tip over the page.
class DesignOverlayGallery final : public QWidget {
    Q_OBJECT
public:
    explicit DesignOverlayGallery(QWidget *parent = nullptr);

    void openOverlays();
    // Opens a confirmation dialog over the page (it stays until dismissed).
    void openConfirmation();

private:
    QPointer<NolkPopover> m_menu;
    QPointer<NolkPopover> m_choices;
    QPointer<NolkAnchoredPopover> m_sources;
    QPointer<NolkDisabledMenuItemHoverTip> m_tip;
};

// A dialog content of `count` controls (buttons, chips, switches, checkboxes, text).
QWidget *makeDialogControls(int count);

} // namespace nolk::test
