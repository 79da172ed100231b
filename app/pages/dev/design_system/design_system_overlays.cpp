/*
 * Builds four categories of the catalogue: actions, status, overlays and navigation. Each section
 * function reads spacing, and where needed colours, through the context widget, assembles its
 * specimens bottom up, and hands them as showcases to dsCategorySection, whose widget it returns.
 * The private helpers serve the overlays category: dialog panels get their parameters from one
 * function, and are either shown live over layered fills or drawn as reduced pictures. Dialog
 * panel actions run empty callbacks, while the popover's entries, the toast button and the two
 * dialog buttons really open something. Theme values are taken while building, so a specimen
 * follows a theme change only by being built again.
 */
#include "app/pages/dev/design_system/design_system_overlays.h"

#include "app/pages/dev/design_system/design_system_blocks.h"
#include "app/pages/dev/design_system/design_system_interactive.h"
#include "app/pages/dev/design_system/design_system_taxonomy.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_main_navigation_popup.h"
#include "app/widgets/base/overlays/nolk_popover.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/composite/nolk_identity.h"
#include "runtime/async/spawn.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Names the origin of the dialog tasks this code starts; each spawn call passes it along with the
// name of the function being run.
constexpr QStringView kDesignSystemOverlaysTag = u"DesignSystemOverlays";

// Fills the parameters shared by the dialog panel specimens. The close callback and both actions
// are present but empty, so the panel has its full set of controls and pressing them changes
// nothing. The title is a newly allocated widget with no parent, so call this once per panel and
// do not reuse a result for a second one.
NolkDesktopDialogPanelParams dsPanelParams(const QString &title, const QString &message, NolkDesktopDialogWidth width,
                                           bool compact, NolkButtonVariant primaryVariant, const QString &primary)
{
    NolkDesktopDialogPanelParams params;
    params.title = new NolkDesktopDialogPanelTitle(title);
    params.message = message;
    params.width = width;
    params.contentSpacingCompact = compact;
    params.onClose = [] {};
    params.primaryAction = NolkDesktopDialogAction {primary, [] {}, primaryVariant};
    params.secondaryAction = NolkDesktopDialogAction {dsText(u"actionsCancel"), [] {}, NolkButtonVariant::secondary};
    return params;
}

// A real dialog panel drawn as a picture at a fixed scale. The panel stays a
// child laid out outside the box, so it reads the page's theme and polishes as
// a shown panel does, yet never paints on screen or takes input.
class DsScaledPanel final : public QWidget {
public:
    // Reparenting makes this widget the panel's owner, so the panel lives exactly as long as its
    // picture can be drawn. The scale applies to both the size hint and the drawing, which keeps
    // the two in step.
    DsScaledPanel(NolkDesktopDialogPanel *panel, qreal scale)
        : m_panel(panel)
        , m_scale(scale)
    {
        setObjectName(u"ds-scaled-panel"_s);
        m_panel->setParent(this);
        m_panel->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_panel->setFocusPolicy(Qt::NoFocus);
        // Focus policy is not inherited, so clearing it on the panel alone would leave its buttons
        // reachable by Tab even though they lie out of sight. The search is recursive but sees
        // only children that exist now; one added to the panel later would need the same
        // treatment.
        for (QWidget *child : m_panel->findChildren<QWidget *>())
            child->setFocusPolicy(Qt::NoFocus);
        // Clicks over the picture pass through to whatever lies beneath this widget.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    NolkDesktopDialogPanel *panel() const { return m_panel; }
    // The hint is the panel's full size times the scale: a panel of 600 by 300 at 0.42 asks for
    // 252 by 126. DsLayers relies on it to size and centre the picture.
    QSize sizeHint() const override { return (QSizeF(panelSize()) * m_scale).toSize(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The picture is taken once, on the first paint, and reused afterwards. By then the widget
        // is in its final window, so the theme and pixel ratio are those of the page. A later
        // change to the panel or the ratio does not renew it.
        if (m_picture.isNull()) {
            const QSize size = panelSize();
            // The panel gets its full, unscaled size so that its layout is the real one, and is
            // moved left until it is outside this widget's clip. A width of 600 puts it at x =
            // -10600, with its right edge at -10000.
            m_panel->setGeometry(QRect(QPoint(-size.width() - 10000, 0), size));
            const qreal ratio = devicePixelRatioF();
            // The image is allocated in device pixels: 600 by 300 at scale 0.42 and ratio 2 makes
            // 504 by 252. Setting the ratio on the image lets the painter keep working in logical
            // units, so the scale below is m_scale alone; multiplying by the ratio there as well
            // would enlarge the panel twice.
            QImage image((QSizeF(size) * m_scale * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            // A new QImage holds uninitialised pixels, so it must be cleared before the panel is
            // drawn, or noise would show wherever the panel paints nothing.
            image.fill(Qt::transparent);
            QPainter into(&image);
            into.setRenderHint(QPainter::SmoothPixmapTransform);
            into.scale(m_scale, m_scale);
            // Passing only DrawChildren leaves out the window background, so what the panel does
            // not cover, such as the area outside rounded corners, stays transparent over the
            // backdrop.
            m_panel->render(&into, {}, {}, QWidget::DrawChildren);
            // The painter has to finish before the image is shared with m_picture, since a QImage
            // cannot be cheaply shared while it is being painted on.
            into.end();
            m_picture = image;
        }
        QPainter painter(this);
        // Dividing by the ratio returns to logical units: 504 pixels at ratio 2 are shown 252
        // wide. In a box 300 wide that leaves an offset of 24 on each side; in a box narrower than
        // the picture the offset is negative and both sides are cut equally.
        const QSizeF shown = QSizeF(m_picture.size()) / m_picture.devicePixelRatio();
        painter.drawImage(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), m_picture);
    }

private:
    QSize panelSize() const
    {
        // A fractional width is rounded up so the panel is not squeezed below what it asked for:
        // 599.5 becomes 600. The height is the one the layout needs at that width; heightForWidth
        // gives -1 when height does not depend on width, and the size hint is used then.
        const qreal panelWidth = m_panel->panelWidth();
        const int w = int(std::ceil(panelWidth));
        return QSize(w, m_panel->heightForWidth(w) > 0 ? m_panel->heightForWidth(w) : m_panel->sizeHint().height());
    }

    NolkDesktopDialogPanel *m_panel;
    qreal m_scale;
    QImage m_picture;
};

// Layers over one area: each fills it but the last, which is centred at its own size.
class DsLayers final : public QWidget {
public:
    // Takes ownership of the widgets by reparenting them. The fills stack in list order, the first
    // at the bottom, and the centred widget is raised above them all. Only the height is fixed
    // here; the width comes from the surrounding layout.
    DsLayers(const QList<QWidget *> &fills, QWidget *centred, int height)
        : m_fills(fills)
        , m_centred(centred)
    {
        setFixedHeight(height);
        for (QWidget *fill : fills)
            fill->setParent(this);
        centred->setParent(this);
        centred->raise();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        // The layers overlap, which a box layout cannot express, so geometry is set by hand. It is
        // worked out only on a resize: a centred widget whose size hint changes later keeps its
        // old place until the next one.
        QWidget::resizeEvent(event);
        for (QWidget *fill : std::as_const(m_fills))
            fill->setGeometry(rect());
        // The hint is first cut to the area, then the height is recomputed for the width that is
        // left, because wrapped text grows taller when narrowed. With a hint of 600 by 280 in an
        // area of 500 by 310, the width becomes 500 and the height whatever 500 needs, at most
        // 310.
        QSize size = m_centred->sizeHint().boundedTo(this->size());
        if (m_centred->hasHeightForWidth())
            size.setHeight(std::min(height(), m_centred->heightForWidth(size.width())));
        m_centred->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
    }

private:
    QList<QWidget *> m_fills;
    QWidget *m_centred;
};

// A plain fill in a colour of the theme.
class DsFill final : public QWidget {
public:
    explicit DsFill(QColor color)
        : m_color(std::move(color))
    {
    }

protected:
    // Covers the whole widget with the colour copied at construction. If that colour is
    // translucent, the layers underneath show through, which is how the modal specimen dims its
    // workspace.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_color); }

private:
    QColor m_color;
};

// Makes one card: a heading, a usage line and a reduced dialog over a backdrop. The label,
// sizeLabel and widthName are only printed; the panel itself is shaped by width and compact.
// Nothing ties the two together, so a change to a tier has to be made in the printed strings as
// well.
QWidget *dsTierCard(const QWidget *context, const char *label, const char *sizeLabel, const char *widthName,
                    NolkDesktopDialogWidth width, bool compact, QStringView title, QStringView text,
                    QStringView useCase)
{
    const NolkSpaceMetrics space = nolkSpace(context);
    const NolkColors colors = nolk(context);
    auto *frame = new NolkSurface(NolkSurfaceVariant::outline);
    frame->setPadding(QMargins());
    frame->setClip(true);
    frame->setFillRole(&NolkColors::backgroundSubtle);
    frame->setBorderRadius(nolkShape(context).containerCard());
    // Must equal the height given to DsLayers below, since the frame has no padding and the layers
    // have a fixed height of their own.
    frame->setFixedHeight(280);
    // This text lies under the dialog picture, so only the parts the picture leaves uncovered can
    // be seen.
    auto *backdrop = new QWidget;
    auto *centre = new QVBoxLayout(backdrop);
    centre->addWidget(dsLine(dsText(u"overlaysScrimText"), NolkTextVariant::caption, NolkTextTone::secondary), 0,
                      Qt::AlignCenter);
    auto *panel = new NolkDesktopDialogPanel(dsPanelParams(dsText(title), dsText(text), width, compact,
                                                           NolkButtonVariant::primary, dsText(u"overlaysConfirm")));
    // At 0.42 a panel 600 wide takes up 252, which lets a whole dialog fit into a card.
    // DsScaledPanel has no layout and so no height for width, which means DsLayers places it by
    // its size hint alone.
    auto *scaled = new DsScaledPanel(panel, 0.42);
    frame->setChild(new DsLayers({backdrop}, scaled, 280));
    (void)colors;
    // The size label is decoded as UTF-8 because it contains × and ≤, which Latin-1 decoding would
    // turn into several wrong characters. The other two strings are plain ASCII, for which Latin-1
    // is enough.
    QWidget *card = dsColumn(
        {new NolkMonoLabel(QString::fromLatin1(label) + u" · "_s + QString::fromUtf8(sizeLabel), NolkTextTone::accent),
         dsLine(u"width=\""_s + QString::fromLatin1(widthName) + u"\" · "_s + dsText(useCase), NolkTextVariant::caption,
                NolkTextTone::secondary),
         frame},
        int(space.stackRelated()));
    card->setObjectName(u"ds-tier-card"_s);
    return card;
}

// Shows the three dialog widths side by side for comparison. Only the compact one also turns on
// the tighter content spacing.
QWidget *dsDialogTiersDemo(const QWidget *context)
{
    return dsResponsive(
        {dsTierCard(context, "SMALL", "400 × ≤360", "compact", NolkDesktopDialogWidth::compact, true,
                    u"overlaysTierSmallTitle", u"overlaysTierSmallText", u"overlaysTierSmallUse"),
         dsTierCard(context, "MEDIUM", "600 × ≤480", "standard", NolkDesktopDialogWidth::standard, false,
                    u"overlaysTierMediumTitle", u"overlaysTierMediumText", u"overlaysTierMediumUse"),
         dsTierCard(context, "LARGE", "800 × ≤560", "wide", NolkDesktopDialogWidth::wide, false,
                    u"overlaysTierLargeTitle", u"overlaysTierLargeText", u"overlaysTierLargeUse")},
        int(nolkSpace(context).insetControl()), 900, u"ds-dialog-tiers"_s);
}

// Wraps a 36 by 36 icon anchor in a popover with three actions, the last marked destructive. The
// popover itself goes into the row, as it was built around the anchor.
QWidget *dsPopoverDemo(const QWidget *context)
{
    QWidget *anchor = dsFilledBox(Qt::transparent, 0);
    anchor->setFixedSize(36, 36);
    auto *centre = new QVBoxLayout(anchor);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *icon = new NolkIcon(dsIconAsset("ellipsis"));
    icon->setIconSize(20);
    icon->setColor(nolk(context).textTertiary);
    centre->addWidget(icon, 0, Qt::AlignCenter);
    auto *popover = new NolkPopover(anchor);
    popover->setObjectName(u"ds-popover"_s);
    QList<NolkPopoverAction> actions;
    for (const auto &[name, iconName, destructive] :
         QList<std::tuple<QStringView, const char *, bool>> {{u"overlaysRegenerate", "refresh", false},
                                                             {u"overlaysShare", "share", false},
                                                             {u"controlsDelete", "trash", true}}) {
        NolkPopoverAction action;
        action.label = dsText(name);
        action.icon = dsIconAsset(iconName);
        action.destructive = destructive;
        action.closeOnSelect = true;
        // The callback needs its own copy of the label, because the action that holds the original
        // is moved into the list straight after.
        const QString label = action.label;
        // Choosing an entry only raises a toast with that entry's label. The captured popover is
        // also the widget the toast is shown from, and it is the one the callback is handed to
        // through its actions.
        action.onSelected = [popover, label] { showNolkToast(popover, label); };
        actions.append(std::move(action));
    }
    popover->setActions(std::move(actions));
    popover->setPlacement(NolkPopoverPlacement::bottomEnd);
    // Equal minimum and maximum pin the width at 156, whatever the length of the translated
    // labels.
    popover->setMinWidth(156);
    popover->setMaxWidth(156);
    popover->setOpenOnHover(true);
    popover->setOpenOnClick(true);
    // Closing waits twice as long as opening, 160 ms against 80, so a pointer that leaves for a
    // moment does not dismiss the popover at once.
    popover->setHoverOpenDelay(std::chrono::milliseconds(80));
    popover->setHoverCloseDelay(std::chrono::milliseconds(160));
    popover->setSemanticLabel(dsText(u"overlaysMore"));
    return dsRow({popover}, 0);
}

} // namespace

// Shows text links, a pair of grouped buttons and a bottom action bar. All the callbacks set here
// are empty.
QWidget *dsActionsSection(const QWidget *context)
{
    const NolkSpaceMetrics space = nolkSpace(context);
    // An enabled link gets a callback that does nothing, a disabled one an empty std::function.
    // The two are not alike: the first tests true and can be called, the second tests false, and
    // that is the only difference passed on for the unavailable link.
    const auto link = [](QStringView name, NolkTextLinkTone tone, NolkTextLinkAppearance appearance, bool enabled) {
        auto *text = new NolkTextLink(dsText(name), enabled ? std::function<void()>([] {}) : std::function<void()>(),
                                      tone, appearance, NolkTextWeight::medium);
        // Makes each link reachable by Tab as well as by click, so its focus look can be examined
        // too.
        text->setFocusPolicy(Qt::StrongFocus);
        return text;
    };
    NolkTextLink *unavailable
        = link(u"actionsUnavailable", NolkTextLinkTone::accent, NolkTextLinkAppearance::standard, false);
    unavailable->setObjectName(u"ds-link-unavailable"_s);
    QWidget *links = dsRow(
        {link(u"actionsViewDetails", NolkTextLinkTone::accent, NolkTextLinkAppearance::standard, true),
         link(u"actionsAgreement", NolkTextLinkTone::meta, NolkTextLinkAppearance::underline, true),
         link(u"actionsDeleteAccount", NolkTextLinkTone::danger, NolkTextLinkAppearance::standard, true), unavailable},
        int(space.sectionDefault()));
    NolkDesktopActionGroup::Params group;
    group.primaryLabel = dsText(u"actionsSave");
    group.onPrimary = [] {};
    group.secondaryLabel = dsText(u"actionsCancel");
    group.onSecondary = [] {};
    auto *bar = new NolkBottomActionBar(
        {NolkDesktopDialogAction {dsText(u"actionsContinue"), [] {}, NolkButtonVariant::primary},
         NolkDesktopDialogAction {dsText(u"actionsLater"), [] {}, NolkButtonVariant::secondary}});
    bar->setMaximumWidth(560);
    return dsCategorySection(context, u"actions"_s,
                             {dsShowcase(context, dsText(u"actionsLinks"),
                                         u"accent · underline+meta · danger · hover/pressed/disabled"_s, links),
                              dsShowcase(context, u"DesktopActionGroup"_s, dsText(u"actionsGroupCaption"),
                                         new NolkDesktopActionGroup(std::move(group))),
                              dsShowcase(context, dsText(u"actionsBottomBar"), {}, bar)});
}

// Gathers the widgets that report state, from badges to toasts. The specimens are fixed samples
// except for one button, which raises a live toast.
QWidget *dsStatusSection(const QWidget *context)
{
    const NolkSpaceMetrics space = nolkSpace(context);
    const int control = int(space.insetControl());
    QList<QWidget *> badges;
    // Five badges and then four status dots go into the same list, so the nine wrap together as
    // one flow. The badges print the tone names as they are in code, while the dots take their
    // labels from dsText.
    for (const auto &[name, tone] : QList<std::pair<QString, NolkTone>> {{u"neutral"_s, NolkTone::neutral},
                                                                         {u"accent"_s, NolkTone::accent},
                                                                         {u"success"_s, NolkTone::success},
                                                                         {u"warning"_s, NolkTone::warning},
                                                                         {u"danger"_s, NolkTone::danger}})
        badges.append(new NolkBadge(name, tone));
    for (const auto &[name, status] :
         QList<std::pair<QStringView, NolkStatusDotStatus>> {{u"statusConnected", NolkStatusDotStatus::success},
                                                             {u"statusLowBattery", NolkStatusDotStatus::warning},
                                                             {u"statusDisconnected", NolkStatusDotStatus::danger},
                                                             {u"statusDisabled", NolkStatusDotStatus::inactive}})
        badges.append(new NolkStatusDot(dsText(name), status, true));

    NolkButton *view = dsButton(dsText(u"statusView"), NolkButtonVariant::ghost, NolkControlSize::xs);
    QWidget *banners = dsColumn(
        {new NolkBanner(dsText(u"statusSyncedTitle"), NolkTone::success, dsText(u"statusSyncedText"),
                        dsIconAsset("check"), view),
         new NolkStatusStrip(dsText(u"statusStripTitle"), dsText(u"statusStripDetail"), dsText(u"statusReconnect"))},
        control);

    QWidget *glyphs = dsRow({new NolkStatusGlyph(dsIconAsset("check"), NolkTone::success, true),
                             new NolkStatusGlyph(dsIconAsset("warning"), NolkTone::warning, false),
                             new NolkStatusGlyph(dsIconAsset("wifi-off"), NolkTone::danger, false),
                             new NolkStatusGlyph(dsIconAsset("cloud"), NolkTone::accent, false)},
                            int(space.insetCard()));

    // Builds an empty state of fixed height. The action may be null, as in the list sample, which
    // offers no button. The message width of 240 is also printed in the showcase caption below, so
    // the two need changing together.
    const auto empty = [](NolkEmptyStateLayout layout, const char *icon, QStringView title, QStringView text,
                          QWidget *action, int height) {
        NolkEmptyState::Params params;
        params.icon = dsIconAsset(icon);
        params.title = dsText(title);
        params.message = dsText(text);
        params.layout = layout;
        params.action = action;
        params.messageMaxWidth = 240;
        auto *state = new NolkEmptyState(std::move(params));
        state->setFixedHeight(height);
        return state;
    };
    QWidget *empties = dsColumn(
        {empty(NolkEmptyStateLayout::page, "chat-bubble", u"statusNoChats", u"statusNoChatsText",
               dsButton(dsText(u"controlsNewChat"), NolkButtonVariant::confirm, NolkControlSize::sm), 220),
         empty(NolkEmptyStateLayout::list, "search", u"statusNoMatches", u"statusNoMatchesText", nullptr, 160)},
        control);

    QWidget *skeletons = dsColumn({new NolkSkeleton(320.0, 20.0), new NolkSkeleton(420.0), new NolkSkeleton(260.0)},
                                  control, Qt::AlignLeft);

    NolkButton *toast = dsButton(dsText(u"statusShowToast"), NolkButtonVariant::secondary, NolkControlSize::sm, {});
    toast->setObjectName(u"ds-show-toast"_s);
    // The button captures itself to serve as the widget the toast is shown from. The callback is
    // set on that same button, and options are made afresh on each press because they are moved
    // into the call.
    toast->setOnPressed([toast] {
        NolkToastOptions options;
        options.iconAsset = dsIconAsset("check");
        showNolkToast(toast, dsText(u"statusToastText"), std::move(options));
    });
    // The two toasts here are ordinary children of the column and stay in view, so their look can
    // be studied; the button beside them shows the live kind through showNolkToast.
    QWidget *feedback
        = dsColumn({new NolkToast({dsText(u"statusCopied")}),
                    new NolkToast({dsText(u"statusSyncFailed"), NolkTone::danger, dsIconAsset("warning")}), toast},
                   control, Qt::AlignLeft);

    return dsCategorySection(
        context, u"status"_s,
        {dsShowcase(context, dsText(u"statusBadges"), {}, dsWrap(badges, control)),
         dsShowcase(context, dsText(u"statusBanners"), {}, banners),
         dsShowcase(context, dsText(u"statusGlyphs"), {}, glyphs),
         dsShowcase(context, dsText(u"statusEmpty"), u"page / list · messageMaxWidth=240"_s, empties),
         dsShowcase(context, dsText(u"statusSkeleton"), {}, skeletons),
         dsShowcase(context, dsText(u"statusFeedback"), {}, feedback)});
}

// Puts inert dialog specimens next to buttons that open real dialogs. The colours are read once
// here, and the scrim keeps the copy it was given.
QWidget *dsOverlaysSection(const QWidget *context)
{
    const NolkSpaceMetrics space = nolkSpace(context);
    const NolkColors colors = nolk(context);

    auto *workspace
        = new NolkSurface(NolkSurfaceVariant::subtle,
                          dsLine(dsText(u"overlaysWorkspace"), NolkTextVariant::body, NolkTextTone::secondary));
    auto *modal = new NolkDesktopDialogPanel(dsPanelParams(dsText(u"overlaysModal"), dsText(u"overlaysModalText"),
                                                           NolkDesktopDialogWidth::standard, false,
                                                           NolkButtonVariant::primary, dsText(u"overlaysConfirm")));
    modal->setObjectName(u"ds-modal-panel"_s);
    // List order decides the stacking: workspace at the bottom, scrim over it, dialog on top.
    // Swapping the first two would hide the scrim's effect on the workspace. Unlike the tier
    // cards, this panel is the live widget at full size, held to the area's height of 310.
    QWidget *layers = new DsLayers({workspace, new DsFill(colors.backgroundScrim)}, modal, 310);

    // This panel sits in the page as a sample with empty actions; the real confirmation is opened
    // by the button built next.
    auto *confirmPanel = new NolkDesktopDialogPanel(
        dsPanelParams(dsText(u"overlaysDeleteTitle"), dsText(u"overlaysDeleteText"), NolkDesktopDialogWidth::compact,
                      true, NolkButtonVariant::danger, dsText(u"controlsDelete")));
    NolkButton *confirm
        = dsButton(dsText(u"overlaysConfirmDialog"), NolkButtonVariant::secondary, NolkControlSize::sm, {});
    confirm->setObjectName(u"ds-open-confirmation"_s);
    confirm->setOnPressed([confirm] {
        NolkConfirmationDialogOptions options;
        options.title = dsText(u"overlaysSignOutTitle");
        options.message = dsText(u"overlaysSignOutText");
        options.confirmLabel = dsText(u"overlaysSignOut");
        options.confirmVariant = NolkButtonVariant::danger;
        // The dialog function's result is handed to spawn, so the press handler returns without
        // waiting for an answer. The answer is not used here, so confirming signs nobody out.
        spawn(kDesignSystemOverlaysTag, u"showNolkConfirmationDialog"_s, showNolkConfirmationDialog(confirm, options));
    });
    NolkButton *markdown = dsButton(dsText(u"overlaysMarkdown"), NolkButtonVariant::secondary, NolkControlSize::sm, {});
    markdown->setObjectName(u"ds-open-markdown"_s);
    markdown->setOnPressed([markdown] {
        spawn(kDesignSystemOverlaysTag, u"showProtocolMarkdownDialog"_s, showProtocolMarkdownDialog(markdown));
    });
    // The menu entries receive a label, an icon and, for the second, the destructive flag, but no
    // handler is set on them.
    NolkMainNavigationPopupMenuItemParams settings;
    settings.label = dsText(u"overlaysSettings");
    settings.icon = dsIconAsset("settings");
    NolkMainNavigationPopupMenuItemParams signOut;
    signOut.label = dsText(u"overlaysSignOutItem");
    signOut.icon = dsIconAsset("link-broken");
    signOut.destructive = true;
    auto *menu = new NolkMenu({new NolkMainNavigationPopupMenuItem(settings), new NolkMainNavigationPopupDivider,
                               new NolkMainNavigationPopupMenuItem(signOut)});
    menu->setFixedWidth(240);
    QWidget *dialogs = dsColumn({confirmPanel, dsRow({confirm, markdown}, int(space.stackRelated())), menu},
                                int(space.insetControl()), Qt::AlignLeft);

    return dsCategorySection(
        context, u"overlays"_s,
        {dsShowcase(context, dsText(u"overlaysTiers"), dsText(u"overlaysTiersCaption"), dsDialogTiersDemo(context)),
         dsShowcase(context, dsText(u"overlaysModal"), dsText(u"overlaysModalCaption"), layers),
         dsShowcase(context, dsText(u"overlaysDialogs"), u"DesktopDialogPanel · ConfirmationDialog · Menu"_s, dialogs),
         dsShowcase(context, u"Hover Popover"_s, dsText(u"overlaysPopoverCaption"), dsPopoverDemo(context)),
         dsShowcase(context, dsText(u"overlaysDrawer"), dsText(u"overlaysDrawerCaption"), dsDrawerDemo(context))});
}

// Shows the two kinds of header with a navigation popup, and a three-pane split made of plain
// surfaces.
QWidget *dsNavigationSection(const QWidget *context)
{
    const NolkSpaceMetrics space = nolkSpace(context);
    NolkMainNavigationPopupMenuItemParams profile;
    profile.label = dsText(u"navigationProfile");
    profile.icon = dsIconAsset("user");
    NolkMainNavigationPopupMenuItemParams settings;
    settings.label = dsText(u"overlaysSettings");
    settings.icon = dsIconAsset("settings");
    // A trailing widget is a single allocated object, so these parameters are meant for one menu
    // item only.
    settings.trailing = new NolkMainNavigationPopupDisclosureIcon(false);
    auto *popup = new NolkMainNavigationPopupPanel(
        {new NolkMainNavigationPopupMenuItem(profile),
         new NolkMainNavigationPopupStatRow(dsText(u"navigationUsage"), u"12%"_s), new NolkMainNavigationPopupDivider,
         new NolkMainNavigationPopupMenuItem(settings)},
        240.0);
    QWidget *headers
        = dsColumn({new NolkHeader(dsText(u"navigationAccount"), dsText(u"navigationAccountText")),
                    new NolkPageHeader(dsText(u"navigationNewChat"), u"GPT"_s, dsIconAsset("chat-bubble")), popup},
                   int(space.insetControl()));

    // Makes one pane of the split. The fill is a pointer to a colour member of the theme; when
    // none is given, the transparent role is named explicitly, so setFillRole receives a role in
    // either case. The radius is zero so that neighbouring panes meet in straight edges.
    const auto pane = [](QStringView name, std::optional<QColor NolkColors::*> fill) {
        auto *surface = new NolkSurface(
            NolkSurfaceVariant::subtle,
            dsLine(dsText(name), NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold));
        surface->setBorderRadius(0);
        surface->setFillRole(fill ? fill : std::optional<QColor NolkColors::*>(&NolkColors::backgroundTransparent));
        return surface;
    };
    auto *split = new QWidget;
    auto *row = new QHBoxLayout(split);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Stretch factors 2, 4 and 2 share the width left over by the dividers: of 800, the outer
    // panes get 200 each and the middle one 400, as long as no pane's minimum size demands more.
    row->addWidget(pane(u"navigationModules", &NolkColors::backgroundSubtle), 2);
    row->addWidget(new NolkDivider(Qt::Vertical));
    row->addWidget(pane(u"navigationWorkspace", std::nullopt), 4);
    row->addWidget(new NolkDivider(Qt::Vertical));
    row->addWidget(pane(u"navigationContext", &NolkColors::backgroundSurface), 2);
    auto *frame = new NolkSurface(NolkSurfaceVariant::outline, split);
    // Without padding the panes reach the outline, and clipping is turned on because their square
    // corners would otherwise run over the frame's own shape.
    frame->setPadding(QMargins());
    frame->setClip(true);
    frame->setFixedHeight(240);

    return dsCategorySection(
        context, u"navigation"_s,
        {dsShowcase(context, u"Headers"_s, {}, headers),
         dsShowcase(context, u"Master / Detail / Inspector"_s, dsText(u"navigationSplitCaption"), frame)});
}

} // namespace nolk
