/*
 * Uploads files to an object store with signed HTTP requests, either in one PUT or as a multipart
 * upload that can resume from saved state. Each request goes through ossWithAuthRetry, which
 * renews credentials when needed, and ossSendSignedOnce, which signs a copy and sends it. The
 * multipart run initiates an upload, sends the parts in order, then completes it, reporting its
 * state after each step so that a later run can skip finished parts. One auth context is shared by
 * a run's requests, so renewed credentials carry over to the next ones. UploadMultipartStateStore
 * keeps the saved state as JSON in the preferences.
 */
#include "app/services/media/oss_multipart_upload.h"

#include "app/network/http/api_http_manager.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/deploy/deployment_settings.h"
#include "runtime/log/log.h"
#include "runtime/prefs/preferences_store.h"
#include "runtime/testing/test_hooks.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QLocale>
#include <QtCore/QMessageAuthenticationCode>
#include <QtCore/QRegularExpression>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <array>
#include <functional>

using namespace Qt::StringLiterals;

namespace nolk {

// Named, not anonymous: a coroutine frame over a type of an anonymous
// namespace warns when the file is compiled in a unity batch.
inline namespace oss_multipart_upload_internal {

// Both the request URL and the signed resource string are filtered through this table, so a query
// parameter that is not listed here is dropped from both. The array size must match the list: a
// larger size would leave empty entries at the end, and those would match an empty name.
constexpr std::array<QStringView, 80> kOssSubResources = {
    u"acl",
    u"uploads",
    u"location",
    u"cors",
    u"logging",
    u"website",
    u"referer",
    u"lifecycle",
    u"delete",
    u"append",
    u"tagging",
    u"objectMeta",
    u"uploadId",
    u"partNumber",
    u"security-token",
    u"position",
    u"response-cache-control",
    u"response-content-disposition",
    u"response-content-encoding",
    u"response-content-language",
    u"response-content-type",
    u"response-expires",
    u"img",
    u"style",
    u"styleName",
    u"replication",
    u"replicationProgress",
    u"replicationLocation",
    u"cname",
    u"bucketInfo",
    u"comp",
    u"qos",
    u"live",
    u"status",
    u"vod",
    u"startTime",
    u"endTime",
    u"x-oss-process",
    u"processConfiguration",
    u"symlink",
    u"stat",
    u"udf",
    u"udfName",
    u"udfImage",
    u"udfImageDesc",
    u"udfApplication",
    u"udfApplicationLog",
    u"restore",
    u"versions",
    u"versioning",
    u"versionId",
    u"encryption",
    u"policy",
    u"requestPayment",
    u"x-oss-traffic-limit",
    u"qosInfo",
    u"asyncFetch",
    u"sequential",
    u"x-oss-request-payer",
    u"vpcip",
    u"vip",
    u"inventory",
    u"inventoryId",
    u"continuation-token",
    u"worm",
    u"wormId",
    u"wormExtend",
    u"callback",
    u"callback-var",
    u"x-oss-dir",
    u"x-oss-rename",
    u"x-oss-delete",
    u"transferAcceleration",
    u"x-oss-ac-source-ip",
    u"x-oss-ac-subnet-mask",
    u"x-oss-ac-vpc-id",
    u"x-oss-ac-forward-allow",
    u"metaQuery",
    u"resourceGroup",
    u"regionList",
};

// Empty unless a test sets it, in which case ossRequestTarget prefers it to the deployment's
// origin. The reference is mutable because the setter and its reset hook write through it.
QUrl &ossObjectStoreOrigin()
{
    static QUrl origin;
    return origin;
}

// Sub-resources only, sorted by name, as name=value or the bare name.
QString ossSubResourceQuery(const QList<std::pair<QString, QString>> &parameters)
{
    // _ossRequestUrl and _ossCanonicalizedResource both call this, so the query that is sent and
    // the query that is signed agree. For example, uploadId=X and partNumber=3 give
    // "partNumber=3&uploadId=X", while "uploads" with an empty value gives just "uploads".
    QList<std::pair<QString, QString>> kept;
    for (const auto &parameter : parameters) {
        if (isOssSubResource(parameter.first))
            kept.append(parameter);
    }
    std::sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList items;
    for (const auto &[name, value] : kept)
        items.append(value.isEmpty() ? name : name + u'=' + value);
    return items.join(u'&');
}

QString ossEscapeXml(QString text)
{
    // The ampersand has to go first; replaced later, it would escape the ampersands of the other
    // entities again and turn "&lt;" into "&amp;lt;".
    text.replace(u'&', u"&amp;"_s);
    text.replace(u'<', u"&lt;"_s);
    text.replace(u'>', u"&gt;"_s);
    text.replace(u'"', u"&quot;"_s);
    return text;
}

// Shared by the requests of one transfer. ossWithAuthRetry overwrites auth after a refresh, so the
// following parts start with the new credentials instead of failing and refreshing again.
struct OssMultipartAuthContext {
    OssAuth auth;
    OssAuthRefresh refresh;
};

// A request before signing, with all that is needed to send it again. The headers in it stay
// unsigned, and the body is a QByteArray, so copying a spec for a possible retry shares the bytes
// rather than duplicating them.
struct OssMultipartRequestSpec {
    OssSignedRequest request;
    QByteArray body;
    ApiHttpResponseType responseType = ApiHttpResponseType::plain;
    std::shared_ptr<ApiHttpCancelToken> cancelToken;
    OssProgress onSendProgress;
};

// Signs and sends one attempt without any retry. The parameters are taken by value because a
// coroutine may still need them after its caller's expressions have ended.
QCoro::Task<Result<ApiHttpResponse, OssUploadError>> ossSendSignedOnce(OssAuth auth, OssMultipartRequestSpec spec,
                                                                       QString bucket, QString objectKey)
{
    // Signing a copy keeps the date, token and signature of this attempt out of the spec.
    OssSignedRequest signedRequest = spec.request;
    // This has to come before the headers are copied into the HTTP request below, since it adds
    // the date, the security token and the Authorization header to them.
    _signOssRequest(auth, signedRequest, bucket, objectKey);
    ApiHttpRequest request;
    request.path = _ossRequestUrl(signedRequest.url, signedRequest.parameters);
    request.options.method = signedRequest.method;
    for (const auto &[name, value] : signedRequest.headers)
        request.options.headers.set(name, value);
    request.options.responseType = spec.responseType;
    request.data = spec.body;
    request.cancelToken = spec.cancelToken;
    request.onSendProgress = spec.onSendProgress;
    QCoro::Task<ApiHttpResult> sending = ApiHttpClient::fetch(ossHttpClient(), std::move(request));
    ApiHttpResult result = co_await std::move(sending);
    if (!result.isSuccess())
        co_return OssUploadError::fromHttp(std::move(result.error()));
    co_return std::move(result.value());
}

// Fresh credentials before a request when the current ones have expired, and
// once more after a 403; the second answer stands.
QCoro::Task<Result<ApiHttpResponse, OssUploadError>> ossWithAuthRetry(std::shared_ptr<OssMultipartAuthContext> context,
                                                                      OssMultipartRequestSpec spec, QString bucket,
                                                                      QString objectKey)
{
    // Without a refresh function, expired credentials are sent as they are and the store's answer
    // decides. A failed refresh ends the request before anything is sent.
    if (context->auth.isExpired() && context->refresh) {
        QCoro::Task<Result<OssAuth, OssUploadError>> refreshing = context->refresh();
        Result<OssAuth, OssUploadError> refreshed = co_await std::move(refreshing);
        if (!refreshed.isSuccess())
            co_return refreshed.error();
        context->auth = refreshed.value();
    }
    // The spec is copied here, not moved, because the second attempt may need the same body and
    // headers.
    QCoro::Task<Result<ApiHttpResponse, OssUploadError>> first
        = ossSendSignedOnce(context->auth, spec, bucket, objectKey);
    Result<ApiHttpResponse, OssUploadError> answer = co_await std::move(first);
    // Only a 403 with a refresh function at hand leads to a second attempt; other failures, such
    // as a cancellation or a 500, go straight back to the caller.
    if (answer.isSuccess() || answer.error().status() != 403 || !context->refresh)
        co_return answer;
    Log::info(kUploadLogTag, u"object store answered 403; retrying once with fresh credentials"_s);
    QCoro::Task<Result<OssAuth, OssUploadError>> refreshing = context->refresh();
    Result<OssAuth, OssUploadError> refreshed = co_await std::move(refreshing);
    if (!refreshed.isSuccess())
        co_return refreshed.error();
    // Stored in the shared context, not just used for the retry, so the next part does not run
    // into the same 403.
    context->auth = refreshed.value();
    QCoro::Task<Result<ApiHttpResponse, OssUploadError>> second
        = ossSendSignedOnce(context->auth, std::move(spec), bucket, objectKey);
    co_return co_await std::move(second);
}

// Failures with a status keep the client's error and carry the step's name.
OssUploadError ossStepFailure(OssUploadError error, const QString &step)
{
    // Errors of another kind, such as a cancellation, pass through with their own message, so a
    // cancelled upload is not reported as a failed step.
    if (error.http && error.http->kind == ApiHttpErrorKind::badResponse)
        error.message = step;
    return error;
}

// The answer of a store that has forgotten (or never had) the upload id.
bool ossIsUnknownUpload(const OssUploadError &error)
{
    // The status is tested first, so the body is looked at only for a 404. A 404 with another
    // error code in its body does not count, and therefore does not restart an upload.
    return error.status() == 404 && error.http->response->rawBody.contains("NoSuchUpload");
}

// Gives nothing when the file cannot be opened or positioned. A read near the end of the file can
// return fewer bytes than asked for, so callers compare the size with the length they wanted.
std::optional<QByteArray> ossReadFileSlice(const QString &path, qint64 offset, qint64 length)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return std::nullopt;
    return file.read(length);
}

// Runs the blocking read on Qt's global thread pool while the coroutine is suspended, so the
// calling thread stays free.
QCoro::Task<std::optional<QByteArray>> ossReadFileSliceOffThread(QString path, qint64 offset, qint64 length)
{
    QFuture<std::optional<QByteArray>> reading = QtConcurrent::run(&ossReadFileSlice, std::move(path), offset, length);
    co_return co_await reading;
}

// Turns the progress of one part into progress of the whole file. With 100 bytes done before and
// 30 of this part sent, a 250-byte file reports 130 of 250.
void ossReportPartProgress(const OssProgress &progress, qint64 doneBefore, qint64 sent, qint64 total, qint64 partLength,
                           qint64 fileLength)
{
    if (!progress || fileLength <= 0)
        return;
    // When the client gives no usable total, the part's own length is the limit. Clamping twice
    // keeps the reported value between 0 and the file length even if more bytes are counted than
    // the part holds.
    const qint64 partTotal = total < 1 ? partLength : total;
    const qint64 clampedSent = std::clamp<qint64>(sent, 0, std::max<qint64>(partTotal, 0));
    progress(std::clamp<qint64>(doneBefore + clampedSent, 0, fileLength), fileLength);
}

// QMap iterates in ascending key order, so the parts come out sorted by number, as the completion
// request needs them.
QList<OssMultipartPart> ossSortedParts(const QMap<int, QString> &done)
{
    QList<OssMultipartPart> parts;
    for (auto it = done.cbegin(); it != done.cend(); ++it)
        parts.append(OssMultipartPart {it.key(), it.value()});
    return parts;
}

} // namespace oss_multipart_upload_internal

QJsonObject OssMultipartPart::toJson() const
{
    return QJsonObject {{u"n"_s, n}, {u"e"_s, e}};
}

// Reads what toJson writes, and also accepts the number as text. An entry without a tag or with a
// number below 1 yields nothing.
std::optional<OssMultipartPart> OssMultipartPart::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue e = object.value(u"e"_s);
    const QString etag = e.isString() ? e.toString() : QString();
    const QJsonValue n = object.value(u"n"_s);
    qint64 number = 0;
    // JSON numbers are doubles, so only whole values are taken: 2.5 leaves number at 0 and is
    // refused below. Text that is not a number also becomes 0.
    if (n.isDouble() && n.toDouble() == double(qint64(n.toDouble())))
        number = qint64(n.toDouble());
    else if (n.isString())
        number = n.toString().trimmed().toLongLong();
    if (etag.isEmpty() || number < 1 || number > std::numeric_limits<int>::max())
        return std::nullopt;
    return OssMultipartPart {int(number), etag};
}

QJsonObject OssMultipartPersistedState::toJson() const
{
    QJsonArray list;
    for (const OssMultipartPart &part : parts)
        list.append(part.toJson());
    return QJsonObject {
        {u"uploadId"_s, uploadId}, {u"objectKey"_s, objectKey}, {u"partSize"_s, partSize}, {u"parts"_s, list}};
}

// A missing upload id, object key or positive part size rejects the whole state, since the upload
// cannot be continued without them. A bad part entry is merely left out, and the resumed upload
// then sends that part again.
std::optional<OssMultipartPersistedState> OssMultipartPersistedState::fromJson(const QJsonObject &json)
{
    OssMultipartPersistedState state;
    state.uploadId = json.value(u"uploadId"_s).isString() ? json.value(u"uploadId"_s).toString() : QString();
    state.objectKey = json.value(u"objectKey"_s).isString() ? json.value(u"objectKey"_s).toString() : QString();
    const QJsonValue size = json.value(u"partSize"_s);
    if (size.isDouble())
        state.partSize = qint64(size.toDouble());
    else if (size.isString())
        state.partSize = size.toString().trimmed().toLongLong();
    if (state.uploadId.isEmpty() || state.objectKey.isEmpty() || state.partSize < 1)
        return std::nullopt;
    const QJsonValue parts = json.value(u"parts"_s);
    if (parts.isArray()) {
        for (const QJsonValue &item : parts.toArray()) {
            if (const std::optional<OssMultipartPart> part = OssMultipartPart::fromJson(item))
                state.parts.append(*part);
        }
    }
    // The sort is stable so that two entries with the same number keep their stored order. When
    // ossMultipartResumeUpload puts them in its map, the later one replaces the earlier.
    std::stable_sort(state.parts.begin(), state.parts.end(),
                     [](const OssMultipartPart &a, const OssMultipartPart &b) { return a.n < b.n; });
    return state;
}

// A blank key, a missing entry, broken JSON and an unusable state all give the same empty result,
// so the caller cannot tell them apart and simply has nothing to resume.
std::optional<OssMultipartPersistedState> UploadMultipartStateStore::load(const QString &resumeKey)
{
    const QString key = resumeKey.trimmed();
    if (key.isEmpty())
        return std::nullopt;
    const std::optional<QString> text = PreferencesStore::instance().getString(kKeyPrefix + key);
    if (!text || text->isEmpty())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return OssMultipartPersistedState::fromJson(document.object());
}

// Passing no state removes the entry. The key is trimmed just as in load, so both reach the same
// entry, and a blank key returns false without touching the store.
QCoro::Task<bool> UploadMultipartStateStore::save(QString resumeKey, std::optional<OssMultipartPersistedState> state)
{
    const QString key = resumeKey.trimmed();
    if (key.isEmpty())
        co_return false;
    PreferencesStore &store = PreferencesStore::instance();
    if (!state) {
        QCoro::Task<bool> removing = store.remove(kKeyPrefix + key);
        co_return co_await std::move(removing);
    }
    const QString text = QString::fromUtf8(QJsonDocument(state->toJson()).toJson(QJsonDocument::Compact));
    QCoro::Task<bool> writing = store.setString(kKeyPrefix + key, text);
    co_return co_await std::move(writing);
}

// Compares names without regard to case and returns the first match. The signing code relies on
// this to find content-type however the caller spelled it.
std::optional<QString> OssSignedRequest::header(QStringView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QString OssMultipartHttpLogInterceptor::name() const
{
    return u"_OssMultipartHttpLogInterceptor"_s;
}

// Hands the error on unchanged as the request's result, so the upload code still sees its kind,
// status and body.
QCoro::Task<ApiHttpResult> OssMultipartHttpLogInterceptor::onError(ApiHttpError error)
{
    co_return ApiHttpResult(std::move(error));
}

// The base URL is empty because requests carry complete URLs from ossRequestTarget. Redirects are
// not followed, since a signature holds for the one method and resource it was made for. The send
// timeout is far longer than the others because whole parts or files go out in one request.
std::shared_ptr<const ApiHttpClient> ossHttpClient()
{
    // Made once and never destroyed, like an engine singleton: a transfer may outlive the statics.
    static const std::shared_ptr<const ApiHttpClient> *const client
        = new std::shared_ptr<const ApiHttpClient>(std::make_shared<const ApiHttpClient>(
            ApiHttpConfig {.baseUrl = QString(),
                           .connectTimeout = 120000,
                           .sendTimeout = 1800000,
                           .receiveTimeout = 120000,
                           .followRedirects = false},
            std::vector<std::shared_ptr<ApiHttpInterceptor>> {std::make_shared<OssMultipartHttpLogInterceptor>()}));
    return *client;
}

QString ossVirtualHostedUrl(const QString &bucket, const QString &host, const QString &objectKey)
{
    return u"https://"_s + bucket + u'.' + host + u'/' + objectKey;
}

// A test origin wins over the deployment's; if both are empty, the bucket becomes part of the host
// name instead of the path. The signature covers bucket and key but not the host, so signing is
// the same for either form.
QString ossRequestTarget(const QString &bucket, const QString &host, const QString &objectKey)
{
    const QUrl &testOrigin = ossObjectStoreOrigin();
    QString base = testOrigin.isEmpty() ? DeploymentSettings::current().objectStoreOrigin() : testOrigin.toString();
    if (base.isEmpty())
        return ossVirtualHostedUrl(bucket, host, objectKey);
    // Trailing slashes are cut so that joining does not produce a double slash, which would change
    // the path.
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + u'/' + bucket + u'/' + objectKey;
}

// Also registers a hook that empties the origin again when the test hooks are reset, so that one
// test's store does not leak into the next.
void setOssObjectStoreOriginForTesting(const QUrl &origin)
{
    static bool pending = false;
    ossObjectStoreOrigin() = origin;
    TestHooks::onResetOnce(pending, [] { ossObjectStoreOrigin() = QUrl(); });
}

// An exact, case-sensitive match: "uploadId" is found, "uploadid" is not.
bool isOssSubResource(QStringView name)
{
    return std::find(kOssSubResources.begin(), kOssSubResources.end(), name) != kOssSubResources.end();
}

// The C locale keeps day and month names in English whatever the user's language is, and the
// conversion to UTC makes the fixed "GMT" suffix true.
QString _ossHttpDate(const QDateTime &utc)
{
    return QLocale::c().toString(utc.toUTC(), u"ddd, dd MMM yyyy HH:mm:ss"_s) + u" GMT"_s;
}

// Names are put in lower case before sorting, so the order does not depend on how a caller spelled
// them. There is no newline after the last line; _ossStringToSign adds it, and only if there are
// such headers at all.
QString _ossHeaderStringForSign(const QList<std::pair<QString, QString>> &headers)
{
    QList<std::pair<QString, QString>> oss;
    for (const auto &[name, value] : headers) {
        const QString lower = name.toLower();
        if (lower.startsWith(u"x-oss-"_s))
            oss.append({lower, value});
    }
    std::sort(oss.begin(), oss.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList lines;
    for (const auto &[name, value] : oss)
        lines.append(name + u':' + value);
    return lines.join(u'\n');
}

// For bucket "media", key "a/b.png", uploadId=X and partNumber=2 this gives
// "/media/a/b.png?partNumber=2&uploadId=X". The store builds the same string on its side, so any
// difference makes it refuse the signature.
QString _ossCanonicalizedResource(const QString &bucket, const QString &objectKey,
                                  const QList<std::pair<QString, QString>> &parameters)
{
    QString resource = bucket.isEmpty() ? u"/"_s : u'/' + bucket + u'/';
    resource += objectKey;
    const QString query = ossSubResourceQuery(parameters);
    if (!query.isEmpty())
        resource += u'?' + query;
    return resource;
}

QString _ossStringToSign(const OssSignedRequest &request, const QString &bucket, const QString &objectKey)
{
    // The order is fixed: method, content MD5, content type, date, then the x-oss- headers and the
    // resource. A header that is absent still leaves its empty line, because the store counts on
    // the positions. The date appears twice, here and again among the x-oss- headers.
    QString text = request.method + u'\n' + request.header(u"content-md5").value_or(QString()) + u'\n'
        + request.header(u"content-type").value_or(QString()) + u'\n'
        + request.header(u"x-oss-date").value_or(QString()) + u'\n';
    const QString ossHeaders = _ossHeaderStringForSign(request.headers);
    if (!ossHeaders.isEmpty())
        text += ossHeaders + u'\n';
    return text + _ossCanonicalizedResource(bucket, objectKey, request.parameters);
}

// Computes an HMAC-SHA1 over the string to sign, keyed with the access key secret, and sends it as
// Base64 in the Authorization header.
void _signOssRequest(const OssAuth &auth, OssSignedRequest &request, const QString &bucket, const QString &objectKey)
{
    // Replaces a header of the same name in any case instead of adding a second one, so signing
    // the same request again does not leave an old date or token beside the new one.
    const auto setHeader = [&request](const QString &name, const QString &value) {
        for (auto &entry : request.headers) {
            if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
                entry.second = value;
                return;
            }
        }
        request.headers.append({name, value});
    };
    // Date and token must be in place before the signature is computed, since both are x-oss-
    // headers and so part of the signed text.
    setHeader(u"x-oss-date"_s, _ossHttpDate(Clock::current().now()));
    setHeader(u"x-oss-security-token"_s, auth.stsToken);
    const QByteArray signature = QMessageAuthenticationCode::hash(
        _ossStringToSign(request, bucket, objectKey).toUtf8(), auth.accessKeySecret.toUtf8(), QCryptographicHash::Sha1);
    setHeader(u"Authorization"_s, u"OSS "_s + auth.accessKeyId + u':' + QString::fromLatin1(signature.toBase64()));
}

QString _ossRequestUrl(const QString &url, const QList<std::pair<QString, QString>> &parameters)
{
    const QString query = ossSubResourceQuery(parameters);
    return query.isEmpty() ? url : url + u'?' + query;
}

// Returns the first upload id in the answer, trimmed, or an empty string when there is none. The
// caller treats an empty id as a failed initiation.
QString _parseUploadId(const QString &xml)
{
    static const QRegularExpression pattern(u"<UploadId>([^<]+)</UploadId>"_s);
    const QRegularExpressionMatch match = pattern.match(xml);
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

QString _buildCompleteXml(const QList<OssMultipartPart> &parts)
{
    QString xml = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CompleteMultipartUpload>\n"_s;
    for (const OssMultipartPart &part : parts) {
        // Tags may arrive with or without quotes. A bare abc is quoted first and escaped
        // afterwards, giving &quot;abc&quot;; a tag that is already quoted ends up the same.
        QString etag = part.e.trimmed();
        if (!etag.startsWith(u'"'))
            etag = u'"' + etag + u'"';
        xml += u"<Part><PartNumber>"_s + QString::number(part.n) + u"</PartNumber><ETag>"_s + ossEscapeXml(etag)
            + u"</ETag></Part>\n"_s;
    }
    return xml + u"</CompleteMultipartUpload>\n"_s;
}

// Adds up the bytes that the given part numbers cover, with a shorter last part. For a 250-byte
// file in parts of 100, parts 1 and 3 give 100 + (250 - 200) = 150. A number beyond the end of the
// file counts as 0 instead of lowering the sum.
qint64 ossMultipartBytesOfParts(const QList<int> &numbers, qint64 partSize, qint64 fileLength)
{
    qint64 bytes = 0;
    for (const int n : numbers)
        bytes += std::max<qint64>(0, std::min(fileLength, n * partSize) - (n - 1) * partSize);
    return bytes;
}

// Sends the parts one after another, holding one part in memory at a time, and continues a saved
// upload if it fits this object. Errors end the run without aborting the upload at the store, so
// the state last passed to onState can be used for another attempt.
QCoro::Task<Result<void, OssUploadError>> ossMultipartResumeUpload(OssMultipartUploadArgs args)
{
    // A file that does not exist also has size 0 here and is reported as "empty_file".
    const qint64 fileLength = QFileInfo(args.filePath).size();
    if (fileLength < 1)
        co_return OssUploadError::plain(u"empty_file"_s);
    // A saved part size is kept, because the finished parts were cut with it. One below the
    // minimum is replaced by the default, and the saved state then fails the comparison below and
    // is dropped.
    qint64 partSize = args.saved ? args.saved->partSize : kOssMultipartPartSize;
    if (partSize < kOssMultipartMinPartSize)
        partSize = kOssMultipartPartSize;
    // Part numbers only make sense for one object and one part size: with another size, part 2
    // would stand for different bytes.
    std::optional<OssMultipartPersistedState> saved = args.saved;
    if (saved && (saved->objectKey != args.objectKey || saved->partSize != partSize))
        saved.reset();
    QString uploadId = saved ? saved->uploadId : QString();
    QMap<int, QString> done;
    if (saved) {
        for (const OssMultipartPart &part : saved->parts)
            done.insert(part.n, part.e);
    }
    // Rounds up, so a shorter remainder gets its own part: 250 bytes in parts of 100 give (250 +
    // 99) / 100 = 3.
    const qint64 partCount = (fileLength + partSize - 1) / partSize;
    auto context = std::make_shared<OssMultipartAuthContext>(OssMultipartAuthContext {args.auth, args.refreshAuth});
    const QString target = ossRequestTarget(args.bucket, args.host, args.objectKey);
    // A function, not a lambda: a coroutine frame over a closure warns in a unity batch.
    const std::function<void(qint64)> report = [&args, fileLength](qint64 bytes) {
        if (args.onProgress)
            args.onProgress(bytes, fileLength);
    };

    // A saved upload the store no longer knows is started anew, once.
    bool resumed = !uploadId.isEmpty();
    // Runs at most twice. The second pass needs resumed to be true at the first, and it is cleared
    // before starting over, so a new upload that the store does not know ends in an error rather
    // than a loop.
    for (;;) {
        bool restart = false;
        if (uploadId.isEmpty()) {
            OssMultipartRequestSpec initiate;
            // The object's content type is given here, at initiation; the parts themselves go out
            // as plain octet streams.
            initiate.request
                = {target, u"POST"_s, {{u"uploads"_s, QString()}}, {{u"content-type"_s, args.contentType}}};
            initiate.cancelToken = args.cancelToken;
            QCoro::Task<Result<ApiHttpResponse, OssUploadError>> sending
                = ossWithAuthRetry(context, std::move(initiate), args.bucket, args.objectKey);
            Result<ApiHttpResponse, OssUploadError> answer = co_await std::move(sending);
            if (!answer.isSuccess())
                co_return ossStepFailure(std::move(answer.error()), u"initiate_multipart_failed"_s);
            uploadId = _parseUploadId(QString::fromUtf8(answer.value().rawBody));
            if (uploadId.isEmpty())
                co_return OssUploadError::plain(u"multipart_init_no_upload_id"_s);
            done.clear();
            // Reported before any part is sent, so that a run interrupted during the first part
            // can still continue this upload id.
            if (args.onState)
                args.onState(OssMultipartPersistedState {uploadId, args.objectKey, partSize, {}});
        }
        // A resumed upload starts its progress at the bytes already stored, not at zero.
        report(ossMultipartBytesOfParts(done.keys(), partSize, fileLength));

        for (int n = 1; n <= partCount; ++n) {
            // Checked before each part, so a cancellation between two requests also stops the run.
            // The error has the same kind as one cancelled in the HTTP client, and callers can
            // treat both alike.
            if (args.cancelToken && args.cancelToken->isCancelled()) {
                ApiHttpError cancelled;
                cancelled.kind = ApiHttpErrorKind::cancel;
                cancelled.message = args.cancelToken->reason().isEmpty() ? u"The request was cancelled."_s
                                                                         : args.cancelToken->reason();
                cancelled.request.path = target;
                co_return OssUploadError::fromHttp(std::move(cancelled));
            }
            if (done.contains(n))
                continue;
            // Part numbers start at 1 while offsets start at 0. With parts of 100 in a 250-byte
            // file, part 3 starts at 200 and has min(100, 50) = 50 bytes.
            const qint64 offset = (n - 1) * partSize;
            const qint64 length = std::min(partSize, fileLength - offset);
            QCoro::Task<std::optional<QByteArray>> reading = ossReadFileSliceOffThread(args.filePath, offset, length);
            std::optional<QByteArray> bytes = co_await std::move(reading);
            // A short read means that the file no longer has the size measured at the start, so
            // the part would not match its declared content length.
            if (!bytes || bytes->size() != length)
                co_return OssUploadError::plain(u"multipart_read_mismatch"_s);
            // Summed from the finished numbers rather than taken from the offset, because a
            // resumed upload may have gaps: with parts 1 and 3 done, part 2 starts from the bytes
            // of both.
            const qint64 doneBefore = ossMultipartBytesOfParts(done.keys(), partSize, fileLength);
            OssMultipartRequestSpec part;
            part.request = {
                target,
                u"PUT"_s,
                {{u"uploadId"_s, uploadId}, {u"partNumber"_s, QString::number(n)}},
                {{u"content-type"_s, u"application/octet-stream"_s}, {u"content-length"_s, QString::number(length)}}};
            part.body = std::move(*bytes);
            part.responseType = ApiHttpResponseType::bytes;
            part.cancelToken = args.cancelToken;
            const OssProgress progress = args.onProgress;
            part.onSendProgress = [progress, doneBefore, length, fileLength](qint64 sent, qint64 total) {
                ossReportPartProgress(progress, doneBefore, sent, total, length, fileLength);
            };
            QCoro::Task<Result<ApiHttpResponse, OssUploadError>> sending
                = ossWithAuthRetry(context, std::move(part), args.bucket, args.objectKey);
            Result<ApiHttpResponse, OssUploadError> answer = co_await std::move(sending);
            // Only a resumed upload may start over here; for an upload id created in this run the
            // same answer is an ordinary failure.
            if (!answer.isSuccess() && resumed && ossIsUnknownUpload(answer.error())) {
                restart = true;
                break;
            }
            if (!answer.isSuccess())
                co_return ossStepFailure(std::move(answer.error()), u"upload_part_failed"_s);
            // The tag is required, because the completion request lists one for each part. An
            // answer without it fails the upload even though the store accepted the bytes.
            QByteArray etag = answer.value().header("etag");
            if (etag.isEmpty())
                etag = answer.value().header("ETag");
            if (etag.isEmpty())
                co_return OssUploadError::plain(u"upload_part_no_etag"_s);
            // Recorded before the two reports below, so that both the progress and the saved state
            // include this part.
            done.insert(n, QString::fromUtf8(etag));
            report(ossMultipartBytesOfParts(done.keys(), partSize, fileLength));
            if (args.onState)
                args.onState(OssMultipartPersistedState {uploadId, args.objectKey, partSize, ossSortedParts(done)});
        }

        if (!restart) {
            const QList<OssMultipartPart> parts = ossSortedParts(done);
            // Saved parts numbered beyond the end of the file are never skipped over or removed,
            // so they make the list too long and end the run here instead of completing a wrong
            // object.
            if (parts.size() != partCount)
                co_return OssUploadError::plain(u"multipart_incomplete_parts"_s);
            const QByteArray xml = _buildCompleteXml(parts).toUtf8();
            OssMultipartRequestSpec complete;
            complete.request
                = {target,
                   u"POST"_s,
                   {{u"uploadId"_s, uploadId}},
                   {{u"content-type"_s, u"application/xml"_s}, {u"content-length"_s, QString::number(xml.size())}}};
            complete.body = xml;
            complete.cancelToken = args.cancelToken;
            QCoro::Task<Result<ApiHttpResponse, OssUploadError>> completing
                = ossWithAuthRetry(context, std::move(complete), args.bucket, args.objectKey);
            Result<ApiHttpResponse, OssUploadError> answer = co_await std::move(completing);
            // If all parts were already saved, the loop above sent nothing, and this is the first
            // request to show that the store has dropped the upload.
            if (!answer.isSuccess() && resumed && ossIsUnknownUpload(answer.error()))
                restart = true;
            else if (!answer.isSuccess())
                co_return ossStepFailure(std::move(answer.error()), u"complete_multipart_failed"_s);
            if (!restart)
                break;
        }
        Log::warning(kUploadLogTag, u"the store no longer knows the saved upload; starting a new one"_s);
        // The finished parts belong to the old upload id and cannot be used with a new one, so
        // both are cleared together and each part is sent again.
        uploadId.clear();
        done.clear();
        resumed = false;
    }
    co_return Result<void, OssUploadError>::success();
}

// The getter supplies credentials when none are cached or the cached ones have expired; the
// refresher is handed to ossWithAuthRetry for a request under way.
OssStorageClient::OssStorageClient(QString bucket, QString host, AuthGetter getter, AuthGetter refresher)
    : m_bucket(std::move(bucket))
    , m_host(std::move(host))
    , m_getter(std::move(getter))
    , m_refresher(std::move(refresher))
{
}

// Answers from the cached credentials while they are valid. A failed fetch is returned but not
// stored, so the next call asks the getter again.
QCoro::Task<Result<OssAuth, OssUploadError>> OssStorageClient::currentAuth()
{
    if (m_auth && !m_auth->isExpired()) {
        OssAuth current = *m_auth;
        co_return current;
    }
    QCoro::Task<Result<OssAuth, OssUploadError>> getting = m_getter();
    Result<OssAuth, OssUploadError> auth = co_await std::move(getting);
    if (auth.isSuccess())
        m_auth = auth.value();
    co_return auth;
}

// Reads the whole file into memory and sends it as a single request. Unlike the multipart upload,
// it accepts an empty file.
QCoro::Task<Result<void, OssUploadError>> OssStorageClient::putObject(QString objectKey, QString filePath,
                                                                      QString contentType,
                                                                      std::shared_ptr<ApiHttpCancelToken> cancelToken,
                                                                      OssProgress onProgress)
{
    // The client may be replaced while this runs: work on copies.
    const QString bucket = m_bucket;
    const QString host = m_host;
    QCoro::Task<Result<OssAuth, OssUploadError>> authorising = currentAuth();
    Result<OssAuth, OssUploadError> auth = co_await std::move(authorising);
    if (!auth.isSuccess())
        co_return auth.error();
    const qint64 length = QFileInfo(filePath).size();
    QCoro::Task<std::optional<QByteArray>> reading = ossReadFileSliceOffThread(filePath, 0, length);
    std::optional<QByteArray> bytes = co_await std::move(reading);
    // A missing file has length 0 but cannot be opened, so it ends here as a read failure and is
    // not uploaded as an empty object.
    if (!bytes || bytes->size() != length)
        co_return OssUploadError::plain(u"file_read_failed"_s);
    OssMultipartRequestSpec put;
    // The three x-oss- headers take part in the signature. With forbid-overwrite set to false, an
    // existing object under the same key is replaced.
    put.request = {ossRequestTarget(bucket, host, objectKey),
                   u"PUT"_s,
                   {},
                   {{u"content-type"_s, contentType},
                    {u"content-length"_s, QString::number(length)},
                    {u"x-oss-forbid-overwrite"_s, u"false"_s},
                    {u"x-oss-object-acl"_s, u"default"_s},
                    {u"x-oss-storage-class"_s, u"Standard"_s}}};
    put.body = std::move(*bytes);
    put.responseType = ApiHttpResponseType::bytes;
    put.cancelToken = std::move(cancelToken);
    put.onSendProgress = [onProgress, length](qint64 sent, qint64 total) {
        // Falls back to the file length when the client gives no total. For an empty file both can
        // be 0, and then no progress is reported, which spares the receiver a division by zero.
        const qint64 whole = total < 1 ? length : total;
        if (onProgress && whole > 0)
            onProgress(sent, whole);
    };
    auto context = std::make_shared<OssMultipartAuthContext>(OssMultipartAuthContext {auth.value(), m_refresher});
    QCoro::Task<Result<ApiHttpResponse, OssUploadError>> sending
        = ossWithAuthRetry(context, std::move(put), bucket, objectKey);
    Result<ApiHttpResponse, OssUploadError> answer = co_await std::move(sending);
    // Taken over before the result is checked, so that credentials renewed during the request are
    // kept even when the upload itself failed.
    m_auth = context->auth;
    if (!answer.isSuccess())
        co_return answer.error();
    co_return Result<void, OssUploadError>::success();
}

} // namespace nolk
