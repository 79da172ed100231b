/*
 * Brings up a meeting record window in one of two modes: a sub window steered by window method
 * calls, or a meeting process that polls for stop requests. Both run() methods start logging and
 * the window facade, create the exit coordinator, then go through the same preparation and
 * finishing steps, installing their own session-loss actions in between. A shared engine record
 * links the phases: preparation fills in the auth service and appearance, finishing adds the
 * locale and builds the root view, and later callbacks find the coordinator there.
 */
#include "app/app/meeting_record_sub_window_bootstrap.h"

#include "app/app/app_bootstrap_services.h"
#include "app/app/app_entry.h"
#include "app/app/app_start_progress.h"
#include "app/common/channels/channel_names.h"
#include "app/common/environment/app_constant.h"
#include "app/generated/l10n/l10n.h"
#include "app/network/chain/timezone_service.h"
#include "app/network/http/api_http_manager.h"
#include "app/network/proxy/system_proxy_http_overrides.h"
#include "app/network/session/auth_session_bridge.h"
#include "app/network/session/auth_session_guard.h"
#include "app/network/session/auth_session_requirement.h"
#include "app/pages/meeting/meeting_points_insufficient_dialog.h"
#include "app/pages/meeting/window/meeting_record_sub_window_app.h"
#include "app/pages/meeting/window/meeting_record_sub_window_exit_coordinator.h"
#include "app/services/audio/capture/nolk_system_audio_capture.h"
#include "app/services/auth/auth_service.h"
#include "app/services/core/api_service.h"
#include "app/services/core/desktop_locale_controller.h"
#include "app/services/core/desktop_log_file_sink.h"
#include "app/services/core/desktop_runtime_diagnostics.h"
#include "app/services/meeting/window/meeting_log_bridges.h"
#include "app/theme/nolk_appearance_controller.h"
#include "app/widgets/desktop/nolk_desktop_window_facade.h"
#include "runtime/channels/method_channel.h"
#include "runtime/log/log.h"
#include "runtime/ui/window_manager.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

using namespace Qt::StringLiterals;

namespace nolk {
// Inline, so the code in nolk below uses these names unqualified; unlike an unnamed namespace, it
// leaves the functions with external linkage.
inline namespace meeting_record_sub_window_bootstrap_internal {

constexpr QStringView kSubWinTag = u"MeetingSubWin";
constexpr QStringView kProcessTag = u"MeetingProcess";

// What the record engine keeps for its whole life.
struct MeetingRecordEngine {
    std::shared_ptr<AuthService> auth;
    std::shared_ptr<NolkAppearanceController> appearance;
    std::shared_ptr<DesktopLocaleController> locale;
    // Null until one of the run() methods creates it; the session and shutdown callbacks test for
    // that.
    MeetingRecordSubWindowExitCoordinator *exit = nullptr;
};

MeetingRecordEngine &meetingRecordEngine()
{
    // Never deleted, so the services it shares are not torn down during static destruction.
    static MeetingRecordEngine *const engine = new MeetingRecordEngine;
    return *engine;
}

QString meetingBoolText(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

// The steps both kinds of record window share, up to the restored session.
QCoro::Task<bool> prepareMeetingRecordEngine(bool processMode)
{
    co_await TimezoneService::init();
    // A failure of this step or of the stored environment below is only logged and the start goes
    // on, whereas the main window's bootstrap ends on either.
    if (!co_await AppBootstrapServices::current().calendarDateFormattingEnsureInitialized())
        Log::warning(kSubWinTag, u"calendar date formatting did not start"_s);
    if (!co_await AppConstant::loadPersistedEnv())
        Log::warning(kSubWinTag, u"the stored environment could not be settled"_s);
    co_await MockFlags::load();
    co_await installSystemProxyHttpOverrides();
    // Comes after the stored environment and the proxy overrides, so that both are settled when
    // the client is built.
    ApiHttpManager::instance().init();
    co_await ApiHttpManager::refreshHeaderCache();

    MeetingRecordEngine &engine = meetingRecordEngine();
    engine.appearance = co_await NolkAppearanceController::load();
    // The only failure that stops the preparation: the window background and the root view both
    // need the appearance later.
    if (!engine.appearance)
        co_return false;
    const AppEnvironment environment
        = MeetingRecordSubWindowBootstrap::recordWindowEnvironment(AppConstant::persistedEnv());
    engine.auth = std::make_shared<AuthService>(std::make_shared<ApiService>(environment));
    // With these options the restore does not ask the server and leaves an invalid stored session
    // in place. The result goes only into the log line below, so a window without a session still
    // starts.
    const bool restored = co_await engine.auth->tryRestoreSession(
        AuthRestoreOptions {.verifyWithServer = false, .clearInvalidSession = false});
    if (!processMode)
        ApiHttpManager::instance().refreshFromPersistedEnv();
    // The headers cached above date from before the restore; they are read again so that the
    // credentials check below sees the restored user.
    co_await ApiHttpManager::refreshHeaderCache();
    const std::optional<UserSession> &session = engine.auth->session();
    const QString line = u"bootstrap auth restored="_s + meetingBoolText(restored) + u" userId="_s
        + (session ? session->userId : u"null"_s) + u" hasSyncHeaders="_s
        + meetingBoolText(AuthSessionRequirement::hasUserCredentials(ApiHttpManager::syncHeaders()));
    // The sub window's line ends with the coordinator's window id, so run() must have created the
    // coordinator before calling this.
    if (processMode)
        Log::info(kProcessTag, line);
    else
        Log::info(kSubWinTag, line + u" windowId="_s + engine.exit->windowId());
    co_return true;
}

// Whether the system-audio plug-in answers, for the log; the start goes on either way.
QCoro::Task<> probeSystemAudioPlugin()
{
    NolkSystemAudioCapture capture;
    const bool ready = co_await capture.ensureNativeReady();
    Log::info(kSubWinTag, u"system_audio native ready="_s + meetingBoolText(ready));
}

QCoro::Task<> closeRecordWindowQuietly()
{
    // Lifted first, because the close would otherwise be held back. Both results are dropped, as
    // no further step depends on them.
    static_cast<void>(co_await NolkDesktopWindowFacade::setPreventClose(false));
    static_cast<void>(co_await NolkDesktopWindowFacade::closeCurrentWindow());
}

// The first steps of both kinds' session loss: false when the session came back
// or another engine still holds it, so that nothing more is done.
QCoro::Task<bool> meetingSessionReallyLost(QStringView tag)
{
    Log::info(tag, u"onSessionLost begin"_s);
    if (co_await AuthSessionGuard::tryRecoverHeadersFromPrefs()) {
        Log::info(tag, u"onSessionLost: recovered headers"_s);
        co_return false;
    }
    // Reached when the headers could not be recovered. A session that is still stored makes the
    // answer false, so the caller neither reports a loss nor closes the window.
    if (co_await AuthService::hasPersistedSession()) {
        Log::info(tag, u"onSessionLost: prefs exist, skip notify main"_s);
        co_return false;
    }
    co_return true;
}

QCoro::Task<> subWindowSessionLost()
{
    if (!co_await meetingSessionReallyLost(kSubWinTag))
        co_return;
    Log::info(kSubWinTag, u"onSessionLost: notify main + close"_s);
    // The notice goes out before the teardown and the close: closing the window ends a secondary
    // engine's process, and a call made after that might not get through.
    co_await AuthSessionBridge::notifyMainWindowSessionLost();
    if (MeetingRecordSubWindowExitCoordinator *exit = meetingRecordEngine().exit)
        co_await exit->runPrepareExitTeardown();
    co_await closeRecordWindowQuietly();
}

// Unlike a plain loss, a rejection by the server skips the recovery check, since what is stored
// may be the very session that was rejected. It also passes true to the main window, where the
// plain loss leaves the default.
QCoro::Task<> subWindowServerRejection()
{
    co_await AuthSessionBridge::notifyMainWindowSessionLost(true);
    if (MeetingRecordSubWindowExitCoordinator *exit = meetingRecordEngine().exit)
        co_await exit->runPrepareExitTeardown();
    co_await closeRecordWindowQuietly();
}

// A meeting process that loses its session drains the recorder and tears the
// page down first (the bounded part of the exit), so that no audio is lost.
QCoro::Task<> endMeetingProcessAfterSessionLoss(bool forceSignOut)
{
    if (MeetingRecordSubWindowExitCoordinator *exit = meetingRecordEngine().exit)
        co_await exit->drainAndTearDown();
    // Holds the failure text, or nothing once the file is written. The process exits below only
    // after a successful write, so an exit on this path means that the file is there to be read.
    const std::optional<QString> failure = co_await AuthSessionFileBridge::writeSessionLost(forceSignOut);
    if (failure) {
        Log::warning(kProcessTag, u"session-lost file not written: "_s + *failure);
        co_return;
    }
    static_cast<void>(co_await NolkDesktopWindowFacade::setPreventClose(false));
    // Only asks the event loop to end; the coroutine still returns normally.
    QCoreApplication::exit(0);
}

QCoro::Task<> processSessionLost()
{
    if (!co_await meetingSessionReallyLost(kProcessTag))
        co_return;
    Log::info(kProcessTag, u"onSessionLost: write file + exit"_s);
    co_await endMeetingProcessAfterSessionLoss(false);
}

QCoro::Task<> processServerRejection()
{
    // No recovery attempt here either: the loss is written down as a forced sign-out.
    co_await endMeetingProcessAfterSessionLoss(true);
}

QCoro::Task<> markRecordingWindowForTheDock()
{
    const MethodChannel role(kMeetingWindowRoleChannel.toString());
    QString method = u"markRecordingWindow"_s;
    const MethodResult marked = co_await role.invokeMethod(std::move(method));
    // Success only means that the call was answered; whether the window was marked is the boolean
    // inside. A failed or unimplemented call is logged as information and does not stop the start.
    if (marked.isSuccess())
        Log::info(kSubWinTag, u"macOS Dock recording window marked="_s + meetingBoolText(marked.value().toBool()));
    else
        Log::info(kSubWinTag,
                  u"macOS Dock window mark failed: "_s
                      + (marked.isNotImplemented() ? u"not implemented"_s : marked.error().message));
}

QCoro::Task<> showAndFocusRecordWindow(bool applyGeometry, NolkDesktopWindowDisplayOptions options)
{
    // True for a meeting process only. Options without a maximum fall back to 1280 by 800, the
    // same size that finishMeetingRecordEngine() asks for.
    if (applyGeometry) {
        const QSizeF maximum = options.maximumSize.value_or(QSizeF(1280, 800));
        static_cast<void>(co_await NolkDesktopWindowFacade::applyMeetingRecordWindowGeometry(
            options.size, options.minimumSize, maximum));
    }
    const bool shown = co_await NolkDesktopWindowFacade::showCurrentWindow();
    static_cast<void>(co_await NolkDesktopWindowFacade::focusCurrentWindow());
    // Announced only for a window that is really up, because AppEntry releases the held window
    // calls on this signal. A failed focus does not matter here.
    if (shown)
        AppStartProgress::instance().windowUp(WindowManager::instance().window());
}

// The steps after the session: locale, window options and the root view.
QCoro::Task<bool> finishMeetingRecordEngine(MeetingRecordWindowArguments arguments, bool processMode)
{
    MeetingRecordEngine &engine = meetingRecordEngine();
    // Loaded before S::current() is asked for the window title, so that the title can follow the
    // chosen language.
    engine.locale = co_await DesktopLocaleController::load();
    engine.locale->startWatching();

    QWidget *window = WindowManager::instance().window();
    window->setObjectName(u"meeting-record-window"_s);
    // Closing the window deletes it, and in a secondary engine its destruction also quits the
    // application. In the main engine only the deletion applies.
    endEngineWithWindow(window);

    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    const QSizeF size(1280, 800);
    const QSizeF minimum(960, 720);
    QString title = S::current().meetingRecordingTitle();
    const QColor background = MeetingRecordSubWindowBootstrap::bootstrapWindowBackgroundColor(*engine.appearance);
    // A sub window is centred through these options. A meeting process is not: it gets its
    // geometry in showAndFocusRecordWindow(), just before it is shown.
    NolkDesktopWindowDisplayOptions options = co_await NolkDesktopWindowFacade::fitDisplayOptionsToPrimaryScreen(
        size, minimum, size, std::move(title), background, /*center=*/!processMode, /*lockMaximumSize=*/true, 1.0);
    // The options are copied into the callback before the call below moves them away. The callback
    // hands its captures by value to a plain coroutine function, so nothing in that frame refers
    // back to the closure.
    std::function<QCoro::Task<>()> onReady
        = [processMode, options] { return showAndFocusRecordWindow(processMode, options); };
    if (!co_await NolkDesktopWindowFacade::waitUntilReadyToShow(std::move(onReady), std::move(options)))
        co_return false;

    // An existing layout is reused, since a widget holds one layout and Qt refuses to install a
    // second.
    auto *layout = window->layout() ? window->layout() : new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *app = new MeetingRecordSubWindowApp(MeetingRecordSubWindowApp::Params {
        .authService = engine.auth,
        .appearance = engine.appearance,
        .locale = engine.locale,
        .exitCoordinator = engine.exit,
        .scheduleId = arguments.scheduleId,
        .scheduleTitle = arguments.scheduleTitle,
        .showEntryReminder = arguments.showEntryReminder,
        .pointsInsufficientDialog = &MeetingPointsInsufficientDialog::show,
    });
    layout->addWidget(app);
    // The window may be visible by now, and the layout would show a newly added child only on a
    // later turn of the event loop.
    app->show();
    co_return true;
}

} // namespace meeting_record_sub_window_bootstrap_internal

AppEnvironment MeetingRecordSubWindowBootstrap::recordWindowEnvironment(const QString &persistedName)
{
    // The comparison is exact and case-sensitive: a stored name that differs only in its capitals
    // matches nothing and gives pro.
    for (const AppEnvironment &environment : AppEnvironment::values()) {
        if (environment.name() == persistedName)
            return environment;
    }
    return AppEnvironment::pro;
}

QColor MeetingRecordSubWindowBootstrap::bootstrapWindowBackgroundColor(const NolkAppearanceController &appearance)
{
    // Resolves the brightness first and takes the canvas colour of that palette, so that the
    // window has a themed background before its root view exists.
    return appearance.resolveColors(appearance.resolveBrightness()).backgroundCanvas;
}

QCoro::Task<> MeetingRecordSubWindowBootstrap::finishBeforeSessionEnd()
{
    // AppEntry calls this in any engine; without a record window there is no coordinator and
    // nothing to wait for.
    if (MeetingRecordSubWindowExitCoordinator *exit = meetingRecordEngine().exit)
        co_await exit->finishBeforeSessionEnd();
}

// Answers the window method calls sent to a record window. A locale change comes before the
// coordinator check because it needs only the locale controller; the other methods get not_ready
// without a coordinator. Each request is awaited before success is returned.
QCoro::Task<MethodResult>
MeetingRecordSubWindowBootstrap::answerWindowMethod(MethodCall call, MeetingRecordSubWindowExitCoordinator *exit)
{
    const bool isMap = call.arguments.typeId() == QMetaType::QVariantMap;
    // Arguments that cannot be converted give an empty map, so the lookups below find nothing
    // instead of failing.
    const QVariantMap arguments = call.arguments.toMap();
    if (call.method == u"locale_changed"_s) {
        // The copied pointer keeps the controller alive across the await. It is null until
        // finishMeetingRecordEngine() has loaded it, which happens after the handler is installed.
        const std::shared_ptr<DesktopLocaleController> locale = meetingRecordEngine().locale;
        if (!locale)
            co_return MethodResult::error(u"not_ready"_s, u"the locale controller has not started"_s);
        // Stays empty when the arguments are not a map. A map without the key gives an empty
        // string instead, which is still a value.
        std::optional<QString> bridged;
        if (isMap)
            bridged = arguments.value(u"vaxoLocale"_s).toString();
        static_cast<void>(co_await locale->refreshFromPrefs(std::move(bridged)));
        co_return MethodResult::success();
    }
    if (!exit)
        co_return MethodResult::error(u"not_ready"_s, u"the record window has not started"_s);
    const QPointer<MeetingRecordSubWindowExitCoordinator> coordinator(exit);
    if (call.method == u"meeting_rerun_entry_gate"_s) {
        const QVariant reminder = arguments.value(u"showEntryReminder"_s);
        // Only a real boolean true asks for the reminder: the text "true" or the number 1 counts
        // as false.
        co_await exit->requestRerunEntryGate(isMap && reminder.typeId() == QMetaType::Bool && reminder.toBool());
        co_return MethodResult::success();
    }
    if (call.method == u"meeting_focus"_s) {
        co_await NolkDesktopWindowFacade::bringCurrentWindowToFront();
        co_return MethodResult::success();
    }
    if (call.method == u"meeting_request_stop"_s) {
        co_await exit->requestStopFromMain();
        co_return MethodResult::success();
    }
    if (call.method == u"meeting_request_save"_s) {
        co_await exit->requestSaveFromMeetingEnd();
        co_return MethodResult::success();
    }
    co_return MethodResult::error(u"not_implemented"_s, u"Not implemented: "_s + call.method);
}

QCoro::Task<bool> MeetingRecordSubWindowBootstrap::run(MeetingRecordWindowArguments arguments,
                                                       NolkDesktopWindowController windowController)
{
    QString prefix = DesktopLogFileSink::meetingWindowFilePrefix(windowController.windowId());
    co_await initDesktopLogFileSink(std::move(prefix));
    MeetingSubWindowLogBridge::installWriter(windowController.windowId());
    DesktopRuntimeDiagnostics::start();
    if (!co_await NolkDesktopWindowFacade::ensureInitialized())
        co_return false;
    co_await markRecordingWindowForTheDock();

    MeetingRecordEngine &engine = meetingRecordEngine();
    // From here on finishBeforeSessionEnd() has a coordinator to wait for, even while the rest of
    // the start is under way.
    engine.exit = new MeetingRecordSubWindowExitCoordinator(windowController, /*processMode=*/false);
    if (!co_await prepareMeetingRecordEngine(false))
        co_return false;
    co_await probeSystemAudioPlugin();

    // The actions are set only once the preparation has tried to restore the session, and before
    // the root view starts using it.
    AuthSessionGuard::setRole(AuthSessionWindowRole::meetingSubWindow);
    AuthSessionGuard::setSessionLostAction(&subWindowSessionLost);
    AuthSessionGuard::setServerRejectionAction(&subWindowServerRejection);

    MeetingRecordSubWindowExitCoordinator *exit = engine.exit;
    // The handler holds a plain pointer, so the coordinator must outlive the calls that can still
    // arrive. The call itself is moved into the coroutine's frame.
    NolkDesktopWindowController::Handler handler
        = [exit](MethodCall call) { return answerWindowMethod(std::move(call), exit); };
    // Must come before the window is shown: showing it makes AppEntry release the calls held since
    // the start, and they need a handler by then.
    windowController.setWindowMethodHandler(std::move(handler));
    co_return co_await finishMeetingRecordEngine(std::move(arguments), false);
}

QCoro::Task<bool> MeetingRecordProcessBootstrap::run(MeetingRecordWindowArguments arguments)
{
    QString prefix = u"nolk_meeting_process_"_s;
    co_await initDesktopLogFileSink(std::move(prefix));
    co_await MeetingSubprocessLogBridge::installWriter();
    DesktopRuntimeDiagnostics::start();
    if (!co_await NolkDesktopWindowFacade::ensureInitialized())
        co_return false;
    // Applied with the defaults here, then again with the fitted options right before the window
    // is shown.
    static_cast<void>(co_await NolkDesktopWindowFacade::applyMeetingRecordWindowGeometry());

    MeetingRecordEngine &engine = meetingRecordEngine();
    // There is no window controller in this mode, so no method handler is installed.
    engine.exit = new MeetingRecordSubWindowExitCoordinator(std::nullopt, /*processMode=*/true);
    if (!co_await prepareMeetingRecordEngine(true))
        co_return false;
    // Stands in for the stop call that a sub window receives through its handler. It starts only
    // after a successful preparation, so a start that fails there leaves no polling behind.
    engine.exit->startRequestStopPolling();

    AuthSessionGuard::setRole(AuthSessionWindowRole::meetingProcess);
    // These actions leave a session-lost file and exit, where a sub window's call the main window
    // and close.
    AuthSessionGuard::setSessionLostAction(&processSessionLost);
    AuthSessionGuard::setServerRejectionAction(&processServerRejection);
    co_return co_await finishMeetingRecordEngine(std::move(arguments), true);
}

} // namespace nolk
