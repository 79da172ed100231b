/*
 * Sends GET and JSON POST requests through Qt's network manager and reports each outcome as a
 * value: status, decoded body and a classified error. Both calls resolve their path against the
 * base URL and hand the started reply to one send step, which waits for it under a timer, reads
 * the body and picks the error kind. The shared client sits in a single slot, filled on first use
 * and emptied by a reset.
 */
#include "app/utils/api_http_seam.h"

#include "app/common/environment/app_constant.h"
#include "runtime/clock/timer.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QMetaEnum>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <qcoro/qcoronetworkreply.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

std::shared_ptr<ApiHttpSeam> &sharedSlot()
{
    static std::shared_ptr<ApiHttpSeam> client;
    return client;
}

class PlainApiHttp final : public ApiHttpSeam {
public:
    PlainApiHttp(QString baseUrl, std::chrono::milliseconds timeout)
        : m_baseUrl(std::move(baseUrl))
        , m_timeout(timeout)
    {
    }

    QCoro::Task<ApiHttpSeamResponse> get(QString path, QUrlQuery queryParameters, bool) override
    {
        QUrl url = resolve(path);
        // A non-empty set replaces any query the path already carries; with no parameters that
        // query is kept.
        if (!queryParameters.isEmpty())
            url.setQuery(queryParameters);
        QNetworkRequest request(url);
        auto awaited = co_await send(m_network.get(request));
        co_return awaited;
    }

    QCoro::Task<ApiHttpSeamResponse> post(QString path, QJsonObject data, ApiHttpSeamHeaders headers) override
    {
        QNetworkRequest request(resolve(path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
        // Setting a raw header again overwrites it, so a caller's own Content-Type wins over the
        // JSON one.
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        const QByteArray body = QJsonDocument(data).toJson(QJsonDocument::Compact);
        auto awaited = co_await send(m_network.post(request, body));
        co_return awaited;
    }

private:
    QUrl resolve(const QString &path) const
    {
        // The scheme alone decides. Without one, the base loses its trailing slashes and the path
        // gains a leading one if it has none: base "B//" gives "B/a" for both "a" and "/a".
        const QUrl url(path);
        if (url.isValid() && !url.scheme().isEmpty())
            return url;
        QString base = m_baseUrl;
        while (base.endsWith(u'/'))
            base.chop(1);
        return QUrl(base + (path.startsWith(u'/') ? path : u'/' + path));
    }

    QCoro::Task<ApiHttpSeamResponse> send(QNetworkReply *raw)
    {
        // deleteLater, because the wait can resume from inside the reply's own finished signal,
        // where Qt forbids deleting it directly.
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(raw,
                                                                        [](QNetworkReply *r) { r->deleteLater(); });
        bool timedOut = false;
        Timer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &Timer::timeout, raw, [raw, &timedOut] {
            // Set before abort(), which finishes the reply and can resume the wait below at once.
            timedOut = true;
            raw->abort();
        });
        timer.start(m_timeout);
        co_await qCoro(raw).waitForFinished();
        timer.stop();

        ApiHttpSeamResponse response;
        // Zero when no HTTP response arrived.
        response.statusCode = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray bytes = raw->readAll();
        if (!bytes.trimmed().isEmpty()) {
            QJsonParseError parseError {};
            const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
            if (parseError.error == QJsonParseError::NoError)
                response.body = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
            else
                response.body = QJsonValue(QString::fromUtf8(bytes));
        }
        // The order matters: an aborted reply also carries a Qt error, and so does a 404, so the
        // transport case comes last and holds what the first two did not explain.
        if (timedOut) {
            response.error = ApiHttpSeamError {ApiHttpSeamError::Kind::timeout, 0, {}};
        } else if (response.statusCode >= 400) {
            response.error = ApiHttpSeamError {ApiHttpSeamError::Kind::status, response.statusCode, {}};
        } else if (raw->error() != QNetworkReply::NoError) {
            // The enum's key, since Qt's own error text can quote the URL; a value without a key
            // is given as its number.
            const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(raw->error());
            response.error = ApiHttpSeamError {ApiHttpSeamError::Kind::transport, response.statusCode,
                                           name ? QString::fromLatin1(name) : QString::number(raw->error())};
        }
        co_return response;
    }

    QString m_baseUrl;
    std::chrono::milliseconds m_timeout;
    // Replies are children of the manager, so a caller must keep the client alive until its
    // requests have finished.
    QNetworkAccessManager m_network;
};

} // namespace

QString ApiHttpSeamError::toString() const
{
    switch (kind) {
    case Kind::timeout: return u"request timed out"_s;
    case Kind::status: return u"HTTP status "_s + QString::number(statusCode);
    case Kind::transport: break;
    }
    return u"network error "_s + detail;
}

std::shared_ptr<ApiHttpSeam> ApiHttpSeam::shared()
{
    std::shared_ptr<ApiHttpSeam> &client = sharedSlot();
    if (!client)
        client = create(AppConstant::getBaseUrl());
    return client;
}

void ApiHttpSeam::resetShared()
{
    // Callers that still hold the old client keep it; the next shared() makes a new one.
    sharedSlot().reset();
}

std::shared_ptr<ApiHttpSeam> ApiHttpSeam::create(QString baseUrl, std::chrono::milliseconds timeout)
{
    return std::make_shared<PlainApiHttp>(std::move(baseUrl), timeout);
}

bool ApiHttpSeam::isApiSuccess(const std::optional<QString> &resCode)
{
    if (!resCode)
        return false;
    // " ok " passes; "201" does not.
    const QString code = resCode->trimmed().toUpper();
    return code == u"OK"_s || code == u"200"_s;
}

} // namespace nolk
