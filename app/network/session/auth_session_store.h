#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

class PreferencesStore;

// Credentials as stored for one environment.
struct StoredCredentials {
    QString userId;
    QString userToken;
    int platformType = 5;
    std::optional<int> businessType;
    std::optional<QString> userNickname;

    friend bool operator==(const StoredCredentials &, const StoredCredentials &) = default;
};

// The only code that reads and writes the session's preference keys: one set
// of credentials per environment ("auth_userId.pre", ...) and the active
// copies the request headers read. User tokens live in the secret store; the
// token keys of the preferences hold a marker naming the secret, so every
// engine finds the token and none sits in the preferences file. A plain token
// found under an older key is still read, and sealed away on take-over.
class AuthSessionStore final {
public:
    static constexpr QStringView kUserIdBase = u"auth_userId";
    static constexpr QStringView kTokenBase = u"auth_userToken";
    static constexpr QStringView kPlatformTypeBase = u"auth_platformType";
    static constexpr QStringView kBusinessTypeBase = u"auth_businessType";
    static constexpr QStringView kNicknameBase = u"auth_userNickname";
    static constexpr QStringView kDesktopUserIdKey = u"nolk.desktop.userId";
    static constexpr QStringView kDesktopAccessTokenKey = u"nolk.desktop.accessToken";
    // The text a token key holds instead of the token: this prefix and the secret's key.
    static constexpr QStringView kSecretMarkerPrefix = u"nolk-secret:";

    static QString scopedKey(QStringView base, const QString &env);
    static QString userIdKeyFor(const QString &env) { return scopedKey(kUserIdBase, env); }
    static QString tokenKeyFor(const QString &env) { return scopedKey(kTokenBase, env); }
    static QString platformTypeKeyFor(const QString &env) { return scopedKey(kPlatformTypeBase, env); }
    static QString businessTypeKeyFor(const QString &env) { return scopedKey(kBusinessTypeBase, env); }
    static QString nicknameKeyFor(const QString &env) { return scopedKey(kNicknameBase, env); }

    // Each returns false at the first write that failed; the writes before it stay.
    [[nodiscard]] static QCoro::Task<bool> writeCredentials(PreferencesStore &prefs, QString env, QString userId,
                                                            QString userToken, int platformType,
                                                            std::optional<int> businessType,
                                                            std::optional<QString> userNickname);
    [[nodiscard]] static QCoro::Task<bool> syncActiveHeaderKeys(PreferencesStore &prefs, QString userToken,
                                                                QString userId);
    [[nodiscard]] static QCoro::Task<std::optional<StoredCredentials>> readCredentials(PreferencesStore &prefs,
                                                                                       QString env);
    // Whether readCredentials finds any for `env`.
    [[nodiscard]] static QCoro::Task<bool> hasCredentials(PreferencesStore &prefs, QString env);
    [[nodiscard]] static QCoro::Task<std::optional<StoredCredentials>> readScopedOnly(PreferencesStore &prefs,
                                                                                      QString env);
    [[nodiscard]] static QCoro::Task<bool> clearCredentials(PreferencesStore &prefs, QString env, QString activeEnv);
    [[nodiscard]] static QCoro::Task<bool> clearActiveHeaderKeys(PreferencesStore &prefs);

    // The token a token key stands for: the secret its marker names, or a
    // plain value from an older version. Nothing when absent or unreadable.
    [[nodiscard]] static QCoro::Task<std::optional<QString>> readToken(PreferencesStore &prefs, QString key);

private:
    [[nodiscard]] static QCoro::Task<std::optional<StoredCredentials>>
    _migrateLegacyCredentialsIfNeeded(PreferencesStore &prefs, QString env);
    [[nodiscard]] static QCoro::Task<> _takeOverLegacy(PreferencesStore *prefs, QString env, StoredCredentials legacy);
};

} // namespace nolk
