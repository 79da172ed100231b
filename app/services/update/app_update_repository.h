#pragma once

#include "app/utils/api_http_seam.h"

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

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
    std::optional<ApiHttpSeamError> http;

    static AppUpdateError exception(QString message) { return {std::move(message), std::nullopt}; }
    static AppUpdateError request(ApiHttpSeamError error);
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
    explicit AppUpdateRepository(std::shared_ptr<ApiHttpSeam> http);

    [[nodiscard]] QCoro::Task<AppUpdateFetch> checkForUpdate() const;

    static constexpr QStringView kCheckPath = u"/pellax-management/api/v0/app/version/check";

private:
    std::shared_ptr<ApiHttpSeam> m_http;
};

} // namespace nolk
