#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrlQuery>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace nolk {

// A failed request, classified from Qt's error enums and the HTTP status.
// The text never holds the URL: query values (keys, coordinates) stay out of logs.
struct ApiHttpSeamError {
    enum class Kind { transport, timeout, status };
    Kind kind = Kind::transport;
    int statusCode = 0;
    QString detail; // the Qt error name of a transport failure

    QString toString() const;
};

struct ApiHttpSeamResponse {
    int statusCode = 0;
    // The decoded JSON body; a body that is not JSON as a string; none when empty.
    std::optional<QJsonValue> body;
    std::optional<ApiHttpSeamError> error;
};

using ApiHttpSeamHeaders = QList<std::pair<QByteArray, QByteArray>>;

// Stands in for the engine's shared HTTP client (ApiHttpManager) until the
// network layer lands: GET and JSON POST against the gateway, with time-outs
// on the runtime clock. Common request headers and the interceptors are not
// added here.
class ApiHttpSeam {
public:
    virtual ~ApiHttpSeam() = default;

    // An absolute URL is requested as it is; a path goes after the base URL.
    [[nodiscard]] virtual QCoro::Task<ApiHttpSeamResponse> get(QString path, QUrlQuery queryParameters = {},
                                                           bool skipCommonHeaders = false)
        = 0;
    [[nodiscard]] virtual QCoro::Task<ApiHttpSeamResponse> post(QString path, QJsonObject data, ApiHttpSeamHeaders headers = {})
        = 0;

    // The engine's client, created on first use with AppConstant::getBaseUrl() and 30 s time-outs.
    static std::shared_ptr<ApiHttpSeam> shared();
    static void resetShared();
    static std::shared_ptr<ApiHttpSeam> create(QString baseUrl,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // The envelope's success codes: "OK" or "200", trimmed, in any case.
    static bool isApiSuccess(const std::optional<QString> &resCode);
};

} // namespace nolk
