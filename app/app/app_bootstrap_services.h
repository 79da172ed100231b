#pragma once

// What the entry, the main bootstrap and the root view need of subsystems
// that are not in this library yet (network, session, design system, shell,
// onboarding, update gate, analytics, meeting windows). Each hook carries the
// name of the call it stands in for and the least behaviour that lets every
// start-up step run; the real implementation replaces it with one line, and
// tests replace hooks to watch or steer a step.

#include "app/common/environment/app_environment.h"
#include "app/generated/l10n/l10n.h"
#include "app/services/window/nolk_desktop_window_controller.h"
#include "runtime/state/async_notifier_provider.h"
#include "runtime/state/change_notifier_provider.h"
#include "runtime/state/notifier_provider.h"
#include "runtime/state/provider.h"
#include "runtime/state/state_provider.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace nolk {

class NavigatorObserver;

namespace seam {

// --- meeting windows and processes ---

struct MeetingRecordWindowArguments {
    std::optional<QString> conversationId;
    std::optional<QString> scheduleId;
    std::optional<QString> scheduleTitle;
    bool showEntryReminder = false;

    friend bool operator==(const MeetingRecordWindowArguments &, const MeetingRecordWindowArguments &) = default;
};

struct MeetingSyncPromptWindowArguments {
    QVariantMap fields;
};

// A window's argument string, decoded; never fails.
struct MeetingWindowArguments {
    enum class Kind { main, record, syncPrompt };

    Kind kind = Kind::main;
    MeetingRecordWindowArguments record;
    MeetingSyncPromptWindowArguments syncPrompt;

    // Empty, invalid JSON, not an object, another or no "businessId": main.
    static MeetingWindowArguments fromArguments(const QString &raw);
};

// A meeting launch the host handed this process.
struct MeetingLaunchConfig {
    int webSocketPort = 0;
    std::optional<QString> conversationId;
    std::optional<QString> scheduleId;
    std::optional<QString> scheduleTitle;
    bool showEntryReminder = false;
};

// --- network ---

struct ApiHttpConfig {
    QString baseUrl;
    int connectTimeout = 30000;
    int sendTimeout = 30000;
    int receiveTimeout = 30000;
};

struct ApiService {
    AppEnvironment environment = AppEnvironment::dev;
};

struct AuthService {
    std::shared_ptr<ApiService> apiService;
};

enum class AuthSessionWindowRole { main, meetingSubWindow, meetingProcess };

// --- design system ---

enum class NolkThemeMode { system, light, dark };

// The appearance settings the root view themes itself from.
class NolkAppearanceController : public QObject {
    Q_OBJECT
public:
    QString themeStyle() const { return m_themeStyle; }
    NolkThemeMode themeMode() const { return m_themeMode; }
    void setThemeStyle(const QString &style);
    void setThemeMode(NolkThemeMode mode);

Q_SIGNALS:
    void changed();

private:
    QString m_themeStyle = QStringLiteral("default");
    NolkThemeMode m_themeMode = NolkThemeMode::system;
};

// --- app-level state ---

enum class AuthStatus { unknown, signedOut, signedIn };

struct AuthState {
    AuthStatus status = AuthStatus::unknown;
    std::optional<QString> userId;
    std::optional<AppEnvironment> environment;

    friend bool operator==(const AuthState &, const AuthState &) = default;
};

// The sign-in state of the main window. Until the session service exists it
// restores to "signed out" in the persisted environment.
class AuthStateNotifier : public Notifier<AuthState> {
public:
    AuthState build(Ref &) override { return AuthState {}; }

    [[nodiscard]] virtual QCoro::Task<> restore();
    [[nodiscard]] virtual QCoro::Task<> handleSessionLost(bool forceSignOut = false);

    using Notifier<AuthState>::setState;
};

// False until the onboarding context can be asked.
class NeedsFirstOnboardingNotifier : public AsyncNotifier<bool> {
public:
    [[nodiscard]] QCoro::Task<AsyncResult<bool>> build(Ref ref) override;
};

QString defaultLocaleTag();

inline const ChangeNotifierProvider<NolkAppearanceController> appearanceControllerProvider {
    QStringLiteral("appearanceControllerProvider"), kMustOverride};
inline const Provider<std::shared_ptr<AuthService>> authServiceProvider {QStringLiteral("authServiceProvider"),
                                                                         kMustOverride};
inline const NotifierProvider<AuthStateNotifier> authStateProvider {QStringLiteral("authStateProvider")};
inline const StateProvider<QString> localeProvider {QStringLiteral("localeProvider"),
                                                    [](Ref &) { return defaultLocaleTag(); }};
inline const AsyncNotifierProvider<NeedsFirstOnboardingNotifier> needsFirstOnboardingProvider {
    QStringLiteral("needsFirstOnboardingProvider")};

} // namespace seam

// The hooks of this engine. Defaults are installed at first use.
struct AppBootstrapServices {
    // Entry and meeting windows.
    std::function<QCoro::Task<bool>()> meetingRecordExitBridgeRegisterMainWindow;
    std::function<QCoro::Task<bool>()> authSessionBridgeRegisterMainWindow;
    std::function<QCoro::Task<bool>(seam::MeetingSyncPromptWindowArguments, NolkDesktopWindowController)>
        meetingSyncPromptSubWindowRun;
    std::function<QCoro::Task<bool>(seam::MeetingRecordWindowArguments, NolkDesktopWindowController)>
        meetingRecordSubWindowBootstrapRun;
    std::function<QCoro::Task<std::optional<seam::MeetingLaunchConfig>>()> tryClaimMeetingSubprocess;
    std::function<QCoro::Task<bool>(seam::MeetingRecordWindowArguments)> meetingRecordProcessBootstrapRun;

    // Main bootstrap.
    std::function<QCoro::Task<bool>()> timezoneServiceInit;
    std::function<QCoro::Task<bool>()> calendarDateFormattingEnsureInitialized;
    std::function<QCoro::Task<bool>()> installSystemProxyHttpOverrides;
    std::function<bool()> apiHttpManagerExists;
    std::function<void(seam::ApiHttpConfig)> apiHttpManagerCreate;
    std::function<void()> apiHttpManagerInit;
    std::function<void()> desktopProtocolBridgeEnsureBound;
    std::function<QCoro::Task<bool>()> apiHttpManagerRefreshHeaderCache;
    // Null: the appearance could not be loaded.
    std::function<QCoro::Task<std::shared_ptr<seam::NolkAppearanceController>>()> nolkAppearanceControllerLoad;
    std::function<std::shared_ptr<seam::AuthService>(AppEnvironment)> createAuthService;

    // Session guard and bridge of this engine.
    seam::AuthSessionWindowRole authSessionGuardRole = seam::AuthSessionWindowRole::main;
    std::function<QCoro::Task<>()> authSessionGuardOnSessionLost;
    std::function<QCoro::Task<>()> authSessionGuardOnServerRejection;
    std::optional<QString> authSessionGuardPendingRejectionMessage;
    std::function<QCoro::Task<>(bool forceSignOut)> authSessionBridgeMainHandler;

    // Language of requests and views.
    std::function<UiLocale(std::optional<QString> tag)> acceptLanguageResolveUiLocale;
    std::function<QCoro::Task<bool>()> acceptLanguageRefreshFromPrefs;
    std::function<QCoro::Task<bool>(std::optional<QString> tag)> acceptLanguagePersist;

    // Root view: pages and their wrappers, theme, toasts, analytics.
    std::function<QWidget *()> desktopLoginPage;
    std::function<QWidget *()> desktopShellPage;
    std::function<QWidget *()> onboardingFlowPage;
    std::function<QWidget *(QWidget *child)> appUpdateGate;
    std::function<QWidget *(QWidget *child, bool suppressOfflineBanner)> nolkConnectivityOverlay;
    std::function<QWidget *(QWidget *child)> nolkEnvOverlay;
    std::function<void(QWidget *view, const seam::NolkAppearanceController &controller)> applyNolkTheme;
    std::function<void()> dismissAllNolkToasts;
    std::function<void(QWidget *context, QString message)> showNolkToast;
    std::function<QCoro::Task<>()> analyticsSyncEnvironment;
    std::function<QCoro::Task<>(QString userId)> analyticsBindUser;
    std::function<QCoro::Task<>()> analyticsUnbindUser;
    std::function<QCoro::Task<>(QString event, QVariantMap properties)> analyticsTrack;
    std::function<std::unique_ptr<NavigatorObserver>()> createAnalyticsNavigatorObserver;

    static AppBootstrapServices &current();
    // Back to the defaults (tests).
    static void reset();
    static AppBootstrapServices defaults();
};

} // namespace nolk
