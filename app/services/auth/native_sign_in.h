#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

struct GoogleAuthorizationResult {
    std::optional<QString> idToken;
    std::optional<QString> email;
    std::optional<QString> errorMessage;
    bool canceled = false;

    bool isSuccess() const { return idToken && !idToken->isEmpty(); }
    static GoogleAuthorizationResult success(std::optional<QString> email, QString idToken);
    static GoogleAuthorizationResult failure(QString errorMessage);
    static GoogleAuthorizationResult cancelled();
};

struct AppleAuthorizationResult {
    std::optional<QString> identityToken;
    std::optional<QString> email;
    std::optional<QString> fullName;
    std::optional<QString> userIdentifier;
    std::optional<QString> errorMessage;
    bool canceled = false;

    bool isSuccess() const { return identityToken && !identityToken->trimmed().isEmpty(); }
    static AppleAuthorizationResult success(std::optional<QString> email, std::optional<QString> fullName,
                                            QString identityToken, std::optional<QString> userIdentifier);
    static AppleAuthorizationResult failure(QString errorMessage);
    static AppleAuthorizationResult cancelled();
};

// The platform's Google sign-in. No such facility exists on Linux, so it
// answers its "unavailable" failure; the login page signs in with Google
// through the browser instead.
class GoogleSignInService final {
public:
    static GoogleSignInService &instance();
    [[nodiscard]] QCoro::Task<GoogleAuthorizationResult> authorize();
};

// Sign in with Apple on this device; not available on Linux.
class AppleSignInService final {
public:
    static AppleSignInService &instance();
    [[nodiscard]] QCoro::Task<AppleAuthorizationResult> authorize();

    // How a credential's parts become the result: trimmed, none when empty;
    // the given name, then the family name, joined by one blank.
    static std::optional<QString> _nonEmpty(const std::optional<QString> &text);
    static std::optional<QString> _joinName(const std::optional<QString> &familyName,
                                            const std::optional<QString> &givenName);
};

} // namespace nolk
