#include "app/services/update/app_update_repository.h"

#include "app/common/environment/app_distribution.h"
#include "app/utils/json_text_form.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

bool asBool(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    const QString text = jsonTextOrEmpty(value).trimmed().toLower();
    return text == u"true"_s || text == u"1"_s;
}

std::optional<QString> nonEmpty(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    const QString text = jsonTextOrEmpty(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// The server's envelope counts as successful for "OK", "200" and "0".
bool isUpdateCheckSuccess(const std::optional<QString> &resCode)
{
    return ApiHttpSeam::isApiSuccess(resCode) || (resCode && resCode->trimmed() == u"0"_s);
}

} // namespace

AppUpdateType appUpdateTypeFromApi(const QJsonValue &value)
{
    return jsonTextOrEmpty(value).trimmed().toLower() == u"force"_s ? AppUpdateType::force : AppUpdateType::optional;
}

AppUpdateRelease AppUpdateRelease::fromJson(const QJsonObject &json)
{
    AppUpdateRelease release;
    release.hasUpdate = asBool(json.value(u"hasUpdate"));
    release.updateType = appUpdateTypeFromApi(json.value(u"updateType"));
    release.title = nonEmpty(json.value(u"title"));
    release.description = nonEmpty(json.value(u"description"));
    release.downloadUrl = nonEmpty(json.value(u"downloadUrl"));
    release.backupUrl = nonEmpty(json.value(u"backupUrl"));
    return release;
}

AppUpdateError AppUpdateError::request(ApiHttpSeamError error)
{
    return {error.toString(), error};
}

QString AppUpdateError::toString() const
{
    return isUpdateException() ? u"AppUpdateException: "_s + message : message;
}

AppUpdateRepository::AppUpdateRepository(std::shared_ptr<ApiHttpSeam> http)
    : m_http(std::move(http))
{
}

QCoro::Task<AppUpdateFetch> AppUpdateRepository::checkForUpdate() const
{
    const std::shared_ptr<ApiHttpSeam> http = m_http;
    const QJsonObject data {{u"targetMarket"_s, AppDistribution::targetMarket()}};
    const ApiHttpSeamHeaders headers {{"Content-Type", "application/json"}};
    const QString path = kCheckPath.toString();
    const ApiHttpSeamResponse response = co_await http->post(path, data, headers);
    if (response.error)
        co_return AppUpdateFetch {std::nullopt, AppUpdateError::request(*response.error)};
    if (!response.body || response.body->isNull())
        co_return AppUpdateFetch {std::nullopt, AppUpdateError::exception(u"Empty response"_s)};

    const QJsonObject body = response.body->toObject();
    const QJsonValue rawCode = body.value(u"resCode");
    const std::optional<QString> resCode
        = rawCode.isNull() || rawCode.isUndefined() ? std::nullopt : std::optional<QString>(jsonTextOrEmpty(rawCode));
    if (!isUpdateCheckSuccess(resCode)) {
        const QJsonValue resMessage = body.value(u"resMessage");
        const QString message = jsonTextOrEmpty(resMessage);
        if (!message.trimmed().isEmpty())
            co_return AppUpdateFetch {std::nullopt, AppUpdateError::exception(message)};
        co_return AppUpdateFetch {std::nullopt,
                                  AppUpdateError::exception(u"Request failed: "_s + resCode.value_or(u"UNKNOWN"_s))};
    }
    const QJsonValue content = body.value(u"resContent");
    if (!content.isObject())
        co_return AppUpdateFetch {std::nullopt, AppUpdateError::exception(u"Missing resContent"_s)};
    AppUpdateRelease release = AppUpdateRelease::fromJson(content.toObject());
    if (release.hasUpdate && !release.hasLaunchUrl())
        co_return AppUpdateFetch {std::nullopt, AppUpdateError::exception(u"Update URL is missing"_s)};
    co_return AppUpdateFetch {release, std::nullopt};
}

} // namespace nolk
