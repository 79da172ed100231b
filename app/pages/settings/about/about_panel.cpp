/*
 * Shows the installed version, the update check and the licence list in one panel that swaps a
 * single body widget between a home page and a licences page. build() replaces the body according
 * to m_showLicenses, so that flag has to be set before the call. The update state is watched
 * through a subscription, and a change redraws the check row alone. A check started here reports
 * nothing back itself: its result reaches the row through that same state. The owner learns of
 * page changes through the header callback.
 */
#include "app/pages/settings/about/about_panel.h"

#include "app/generated/l10n/l10n.h"
#include "app/generated/nolk_build_info.h"
#include "app/pages/settings/about/app_update_views.h"
#include "app/providers/settings/app_update_providers.h"
#include "app/services/update/app_update_controller.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "runtime/async/spawn.h"

#include <QtCore/QEvent>

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kAboutPanelTag = u"AboutPanel";
constexpr qreal kLogoWidth = 96;
constexpr qreal kLogoHeight = 37.72342315664791;

// The product logo in the primary text colour.
class AboutLogo final : public QWidget {
public:
    // The size is fixed once at construction, in scaled pixels, and the accessible name stands in
    // for the drawn mark.
    AboutLogo()
    {
        setObjectName(u"about-logo"_s);
        setFixedSize(nolkPx(kLogoWidth), nolkPx(kLogoHeight));
        setAccessibleName(u"Nolk"_s);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The mark keeps its own square shape, centred in the logo's box.
        const qreal side = std::min(width(), height());
        // With a box of 96 by 38 the side is 38, so the mark starts at x = (96 - 38) / 2 = 29 and
        // y = 0.
        const QRectF mark((width() - side) / 2, (height() - side) / 2, side, side);
        NolkIcon::paint(painter, mark, u"assets/icons/nolk/nolk-logo-default.svg"_s, nolk(this).textPrimary, false);
    }
};

// Returned without a parent, like the row from centred(); the layout or view it is put into has to
// take it over.
QWidget *verticalGap(qreal height)
{
    auto *spacer = new QWidget;
    spacer->setFixedHeight(nolkPx(height));
    return spacer;
}

// Equal stretches on both sides share the spare width, so the child keeps its own width in the
// middle.
QWidget *centred(QWidget *child)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(child);
    layout->addStretch(1);
    return row;
}

} // namespace

AboutVersionLabel::AboutVersionLabel(QString text, QWidget *parent)
    : SettingsRowBase(parent)
    , m_label(new NolkText(text, NolkTextVariant::caption, NolkTextTone::meta, NolkTextWeight::regular))
{
    setObjectName(u"about-version"_s);
    setFocusPolicy(Qt::StrongFocus);
    // The text is still needed here, which is why the initialiser above copies it into the label
    // instead of moving it.
    setSemanticLabel(text);
    // The label covers the row, so without this it would be the target of the clicks that the row
    // itself has to count.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setTextAlign(Qt::AlignHCenter);
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(nolkPx(space.insetControl()), nolkPx(space.stackRelated()), nolkPx(space.insetControl()),
                               nolkPx(space.stackRelated()));
    layout->addWidget(m_label, 1);
}

AboutPanel::AboutPanel(ProviderContainer &container,
                       std::function<void(std::optional<SettingsSubpageHeader>)> onHeaderChanged, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_onHeaderChanged(std::move(onHeaderChanged))
    , m_layout(new QVBoxLayout(this))
    , m_versionLabel(versionLabel(kAppVersion.toString(), kAppBuildNumber.toString()))
{
    setObjectName(u"about-panel"_s);
    // A subpage whose control went keeps the keyboard here, so that Escape reaches the page.
    setFocusPolicy(Qt::ClickFocus);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The listener may run whenever the state changes, even with no check row on screen;
    // syncCheckRow() returns early when its slot is missing.
    m_updateSubscription = m_container.listen(
        appUpdateControllerProvider, [this](const AppUpdateState &, const AppUpdateState &) { syncCheckRow(); });
    build();
    // A check once the panel shows; it joins one already running.
    const QPointer<AboutPanel> self(this);
    // Held as a plain pointer, as the panel only borrows the container, which has to outlive it.
    ProviderContainer *const owner = &m_container;
    // Queued, so the check starts from the event loop after the constructor has returned. The
    // guard covers a panel destroyed before that.
    QMetaObject::invokeMethod(
        this,
        [self, owner] {
            if (self)
                spawn(kAboutPanelTag, u"update check"_s, checkIn(self, owner));
        },
        Qt::QueuedConnection);
}

AboutPanel::~AboutPanel() = default;

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. The licences page makes one row per entry, in this order.
const QList<AboutOssLicenseItem> &AboutPanel::licenses()
{
    static const QList<AboutOssLicenseItem> items {
        {u"Qt Base"_s, u"LGPL-3.0-only"_s},
        {u"Qt SVG"_s, u"LGPL-3.0-only"_s},
        {u"Qt Multimedia"_s, u"LGPL-3.0-only"_s},
        {u"Qt Positioning"_s, u"LGPL-3.0-only"_s},
        {u"Qt WebSockets"_s, u"LGPL-3.0-only"_s},
        {u"Qt WebEngine"_s, u"LGPL-3.0-only"_s},
        {u"QCoro"_s, u"MIT License"_s},
        {u"QtKeychain"_s, u"BSD-3-Clause"_s},
        {u"QuaZip"_s, u"LGPL-2.1-or-later WITH QuaZip static linking exception"_s},
        {u"MD4C"_s, u"MIT License"_s},
        {u"KaTeX"_s, u"MIT License"_s},
        {u"Mermaid"_s, u"MIT License"_s},
        {u"tree-sitter"_s, u"MIT License"_s},
        {u"PulseAudio client library"_s, u"LGPL-2.1-or-later"_s},
        {u"ICU"_s, u"Unicode License"_s},
    };
    return items;
}

// Version 1.2.0 with build 45 gives "Version 1.2.0 (Build 45)". A version of blanks alone counts
// as missing, but one that passes is inserted untrimmed.
QString AboutPanel::versionLabel(const QString &version, const QString &build)
{
    if (version.trimmed().isEmpty())
        return u"Version —"_s;
    return u"Version "_s + version + u" (Build "_s + build + u")"_s;
}

// The old body is deleted at once. The members pointing at its rows are guarded pointers, so they
// turn null with their widgets and do not dangle until the next home page fills them again.
void AboutPanel::build()
{
    delete m_body.data();
    QWidget *body = m_showLicenses ? buildLicenses() : buildHome();
    m_body = body;
    m_layout->addWidget(body);
    // Needed when the panel is already on screen, so that the new body is visible without waiting
    // for the layout.
    body->show();
}

QWidget *AboutPanel::buildHome()
{
    const S s = S::of(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    const QPointer<AboutPanel> self(this);

    m_versionRow = new AboutVersionLabel(m_versionLabel);
    m_versionRow->setOnPressed([self] {
        if (self)
            self->_registerDevToolsUnlockTap();
    });

    // The slot holds the place of the check row in the section, so syncCheckRow() can swap the row
    // without rebuilding the page or changing the order.
    m_checkSlot = new QWidget;
    m_checkSlot->setObjectName(u"about-check-slot"_s);
    auto *slotLayout = new QVBoxLayout(m_checkSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);

    SettingsValueTileParams licenses;
    licenses.title = s.settingsAboutLicenses();
    licenses.onTap = [self] {
        if (self)
            self->_openLicenses();
    };
    m_licensesRow = new SettingsValueTile(std::move(licenses));
    m_licensesRow->setObjectName(u"about-licenses"_s);

    auto *powered = new NolkText(u"Powered by Nolk Vellumcore"_s, NolkTextVariant::caption, NolkTextTone::disabled,
                                 NolkTextWeight::regular);
    powered->setTextAlign(Qt::AlignHCenter);

    auto *view = new SettingsPanelScrollView({
        verticalGap(space.insetControl()),
        centred(new AboutLogo),
        verticalGap(space.stackRelated()),
        m_versionRow,
        verticalGap(space.sectionDefault()),
        new SettingsPanelSection(std::nullopt, {m_checkSlot, m_licensesRow}),
        verticalGap(space.insetCard()),
        powered,
        verticalGap(space.sectionDefault()),
    });
    view->setObjectName(u"about-home"_s);
    // Fills the slot for the first time, so it has to come after the slot and its layout exist.
    syncCheckRow();
    return view;
}

// The check row follows the update state: an optional release to open, a
// running check, or up to date.
void AboutPanel::syncCheckRow()
{
    if (!m_checkSlot)
        return;
    const S s = S::of(this);
    // The state is read afresh instead of being passed in, so the listener and buildHome() can
    // share this method.
    const AppUpdateState state = m_container.read(appUpdateControllerProvider);
    const std::optional<AppUpdateRelease> optional = appUpdateOptionalRelease(state);
    const QPointer<AboutPanel> self(this);
    SettingsValueTileParams params;
    params.title = s.settingsAboutCheckUpdate();
    params.onTap = [self] {
        if (self)
            spawn(kAboutPanelTag, u"check for updates"_s, self->_onCheckUpdateTap());
    };
    // A known optional release wins over a running check: with both present the row shows the dot
    // and the chevron, not the checking text.
    if (optional) {
        params.showChevron = true;
        params.trailing = [s](QWidget *) -> QWidget * {
            auto *box = new QWidget;
            auto *row = new QHBoxLayout(box);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(nolkPx(nolkSpace(box).stackRelated()));
            row->addWidget(new NolkStatusDot(s.appUpdateAvailable(), NolkStatusDotStatus::danger, false));
            row->addWidget(new NolkText(s.appUpdateAvailable(), NolkTextVariant::caption, NolkTextTone::meta,
                                        NolkTextWeight::regular));
            return box;
        };
    } else {
        params.showChevron = false;
        params.value = state.isChecking ? s.appUpdateChecking() : s.settingsAboutUpToDate();
    }
    // Deleting a focused row would drop the keyboard focus, so it is noted first and handed to the
    // replacement afterwards.
    const bool hadFocus = m_checkRow && m_checkRow->hasFocus();
    delete m_checkRow.data();
    m_checkRow = new SettingsValueTile(std::move(params));
    m_checkRow->setObjectName(u"about-check-update"_s);
    m_checkSlot->layout()->addWidget(m_checkRow);
    if (hadFocus)
        m_checkRow->setFocus(Qt::OtherFocusReason);
}

// The rows get no tap handler, they are there to be read. Name and licence are joined for screen
// readers, for example "KaTeX, MIT License".
QWidget *AboutPanel::buildLicenses()
{
    const S s = S::of(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    QList<QWidget *> rows;
    for (const AboutOssLicenseItem &item : licenses()) {
        SettingsValueTileParams params;
        params.title = item.name;
        params.subtitle = item.license;
        auto *row = new SettingsValueTile(std::move(params));
        row->setAccessibleName(item.name + u", "_s + item.license);
        rows.append(row);
    }
    auto *intro = new NolkText(s.settingsAboutLicensesIntro(), NolkTextVariant::caption, NolkTextTone::secondary,
                               NolkTextWeight::regular);
    auto *footer = new NolkText(s.settingsAboutLicensesFooter(), NolkTextVariant::caption, NolkTextTone::tertiary,
                                NolkTextWeight::regular);
    auto *view = new SettingsPanelScrollView(
        {intro, verticalGap(space.insetControl()), new SettingsPanelSection(std::nullopt, rows),
         verticalGap(space.insetControl()), footer, verticalGap(space.sectionDefault())});
    view->setObjectName(u"about-licenses-page"_s);
    return view;
}

// Decides from the state at the moment of the tap, not from what the row showed when it was built.
// With an optional release the dialog opens and no new check is made.
QCoro::Task<> AboutPanel::_onCheckUpdateTap()
{
    const QPointer<AboutPanel> self(this);
    const std::optional<AppUpdateRelease> optional
        = appUpdateOptionalRelease(m_container.read(appUpdateControllerProvider));
    if (optional) {
        QCoro::Task<> showing = showOptionalAppUpdateDialog(this, *optional);
        co_await std::move(showing);
        co_return;
    }
    QCoro::Task<> checking = checkIn(self, &m_container);
    co_await std::move(checking);
}

// Static with a guarded pointer, so the coroutine does not depend on the panel outliving it. The
// panel and the container are used only before the wait, and nothing is touched after it.
QCoro::Task<> AboutPanel::checkIn(QPointer<AboutPanel> self, ProviderContainer *container)
{
    if (!self)
        co_return;
    AppUpdateController *controller = container->notifier(appUpdateControllerProvider);
    if (!controller)
        co_return;
    // The outcome shows through the watched state.
    QCoro::Task<AppUpdateCheckResult> checking = controller->checkForUpdate();
    co_await std::move(checking);
}

void AboutPanel::_openLicenses()
{
    m_showLicenses = true;
    build();
    // The row that had the focus went with the home page, so the panel takes the focus itself.
    setFocus(Qt::OtherFocusReason);
    const QPointer<AboutPanel> self(this);
    // The back action is guarded, because the owner keeps it and may call it after the panel is
    // gone.
    if (m_onHeaderChanged)
        m_onHeaderChanged(SettingsSubpageHeader {S::of(this).settingsAboutLicenses(),
                                                 [self] {
                                                     if (self)
                                                         self->_goHome();
                                                 },
                                                 {}});
}

void AboutPanel::_goHome()
{
    // Undoes _openLicenses() in the same order: the flag, the body, then the header, where an
    // empty value means that no subpage is open.
    m_showLicenses = false;
    build();
    if (m_onHeaderChanged)
        m_onHeaderChanged(std::nullopt);
    // This is the new row made by build(), so the focus can return to it only after the rebuild.
    if (m_licensesRow)
        m_licensesRow->setFocus(Qt::OtherFocusReason);
}

// Tapping the version row ends up here; the series object does the counting, and tapCount() reads
// it.
void AboutPanel::_registerDevToolsUnlockTap()
{
    m_taps.tap();
}

// Texts are translated when the widgets are built, so a new language needs a new body. An open
// licences page also sends its header again, since the title went out in the old language.
void AboutPanel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        build();
        if (m_showLicenses && m_onHeaderChanged)
            _openLicenses();
    }
    QWidget::changeEvent(event);
}

} // namespace nolk
