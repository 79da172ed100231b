/*
 * Reads and changes the user's settings over HTTP and keeps the interface language on this
 * computer. The public methods choose a path and a body and hand them to free coroutines; most of
 * these meet in settingsServiceCall, which sends one request and lets settingsServiceJudge turn
 * the result into a content map or a yes or no. Saving a model setting judges its own response,
 * because it also passes on the server's message. The language choice takes a separate path with a
 * fixed order: store, request headers, open windows. The service itself holds no state between
 * calls.
 */
#include "app/services/settings/settings_service.h"

#include "app/common/text/json_text_form.h"
#include "app/network/chain/accept_language.h"
#include "app/network/http/api_http_json.h"
#include "app/network/http/api_http_manager.h"
#include "app/services/core/desktop_locale_controller.h"
#include "runtime/log/log.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kSettingsServiceTag = u"SettingsService";

// How an answer is judged: the content map of a success envelope that came
// with HTTP 200, or only whether the body is a success envelope whatever the
// status.
enum class SettingsServiceMode { content, okEnvelope };

// The mode decides which field counts: content mode fills both on success, while okEnvelope mode
// leaves content empty even when ok is true.
struct SettingsServiceAnswer {
    bool ok = false;
    std::optional<QJsonObject> content;
};

SettingsServiceAnswer settingsServiceJudge(const ApiHttpResult &result, SettingsServiceMode mode)
{
    if (mode == SettingsServiceMode::okEnvelope) {
        // A null response means there is no body to judge and reads as not ok. An error status
        // does not matter here, as long as the body is an OK envelope.
        const ApiHttpResponse *response = anyResponseOf(result);
        return {response && ApiHttpJson::isOk(ApiHttpJson::asMap(*response)), std::nullopt};
    }
    // Stricter than success alone: a 201 with a good envelope still gives no content. The success
    // test comes first because value() is read right after it.
    if (!result.isSuccess() || result.value().statusCode != 200)
        return {};
    const std::optional<QJsonObject> content = ApiHttpJson::contentObject(result);
    if (!content)
        return {};
    return {true, *content};
}

// Every request of the service: a GET with the query, or a POST of the JSON body.
QCoro::Task<SettingsServiceAnswer> settingsServiceCall(QByteArray method, QString path, ApiHttpQuery query,
                                                       QJsonObject body, SettingsServiceMode mode)
{
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<ApiHttpResult> sending = method == "GET"
        ? ApiHttpJson::get(path, ApiHttpJsonGetArgs {.queryParameters = query})
        : ApiHttpJson::post(path, ApiHttpJsonPostArgs {.data = QJsonValue(body)});
    const ApiHttpResult result = co_await std::move(sending);
    co_return settingsServiceJudge(result, mode);
}

// The method must be spelled exactly "GET", since settingsServiceCall posts for any other text.
// The empty body is ignored on that branch.
QCoro::Task<std::optional<QJsonObject>> settingsServiceGet(QString path, ApiHttpQuery query = {})
{
    QCoro::Task<SettingsServiceAnswer> calling
        = settingsServiceCall("GET", std::move(path), std::move(query), {}, SettingsServiceMode::content);
    const SettingsServiceAnswer answer = co_await std::move(calling);
    co_return answer.content;
}

QCoro::Task<std::optional<QJsonObject>> settingsServicePostContent(QString path, QJsonObject body)
{
    QCoro::Task<SettingsServiceAnswer> calling
        = settingsServiceCall("POST", std::move(path), {}, std::move(body), SettingsServiceMode::content);
    const SettingsServiceAnswer answer = co_await std::move(calling);
    co_return answer.content;
}

// Returns ok rather than content, which this mode never fills.
QCoro::Task<bool> settingsServicePostOk(QString path, QJsonObject body)
{
    QCoro::Task<SettingsServiceAnswer> calling
        = settingsServiceCall("POST", std::move(path), {}, std::move(body), SettingsServiceMode::okEnvelope);
    const SettingsServiceAnswer answer = co_await std::move(calling);
    co_return answer.ok;
}

// Has three outcomes: content when the save succeeded, errorMessage when the server answered with
// a reason, and neither when no response came or the response carried no message. Callers must
// therefore allow for both fields being empty.
QCoro::Task<ModelSettingSaveResult> settingsServiceSaveModel(QString modelId, QString scenario)
{
    const QJsonObject body {{u"scenario"_s, scenario}, {u"modelId"_s, modelId}};
    QCoro::Task<ApiHttpResult> posting
        = ApiHttpJson::post(SettingsService::kModelSettingsPath.toString(), ApiHttpJsonPostArgs {.data = body});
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
    saved.errorMessage = SettingsService::responseMessage(envelope);
    co_return saved;
}

// Gives updateProfile a task to return when there is no request to make, since that method is not
// a coroutine itself and cannot co_return.
QCoro::Task<bool> settingsServiceNothingToSend()
{
    co_return true;
}

QCoro::Task<AccountDeleteCheckResult> settingsServiceCheckDelete()
{
    QCoro::Task<std::optional<QJsonObject>> getting
        = settingsServiceGet(SettingsService::kAccountDeleteCheckPath.toString());
    // None after any failure, which fromJson turns into the default of allowed.
    const std::optional<QJsonObject> content = co_await std::move(getting);
    co_return AccountDeleteCheckResult::fromJson(content);
}

// The first of the keys the object holds.
QJsonValue settingsServiceFirstPresent(const QJsonObject &json, std::initializer_list<QString> keys)
{
    // The order of the list is the priority. Presence decides, not the value: a key that holds
    // null still ends the search.
    for (const QString &key : keys) {
        if (json.contains(key))
            return json.value(key);
    }
    // Undefined tells a missing key apart from one stored as null.
    return QJsonValue(QJsonValue::Undefined);
}

QCoro::Task<bool> settingsServiceStoreLanguage(QString languageId)
{
    const QString trimmed = languageId.trimmed();
    // Stays none for blank text or "system", and none is then what gets persisted, in place of an
    // earlier choice.
    std::optional<QString> tag;
    if (!trimmed.isEmpty() && trimmed != u"system"_s)
        tag = AcceptLanguage::normalize(trimmed);
    QCoro::Task<bool> persisting = AcceptLanguage::persist(tag);
    // A failed store does not stop the steps below; the result is true once they have run, not a
    // sign that the choice was kept.
    if (!co_await std::move(persisting))
        Log::warning(kSettingsServiceTag, u"the language choice was not stored"_s);
    // Runs after the store, so the rebuilt headers can take up the new choice, and before the
    // windows are told, so requests they make in response can already carry it.
    QCoro::Task<> headers = ApiHttpManager::refreshHeaderCache();
    co_await std::move(headers);
    QCoro::Task<> windows = LocaleBridge::notifyOpenMeetingWindows();
    co_await std::move(windows);
    co_return true;
}

} // namespace

AccountDeleteCheckResult AccountDeleteCheckResult::fromJson(const std::optional<QJsonObject> &content)
{
    AccountDeleteCheckResult check;
    if (!content)
        return check;
    const QJsonValue allowed = settingsServiceFirstPresent(*content, {u"allowDelete"_s, u"canDelete"_s, u"allowed"_s});
    // Only an explicit boolean false blocks the deletion. A missing key, null, or the text "false"
    // all read as allowed.
    check.allowed = !(allowed.isBool() && !allowed.toBool());
    const QString channel = jsonTextOrEmpty(settingsServiceFirstPresent(
                                                *content, {u"sourceChannel"_s, u"paymentChannel"_s, u"channel"_s}))
                                .trimmed();
    // Blank text counts as no channel, so a set sourceChannel always has something to show.
    if (!channel.isEmpty())
        check.sourceChannel = channel;
    return check;
}

// Like the other request methods of the class, this returns a free coroutine's task, so no frame
// refers to the service after the call returns.
QCoro::Task<bool> SettingsService::updatePreferredLanguage(QString languageId) const
{
    return settingsServiceStoreLanguage(std::move(languageId));
}

std::optional<QString> SettingsService::responseMessage(const QJsonObject &envelope)
{
    const QString message = jsonTextOrEmpty(envelope.value(u"resMessage"_s)).trimmed();
    if (message.isEmpty())
        return std::nullopt;
    return message;
}

QCoro::Task<std::optional<QJsonObject>> SettingsService::fetchProfile() const
{
    return settingsServiceGet(kProfilePath.toString());
}

QCoro::Task<std::optional<QJsonObject>> SettingsService::fetchMeHome() const
{
    return settingsServiceGet(kMeHomePath.toString());
}

QCoro::Task<std::optional<QJsonObject>> SettingsService::fetchModelSettings() const
{
    // The only reader with a query: it asks for the settings with platform=DESKTOP.
    return settingsServiceGet(kModelSettingsPath.toString(), {{u"platform"_s, u"DESKTOP"_s}});
}

QCoro::Task<std::optional<QJsonObject>> SettingsService::fetchNotificationSettings() const
{
    return settingsServiceGet(kNotificationSettingsPath.toString());
}

QCoro::Task<std::optional<QJsonObject>> SettingsService::fetchCustomize() const
{
    return settingsServiceGet(kCustomizePath.toString());
}

QCoro::Task<std::optional<QJsonObject>> SettingsService::fetchAutoSave() const
{
    return settingsServiceGet(kAutoSavePath.toString());
}

QCoro::Task<std::optional<QJsonObject>> SettingsService::fetchMemorySettings() const
{
    return settingsServiceGet(kMemorySettingsPath.toString());
}

QCoro::Task<std::optional<QJsonObject>> SettingsService::fetchAccountSubscription() const
{
    return settingsServiceGet(kAccountSubscriptionPath.toString());
}

QCoro::Task<ModelSettingSaveResult> SettingsService::updateModelSettingResult(QString modelId, QString scenario) const
{
    return settingsServiceSaveModel(std::move(modelId), std::move(scenario));
}

// The object is posted as given, even when empty; unlike updateProfile, there is no shortcut for
// nothing to send.
QCoro::Task<bool> SettingsService::updateNotificationSettings(QJsonObject changes) const
{
    return settingsServicePostOk(kNotificationSettingsPath.toString(), std::move(changes));
}

QCoro::Task<bool> SettingsService::updateMemorySettings(QJsonObject switches) const
{
    return settingsServicePostOk(kMemorySettingsPath.toString(), std::move(switches));
}

QCoro::Task<bool> SettingsService::updateProfile(ProfileUpdate update) const
{
    QJsonObject body;
    // Present but empty text is still sent; only an absent field is left out. An update with just
    // the nickname "Ann" posts {"nickname":"Ann"}.
    const auto put = [&body](const QString &key, const std::optional<QString> &value) {
        if (value)
            body.insert(key, *value);
    };
    put(u"avatar"_s, update.avatar);
    put(u"birthday"_s, update.birthday);
    put(u"gender"_s, update.gender);
    put(u"nickname"_s, update.nickname);
    if (body.isEmpty())
        return settingsServiceNothingToSend();
    return settingsServicePostOk(kProfilePath.toString(), std::move(body));
}

QCoro::Task<AccountDeleteCheckResult> SettingsService::checkAccountDelete() const
{
    return settingsServiceCheckDelete();
}

// The confirmation text is passed on without being compared with anything here.
QCoro::Task<std::optional<QJsonObject>> SettingsService::deleteAccount(QString confirmation) const
{
    return settingsServicePostContent(kAccountDeletePath.toString(), QJsonObject {{u"confirmation"_s, confirmation}});
}

QCoro::Task<std::optional<QJsonObject>> SettingsService::exportData(QString email) const
{
    return settingsServicePostContent(kExportDataPath.toString(), QJsonObject {{u"email"_s, email}});
}

} // namespace nolk
