#pragma once

#include "app/network/http/api_http_interceptor.h"
#include "app/services/media/oss_sts_credentials.h"
#include "app/services/media/oss_upload_error.h"
#include "runtime/async/result.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace nolk {

class ApiHttpClient;

// One uploaded part: its number from 1 and the ETag the store answered.
struct OssMultipartPart {
    int n = 0;
    QString e;

    QJsonObject toJson() const;
    // Nothing unless "e" is non-empty text and "n" a positive integer (or its digits).
    static std::optional<OssMultipartPart> fromJson(const QJsonValue &value);
    friend bool operator==(const OssMultipartPart &, const OssMultipartPart &) = default;
};

// What a multipart upload needs to go on after an interruption.
struct OssMultipartPersistedState {
    QString uploadId;
    QString objectKey;
    qint64 partSize = 0;
    QList<OssMultipartPart> parts; // ascending by n

    QJsonObject toJson() const;
    static std::optional<OssMultipartPersistedState> fromJson(const QJsonObject &json);
    friend bool operator==(const OssMultipartPersistedState &, const OssMultipartPersistedState &) = default;
};

// Resume states in the preferences, under "upload_mpu_v1_" + the trimmed key.
class UploadMultipartStateStore final {
public:
    static constexpr QStringView kKeyPrefix = u"upload_mpu_v1_";

    static std::optional<OssMultipartPersistedState> load(const QString &resumeKey);
    // Writes the state, or removes the entry for none. A blank key does nothing.
    [[nodiscard]] static QCoro::Task<bool> save(QString resumeKey, std::optional<OssMultipartPersistedState> state);
};

// One request to the object store before it is signed.
struct OssSignedRequest {
    QString url; // scheme, host and object path; no query
    QString method;
    QList<std::pair<QString, QString>> parameters; // sub-resources
    QList<std::pair<QString, QString>> headers;

    std::optional<QString> header(QStringView name) const;
};

// The object store's HTTP client of the engine: long time-outs, no redirects,
// no gateway headers, and a log step that never writes signatures.
class OssMultipartHttpLogInterceptor final : public ApiHttpInterceptor {
public:
    QString name() const override;
    bool hasRequestStep() const override { return false; }
    [[nodiscard]] QCoro::Task<ApiHttpResult> onError(ApiHttpError error) override;
};

std::shared_ptr<const ApiHttpClient> ossHttpClient();

// The address of an object ("https://" + bucket + "." + host + "/" + key) and
// the target a request to it is sent to: the same address, unless a test has
// put the store on a loopback origin ("<origin>/<bucket>/<key>").
QString ossVirtualHostedUrl(const QString &bucket, const QString &host, const QString &objectKey);
QString ossRequestTarget(const QString &bucket, const QString &host, const QString &objectKey);
void setOssObjectStoreOriginForTesting(const QUrl &origin);

// Sub-resource names that enter the query and the signed resource.
bool isOssSubResource(QStringView name);
// "x-oss-date", "x-oss-security-token" and "Authorization" added to the request.
void _signOssRequest(const OssAuth &auth, OssSignedRequest &request, const QString &bucket, const QString &objectKey);
QString _ossStringToSign(const OssSignedRequest &request, const QString &bucket, const QString &objectKey);
QString _ossCanonicalizedResource(const QString &bucket, const QString &objectKey,
                                  const QList<std::pair<QString, QString>> &parameters);
QString _ossHeaderStringForSign(const QList<std::pair<QString, QString>> &headers);
QString _ossRequestUrl(const QString &url, const QList<std::pair<QString, QString>> &parameters);
QString _ossHttpDate(const QDateTime &utc);
QString _parseUploadId(const QString &xml);
QString _buildCompleteXml(const QList<OssMultipartPart> &parts);
// The bytes of the parts `numbers` of a file cut in parts of `partSize`.
qint64 ossMultipartBytesOfParts(const QList<int> &numbers, qint64 partSize, qint64 fileLength);

using OssProgress = std::function<void(qint64 sent, qint64 total)>;
using OssAuthRefresh = std::function<QCoro::Task<Result<OssAuth, OssUploadError>>()>;
using OssStateCallback = std::function<void(OssMultipartPersistedState)>;

inline constexpr qint64 kOssMultipartPartSize = 5242880;
inline constexpr qint64 kOssMultipartMinPartSize = 102400;

struct OssMultipartUploadArgs {
    OssAuth auth;
    QString bucket;
    std::shared_ptr<ApiHttpCancelToken> cancelToken;
    QString contentType;
    QString host;
    QString filePath;
    QString objectKey;
    OssStateCallback onState;
    OssAuthRefresh refreshAuth;
    OssProgress onProgress;
    std::optional<OssMultipartPersistedState> saved;
};

// Initiate (or the saved upload), the parts not yet done one at a time in
// ascending order, then complete. A 403 is retried once with fresh credentials.
[[nodiscard]] QCoro::Task<Result<void, OssUploadError>> ossMultipartResumeUpload(OssMultipartUploadArgs args);

// The engine's storage client for one bucket and host: keeps the credentials
// it got last and asks the getter again once they have expired.
class OssStorageClient final {
public:
    using AuthGetter = std::function<QCoro::Task<Result<OssAuth, OssUploadError>>()>;

    // `refresher` yields fresh credentials after the store refused the current ones.
    OssStorageClient(QString bucket, QString host, AuthGetter getter, AuthGetter refresher);

    const QString &bucket() const { return m_bucket; }
    const QString &host() const { return m_host; }

    // One signed PUT of the whole file; the caller keeps the client alive while it runs.
    [[nodiscard]] QCoro::Task<Result<void, OssUploadError>> putObject(QString objectKey, QString filePath,
                                                                      QString contentType,
                                                                      std::shared_ptr<ApiHttpCancelToken> cancelToken,
                                                                      OssProgress onProgress);

private:
    [[nodiscard]] QCoro::Task<Result<OssAuth, OssUploadError>> currentAuth();

    QString m_bucket;
    QString m_host;
    AuthGetter m_getter;
    AuthGetter m_refresher;
    std::optional<OssAuth> m_auth;
};

} // namespace nolk
