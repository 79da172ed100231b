/*
 * Keeps the signed-in session in memory in step with the stored credentials and the environment
 * the API talks to. Restoring at start and switching environment both end in
 * _activateSessionForEnvironment, which reads stored credentials and may ask the server about
 * them. Sign-in answers pass through _acceptLoginAnswer, which sets the session and stores it;
 * sign-outs end in _clearSession. Steps that wait hold a Guard or work on local copies, because
 * this object may be gone when they resume.
 */
#include "app/services/auth/auth_service.h"

#include "app/common/environment/app_constant.h"
#include "app/common/environment/nolk_dev_tools_unlock.h"
#include "app/common/text/text_values.h"
#include "app/generated/l10n/l10n.h"
#include "app/network/http/api_http_json.h"
#include "app/network/session/auth_session_store.h"
#include "runtime/async/guard.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"
#include "runtime/prefs/preferences_store.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QStringList>

#include <execinfo.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kAuthTag = u"Auth";

// Gives up to 24 frames as text for the log. With three frames caught, the lines are #0 for
// symbols[1] and #1 for symbols[2].
QString currentStack()
{
    void *frames[24];
    const int count = backtrace(frames, 24);
    char **symbols = backtrace_symbols(frames, count);
    if (!symbols)
        return u"(no stack)"_s;
    QStringList lines;
    // The first frame is this function.
    for (int i = 1; i < count; ++i)
        lines.append(u"#"_s + QString::number(i - 1) + u' ' + QString::fromLocal8Bit(symbols[i]));
    // backtrace_symbols returns one malloc block that holds the strings too, so only the array
    // itself is freed.
    std::free(symbols);
    return lines.join(u'\n');
}

QCoro::Task<> removeRecordingComplianceKeys()
{
    PreferencesStore &prefs = PreferencesStore::instance();
    co_await prefs.reload();
    // A list of its own, because the loop removes keys from the store while walking through it.
    const QStringList keys = prefs.keys();
    for (const QString &key : keys) {
        if (key.startsWith(AuthService::kRecordingCompliancePrefix))
            co_await prefs.remove(key);
    }
}

// Returns a reference to the one shared action, so setClearRecordingComplianceMarks can replace it
// for every AuthService.
AuthService::ClearAction &clearComplianceAction()
{
    static AuthService::ClearAction action = &removeRecordingComplianceKeys;
    return action;
}

UserSession sessionFrom(const StoredCredentials &credentials)
{
    // Credentials stored without a business type count as type 1.
    return UserSession {credentials.userId, credentials.businessType.value_or(1), credentials.platformType,
                        credentials.userToken, credentials.userNickname};
}

} // namespace

AuthService::AuthService(std::shared_ptr<ApiService> api, QObject *parent)
    : QObject(parent)
    , m_api(std::move(api))
{
}

AuthService::~AuthService() = default;

void AuthService::setClearRecordingComplianceMarks(ClearAction action)
{
    // A custom action also registers a reset that puts the default back; an empty one restores the
    // default at once.
    if (action) {
        static bool undoPending = false;
        TestHooks::onResetOnce(undoPending,
                               [] { clearComplianceAction() = ClearAction(&removeRecordingComplianceKeys); });
    }
    clearComplianceAction() = action ? std::move(action) : ClearAction(&removeRecordingComplianceKeys);
}

void AuthService::setSession(std::optional<UserSession> session)
{
    // An equal session changes nothing: no signal goes out and the first start time stays.
    if (m_session == session)
        return;
    m_session = std::move(session);
    // The start time is set exactly when there is a session, so the two must change together here.
    m_sessionStartedAtMs = m_session ? std::optional(Clock::current().nowMs()) : std::nullopt;
    Q_EMIT sessionChanged();
}

// Looks only at what is stored; neither the session in memory nor the server is asked.
QCoro::Task<bool> AuthService::hasPersistedSession()
{
    co_return co_await AuthSessionStore::hasCredentials(PreferencesStore::instance(), AppConstant::persistedEnv());
}

QCoro::Task<bool> AuthService::tryRestoreSession(RestoreOptions options)
{
    const Guard guard(this);
    PreferencesStore &prefs = PreferencesStore::instance();
    const QString envKey = AppConstant::kLegacyEnvKey.toString();
    // Only unlocked developer tools may start in a stored environment. Otherwise pro is used, and
    // the lines below write that name back over whatever was stored.
    const AppEnvironment environment = NolkDevToolsUnlock::isUnlocked()
        ? AppEnvironment::fromName(prefs.getString(envKey).value_or(AppConstant::persistedEnv()))
        : AppEnvironment::pro;
    const QString name = environment.name();
    m_api->environment = environment;
    co_await prefs.setString(envKey, name);
    co_await AppConstant::persistEnv(name);
    if (!guard)
        co_return false;
    // keepMemoryOnVerifyFailure is the opposite of clearInvalidSession, so a refused token is
    // either wiped or kept in full. The middle way, dropping the session but keeping its stored
    // credentials, is left to the environment switch.
    Activation activation {.env = name,
                           .tag = u"tryRestoreSession"_s,
                           .allowLegacyMigration = true,
                           .verifyWithServer = options.verifyWithServer,
                           .clearInvalidSession = options.clearInvalidSession,
                           .keepMemoryOnVerifyFailure = !options.clearInvalidSession};
    co_return co_await _activateSessionForEnvironment(std::move(activation));
}

QCoro::Task<bool> AuthService::activateSessionForCurrentEnvironment()
{
    // Only credentials stored for this very environment count, and the server must confirm them.
    // With both last flags false, a refusal signs the user out here but leaves the stored
    // credentials in place.
    Activation activation {.env = m_api->environment.name(),
                           .tag = u"switchEnvironment"_s,
                           .allowLegacyMigration = false,
                           .verifyWithServer = true,
                           .clearInvalidSession = false,
                           .keepMemoryOnVerifyFailure = false};
    co_return co_await _activateSessionForEnvironment(std::move(activation));
}

// Makes stored credentials the live session and copies token and user id to the active header
// keys. Callers do not look at the result, so a failed copy does not undo the restored session.
QCoro::Task<bool> AuthService::_hydrate(StoredCredentials credentials)
{
    setSession(sessionFrom(credentials));
    co_return co_await AuthSessionStore::syncActiveHeaderKeys(PreferencesStore::instance(), credentials.userToken,
                                                              credentials.userId);
}

// Decides whether the stored credentials of an environment become the session; true means that
// they did. The tests run from the mildest outcome to the harshest: no check wanted, confirmed,
// server not reached, refused but kept, refused and wiped, refused and only set aside.
QCoro::Task<bool> AuthService::_activateSessionForEnvironment(Activation a)
{
    const Guard guard(this);
    PreferencesStore &prefs = PreferencesStore::instance();
    const QString head = a.tag;
    std::optional<StoredCredentials> stored;
    if (a.allowLegacyMigration)
        stored = co_await AuthSessionStore::readCredentials(prefs, a.env);
    else
        stored = co_await AuthSessionStore::readScopedOnly(prefs, a.env);
    if (!guard)
        co_return false;
    // A session still in memory goes too, as it has no stored credentials behind it in this
    // environment.
    if (!stored) {
        setSession(std::nullopt);
        co_await AuthSessionStore::clearActiveHeaderKeys(prefs);
        Log::info(kAuthTag,
                  head + u": no scoped credentials for env="_s + a.env + u" verifyWithServer="_s
                      + boolText(a.verifyWithServer) + u" clearInvalidSession="_s + boolText(a.clearInvalidSession)
                      + u" allowLegacyMigration="_s + boolText(a.allowLegacyMigration));
        co_return false;
    }
    const QString userId = stored->userId;
    if (!a.verifyWithServer) {
        co_await _hydrate(*stored);
        Log::info(kAuthTag, head + u": hydrated from prefs (skip verify) env="_s + a.env + u" userId="_s + userId);
        co_return true;
    }
    const ApiResponse answer = co_await m_api->verifyToken(stored->platformType, userId, stored->userToken);
    if (!guard)
        co_return false;
    const QString details = u" resCode="_s + answer.resCode + u" message="_s + answer.resMessage;
    if (answer.isSuccess()) {
        co_await _hydrate(*stored);
        Log::info(kAuthTag, head + u": verify OK env="_s + a.env + u" userId="_s + userId);
        co_return true;
    }
    // A network error says nothing about the token, so the user stays signed in while offline.
    if (answer.resCode == ApiResponse::kNetworkError) {
        co_await _hydrate(*stored);
        Log::warning(kAuthTag,
                     head + u": verify NETWORK_ERROR, keep local env="_s + a.env + u" userId="_s + userId
                         + u" message="_s + answer.resMessage);
        co_return true;
    }
    // Tested before clearInvalidSession, so keeping wins if both flags are set.
    if (a.keepMemoryOnVerifyFailure) {
        co_await _hydrate(*stored);
        Log::warning(kAuthTag,
                     head + u": verify failed but keep local (keepMemoryOnVerifyFailure=true) env="_s + a.env
                         + u" userId="_s + userId + details);
        co_return true;
    }
    if (a.clearInvalidSession) {
        Log::warning(kAuthTag,
                     head + u": verify failed, clearing session env="_s + a.env + u" userId="_s + userId + details);
        const QString reason = head + u".verify_failed"_s;
        co_await _clearSession(reason);
        co_return false;
    }
    // The scoped credentials stay stored, so a later activation of this environment can try them
    // again.
    setSession(std::nullopt);
    co_await AuthSessionStore::clearActiveHeaderKeys(prefs);
    Log::warning(kAuthTag,
                 head + u": verify failed, keep scoped prefs only env="_s + a.env + u" userId="_s + userId + details);
    co_return false;
}

// First half of a switch: saves the present session and points the API at the new environment. It
// leaves m_session as it was; activateSessionForCurrentEnvironment then replaces or drops it.
QCoro::Task<> AuthService::prepareEnvironmentSwitch(AppEnvironment environment)
{
    if (!NolkDevToolsUnlock::isUnlocked())
        co_return;
    const Guard guard(this);
    // Must come before the environment changes, because _persistSession stores under the name it
    // reads from m_api.
    if (m_session)
        co_await _persistSession();
    if (!guard)
        co_return;
    const QString name = environment.name();
    const QString envKey = AppConstant::kLegacyEnvKey.toString();
    m_api->environment = environment;
    co_await PreferencesStore::instance().setString(envKey, name);
    co_await AppConstant::persistEnv(name);
}

QCoro::Task<bool> AuthService::_persistSession()
{
    // Nothing to store counts as success.
    if (!m_session)
        co_return true;
    // Copies, because the session may change or this object may go while the writes are awaited.
    const UserSession session = *m_session;
    const QString env = m_api->environment.name();
    const QString envKey = AppConstant::kLegacyEnvKey.toString();
    PreferencesStore &prefs = PreferencesStore::instance();
    const bool written
        = co_await AuthSessionStore::writeCredentials(prefs, env, session.userId, session.userToken,
                                                      session.platformType, session.businessType, session.userNickname);
    // Tried even when the credentials could not be written; the result is true only if both writes
    // worked.
    const bool named = co_await prefs.setString(envKey, env);
    if (!written || !named)
        Log::error(kAuthTag, u"persistSession failed env="_s + env + u" userId="_s + session.userId);
    co_return written &&named;
}

// Common end of every sign-in. An answer without a session goes back to the caller unchanged and
// leaves the present session alone; one with a session is returned as a success only once it has
// been stored.
QCoro::Task<ApiResponse> AuthService::_acceptLoginAnswer(QCoro::Task<ApiResponse> call, bool isPoll,
                                                         QString invalidMessage)
{
    const Guard guard(this);
    ApiResponse answer = co_await std::move(call);
    if (!guard)
        co_return answer;
    // A poll can succeed as a request while the user has not finished signing in, so its status
    // must also read "success". A direct sign-in needs only a success code and content.
    const bool carriesSession = answer.isSuccess() && answer.resContent
        && (!isPoll || answer.resContent->value(u"status"_s).toString() == u"success"_s);
    if (!carriesSession)
        co_return answer;
    Result<UserSession, QString> session = UserSession::fromJson(*answer.resContent);
    if (!session) {
        Log::warning(kAuthTag, u"login answer unreadable: "_s + session.error());
        setSession(std::nullopt);
        // The caller gets an error code in place of the server's success, but still with the
        // content that could not be read.
        co_return ApiResponse {ApiResponse::kInvalidLoginResponse.toString(), invalidMessage, answer.resContent};
    }
    // Set before storing, because _persistSession reads m_session. Listeners therefore hear of the
    // session first, and hear again below if storing it fails.
    setSession(std::move(session).value());
    const bool stored = co_await _persistSession();
    if (stored)
        co_return answer;
    // A session the next request or window could not find is no sign-in.
    ApiResponse failed {ApiResponse::kSessionStoreFailed.toString(), S::current().authSessionStoreFailed(),
                        std::nullopt};
    if (!guard)
        co_return failed;
    const QString env = m_api->environment.name();
    // The session may have been dropped by another call during the wait, hence the fallback.
    const QString userId = m_session ? m_session->userId : u"null"_s;
    Log::error(kAuthTag, u"login not stored, session dropped env="_s + env + u" userId="_s + userId);
    setSession(std::nullopt);
    PreferencesStore &prefs = PreferencesStore::instance();
    const bool cleared = co_await AuthSessionStore::clearCredentials(prefs, env, env);
    if (!cleared) {
        // The active copies go even when the scoped keys or their secret could not.
        const bool activeCleared = co_await AuthSessionStore::clearActiveHeaderKeys(prefs);
        if (!activeCleared)
            Log::error(kAuthTag, u"login not stored, stored keys not cleared env="_s + env);
    }
    co_return failed;
}

QCoro::Task<ApiResponse> AuthService::login(QString code, QString mobile)
{
    QCoro::Task<ApiResponse> accepted = _acceptLoginAnswer(m_api->loginWithCaptcha(code, mobile), false,
                                                           S::current().authLoginAnswerIncompleteCode());
    co_return co_await std::move(accepted);
}

QCoro::Task<ApiResponse> AuthService::loginWithGoogle(QString idToken)
{
    QCoro::Task<ApiResponse> accepted = _acceptLoginAnswer(m_api->loginWithGoogle(idToken), false,
                                                           S::current().authLoginAnswerIncompleteProvider(u"Google"_s));
    co_return co_await std::move(accepted);
}

QCoro::Task<ApiResponse> AuthService::loginWithApple(std::optional<QString> email, std::optional<QString> fullName,
                                                     QString identityToken)
{
    QCoro::Task<ApiResponse> accepted = _acceptLoginAnswer(m_api->loginWithApple(email, fullName, identityToken), false,
                                                           S::current().authLoginAnswerIncompleteProvider(u"Apple"_s));
    co_return co_await std::move(accepted);
}

// Meant to be called again until the link is used; each answer before that passes through without
// touching the session. The two desktop polls below work the same way.
QCoro::Task<ApiResponse> AuthService::pollEmailMagicLink(QString loginToken)
{
    QCoro::Task<ApiResponse> accepted
        = _acceptLoginAnswer(m_api->getMagicLinkStatus(loginToken), true, S::current().authLoginAnswerIncompleteLink());
    co_return co_await std::move(accepted);
}

QCoro::Task<ApiResponse> AuthService::pollDesktopGoogleOAuth(QString loginToken)
{
    QCoro::Task<ApiResponse> accepted = _acceptLoginAnswer(m_api->getDesktopGoogleOAuthStatus(loginToken), true,
                                                           S::current().authLoginAnswerIncompleteProvider(u"Google"_s));
    co_return co_await std::move(accepted);
}

QCoro::Task<ApiResponse> AuthService::pollDesktopAppleOAuth(QString loginToken)
{
    QCoro::Task<ApiResponse> accepted = _acceptLoginAnswer(m_api->getDesktopAppleOAuthStatus(loginToken), true,
                                                           S::current().authLoginAnswerIncompleteProvider(u"Apple"_s));
    co_return co_await std::move(accepted);
}

// This and the three calls after it only start a sign-in and leave the session alone. login() or
// the matching poll brings the session later.
QCoro::Task<ApiResponse> AuthService::sendVerificationCode(QString mobile)
{
    co_return co_await m_api->sendMobileCaptcha(mobile);
}

QCoro::Task<ApiResponse> AuthService::sendEmailMagicLink(QString email)
{
    co_return co_await m_api->sendEmailMagicLink(email);
}

QCoro::Task<ApiResponse> AuthService::startDesktopGoogleOAuth(QString scheme)
{
    co_return co_await m_api->startDesktopGoogleOAuth(scheme);
}

QCoro::Task<ApiResponse> AuthService::startDesktopAppleOAuth(QString scheme)
{
    co_return co_await m_api->startDesktopAppleOAuth(scheme);
}

// Signs out here whatever the server answers. The returned text is the server's complaint, and
// none means that it had none or was not asked.
QCoro::Task<std::optional<QString>> AuthService::logout()
{
    const Guard guard(this);
    std::optional<QString> errorText;
    if (!m_session) {
        Log::info(kAuthTag, u"logout without memory session, clearing prefs only reason="_s + kSignOutReason);
    } else {
        const UserSession session = *m_session;
        Log::info(kAuthTag, u"logout start reason="_s + kSignOutReason + u" userId="_s + session.userId);
        const ApiResponse answer = co_await m_api->logout(session.platformType, session.userId);
        if (!guard)
            co_return errorText;
        if (!isApiSuccess(std::optional(answer.resCode))) {
            const QString message = answer.resMessage.trimmed();
            const QString code = answer.resCode.trimmed();
            // A blank message falls back to the code: "  " with code "500" gives "500".
            errorText = !message.isEmpty() ? message : code;
            Log::warning(kAuthTag,
                         u"logout API error (continuing local clear): resCode="_s + answer.resCode + u" message="_s
                             + answer.resMessage);
        }
    }
    // Dropped before the stored keys are cleared, so that listeners need not wait for the store.
    setSession(std::nullopt);
    const QString reason = kSignOutReason.toString();
    co_await _clearSession(reason);
    co_return errorText;
}

// Signs out on this device only; the server is not told.
QCoro::Task<> AuthService::clearLocalSession(QString reason)
{
    // Read before setSession below empties it.
    const QString userId = m_session ? m_session->userId : u"null"_s;
    Log::info(kAuthTag, u"clearLocalSession reason="_s + reason + u" userId="_s + userId);
    setSession(std::nullopt);
    co_await _clearSession(reason);
}

// Wipes the stored credentials of the current environment and the recording compliance marks. The
// stack goes into the log to show which path asked for it.
QCoro::Task<> AuthService::_clearSession(QString reason)
{
    const Guard guard(this);
    PreferencesStore &prefs = PreferencesStore::instance();
    // Taken before the first wait, since m_api belongs to this object and the name is needed after
    // it may be gone.
    const QString env = m_api->environment.name();
    // Read only for the log line; the clearing goes ahead with or without it.
    const std::optional<StoredCredentials> scoped = co_await AuthSessionStore::readScopedOnly(prefs, env);
    Log::warning(kAuthTag,
                 u"CLEAR_SESSION reason="_s + reason + u" env="_s + env + u" hadScopedCredentials="_s
                     + boolText(scoped.has_value()) + u'\n' + currentStack());
    // Only this step needs the object. The rest works on locals and shared state, so the wipe
    // finishes even if the service is destroyed meanwhile.
    if (guard)
        setSession(std::nullopt);
    // A copy, so that replacing the shared action during the wait cannot destroy the one that is
    // running.
    const ClearAction clearMarks = clearComplianceAction();
    co_await clearMarks();
    co_await AuthSessionStore::clearCredentials(prefs, env, env);
}

} // namespace nolk
