/*
 * Turns requests, answers and errors into one-line debug summaries and tells the reachability
 * monitor when a backend has answered. The three chain hooks first ask tracing(), so no summary
 * text is built when it is off, and then hand the message on unchanged. Addresses go through
 * loggedUri, while JSON bodies go through _encodeLogJson, which shrinks and redacts the value tree
 * before it is serialised. The only state held here is the test override behind tracing().
 */
#include "app/network/chain/api_http_log_interceptor.h"

#include "app/network/http/api_http_json.h"
#include "app/network/reachability/network_reachability.h"
#include "runtime/log/log.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QUrlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kApiHttpTag = u"ApiHttp";

// The session token of login answers, the account service's sign-in values
// (phone number, SMS code, web sign-in token and the sign-in address that
// carries it, Google and Apple tokens), passwords, the storage credentials
// and the connector service's authorisation pages (their OAuth state).
constexpr QStringView kSecretKeys[]
    = {u"userToken",     u"userMobile",        u"mobileCaptcha", u"loginToken",      u"authUrl",
       u"idToken",       u"identityToken",     u"password",      u"accessKeySecret", u"stsToken",
       u"securityToken", u"authorization_url", u"authorize_url", u"auth_url"};

// A pre-signed link keeps its address in a summary, never its signature.
QString logTextWithoutSignature(const QString &text)
{
    const qsizetype query = text.indexOf(u'?');
    if (query < 0)
        return text;
    // Only the part from the question mark on is searched, so a path that merely contains the word
    // "signature" is left whole.
    const QStringView rest = QStringView(text).mid(query);
    const bool signedLink = rest.contains(u"signature", Qt::CaseInsensitive)
        || rest.contains(u"security-token", Qt::CaseInsensitive)
        || rest.contains(u"x-oss-credential", Qt::CaseInsensitive);
    // The whole query goes, not just the matching parameter, because the other parameters of a
    // signed link belong to the credential too.
    return signedLink ? text.left(query) + u"?<redacted>"_s : text;
}

constexpr QStringView kSecretHeaders[]
    = {u"x-user-token", u"x-app-user-token", u"authorization", u"proxy-authorization", u"cookie"};

// Empty means that no test has chosen, and tracing() then falls back to the build's own setting.
// Keeping the value inside a function creates it on first use, whatever order the globals are
// initialised in.
std::optional<bool> &traceOverride()
{
    static std::optional<bool> trace;
    return trace;
}

QString bytesMarker(qsizetype length)
{
    return u"<bytes len="_s + QString::number(length) + u'>';
}

} // namespace

bool LogInterceptor::tracing()
{
    return traceOverride().value_or(kBuildsSummaries);
}

void LogInterceptor::setTraceForTesting(bool on)
{
    static bool undoPending = false;
    // The hook empties the override instead of setting it to false, so that after a reset the
    // build default applies again.
    TestHooks::onResetOnce(undoPending, [] { traceOverride().reset(); });
    traceOverride() = on;
}

// Compares whole names, ignoring letter case: "USERTOKEN" matches, but "userToken2" does not. A
// new secret field therefore needs its own entry in kSecretKeys.
bool LogInterceptor::isSecretKey(const QString &key)
{
    return std::any_of(std::begin(kSecretKeys), std::end(kSecretKeys),
                       [&key](QStringView secret) { return key.compare(secret, Qt::CaseInsensitive) == 0; });
}

QString LogInterceptor::name() const
{
    return u"_LogInterceptor"_s;
}

bool LogInterceptor::isSecretHeader(const QString &name)
{
    const QString trimmed = name.trimmed();
    return std::any_of(std::begin(kSecretHeaders), std::end(kSecretHeaders),
                       [&trimmed](QStringView secret) { return trimmed.compare(secret, Qt::CaseInsensitive) == 0; });
}

QString LogInterceptor::redactedUri(const QUrl &uri)
{
    // Items are read and written back in encoded form, so that an encoded "&" or "=" inside a
    // value cannot split it into further parameters.
    QList<std::pair<QString, QString>> items = QUrlQuery(uri).queryItems(QUrl::FullyEncoded);
    bool redactedAny = false;
    for (auto &[key, value] : items) {
        // Judged by the decoded key: "user%54oken" is the same key to the server.
        if (isSecretKey(QUrl::fromPercentEncoding(key.toUtf8()))) {
            value = kRedacted.toString();
            redactedAny = true;
        }
    }
    // With nothing to hide, the address is printed as it came rather than rebuilt from its items.
    if (!redactedAny)
        return uri.toString();
    QUrlQuery redacted;
    redacted.setQueryItems(items);
    QUrl copy = uri;
    copy.setQuery(redacted);
    return copy.toString();
}

QString LogInterceptor::loggedUri(const ApiHttpRequest &request)
{
    const QUrl uri = request.uri();
    const QUrl asGiven(request.path);
    // Judged by the path the caller gave, not by request.uri(), which is what the summary prints.
    // A relative path such as "user/info" has no scheme and so takes the redactedUri route.
    const bool absolute = asGiven.isValid() && (asGiven.scheme() == u"http"_s || asGiven.scheme() == u"https"_s);
    if (!absolute || !uri.hasQuery())
        return redactedUri(uri);
    QList<std::pair<QString, QString>> items = QUrlQuery(uri).queryItems(QUrl::FullyEncoded);
    // Keys stay readable, so the log still shows which parameters were sent.
    for (auto &item : items)
        item.second = kRedacted.toString();
    QUrlQuery redacted;
    redacted.setQueryItems(items);
    QUrl copy = uri;
    copy.setQuery(redacted);
    return copy.toString();
}

// Cuts long text and notes how much is missing: 300 characters become the first 240 followed by
// "…(+60)". Text of exactly 240 characters is kept whole.
QString LogInterceptor::_clipLogString(const QString &text)
{
    if (text.size() <= kMaxStringLength)
        return text;
    return text.left(kMaxStringLength) + u"\u2026(+"_s + QString::number(text.size() - kMaxStringLength) + u')';
}

// Walks the value recursively, adding one to depth for each object or array entered. The root has
// depth 0, so values at depth 10 are still shown and those at depth 11 become "<max-depth>", which
// bounds the recursion on deeply nested bodies.
QJsonValue LogInterceptor::_summarizeLogValue(const QJsonValue &value, int depth)
{
    if (depth > kMaxDepth)
        return u"<max-depth>"_s;
    if (value.isObject()) {
        QJsonObject summary;
        const QJsonObject object = value.toObject();
        // The key is checked before descending, so an object or array under a secret key is
        // replaced as a whole and nothing inside it is visited.
        for (auto it = object.begin(); it != object.end(); ++it)
            summary.insert(it.key(),
                           isSecretKey(it.key()) ? QJsonValue(kRedacted.toString())
                                                 : _summarizeLogValue(it.value(), depth + 1));
        return summary;
    }
    if (!value.isArray())
        return value.isString() ? QJsonValue(_clipLogString(logTextWithoutSignature(value.toString()))) : value;
    const QJsonArray list = value.toArray();
    if (list.isEmpty())
        return QJsonArray();
    // Long numeric lists shrink to their size: nine numbers give "<9 numbers>". Eight numbers fall
    // through to the sampling below and give three values and "... +5 more".
    if (list.size() > 8
        && std::all_of(list.begin(), list.end(), [](const QJsonValue &item) { return item.isDouble(); }))
        return QString(u'<' + QString::number(list.size()) + u" numbers>"_s);
    QJsonArray summary;
    const qsizetype shown = std::min<qsizetype>(list.size(), 3);
    for (qsizetype i = 0; i < shown; ++i)
        summary.append(_summarizeLogValue(list.at(i), depth + 1));
    if (list.size() > 3)
        summary.append(QString(u"... +"_s + QString::number(list.size() - 3) + u" more"_s));
    return summary;
}

QString LogInterceptor::_encodeLogJson(const QJsonValue &value)
{
    const QJsonValue summary = _summarizeLogValue(value);
    if (summary.isObject())
        return QString::fromUtf8(QJsonDocument(summary.toObject()).toJson(QJsonDocument::Compact));
    if (summary.isArray())
        return QString::fromUtf8(QJsonDocument(summary.toArray()).toJson(QJsonDocument::Compact));
    // An array can end up here too: one with more than eight numbers has been summarised to a
    // string, which QJsonDocument cannot hold as a root.
    return _clipLogString(jsonTextForm(summary).value_or(u"null"_s));
}

// Picks the form by the type the body holds. Nothing is returned for an undefined JSON value or
// for a kind not handled here, and requestSummary then leaves out the body part. Raw bytes show
// only their length, for example "<bytes len=2048>".
std::optional<QString> LogInterceptor::_safeRequestBody(const ApiHttpData &body)
{
    if (const auto *json = std::get_if<QJsonValue>(&body)) {
        if (json->isObject() || json->isArray())
            return _encodeLogJson(*json);
        if (json->isUndefined())
            return std::nullopt;
        return jsonTextForm(*json).value_or(u"null"_s);
    }
    if (const auto *text = std::get_if<QString>(&body))
        return _clipLogString(*text);
    if (const auto *bytes = std::get_if<QByteArray>(&body))
        return bytesMarker(bytes->size());
    return std::nullopt;
}

std::optional<QString> LogInterceptor::_safeResponseBody(const ApiHttpResponse &response)
{
    // The response type is settled before the data is looked at, so a stream is only named and
    // binary content only measured. JSON and plain answers share the code below.
    switch (response.request.options.responseType) {
    case ApiHttpResponseType::stream: return u"<stream>"_s;
    case ApiHttpResponseType::bytes: return bytesMarker(response.rawBody.size());
    case ApiHttpResponseType::json:
    case ApiHttpResponseType::plain: break;
    }
    const QJsonValue &body = response.data;
    // Callers print "null" for this empty result, so a missing body and a JSON null look the same
    // in the log.
    if (body.isUndefined() || body.isNull())
        return std::nullopt;
    if (body.isObject() || body.isArray())
        return _encodeLogJson(body);
    return _clipLogString(jsonTextForm(body).value_or(QString()));
}

QString LogInterceptor::_formatDioError(const ApiHttpError &error)
{
    const QString head = error.describe();
    return error.cause.isEmpty() ? head : head + u" | "_s + error.cause;
}

// Joins method, address, headers and body into one line. Header names always appear, and only the
// values of credential headers are replaced.
QString LogInterceptor::requestSummary(const ApiHttpRequest &request)
{
    QStringList headers;
    for (const auto &[name, value] : request.options.headers.entries())
        headers.append(name + u": "_s + (isSecretHeader(name) ? kRedacted.toString() : value));
    QString summary
        = request.options.method + u' ' + loggedUri(request) + u" headers={"_s + headers.join(u", "_s) + u'}';
    if (const std::optional<QString> body = _safeRequestBody(request.data))
        summary += u" body="_s + *body;
    return summary;
}

QCoro::Task<ApiHttpRequestStep> LogInterceptor::onRequest(ApiHttpRequest request)
{
    // The summary is written before the request is moved into the next step, since it must not be
    // read after that.
    if (tracing())
        Log::debug(kApiHttpTag, u"--> "_s + requestSummary(request));
    co_return ApiHttpRequestStep::next(std::move(request));
}

QCoro::Task<ApiHttpResult> LogInterceptor::onResponse(ApiHttpResponse response)
{
    if (tracing()) {
        Log::debug(kApiHttpTag,
                   u"<-- "_s + QString::number(response.statusCode) + u' ' + loggedUri(response.request) + u" body="_s
                       + _safeResponseBody(response).value_or(u"null"_s));
    }
    // Stands outside the tracing check, because reachability needs this evidence in release builds
    // as well.
    NetworkReachability::reportHttpSuccessEvidence();
    co_return ApiHttpResult(std::move(response));
}

QCoro::Task<ApiHttpResult> LogInterceptor::onError(ApiHttpError error)
{
    if (tracing()) {
        QString line = u"<-- error "_s + loggedUri(error.request) + u": "_s + _formatDioError(error);
        // An error without a response, such as a refused connection, has no body to show, and the
        // optional must not be dereferenced then.
        if (error.response)
            line += u" body="_s + _safeResponseBody(*error.response).value_or(u"null"_s);
        Log::debug(kApiHttpTag, line);
    }
    // Any status means the backend answered; time-outs and refusals do not.
    if (error.response)
        NetworkReachability::reportHttpSuccessEvidence();
    // The error stays an error: logging neither recovers the request nor changes what later steps
    // receive.
    co_return ApiHttpResult(std::move(error));
}

} // namespace nolk
