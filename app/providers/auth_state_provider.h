#pragma once

#include "app/common/environment/app_environment.h"
#include "runtime/async/result.h"
#include "runtime/state/notifier_provider.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>

namespace nolk {

class AuthService;

enum class AuthStatus { unknown, signedIn, signedOut };

// The main window's sign-in state, replaced whole on every change.
struct AuthState {
    AuthStatus status = AuthStatus::unknown;
    std::optional<QString> userId; // only when signed in
    std::optional<AppEnvironment> environment; // absent only in the initial state

    friend bool operator==(const AuthState &, const AuthState &) = default;
};

QString authStatusName(AuthStatus status);

// Holds the auth state and orders the side effects of every session change:
// restore, sign-in, sign-out, session loss and environment switch.
class AuthStateNotifier : public Notifier<AuthState> {
public:
    AuthState build(Ref &) override { return AuthState {}; }

    [[nodiscard]] virtual QCoro::Task<> restore();
    [[nodiscard]] QCoro::Task<> markSignedIn();
    // The first error met (server logout, push unbinding, cache clearing), or none.
    [[nodiscard]] QCoro::Task<std::optional<QString>> signOut();
    [[nodiscard]] virtual QCoro::Task<> handleSessionLost(bool forceSignOut = false);
    // One switch at a time: a switch asked for while one runs is refused,
    // so no environment is persisted while another's client or session is active.
    [[nodiscard]] QCoro::Task<> switchEnvironment(AppEnvironment environment);
    bool isSwitchingEnvironment() const { return *m_switchingEnvironment; }

protected:
    using Notifier<AuthState>::setState;

private:
    // Fails only when a step that may not fail did; the caller falls back.
    [[nodiscard]] QCoro::Task<Result<std::optional<QString>, QString>> _clearSignedInState(bool callServerLogout,
                                                                                           QString reason);
    [[nodiscard]] QCoro::Task<> _clearLocalStateForEnvSwitch(QString userId);
    [[nodiscard]] QCoro::Task<> _signOutFallback(QString error);
    void _scheduleSignedInSessionRefresh();
    void _saveOrphanDraftOnce();
    void pushBinding();
    void offlineAudioFlush();
    void shellSelectionReset();
    void queuePostSignOut();
    std::shared_ptr<AuthService> authService() const;
    std::optional<QString> sessionUserId() const;
    AppEnvironment currentEnvironment() const;
    void publish(AuthStatus status, std::optional<QString> userId, AppEnvironment environment);

    bool m_orphanDraftPending = true;
    // Shared with the running switch, which may end after this notifier.
    std::shared_ptr<bool> m_switchingEnvironment = std::make_shared<bool>(false);
};

extern const NotifierProvider<AuthStateNotifier> authStateProvider;

// The pair a per-user provider keys its data on.
using AuthSessionIdentity = std::pair<std::optional<QString>, std::optional<AppEnvironment>>;
// Makes the calling provider rebuild when the user id or the environment
// changes, and only then.
AuthSessionIdentity watchAuthSessionIdentity(Ref &ref);
// Deletes the cache files of the trimmed user id; nothing for an empty one.
[[nodiscard]] QCoro::Task<Result<void, QString>> clearLocalDataCachesForUser(Ref ref, QString userId);
// The account refresh after a sign-in: account and profile settings, then
// subscription status and usage, the profile summary (not awaited), the model
// catalogue and the cloud capacity (not awaited).
[[nodiscard]] QCoro::Task<> refreshSignedInAccountState(Ref ref);
// Invalidates the list holders that show per-user data, then forgets the
// connector focus.
void invalidateListDataProviders(const Ref &ref);
// What analytics hears of an auth-state change: the environment first, then
// the user, then the home page view on a fresh sign-in.
[[nodiscard]] QCoro::Task<> applyAnalyticsAuthChange(AuthState previous, AuthState next);

} // namespace nolk
