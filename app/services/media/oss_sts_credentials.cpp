/*
 * Gets short-lived object-store credentials and pre-signed access addresses from the backend, and
 * converts the credentials into the form used for signing. fetch() answers from one cached entry
 * while that is fresh and belongs to the current base URL; otherwise it asks the backend, checks
 * the envelope and then the fields, and only after that replaces the entry. The presign path keeps
 * no state and accepts several answer shapes. Both report failure as an OssUploadError, built from
 * the HTTP error or from a plain text.
 */
#include "app/services/media/oss_sts_credentials.h"

#include "app/network/http/api_http_json.h"
#include "runtime/clock/clock.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QTimeZone>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

QString ossCredentialText(const QJsonObject &object, const QString &key)
{
    return jsonTextOrEmpty(object.value(key));
}

// The first value of `keys` whose text, trimmed, is not empty.
QString ossPresignFirstText(const QJsonObject &object, std::initializer_list<QStringView> keys)
{
    for (const QStringView key : keys) {
        const QString text = jsonTextOrEmpty(object.value(key)).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return {};
}

// Looks at the first element alone, because the callers take just that one: [{}, 5] passes, [] and
// ["x"] do not.
bool ossPresignIsObjectList(const QJsonValue &value)
{
    return value.isArray() && !value.toArray().isEmpty() && value.toArray().first().isObject();
}

} // namespace

// At exactly expireMs the credentials still count as valid. An expireMs of 0, which an unreadable
// expiration becomes, counts as expired.
bool OssAuth::isExpired() const
{
    return Clock::current().nowMs() > expireMs;
}

OssAuth OssStsCredentials::toAuth() const
{
    // Both expiry fields come from the same millisecond value, so text and number agree; 0 gives
    // "1970-01-01T00:00:00.000Z".
    return OssAuth {accessKeyId, accessKeySecret, stsToken,
                    QDateTime::fromMSecsSinceEpoch(expiration, Qt::UTC).toString(Qt::ISODateWithMs), expiration};
}

QString ossEndpointHost(const QString &endpoint)
{
    QString host = endpoint.trimmed();
    if (host.startsWith(u"https://"_s))
        host = host.mid(8);
    else if (host.startsWith(u"http://"_s))
        host = host.mid(7);
    // The scheme must be gone before this search, or its own "//" would be found first and
    // "https:" left as the host.
    const qsizetype slash = host.indexOf(u'/');
    return slash < 0 ? host : host.left(slash);
}

OssStsCredentialsService &OssStsCredentialsService::instance()
{
    // Created on first use and never deleted, so the reference stays valid until the process ends.
    static OssStsCredentialsService *const service = new OssStsCredentialsService;
    return *service;
}

void OssStsCredentialsService::clear()
{
    m_cached.reset();
    m_cachedBaseUrl.clear();
}

// " 1700 " gives 1700, 1700.9 gives 1700 and the text "12.5" gives 0. A result of 0 keeps fetch()
// from ever reusing the entry.
qint64 OssStsCredentialsService::_parseExpiration(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        return std::isfinite(number) ? qint64(std::trunc(number)) : 0;
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        return ok ? parsed : 0;
    }
    return 0;
}

QCoro::Task<Result<OssStsCredentials, OssUploadError>> OssStsCredentialsService::fetch(bool forceRefresh)
{
    static bool resetPending = false;
    TestHooks::onResetOnce(resetPending, [] {
        instance().clear();
        instance().m_requests = 0;
    });
    // The old entry goes before the request, so a forced refresh that fails leaves nothing cached.
    if (forceRefresh)
        clear();
    // Read once, before the wait, and stored with the answer: if the base URL changes meanwhile,
    // the entry does not match at the next call.
    const QString baseUrl = ApiHttpManager::instance().config().baseUrl;
    // With an expiration of 1000000 the entry is reused at 939999 but no longer at 940000.
    if (m_cached && m_cachedBaseUrl == baseUrl && Clock::current().nowMs() + kReuseMarginMs < m_cached->expiration) {
        // A local: GCC 12 loses a co_return operand converted straight from a member.
        OssStsCredentials cached = *m_cached;
        co_return cached;
    }
    // Counts requests started, failed ones included; answers from the cache do not get here.
    ++m_requests;
    QCoro::Task<ApiHttpResult> request = ApiHttpJson::get(kPath.toString());
    ApiHttpResult result = co_await std::move(request);
    if (!result.isSuccess())
        co_return OssUploadError::fromHttp(result.error());
    const QJsonObject envelope = ApiHttpJson::asMap(result.value());
    // Exactly "OK" here: this endpoint's "200" is no success.
    if (!isApiSuccessExactly(envelope.value(u"resCode"_s))) {
        const QString message = ossCredentialText(envelope, u"resMessage"_s);
        const std::optional<QString> code = jsonTextForm(envelope.value(u"resCode"_s));
        // Gives "E1: denied" for code E1 with a message, and just "E1" when the message is empty.
        co_return OssUploadError::plain(code.value_or(u"UNKNOWN"_s)
                                        + (message.isEmpty() ? QString() : u": "_s + message));
    }
    const QJsonValue content = envelope.value(u"resContent"_s);
    QJsonObject item;
    if (content.isObject())
        item = content.toObject();
    else if (ossPresignIsObjectList(content))
        item = content.toArray().first().toObject();
    else
        co_return OssUploadError::plain(u"sts_invalid_resContent"_s);
    OssStsCredentials credentials {
        ossCredentialText(item, u"accessKeyId"_s), ossCredentialText(item, u"accessKeySecret"_s),
        ossCredentialText(item, u"stsToken"_s),    _parseExpiration(item.value(u"expiration"_s)),
        ossCredentialText(item, u"bucket"_s),      ossCredentialText(item, u"endpoint"_s),
    };
    // The expiration is not required here: with 0 the credentials are still returned, and the next
    // call asks the backend again.
    if (credentials.accessKeyId.isEmpty() || credentials.accessKeySecret.isEmpty() || credentials.stsToken.isEmpty()
        || credentials.bucket.isEmpty() || credentials.endpoint.isEmpty())
        co_return OssUploadError::plain(u"sts_incomplete_fields"_s);
    // Stored only after all checks, so a rejected answer never enters the cache.
    m_cached = credentials;
    m_cachedBaseUrl = baseUrl;
    co_return credentials;
}

QCoro::Task<Result<OssSignedUrlItem, OssUploadError>> OssSignedUrlService::fetchForOssUrl(QString ossUrl,
                                                                                          std::optional<QString> style)
{
    const QString trimmed = ossUrl.trimmed();
    if (trimmed.isEmpty())
        co_return OssUploadError::plain(u"presigned_access_empty_oss_url"_s);
    QJsonObject body {{u"ossUrl"_s, trimmed}};
    // A blank style is left out of the body, the same as none given.
    if (style && !style->trimmed().isEmpty())
        body.insert(u"style"_s, style->trimmed());
    QCoro::Task<ApiHttpResult> request = ApiHttpJson::post(kPath.toString(), {.data = QJsonValue(body)});
    ApiHttpResult result = co_await std::move(request);
    if (!result.isSuccess())
        co_return OssUploadError::fromHttp(result.error());
    const QJsonObject envelope = ApiHttpJson::asMap(result.value());
    if (!ApiHttpJson::isOk(envelope)) {
        const QString message = jsonTextOrEmpty(envelope.value(u"resMessage"_s));
        const std::optional<QString> code = jsonTextForm(envelope.value(u"resCode"_s));
        co_return OssUploadError::plain(code.value_or(u"UNKNOWN"_s)
                                        + (message.isEmpty() ? QString() : u": "_s + message));
    }
    const QJsonValue resObject = envelope.value(u"resObject"_s);
    const QJsonValue resContent = envelope.value(u"resContent"_s);
    // Starts from the envelope itself, so an address at the top level is found when neither field
    // matches below. resObject wins over resContent.
    QJsonObject item = envelope;
    if (resObject.isObject())
        item = resObject.toObject();
    else if (ossPresignIsObjectList(resObject))
        item = resObject.toArray().first().toObject();
    else if (resContent.isObject())
        item = resContent.toObject();
    OssSignedUrlItem signedUrl;
    // The order is the preference: a blank "signedUrl" falls through to "url", then to
    // "accessUrl".
    signedUrl.url = ossPresignFirstText(item, {u"signedUrl", u"url", u"accessUrl"});
    const QString thumb = ossPresignFirstText(item, {u"resizeUrl", u"thumbnail", u"thumbUrl"});
    // Stays unset instead of empty, so having a value means there is a thumbnail address.
    if (!thumb.isEmpty())
        signedUrl.thumbUrl = thumb;
    if (signedUrl.url.isEmpty())
        co_return OssUploadError::plain(u"presigned_access_empty_result"_s);
    co_return signedUrl;
}

} // namespace nolk
