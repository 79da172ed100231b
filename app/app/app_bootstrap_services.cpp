#include "app/app/app_bootstrap_services.h"

#include "app/app/app_entry.h"
#include "app/common/environment/app_constant.h"
#include "app/generated/intl/intl_locale.h"
#include "app/services/core/desktop_locale_controller.h"
#include "app/services/core/desktop_log_file_sink.h"
#include "app/services/core/desktop_runtime_diagnostics.h"
#include "app/services/core/desktop_toast_presenter.h"
#include "runtime/log/log.h"
#include "runtime/prefs/preferences_store.h"
#include "runtime/ui/navigator.h"
#include "runtime/windows/multi_window_layer.h"
#include "runtime/windows/window_manager.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QWidget>

using namespace Qt::StringLiterals;

namespace nolk {
namespace seam {

MeetingWindowArguments MeetingWindowArguments::fromArguments(const QString &raw)
{
    MeetingWindowArguments decoded;
    const QJsonDocument document = QJsonDocument::fromJson(raw.toUtf8());
    if (!document.isObject())
        return decoded;
    const QJsonObject object = document.object();
    const QString businessId = object.value(u"businessId"_s).toString();
    const auto text = [&object](QStringView key) -> std::optional<QString> {
        const QString value = object.value(key).toString();
        return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    };
    if (businessId == u"meeting_record"_s) {
        decoded.kind = Kind::record;
        decoded.record = MeetingRecordWindowArguments {
            .conversationId = text(u"conversationId"),
            .scheduleId = text(u"scheduleId"),
            .scheduleTitle = text(u"scheduleTitle"),
            .showEntryReminder = object.value(u"showEntryReminder"_s).toBool(),
        };
    } else if (businessId == u"meeting_sync_prompt"_s) {
        decoded.kind = Kind::syncPrompt;
        decoded.syncPrompt.fields = object.toVariantMap();
    }
    return decoded;
}

void NolkAppearanceController::setThemeStyle(const QString &style)
{
    if (m_themeStyle == style)
        return;
    m_themeStyle = style;
    Q_EMIT changed();
}

void NolkAppearanceController::setThemeMode(NolkThemeMode mode)
{
    if (m_themeMode == mode)
        return;
    m_themeMode = mode;
    Q_EMIT changed();
}

QCoro::Task<> AuthStateNotifier::restore()
{
    // No session store yet: every start ends signed out in the engine's environment.
    setState(AuthState {AuthStatus::signedOut, std::nullopt, AppEnvironment::fromName(AppConstant::persistedEnv())});
    co_return;
}

QCoro::Task<> AuthStateNotifier::handleSessionLost(bool forceSignOut)
{
    static_cast<void>(forceSignOut); // nothing to recover from without a session store
    if (state().status == AuthStatus::signedOut)
        co_return;
    AuthState next = state();
    next.status = AuthStatus::signedOut;
    next.userId.reset();
    setState(next);
}

QCoro::Task<AsyncResult<bool>> NeedsFirstOnboardingNotifier::build(Ref)
{
    co_return false;
}

} // namespace seam

namespace {

std::optional<QString> g_cachedLocaleTag;
std::optional<seam::ApiHttpConfig> g_apiHttpConfig;

// "en_us" -> "en-US", "zh_hant_tw" -> "zh-Hant-TW"; empty stays empty.
QString normaliseTag(const QString &tag)
{
    const QStringList parts = tag.trimmed().split(QRegularExpression(u"[-_]"_s), Qt::SkipEmptyParts);
    QStringList out;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        if (i == 0)
            out.append(part.toLower());
        else if (part.size() == 4)
            out.append(part.left(1).toUpper() + part.mid(1).toLower());
        else
            out.append(part.toUpper());
    }
    return out.join(u'-');
}

QString systemTag()
{
    return normaliseTag(QLocale::system().name());
}

UiLocale resolveUiLocale(std::optional<QString> tag)
{
    const QString chosen = normaliseTag(tag.value_or(g_cachedLocaleTag.value_or(systemTag())));
    const QStringList parts = chosen.split(u'-', Qt::SkipEmptyParts);
    const QString language = intl::canonicalLanguageCode(parts.value(0).toLower());
    QString region;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (parts.at(i).size() != 4)
            region = intl::canonicalCountryCode(parts.at(i).toUpper());
    }
    const auto locale = [](QString languageCode, QString country) {
        return UiLocale {std::move(languageCode), std::nullopt, std::move(country)};
    };
    if (language == u"ko"_s)
        return locale(u"ko"_s, u"KR"_s);
    if (language == u"zh"_s)
        return (region == u"HK"_s || region == u"TW"_s) ? locale(u"zh"_s, u"HK"_s) : locale(u"zh"_s, u"CN"_s);
    if (language == u"ja"_s)
        return locale(u"ja"_s, u"JP"_s);
    if (language == u"th"_s)
        return locale(u"th"_s, u"TH"_s);
    if (language == u"vi"_s)
        return locale(u"vi"_s, u"VN"_s);
    if (language == u"fil"_s)
        return locale(u"fil"_s, u"PH"_s);
    if (language == u"id"_s)
        return locale(u"id"_s, u"ID"_s);
    if (language == u"es"_s && region == u"MX"_s)
        return locale(u"es"_s, u"MX"_s);
    if (language == u"ar"_s)
        return locale(u"ar"_s, u"AE"_s);
    return locale(u"en"_s, u"US"_s);
}

QCoro::Task<bool> refreshLanguageFromPrefs()
{
    const QString stored =
        PreferencesStore::instance().getString(kVaxoLocaleKey.toString()).value_or(QString()).trimmed();
    g_cachedLocaleTag = stored.isEmpty() ? std::nullopt : std::optional<QString>(normaliseTag(stored));
    co_return true;
}

QCoro::Task<bool> persistLanguage(std::optional<QString> tag)
{
    const QString normalised = normaliseTag(tag.value_or(QString()));
    QString key = kVaxoLocaleKey.toString();
    if (normalised.isEmpty()) {
        g_cachedLocaleTag.reset();
        co_return co_await PreferencesStore::instance().remove(std::move(key));
    }
    g_cachedLocaleTag = normalised;
    QString value = normalised;
    co_return co_await PreferencesStore::instance().setString(std::move(key), std::move(value));
}

QCoro::Task<bool> succeed()
{
    co_return true;
}

QCoro::Task<> nothing()
{
    co_return;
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
    AppBootstrapServices::current().authSessionGuardRole = seam::AuthSessionWindowRole::meetingSubWindow;
    const bool started = co_await startLocaleController();
    NolkDesktopWindowController::Handler handler = answerRecordWindowMethod;
    controller.setWindowMethodHandler(std::move(handler));
    // The record window's own view is not here yet: its window stays as its creator asked.
    QWidget *window = WindowManager::instance().ensureInitialized();
    window->setObjectName(u"meeting-record-window"_s);
    window->setWindowTitle(brandDisplayName());
    endEngineWithWindow(window);
    if (const MultiWindowLayer *layer = MultiWindowLayer::current(); layer && layer->launchVisibility() == WindowVisibility::Shown)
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
    AppBootstrapServices::current().authSessionGuardRole = seam::AuthSessionWindowRole::meetingProcess;
    co_return co_await startLocaleController();
}

QCoro::Task<std::optional<seam::MeetingLaunchConfig>> claimNothing()
{
    // The host offers no multi-process channel yet: no launch to claim.
    co_return std::nullopt;
}

QCoro::Task<std::shared_ptr<seam::NolkAppearanceController>> loadAppearance()
{
    co_return std::make_shared<seam::NolkAppearanceController>();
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

namespace seam {

QString defaultLocaleTag()
{
    const QString stored =
        PreferencesStore::instance().getString(kVaxoLocaleKey.toString()).value_or(QString()).trimmed();
    return stored.isEmpty() ? systemTag() : normaliseTag(stored);
}

} // namespace seam

AppBootstrapServices AppBootstrapServices::defaults()
{
    AppBootstrapServices s;
    s.meetingRecordExitBridgeRegisterMainWindow = [] {
        return registerMainWindowChannel(u"MeetingRecordExitBridge"_s, u"nolk/meeting_window"_s);
    };
    s.authSessionBridgeRegisterMainWindow = [] {
        return registerMainWindowChannel(u"AuthSessionBridge"_s, u"nolk/auth_session"_s);
    };
    s.meetingSyncPromptSubWindowRun = runSyncPrompt;
    s.meetingRecordSubWindowBootstrapRun = runRecordSubWindow;
    s.tryClaimMeetingSubprocess = claimNothing;
    s.meetingRecordProcessBootstrapRun = runRecordProcess;

    s.timezoneServiceInit = succeed;
    s.calendarDateFormattingEnsureInitialized = succeed;
    s.installSystemProxyHttpOverrides = succeed;
    s.apiHttpManagerExists = [] { return g_apiHttpConfig.has_value(); };
    s.apiHttpManagerCreate = [](seam::ApiHttpConfig config) { g_apiHttpConfig = std::move(config); };
    s.apiHttpManagerInit = [] { };
    s.desktopProtocolBridgeEnsureBound = [] { };
    s.apiHttpManagerRefreshHeaderCache = succeed;
    s.nolkAppearanceControllerLoad = loadAppearance;
    s.createAuthService = [](AppEnvironment environment) {
        auto api = std::make_shared<seam::ApiService>(seam::ApiService {environment});
        return std::make_shared<seam::AuthService>(seam::AuthService {std::move(api)});
    };

    s.acceptLanguageResolveUiLocale = resolveUiLocale;
    s.acceptLanguageRefreshFromPrefs = refreshLanguageFromPrefs;
    s.acceptLanguagePersist = persistLanguage;

    s.desktopLoginPage = [] { return placeholderPage(u"desktop-login-page"_s); };
    s.desktopShellPage = [] { return placeholderPage(u"desktop-shell-page"_s); };
    s.onboardingFlowPage = [] { return placeholderPage(u"onboarding-flow-page"_s); };
    s.appUpdateGate = [](QWidget *child) { return child; };
    s.nolkConnectivityOverlay = [](QWidget *child, bool) { return child; };
    s.nolkEnvOverlay = [](QWidget *child) { return child; };
    s.applyNolkTheme = [](QWidget *, const seam::NolkAppearanceController &) { };
    s.dismissAllNolkToasts = [] { };
    s.showNolkToast = [](QWidget *context, QString message) {
        DesktopToastPresenter::createDefault()->showToast(context, message, std::nullopt);
    };
    s.analyticsSyncEnvironment = nothing;
    s.analyticsBindUser = [](QString) { return nothing(); };
    s.analyticsUnbindUser = nothing;
    s.analyticsTrack = [](QString, QVariantMap) { return nothing(); };
    s.createAnalyticsNavigatorObserver = [] { return std::unique_ptr<NavigatorObserver>(); };
    return s;
}

AppBootstrapServices &AppBootstrapServices::current()
{
    return engineServices();
}

void AppBootstrapServices::reset()
{
    engineServices() = defaults();
    g_cachedLocaleTag.reset();
    g_apiHttpConfig.reset();
}

} // namespace nolk
