/*
 * Works out where a cloud file group can be downloaded or previewed from, and under which name and
 * MIME type. The repository's coroutines fetch the group detail, choose between the group's own
 * URL and its primary file, and have an object path signed when the file has no URL. The free
 * functions then derive the name and type from titles, file names and URLs. A download prefers the
 * group URL and a preview prefers the single file, each using the other as its fallback. The
 * resulting target can be turned into a preview request or, for a web address, an external link.
 */
#include "app/services/cloud_storage/cloud_file_access.h"

#include "app/common/text/json_text_form.h"
#include "app/generated/l10n/l10n.h"
#include "app/network/http/api_http_json.h"
#include "app/services/settings/cloud_storage_repository.h"
#include "app/utils/open_external_url.h"
#include "runtime/log/log.h"

#include <QtCore/QByteArray>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringDecoder>

#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kCloudFileAccessTag = u"CloudStorage";

struct CloudMimeEntry {
    QStringView extension;
    QStringView mime;
};

// The keys are lower case and without a dot, the form cloudExtensionOf returns; a new entry must
// keep to it, because the lookup compares exactly.
constexpr CloudMimeEntry kCloudMimeTable[] = {
    {u"pdf", u"application/pdf"},
    {u"doc", u"application/msword"},
    {u"docx", u"application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {u"xls", u"application/vnd.ms-excel"},
    {u"xlsx", u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {u"ppt", u"application/vnd.ms-powerpoint"},
    {u"pptx", u"application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {u"txt", u"text/plain"},
    {u"md", u"text/markdown"},
    {u"jpg", u"image/jpeg"},
    {u"jpeg", u"image/jpeg"},
    {u"png", u"image/png"},
    {u"gif", u"image/gif"},
    {u"webp", u"image/webp"},
    {u"heic", u"image/heic"},
    {u"mp3", u"audio/mpeg"},
    {u"wav", u"audio/wav"},
    {u"m4a", u"audio/mp4"},
    {u"zip", u"application/zip"},
};

constexpr QStringView kCloudOctetStream = u"application/octet-stream";

// A file's own URL, else the signed URL of its object path; empty when neither.
QCoro::Task<QString> cloudFileUrl(const CloudFileAccessRepository &access, CloudFileGroupFile file)
{
    QString url = file.resourceUrl();
    // Signing costs a request, so it happens only for a file without a URL of its own. A failed
    // signing ends as an empty URL.
    if (url.isEmpty() && file.filePath && !file.filePath->isEmpty()) {
        QCoro::Task<std::optional<QString>> signing = access.presignGetUrl(*file.filePath);
        url = (co_await std::move(signing)).value_or(QString()).trimmed();
    }
    co_return url;
}

// The freshly read detail wins over the list item, which may be all there is when reading the
// detail failed. A blank URL counts as missing, so it cannot hide a usable one.
QString cloudGroupUrl(const std::optional<CloudFileGroupDetail> &detail, const CloudFileGroupItem &item)
{
    if (detail && detail->downloadUrl && !detail->downloadUrl->trimmed().isEmpty())
        return detail->downloadUrl->trimmed();
    return item.downloadUrl.value_or(QString()).trimmed();
}

QString cloudTitle(const std::optional<CloudFileGroupDetail> &detail, const CloudFileGroupItem &item)
{
    if (detail && detail->title && !detail->title->trimmed().isEmpty())
        return detail->title->trimmed();
    return item.title;
}

// Only the text is trimmed; the alternative is returned as it is.
QString cloudNonBlank(const std::optional<QString> &text, const QString &otherwise)
{
    return text && !text->trimmed().isEmpty() ? text->trimmed() : otherwise;
}

} // namespace

bool CloudFileOpenTarget::isImage() const
{
    // A MIME type that is no image does not settle it: "application/octet-stream" with the name
    // "a.PNG" is still an image by its ending.
    if (mimeType && mimeType->toLower().startsWith(u"image/"_s))
        return true;
    const QString name = fileName.toLower();
    for (const QStringView ending : {u".jpg", u".jpeg", u".png", u".gif", u".webp", u".heic"}) {
        if (name.endsWith(ending))
            return true;
    }
    return false;
}

QString cloudExtensionOf(const QString &name)
{
    const QString trimmed = name.trimmed();
    const qsizetype dot = trimmed.lastIndexOf(u'.');
    // A dot at the start or end marks no extension: ".env" and "notes." give nothing, "Photo.JPG "
    // gives "jpg".
    if (dot <= 0 || dot == trimmed.size() - 1)
        return {};
    return trimmed.mid(dot + 1).toLower();
}

std::optional<QString> cloudMimeOfExtension(const QString &extension)
{
    for (const CloudMimeEntry &entry : kCloudMimeTable) {
        if (entry.extension == extension)
            return entry.mime.toString();
    }
    return std::nullopt;
}

// The path "/a/My%20File.pdf?x=1" gives "My File.pdf". Decoding comes after the split, so an
// encoded slash does not cut the segment; the names built for targets lose it later in
// cloudSafeFileName.
QString cloudFileNameFromUrl(const QString &url)
{
    // The query goes first, since it may hold slashes that would be mistaken for the end of the
    // path.
    QString path = url.section(u'?', 0, 0).trimmed();
    // Without this, "/a/b/" would give an empty name instead of "b".
    while (path.endsWith(u'/'))
        path.chop(1);
    const QString segment = path.mid(path.lastIndexOf(u'/') + 1);
    // A malformed escape ("%zz", a cut "%4") or bytes that are not UTF-8 keep the segment as it came.
    static const QRegularExpression malformed(u"%(?![0-9A-Fa-f]{2})"_s);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8(QByteArray::fromPercentEncoding(segment.toUtf8()));
    // Both tests are needed: percent decoding does not report a broken escape, and the decoder's
    // error state covers only the bytes that came out, so it has to be read after decoding.
    if (segment.contains(malformed) || utf8.hasError())
        return segment.trimmed();
    return decoded.trimmed();
}

// Names the download after the title but makes sure it ends in the candidate's extension. "Report"
// with "r1.pdf" gives "Report.pdf", "Report.PDF" stays as it is because extensions are compared in
// lower case, and "Report.v2" becomes "Report.v2.pdf".
QString cloudDownloadFileName(const QString &title, const QString &candidate)
{
    const QString name = title.trimmed();
    const QString other = candidate.trimmed();
    if (name.isEmpty())
        return other;
    if (other.isEmpty())
        return name;
    const QString extension = cloudExtensionOf(other);
    if (extension.isEmpty() || cloudExtensionOf(name) == extension)
        return name;
    // Cut from the candidate itself rather than built from the extension, so the dot and the
    // original case are kept.
    return name + other.mid(other.lastIndexOf(u'.'));
}

// A known extension is more exact than the server's broad file type, so both names are tried
// first: "a.png" of type "document" is "image/png". The type only decides when neither name has an
// extension from the table.
QString cloudMimeOfDetailFile(const CloudFileGroupFile &file, const QString &fallbackName)
{
    if (std::optional<QString> mime = cloudMimeOfExtension(cloudExtensionOf(file.fileName.value_or(QString()))))
        return *mime;
    if (std::optional<QString> mime = cloudMimeOfExtension(cloudExtensionOf(fallbackName)))
        return *mime;
    const QString type = file.fileType.value_or(QString()).trimmed().toLower();
    if (type == u"md"_s || type == u"markdown"_s)
        return u"text/markdown"_s;
    if (type == u"image"_s)
        return u"image/jpeg"_s;
    if (type == u"audio"_s)
        return u"audio/mpeg"_s;
    if (type == u"document"_s)
        return u"application/pdf"_s;
    return kCloudOctetStream.toString();
}

QString cloudMimeOfUrl(const QString &url)
{
    return cloudMimeOfExtension(cloudExtensionOf(cloudFileNameFromUrl(url))).value_or(kCloudOctetStream.toString());
}

// Reduces a name from the server to a single path component that can be shown and saved.
// "docs\.a.txt" gives "a.txt".
QString cloudSafeFileName(const QString &name)
{
    QString base = name;
    // Backslashes become slashes first, so that one search finds the last separator of either
    // kind.
    base.replace(u'\\', u'/');
    base = base.mid(base.lastIndexOf(u'/') + 1);
    QString clean;
    clean.reserve(base.size());
    for (const QChar c : std::as_const(base)) {
        // Control characters and line separators would break a one-line name, and format
        // characters such as the right-to-left override can make it read differently. Halves of
        // surrogate pairs have a category of their own and stay, so emoji survive.
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            continue;
        clean.append(c);
    }
    clean = clean.trimmed();
    // No "." or "..", and no hidden file.
    while (clean.startsWith(u'.'))
        clean.remove(0, 1);
    clean = clean.trimmed();
    // A name such as "..." has nothing left at this point and gets the localized placeholder, so
    // the result is not empty as long as that text is not.
    return clean.isEmpty() ? S::current().settingsCloudUntitledFile() : clean;
}

std::optional<QUrl> cloudExternalLinkUrl(const CloudFileOpenTarget &target)
{
    const QUrl url = parseExternalUrl(target.url);
    const QString scheme = url.scheme().toLower();
    // Only web addresses with a host are let through; a "file" or "mailto" address gives none and
    // is not handed to the system.
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http"_s && scheme != u"https"_s))
        return std::nullopt;
    return url;
}

FilePreviewRequest cloudFilePreviewRequest(const CloudFileOpenTarget &target)
{
    // The object path names a file on the server: handed on as a local path
    // it would open whatever this machine has there.
    return FilePreviewRequest {
        .localPath = QString(),
        .mimeType = target.mimeType.value_or(QString()),
        .fileName = cloudSafeFileName(target.fileName),
        .sizeBytes = target.fileSize,
        .url = target.url,
    };
}

// Asks the server for a signed URL of an object path. A failed request, an answer without content
// and an empty URL all give none.
QCoro::Task<std::optional<QString>> CloudFileAccessRepository::presignGetUrl(QString path) const
{
    QCoro::Task<ApiHttpResult> getting = ApiHttpJson::get(
        kPresignPath.toString(), ApiHttpJsonGetArgs {.queryParameters = ApiHttpQuery {{u"path"_s, path}}});
    const ApiHttpResult result = co_await std::move(getting);
    if (!result.isSuccess()) {
        Log::debug(kCloudFileAccessTag, u"GET storage/presign error: "_s + result.error().describe());
        co_return std::nullopt;
    }
    const std::optional<QJsonObject> content = ApiHttpJson::contentObject(result);
    if (!content)
        co_return std::nullopt;
    const QJsonObject &signedUrl = *content;
    for (const QStringView key : {u"getUrl", u"pureUrl", u"url"}) {
        const QJsonValue value = signedUrl.value(key);
        // A null counts as not present, so the search goes on to the next key; an empty text does
        // not.
        if (value.isUndefined() || value.isNull())
            continue;
        // The first key present decides, even when it is empty.
        const QString url = jsonTextOrEmpty(value).trimmed();
        co_return url.isEmpty() ? std::nullopt : std::optional<QString>(url);
    }
    co_return std::nullopt;
}

// A group URL stands for the whole group, so it is tried before the primary file. None means that
// neither led to a URL.
QCoro::Task<std::optional<CloudFileOpenTarget>>
CloudFileAccessRepository::resolveDownloadTarget(CloudFileGroupItem item) const
{
    // Lives in the coroutine frame, so it is still there when the detail request resumes.
    const CloudStorageRepository cloud;
    QCoro::Task<std::optional<CloudFileGroupDetail>> reading = cloud.fetchGroupDetail(item.groupId);
    const std::optional<CloudFileGroupDetail> detail = co_await std::move(reading);
    const QString title = cloudTitle(detail, item);
    if (const QString groupUrl = cloudGroupUrl(detail, item); !groupUrl.isEmpty()) {
        std::optional<qint64> size;
        if (detail) {
            qint64 sum = 0;
            for (const CloudFileGroupFile &file : detail->files)
                sum += file.fileSize.value_or(0);
            // Files without a size add 0, so 100, none and 50 give 150. A sum of 0 means that no
            // size is known and is passed on as none rather than as an empty file.
            if (sum >= 1)
                size = sum;
        }
        co_return CloudFileOpenTarget {
            .url = groupUrl,
            .fileName = cloudSafeFileName(cloudDownloadFileName(title, cloudFileNameFromUrl(groupUrl))),
            .mimeType = cloudMimeOfUrl(groupUrl),
            .fileSize = size,
        };
    }
    // Reached only without a group URL. If the detail could not be read there is no file to turn
    // to either.
    const std::optional<CloudFileGroupFile> file = detail ? detail->primaryFile() : std::nullopt;
    if (!file)
        co_return std::nullopt;
    QCoro::Task<QString> locating = cloudFileUrl(*this, *file);
    const QString url = co_await std::move(locating);
    if (url.isEmpty())
        co_return std::nullopt;
    // The file's own name is preferred to the one in its URL; it mainly supplies the extension, as
    // a title that is not blank still names the download.
    const QString candidate = cloudNonBlank(file->fileName, cloudFileNameFromUrl(url));
    co_return CloudFileOpenTarget {
        .url = url,
        .fileName = cloudSafeFileName(cloudDownloadFileName(title, candidate)),
        .mimeType = cloudMimeOfDetailFile(*file, title),
        .fileSize = file->fileSize,
    };
}

QCoro::Task<std::optional<CloudFileOpenTarget>>
CloudFileAccessRepository::resolvePreviewTarget(CloudFileGroupItem item) const
{
    // For a web link the title itself is the address, so no detail is fetched and the target is
    // marked as external.
    if (item.isWebLink()) {
        const QString link = item.title.trimmed();
        if (link.isEmpty())
            co_return std::nullopt;
        co_return CloudFileOpenTarget {.url = link, .fileName = link, .isExternalLink = true};
    }
    const CloudStorageRepository cloud;
    QCoro::Task<std::optional<CloudFileGroupDetail>> reading = cloud.fetchGroupDetail(item.groupId);
    const std::optional<CloudFileGroupDetail> detail = co_await std::move(reading);
    // The single file goes first here, because a preview shows one document. Without a detail, a
    // file or a URL, control falls through to the group URL below.
    if (const std::optional<CloudFileGroupFile> file = detail ? detail->primaryFile() : std::nullopt) {
        QCoro::Task<QString> locating = cloudFileUrl(*this, *file);
        const QString url = co_await std::move(locating);
        if (!url.isEmpty()) {
            co_return CloudFileOpenTarget {
                .url = url,
                .fileName = cloudSafeFileName(cloudNonBlank(file->fileName, item.title)),
                .mimeType = cloudMimeOfDetailFile(*file, item.title),
                .fileSize = file->fileSize,
                .filePath = file->filePath,
            };
        }
    }
    const QString groupUrl = cloudGroupUrl(detail, item);
    if (groupUrl.isEmpty())
        co_return std::nullopt;
    // No size is given here, although the detail may hold some: the target is the group's URL, not
    // one listed file.
    co_return CloudFileOpenTarget {
        .url = groupUrl,
        .fileName = cloudSafeFileName(cloudDownloadFileName(item.title, cloudFileNameFromUrl(groupUrl))),
        .mimeType = cloudMimeOfUrl(groupUrl),
    };
}

QCoro::Task<bool> CloudFileAccessRepository::downloadToPath(QString savePath, QString url) const
{
    // Awaited here rather than returned as a task, because this local object would otherwise be
    // destroyed while the download still runs.
    const CloudStorageRepository cloud;
    QCoro::Task<bool> downloading = cloud.downloadToPath(std::move(savePath), std::move(url));
    co_return co_await std::move(downloading);
}

} // namespace nolk
