/*
 * Builds the content of a record window and ties its session, page and exit coordinator together.
 * The constructor makes the session first, then the page that shows it, then the close guard
 * around the page, and finally fills the coordinator's slots. Close attempts and outside requests
 * travel through the coordinator to the session, while the session's exit requests travel back to
 * the coordinator's completeExit. The first show event starts the session's entry work. Callbacks
 * kept by other objects hold QPointers, since the widget, session or coordinator may be gone when
 * they run.
 */
#include "app/pages/meeting/window/meeting_record_sub_window_app.h"

#include "app/generated/l10n/l10n.h"
#include "app/network/reachability/connectivity_monitor.h"
#include "app/pages/meeting/record/meeting_record_columns.h"
#include "app/pages/meeting/record/meeting_record_dialogs.h"
#include "app/pages/meeting/record/meeting_record_page.h"
#include "app/pages/meeting/window/meeting_record_sub_window_exit_coordinator.h"
#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/services/auth/auth_service.h"
#include "app/services/calendar/calendar_date_format.h"
#include "app/services/core/desktop_locale_controller.h"
#include "app/services/meeting/recording/meeting_record_page_state.h"
#include "app/theme/nolk_appearance_controller.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "app/theme/nolk_theme_transition.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/desktop/nolk_desktop_window_close_guard.h"
#include "app/widgets/desktop/nolk_desktop_window_facade.h"
#include "runtime/async/spawn.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {
// Gives the teardown slot something to await when the session no longer exists; it completes
// without waiting for anything.
QCoro::Task<> nothingToTearDown()
{
    co_return;
}
} // namespace

// The order matters: the session must exist before the handlers and the page are made from it, and
// mountColumns dereferences both the page and the session.
MeetingRecordSubWindowApp::MeetingRecordSubWindowApp(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
{
    setObjectName(kKey.toString());
    NolkAppearanceScope::install(this, m_params.appearance);
    auto *transition = new NolkThemeTransition(this);
    if (m_params.appearance)
        transition->animateTo(
            NolkTheme::cached(m_params.appearance->resolveBrightness(), m_params.appearance->style()));

    AudioRecorderService *recorder = &AudioRecorderService::instance();
    auto views = std::make_shared<MeetingRecordWindowViews>(this, m_params.pointsInsufficientDialog);
    m_session = new MeetingRecordPageState(
        MeetingRecordPageArguments {
            .authService = m_params.authService,
            .isSubWindow = true,
            .scheduleId = m_params.scheduleId,
            .scheduleTitle = m_params.scheduleTitle,
            .showEntryReminder = m_params.showEntryReminder,
        },
        MeetingRecordPageDependencies {.recorder = recorder, .inputDevices = {}, .views = views}, this);

    // These handlers are copied into the page and into the coordinator's slots, so they must not
    // rely on this widget or the session still being there.
    const QPointer<MeetingRecordSubWindowApp> self(this);
    const QPointer<MeetingRecordPageState> session(m_session);
    MeetingRecordPageHandlers handlers = meetingRecordSessionHandlers(*m_session, [self](int needSave) {
        if (self)
            self->leave(needSave);
    });
    m_page = new MeetingRecordPage(MeetingRecordPage::Params {
        .session = m_session,
        .recorder = recorder,
        .handlers = handlers,
        .scheduleTitle = m_params.scheduleTitle,
    });
    mountColumns();

    const QPointer<MeetingRecordSubWindowExitCoordinator> coordinator(m_params.exitCoordinator);
    // The guard does not close anything itself here: handleWindowCloseEvent decides, using the
    // closeBlocker and closeHandler slots filled below.
    auto *guard = new NolkDesktopWindowCloseGuard(m_page, [coordinator] {
        if (coordinator)
            coordinator->handleWindowCloseEvent();
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(guard);
    m_root = guard;

    if (coordinator) {
        coordinator->closeHandler = handlers.handleBack;
        // Once the session is gone this answers false, so a window without a session is not kept
        // open by it.
        coordinator->closeBlocker = [session] { return session && session->shouldBlockClose(); };
        coordinator->rerunEntryGateHandler = [session](bool showEntryReminder) {
            if (session)
                session->rerunEntryGateFromHost(showEntryReminder);
        };
        coordinator->stopRequestHandler = handlers.confirmStop;
        coordinator->saveRequestHandler = [session] {
            if (session)
                session->saveFromMeetingEnd();
        };
        // The conditional needs a task on both sides; with the session gone, the empty one lets
        // the exit move on at once instead of using up its teardown limit.
        coordinator->prepareExitTeardown = [session]() -> QCoro::Task<> {
            return session ? session->prepareWindowExitTeardown() : QCoro::Task<>(nothingToTearDown());
        };
    }
    connect(m_session, &MeetingRecordPageState::bringToFrontRequested, this, [] {
        spawn(u"MeetingSubWin", u"bringCurrentWindowToFront"_s, NolkDesktopWindowFacade::bringCurrentWindowToFront());
    });
    // This path carries the paywall and recording pack flags to the main side, whereas leave
    // passes needSave alone and so keeps both flags false.
    connect(m_session, &MeetingRecordPageState::exitRequested, this, [coordinator](MeetingRecordExitRequest request) {
        if (coordinator)
            spawn(u"MeetingSubWin", u"completeExit"_s,
                  coordinator->completeExit(request.needSave, request.openPaywall, request.openRecordingPack));
    });
    connect(m_session, &MeetingRecordPageState::toastRequested, this, [self](const QString &text, bool isError) {
        if (!self)
            return;
        NolkToastOptions options;
        if (isError)
            options.tone = NolkTone::danger;
        showNolkToast(self, text, options);
    });

    if (m_params.locale)
        connect(m_params.locale.get(), &DesktopLocaleController::changed, this,
                &MeetingRecordSubWindowApp::onLocaleChanged);
}

// Child objects are deleted by the base class after this body, in an order that does not put the
// page before the session. Deleting the root here by hand settles that order.
MeetingRecordSubWindowApp::~MeetingRecordSubWindowApp()
{
    // The page observes the session: it goes first.
    delete m_root;
    // The page went with the root, so page() must not hand out the old pointer.
    m_page = nullptr;
}

// A window can be hidden and shown again; m_firstFrameDone limits the work below to the first show
// event.
void MeetingRecordSubWindowApp::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_firstFrameDone)
        return;
    m_firstFrameDone = true;
    allowSystemConnectivityBackend();
    // Without a window manager nothing else gives the new window the keyboard
    // (Wayland compositors refuse the request and only warn).
    if (!QGuiApplication::platformName().startsWith(u"wayland"_s))
        window()->activateWindow();
    // After the first frame is on screen.
    const QPointer<MeetingRecordPageState> session(m_session);
    // The queued call runs from the event loop after this handler has returned. It is dropped if
    // this widget is destroyed first, and the session is checked separately because it can go
    // earlier.
    QMetaObject::invokeMethod(
        this,
        [session] {
            warmUpCalendarDateFormatting();
            if (session)
                session->onFirstFrame();
        },
        Qt::QueuedConnection);
}

// Does nothing without a coordinator. Repeated calls are harmless, since completeExit ignores a
// request while an exit is under way.
void MeetingRecordSubWindowApp::leave(int needSave)
{
    if (m_params.exitCoordinator)
        spawn(u"MeetingSubWin", u"completeExit"_s, m_params.exitCoordinator->completeExit(needSave));
}

// The native title does not follow the locale by itself, so it is set again here; the session's
// own title wins over the generic one.
void MeetingRecordSubWindowApp::onLocaleChanged()
{
    QString title = m_session ? m_session->windowTitle() : S::of(this).meetingRecordingTitle();
    spawn(u"MeetingSubWin", u"setCurrentWindowTitle"_s,
          NolkDesktopWindowFacade::setCurrentWindowTitle(std::move(title)));
}

void MeetingRecordSubWindowApp::mountColumns()
{
    new MeetingRecordColumns(*m_page, *m_session, this);

    // A network loss while recording degrades to offline capture; its return recovers.
    auto *connectivity
        = new ConnectivityMonitor(createSystemConnectivity(), &ConnectivityMonitor::defaultProbe, m_session);
    // The changed signal brings no values, so the previous status is remembered here. A change
    // from A to B calls the session with (A, B) and leaves B stored; another signal while the
    // status is still B stops at the comparison.
    auto last = std::make_shared<NetworkConnectivityStatus>(connectivity->status());
    const QPointer<MeetingRecordPageState> session(m_session);
    connect(connectivity, &ConnectivityMonitor::changed, m_session, [session, connectivity, last] {
        const NetworkConnectivityStatus now = connectivity->status();
        if (!session || now == *last)
            return;
        // The exchange stores the new status before the session is called, so a change signalled
        // from within that call is compared with the new value.
        session->onConnectivityStatusChanged(std::exchange(*last, now), now);
    });
    // Started after the connection is made, so that a change found during the start reaches the
    // session.
    connectivity->start();
}

} // namespace nolk
