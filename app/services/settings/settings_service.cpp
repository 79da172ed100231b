#include "app/services/settings/settings_service.h"

#include "app/network/api_http_json.h"
#include "runtime/log/log.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kSettingsServiceTag = u"SettingsService";

// The content map of an OK envelope answered with HTTP 200.
std::optional<QJsonObject> settingsServiceContentOf(const ApiHttpResult &result, QStringView what)
{
    if (!result.isSuccess()) {
        Log::warning(kSettingsServiceTag, what % u" failed: "_s % result.error().describe());
        return std::nullopt;
    }
    if (result.value().statusCode != 200)
        return std::nullopt;
    const QJsonObject envelope = ApiHttpJson::asMap(result.value());
    const QJsonValue content = ApiHttpJson::content(envelope);
    if (!content.isObject())
        return std::nullopt;
    return content.toObject();
}

QCoro::Task<std::optional<QJsonObject>> settingsServiceGet(QString path, ApiHttpQuery query)
{
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<ApiHttpResult> getting = ApiHttpJson::get(path, ApiHttpJsonGetArgs {.queryParameters = query});
    const ApiHttpResult result = co_await std::move(getting);
    co_return settingsServiceContentOf(result, path);
}

QCoro::Task<ApiHttpResult> settingsServicePost(QString path, QJsonObject body)
{
    return ApiHttpJson::post(path, ApiHttpJsonPostArgs {.data = QJsonValue(body)});
}

QCoro::Task<ModelSettingSaveResult> settingsServiceSaveModel(QString modelId, QString scenario)
{
    const QJsonObject body {{u"scenario"_s, scenario}, {u"modelId"_s, modelId}};
    QCoro::Task<ApiHttpResult> posting = settingsServicePost(SettingsService::kModelSettingsPath.toString(), body);
    const ApiHttpResult result = co_await std::move(posting);
    ModelSettingSaveResult saved;
    const ApiHttpResponse *response = anyResponseOf(result);
    if (!response) {
        Log::warning(kSettingsServiceTag, u"model setting save failed: "_s + result.error().describe());
        co_return saved;
    }
    const QJsonObject envelope = ApiHttpJson::asMap(*response);
    const QJsonValue content = ApiHttpJson::content(envelope);
    if (result.isSuccess() && content.isObject()) {
        saved.content = content.toObject();
        co_return saved;
    }
    saved.errorMessage = jsonTextForm(envelope.value(u"resMessage"_s));
    co_return saved;
}

QCoro::Task<bool> settingsServiceSaveNotifications(QJsonObject changes)
{
    QCoro::Task<ApiHttpResult> posting
        = settingsServicePost(SettingsService::kNotificationSettingsPath.toString(), changes);
    const ApiHttpResult result = co_await std::move(posting);
    if (!result.isSuccess()) {
        Log::warning(kSettingsServiceTag, u"notification settings save failed: "_s + result.error().describe());
        co_return false;
    }
    co_return ApiHttpJson::isOk(ApiHttpJson::asMap(result.value()));
}

} // namespace

QCoro::Task<std::optional<QJsonObject>> SettingsService::fetchProfile() const
{
    return settingsServiceGet(kProfilePath.toString(), {});
}

QCoro::Task<std::optional<QJsonObject>> SettingsService::fetchMeHome() const
{
    return settingsServiceGet(kMeHomePath.toString(), {});
}

QCoro::Task<std::optional<QJsonObject>> SettingsService::fetchModelSettings() const
{
    return settingsServiceGet(kModelSettingsPath.toString(), {{u"platform"_s, u"DESKTOP"_s}});
}

QCoro::Task<std::optional<QJsonObject>> SettingsService::fetchNotificationSettings() const
{
    return settingsServiceGet(kNotificationSettingsPath.toString(), {});
}

QCoro::Task<std::optional<QJsonObject>> SettingsService::fetchCustomize() const
{
    return settingsServiceGet(kCustomizePath.toString(), {});
}

QCoro::Task<ModelSettingSaveResult> SettingsService::updateModelSettingResult(QString modelId, QString scenario) const
{
    return settingsServiceSaveModel(std::move(modelId), std::move(scenario));
}

QCoro::Task<bool> SettingsService::updateNotificationSettings(QJsonObject changes) const
{
    return settingsServiceSaveNotifications(std::move(changes));
}

} // namespace nolk
