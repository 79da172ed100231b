/*
 * Splits each stored session between two places: ids, types and token markers go to the
 * preferences, the tokens to the secret store. Signing in writes one environment's set and then
 * the active copies, which share a single secret. Reading follows a marker to its secret; when an
 * environment has no complete set, values under the unsuffixed keys may answer for it and are
 * copied over in the background. Nothing is rolled back: writing and clearing stop at the first
 * failure, while the take-over carries on and logs.
 */
#include "app/network/session/auth_session_store.h"

#include "app/common/environment/app_constant.h"
#include "app/common/text/text_values.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"
#include "runtime/prefs/preferences_store.h"
#include "runtime/secrets/secret_store.h"

#include <QtCore/QStringList>

#include <limits>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kAuthSessionStoreTag = u"AuthSessionStore";

// For "auth_userToken.pre" this gives "nolk-secret:auth_userToken.pre"; readToken cuts the prefix
// off again to find the secret.
QString marker(const QString &secretKey)
{
    return AuthSessionStore::kSecretMarkerPrefix + secretKey;
}

// The active copies share one secret.
QString activeSecretKey()
{
    // Kept apart from the secrets of the environments, so clearing an environment that is not
    // active leaves the headers' token in place.
    return AuthSessionStore::kDesktopAccessTokenKey.toString();
}

std::optional<int> readInt(const PreferencesStore &prefs, const QString &key)
{
    const std::optional<qint64> value = prefs.getInt(key);
    // An out-of-range value counts as absent instead of being narrowed: 4294967301 would otherwise
    // become 5 and pass for a real platform type.
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*value);
}

// The secret first, then the marker: an engine that sees the marker finds the secret.
QCoro::Task<bool> writeSealedToken(PreferencesStore &prefs, QString key, QString secretKey, QString token)
{
    const bool stored = co_await SecretStore::instance().write(secretKey, token);
    if (!stored) {
        Log::warning(kAuthSessionStoreTag,
                     u"cannot store the user token in the secret store; "_s + key + u" left unchanged"_s);
        co_return false;
    }
    // If this write fails, the new secret stays. Where the key already held this marker, readers
    // get the new token all the same.
    QCoro::Task<bool> write = prefs.setString(key, marker(secretKey));
    co_return co_await std::move(write);
}

bool holdsPlainToken(const PreferencesStore &prefs, const QString &key)
{
    const std::optional<QString> value = prefs.getString(key);
    // Absent, blank and already sealed keys all give false, so the take-over neither rewrites them
    // nor creates a key that was not there.
    return value && !value->trimmed().isEmpty() && !value->startsWith(AuthSessionStore::kSecretMarkerPrefix);
}

} // namespace

QString AuthSessionStore::scopedKey(QStringView base, const QString &env)
{
    return base + u'.' + env;
}

QCoro::Task<std::optional<QString>> AuthSessionStore::readToken(PreferencesStore &prefs, QString key)
{
    const std::optional<QString> stored = prefs.getString(key);
    if (!stored)
        co_return std::nullopt;
    // Plain text is returned untrimmed; callers that need a usable token trim it and test for
    // empty.
    if (!stored->startsWith(kSecretMarkerPrefix))
        co_return stored;
    // The secret's key comes from the marker and not from `key`, since the two differ for
    // kTokenBase, whose marker names the desktop secret.
    const QString secretKey = stored->mid(kSecretMarkerPrefix.size());
    co_return co_await SecretStore::instance().read(secretKey);
}

QCoro::Task<bool> AuthSessionStore::writeCredentials(PreferencesStore &prefs, QString env, QString userId,
                                                     QString userToken, int platformType,
                                                     std::optional<int> businessType,
                                                     std::optional<QString> userNickname)
{
    const QString idKey = userIdKeyFor(env);
    const QString tokenKey = tokenKeyFor(env);
    const QString platformKey = platformTypeKeyFor(env);
    const QString businessKey = businessTypeKeyFor(env);
    const QString nicknameKey = nicknameKeyFor(env);
    const QString nickname = trimmedOrEmpty(userNickname);
    // The id, token and platform type are what readScopedOnly insists on. On a first sign-in, a
    // failure among these three leaves a set that reads as none.
    if (!co_await prefs.setString(idKey, userId))
        co_return false;
    // The token key names both the preference and the secret, which lets clearCredentials remove
    // the secret without reading the marker.
    if (!co_await writeSealedToken(prefs, tokenKey, tokenKey, userToken))
        co_return false;
    if (!co_await prefs.setInt(platformKey, platformType))
        co_return false;
    bool businessWritten = false;
    // Without a business type the key is removed, so that an earlier user's value does not live on
    // under the new id. The nickname below is treated alike, with blank counting as absent.
    if (businessType)
        businessWritten = co_await prefs.setInt(businessKey, *businessType);
    else
        businessWritten = co_await prefs.remove(businessKey);
    if (!businessWritten)
        co_return false;
    bool nicknameWritten = false;
    if (nickname.isEmpty())
        nicknameWritten = co_await prefs.remove(nicknameKey);
    else
        nicknameWritten = co_await prefs.setString(nicknameKey, nickname);
    if (!nicknameWritten)
        co_return false;
    // Comes last, so the headers' copies change only once the environment's set is complete. It
    // runs for whichever `env` was given.
    co_return co_await syncActiveHeaderKeys(prefs, userToken, userId);
}

QCoro::Task<bool> AuthSessionStore::syncActiveHeaderKeys(PreferencesStore &prefs, QString userToken, QString userId)
{
    const QString secretKey = activeSecretKey();
    const QString tokenMarker = marker(secretKey);
    const QString idKey = kUserIdBase.toString();
    const QString tokenKey = kTokenBase.toString();
    const QString desktopIdKey = kDesktopUserIdKey.toString();
    const QString desktopTokenKey = kDesktopAccessTokenKey.toString();
    // Stored as given, without trimming.
    const bool tokenStored = co_await SecretStore::instance().write(secretKey, userToken);
    // Stopping here leaves all four preference keys as they were.
    if (!tokenStored) {
        Log::warning(kAuthSessionStoreTag, u"cannot store the active user token in the secret store"_s);
        co_return false;
    }
    if (!co_await prefs.setString(idKey, userId))
        co_return false;
    // Both token keys receive the same marker, so the single secret write above renews the token
    // for both.
    if (!co_await prefs.setString(tokenKey, tokenMarker))
        co_return false;
    if (!co_await prefs.setString(desktopIdKey, userId))
        co_return false;
    co_return co_await prefs.setString(desktopTokenKey, tokenMarker);
}

QCoro::Task<std::optional<StoredCredentials>> AuthSessionStore::readScopedOnly(PreferencesStore &prefs, QString env)
{
    const QString userId = trimmedOrEmpty(prefs.getString(userIdKeyFor(env)));
    const std::optional<int> platformType = readInt(prefs, platformTypeKeyFor(env));
    // Checked before the token, so the secret store is not asked about a set that is incomplete
    // anyway.
    if (userId.isEmpty() || !platformType)
        co_return std::nullopt;
    const QString tokenKey = tokenKeyFor(env);
    const std::optional<QString> token = co_await readToken(prefs, tokenKey);
    const QString userToken = trimmedOrEmpty(token);
    if (userToken.isEmpty())
        co_return std::nullopt;
    // The business type and nickname may be absent without making the set incomplete.
    co_return StoredCredentials {userId, userToken, *platformType, readInt(prefs, businessTypeKeyFor(env)),
                                 prefs.getString(nicknameKeyFor(env))};
}

QCoro::Task<bool> AuthSessionStore::hasCredentials(PreferencesStore &prefs, QString env)
{
    // Goes through the full read, so merely asking can start the legacy take-over.
    const std::optional<StoredCredentials> stored = co_await readCredentials(prefs, std::move(env));
    co_return stored.has_value();
}

QCoro::Task<std::optional<StoredCredentials>> AuthSessionStore::readCredentials(PreferencesStore &prefs, QString env)
{
    std::optional<StoredCredentials> legacy = co_await _migrateLegacyCredentialsIfNeeded(prefs, env);
    if (legacy)
        co_return legacy;
    co_return co_await readScopedOnly(prefs, env);
}

QCoro::Task<std::optional<StoredCredentials>>
AuthSessionStore::_migrateLegacyCredentialsIfNeeded(PreferencesStore &prefs, QString env)
{
    const QString userId = trimmedOrEmpty(prefs.getString(kUserIdBase.toString()));
    // syncActiveHeaderKeys also writes the unsuffixed id and token, but this store writes the
    // platform type only with a suffix. Active copies without an unsuffixed platform type are
    // therefore not mistaken for a legacy session.
    const std::optional<int> platformType = readInt(prefs, kPlatformTypeBase.toString());
    if (userId.isEmpty() || !platformType)
        co_return std::nullopt;
    const QString tokenKey = kTokenBase.toString();
    const std::optional<QString> token = co_await readToken(prefs, tokenKey);
    const QString userToken = trimmedOrEmpty(token);
    if (userToken.isEmpty())
        co_return std::nullopt;
    // A complete set of the environment wins over the legacy values, which also ends the take-over
    // once its copies are written.
    const std::optional<StoredCredentials> scoped = co_await readScopedOnly(prefs, env);
    if (scoped)
        co_return std::nullopt;
    // The unsuffixed keys do not say which environment they belong to. If the owner turns out to
    // be "pre", a read for another environment gets nothing, and the session is not carried
    // across.
    const QString owner = prefs.getString(AppConstant::kLegacyEnvKey.toString()).value_or(AppConstant::persistedEnv());
    if (owner != env)
        co_return std::nullopt;
    StoredCredentials legacy {userId, userToken, *platformType, readInt(prefs, kBusinessTypeBase.toString()),
                              prefs.getString(kNicknameBase.toString())};
    // Not awaited: the take-over answers the legacy values whatever the writes give.
    spawn(kAuthSessionStoreTag, u"the legacy take-over"_s, _takeOverLegacy(&prefs, env, legacy));
    co_return legacy;
}

// Runs on after the caller has its answer, so the store behind `prefs` has to outlive it; the
// other arguments are copies.
QCoro::Task<> AuthSessionStore::_takeOverLegacy(PreferencesStore *prefs, QString env, StoredCredentials legacy)
{
    const QString idKey = userIdKeyFor(env);
    const QString tokenKey = tokenKeyFor(env);
    const QString platformKey = platformTypeKeyFor(env);
    const QString businessKey = businessTypeKeyFor(env);
    const QString nicknameKey = nicknameKeyFor(env);
    const QString nickname = trimmedOrEmpty(legacy.userNickname);
    const QString activeKey = kTokenBase.toString();
    const QString desktopKey = kDesktopAccessTokenKey.toString();
    const QString secretKey = activeSecretKey();
    const QString activeMarker = marker(secretKey);
    const bool sealActive = holdsPlainToken(*prefs, activeKey);
    const bool sealDesktop = holdsPlainToken(*prefs, desktopKey);
    bool ok = co_await prefs->setString(idKey, legacy.userId);
    // The await stands left of `&&` so that each write runs even after an earlier one failed. With
    // `ok` first, a failed id write would skip the token.
    ok = co_await writeSealedToken(*prefs, tokenKey, tokenKey, legacy.userToken) && ok;
    ok = co_await prefs->setInt(platformKey, legacy.platformType) && ok;
    if (legacy.businessType)
        ok = co_await prefs->setInt(businessKey, *legacy.businessType) && ok;
    if (!nickname.isEmpty())
        ok = co_await prefs->setString(nicknameKey, nickname) && ok;
    // An older version kept the token in the clear; it moves to the secret store.
    if (sealActive || sealDesktop) {
        const bool sealed = co_await SecretStore::instance().write(secretKey, legacy.userToken);
        ok = sealed && ok;
        // Plain text is replaced only once its secret is stored; after a failed write the token
        // stays readable under its old key.
        if (sealed && sealActive)
            ok = co_await prefs->setString(activeKey, activeMarker) && ok;
        if (sealed && sealDesktop)
            ok = co_await prefs->setString(desktopKey, activeMarker) && ok;
    }
    if (!ok)
        Log::warning(kAuthSessionStoreTag, u"legacy credentials take-over incomplete env="_s + env);
}

QCoro::Task<bool> AuthSessionStore::clearCredentials(PreferencesStore &prefs, QString env, QString activeEnv)
{
    const QStringList keys {userIdKeyFor(env), tokenKeyFor(env), platformTypeKeyFor(env), businessTypeKeyFor(env),
                            nicknameKeyFor(env)};
    // The id goes first: once it is removed, readScopedOnly finds no set even if a later step
    // fails.
    for (const QString &key : keys) {
        if (!co_await prefs.remove(key))
            co_return false;
    }
    const QString secretKey = tokenKeyFor(env);
    if (!co_await SecretStore::instance().remove(secretKey))
        co_return false;
    // The active copies go only with the active environment; clearing "pre" while another is
    // active leaves the request headers' values alone.
    if (env == activeEnv)
        co_return co_await clearActiveHeaderKeys(prefs);
    co_return true;
}

QCoro::Task<bool> AuthSessionStore::clearActiveHeaderKeys(PreferencesStore &prefs)
{
    const QStringList keys {kUserIdBase.toString(), kTokenBase.toString(), kDesktopUserIdKey.toString(),
                            kDesktopAccessTokenKey.toString()};
    for (const QString &key : keys) {
        if (!co_await prefs.remove(key))
            co_return false;
    }
    const QString secretKey = activeSecretKey();
    // Removed after the keys, the reverse of the write order, so no marker left by this store's
    // active keys points to a secret already gone.
    co_return co_await SecretStore::instance().remove(secretKey);
}

} // namespace nolk
