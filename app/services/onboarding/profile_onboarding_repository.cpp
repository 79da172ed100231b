/*
 * Sends the onboarding requests and turns each answer into a parsed model or an action result with
 * a message to show. The shared path is request, transport check in answerOf, envelope check, then
 * parsing by the models' fromJson. Reads give none on any failure, while actions distinguish an
 * unreachable server from a refusal: the first gets the network text, the second the server's own
 * message or a fallback for that action. Outgoing texts are trimmed, and blanks are left out
 * unless they carry a meaning.
 */
#include "app/services/onboarding/profile_onboarding_repository.h"

#include "app/common/text/json_text_form.h"
#include "app/network/http/api_http_json.h"
#include "runtime/log/log.h"

#include <QtCore/QJsonArray>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kProfileOnboardingTag = u"ProfileOnboarding";

// The returned pointer points into `result`, which must outlive it; the callers therefore keep the
// awaited result in a named local. Null means no usable response, and only the kind of the error
// is logged.
const ApiHttpResponse *answerOf(const ApiHttpResult &result, QStringView failurePrefix)
{
    if (result.isSuccess())
        return &result.value();
    Log::debug(kProfileOnboardingTag, failurePrefix % apiHttpErrorKindName(result.error().kind));
    return nullptr;
}

// The content object of a successful answer, else none.
std::optional<QJsonObject> contentObjectOf(const ApiHttpResult &result, QStringView failurePrefix)
{
    const ApiHttpResponse *response = answerOf(result, failurePrefix);
    if (!response)
        return std::nullopt;
    const QJsonObject envelope = ApiHttpJson::asMap(*response);
    const QJsonValue content = envelope.value(u"resContent"_s);
    // Both are needed: a refusal can carry content, and an accepted answer can lack it or hold
    // something other than an object.
    if (!ApiHttpJson::isOk(envelope) || !content.isObject())
        return std::nullopt;
    return content.toObject();
}

// The fallback steps in only when resMessage has no text form. A message that is present but empty
// passes through, and failureText() then uses the fallback of its own caller.
QString messageOr(const QJsonObject &envelope, const QString &fallback)
{
    return jsonTextForm(envelope.value(u"resMessage"_s)).value_or(fallback);
}

// Blank values are skipped before inserting, so they cannot erase an earlier one: ("a", "1") then
// ("a", " ") keeps "1", while ("a", "2") would replace it. The JSON object sorts its keys, so the
// order of the map is not sent.
QJsonObject normalisedMap(const OnboardingTextMap &map)
{
    QJsonObject json;
    for (const auto &[key, value] : map) {
        const QString trimmed = value.trimmed();
        if (!trimmed.isEmpty())
            json.insert(key, trimmed);
    }
    return json;
}

void insertTrimmedIfPresent(QJsonObject &body, const QString &key, const std::optional<QString> &value)
{
    if (!value)
        return;
    const QString trimmed = value->trimmed();
    if (!trimmed.isEmpty())
        body.insert(key, trimmed);
}

// Not a coroutine itself: it hands on the task of ApiHttpJson::post. The path is copied into a
// string before returning, so the view need not outlive the call.
QCoro::Task<ApiHttpResult> postJson(QStringView path, QJsonObject body)
{
    return ApiHttpJson::post(path.toString(), ApiHttpJsonPostArgs {.data = QJsonValue(body)});
}

} // namespace

// The first three stand in when the server refused without giving a message; the last is used when
// no usable response came back.
const QString ProfileOnboardingRepository::kSaveFailedText = u"个人信息暂时没有保存"_s;
const QString ProfileOnboardingRepository::kDeferFailedText = u"操作失败，请稍后重试"_s;
const QString ProfileOnboardingRepository::kOrganizeFailedText = u"暂时无法提取信息"_s;
const QString ProfileOnboardingRepository::kNetworkFailedText = u"网络异常，请稍后重试"_s;

// None covers a failed request, a refusal and an answer without a content object alike; a caller
// that gets a context knows the server supplied an object.
QCoro::Task<std::optional<ProfileOnboardingContext>> ProfileOnboardingRepository::fetchContext() const
{
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<ApiHttpResult> getting
        = ApiHttpJson::get(kContextPath.toString(), ApiHttpJsonGetArgs {.jsonContentType = true});
    const ApiHttpResult result = co_await std::move(getting);
    const std::optional<QJsonObject> content = contentObjectOf(result, u"profileOnboarding context failed: ");
    if (!content)
        co_return std::nullopt;
    co_return ProfileOnboardingContext::fromJson(*content);
}

// An argument without a value leaves its key out of the request. Two adjacent pairs of arguments
// share a type, so a swapped order at the call site still compiles.
QCoro::Task<ProfileOnboardingActionResult>
ProfileOnboardingRepository::saveProfile(std::optional<QString> businessIndustry, std::optional<QString> company,
                                         std::optional<QString> customIndustry, OnboardingTextMap fields,
                                         std::optional<QString> industry, OnboardingTextMap extra) const
{
    QJsonObject body;
    // Sent also when blank: an empty value clears the saved business industry.
    if (businessIndustry)
        body.insert(u"businessIndustry"_s, businessIndustry->trimmed());
    // These three are dropped when blank, unlike the business industry: with "  " for both,
    // businessIndustry is sent as an empty string and company is not sent at all.
    insertTrimmedIfPresent(body, u"industry"_s, industry);
    insertTrimmedIfPresent(body, u"company"_s, company);
    insertTrimmedIfPresent(body, u"customIndustry"_s, customIndustry);
    // A map whose values are all blank leaves the key out rather than sending an empty object.
    if (const QJsonObject normalised = normalisedMap(fields); !normalised.isEmpty())
        body.insert(u"fields"_s, normalised);
    if (const QJsonObject normalised = normalisedMap(extra); !normalised.isEmpty())
        body.insert(u"extra"_s, normalised);
    QCoro::Task<ApiHttpResult> posting = postJson(kProfilePath, body);
    const ApiHttpResult result = co_await std::move(posting);
    const ApiHttpResponse *response = answerOf(result, u"profileOnboarding save failed: ");
    if (!response)
        co_return ProfileOnboardingActionResult::fail(kNetworkFailedText);
    const QJsonObject envelope = ApiHttpJson::asMap(*response);
    // Success carries no data, so the caller has to fetch the context again to see what the server
    // stored.
    if (ApiHttpJson::isOk(envelope))
        co_return ProfileOnboardingActionResult::succeeded();
    co_return ProfileOnboardingActionResult::fail(messageOr(envelope, kSaveFailedText));
}

// Posts an empty object and accepts three forms of answer: an OK envelope, "deferred" set to true,
// or the mere presence of "showGuide". So {"showGuide": false} counts as success too, since the
// key's value is not looked at.
QCoro::Task<ProfileOnboardingActionResult> ProfileOnboardingRepository::defer() const
{
    QCoro::Task<ApiHttpResult> posting = postJson(kDeferPath, QJsonObject());
    const ApiHttpResult result = co_await std::move(posting);
    const ApiHttpResponse *response = answerOf(result, u"profileOnboarding defer failed: ");
    if (!response)
        co_return ProfileOnboardingActionResult::fail(kNetworkFailedText);
    const QJsonObject envelope = ApiHttpJson::asMap(*response);
    // The service may answer with the bare context instead of the envelope.
    if (ApiHttpJson::isOk(envelope) || envelope.value(u"deferred"_s) == QJsonValue(true)
        || envelope.contains(u"showGuide"_s))
        co_return ProfileOnboardingActionResult::succeeded();
    co_return ProfileOnboardingActionResult::fail(messageOr(envelope, kDeferFailedText));
}

// Sends the address of a recording, not the audio, so the upload must be done before this is
// called. `target` is passed to the server unchanged.
QCoro::Task<ProfileOnboardingActionResult> ProfileOnboardingRepository::stopAndOrganize(QString audioOssUrl,
                                                                                        QString target) const
{
    // The organiser reads Chinese whatever the interface language.
    const QJsonObject body {{u"audioOssUrl"_s, audioOssUrl}, {u"language"_s, u"zh-CN"_s}, {u"target"_s, target}};
    QCoro::Task<ApiHttpResult> posting = postJson(kStopAndOrganizePath, body);
    const ApiHttpResult result = co_await std::move(posting);
    const ApiHttpResponse *response = answerOf(result, u"profileOnboarding stopAndOrganize failed: ");
    if (!response)
        co_return ProfileOnboardingActionResult::fail(kNetworkFailedText);
    const QJsonObject envelope = ApiHttpJson::asMap(*response);
    if (!ApiHttpJson::isOk(envelope))
        co_return ProfileOnboardingActionResult::fail(messageOr(envelope, kOrganizeFailedText));
    const QJsonValue content = envelope.value(u"resContent"_s);
    // An OK answer without a content object is still a failure: a success from here promises a
    // filled `organize`, which the caller may read.
    if (!content.isObject())
        co_return ProfileOnboardingActionResult::fail(kOrganizeFailedText);
    co_return ProfileOnboardingActionResult::succeeded(ProfileVoiceOrganizeResult::fromJson(content.toObject()));
}

// An empty list and none differ: {"questions": []} in the content means there is nothing to ask,
// none that the questions could not be read.
QCoro::Task<std::optional<ProfileOnboardingFollowupQuestions>>
ProfileOnboardingRepository::fetchFollowupQuestions() const
{
    QCoro::Task<ApiHttpResult> getting = ApiHttpJson::get(kFollowupQuestionsPath.toString());
    const ApiHttpResult result = co_await std::move(getting);
    const std::optional<QJsonObject> content
        = contentObjectOf(result, u"profileOnboarding follow-up questions failed: ");
    if (!content)
        co_return std::nullopt;
    co_return ProfileOnboardingFollowupQuestions::fromJson(*content);
}

} // namespace nolk
