/*
 * Shows one card per desktop permission and keeps its status current. Reads are started by the
 * timer, by the app or the window becoming active, by the refresh button and at the end of a
 * request; all go through refresh(), which lets one read run at a time. refresh() gathers both
 * status maps, stores them together and calls rebuild(), which creates the cards on its first run
 * and only updates them afterwards. request() reads the system status first and then asks, opens
 * the settings or explains why asking is not possible. After each wait the coroutines check that
 * the page still exists before touching it.
 */
#include "app/pages/dev/feature_test_permissions_page.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/dev/feature_test_page.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"

#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kPermissionsTag = u"FeatureTestPermissionsPage";

// The calendar case leaves the switch to reach the final return, so every path returns a value.
// With no default label, a compiler can still warn about a kind that is added but not handled.
QString iconOf(DesktopPermissionKind kind)
{
    switch (kind) {
    case DesktopPermissionKind::microphone: return u"assets/icons/nolk/mic.svg"_s;
    case DesktopPermissionKind::camera: return u"assets/icons/nolk/camera.svg"_s;
    case DesktopPermissionKind::photos: return u"assets/icons/nolk/album.svg"_s;
    case DesktopPermissionKind::location: return u"assets/icons/nolk/globe.svg"_s;
    case DesktopPermissionKind::notifications: return u"assets/icons/nolk/bell.svg"_s;
    case DesktopPermissionKind::calendar: break;
    }
    return u"assets/icons/nolk/calendar.svg"_s;
}

} // namespace

// Built the same way as iconOf(): the calendar is the result after the switch. The text is looked
// up on each call, in whatever strings are current then.
QString devPermissionLabel(DesktopPermissionKind kind)
{
    const S &s = S::current();
    switch (kind) {
    case DesktopPermissionKind::microphone: return s.devPermissionMicrophone();
    case DesktopPermissionKind::camera: return s.devPermissionCamera();
    case DesktopPermissionKind::photos: return s.devPermissionPhotos();
    case DesktopPermissionKind::location: return s.devPermissionLocation();
    case DesktopPermissionKind::notifications: return s.devPermissionNotifications();
    case DesktopPermissionKind::calendar: break;
    }
    return s.devPermissionCalendar();
}

FeatureTestPermissionsPage::FeatureTestPermissionsPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"feature-test-permissions-page"_s);
    const S &s = S::current();
    QVBoxLayout *frame = devPageFrame(this, s.devPermissionsPageTitle(), s.devPermissionsCaption());
    m_refresh
        = devHeaderRefreshButton(frame, s.devRefresh(), [this] { spawn(kPermissionsTag, u"refresh"_s, refresh()); });
    auto *list = new QWidget;
    m_cards = new QVBoxLayout(list);
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(8);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);
    frame->addWidget(scroll, 1);

    m_timer = new Timer(this);
    // A tick that comes while a slow read is still running is dropped by refresh(), so reads do
    // not pile up.
    connect(m_timer, &Timer::timeout, this, [this] { spawn(kPermissionsTag, u"refresh"_s, refresh()); });
    m_timer->start(kRefreshInterval);
    // Back from the settings program: the app or the window comes to the front again.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Other state changes, such as the app going to the background, start no read.
        if (state == Qt::ApplicationActive)
            spawn(kPermissionsTag, u"refresh"_s, refresh());
    });
    // Creates the cards before the first read, so they show the "checking" text meanwhile. The
    // list must already sit inside the page at this point, because later rebuilds look the cards
    // up among the page's descendants.
    rebuild();
    spawn(kPermissionsTag, u"refresh"_s, refresh());
}

// The top-level window is known for certain only once the page is shown, and it can differ at a
// later showing. The filter therefore moves to the new window and is taken off the old one, so
// activations of the old one no longer count.
void FeatureTestPermissionsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (QWidget *top = window(); top != m_watchedWindow) {
        // A QPointer, so it is null if the old window has been destroyed in the meantime.
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = top;
        top->installEventFilter(this);
    }
}

bool FeatureTestPermissionsPage::eventFilter(QObject *watched, QEvent *event)
{
    // Only observes: the base class result is returned, so the window still gets its own event.
    if (watched == m_watchedWindow && event->type() == QEvent::WindowActivate)
        spawn(kPermissionsTag, u"refresh"_s, refresh());
    return QWidget::eventFilter(watched, event);
}

// A call during a running read returns at once and is not queued. Its caller can therefore resume
// before the new statuses are in.
QCoro::Task<> FeatureTestPermissionsPage::refresh()
{
    if (m_refreshing)
        co_return;
    m_refreshing = true;
    const QPointer<FeatureTestPermissionsPage> self(this);
    // Lowers the flag on every way out, an exception included; a flag left up would block all
    // later reads.
    const auto done = qScopeGuard([self] {
        if (self)
            self->m_refreshing = false;
    });
    const DesktopPermissions &permissions = DesktopPermissions::instance();
    // Results go into locals first. The page may be deleted during any of these waits, and the
    // loop touches none of its members, so one check after it is enough.
    QMap<DesktopPermissionKind, DesktopPermissionStatus> shown = co_await permissions.checkAllStatuses();
    QMap<DesktopPermissionKind, DesktopPermissionTccStatus> system;
    for (const DesktopPermissionKind kind : desktopPermissionKinds())
        system.insert(kind, co_await permissions.getTccStatus(kind));
    if (!self)
        co_return;
    // Both maps change without a wait in between, so rebuild() never pairs a new status with an
    // old one from the other source.
    m_shown = std::move(shown);
    m_system = std::move(system);
    // Never set back to true. Later reads keep showing the last known statuses, and the refresh
    // button is disabled only until the first read is done.
    m_loading = false;
    ++m_refreshes;
    rebuild();
}

QCoro::Task<> FeatureTestPermissionsPage::openSettings(DesktopPermissionKind kind)
{
    const QPointer<FeatureTestPermissionsPage> self(this);
    // The result only chooses the toast. The status itself is picked up by the read that follows
    // when the app or window becomes active again.
    const bool opened = co_await DesktopPermissions::instance().openSystemSettings(kind);
    if (!self)
        co_return;
    const S &s = S::current();
    showNolkToast(this, opened ? s.devSettingsOpened() : s.devSettingsOpenFailed(),
                  NolkToastOptions {.tone = opened ? NolkTone::success : NolkTone::danger});
}

QCoro::Task<> FeatureTestPermissionsPage::request(DesktopPermissionKind kind)
{
    // One request at a time across all kinds. The other cards keep their buttons, but a press on
    // "request" there ends here.
    if (m_requesting)
        co_return;
    m_requesting = kind;
    rebuild();
    const QPointer<FeatureTestPermissionsPage> self(this);
    const S &s = S::current();
    const QString label = devPermissionLabel(kind);
    const DesktopPermissions &permissions = DesktopPermissions::instance();
    // Asked afresh instead of taken from m_system, which may be up to a refresh interval old or
    // still empty.
    const DesktopPermissionTccStatus status = co_await permissions.getTccStatus(kind);
    if (!self)
        co_return;
    switch (status) {
    // Nothing is left to ask for, so the settings open, where the permission can be changed.
    case DesktopPermissionTccStatus::granted:
    case DesktopPermissionTccStatus::limited: co_await openSettings(kind); break;
    // The only state in which the system is actually asked. The toast follows the answer returned,
    // not the status read before it.
    case DesktopPermissionTccStatus::notDetermined: {
        const DesktopPermissionTccStatus answer = co_await permissions.request(kind);
        if (!self)
            co_return;
        if (desktopPermissionCountsAsGranted(answer))
            showNolkToast(this, s.devPermissionGranted(label), NolkToastOptions {.tone = NolkTone::success});
        else
            showNolkToast(this, s.devPermissionNotGranted(label, desktopPermissionTccStatusName(answer)),
                          NolkToastOptions {.tone = NolkTone::warning});
        break;
    }
    case DesktopPermissionTccStatus::denied:
    case DesktopPermissionTccStatus::restricted:
    case DesktopPermissionTccStatus::unavailable: {
        // In these states no request is made; the dialog offers the settings instead.
        const std::optional<bool> answer = co_await showNolkConfirmationDialog(
            this,
            NolkConfirmationDialogOptions {.title = s.devPermissionCannotRequest(label),
                                           .message = s.devPermissionCannotRequestMessage(),
                                           .confirmLabel = s.devPermissionOpenSettings(),
                                           .cancelLabel = s.devPermissionLater(),
                                           .maxWidth = 420});
        // The answer is optional: a dialog closed without a choice gives no value, which does not
        // equal true, so the settings stay closed.
        if (self && answer == true)
            co_await openSettings(kind);
        break;
    }
    }
    if (!self)
        co_return;
    // Cleared before rebuild(), which compares it with each kind to choose between spinner and
    // buttons.
    m_requesting.reset();
    rebuild();
    // Shows the outcome without waiting for the next tick.
    co_await refresh();
}

// Joins two separately read statuses, which need not agree: the app's own and the one the system
// reports. Before the first read the line holds the "checking" text and a dash.
QString FeatureTestPermissionsPage::statusLine(DesktopPermissionKind kind) const
{
    const S &s = S::current();
    QString shown = s.devPermissionChecking();
    if (!m_loading && m_shown.contains(kind)) {
        switch (m_shown.value(kind)) {
        case DesktopPermissionStatus::granted: shown = s.devPermissionOn(); break;
        case DesktopPermissionStatus::denied: shown = s.devPermissionOff(); break;
        case DesktopPermissionStatus::unavailable: shown = s.devPermissionUnknown(); break;
        }
    }
    const QString system = m_system.contains(kind) ? desktopPermissionTccStatusName(m_system.value(kind)) : u"—"_s;
    return s.devPermissionStatusLine(shown, system);
}

void FeatureTestPermissionsPage::rebuild()
{
    const S &s = S::current();
    m_refresh->setEnabled(!m_loading);
    // Rebuilt in place: a card keeps its buttons, so the keyboard focus stays.
    for (const DesktopPermissionKind kind : desktopPermissionKinds()) {
        const QString name = u"dev-permission-"_s + desktopPermissionWireName(kind);
        // The search goes through all descendants, as the card lies inside a surface inside the
        // scrolled list. The wire name must be unique per kind, or two kinds would share a card.
        auto *card = findChild<QWidget *>(name);
        if (!card) {
            card = new QWidget;
            card->setObjectName(name);
            auto *row = new QHBoxLayout(card);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(12);
            auto *icon = new NolkIcon(iconOf(kind));
            icon->setIconSize(20);
            icon->setColorRole(&NolkColors::actionAccent);
            row->addWidget(icon);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(2);
            texts->addWidget(new NolkText(devPermissionLabel(kind), NolkTextVariant::body, NolkTextTone::primary,
                                          NolkTextWeight::semibold));
            auto *status = new NolkText({}, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular);
            status->setObjectName(u"dev-permission-status"_s);
            texts->addWidget(status);
            row->addLayout(texts, 1);
            auto *spinner = new NolkSpinner;
            spinner->setObjectName(u"dev-permission-spinner"_s);
            spinner->setFixedSize(18, 18);
            row->addWidget(spinner);
            auto *ask = new NolkButton(s.devPermissionRequest());
            ask->setObjectName(u"dev-permission-request"_s);
            ask->setVariant(NolkButtonVariant::primary);
            ask->setFocusPolicy(Qt::StrongFocus);
            ask->setOnPressed([this, kind] { spawn(kPermissionsTag, u"request"_s, request(kind)); });
            // After the action: the button names itself by its label when given one.
            ask->setSemanticLabel(s.devPermissionRequest() + u' ' + devPermissionLabel(kind));
            row->addWidget(ask);
            auto *settings = new NolkButton(s.devPermissionSettings());
            settings->setObjectName(u"dev-permission-settings"_s);
            settings->setVariant(NolkButtonVariant::secondary);
            settings->setFocusPolicy(Qt::StrongFocus);
            settings->setOnPressed([this, kind] { spawn(kPermissionsTag, u"openSettings"_s, openSettings(kind)); });
            settings->setSemanticLabel(s.devPermissionSettings() + u' ' + devPermissionLabel(kind));
            row->addWidget(settings);
            auto *surface = new NolkSurface(NolkSurfaceVariant::outline, card);
            surface->setPadding(QMargins(16, 12, 16, 12));
            surface->setBorderRadius(12);
            m_cards->addWidget(surface);
        }
        // With no request running the optional is empty and equals no kind, so every card shows
        // its buttons.
        const bool busy = m_requesting == kind;
        card->findChild<NolkText *>(u"dev-permission-status"_s)->setText(statusLine(kind));
        card->findChild<QWidget *>(u"dev-permission-spinner"_s)->setVisible(busy);
        card->findChild<QWidget *>(u"dev-permission-request"_s)->setVisible(!busy);
        card->findChild<QWidget *>(u"dev-permission-settings"_s)->setVisible(!busy);
    }
    // True only right after the first build. With six kinds the count is 6, and the stretch makes
    // it 7; later rebuilds add no card and see 7, so there is just one stretch.
    if (m_cards->count() == desktopPermissionKinds().size())
        m_cards->addStretch();
}

} // namespace nolk
