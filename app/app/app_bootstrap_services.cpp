#include "app/app/app_bootstrap_services.h"

#include "app/app/app_entry.h"
#include "app/common/environment/app_constant.h"
#include "app/network/auth_session_guard.h"
#include "app/providers/auth_state_provider.h"
#include "app/services/auth/desktop_protocol_bridge.h"
#include "app/services/core/desktop_locale_controller.h"
#include "app/services/core/desktop_log_file_sink.h"
#include "app/services/core/desktop_runtime_diagnostics.h"
#include "app/services/meeting/meeting_record_exit_bridge.h"
#include "runtime/log/log.h"
#include "runtime/testing/test_hooks.h"
#include "runtime/ui/window_manager.h"
#include "runtime/windows/multi_window_layer.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtWidgets/QWidget>

using namespace Qt::StringLiterals;

namespace nolk {
namespace seam {

QCoro::Task<AsyncResult<bool>> NeedsFirstOnboardingNotifier::build(Ref ref)
{
    watchAuthSessionIdentity(ref);
    co_return false;
}

} // namespace seam

namespace {

QCoro::Task<bool> succeed()
{
    co_return true;
}

// The secondary engines keep their locale controller for their whole life.
std::shared_ptr<DesktopLocaleController> &engineLocaleController()
{
    static std::shared_ptr<DesktopLocaleController> *const controller = new std::shared_ptr<DesktopLocaleController>;
    return *controller;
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
    AuthSessionGuard::setRole(AuthSessionWindowRole::meetingSubWindow);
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
    AuthSessionGuard::setRole(AuthSessionWindowRole::meetingProcess);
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
    static AppBootstrapServices *const services = new AppBootstrapServices(AppBootstrapServices::defaults());
    return *services;
}

} // namespace

AppBootstrapServices AppBootstrapServices::defaults()
{
    AppBootstrapServices s;
    s.meetingRecordExitBridgeRegisterMainWindow = &MeetingRecordExitBridge::registerMainWindow;
    s.meetingSyncPromptSubWindowRun = runSyncPrompt;
    s.meetingRecordSubWindowBootstrapRun = runRecordSubWindow;
    s.tryClaimMeetingSubprocess = &MeetingMultiProcessEntry::tryClaimMeetingSubprocess;
    s.meetingRecordProcessBootstrapRun = runRecordProcess;

    s.calendarDateFormattingEnsureInitialized = succeed;
    s.desktopProtocolBridgeEnsureBound = [] { DesktopProtocolBridge::instance().ensureBound(); };

    s.onboardingFlowPage = [] { return placeholderPage(u"onboarding-flow-page"_s); };
    s.appUpdateGate = [](QWidget *child) { return child; };
    s.flushPendingOfflineAudio = [](std::shared_ptr<AuthService>) {};
    s.nolkEnvOverlay = [](QWidget *child) { return child; };
    return s;
}

AppBootstrapServices &AppBootstrapServices::current()
{
    return engineServices();
}

AppBootstrapServices &AppBootstrapServices::replaceForTesting()
{
    static bool pending = false;
    TestHooks::onResetOnce(pending, [] { reset(); });
    return current();
}

void AppBootstrapServices::reset()
{
    engineServices() = defaults();
}

} // namespace nolk
