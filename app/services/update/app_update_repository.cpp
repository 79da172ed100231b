/*
 * Asks the version endpoint for an update and turns its answer into either a release or an error.
 * checkForUpdate posts the target market, then tests the answer in layers: the request itself, an
 * empty body, the result code, the content object and finally the links. The helpers above it read
 * the JSON leniently, accepting text for booleans and treating blank text as absent. Failures are
 * returned in AppUpdateFetch, with `http` set only when the request failed.
 */
#include "app/services/update/app_update_repository.h"

#include "app/common/environment/app_distribution.h"
#include "app/network/http/api_http_json.h"
#include "app/network/http/api_http_manager.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Accepts a real boolean or its text form: " TRUE " and "1" are true, while other text such as
// "yes" is false.
bool asBool(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    const QString text = jsonTextOrEmpty(value).trimmed().toLower();
    return text == u"true"_s || text == u"1"_s;
}

// Blank text counts as absent, so hasLaunchUrl can rely on has_value alone: a downloadUrl of "  "
// is no link.
std::optional<QString> nonEmpty(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    const QString text = jsonTextOrEmpty(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

// The "0" is compared after trimming, so " 0 " passes. A missing code never matches it.
bool AppUpdateRepository::isUpdateCheckSuccess(const std::optional<QString> &resCode)
{
    return isApiSuccess(resCode) || (resCode && resCode->trimmed() == u"0"_s);
}

// Anything but "force", in any letter case, is optional, so an unknown type does not block the
// window.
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

AppUpdateError AppUpdateError::request(ApiHttpError error)
{
    // The description has to be taken before `error` is moved into the result.
    QString message = error.describe();
    return {std::move(message), std::move(error)};
}

QString AppUpdateError::toString() const
{
    return isUpdateException() ? u"AppUpdateException: "_s + message : message;
}

// Keeps a pointer without owning it, so the manager must outlive the repository.
AppUpdateRepository::AppUpdateRepository(ApiHttpManager &http)
    : m_http(&http)
{
}

QCoro::Task<AppUpdateFetch> AppUpdateRepository::checkForUpdate() const
{
    // The only member read, and it is read before the await. The rest works on locals and statics.
    ApiHttpManager *const http = m_http;
    ApiHttpOptions options;
    options.headers.set(u"Content-Type"_s, u"application/json"_s);
    ApiHttpPostArgs args {.data = QJsonValue(QJsonObject {{u"targetMarket"_s, AppDistribution::targetMarket()}}),
                          .options = std::move(options)};
    QCoro::Task<ApiHttpResult> request = http->post(kCheckPath.toString(), std::move(args));
    const ApiHttpResult result = co_await std::move(request);
    if (!result.isSuccess())
        co_return AppUpdateFetch {std::nullopt, AppUpdateError::request(result.error())};
    const QJsonValue &data = result.value().data;
    if (data.isUndefined() || data.isNull())
        co_return AppUpdateFetch {std::nullopt, AppUpdateError::exception(u"Empty response"_s)};

    const QJsonObject body = ApiHttpJson::asMap(data);
    const std::optional<QString> resCode = jsonTextForm(body.value(u"resCode"));
    if (!isUpdateCheckSuccess(resCode)) {
        const QJsonValue resMessage = body.value(u"resMessage");
        const QString message = jsonTextOrEmpty(resMessage);
        // Trimming only decides whether there is a message; the text is passed on as the server
        // wrote it.
        if (!message.trimmed().isEmpty())
            co_return AppUpdateFetch {std::nullopt, AppUpdateError::exception(message)};
        // A code of "500" gives "Request failed: 500", an absent one "Request failed: UNKNOWN".
        co_return AppUpdateFetch {std::nullopt,
                                  AppUpdateError::exception(u"Request failed: "_s + resCode.value_or(u"UNKNOWN"_s))};
    }
    const QJsonValue content = body.value(u"resContent");
    if (!content.isObject())
        co_return AppUpdateFetch {std::nullopt, AppUpdateError::exception(u"Missing resContent"_s)};
    AppUpdateRelease release = AppUpdateRelease::fromJson(content.toObject());
    // An update that cannot be opened is reported as an error. Without an update, missing links
    // are fine.
    if (release.hasUpdate && !release.hasLaunchUrl())
        co_return AppUpdateFetch {std::nullopt, AppUpdateError::exception(u"Update URL is missing"_s)};
    // The release is returned even when hasUpdate is false, so the caller has to test that flag.
    co_return AppUpdateFetch {release, std::nullopt};
}

const Provider<std::shared_ptr<AppUpdateRepository>> appUpdateRepositoryProvider {
    u"appUpdateRepositoryProvider"_s,
    [](Ref &) { return std::make_shared<AppUpdateRepository>(ApiHttpManager::instance()); }};

} // namespace nolk
