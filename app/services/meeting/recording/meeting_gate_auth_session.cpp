/*
 * Gets a signed-in user id and request credentials ready from what is stored locally.
 * ensureReady() takes the short way when the session in memory has a user id and mends only
 * missing headers; otherwise it restores the session, as recoverFromPrefs() does after reading the
 * preferences again. The result speaks of the user id alone, not of the headers. Each coroutine
 * holds the service by shared pointer, which keeps it alive across the awaits and must not be
 * null.
 */
#include "app/services/meeting/recording/meeting_gate_auth_session.h"

#include "app/common/text/text_values.h"
#include "app/network/http/api_http_manager.h"
#include "app/network/session/auth_session_guard.h"
#include "app/network/session/auth_session_requirement.h"
#include "app/services/auth/auth_service.h"
#include "runtime/log/log.h"
#include "runtime/prefs/preferences_store.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kGateAuthSessionLogTag = u"POINTS";

QString gateAuthSessionUserId(const AuthService &authService)
{
    // An id of spaces only counts as no user, the same as a missing session.
    return authService.session() ? authService.session()->userId.trimmed() : QString();
}

} // namespace

QCoro::Task<bool> MeetingGateAuthSession::ensureReady(std::shared_ptr<AuthService> authService)
{
    const QString userId = gateAuthSessionUserId(*authService);
    if (userId.isEmpty()) {
        Log::info(kGateAuthSessionLogTag, u"ensureAuthSession: memory empty, tryRestoreSession isSubWindow=true"_s);
        QCoro::Task<bool> restoring = _restoreAndRefresh(std::move(authService), u"ensureAuthSession"_s);
        co_return co_await std::move(restoring);
    }
    if (AuthSessionRequirement::hasUserCredentials(ApiHttpManager::syncHeaders())) {
        Log::info(kGateAuthSessionLogTag, u"ensureAuthSession: memory hit userId="_s + userId + u" isSubWindow=true"_s);
        co_return true;
    }
    Log::info(kGateAuthSessionLogTag,
              u"ensureAuthSession: memory hit userId="_s + userId
                  + u" but syncHeaders empty → refresh isSubWindow=true"_s);
    co_await ApiHttpManager::refreshHeaderCache();
    // The header refresh comes first; the preferences are tried only if it leaves the credentials
    // missing.
    if (!AuthSessionRequirement::hasUserCredentials(ApiHttpManager::syncHeaders())) {
        // The request that follows reports a still missing session itself.
        static_cast<void>(co_await AuthSessionGuard::tryRecoverHeadersFromPrefs());
    }
    co_return true;
}

QCoro::Task<bool> MeetingGateAuthSession::recoverFromPrefs(std::shared_ptr<AuthService> authService)
{
    // The store logs a file it cannot read and keeps what it has.
    static_cast<void>(co_await PreferencesStore::instance().reload());
    // Its result is dropped because the answer comes from the session restored next.
    static_cast<void>(co_await AuthSessionGuard::tryRecoverHeadersFromPrefs());
    QCoro::Task<bool> restoring = _restoreAndRefresh(std::move(authService), u"recoverAuthSession"_s);
    co_return co_await std::move(restoring);
}

QCoro::Task<bool> MeetingGateAuthSession::_restoreAndRefresh(std::shared_ptr<AuthService> authService, QString reason)
{
    QCoro::Task<bool> restoring
        = authService->tryRestoreSession({.verifyWithServer = false, .clearInvalidSession = false});
    const bool restored = co_await std::move(restoring);
    if (restored) {
        ApiHttpManager::instance().refreshFromPersistedEnv();
        co_await ApiHttpManager::refreshHeaderCache();
    }
    const QString userId = gateAuthSessionUserId(*authService);
    // Judged by the session now in memory, not by restored: if the restore fails but a user id is
    // there, the answer is still true. Missing headers are only logged.
    const bool ok = !userId.isEmpty();
    const bool hasSyncHeaders = AuthSessionRequirement::hasUserCredentials(ApiHttpManager::syncHeaders());
    Log::info(kGateAuthSessionLogTag,
              reason + u": restored="_s + boolText(restored) + u" ok="_s + boolText(ok) + u" userId="_s + userId
                  + u" hasSyncHeaders="_s + boolText(hasSyncHeaders));
    co_return ok;
}

} // namespace nolk
