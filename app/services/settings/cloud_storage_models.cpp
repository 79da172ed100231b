/*
 * Reads cloud file groups from JSON whose fields may be missing or oddly typed. A file without an
 * id is rejected, while its other fields may stay unset. A group reads its entries through the
 * same file reader, keeps those accepted in their order and has no failure of its own.
 */
#include "app/services/settings/cloud_storage_models.h"

#include "app/common/text/json_text_form.h"
#include "app/models/shared_model_json.h"

#include <QtCore/QJsonArray>

#include <limits>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// The trimmed text form; none when absent or empty.
std::optional<QString> cloudStorageText(const QJsonValue &value)
{
    const QString text = jsonTextOrEmpty(value).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The first key present and not null, as trimmed text (possibly empty).
QString cloudStorageTextOf(const QJsonObject &json, QStringView key, QStringView otherwise)
{
    const QJsonValue value = json.value(key);
    // The second key steps in for a missing or null first key, not for a blank one: with "fileId"
    // blank and "id" set to "7" the result is empty, and the file is rejected.
    return jsonTextOrEmpty(value.isUndefined() || value.isNull() ? json.value(otherwise) : value).trimmed();
}

// A number (reals truncated) or a numeric text; none for anything else,
// a number beyond the 64-bit range included.
std::optional<qint64> cloudStorageInteger(const QJsonValue &value)
{
    if (!value.isDouble() && !value.isString())
        return std::nullopt;
    // The smallest 64-bit value marks a failed read, so that number itself also comes out as none.
    constexpr qint64 kUnread = std::numeric_limits<qint64>::min();
    const qint64 read = shared_model_json::readInteger(value, kUnread);
    return read == kUnread ? std::nullopt : std::optional<qint64>(read);
}

} // namespace

std::optional<CloudFileGroupFile> CloudFileGroupFile::fromJson(const QJsonObject &json)
{
    CloudFileGroupFile file;
    file.fileId = cloudStorageTextOf(json, u"fileId", u"id");
    if (file.fileId.isEmpty())
        return std::nullopt;
    file.fileName = cloudStorageText(json.value(u"fileName"));
    file.fileType = cloudStorageText(json.value(u"fileType"));
    file.fileSize = cloudStorageInteger(json.value(u"fileSize"));
    file.filePath = cloudStorageText(json.value(u"filePath"));
    // Here a blank first key does fall back, unlike with the id.
    if (!file.filePath)
        file.filePath = cloudStorageText(json.value(u"ossPath"));
    file.storageUrl = cloudStorageText(json.value(u"storageUrl"));
    file.linkUrl = cloudStorageText(json.value(u"linkUrl"));
    return file;
}

QString CloudFileGroupFile::resourceUrl() const
{
    // fromJson leaves blank addresses unset, so a storage URL it has set holds text and may win
    // without a further check.
    if (storageUrl)
        return *storageUrl;
    return linkUrl.value_or(QString());
}

CloudFileGroupDetail CloudFileGroupDetail::fromJson(const QJsonObject &json)
{
    CloudFileGroupDetail detail;
    detail.title = cloudStorageText(json.value(u"groupName"));
    if (!detail.title)
        detail.title = cloudStorageText(json.value(u"title"));
    detail.downloadUrl = cloudStorageText(json.value(u"downloadUrl"));
    // A "files" that is absent or no array gives an empty list. Rejected entries leave no gap, so
    // primaryFile is the first accepted file, not necessarily the first one sent.
    for (const QJsonValue &element : json.value(u"files").toArray()) {
        if (!element.isObject())
            continue;
        if (std::optional<CloudFileGroupFile> file = CloudFileGroupFile::fromJson(element.toObject()))
            detail.files.append(std::move(*file));
    }
    return detail;
}

std::optional<CloudFileGroupFile> CloudFileGroupDetail::primaryFile() const
{
    if (files.isEmpty())
        return std::nullopt;
    return files.first();
}

} // namespace nolk
