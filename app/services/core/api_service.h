#pragma once

#include "app/common/environment/app_environment.h"
#include "app/network/http/api_http_types.h"

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

// One answer of the account service. Never an exception: transport trouble
// arrives as NETWORK_ERROR with a message.
struct ApiResponse {
    static constexpr QStringView kNetworkError = u"NETWORK_ERROR";
    static constexpr QStringView kInvalidLoginResponse = u"INVALID_LOGIN_RESPONSE";
    // A login the client could not store (preferences or secret store).
    static constexpr QStringView kSessionStoreFailed = u"SESSION_STORE_FAILED";

    QString resCode;
    QString resMessage;
    std::optional<QJsonObject> resContent;

    // isApiSuccessExactly: "200" is no success here.
    bool isSuccess() const;

    static ApiResponse networkError(QString message);
    // From a decoded body; nothing when there was no body.
    static std::optional<ApiResponse> fromBody(const QJsonValue &body);
    static ApiResponse fromResult(const ApiHttpResult &result);
};

// The client of the account service under "/pellax-account": sign-in by SMS
// code, e-mail link, Google and Apple, token check and sign-out. Its
// environment only scopes the stored credentials; requests go to the shared
// client's base URL.
class ApiService final {
public:
    static constexpr QStringView kPathPrefix = u"/pellax-account";
    static constexpr int kPlatformType = 5;

    explicit ApiService(AppEnvironment environment)
        : environment(environment)
    {
    }

    AppEnvironment environment;

    [[nodiscard]] QCoro::Task<ApiResponse> verifyToken(int platformType, QString userId, QString userToken);
    [[nodiscard]] QCoro::Task<ApiResponse> logout(int platformType, QString userId);
    [[nodiscard]] QCoro::Task<ApiResponse> loginWithCaptcha(QString code, QString mobile);
    [[nodiscard]] QCoro::Task<ApiResponse> sendMobileCaptcha(QString mobile);
    [[nodiscard]] QCoro::Task<ApiResponse> loginWithGoogle(QString idToken);
    [[nodiscard]] QCoro::Task<ApiResponse> loginWithApple(std::optional<QString> email, std::optional<QString> fullName,
                                                          QString identityToken);
    [[nodiscard]] QCoro::Task<ApiResponse> startDesktopGoogleOAuth(QString scheme);
    [[nodiscard]] QCoro::Task<ApiResponse> getDesktopGoogleOAuthStatus(QString loginToken);
    [[nodiscard]] QCoro::Task<ApiResponse> startDesktopAppleOAuth(QString scheme);
    [[nodiscard]] QCoro::Task<ApiResponse> getDesktopAppleOAuthStatus(QString loginToken);
    [[nodiscard]] QCoro::Task<ApiResponse> sendEmailMagicLink(QString email);
    [[nodiscard]] QCoro::Task<ApiResponse> getMagicLinkStatus(QString loginToken);

private:
    [[nodiscard]] static QCoro::Task<ApiResponse> _get(QString path, ApiHttpQuery query);
    [[nodiscard]] static QCoro::Task<ApiResponse> _post(QString path, QJsonObject body, ApiHttpQuery query = {});
    [[nodiscard]] static QCoro::Task<ApiResponse> _delete(QString path, ApiHttpQuery query);
};

} // namespace nolk
