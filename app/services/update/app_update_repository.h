#pragma once

#include "app/network/http/api_http_types.h"
#include "runtime/state/provider.h"

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

class ApiHttpManager;

enum class AppUpdateType { force, optional };

struct AppUpdateRelease {
    bool hasUpdate = false;
    AppUpdateType updateType = AppUpdateType::optional;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> downloadUrl;
    std::optional<QString> backupUrl;

    bool hasLaunchUrl() const { return downloadUrl.has_value() || backupUrl.has_value(); }
    static AppUpdateRelease fromJson(const QJsonObject &json);

    friend bool operator==(const AppUpdateRelease &, const AppUpdateRelease &) = default;
};

AppUpdateType appUpdateTypeFromApi(const QJsonValue &value);

// Why a check failed: the answer was not usable (an AppUpdateException), or
// the request itself failed.
struct AppUpdateError {
    QString message; // the exception's message, or the request failure
    std::optional<ApiHttpError> http;

    static AppUpdateError exception(QString message) { return {std::move(message), std::nullopt}; }
    // The client's own description of the failure, which never holds the URL.
    static AppUpdateError request(ApiHttpError error);
    bool isUpdateException() const { return !http.has_value(); }
    // "AppUpdateException: " and the message for an exception.
    QString toString() const;

    friend bool operator==(const AppUpdateError &a, const AppUpdateError &b)
    {
        return a.message == b.message && a.http.has_value() == b.http.has_value();
    }
};

struct AppUpdateFetch {
    std::optional<AppUpdateRelease> release;
    std::optional<AppUpdateError> error;
};

// Asks the gateway whether a newer release exists for this distribution.
class AppUpdateRepository final {
public:
    // Requests go through the engine's one client, so they carry the common
    // headers, pass the session check and follow an environment switch.
    explicit AppUpdateRepository(ApiHttpManager &http);

    [[nodiscard]] QCoro::Task<AppUpdateFetch> checkForUpdate() const;

    // This endpoint's envelope also reports success as "0", besides the
    // shared rule (isApiSuccess: "OK" or "200").
    static bool isUpdateCheckSuccess(const std::optional<QString> &resCode);

    static constexpr QStringView kCheckPath = u"/pellax-management/api/v0/app/version/check";

private:
    ApiHttpManager *m_http;
};

// The repository over the engine's shared HTTP client.
extern const Provider<std::shared_ptr<AppUpdateRepository>> appUpdateRepositoryProvider;

} // namespace nolk
