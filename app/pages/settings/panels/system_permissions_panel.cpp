/*
 * Shows a row for each of five desktop permissions, keeps their statuses current and lets a tap
 * ask for a permission or open the desktop's settings. Timer ticks, window focus, activation of
 * the application and row actions all lead to refreshIn, which stores a changed answer and has
 * syncRows rewrite the texts in place; build makes new tiles, at the start and on a language
 * change. The panel's coroutines are static, take a QPointer and check it after a wait before they
 * touch the panel. m_refreshRunning and m_rowActionRunning each let one run through at a time.
 */
#include "app/pages/settings/panels/system_permissions_panel.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "runtime/async/sleep.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"

#include <QtCore/QEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtWidgets/QVBoxLayout>

#include <array>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

constexpr QStringView kPermissionsPanelTag = u"SystemPermissionsPanel";
// Passed as the dialog's maxWidth by showDeniedDialog; the camera dialog sets no width.
constexpr qreal kDeniedDialogWidth = 420;

} // namespace

// The tiles are built before the first refresh, as syncRows writes into them. That refresh is
// asked for at once, because the first timer tick is 2000 ms away and the rows would show the
// checking text until then.
SystemPermissionsPanel::SystemPermissionsPanel(QWidget *parent)
    : QWidget(parent)
    , m_timer(new Timer(this))
{
    setObjectName(u"system-permissions-panel"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
    // A return from the desktop's settings can arrive both as a window change and as an
    // activation; the second then either finds a query running and is dropped, or gets the same
    // answer and changes nothing.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &SystemPermissionsPanel::onFocusWindowChanged);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            refreshStatuses();
    });
    connect(m_timer, &Timer::timeout, this, &SystemPermissionsPanel::refreshStatuses);
    refreshStatuses();
    m_timer->start(kRefreshInterval);
}

SystemPermissionsPanel::~SystemPermissionsPanel() = default;

// Made anew on each call, so the labels are in the current language. The order must stay fixed, as
// syncRows pairs rows and tiles by index.
QList<SystemPermissionsPanel::Row> SystemPermissionsPanel::rows() const
{
    const S s = S::of(this);
    return {
        {s.settingsPermissionMic(), s.settingsPermissionMicDesc(), DesktopPermissionKind::microphone},
        {s.settingsPermissionCamera(), s.settingsPermissionCameraDesc(), DesktopPermissionKind::camera},
        {s.settingsPermissionLocation(), s.settingsPermissionLocationDesc(), DesktopPermissionKind::location},
        {s.settingsPermissionNotifications(), s.settingsPermissionNotificationsDesc(),
         DesktopPermissionKind::notifications},
        {s.settingsPermissionCalendar(), s.settingsPermissionCalendarDesc(), DesktopPermissionKind::calendar},
    };
}

QString SystemPermissionsPanel::statusText(DesktopPermissionKind kind) const
{
    const S s = S::of(this);
    // A kind that the answer leaves out goes on showing the checking text, even when the others
    // have theirs.
    if (m_checking || !m_statuses.contains(kind))
        return s.settingsPermissionChecking();
    switch (m_statuses.value(kind)) {
    case DesktopPermissionStatus::granted: return s.settingsPermissionGranted();
    case DesktopPermissionStatus::denied: return s.settingsPermissionDenied();
    case DesktopPermissionStatus::unavailable: break;
    }
    return s.settingsPermissionUnavailable();
}

void SystemPermissionsPanel::build()
{
    // The tiles go with the body, and m_tiles holds plain pointers to them, so it has to be
    // emptied before anything reads it again.
    delete m_body.data();
    m_tiles.clear();
    const QPointer<SystemPermissionsPanel> self(this);
    QList<QWidget *> tiles;
    for (const Row &row : rows()) {
        SettingsValueTileParams params;
        params.title = row.label;
        params.subtitle = row.description;
        params.value = statusText(row.kind);
        // The callback keeps its own copy of the row, because the list it comes from ends with the
        // loop.
        params.onTap = [self, row] {
            if (self)
                self->onRowTap(row);
        };
        auto *tile = new SettingsValueTile(std::move(params));
        tile->setObjectName(u"system-permission-"_s + desktopPermissionWireName(row.kind));
        m_tiles.append(tile);
        tiles.append(tile);
    }
    auto *intro = new NolkText(S::of(this).settingsPermissionIntro(), NolkTextVariant::body, NolkTextTone::secondary,
                               NolkTextWeight::regular);
    intro->setObjectName(u"system-permissions-intro"_s);
    auto *body = new SettingsPanelScrollView({intro, new SettingsPanelSection(std::nullopt, tiles)});
    // Index 1 puts the gap between the intro at 0 and the section after it.
    body->column()->insertSpacing(1, nolkPx(nolkSpace(this).sectionDefault()));
    m_body = body;
    layout()->addWidget(body);
    body->show();
    syncRows();
}

// The tiles stay and show new statuses in place, so the focus stays on the row.
void SystemPermissionsPanel::syncRows()
{
    const QList<Row> all = rows();
    // The second bound ends the loop early should there be fewer tiles than rows.
    for (qsizetype i = 0; i < all.size() && i < m_tiles.size(); ++i) {
        const QString status = statusText(all.at(i).kind);
        m_tiles.at(i)->valueText()->setText(status);
        m_tiles.at(i)->setSemanticLabel(all.at(i).label + u", "_s + status);
    }
}

void SystemPermissionsPanel::refreshStatuses()
{
    spawn(kPermissionsPanelTag, u"refreshing the permissions"_s, refreshIn(QPointer<SystemPermissionsPanel>(this)));
}

// A trigger while a query is out is dropped, not queued.
QCoro::Task<> SystemPermissionsPanel::refreshIn(QPointer<SystemPermissionsPanel> self)
{
    if (!self || self->m_refreshRunning)
        co_return;
    // Set before the wait, so a trigger that comes during the query is turned away by the check
    // above.
    self->m_refreshRunning = true;
    QCoro::Task<QMap<DesktopPermissionKind, DesktopPermissionStatus>> checking
        = DesktopPermissions::instance().checkAllStatuses();
    const QMap<DesktopPermissionKind, DesktopPermissionStatus> statuses = co_await std::move(checking);
    if (!self)
        co_return;
    self->m_refreshRunning = false;
    // The first answer is stored even if it equals the empty map, because m_checking has to end.
    // Later ones count only when they differ: three equal answers in a row take m_revision from 0
    // to 1 and no further.
    if (self->m_checking || statuses != self->m_statuses) {
        self->m_statuses = statuses;
        self->m_checking = false;
        ++self->m_revision;
        self->syncRows();
    }
}

// A second tap is ignored until the first one's action has ended, its dialog included, so two
// questions are never open at once.
void SystemPermissionsPanel::onRowTap(const Row &row)
{
    if (m_rowActionRunning)
        return;
    m_rowActionRunning = true;
    spawn(kPermissionsPanelTag, u"a permission row"_s, rowActionIn(QPointer<SystemPermissionsPanel>(this), row));
}

// A granted row leads straight to the desktop's settings, an undecided one asks first, and the
// rest get the dialog. After asking, a grant opens the settings as well, an answer that is still
// undecided brings the dialog, and a refusal just given shows nothing more.
QCoro::Task<> SystemPermissionsPanel::rowActionIn(QPointer<SystemPermissionsPanel> self, Row row)
{
    const DesktopPermissions &permissions = DesktopPermissions::instance();
    QCoro::Task<DesktopPermissionTccStatus> reading = permissions.getTccStatus(row.kind);
    const DesktopPermissionTccStatus status = co_await std::move(reading);
    if (!self)
        co_return;
    if (desktopPermissionCountsAsGranted(status)) {
        co_await openSettings(self, row.kind);
    } else if (status == DesktopPermissionTccStatus::notDetermined) {
        QCoro::Task<DesktopPermissionTccStatus> asking = permissions.request(row.kind);
        const DesktopPermissionTccStatus after = co_await std::move(asking);
        if (!self)
            co_return;
        if (desktopPermissionCountsAsGranted(after))
            co_await openSettings(self, row.kind);
        else if (after == DesktopPermissionTccStatus::notDetermined)
            co_await showDeniedDialog(self, row.label, row.kind);
    } else {
        co_await showDeniedDialog(self, row.label, row.kind);
    }
    if (!self)
        co_return;
    // Cleared before the last refresh, so the next tap need not wait for that query. The returns
    // above skip this line only when the panel is gone.
    self->m_rowActionRunning = false;
    co_await refreshIn(self);
}

QCoro::Task<> SystemPermissionsPanel::showDeniedDialog(QPointer<SystemPermissionsPanel> self, QString label,
                                                       DesktopPermissionKind kind)
{
    if (!self)
        co_return;
    const S s = S::of(self);
    NolkConfirmationDialogOptions options;
    options.title = s.settingsPermissionDeniedTitle(label);
    options.message = s.settingsPermissionOpenSettingsMessage();
    options.confirmLabel = s.settingsPermissionGoNow();
    options.cancelLabel = s.settingsPermissionLater();
    options.confirmVariant = NolkButtonVariant::confirm;
    options.maxWidth = kDeniedDialogWidth;
    QCoro::Task<std::optional<bool>> asking = showNolkConfirmationDialog(self, std::move(options));
    const std::optional<bool> go = co_await std::move(asking);
    // A dialog that closes without an answer counts as a no.
    if (go.value_or(false) && self)
        co_await openSettings(self, kind);
}

// The follow-up refreshes run on their own, so the next row can be tapped while they wait.
QCoro::Task<> SystemPermissionsPanel::openSettings(QPointer<SystemPermissionsPanel> self, DesktopPermissionKind kind)
{
    QCoro::Task<bool> opening = DesktopPermissions::instance().openSystemSettings(kind);
    const bool opened = co_await std::move(opening);
    if (!self)
        co_return;
    // A failed opening shows the dialog's message as a tip; the follow-up refreshes start either
    // way.
    if (!opened)
        showSettingsTip(self, S::of(self).settingsPermissionOpenSettingsMessage());
    spawn(kPermissionsPanelTag, u"the permission follow-ups"_s, followUpsIn(self));
}

// The row changes soon after the user flips the desktop's switch.
QCoro::Task<> SystemPermissionsPanel::followUpsIn(QPointer<SystemPermissionsPanel> self)
{
    // The waits add up: the refreshes come about 300, 1300 and 3300 ms after the start, plus the
    // time the queries take. One that meets a running query is dropped by refreshIn.
    for (const std::chrono::milliseconds wait : std::array {300ms, 1000ms, 2000ms}) {
        // Ends early when the panel goes, so that nothing is left waiting for it.
        QCoro::Task<> waiting = sleepFor(wait, self.data());
        co_await std::move(waiting);
        if (!self)
            co_return;
        co_await refreshIn(self);
    }
}

void SystemPermissionsPanel::onFocusWindowChanged(QWindow *focused)
{
    // Qt reports null when no window of the application has the focus, and windowHandle() is null
    // before the native window exists; without the first test the two would count as a match.
    if (focused && focused == window()->windowHandle())
        refreshStatuses();
}

void SystemPermissionsPanel::changeEvent(QEvent *event)
{
    // Titles, subtitles and the intro are set only in build, so syncRows would not be enough.
    // m_statuses is kept, and the new tiles show the known statuses at once.
    if (event->type() == QEvent::LanguageChange)
        build();
    QWidget::changeEvent(event);
}

// Ends at once without a widget. The widget is not used after the dialog, so a confirmation still
// opens the camera settings if the widget went meanwhile; whether they opened is not reported.
QCoro::Task<> showCameraPermissionDialog(QWidget *context, QString purpose)
{
    const QPointer<QWidget> guard(context);
    if (!guard)
        co_return;
    const S s = S::of(context);
    NolkConfirmationDialogOptions options;
    options.title = s.cameraPermissionTitle();
    options.message = s.cameraPermissionBody(purpose);
    options.confirmLabel = s.cameraPermissionOpenSettings();
    options.cancelLabel = s.commonCancel();
    options.confirmVariant = NolkButtonVariant::primary;
    QCoro::Task<std::optional<bool>> asking = showNolkConfirmationDialog(context, std::move(options));
    const std::optional<bool> open = co_await std::move(asking);
    if (!open.value_or(false))
        co_return;
    QCoro::Task<bool> opening = DesktopPermissions::instance().openSystemSettings(DesktopPermissionKind::camera);
    co_await std::move(opening);
}

} // namespace nolk
