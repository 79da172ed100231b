/*
 * Holds the logic behind the values a request is made of and ends in: header lookup, the final
 * URL, the error text and the streamed body. A byte stream is fed through append(), which signals
 * readyRead, and emptied with takeAvailable(); finish() closes it once and later bytes are
 * dropped. Cancelling works by signal on both the token and the stream: the object only announces
 * the wish, and whoever is connected must stop the transfer.
 */
#include "app/network/http/api_http_types.h"

#include <QtCore/QStringList>

using namespace Qt::StringLiterals;

namespace nolk {

ApiHttpHeaders::ApiHttpHeaders(std::initializer_list<Entry> entries)
{
    for (const Entry &entry : entries)
        set(entry.first, entry.second);
}

// The comparison is case-sensitive, so setting "Accept" and then "accept" leaves two entries, and
// valueIgnoringCase() finds the older one.
void ApiHttpHeaders::set(const QString &name, const QString &value)
{
    for (Entry &entry : m_entries) {
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    }
    m_entries.append({name, value});
}

void ApiHttpHeaders::remove(const QString &name)
{
    m_entries.removeIf([&](const Entry &entry) { return entry.first == name; });
}

std::optional<QString> ApiHttpHeaders::value(const QString &name) const
{
    for (const Entry &entry : m_entries) {
        if (entry.first == name)
            return entry.second;
    }
    return std::nullopt;
}

std::optional<QString> ApiHttpHeaders::valueIgnoringCase(QStringView name) const
{
    for (const Entry &entry : m_entries) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    }
    return std::nullopt;
}

QStringList ApiHttpHeaders::names() const
{
    QStringList result;
    result.reserve(m_entries.size());
    for (const Entry &entry : m_entries)
        result.append(entry.first);
    return result;
}

bool ApiHttpOptions::flag(const QString &name) const
{
    const auto it = extra.constFind(name);
    // The type check comes first because QVariant would convert: the text "true" or the number 1
    // would otherwise count as set.
    return it != extra.constEnd() && it->typeId() == QMetaType::Bool && it->toBool();
}

void ApiHttpCancelToken::cancel(const QString &reason)
{
    if (m_cancelled)
        return;
    // State and reason are stored before the signal, so a directly connected slot already sees
    // them; a second cancel keeps the first reason.
    m_cancelled = true;
    m_reason = reason;
    Q_EMIT cancelled();
}

QString ApiHttpRequest::pathWithoutQuery() const
{
    const qsizetype question = path.indexOf(u'?');
    return question < 0 ? path : path.left(question);
}

QUrl ApiHttpRequest::uri() const
{
    QUrl url;
    const QUrl asGiven(path);
    if (asGiven.isValid() && (asGiven.scheme() == u"http"_s || asGiven.scheme() == u"https"_s)) {
        url = asGiven;
    } else {
        QString base = baseUrl.toString(QUrl::FullyEncoded);
        // Exactly one slash joins the two: base "x/api//" and path "v1" give "x/api/v1".
        while (base.endsWith(u'/'))
            base.chop(1);
        const QString relative = path.startsWith(u'/') ? path : u'/' + path;
        url = QUrl(base + relative);
    }
    if (queryParameters.isEmpty())
        return url;
    // Every value fully percent-encoded: a "+" in a token must not become a blank.
    QString query = url.query(QUrl::FullyEncoded);
    // A query already in the path stays in front: "a?x=1" with y set to "p+q" ends in
    // "x=1&y=p%2Bq".
    for (const auto &[name, value] : queryParameters) {
        if (!query.isEmpty())
            query += u'&';
        query += QString::fromLatin1(QUrl::toPercentEncoding(name)) + u'='
            + QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    // StrictMode, because the pairs are encoded already and need no correcting.
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

QByteArray ApiHttpResponse::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QString apiHttpErrorKindName(ApiHttpErrorKind kind)
{
    switch (kind) {
    case ApiHttpErrorKind::connectionTimeout: return u"connectionTimeout"_s;
    case ApiHttpErrorKind::sendTimeout: return u"sendTimeout"_s;
    case ApiHttpErrorKind::receiveTimeout: return u"receiveTimeout"_s;
    case ApiHttpErrorKind::badCertificate: return u"badCertificate"_s;
    case ApiHttpErrorKind::badResponse: return u"badResponse"_s;
    case ApiHttpErrorKind::cancel: return u"cancel"_s;
    case ApiHttpErrorKind::connectionError: return u"connectionError"_s;
    case ApiHttpErrorKind::unknown: break;
    }
    return u"unknown"_s;
}

QString ApiHttpError::describe() const
{
    return message.isEmpty() ? apiHttpErrorKindName(kind) : message;
}

const ApiHttpResponse *anyResponseOf(const ApiHttpResult &result)
{
    if (result.isSuccess())
        return &result.value();
    // The pointer leads into the result itself and must not outlive it.
    return result.error().response ? &*result.error().response : nullptr;
}

QByteArray ApiHttpByteStream::takeAvailable()
{
    // Taking the bytes empties the buffer only; bytesReceived() goes on counting from the start of
    // the stream.
    return std::exchange(m_buffer, {});
}

void ApiHttpByteStream::cancel()
{
    if (!m_finished)
        Q_EMIT cancelRequested();
}

void ApiHttpByteStream::append(const QByteArray &bytes)
{
    if (m_finished || bytes.isEmpty())
        return;
    m_buffer += bytes;
    m_total += bytes.size();
    Q_EMIT readyRead();
}

QString SseIdleTimeoutException::toString() const
{
    return u"SseIdleTimeoutException: "_s + message;
}

QString describeStreamError(const ApiHttpStreamError &error)
{
    if (const auto *http = std::get_if<ApiHttpError>(&error))
        return http->describe();
    return std::get<SseIdleTimeoutException>(error).toString();
}

const ApiHttpError *ApiHttpByteStream::httpError() const
{
    return m_error ? std::get_if<ApiHttpError>(&*m_error) : nullptr;
}

const SseIdleTimeoutException *ApiHttpByteStream::idleTimeout() const
{
    return m_error ? std::get_if<SseIdleTimeoutException>(&*m_error) : nullptr;
}

void ApiHttpByteStream::finish(std::optional<ApiHttpStreamError> error)
{
    if (m_finished)
        return;
    // The flag and the error are set before the signal, so a slot of finished() reads the final
    // state, and a repeated finish() cannot replace the first error.
    m_finished = true;
    m_error = std::move(error);
    Q_EMIT finished();
}

} // namespace nolk
