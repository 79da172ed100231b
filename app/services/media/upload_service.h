#pragma once

#include "app/network/http/api_http_types.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class AuthService;

// What an upload hands back: the pre-signed access address (https) and, for
// pictures, the address of a thumbnail.
struct PresignResult {
    QString url;
    std::optional<QString> thumbUrl;

    // What callers store and show.
    QString storageUrl() const { return url.trimmed(); }
};

struct UploadFileOptions {
    QString ossPrefix = QStringLiteral("pellax/vaxo/chat");
    // Makes the object key and the resume key reproducible, so that a
    // multipart upload can go on after a restart.
    std::optional<QString> stableUploadKey;
    std::shared_ptr<ApiHttpCancelToken> cancelToken;
    std::function<void(double fraction)> onProgress;
};

// The one way files reach the object store: credentials, a single PUT or, above
// 5 MiB, a resumable multipart upload, then the pre-signed access address.
// Every failure is logged and answered as nothing. Each user makes its own
// instance; the storage client and the credential cache are the engine's.
class UploadService final {
public:
    static constexpr qint64 kSingleUploadMaxBytes = 5242880;
    static constexpr QStringView kImageThumbStyle = u"image/resize,w_200";

    explicit UploadService(std::shared_ptr<AuthService> auth);

    [[nodiscard]] QCoro::Task<std::optional<PresignResult>>
    uploadFile(QString contentType, QString fileName, QString filePath, UploadFileOptions options = {});

    // Letters, digits, "_", "." and "-" kept; every other UTF-16 unit "_".
    static QString safeObjectFileName(const QString &fileName);
    // The first 16 hex digits of SHA-256 over the low bytes of the UTF-16 units.
    static QString _hashSlug(const QString &text);
    static QString resumeKeyFor(const QString &userId, const QString &filePath, const QString &fileName,
                                const std::optional<QString> &stableUploadKey);
    // With a stable key: prefix/user/slug_name; else prefix/user/<ms now>_name.
    static QString objectKeyFor(const QString &ossPrefix, const QString &userId, const QString &resumeKey,
                                const QString &fileName, const std::optional<QString> &stableUploadKey);
    static QString _ossVirtualHostedUrl(const QString &bucket, const QString &host, const QString &objectKey);

private:
    struct State;
    std::shared_ptr<AuthService> m_auth;
    std::shared_ptr<State> m_state;
};

} // namespace nolk
