/*
 * Builds a page of dialog panels, popover anchors and a navigation popup from fixed sample data,
 * so that overlay widgets can be laid out and grabbed side by side. File-local helpers return
 * unparented widgets; the constructor wraps them in captions and adds them to one grid, whose
 * layouts take them as children. The constructor opens nothing and keeps guarded pointers to the
 * popovers and the hover tip, which openOverlays() uses once the page is on screen.
 * makeDialogControls() is independent of the page and fills a plain host with as many controls as
 * asked.
 */
#include "tests/views/design_system/design_overlay_gallery.h"

#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_chip.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_switch.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_anchored_popover.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_main_navigation_popup.h"
#include "app/widgets/base/overlays/nolk_popover.h"
#include "runtime/async/spawn.h"

#include <QtGui/QEnterEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk::test {

namespace {

NolkText *caption(const QString &text)
{
    return new NolkText(text, NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold);
}

// Keeps the body at its own size in the leading top corner. The stretch below takes the extra
// height when a neighbour makes the grid row taller; without it the caption and body would share
// that height.
QWidget *withCaption(const QString &title, QWidget *body)
{
    auto *w = new QWidget;
    auto *column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(caption(title));
    column->addWidget(body, 0, Qt::AlignLeading | Qt::AlignTop);
    column->addStretch(1);
    return w;
}

// The panel is placed straight in the grid, with no dialog around it, so the close and action
// callbacks are empty: pressing them leaves the page as it was.
NolkDesktopDialogPanel *confirmationPanel()
{
    NolkDesktopDialogPanelParams params;
    params.title = new NolkDesktopDialogPanelTitle(u"删除这条会议记录？"_s);
    params.message = u"删除后，转写、纪要和录音都会被移除，且无法恢复。"_s;
    auto *icon = new NolkIcon(NolkIcons::warning);
    icon->setIconSize(24);
    params.icon = icon;
    params.onClose = [] {};
    params.width = NolkDesktopDialogWidth::compact;
    params.fitContent = true;
    params.secondaryAction
        = NolkDesktopDialogAction {.label = u"取消"_s, .onPressed = [] {}, .variant = NolkButtonVariant::secondary};
    params.primaryAction
        = NolkDesktopDialogAction {.label = u"删除"_s, .onPressed = [] {}, .variant = NolkButtonVariant::danger};
    return new NolkDesktopDialogPanel(std::move(params));
}

// Covers what confirmationPanel() leaves out: a body with controls, compact content spacing and a
// primary action in its loading state, with no secondary action beside it.
NolkDesktopDialogPanel *formPanel()
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new NolkCheckbox(true, u"同时删除云端录音"_s, [](bool) {}));
    column->addWidget(new NolkSwitch(false, u"保留纪要"_s, true, [](bool) {}));
    NolkDesktopDialogPanelParams params;
    params.title = new NolkDesktopDialogPanelTitle(u"导出设置"_s);
    params.message = u"选择要一起导出的内容。"_s;
    params.body = body;
    params.onClose = [] {};
    params.width = NolkDesktopDialogWidth::compact;
    params.fitContent = true;
    params.contentSpacingCompact = true;
    params.primaryAction = NolkDesktopDialogAction {.label = u"导出"_s, .onPressed = [] {}, .loading = true};
    return new NolkDesktopDialogPanel(std::move(params));
}

QWidget *workspacePanel()
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 16, 20, 16);
    column->addWidget(
        new NolkText(u"工作区内容"_s, NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular));
    column->addStretch(1);
    auto *panel = new NolkDesktopWorkspaceDialogPanel(
        new NolkDesktopDialogPanelTitle(u"模板管理"_s), body, [] {}, false, NolkDesktopDialogWidth::compact);
    // No dialog surrounds the panel to offer it a height, so a fixed 200 px is given here.
    panel->setOfferedHeight(200);
    return panel;
}

// One row for each state to look at: plain, loading, disabled, selected with left-to-right text,
// and destructive. The designated initialisers have to follow the member order of
// NolkPopoverAction, which is why .destructive comes after .onSelected; a new field must be
// slotted in at its declared place.
QList<NolkPopoverAction> menuActions()
{
    return {
        {.label = u"分享"_s, .icon = u"assets/icons/nolk/share.svg"_s, .onSelected = [] {}},
        {.label = u"复制链接"_s, .icon = u"assets/icons/nolk/copy.svg"_s, .onSelected = [] {}},
        {.label = u"导出中"_s, .icon = u"assets/icons/nolk/doc.svg"_s, .loading = true},
        {.label = u"重命名"_s, .icon = u"assets/icons/nolk/pencil.svg"_s, .enabled = false},
        {.label = u"PDF"_s,
         .icon = u"assets/icons/nolk/filetype-file.svg"_s,
         .selected = true,
         .keepLeftToRight = true,
         .onSelected = [] {}},
        {.label = u"删除"_s, .icon = u"assets/icons/nolk/trash.svg"_s, .onSelected = [] {}, .destructive = true},
    };
}

// Choice rows with exactly one selected, as in a sort menu, in contrast to the mixed rows of
// menuActions().
QList<NolkPopoverAction> choiceActions()
{
    return {
        {.label = u"按时间"_s, .selected = true, .choiceRow = true, .onSelected = [] {}},
        {.label = u"按名称"_s, .selected = false, .choiceRow = true, .onSelected = [] {}},
        {.label = u"按大小"_s, .selected = false, .choiceRow = true, .onSelected = [] {}},
    };
}

NolkIconButton *anchorButton(const QString &icon, const QString &label)
{
    auto *button = new NolkIconButton(icon, label);
    button->setOnPressed([] {});
    return button;
}

// Returns the panel and writes the disabled row's hover tip to *tip, so the caller must pass a
// valid address. The tip is handed out because openOverlays() has to send an event to it later.
QWidget *navigationPopup(NolkDisabledMenuItemHoverTip **tip)
{
    auto *avatar = new QWidget;
    avatar->setFixedSize(24, 24);
    avatar->setAutoFillBackground(true);
    auto *expanded = new NolkMainNavigationPopupDisclosureIcon(true);
    // Built ahead of the panel, since its hover tip is read before the row goes into the list
    // below.
    auto *disabled = new NolkMainNavigationPopupMenuItem({.label = u"团队空间"_s,
                                                          .icon = u"assets/icons/nolk/folder.svg"_s,
                                                          .enabled = false,
                                                          .disabledReason = u"升级到专业版后可用"_s});
    *tip = disabled->hoverTip();
    auto *panel = new NolkMainNavigationPopupPanel(
        {
            new NolkMainNavigationPopupMenuItem(
                {.label = u"张三 zhang.san@example.com"_s, .onTap = [] {}, .avatar = avatar}),
            new NolkMainNavigationPopupDivider,
            new NolkMainNavigationPopupMenuItem({.label = u"用量"_s,
                                                 .onTap = [] {},
                                                 .icon = u"assets/icons/nolk/memory-clock.svg"_s,
                                                 .trailing = expanded}),
            new NolkMainNavigationPopupStatRow(u"本月转写时长"_s, u"12.5 / 300 h"_s),
            new NolkMainNavigationPopupStatRow(u"云端存储（包括录音与附件）"_s, u"38%"_s),
            new NolkMainNavigationPopupMenuItem({.label = u"设置"_s,
                                                 .onTap = [] {},
                                                 .icon = u"assets/icons/nolk/sliders.svg"_s,
                                                 .trailing = new NolkMainNavigationPopupDisclosureIcon(false)}),
            disabled,
            new NolkMainNavigationPopupDivider,
            new NolkMainNavigationPopupMenuItem({.label = u"退出登录"_s,
                                                 .onTap = [] {},
                                                 .icon = u"assets/icons/nolk/sign-out.svg"_s,
                                                 .destructive = true}),
        },
        260.0, true, true);
    return panel;
}

} // namespace

// Row 0 holds the three panels; rows 1 and 2 hold the popover anchors across columns 0 and 1, with
// the navigation popup at row 1, column 2. The reading direction is read once here, so it must be
// set on the application before the page is built.
DesignOverlayGallery::DesignOverlayGallery(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"design-overlay-gallery"_s);
    setAutoFillBackground(true);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setHorizontalSpacing(40);
    grid->setVerticalSpacing(24);

    grid->addWidget(withCaption(u"Dialog panels"_s, confirmationPanel()), 0, 0);
    grid->addWidget(withCaption(u"Compact, fit content"_s, formPanel()), 0, 1);
    grid->addWidget(withCaption(u"Workspace panel"_s, workspacePanel()), 0, 2);

    // The popover wraps its anchor button and is itself the widget that goes into the row further
    // down.
    m_menu = new NolkPopover(anchorButton(u"assets/icons/nolk/ellipsis.svg"_s, u"更多"_s));
    m_menu->setActions(menuActions());
    m_menu->setOpenOnClick(true);
    // Placements are physical sides: the caller follows the reading direction.
    const NolkPopoverPlacement placement = QApplication::layoutDirection() == Qt::RightToLeft
        ? NolkPopoverPlacement::bottomEnd
        : NolkPopoverPlacement::bottomStart;
    m_menu->setPlacement(placement);
    m_choices = new NolkPopover(anchorButton(u"assets/icons/nolk/filter.svg"_s, u"排序"_s));
    m_choices->setActions(choiceActions());
    m_choices->setOpenOnClick(true);
    m_choices->setPlacement(placement);
    auto *sourcesChip = new NolkChip(u"3 个来源"_s, true);
    sourcesChip->setOnPressed([] {});
    m_sources = new NolkAnchoredPopover(
        sourcesChip,
        [](qreal) {
            // Builds the card's content on request. The number passed in is ignored, as the list
            // takes its size from its texts and margins.
            auto *list = new QWidget;
            auto *column = new QVBoxLayout(list);
            column->setContentsMargins(16, 16, 16, 16);
            for (const QString &source : {u"产品周会纪要"_s, u"2024 路线图"_s, u"客户访谈记录"_s})
                column->addWidget(
                    new NolkText(source, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular));
            column->addStretch(1);
            return list;
        },
        u"来源"_s);
    auto *anchors = new QWidget;
    auto *anchorRow = new QHBoxLayout(anchors);
    anchorRow->setContentsMargins(0, 0, 0, 0);
    // The wide gap keeps the two menus apart when both are open at once.
    anchorRow->setSpacing(150);
    anchorRow->addWidget(m_menu, 0, Qt::AlignTop);
    anchorRow->addWidget(m_choices, 0, Qt::AlignTop);
    anchorRow->addStretch(1);
    // Reserves height under the buttons, so that the open menus have room above the next grid row.
    // The anchored card gets 430 px for the same reason.
    anchors->setMinimumHeight(260);
    grid->addWidget(withCaption(u"Menu popovers"_s, anchors), 1, 0, 1, 2);
    auto *anchored = new QWidget;
    auto *anchoredRow = new QHBoxLayout(anchored);
    anchoredRow->setContentsMargins(0, 0, 0, 0);
    anchoredRow->addWidget(m_sources, 0, Qt::AlignTop);
    anchoredRow->addStretch(1);
    anchored->setMinimumHeight(430);
    grid->addWidget(withCaption(u"Anchored popover"_s, anchored), 2, 0, 1, 2);

    // navigationPopup() fills this local while its caption cell is being built, so the guarded
    // member can be set only after that call.
    NolkDisabledMenuItemHoverTip *tip = nullptr;
    grid->addWidget(withCaption(u"Main navigation popup"_s, navigationPopup(&tip)), 1, 2);
    m_tip = tip;
    // Rows 0 to 2 are in use; the empty row 3 takes the spare height, so a tall window doesn't
    // pull the samples apart.
    grid->setRowStretch(3, 1);
}

// Call it after the page is shown, as the hover position is mapped to the screen. Each member is a
// QPointer that turns null when its widget is deleted, so a missing overlay is skipped and the
// others still open.
void DesignOverlayGallery::openOverlays()
{
    if (m_menu)
        m_menu->showPanel();
    if (m_choices)
        m_choices->showPanel();
    if (m_sources)
        m_sources->showCard();
    if (m_tip) {
        // Stands in for a real pointer, which a test or screenshot run doesn't have, entering 2 px
        // inside the tip's corner. sendEvent() delivers it before returning, so the event may live
        // on the stack.
        QEnterEvent enter(QPointF(2, 2), m_tip->mapToGlobal(QPointF(2, 2)), m_tip->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(m_tip, &enter);
    }
}

void DesignOverlayGallery::openConfirmation()
{
    NolkConfirmationDialogOptions options;
    options.title = u"删除这条会议记录？"_s;
    options.message = u"删除后，转写、纪要和录音都会被移除，且无法恢复。"_s;
    options.confirmLabel = u"删除"_s;
    options.confirmVariant = NolkButtonVariant::danger;
    options.fitContent = true;
    // Hands the dialog task to spawn() and doesn't await it, so this method returns without the
    // user's answer, which nothing here reads.
    spawn(u"DesignOverlayGallery"_s, u"showNolkConfirmationDialog"_s, showNolkConfirmationDialog(this, options));
}

// Cycles through five kinds of control over four columns, so each kind moves one column on from
// row to row. For i = 7, 7 % 5 = 2 gives a switch, 7 % 2 = 1 leaves it off, and it lands in row 1,
// column 3. A count of zero or less gives an empty host. The host has no parent, so the caller
// must take ownership.
QWidget *makeDialogControls(int count)
{
    auto *host = new QWidget;
    auto *grid = new QGridLayout(host);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(6);
    for (int i = 0; i < count; ++i) {
        QWidget *w = nullptr;
        switch (i % 5) {
        case 0: {
            auto *b = new NolkButton(u"按钮"_s);
            b->setOnPressed([] {});
            w = b;
            break;
        }
        case 1: {
            auto *chip = new NolkChip(u"标签"_s, false);
            chip->setOnPressed([] {});
            w = chip;
            break;
        }
        // The kind repeats every five steps, an odd number, so parity flips each time: switches at
        // 2, 7, 12 are on, off, on.
        case 2: w = new NolkSwitch(i % 2 == 0, u"开关"_s, false, [](bool) {}); break;
        case 3: w = new NolkCheckbox(i % 2 == 0, u"选项"_s, [](bool) {}); break;
        default:
            w = new NolkText(u"文字 text"_s, NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular);
            break;
        }
        grid->addWidget(w, i / 4, i % 4);
    }
    return host;
}

} // namespace nolk::test
