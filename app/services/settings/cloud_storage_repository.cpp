/*
 * Talks to the cloud storage endpoints and reports failure through return values: none, false or a
 * failure kind. JSON answers pass through cloudStorageEnvelope, then through cloudStorageContent
 * or a check of the result code. preAllocateMeetingAudio yields the group and file ids that
 * completeUploadGroup takes once the file is stored. checkAllowUpload and
 * resolveStorageUrlForCloudFile build on the capacity and group reads, while downloadToPath goes
 * to ApiHttpManager directly.
 */
#include "app/services/settings/cloud_storage_repository.h"

#include "app/common/text/json_text_form.h"
#include "app/common/text/ordered_json.h"
#include "app/network/http/api_http_json.h"
#include "app/network/http/api_http_manager.h"
#include "app/services/meeting/interpret/meeting_sse_event_stream.h"
#include "app/utils/open_external_url.h"
#include "runtime/log/log.h"

#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QUrl>

#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kCloudStorageRepositoryTag = u"CloudStorage";

// The allocation, completion and capacity clients take "0" beside "OK" and "200".
bool cloudStorageAccepts(const QString &code)
{
    return code == u"OK"_s || code == u"200"_s || code == u"0"_s;
}

// The envelope of an answer, or none (and a debug line) when the request failed.
std::optional<QJsonObject> cloudStorageEnvelope(const ApiHttpResult &result, QStringView what)
{
    if (!result.isSuccess()) {
        Log::debug(kCloudStorageRepositoryTag, what % u" error: "_s % result.error().describe());
        return std::nullopt;
    }
    return ApiHttpJson::asMap(result.value());
}

QCoro::Task<ApiHttpResult> cloudStoragePost(QStringView path, QByteArray body)
{
    // Not a coroutine itself: it hands back the task ApiHttpJson makes, and the caller awaits the
    // request directly.
    return ApiHttpJson::post(path.toString(), ApiHttpJsonPostArgs {.data = std::move(body)});
}

// The content map of an "OK" or "200" answer.
std::optional<QJsonObject> cloudStorageContent(const std::optional<QJsonObject> &envelope)
{
    if (!envelope)
        return std::nullopt;
    const QJsonValue content = ApiHttpJson::content(*envelope);
    if (!content.isObject())
        return std::nullopt;
    return content.toObject();
}

CloudMeetingAudioPreAllocation cloudStorageAllocation(const std::optional<QJsonObject> &envelope)
{
    using Failure = CloudMeetingAudioPreAllocateFailure;
    if (!envelope)
        return Failure::api;
    const QString code = ApiHttpJson::resCode(*envelope);
    // Tested before the general refusal below, which would otherwise report a duplicate as lack of
    // space. Any other code that is not accepted, an empty one included, counts as space.
    if (code == u"ILLEGAL_ARGUMENT"_s)
        return Failure::duplicateMd5;
    if (!cloudStorageAccepts(code))
        return Failure::space;
    // Read by its key after this function's own check of the code, which lets "0" pass beside "OK"
    // and "200".
    const QJsonValue content = envelope->value(u"resContent"_s);
    if (!content.isObject())
        return Failure::api;
    const QJsonObject group = content.toObject();
    CloudMeetingAudioPreAllocateResult result;
    result.groupId = jsonTextOrEmpty(group.value(u"groupId"_s)).trimmed();
    const QJsonArray files = group.value(u"files"_s).toArray();
    // The request names a single file, so the first entry alone is read. A blank group id or a
    // missing entry makes the answer unusable, which keeps the promise that both ids of a result
    // are filled.
    if (result.groupId.isEmpty() || files.isEmpty() || !files.first().isObject())
        return Failure::api;
    // Its id ("fileId", else "id") and address ("storageUrl", else "linkUrl") read as a group's file does.
    const std::optional<CloudFileGroupFile> file = CloudFileGroupFile::fromJson(files.first().toObject());
    if (!file)
        return Failure::api;
    result.fileId = file->fileId;
    // An empty address stays none, so a set storageUrl in the result holds text.
    if (const QString url = file->resourceUrl(); !url.isEmpty())
        result.storageUrl = url;
    // Just a JSON true counts; the text "true" or the number 1 reads as not stored yet.
    result.exist = group.value(u"exist"_s).isBool() && group.value(u"exist"_s).toBool();
    return result;
}

} // namespace

QCoro::Task<std::optional<QJsonObject>> CloudStorageRepository::fetchCapacityInfo(std::optional<QString> userId) const
{
    ApiHttpQuery query;
    // Without an id the parameter is left out altogether rather than sent empty.
    if (userId && !userId->isEmpty())
        query.append({u"userId"_s, *userId});
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<ApiHttpResult> getting
        = ApiHttpJson::get(kCapacityInfoPath.toString(), ApiHttpJsonGetArgs {.queryParameters = std::move(query)});
    const ApiHttpResult result = co_await std::move(getting);
    co_return cloudStorageContent(cloudStorageEnvelope(result, u"GET capacity/info"));
}

QCoro::Task<std::optional<CloudFileGroupDetail>> CloudStorageRepository::fetchGroupDetail(QString groupId) const
{
    const QString id = groupId.trimmed();
    if (id.isEmpty())
        co_return std::nullopt;
    QCoro::Task<ApiHttpResult> posting
        = cloudStoragePost(kGroupDetailPath, meetingOrderedJsonOfTexts({{u"groupId"_s, jsonValueText(id)}}));
    const ApiHttpResult result = co_await std::move(posting);
    const std::optional<QJsonObject> content = cloudStorageContent(cloudStorageEnvelope(result, u"POST group/detail"));
    // None stands for a failed request, a refused one and a content that is no object alike. A
    // group without files is still a detail, with an empty list.
    if (!content)
        co_return std::nullopt;
    co_return CloudFileGroupDetail::fromJson(*content);
}

QCoro::Task<std::optional<bool>> CloudStorageRepository::checkAllowUpload(QString userId) const
{
    QCoro::Task<std::optional<QJsonObject>> reading = fetchCapacityInfo(std::move(userId));
    const std::optional<QJsonObject> capacity = co_await std::move(reading);
    // None means the capacity could not be read, which the caller has to tell apart from a
    // refusal.
    if (!capacity)
        co_return std::nullopt;
    const QJsonValue allow = capacity->value(u"allowUpload"_s);
    // A boolean "allowUpload" decides alone. Otherwise "full" set to true refuses, and an answer
    // with neither field allows the upload.
    if (allow.isBool())
        co_return allow.toBool();
    const QJsonValue full = capacity->value(u"full"_s);
    co_return !(full.isBool() && full.toBool());
}

QCoro::Task<CloudMeetingAudioPreAllocation>
CloudStorageRepository::preAllocateMeetingAudio(QString fileName, QString filePath, qint64 fileSize, QString mimeType,
                                                QString userId) const
{
    const QString user = userId.trimmed();
    const QString name = fileName.trimmed();
    // Turned away before a request is made, with the same failure as a broken transport; a size of
    // 0 counts as unusable input.
    if (user.isEmpty() || name.isEmpty() || fileSize <= 0)
        co_return CloudMeetingAudioPreAllocateFailure::api;
    // Built apart from the body because meetingOrderedJsonOfTexts takes values that are JSON
    // already: plain values pass through jsonValueText, while a nested object goes in as it
    // stands.
    const QByteArray file = meetingOrderedJsonOfTexts({
        {u"fileName"_s, jsonValueText(name)},
        {u"fileSize"_s, jsonValueText(fileSize)},
        {u"filePath"_s, jsonValueText(filePath)},
        {u"mimeType"_s, jsonValueText(mimeType)},
        {u"fileType"_s, jsonValueText(u"audio"_s)},
        {u"sourceType"_s, jsonValueText(u"meeting"_s)},
    });
    // The trimmed file name doubles as the group name. The brackets added around the finished file
    // object make "files" an array of one.
    QByteArray body = meetingOrderedJsonOfTexts({
        {u"userId"_s, jsonValueText(user)},
        {u"groupName"_s, jsonValueText(name)},
        {u"groupType"_s, jsonValueText(u"meeting_recording"_s)},
        {u"sourceType"_s, jsonValueText(u"meeting"_s)},
        {u"businessType"_s, jsonValueText(u"meeting_note"_s)},
        {u"moduleCode"_s, jsonValueText(u"meeting"_s)},
        {u"conversation_id"_s, jsonValueText(QString())},
        {u"files"_s, '[' + file + ']'},
    });
    QCoro::Task<ApiHttpResult> posting = cloudStoragePost(kPreAllocatePath, std::move(body));
    const ApiHttpResult result = co_await std::move(posting);
    co_return cloudStorageAllocation(cloudStorageEnvelope(result, u"POST group/pre-allocate"));
}

QCoro::Task<bool> CloudStorageRepository::completeUploadGroup(QString fileId, qint64 fileSize, QString groupId,
                                                              QString storageUrl, QString userId) const
{
    const QString user = userId.trimmed();
    const QString group = groupId.trimmed();
    const QString fileKey = fileId.trimmed();
    const QString url = storageUrl.trimmed();
    // The storage URL is not among the required inputs; a blank one just leaves its key out of the
    // file entry below.
    if (user.isEmpty() || group.isEmpty() || fileKey.isEmpty() || fileSize <= 0)
        co_return false;
    QList<std::pair<QString, QByteArray>> file {
        {u"fileId"_s, jsonValueText(fileKey)},
        {u"status"_s, jsonValueText(u"success"_s)},
        {u"fileSize"_s, jsonValueText(fileSize)},
    };
    if (!url.isEmpty())
        file.append({u"storageUrl"_s, jsonValueText(url)});
    QByteArray body = meetingOrderedJsonOfTexts({
        {u"userId"_s, jsonValueText(user)},
        {u"groupId"_s, jsonValueText(group)},
        {u"status"_s, jsonValueText(u"success"_s)},
        {u"files"_s, '[' + meetingOrderedJsonOfTexts(file) + ']'},
    });
    QCoro::Task<ApiHttpResult> posting = cloudStoragePost(kCompletePath, std::move(body));
    const ApiHttpResult result = co_await std::move(posting);
    const std::optional<QJsonObject> envelope = cloudStorageEnvelope(result, u"POST group/complete");
    // False covers refused input, a failed request and a code not accepted alike, so the caller
    // cannot tell these apart from the result.
    co_return envelope &&cloudStorageAccepts(ApiHttpJson::resCode(*envelope));
}

QCoro::Task<std::optional<QString>> CloudStorageRepository::resolveStorageUrlForCloudFile(QString fileId,
                                                                                          QString groupId) const
{
    QCoro::Task<std::optional<CloudFileGroupDetail>> reading = fetchGroupDetail(std::move(groupId));
    const std::optional<CloudFileGroupDetail> detail = co_await std::move(reading);
    if (!detail || detail->files.isEmpty())
        co_return std::nullopt;
    // The first file stands in when no id matches: with files a and b, asking for b gives b and
    // asking for z gives a.
    CloudFileGroupFile chosen = detail->files.first();
    for (const CloudFileGroupFile &file : detail->files) {
        if (file.fileId == fileId) {
            chosen = file;
            break;
        }
    }
    const QString url = chosen.resourceUrl();
    // There is no second choice: a chosen file without an address gives none, even if another file
    // of the group has one.
    if (url.isEmpty())
        co_return std::nullopt;
    co_return url;
}

QCoro::Task<bool> CloudStorageRepository::downloadToPath(QString path, QString url) const
{
    const QString target = path.trimmed();
    const QString address = url.trimmed();
    if (target.isEmpty() || address.isEmpty())
        co_return false;
    // Checked before a request goes out. StrictMode keeps QUrl from repairing a malformed address,
    // so the text is judged as given, and the warning leaves the address out.
    if (!isHttpsOrLoopbackUrl(QUrl(address, QUrl::StrictMode))) {
        Log::warning(kCloudStorageRepositoryTag, u"download refused: not an https address"_s);
        co_return false;
    }
    QCoro::Task<ApiHttpResult> downloading = ApiHttpManager::instance().download(address, target);
    const ApiHttpResult result = co_await std::move(downloading);
    if (!result.isSuccess()) {
        Log::warning(kCloudStorageRepositoryTag, u"download failed: "_s + result.error().describe());
        co_return false;
    }
    // A successful transfer is not enough: the target must also exist as a file, so a directory at
    // that path gives false.
    co_return QFileInfo(target).isFile();
}

} // namespace nolk
