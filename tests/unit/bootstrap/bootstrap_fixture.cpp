#include "tests/unit/bootstrap/bootstrap_fixture.h"

#include "app/common/environment/app_constant.h"
#include "runtime/prefs/preferences_store.h"
#include "runtime/windows/multi_window_layer.h"

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

QCoro::Task<bool> answer(bool value)
{
    co_return value;
}

} // namespace

void ensureMainEngineLayer()
{
    MultiWindowLayer::startForEngine();
}

void RecordingServices::install()
{
    AppBootstrapServices::reset();
    AppBootstrapServices &s = AppBootstrapServices::current();
    const auto step = [this](QString name, bool result = true) {
        return [this, name, result] {
            calls.append(name);
            return answer(result);
        };
    };
    s.meetingRecordExitBridgeRegisterMainWindow = step(u"MeetingRecordExitBridge.registerMainWindow"_s);
    s.authSessionBridgeRegisterMainWindow = [this] {
        calls.append(u"AuthSessionBridge.registerMainWindow"_s);
        return answer(!authBridgeFails);
    };
    s.meetingSyncPromptSubWindowRun = [this](seam::MeetingSyncPromptWindowArguments arguments,
                                             NolkDesktopWindowController controller) {
        calls.append(u"MeetingSyncPromptSubWindow.run"_s);
        syncArguments = arguments;
        controllerWindowId = controller.windowId();
        return answer(true);
    };
    s.meetingRecordSubWindowBootstrapRun = [this](seam::MeetingRecordWindowArguments arguments,
                                                  NolkDesktopWindowController controller) {
        calls.append(u"MeetingRecordSubWindowBootstrap.run"_s);
        recordArguments = arguments;
        controllerWindowId = controller.windowId();
        return answer(true);
    };
    s.tryClaimMeetingSubprocess = [this]() -> QCoro::Task<std::optional<seam::MeetingLaunchConfig>> {
        calls.append(u"MeetingMultiProcessEntry.tryClaimMeetingSubprocess"_s);
        return [](std::optional<seam::MeetingLaunchConfig> value) -> QCoro::Task<std::optional<seam::MeetingLaunchConfig>> {
            co_return value;
        }(launch);
    };
    s.meetingRecordProcessBootstrapRun = [this](seam::MeetingRecordWindowArguments arguments) {
        calls.append(u"MeetingRecordProcessBootstrap.run"_s);
        recordArguments = arguments;
        return answer(true);
    };
    s.timezoneServiceInit = step(u"TimezoneService.init"_s);
    s.calendarDateFormattingEnsureInitialized = step(u"CalendarDateFormattingInit.ensureInitialized"_s);
    s.installSystemProxyHttpOverrides = step(u"installSystemProxyHttpOverrides"_s);
    s.apiHttpManagerExists = [this] { return apiManagerExists; };
    s.apiHttpManagerCreate = [this](seam::ApiHttpConfig config) {
        calls.append(u"ApiHttpManager.create"_s);
        createdConfig = config;
        const PreferencesStore &prefs = PreferencesStore::instance();
        envKeysWhenClientCreated = {prefs.getString(AppConstant::kEnvKey.toString()).value_or(QString()),
                                    prefs.getString(AppConstant::kLegacyEnvKey.toString()).value_or(QString())};
    };
    s.apiHttpManagerInit = [this] { calls.append(u"ApiHttpManager.init"_s); };
    s.desktopProtocolBridgeEnsureBound = [this] { calls.append(u"DesktopProtocolBridge.ensureBound"_s); };
    s.apiHttpManagerRefreshHeaderCache = step(u"ApiHttpManager.refreshHeaderCache"_s);
    s.nolkAppearanceControllerLoad = [this]() -> QCoro::Task<std::shared_ptr<seam::NolkAppearanceController>> {
        calls.append(u"NolkAppearanceController.load"_s);
        return [](bool fails) -> QCoro::Task<std::shared_ptr<seam::NolkAppearanceController>> {
            if (fails)
                co_return std::shared_ptr<seam::NolkAppearanceController>();
            co_return std::make_shared<seam::NolkAppearanceController>();
        }(appearanceFails);
    };
    s.createAuthService = [this](AppEnvironment environment) {
        calls.append(u"AuthService"_s);
        authServiceEnvironment = environment;
        return AppBootstrapServices::defaults().createAuthService(environment);
    };
}

} // namespace nolk::test
