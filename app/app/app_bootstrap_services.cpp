#include "app/app/app_bootstrap_services.h"

#include "app/app/app_entry.h"
#include "app/common/environment/app_constant.h"
#include "app/network/accept_language.h"
#include "app/network/api_http_manager.h"
#include "app/network/auth_session_guard.h"
#include "app/services/auth/auth_service.h"
#include "app/services/core/desktop_locale_controller.h"
#include "app/services/core/desktop_log_file_sink.h"
#include "app/services/core/desktop_runtime_diagnostics.h"
#include "app/widgets/base/nolk_toast.h"
#include "runtime/async/guard.h"
#include "runtime/log/log.h"
#include "runtime/windows/multi_window_layer.h"
#include "runtime/windows/window_manager.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtWidgets/QWidget>

using namespace Qt::StringLiterals;

namespace nolk {
namespace seam {
namespace {

constexpr QStringView kAuthStateTag = u"AuthState";

} // namespace

std::shared_ptr<AuthService> AuthStateNotifier::authService() const
{
    return ref().read(authServiceProvider);
}

AuthState AuthStateNotifier::signedOutState() const
{
    const std::shared_ptr<AuthService> auth = authService();
    return AuthState {AuthStatus::signedOut, std::nullopt,
                      auth ? auth->api().environment : AppEnvironment::fromName(AppConstant::persistedEnv())};
}

void AuthStateNotifier::moveTo(AuthState next, QStringView reason)
{
    if (next.status != state().status || next.userId != state().userId) {
        const QString env = next.environment ? next.environment->name() : u"none"_s;
        if (next.status == AuthStatus::signedIn)
            Log::info(kAuthStateTag,
                      u"signed in userId="_s + next.userId.value_or(QString()) + u" env="_s + env + u" reason="_s
                          + reason);
        else
            Log::info(kAuthStateTag, u"signed out env="_s + env + u" reason="_s + reason);
    }
    setState(std::move(next));
}

QCoro::Task<> AuthStateNotifier::restore()
{
    const Guard guard = ref().guard();
    const std::shared_ptr<AuthService> auth = authService();
    // The client follows the environment the session is restored in.
    ApiHttpManager::instance().refreshFromPersistedEnv();
    bool restored = false;
    if (auth)
        restored = co_await auth->tryRestoreSession();
    co_await ApiHttpManager::refreshHeaderCache();
    if (!guard)
        co_return;
    if (restored && auth->session())
        moveTo(AuthState {AuthStatus::signedIn, auth->session()->userId, auth->api().environment}, u"restore");
    else
        moveTo(signedOutState(), u"restore");
}

QCoro::Task<> AuthStateNotifier::handleSessionLost(bool forceSignOut)
{
    if (state().status == AuthStatus::signedOut)
        co_return;
    const Guard guard = ref().guard();
    const std::shared_ptr<AuthService> auth = authService();
    if (auth && !forceSignOut) {
        // Another window may have stored a session meanwhile.
        const AuthRestoreOptions fromPrefs {.verifyWithServer = false, .clearInvalidSession = false};
        const bool recovered = co_await auth->tryRestoreSession(fromPrefs);
        co_await ApiHttpManager::refreshHeaderCache();
        if (!guard)
            co_return;
        if (recovered && auth->session()) {
            moveTo(AuthState {AuthStatus::signedIn, auth->session()->userId, auth->api().environment}, u"recovered");
            co_return;
        }
    }
    if (auth) {
        QString reason = u"AuthState.sessionLost"_s;
        co_await auth->clearLocalSession(std::move(reason));
        co_await ApiHttpManager::refreshHeaderCache();
        if (!guard)
            co_return;
    }
    moveTo(signedOutState(), forceSignOut ? QStringView(u"sessionLost.forced") : QStringView(u"sessionLost"));
}

QCoro::Task<AsyncResult<bool>> NeedsFirstOnboardingNotifier::build(Ref)
{
    co_return false;
}

QString initialLocaleTag()
{
    return AcceptLanguage::current();
}

} // namespace seam

namespace {

QCoro::Task<bool> succeed()
{
    co_return true;
}

QCoro::Task<MethodResult> answerNotImplemented()
{
    co_return MethodResult::notImplemented();
}

QCoro::Task<bool> registerMainWindowChannel(QString tag, QString channel)
{
    static QStringList registered;
    if (registered.contains(channel))
        co_return true;
    const NolkDesktopWindowChannel window = NolkDesktopWindowChannel::unidirectional(channel);
    // Nothing answers on this side yet: calls come back not implemented.
    NolkDesktopWindowChannel::Handler handler = [](MethodCall) { return answerNotImplemented(); };
    const MethodResult result = co_await window.setMethodCallHandler(std::move(handler));
    if (!result.isSuccess()) {
        Log::error(tag, u"registerMainWindow failed: "_s + result.error().code + u": "_s + result.error().message);
        co_return false;
    }
    registered.append(channel);
    Log::info(tag, u"registerMainWindow ok"_s);
    co_return true;
}

// The secondary engines keep their locale controller for their whole life.
std::shared_ptr<DesktopLocaleController> &engineLocaleController()
{
    static std::shared_ptr<DesktopLocaleController> controller;
    return controller;
}

QCoro::Task<bool> startLocaleController()
{
    std::shared_ptr<DesktopLocaleController> controller = co_await DesktopLocaleController::load();
    controller->startWatching();
    engineLocaleController() = std::move(controller);
    co_return true;
}

QCoro::Task<MethodResult> answerRecordWindowMethod(MethodCall call)
{
    if (call.method != u"locale_changed"_s)
        co_return MethodResult::notImplemented();
    const std::shared_ptr<DesktopLocaleController> controller = engineLocaleController();
    if (!controller)
        co_return MethodResult::error(u"not_ready"_s, u"the locale controller has not started"_s);
    std::optional<QString> bridged;
    if (call.arguments.typeId() == QMetaType::QVariantMap)
        bridged = call.arguments.toMap().value(u"vaxoLocale"_s).toString();
    const bool applied = co_await controller->refreshFromPrefs(std::move(bridged));
    if (!applied)
        co_return MethodResult::error(u"locale_failed"_s, u"the new language could not be applied"_s);
    co_return MethodResult::success();
}

QCoro::Task<bool> runRecordSubWindow(seam::MeetingRecordWindowArguments, NolkDesktopWindowController controller)
{
    // The log file sink is left to the record window's own bootstrap: it does
    // not let a window process end yet.
    DesktopRuntimeDiagnostics::start();
    AuthSessionGuard::_role = AuthSessionWindowRole::meetingSubWindow;
    const bool started = co_await startLocaleController();
    NolkDesktopWindowController::Handler handler = answerRecordWindowMethod;
    controller.setWindowMethodHandler(std::move(handler));
    // The record window's own view is not here yet: its window stays as its creator asked.
    QWidget *window = WindowManager::instance().ensureInitialized();
    window->setObjectName(u"meeting-record-window"_s);
    window->setWindowTitle(brandDisplayName());
    endEngineWithWindow(window);
    if (const MultiWindowLayer *layer = MultiWindowLayer::current();
        layer && layer->launchVisibility() == WindowVisibility::Shown)
        window->show();
    co_return started;
}

QCoro::Task<bool> runSyncPrompt(seam::MeetingSyncPromptWindowArguments, NolkDesktopWindowController)
{
    co_return co_await startLocaleController();
}

QCoro::Task<bool> runRecordProcess(seam::MeetingRecordWindowArguments)
{
    QString prefix = u"nolk_meeting_process_"_s;
    co_await initDesktopLogFileSink(std::move(prefix));
    DesktopRuntimeDiagnostics::start();
    AuthSessionGuard::_role = AuthSessionWindowRole::meetingProcess;
    co_return co_await startLocaleController();
}

QWidget *placeholderPage(const QString &objectName)
{
    auto *page = new QWidget;
    page->setObjectName(objectName);
    return page;
}

AppBootstrapServices &engineServices()
{
    static AppBootstrapServices services = AppBootstrapServices::defaults();
    return services;
}

} // namespace

AppBootstrapServices AppBootstrapServices::defaults()
{
    AppBootstrapServices s;
    s.meetingRecordExitBridgeRegisterMainWindow
        = [] { return registerMainWindowChannel(u"MeetingRecordExitBridge"_s, u"nolk/meeting_window"_s); };
    s.meetingSyncPromptSubWindowRun = runSyncPrompt;
    s.meetingRecordSubWindowBootstrapRun = runRecordSubWindow;
    s.tryClaimMeetingSubprocess = &MeetingMultiProcessEntry::tryClaimMeetingSubprocess;
    s.meetingRecordProcessBootstrapRun = runRecordProcess;

    s.calendarDateFormattingEnsureInitialized = succeed;
    s.desktopProtocolBridgeEnsureBound = [] {};

    s.desktopLoginPage = [] { return placeholderPage(u"desktop-login-page"_s); };
    s.desktopShellPage = [] { return placeholderPage(u"desktop-shell-page"_s); };
    s.onboardingFlowPage = [] { return placeholderPage(u"onboarding-flow-page"_s); };
    s.appUpdateGate = [](QWidget *child) { return child; };
    s.flushPendingOfflineAudio = [](std::shared_ptr<AuthService>) {};
    s.nolkEnvOverlay = [](QWidget *child) { return child; };
    s.dismissAllNolkToasts = [] { nolk::dismissAllNolkToasts(); };
    s.showNolkToast = [](QWidget *context, QString message) { nolk::showNolkToast(context, message); };
    return s;
}

AppBootstrapServices &AppBootstrapServices::current()
{
    return engineServices();
}

void AppBootstrapServices::reset()
{
    engineServices() = defaults();
}

} // namespace nolk
