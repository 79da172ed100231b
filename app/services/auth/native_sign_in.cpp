/*
 * Builds the results of Google and Apple sign-in and answers both authorize calls with a localized
 * failure, awaiting nothing on the way. A result is filled in one of three ways: a token for
 * success, a message for failure, or the canceled flag for a cancellation. Callers tell them apart
 * through isSuccess and those fields. The two Apple helpers only clean and join optional text and
 * touch no state.
 */
#include "app/services/auth/native_sign_in.h"

#include "app/generated/l10n/l10n.h"

#include <QtCore/QStringList>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

// Result cannot be deduced from the argument, so callers name it. The token stays unset, which
// makes isSuccess false.
template<typename Result>
Result nativeSignInFailure(QString errorMessage)
{
    Result result;
    result.errorMessage = std::move(errorMessage);
    return result;
}

// Sets neither token nor message, so a caller must test canceled to tell this from a failure that
// has a text to show.
template<typename Result>
Result nativeSignInCancelled()
{
    Result result;
    result.canceled = true;
    return result;
}

} // namespace

GoogleAuthorizationResult GoogleAuthorizationResult::success(std::optional<QString> email, QString idToken)
{
    // Designated initializers must follow the declaration order, so idToken comes first although
    // it is the second parameter. An empty token still yields a result whose isSuccess is false.
    return {.idToken = std::move(idToken), .email = std::move(email)};
}

GoogleAuthorizationResult GoogleAuthorizationResult::failure(QString errorMessage)
{
    return nativeSignInFailure<GoogleAuthorizationResult>(std::move(errorMessage));
}

GoogleAuthorizationResult GoogleAuthorizationResult::cancelled()
{
    return nativeSignInCancelled<GoogleAuthorizationResult>();
}

AppleAuthorizationResult AppleAuthorizationResult::success(std::optional<QString> email,
                                                           std::optional<QString> fullName, QString identityToken,
                                                           std::optional<QString> userIdentifier)
{
    return {.identityToken = std::move(identityToken),
            .email = std::move(email),
            .fullName = std::move(fullName),
            .userIdentifier = std::move(userIdentifier)};
}

AppleAuthorizationResult AppleAuthorizationResult::failure(QString errorMessage)
{
    return nativeSignInFailure<AppleAuthorizationResult>(std::move(errorMessage));
}

AppleAuthorizationResult AppleAuthorizationResult::cancelled()
{
    return nativeSignInCancelled<AppleAuthorizationResult>();
}

GoogleSignInService &GoogleSignInService::instance()
{
    // Created on the first call and never deleted, so the reference stays valid even while other
    // statics are destroyed at exit.
    static GoogleSignInService *const service = new GoogleSignInService;
    return *service;
}

QCoro::Task<GoogleAuthorizationResult> GoogleSignInService::authorize()
{
    // Linux has no platform Google sign-in: its interface is never available.
    co_return GoogleAuthorizationResult::failure(S::current().authGoogleSignInUnavailable());
}

AppleSignInService &AppleSignInService::instance()
{
    static AppleSignInService *const service = new AppleSignInService;
    return *service;
}

QCoro::Task<AppleAuthorizationResult> AppleSignInService::authorize()
{
    co_return AppleAuthorizationResult::failure(S::current().authAppleSignInUnsupported());
}

std::optional<QString> AppleSignInService::_nonEmpty(const std::optional<QString> &text)
{
    // Folds absent and blank text into one case: both "  " and no value give none.
    const QString trimmed = text.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

std::optional<QString> AppleSignInService::_joinName(const std::optional<QString> &familyName,
                                                     const std::optional<QString> &givenName)
{
    QStringList parts;
    // The parameters take the family name first, but the text starts with the given name: family
    // "Lee" and given "Ann" give "Ann Lee". A blank part is skipped, so no stray separator
    // remains.
    for (const std::optional<QString> &part : {givenName, familyName}) {
        if (std::optional<QString> name = _nonEmpty(part))
            parts.append(*name);
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(u' ');
}

} // namespace nolk
