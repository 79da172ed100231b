/*
 * Chooses what this engine does when a user session is missing or refused by the server. A missing
 * session passes through recovery from the preferences and, outside the main role, a look at the
 * stored credentials, before it reaches the installed action or the bridge to the main window. A
 * server rejection skips these steps and reacts at once, leaving its message behind to be taken
 * later. Both paths share one flag that stays set while the awaited reaction runs. The role and
 * the actions have to be installed before either path runs, or the defaults apply.
 */
#include "app/network/session/auth_session_guard.h"

#include "app/common/environment/app_constant.h"
#include "app/common/text/text_values.h"
#include "app/network/http/api_http_manager.h"
#include "app/network/session/auth_session_bridge.h"
#include "app/network/session/auth_session_requirement.h"
#include "app/network/session/auth_session_store.h"
#include "runtime/log/log.h"
#include "runtime/prefs/preferences_store.h"
#include "runtime/testing/test_hooks.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kAuthSessionGuardTag = u"AuthSessionGuard";

// Shared by both entry points.
bool g_handling = false;

// With these defaults a missing session ends in log lines alone, while a server rejection still
// reaches the bridge's main handler.
struct AuthSessionGuardState {
    AuthSessionWindowRole role = AuthSessionWindowRole::main;
    AuthSessionGuard::Action onSessionLost;
    AuthSessionGuard::Action onServerSessionRejection;
    std::optional<QString> pendingRejectionMessage;
};

// Made once and never destroyed: the actions capture views that go with Qt.
AuthSessionGuardState &authSessionGuardState()
{
    static AuthSessionGuardState *const state = new AuthSessionGuardState;
    return *state;
}

// What a setter changes is undone after the test case that changed it.
AuthSessionGuardState &changedAuthSessionGuardState()
{
    // One flag serves all setters, because the reset clears the whole state at once.
    static bool pending = false;
    TestHooks::onResetOnce(pending, [] { AuthSessionGuard::resetForTesting(); });
    return authSessionGuardState();
}

// The reactions report their own failures; nothing is thrown across these awaits.
QCoro::Task<> reactToMissingSession(AuthSessionGuard::Action lost, AuthSessionWindowRole role, QString path)
{
    // An installed action wins whatever the role. Without one, a main window does nothing here, so
    // its start-up has to set the action if it is to react.
    if (lost) {
        co_await lost();
    } else if (role != AuthSessionWindowRole::main) {
        Log::info(kAuthSessionGuardTag, u"notifyMainWindowSessionLost path="_s + path);
        co_await AuthSessionBridge::notifyMainWindowSessionLost(false);
    }
}

QCoro::Task<> reactToServerRejection(AuthSessionGuard::Action rejection, AuthSessionWindowRole role)
{
    // The main role goes to the bridge's handler even when a rejection action is installed. The
    // fallback of a secondary window sends true, unlike the false sent for a session that is
    // merely missing.
    if (role == AuthSessionWindowRole::main)
        co_await AuthSessionBridge::handleMainWindowSessionLost();
    else if (rejection)
        co_await rejection();
    else
        co_await AuthSessionBridge::notifyMainWindowSessionLost(true);
}

} // namespace

QString authSessionWindowRoleName(AuthSessionWindowRole role)
{
    switch (role) {
    case AuthSessionWindowRole::main: return u"main"_s;
    case AuthSessionWindowRole::meetingSubWindow: return u"meetingSubWindow"_s;
    case AuthSessionWindowRole::meetingProcess: return u"meetingProcess"_s;
    }
    // Reached only by a value that is none of the enumerators, such as one cast from an integer.
    return u"main"_s;
}

bool AuthSessionGuard::isHandling()
{
    return g_handling;
}

AuthSessionWindowRole AuthSessionGuard::role()
{
    return authSessionGuardState().role;
}

void AuthSessionGuard::setRole(AuthSessionWindowRole role)
{
    changedAuthSessionGuardState().role = role;
}

const AuthSessionGuard::Action &AuthSessionGuard::sessionLostAction()
{
    return authSessionGuardState().onSessionLost;
}

void AuthSessionGuard::setSessionLostAction(Action action)
{
    changedAuthSessionGuardState().onSessionLost = std::move(action);
}

const AuthSessionGuard::Action &AuthSessionGuard::serverRejectionAction()
{
    return authSessionGuardState().onServerSessionRejection;
}

void AuthSessionGuard::setServerRejectionAction(Action action)
{
    changedAuthSessionGuardState().onServerSessionRejection = std::move(action);
}

const std::optional<QString> &AuthSessionGuard::pendingRejectionMessage()
{
    return authSessionGuardState().pendingRejectionMessage;
}

void AuthSessionGuard::setPendingRejectionMessage(std::optional<QString> message)
{
    changedAuthSessionGuardState().pendingRejectionMessage = std::move(message);
}

// Reads and clears in one step, so each message is handed out once; a second call gives nothing
// until another is set.
std::optional<QString> AuthSessionGuard::takePendingRejectionMessage()
{
    return std::exchange(authSessionGuardState().pendingRejectionMessage, std::nullopt);
}

void AuthSessionGuard::resetForTesting()
{
    g_handling = false;
    // Replaces the contents and keeps the object, so references handed out by the getters stay
    // valid and show the defaults from here on.
    authSessionGuardState() = AuthSessionGuardState {};
}

QCoro::Task<bool> AuthSessionGuard::tryRecoverHeadersFromPrefs()
{
    if (AuthSessionRequirement::hasUserCredentials(ApiHttpManager::syncHeaders()))
        co_return true;
    // Another window may have signed in meanwhile.
    co_await PreferencesStore::instance().reload();
    // Has to follow the reload, so that the rebuilt headers can pick up what another window wrote.
    co_await ApiHttpManager::refreshHeaderCache();
    if (AuthSessionRequirement::hasUserCredentials(ApiHttpManager::syncHeaders())) {
        Log::info(kAuthSessionGuardTag, u"recovered syncHeaders from prefs"_s);
        co_return true;
    }
    Log::warning(kAuthSessionGuardTag, u"tryRecoverHeadersFromPrefs failed: prefs also missing user"_s);
    co_return false;
}

// The path is taken by value because the interceptor starts this without awaiting it; a reference
// could outlive the string it points to.
QCoro::Task<> AuthSessionGuard::handleMissingUserSession(QString path)
{
    if (!AuthSessionRequirement::requiresUserSession(path))
        co_return;
    if (g_handling) {
        Log::info(kAuthSessionGuardTag, u"handleMissingUserSession skipped: already handling path="_s + path);
        co_return;
    }
    Log::info(kAuthSessionGuardTag,
              u"handleMissingUserSession path="_s + path + u" role="_s + authSessionWindowRoleName(role())
                  + u" syncHeadersHasUser="_s
                  + boolText(AuthSessionRequirement::hasUserCredentials(ApiHttpManager::syncHeaders())));
    const bool recovered = co_await tryRecoverHeadersFromPrefs();
    if (recovered) {
        Log::info(kAuthSessionGuardTag,
                  u"handleMissingUserSession recovered headers, skip session-lost path="_s + path);
        co_return;
    }
    // The headers can lack a user while the store still holds one. A secondary window then reports
    // no loss, as the main window would act on it; the main role goes straight on to its reaction.
    if (role() != AuthSessionWindowRole::main) {
        const bool persisted
            = co_await AuthSessionStore::hasCredentials(PreferencesStore::instance(), AppConstant::persistedEnv());
        if (persisted) {
            Log::info(kAuthSessionGuardTag,
                      u"skip session lost: persisted credentials exist (role="_s + authSessionWindowRoleName(role())
                          + u") path="_s + path);
            co_return;
        }
    }
    // Tested on entry, set right before the reaction: overlapping calls during
    // the recovery awaits are not merged, the reactions are.
    if (g_handling)
        co_return;
    // No await may come between the test above and this line: two calls that resume one after the
    // other could then both pass.
    g_handling = true;
    Log::info(kAuthSessionGuardTag,
              u"invoking session-lost handler path="_s + path + u" role="_s + authSessionWindowRoleName(role()));
    // The action is copied into the reaction, so its captures stay alive even if a setter replaces
    // it during the await.
    co_await reactToMissingSession(sessionLostAction(), role(), path);
    g_handling = false;
}

QCoro::Task<> AuthSessionGuard::handleServerSessionRejection(std::optional<QString> message)
{
    // A rejection that arrives during a reaction is dropped along with its message. If three
    // requests fail together, the first one's message is kept and one reaction runs.
    if (g_handling)
        co_return;
    g_handling = true;
    // Stored before the reaction starts, so that whatever the reaction shows can take it. A
    // rejection without a message clears an older one.
    setPendingRejectionMessage(std::move(message));
    co_await reactToServerRejection(serverRejectionAction(), role());
    g_handling = false;
}

} // namespace nolk
