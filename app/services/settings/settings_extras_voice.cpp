// The voice endpoints of SettingsExtrasRepository.
#include "app/services/settings/settings_extras_repository.h"

#include "app/network/http/api_http_json.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kVoiceprintTag = u"Voiceprint";

// Parameters are taken by value here and in the coroutines below, because the frame must own them
// once the request suspends; a reference could outlive the caller's string.
QCoro::Task<std::optional<QJsonObject>> voiceProfileFetch(QString userId)
{
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<ApiHttpResult> getting
        = ApiHttpJson::get(SettingsExtrasRepository::kVoiceProfilePath.toString(),
                           ApiHttpJsonGetArgs {.queryParameters = {{u"userId"_s, userId}}});
    const ApiHttpResult result = co_await std::move(getting);
    if (!result.isSuccess())
        co_return std::nullopt;
    co_return SettingsExtrasRepository::contentMap(ApiHttpJson::asMap(result.value()));
}

QCoro::Task<VoicePrepareResult> voiceprintPrepare(QString userId, qint64 wavBytes,
                                                  std::function<bool(QByteArray &form)> appendWav)
{
    // Id128 writes the UUID as 32 hex digits without braces or hyphens, so the boundary is 5 + 32
    // = 37 characters, within the 70 that multipart allows. A random one for each upload makes a
    // match inside the audio bytes practically impossible.
    const QByteArray boundary = "nolk-" + QUuid::createUuid().toByteArray(QUuid::Id128);
    const QByteArray fileName = "voiceprint_" + QByteArray::number(Clock::current().now().toMSecsSinceEpoch()) + ".wav";
    // The whole form is built before anything is sent, so a recording that cannot be read ends
    // here as failed, without a request.
    std::optional<QByteArray> form = voiceprintPrepareForm(boundary, fileName, userId, wavBytes, appendWav);
    if (!form)
        co_return VoicePrepareResult::failed;
    // The engine's client with a send limit of its own: a stalled upload
    // fails in 20 s, as a late answer does.
    ApiHttpManager &manager = ApiHttpManager::instance();
    const std::shared_ptr<const ApiHttpClient> shared = manager.client();
    // This is a copy, so the longer or shorter send limit set on it does not reach the other users
    // of the shared client.
    ApiHttpConfig config = shared->config();
    config.sendTimeout = int(SettingsExtrasRepository::kVoicePrepareTimeout.count());
    // The shared client's interceptors are passed on, so the upload runs through the same chain as
    // other requests.
    auto client = std::make_shared<const ApiHttpClient>(config, shared->interceptors());
    ApiHttpRequest request;
    request.path = SettingsExtrasRepository::kVoicePreparePath.toString();
    request.options = ApiHttpManager::mergeOptions(std::nullopt, false);
    // The method, headers and receive timeout are set after the merge, so they win over the
    // defaults it brought in.
    request.options.method = u"POST"_s;
    // The header must name the same boundary the form was built with, or the server cannot split
    // the parts.
    request.options.headers.set(u"Content-Type"_s, u"multipart/form-data; boundary="_s + QString::fromLatin1(boundary));
    request.options.receiveTimeout = SettingsExtrasRepository::kVoicePrepareTimeout;
    // Moved, not copied, because the form holds the whole recording.
    request.data = std::move(*form);
    QCoro::Task<ApiHttpResult> posting = ApiHttpClient::fetch(std::move(client), std::move(request));
    const ApiHttpResult result = co_await std::move(posting);
    if (!result.isSuccess()) {
        Log::debug(kVoiceprintTag, u"[voiceprint] prepare failed: "_s + result.error().describe());
        co_return VoicePrepareResult::failed;
    }
    // A successful request is not yet a prepared voiceprint: the envelope's resCode decides which
    // result the caller gets.
    co_return voicePrepareResultOf(ApiHttpJson::asMap(result.value()).value(u"resCode"_s));
}

// Passes two gates: the request must succeed, and then the envelope must be OK. Each failure logs
// its own line, so a transport error and a refusal by the server can be told apart, though the
// caller sees false for both.
QCoro::Task<bool> voiceprintCommit(QString nickName, QString userId)
{
    const QJsonObject body {{u"userId"_s, userId}, {u"nickName"_s, nickName}};
    QCoro::Task<ApiHttpResult> posting = ApiHttpJson::post(SettingsExtrasRepository::kVoiceCommitPath.toString(),
                                                           ApiHttpJsonPostArgs {.data = QJsonValue(body)});
    const ApiHttpResult result = co_await std::move(posting);
    if (!result.isSuccess()) {
        Log::debug(kVoiceprintTag, u"[voiceprint] commit exception: "_s + result.error().describe());
        co_return false;
    }
    const QJsonObject envelope = ApiHttpJson::asMap(result.value());
    if (SettingsExtrasRepository::isOk(envelope))
        co_return true;
    Log::debug(kVoiceprintTag,
               u"[voiceprint] commit failed: resCode="_s % jsonTextOrEmpty(envelope.value(u"resCode"_s))
                   % u" resMessage="_s % jsonTextOrEmpty(envelope.value(u"resMessage"_s)) % u" resContent="_s
                   % jsonTextOrEmpty(envelope.value(u"resContent"_s)));
    co_return false;
}

QCoro::Task<bool> voiceprintRename(QString nickName, QString userId)
{
    const QJsonObject body {{u"userId"_s, userId}, {u"nickName"_s, nickName}};
    QCoro::Task<ApiHttpResult> posting = ApiHttpJson::post(SettingsExtrasRepository::kVoiceNicknamePath.toString(),
                                                           ApiHttpJsonPostArgs {.data = QJsonValue(body)});
    const ApiHttpResult result = co_await std::move(posting);
    // The order matters: result.value() is read only after isSuccess() has held.
    co_return result.isSuccess() && SettingsExtrasRepository::isOk(ApiHttpJson::asMap(result.value()));
}

} // namespace

// The members are plain functions that return the task of a free coroutine, so no coroutine frame
// keeps a pointer to the repository while the request runs.
QCoro::Task<std::optional<QJsonObject>> SettingsExtrasRepository::fetchVoiceProfile(QString userId) const
{
    return voiceProfileFetch(std::move(userId));
}

QCoro::Task<VoicePrepareResult> SettingsExtrasRepository::prepareVoiceprint(QString userId, QByteArray wavBytes) const
{
    // Read before the call below, whose lambda moves the bytes away; inside the argument list the
    // order of the two would not be fixed.
    const qint64 size = wavBytes.size();
    return voiceprintPrepare(std::move(userId), size, [wav = std::move(wavBytes)](QByteArray &form) {
        form += wav;
        return true;
    });
}

QCoro::Task<VoicePrepareResult> SettingsExtrasRepository::prepareVoiceprintFile(QString userId, QString wavPath) const
{
    // QFileInfo gives 0 for a file that does not exist; the open in the callback is what reports
    // that case.
    const qint64 size = QFileInfo(wavPath).size();
    // Read straight into the form, so the recording is held once.
    return voiceprintPrepare(std::move(userId), size, [wavPath, size](QByteArray &form) {
        QFile file(wavPath);
        if (!file.open(QIODevice::ReadOnly)) {
            Log::warning(kVoiceprintTag, u"cannot read the recording: "_s + file.errorString());
            return false;
        }
        // The form already holds the parts before the audio. With 200 bytes in it and a file of
        // 1000, it grows to 1200 and the read fills it from offset 200. The data pointer is taken
        // after the resize, which may move the buffer.
        const qsizetype start = form.size();
        form.resize(start + qsizetype(size));
        const qint64 read = file.read(form.data() + start, size);
        // A short read, or -1 on error, must refuse the form: resize leaves the new bytes
        // uninitialised, and they would otherwise be sent as audio. This also catches a file that
        // shrank after its size was taken.
        if (read != size) {
            Log::warning(kVoiceprintTag, u"cannot read the recording: "_s + file.errorString());
            return false;
        }
        return true;
    });
}

QCoro::Task<bool> SettingsExtrasRepository::commitVoiceprint(QString nickName, QString userId) const
{
    return voiceprintCommit(std::move(nickName), std::move(userId));
}

QCoro::Task<bool> SettingsExtrasRepository::updateVoiceprintNickname(QString nickName, QString userId) const
{
    return voiceprintRename(std::move(nickName), std::move(userId));
}

} // namespace nolk
