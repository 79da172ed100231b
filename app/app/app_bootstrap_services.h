#pragma once

// What the entry, the main bootstrap and the root view need of subsystems
// that are not built yet: the meeting windows and processes, the calendar's
// date formatting, the custom-URL bridge, the login, shell and onboarding
// pages, the page wrappers, toasts, and the app-level auth state. Each hook
// carries the name of the call it stands in for and the least behaviour that
// lets every start-up step run; tests replace hooks to watch or steer a step.
// Everything that exists for real (HTTP client, session guard and bridge,
// auth service, appearance, language, analytics) is called directly.

#include "app/common/environment/app_environment.h"
#include "app/services/meeting/meeting_multi_process_entry.h"
#include "app/services/meeting/meeting_window_arguments.h"
#include "app/services/window/nolk_desktop_window_controller.h"
#include "runtime/state/async_notifier_provider.h"
#include "runtime/state/notifier_provider.h"
#include "runtime/state/provider.h"
#include "runtime/state/state_provider.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace nolk {

class AuthService;

namespace seam {

// --- app-level state ---

enum class AuthStatus { unknown, signedOut, signedIn };

struct AuthState {
    AuthStatus status = AuthStatus::unknown;
    std::optional<QString> userId;
    std::optional<AppEnvironment> environment;

    friend bool operator==(const AuthState &, const AuthState &) = default;
};

// The sign-in state of the main window, kept by the auth service of the
// root scope: restore verifies the stored session with the server, a session
// loss signs out (or recovers a session another window stored).
class AuthStateNotifier : public Notifier<AuthState> {
public:
    AuthState build(Ref &) override { return AuthState {}; }

    [[nodiscard]] virtual QCoro::Task<> restore();
    [[nodiscard]] virtual QCoro::Task<> handleSessionLost(bool forceSignOut = false);

    using Notifier<AuthState>::setState;

private:
    std::shared_ptr<AuthService> authService() const;
    AuthState signedOutState() const;
    // Logs a change of user or status, then sets the state.
    void moveTo(AuthState next, QStringView reason);
};

// False until the onboarding context can be asked.
class NeedsFirstOnboardingNotifier : public AsyncNotifier<bool> {
public:
    [[nodiscard]] QCoro::Task<AsyncResult<bool>> build(Ref ref) override;
};

inline const Provider<std::shared_ptr<AuthService>> authServiceProvider {QStringLiteral("authServiceProvider"),
                                                                         kMustOverride};
inline const NotifierProvider<AuthStateNotifier> authStateProvider {QStringLiteral("authStateProvider")};
// The cached stored language choice, else the system's tag.
QString initialLocaleTag();
inline const StateProvider<QString> localeProvider {QStringLiteral("localeProvider"),
                                                    [](Ref &) { return initialLocaleTag(); }};
inline const AsyncNotifierProvider<NeedsFirstOnboardingNotifier> needsFirstOnboardingProvider {
    QStringLiteral("needsFirstOnboardingProvider")};

} // namespace seam

// The hooks of this engine. Defaults are installed at first use.
struct AppBootstrapServices {
    // Entry and meeting windows.
    std::function<QCoro::Task<bool>()> meetingRecordExitBridgeRegisterMainWindow;
    std::function<QCoro::Task<bool>(seam::MeetingSyncPromptWindowArguments, NolkDesktopWindowController)>
        meetingSyncPromptSubWindowRun;
    std::function<QCoro::Task<bool>(seam::MeetingRecordWindowArguments, NolkDesktopWindowController)>
        meetingRecordSubWindowBootstrapRun;
    std::function<QCoro::Task<std::optional<MeetingLaunchConfig>>()> tryClaimMeetingSubprocess;
    std::function<QCoro::Task<bool>(seam::MeetingRecordWindowArguments)> meetingRecordProcessBootstrapRun;

    // Main bootstrap.
    std::function<QCoro::Task<bool>()> calendarDateFormattingEnsureInitialized;
    std::function<void()> desktopProtocolBridgeEnsureBound;

    // Root view: pages, the wrappers around the navigator, toasts.
    std::function<QWidget *()> desktopLoginPage;
    std::function<QWidget *()> desktopShellPage;
    std::function<QWidget *()> onboardingFlowPage;
    std::function<QWidget *(QWidget *child)> appUpdateGate;
    std::function<QWidget *(QWidget *child)> nolkEnvOverlay;
    std::function<void()> dismissAllNolkToasts;
    // The offline-audio upload's pass over what is pending (not built yet: does nothing).
    std::function<void(std::shared_ptr<AuthService> auth)> flushPendingOfflineAudio;
    std::function<void(QWidget *context, QString message)> showNolkToast;

    static AppBootstrapServices &current();
    // Back to the defaults (tests).
    static void reset();
    static AppBootstrapServices defaults();
};

} // namespace nolk
