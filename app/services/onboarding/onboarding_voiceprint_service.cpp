/*
 * Talks to the voiceprint endpoints and folds what can go wrong into plain return values.
 * Registration takes two requests: prepareVoiceprint uploads the recording as a hand-built
 * multipart body, and commitVoiceprint then sends the nickname as JSON. The service holds no data
 * between the calls, so the caller passes the user id each time and keeps the order. A transport
 * failure and a refusal by the server look alike to the caller.
 */
#include "app/services/onboarding/onboarding_voiceprint_service.h"

#include "app/common/text/json_text_form.h"
#include "app/network/api_http_json.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"

#include <QtCore/QUuid>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kOnboardingVoiceprintTag = u"OnboardingVoiceprint";
// 20 seconds, set as the receive timeout of the upload alone; the other two requests set no
// timeout of their own.
constexpr std::chrono::milliseconds kPrepareTimeout {20000};

// Writes one text part: delimiter line, header, blank line, value. The blank line ends the part's
// headers, and the closing line break has to be there because the next delimiter must start on its
// own line.
void appendFormField(QByteArray &body, const QByteArray &boundary, const QByteArray &name, const QByteArray &value)
{
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

} // namespace

QCoro::Task<std::optional<QJsonObject>> OnboardingVoiceprintService::fetchVoiceProfile(QString userId)
{
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<ApiHttpResult> getting
        = ApiHttpJson::get(kProfilePath.toString(), ApiHttpJsonGetArgs {.queryParameters = {{u"userId"_s, userId}}});
    const ApiHttpResult result = co_await std::move(getting);
    if (!result.isSuccess())
        co_return std::nullopt;
    co_return ApiHttpJson::contentObject(result);
}

// The recording comes by value, so the coroutine frame holds it across the await. The answer's
// resCode decides between ok and noisy; whatever else comes back, including a failed request, is
// failed.
QCoro::Task<OnboardingVoiceprintPrepare> OnboardingVoiceprintService::prepareVoiceprint(QString userId,
                                                                                        QByteArray wavBytes)
{
    // "nolk-" plus 32 random hex digits, fresh for each upload. The delimiter must not occur
    // inside the WAV bytes, since the receiver splits the body on it.
    const QByteArray boundary = "nolk-" + QUuid::createUuid().toByteArray(QUuid::Id128);
    const QByteArray fileName = "voiceprint_" + QByteArray::number(Clock::current().now().toMSecsSinceEpoch()) + ".wav";
    QByteArray body;
    // The WAV bytes go in unencoded; QByteArray tracks its length, so zero bytes in the audio do
    // not cut the body short.
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName
        + "\"\r\nContent-Type: audio/wav\r\n\r\n" + wavBytes + "\r\n";
    appendFormField(body, boundary, "userId", userId.toUtf8());
    appendFormField(body, boundary, "type", "1");
    appendFormField(body, boundary, "provider", "qwen");
    // The two trailing dashes mark the end of the whole body, so every part has to be appended
    // before this line.
    body += "--" + boundary + "--\r\n";

    ApiHttpOptions options;
    // Must name the same boundary as the body, without the leading dashes, or the receiver cannot
    // find the parts.
    options.headers.set(u"Content-Type"_s, u"multipart/form-data; boundary="_s + QString::fromLatin1(boundary));
    options.receiveTimeout = kPrepareTimeout;
    QCoro::Task<ApiHttpResult> posting
        = ApiHttpManager::instance().post(kPreparePath.toString(), ApiHttpPostArgs {.data = body, .options = options});
    const ApiHttpResult result = co_await std::move(posting);
    if (!result.isSuccess())
        co_return OnboardingVoiceprintPrepare::failed;
    // Compared exactly: a code in other letters or with blanks is no success.
    const std::optional<QString> code = jsonTextForm(ApiHttpJson::asMap(result.value()).value(u"resCode"_s));
    // A missing code is an empty optional, which equals none of these texts and so ends in failed.
    if (code == u"OK"_s || code == u"200"_s)
        co_return OnboardingVoiceprintPrepare::ok;
    if (code == u"NOISY_ENVIRONMENT"_s)
        co_return OnboardingVoiceprintPrepare::noisy;
    co_return OnboardingVoiceprintPrepare::failed;
}

QCoro::Task<bool> OnboardingVoiceprintService::commitVoiceprint(QString nickName, QString userId)
{
    const QJsonObject body {{u"userId"_s, userId}, {u"nickName"_s, nickName}};
    QCoro::Task<ApiHttpResult> posting
        = ApiHttpJson::post(kCommitPath.toString(), ApiHttpJsonPostArgs {.data = QJsonValue(body)});
    const ApiHttpResult result = co_await std::move(posting);
    // No usable response at all; a refusal by the server arrives as a successful result and is
    // sorted out by its envelope below.
    if (!result.isSuccess()) {
        Log::debug(kOnboardingVoiceprintTag, u"[voiceprint] commit exception: "_s + result.error().describe());
        co_return false;
    }
    const QJsonObject envelope = ApiHttpJson::asMap(result.value());
    if (ApiHttpJson::isOk(envelope))
        co_return true;
    // The caller only learns false, so the server's code, message and content are kept in the log.
    Log::debug(kOnboardingVoiceprintTag,
               u"[voiceprint] commit failed: resCode="_s % jsonTextOrEmpty(envelope.value(u"resCode"_s))
                   % u" resMessage="_s % jsonTextOrEmpty(envelope.value(u"resMessage"_s)) % u" resContent="_s
                   % jsonTextOrEmpty(envelope.value(u"resContent"_s)));
    co_return false;
}

} // namespace nolk
