#pragma once

#include "app/network/http/api_http_types.h"

#include <QtCore/QJsonValue>

#include <optional>

namespace nolk {

// Which backend paths need a signed-in user, and whether headers carry one.
class AuthSessionRequirement final {
public:
    // Judged on the part before the first "?".
    static bool requiresUserSession(const QString &path);
    static bool hasUserCredentials(const ApiHttpHeaders &headers);
    // The trimmed value of the first header of that name (letter case ignored); "" when none.
    static QString _readHeader(const ApiHttpHeaders &headers, QStringView name);
};

// A body that says the session is gone: an envelope with resCode exactly
// "NOT_LOGIN", or a gateway error object with code "AUTHENTICATION_REQUIRED".
// Text bodies are decoded as JSON first.
bool isAuthenticationRequiredResponse(const QJsonValue &body);
// Also requires that a request which skipped the common headers carried the
// user's own token (x-app-user-token, or an "authorization" Bearer value).
bool shouldHandleAuthenticationRequired(const ApiHttpResponse &response);
// error.message when there is an error object, else resMessage; trimmed, nothing when empty.
std::optional<QString> authenticationRequiredMessage(const QJsonValue &body);

} // namespace nolk
