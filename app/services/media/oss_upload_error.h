#pragma once

#include "app/network/http/api_http_types.h"

#include <QtCore/QString>

#include <optional>

namespace nolk {

// The log tag of the upload service and its object-store requests.
inline constexpr const char16_t *kUploadLogTag = u"Upload";

// Why a step of an object-store upload failed: the HTTP client's own error
// (transport trouble, an error status, a cancellation), or a plain failure
// named by its message ("sts_incomplete_fields", "multipart_read_mismatch").
struct OssUploadError {
    static constexpr QStringView kTypeName = u"OssUploadError";

    QString message;
    std::optional<ApiHttpError> http;

    static OssUploadError plain(QString message) { return OssUploadError {std::move(message), std::nullopt}; }
    static OssUploadError fromHttp(ApiHttpError error, QString message = {})
    {
        QString text = message.isEmpty() ? error.describe() : std::move(message);
        return OssUploadError {std::move(text), std::move(error)};
    }

    // The status of the answer the error carries.
    std::optional<int> status() const
    {
        if (http && http->response)
            return http->response->statusCode;
        return std::nullopt;
    }
    bool isCancellation() const { return http && http->kind == ApiHttpErrorKind::cancel; }
};

} // namespace nolk
