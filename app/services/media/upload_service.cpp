/*
 * Sends a local file to the object store and answers with a signed address for it. An upload
 * passes through the session, the credentials, the file check, the transfer and the signing in
 * that order, and the first failure ends it with a log line. Small files go through a storage
 * client shared by all instances, larger ones through a multipart upload whose state is saved
 * under a resume key. The object key and the resume key are fixed before the first wait, so the
 * later stages and the log lines agree on them.
 */
#include "app/services/media/upload_service.h"

#include "app/services/auth/auth_service.h"
#include "app/services/media/oss_multipart_upload.h"
#include "app/services/media/oss_sts_credentials.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFileInfo>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

// The slot is allocated once and not freed, so no destructor runs for it at exit. It is returned
// by reference because uploadFile and the test reset replace the client in place.
std::shared_ptr<OssStorageClient> &uploadEngineStorageClient()
{
    static std::shared_ptr<OssStorageClient> *const client = new std::shared_ptr<OssStorageClient>;
    return *client;
}

QCoro::Task<Result<OssAuth, OssUploadError>> uploadCachedAuth()
{
    QCoro::Task<Result<OssStsCredentials, OssUploadError>> fetching = OssStsCredentialsService::instance().fetch();
    Result<OssStsCredentials, OssUploadError> credentials = co_await std::move(fetching);
    if (!credentials.isSuccess())
        co_return credentials.error();
    co_return credentials.value().toAuth();
}

// Differs from uploadCachedAuth by passing true to fetch. It serves both the shared storage client
// and the multipart upload as their way to renew the credentials.
QCoro::Task<Result<OssAuth, OssUploadError>> uploadFreshAuth()
{
    QCoro::Task<Result<OssStsCredentials, OssUploadError>> fetching = OssStsCredentialsService::instance().fetch(true);
    Result<OssStsCredentials, OssUploadError> credentials = co_await std::move(fetching);
    if (!credentials.isSuccess())
        co_return credentials.error();
    co_return credentials.value().toAuth();
}

// Builds the log line of a failed stage. The size reads "unknown" when the stage comes before the
// file is measured, as with credentials. An HTTP error adds its kind and status, with "none" when
// there was no status; other errors give just the type name.
QString uploadFailureLine(const QString &stage, const QString &objectKey, std::optional<qint64> size,
                          const OssUploadError &error)
{
    QString line = u"failed stage="_s + stage + u" objectKey="_s + objectKey + u" size="_s
        + (size ? QString::number(*size) : u"unknown"_s);
    if (error.http) {
        const std::optional<int> status = error.status();
        return line + u" error="_s + apiHttpErrorKindName(error.http->kind) + u" status="_s
            + (status ? QString::number(*status) : u"none"_s);
    }
    return line + u" error="_s + OssUploadError::kTypeName.toString();
}

} // namespace

// Held by shared pointer so that a running upload can keep its own reference and still write here
// after the service is gone.
struct UploadService::State {
    // Bucket and host, joined by "|", for which this instance last built the client. It starts
    // empty, which no built key equals, so an instance's first upload builds a new client.
    QString lastClientKey;
};

UploadService::UploadService(std::shared_ptr<AuthService> auth)
    : m_auth(std::move(auth))
    , m_state(std::make_shared<State>())
{
}

// Replaces unit by unit, so the length stays the same: "my pic.png" becomes "my_pic.png", and a
// character outside the basic plane, being two units, becomes "__".
QString UploadService::safeObjectFileName(const QString &fileName)
{
    QString safe;
    safe.reserve(fileName.size());
    for (const QChar c : fileName) {
        const char16_t u = c.unicode();
        const bool kept = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_'
            || u == u'.' || u == u'-';
        safe.append(kept ? c : QChar(u'_'));
    }
    return safe;
}

QString UploadService::_hashSlug(const QString &text)
{
    QByteArray lowBytes;
    lowBytes.reserve(text.size());
    // Just the low byte of a unit enters the hash, so U+4E2D contributes 0x2D. Hashing UTF-8
    // instead would change the slugs of non-ASCII text, and resume states saved under the old ones
    // would no longer be found.
    for (const QChar c : text)
        lowBytes.append(char(c.unicode() & 0xff));
    return QString::fromLatin1(QCryptographicHash::hash(lowBytes, QCryptographicHash::Sha256).toHex().left(16));
}

// A stable key is used trimmed, and a blank one counts as none. Otherwise the slug of user, path
// and name gives the same key again for the same file of the same user.
QString UploadService::resumeKeyFor(const QString &userId, const QString &filePath, const QString &fileName,
                                    const std::optional<QString> &stableUploadKey)
{
    const QString stable = stableUploadKey.value_or(QString()).trimmed();
    if (!stable.isEmpty())
        return stable;
    return _hashSlug(userId + u'|' + filePath + u'|' + fileName);
}

QString UploadService::objectKeyFor(const QString &ossPrefix, const QString &userId, const QString &resumeKey,
                                    const QString &fileName, const std::optional<QString> &stableUploadKey)
{
    const QString safe = safeObjectFileName(fileName);
    const bool stable = !stableUploadKey.value_or(QString()).trimmed().isEmpty();
    // The resume key matters here just for stable uploads. Without a stable key the stem is the
    // current time: at 1700000000000 ms, "a.png" of user "u1" under prefix "p" becomes
    // "p/u1/1700000000000_a.png", and a later attempt gets a different key.
    const QString stem = stable ? _hashSlug(resumeKey) : QString::number(Clock::current().nowMs());
    return ossPrefix + u'/' + userId + u'/' + stem + u'_' + safe;
}

QString UploadService::_ossVirtualHostedUrl(const QString &bucket, const QString &host, const QString &objectKey)
{
    return ossVirtualHostedUrl(bucket, host, objectKey);
}

QCoro::Task<std::optional<PresignResult>> UploadService::uploadFile(QString contentType, QString fileName,
                                                                    QString filePath, UploadFileOptions options)
{
    // Copies: the service may go while the upload runs.
    const std::shared_ptr<AuthService> auth = m_auth;
    const std::shared_ptr<State> state = m_state;
    // A missing auth service is treated like a missing session.
    const std::optional<UserSession> session = auth ? auth->session() : std::nullopt;
    if (!session) {
        Log::warning(kUploadLogTag, u"failed stage=session reason=no_session"_s);
        co_return std::nullopt;
    }
    const QString resumeKey = resumeKeyFor(session->userId, filePath, fileName, options.stableUploadKey);
    const QString objectKey
        = objectKeyFor(options.ossPrefix, session->userId, resumeKey, fileName, options.stableUploadKey);
    // A token is made when the caller gave none, so both transfer paths can be handed one.
    const std::shared_ptr<ApiHttpCancelToken> cancelToken
        = options.cancelToken ? options.cancelToken : ApiHttpCancelToken::create();

    QCoro::Task<Result<OssStsCredentials, OssUploadError>> fetching = OssStsCredentialsService::instance().fetch();
    Result<OssStsCredentials, OssUploadError> credentials = co_await std::move(fetching);
    if (!credentials.isSuccess()) {
        Log::warning(kUploadLogTag, uploadFailureLine(u"credentials"_s, objectKey, std::nullopt, credentials.error()));
        co_return std::nullopt;
    }
    const OssStsCredentials sts = credentials.value();
    const QString host = ossEndpointHost(sts.endpoint);
    const QString clientKey = sts.bucket + u'|' + host;
    std::shared_ptr<OssStorageClient> &engineClient = uploadEngineStorageClient();
    if (clientKey != state->lastClientKey || !engineClient) {
        static bool resetPending = false;
        // Registers dropping the shared client on a test reset; the static flag is shared by all
        // uploads, so the hook is not added again for each client built.
        TestHooks::onResetOnce(resetPending, [] { uploadEngineStorageClient().reset(); });
        engineClient = std::make_shared<OssStorageClient>(sts.bucket, host, &uploadCachedAuth, &uploadFreshAuth);
        state->lastClientKey = clientKey;
    }
    // Holds its own reference, because another upload may replace the shared client while this one
    // is waiting.
    const std::shared_ptr<OssStorageClient> storage = engineClient;

    const QFileInfo file(filePath);
    if (!file.exists() || !file.isFile()) {
        Log::warning(kUploadLogTag, u"failed stage=file objectKey="_s + objectKey + u" reason=missing_file"_s);
        co_return std::nullopt;
    }
    const qint64 size = file.size();
    const QString address = ossVirtualHostedUrl(sts.bucket, host, objectKey);
    const std::function<void(double)> onProgress = options.onProgress;
    // The callback is captured by value, so it outlives the options. Progress with a total of zero
    // is not reported, which avoids dividing by zero for an empty file.
    const OssProgress progress = [onProgress](qint64 sent, qint64 total) {
        if (onProgress && total > 0)
            onProgress(double(sent) / double(total));
    };

    // A file of exactly 5242880 bytes still goes as a single PUT; one byte more makes it
    // multipart.
    if (size > kSingleUploadMaxBytes) {
        std::optional<OssMultipartPersistedState> saved = UploadMultipartStateStore::load(resumeKey);
        // Saved parts belong to one object key. Without a stable key the time in the object key
        // differs between attempts, so the old state is dropped here and the upload starts from
        // the beginning.
        if (saved && saved->objectKey != objectKey) {
            spawn(kUploadLogTag, u"removing a stale resume state"_s,
                  UploadMultipartStateStore::save(resumeKey, std::nullopt));
            saved.reset();
        }
        OssMultipartUploadArgs args;
        args.auth = sts.toAuth();
        args.bucket = sts.bucket;
        args.cancelToken = cancelToken;
        args.contentType = contentType;
        args.host = host;
        args.filePath = filePath;
        args.objectKey = objectKey;
        // Saving is spawned, so the transfer does not wait for the disk. The resume key is
        // captured by value because the callback is kept by the upload.
        args.onState = [resumeKey](OssMultipartPersistedState next) {
            spawn(kUploadLogTag, u"saving the resume state"_s, UploadMultipartStateStore::save(resumeKey, next));
        };
        args.refreshAuth = &uploadFreshAuth;
        args.onProgress = progress;
        args.saved = saved;
        QCoro::Task<Result<void, OssUploadError>> uploading = ossMultipartResumeUpload(std::move(args));
        Result<void, OssUploadError> uploaded = co_await std::move(uploading);
        if (!uploaded.isSuccess()) {
            Log::warning(kUploadLogTag, uploadFailureLine(u"oss"_s, objectKey, size, uploaded.error()));
            co_return std::nullopt;
        }
    } else {
        QCoro::Task<Result<void, OssUploadError>> putting
            = storage->putObject(objectKey, filePath, contentType, cancelToken, progress);
        Result<void, OssUploadError> put = co_await std::move(putting);
        if (!put.isSuccess()) {
            Log::warning(kUploadLogTag, uploadFailureLine(u"oss"_s, objectKey, size, put.error()));
            co_return std::nullopt;
        }
    }
    // Both paths come here after a successful transfer. The state goes before signing, so even if
    // signing fails a later upload does not try to resume a finished one.
    QCoro::Task<bool> forgetting = UploadMultipartStateStore::save(resumeKey, std::nullopt);
    co_await std::move(forgetting);

    const bool image = contentType.startsWith(u"image/"_s);
    QCoro::Task<Result<OssSignedUrlItem, OssUploadError>> presigning = OssSignedUrlService::fetchForOssUrl(
        address, image ? std::optional<QString>(kImageThumbStyle.toString()) : std::nullopt);
    Result<OssSignedUrlItem, OssUploadError> signedUrl = co_await std::move(presigning);
    // The object is already stored at this point, but without a signed address the caller still
    // gets nothing.
    if (!signedUrl.isSuccess()) {
        Log::warning(kUploadLogTag, uploadFailureLine(u"presign"_s, objectKey, size, signedUrl.error()));
        co_return std::nullopt;
    }
    PresignResult result;
    result.url = signedUrl.value().url;
    const qsizetype plain = result.url.indexOf(u"http://"_s);
    if (plain >= 0)
        result.url.replace(plain, 7, u"https://"_s);
    if (image)
        result.thumbUrl = signedUrl.value().thumbUrl;
    Log::info(kUploadLogTag,
              u"success objectKey="_s + objectKey + u" size="_s + QString::number(size) + u" contentType="_s
                  + contentType);
    co_return result;
}

} // namespace nolk
