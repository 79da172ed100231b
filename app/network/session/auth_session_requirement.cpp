/*
 * Judges, without keeping state, whether a path needs a user, whether headers carry one and
 * whether an answer says the session is gone. The interceptor asks the first two before a request
 * goes out and the last when an answer comes back. Bodies are brought to a JSON object first, and
 * one that cannot be counts as saying nothing about the session.
 */
#include "app/network/session/auth_session_requirement.h"

#include "app/network/http/api_http_json.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Gives nothing for null, numbers, arrays, broken JSON and text whose root is not an object.
std::optional<QJsonObject> decodedObject(const QJsonValue &body)
{
    if (body.isObject())
        return body.toObject();
    if (!body.isString())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

bool AuthSessionRequirement::requiresUserSession(const QString &path)
{
    const qsizetype question = path.indexOf(u'?');
    // Text in the query must not decide: "/pellax-x/list?from=/pellax-account/auth/" is judged as
    // "/pellax-x/list" and still needs a user.
    const QString judged = question < 0 ? path : path.left(question);
    // Tested first because these paths can also match the general prefix below. "tokens" has no
    // closing slash, so longer names that begin with it are exempt too.
    if (judged.contains(u"/pellax-account/mobile-captchas"_s) || judged.contains(u"/pellax-account/auth/"_s)
        || judged.contains(u"/pellax-account/tokens"_s))
        return false;
    return judged.startsWith(u"/pellax-"_s) || judged.contains(u"/grpc-central-provider/"_s);
}

QString AuthSessionRequirement::_readHeader(const ApiHttpHeaders &headers, QStringView name)
{
    return headers.valueIgnoringCase(name).value_or(QString()).trimmed();
}

bool AuthSessionRequirement::hasUserCredentials(const ApiHttpHeaders &headers)
{
    // An id without a token counts as no credentials, and so does a value of spaces alone.
    return !_readHeader(headers, u"x-user-id").isEmpty() && !_readHeader(headers, u"x-user-token").isEmpty();
}

bool isAuthenticationRequiredResponse(const QJsonValue &body)
{
    const std::optional<QJsonObject> object = decodedObject(body);
    if (!object)
        return false;
    const QJsonValue code = object->value(u"resCode"_s);
    if (code.isString() && code.toString() == u"NOT_LOGIN"_s)
        return true;
    const QJsonValue error = object->value(u"error"_s);
    // A missing or non-string code turns into an empty string here and does not match.
    return error.isObject() && error.toObject().value(u"code"_s).toString() == u"AUTHENTICATION_REQUIRED"_s;
}

bool shouldHandleAuthenticationRequired(const ApiHttpResponse &response)
{
    if (!isAuthenticationRequiredResponse(response.data))
        return false;
    if (!response.request.options.flag(ApiHttpFlags::skipCommonHeaders.toString()))
        return true;
    for (const auto &[name, value] : response.request.options.headers.entries()) {
        const QString lower = name.toLower();
        if (lower == u"x-app-user-token"_s && !value.trimmed().isEmpty())
            return true;
        // Trimming turns "Bearer " with nothing after it into "Bearer", which fails this test, so
        // an empty token does not count.
        if (lower == u"authorization"_s && value.trimmed().startsWith(u"Bearer "_s))
            return true;
    }
    return false;
}

std::optional<QString> authenticationRequiredMessage(const QJsonValue &body)
{
    const std::optional<QJsonObject> object = decodedObject(body);
    if (!object)
        return std::nullopt;
    const QJsonValue error = object->value(u"error"_s);
    // An error object settles the source even when it has no message; resMessage is not consulted
    // then.
    const QJsonValue source = error.isObject() ? error.toObject().value(u"message"_s) : object->value(u"resMessage"_s);
    const QString text = jsonTextForm(source).value_or(QString()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace nolk
