#pragma once

#include "app/services/media/oss_upload_error.h"
#include "runtime/async/result.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

// Signing credentials of one upload. Expired the moment the clock passes
// `expire`, without a margin.
struct OssAuth {
    QString accessKeyId;
    QString accessKeySecret;
    QString stsToken;
    QString expire; // ISO-8601 in UTC
    qint64 expireMs = 0;

    bool isExpired() const;
};

// Short-lived object-store credentials as the backend issues them.
struct OssStsCredentials {
    QString accessKeyId;
    QString accessKeySecret;
    QString stsToken;
    qint64 expiration = 0; // ms since the epoch, UTC
    QString bucket;
    QString endpoint;

    OssAuth toAuth() const;
};

// The endpoint as a bare host: trimmed, scheme and everything from the first "/" dropped.
QString ossEndpointHost(const QString &endpoint);

// The engine's credential cache. Credentials are reused until 60 s before they
// expire, and only for the gateway that issued them.
class OssStsCredentialsService final {
public:
    static constexpr QStringView kPath = u"/pellax-management/api/v0/sts/credentials";
    static constexpr qint64 kReuseMarginMs = 60000;

    static OssStsCredentialsService &instance();

    [[nodiscard]] QCoro::Task<Result<OssStsCredentials, OssUploadError>> fetch(bool forceRefresh = false);
    // Forgets the cached credentials (a change of environment or user).
    void clear();
    bool hasCachedCredentials() const { return m_cached.has_value(); }
    int requestCountForTesting() const { return m_requests; }

    // An integer as it stands, a real truncated, digits parsed; anything else 0.
    static qint64 _parseExpiration(const QJsonValue &value);

private:
    OssStsCredentialsService() = default;

    std::optional<OssStsCredentials> m_cached;
    QString m_cachedBaseUrl;
    int m_requests = 0;
};

// What the presign endpoint answers.
struct OssSignedUrlItem {
    QString url;
    std::optional<QString> thumbUrl;
};

// Pre-signed access addresses of stored objects, signed by the backend.
class OssSignedUrlService final {
public:
    static constexpr QStringView kPath = u"/pellax-management/api/v0/sts/presigned-access-url";

    [[nodiscard]] static QCoro::Task<Result<OssSignedUrlItem, OssUploadError>>
    fetchForOssUrl(QString ossUrl, std::optional<QString> style = std::nullopt);
};

} // namespace nolk
