/*
 * Checks what request logging writes and which paths and answers concern a user session. Values
 * pass through clipping, list and depth limits and redaction by key name before they reach a log
 * line; the tests call these steps singly and then through requestSummary, which joins headers,
 * query and body. The session tests cover the choice of paths that need a signed-in user, the
 * headers that count as credentials, and the response bodies that mean the sign-in is missing or
 * has expired.
 */
#include "app/network/chain/api_http_log_interceptor.h"
#include "app/network/session/auth_session_requirement.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Builds 0 to count - 1, so the expected texts can name the items that survive.
QJsonArray numbers(int count)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(i);
    return list;
}

QString encoded(const QJsonValue &value)
{
    return LogInterceptor::_encodeLogJson(value);
}

TEST(RequestLogSummaryTest, StringsAreClippedAt240CodeUnits)
{
    // 240 is the last length kept whole. One more unit gives the first 240, an ellipsis and
    // "(+1)"; 300 units leave 60 uncounted in the text, hence "(+60)".
    EXPECT_EQ(LogInterceptor::_clipLogString(QString(240, u'a')), QString(240, u'a'));
    EXPECT_EQ(LogInterceptor::_clipLogString(QString(241, u'a')), QString(240, u'a') + u"\u2026(+1)"_s);
    EXPECT_EQ(LogInterceptor::_clipLogString(QString(300, u'b')), QString(240, u'b') + u"\u2026(+60)"_s);
}

TEST(RequestLogSummaryTest, ListsAndDepthAreBounded)
{
    // Lists keep their first three items and state how many are left out: 5 items give "+2 more",
    // 8 give "+5 more". From 9 on, a list of numbers alone shrinks to its count, while a mixed
    // list of 9 still shows three and "+6 more". In the last row userId comes first because
    // QJsonObject orders its keys.
    const struct {
        const char *name;
        QJsonValue value;
        QString expected;
    } cases[] = {
        {"5 numbers", numbers(5), uR"([0,1,2,"... +2 more"])"_s},
        {"8 numbers are not collapsed", numbers(8), uR"([0,1,2,"... +5 more"])"_s},
        {"9 numbers are", numbers(9), u"<9 numbers>"_s},
        {"a mixed list of 9",
         [] {
             QJsonArray list = numbers(8);
             list.append(u"x"_s);
             return QJsonValue(list);
         }(),
         uR"([0,1,2,"... +6 more"])"_s},
        {"three items", QJsonArray {1, u"a"_s, true}, uR"([1,"a",true])"_s},
        {"empty", QJsonArray {}, u"[]"_s},
        {"the user token", QJsonObject {{u"userToken"_s, u"t"_s}, {u"userId"_s, u"u"_s}},
         uR"({"userId":"u","userToken":"<redacted>"})"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(encoded(c.value), c.expected) << c.name;

    // Twelve levels of nesting are cut below level 10.
    QJsonValue nested = u"leaf"_s;
    for (int level = 0; level < 12; ++level)
        nested = QJsonObject {{u"k"_s, nested}};
    // The expected text is built from the inside out. The outermost object is level 0, so levels 0
    // to 10 make eleven wrappers, and the twelfth object, at level 11, is replaced together with
    // the leaf inside it.
    QString expected = uR"("<max-depth>")"_s;
    for (int level = 0; level < 11; ++level)
        expected = uR"({"k":)"_s + expected + u'}';
    EXPECT_EQ(encoded(nested), expected);
}

TEST(RequestLogSummaryTest, BodiesAndErrors)
{
    // Absent data gives no summary at all, bytes give their length, text is shown as it is and
    // JSON is encoded.
    EXPECT_EQ(LogInterceptor::_safeRequestBody(ApiHttpData {}), std::nullopt);
    EXPECT_EQ(LogInterceptor::_safeRequestBody(ApiHttpData {QByteArray(12, 'x')}), u"<bytes len=12>"_s);
    EXPECT_EQ(LogInterceptor::_safeRequestBody(ApiHttpData {u"hello"_s}), u"hello"_s);
    EXPECT_EQ(LogInterceptor::_safeRequestBody(ApiHttpData {QJsonValue(QJsonObject {{u"a"_s, 1}})}), uR"({"a":1})"_s);

    // The response type decides before the content does: a stream is named as such even though raw
    // bytes are present, and a bytes response shows its length.
    ApiHttpResponse streamed;
    streamed.request.options.responseType = ApiHttpResponseType::stream;
    streamed.rawBody = "data: x";
    EXPECT_EQ(LogInterceptor::_safeResponseBody(streamed), u"<stream>"_s);
    ApiHttpResponse bytes;
    bytes.request.options.responseType = ApiHttpResponseType::bytes;
    bytes.rawBody = "abc";
    EXPECT_EQ(LogInterceptor::_safeResponseBody(bytes), u"<bytes len=3>"_s);
    ApiHttpResponse empty;
    EXPECT_EQ(LogInterceptor::_safeResponseBody(empty), std::nullopt);

    // Without a message, the kind and the cause are joined with a bar. With a message, that text
    // stands alone.
    ApiHttpError withCause {.kind = ApiHttpErrorKind::connectionError, .message = {}, .cause = u"refused"_s};
    EXPECT_EQ(LogInterceptor::_formatDioError(withCause), u"connectionError | refused"_s);
    ApiHttpError withMessage {.kind = ApiHttpErrorKind::cancel, .message = u"Missing user session"_s};
    EXPECT_EQ(LogInterceptor::_formatDioError(withMessage), u"Missing user session"_s);

    // Redaction goes by key, so userId keeps its value. The placeholder's angle brackets are
    // percent-encoded as the rest of the query is, which is why it reads %3Credacted%3E in URLs
    // and <redacted> in bodies.
    EXPECT_EQ(LogInterceptor::redactedUri(QUrl(u"http://h/p?userId=1&userToken=abc%2Bdef"_s)),
              u"http://h/p?userId=1&userToken=%3Credacted%3E"_s);
    // Keys are judged decoded and regardless of letter case.
    const QString encodedKeys
        = LogInterceptor::redactedUri(QUrl(u"http://h/p?user%54oken=abc&USERMOBILE=138&page=2"_s));
    EXPECT_FALSE(encodedKeys.contains(u"abc"_s)) << encodedKeys.toStdString();
    EXPECT_FALSE(encodedKeys.contains(u"138"_s)) << encodedKeys.toStdString();
    EXPECT_TRUE(encodedKeys.endsWith(u"&page=2"_s)) << encodedKeys.toStdString();
}

TEST(RequestLogSummaryTest, AnotherServicesUrlKeepsNoQueryValue)
{
    // Another service's URL keeps none of its query values (keys, coordinates, signatures).
    ApiHttpRequest outside;
    // The absolute path takes precedence over baseUrl, so the request goes to another host. There
    // the key names no longer matter and both values are hidden.
    outside.baseUrl = QUrl(u"http://gw.example"_s);
    outside.path = u"https://map.example/v3/geocode/regeo"_s;
    outside.queryParameters = {{u"key"_s, u"k-123"_s}, {u"location"_s, u"116.397546,39.908734"_s}};
    EXPECT_EQ(LogInterceptor::loggedUri(outside),
              u"https://map.example/v3/geocode/regeo?key=%3Credacted%3E&location=%3Credacted%3E"_s);
    // A relative path belongs to the gateway, where redaction goes by key name again: page stays
    // and userToken is hidden.
    ApiHttpRequest onGateway = outside;
    onGateway.path = u"/pellax-chat/list"_s;
    onGateway.queryParameters = {{u"page"_s, u"2"_s}, {u"userToken"_s, u"t"_s}};
    EXPECT_EQ(LogInterceptor::loggedUri(onGateway),
              u"http://gw.example/pellax-chat/list?page=2&userToken=%3Credacted%3E"_s);
    // Without parameters the URL ends at the path, with no trailing question mark.
    onGateway.queryParameters.clear();
    EXPECT_EQ(LogInterceptor::loggedUri(onGateway), u"http://gw.example/pellax-chat/list"_s);
}

TEST(RequestLogSummaryTest, SignInSecretsAreRedactedInHeadersQueriesAndBodies)
{
    // The secrets share one recognisable value, so a single search finds a leak wherever it
    // occurs. The rows vary the place (header, query, body, nested object, list) and the letter
    // case of the key.
    const struct {
        const char *name;
        ApiHttpHeaders headers;
        ApiHttpQuery query;
        QJsonValue body;
    } cases[] = {
        {"a cookie", {{u"Cookie"_s, u"sid=s3cr3t"_s}}, {}, {}},
        {"a cookie in capitals", {{u"COOKIE"_s, u"s3cr3t"_s}}, {}, {}},
        {"proxy credentials", {{u"Proxy-Authorization"_s, u"Basic s3cr3t"_s}}, {}, {}},
        {"the user token header", {{u"x-user-token"_s, u"s3cr3t"_s}}, {}, {}},
        {"a bearer token", {{u"Authorization"_s, u"Bearer s3cr3t"_s}}, {}, {}},
        {"the app user token", {{u"X-App-User-Token"_s, u"s3cr3t"_s}}, {}, {}},
        {"phone and code in the query", {}, {{u"userMobile"_s, u"s3cr3t"_s}, {u"mobileCaptcha"_s, u"s3cr3t"_s}}, {}},
        {"a login token in the query", {}, {{u"loginToken"_s, u"s3cr3t"_s}}, {}},
        {"the user token in the query", {}, {{u"usertoken"_s, u"s3cr3t"_s}}, {}},
        {"a phone number in the body", {}, {}, QJsonObject {{u"userMobile"_s, u"s3cr3t"_s}}},
        {"a Google token", {}, {}, QJsonObject {{u"idToken"_s, u"s3cr3t"_s}}},
        {"an Apple token", {}, {}, QJsonObject {{u"identityToken"_s, u"s3cr3t"_s}}},
        {"a password", {}, {}, QJsonObject {{u"password"_s, u"s3cr3t"_s}}},
        {"a password in capitals", {}, {}, QJsonObject {{u"PASSWORD"_s, u"s3cr3t"_s}}},
        {"a nested session",
         {},
         {},
         QJsonObject {{u"resContent"_s, QJsonObject {{u"userToken"_s, u"s3cr3t"_s}, {u"loginToken"_s, u"s3cr3t"_s}}}}},
        {"in a list", {}, {}, QJsonArray {QJsonObject {{u"mobileCaptcha"_s, u"s3cr3t"_s}}}},
    };
    for (const auto &c : cases) {
        ApiHttpRequest request;
        request.baseUrl = QUrl(u"http://gw.example"_s);
        request.path = u"/pellax-account/tokens"_s;
        request.options.method = u"POST"_s;
        request.options.headers = c.headers;
        // The user id header and the platform type are harmless companions. They must survive, so
        // a summary that hid everything would fail as well.
        request.options.headers.set(u"x-user-id"_s, u"u-1"_s);
        request.queryParameters = c.query;
        request.queryParameters.append({u"platformType"_s, u"5"_s});
        // Rows without a body leave the data unset, so the request is summarised as one that
        // carries none.
        if (!c.body.isNull())
            request.data = c.body;
        const QString summary = LogInterceptor::requestSummary(request);
        EXPECT_FALSE(summary.contains(u"s3cr3t"_s)) << c.name << ": " << summary.toStdString();
        // Two spellings are accepted because the placeholder is percent-encoded in a query and
        // plain in headers and bodies.
        EXPECT_TRUE(summary.contains(u"<redacted>"_s) || summary.contains(u"%3Credacted%3E"_s))
            << c.name << ": " << summary.toStdString();
        EXPECT_TRUE(summary.contains(u"x-user-id: u-1"_s)) << c.name;
        EXPECT_TRUE(summary.contains(u"platformType=5"_s)) << c.name;

        ApiHttpResponse response;
        response.request = request;
        response.data = c.body;
        // The same body is run through the response side too. A response with nothing to show may
        // give no summary, and such rows are skipped here.
        if (const std::optional<QString> body = LogInterceptor::_safeResponseBody(response)) {
            EXPECT_FALSE(body->contains(u"s3cr3t"_s)) << c.name << ": " << body->toStdString();
        }
    }
}

TEST(AuthSessionRequirementTest, SessionPaths)
{
    // The path itself decides, not the query: a list request with an account path in its next
    // parameter still needs a session. For the absolute URLs the two prefixes differ:
    // grpc-central-provider needs a session there, while pellax-chat does so just as a relative
    // path.
    const struct {
        QString path;
        bool needsSession;
    } cases[] = {
        {u"/pellax-account/tokens?userId=1"_s, false},
        {u"/pellax-account/auth/magic/status"_s, false},
        {u"/pellax-account/mobile-captchas"_s, false},
        {u"/pellax-management/list?next=/pellax-account/auth/x"_s, true},
        {u"/grpc-central-provider/api/sse/subscribe"_s, true},
        {u"/pellax-chat/send"_s, true},
        {u"https://gw.example/grpc-central-provider/x"_s, true},
        {u"https://gw.example/pellax-chat/x"_s, false},
        {u"/health"_s, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AuthSessionRequirement::requiresUserSession(c.path), c.needsSession) << c.path.toStdString();

    // Header names match regardless of letter case, and an id made of blanks does not count as a
    // credential.
    EXPECT_TRUE(AuthSessionRequirement::hasUserCredentials({{u"X-User-Id"_s, u" u "_s}, {u"x-user-token"_s, u"t"_s}}));
    EXPECT_FALSE(AuthSessionRequirement::hasUserCredentials({{u"x-user-id"_s, u"   "_s}, {u"x-user-token"_s, u"t"_s}}));
}

TEST(AuthSessionRequirementTest, AuthenticationRequiredBodies)
{
    // Two shapes count: resCode with NOT_LOGIN, and error.code with AUTHENTICATION_REQUIRED. The
    // code is compared exactly, so lower case or a leading blank fails, whereas the message is
    // trimmed. Text is parsed as JSON first, and text that does not parse is simply no match.
    const struct {
        const char *name;
        QJsonValue body;
        bool required;
        std::optional<QString> message;
    } cases[] = {
        {"envelope", QJsonObject {{u"resCode"_s, u"NOT_LOGIN"_s}, {u"resMessage"_s, u" 请登录 "_s}}, true, u"请登录"_s},
        {"envelope as text", uR"({"resCode":"NOT_LOGIN"})"_s, true, std::nullopt},
        {"lower case", QJsonObject {{u"resCode"_s, u"not_login"_s}}, false, std::nullopt},
        {"blanks count", QJsonObject {{u"resCode"_s, u" NOT_LOGIN"_s}}, false, std::nullopt},
        {"gateway error",
         QJsonObject {
             {u"error"_s, QJsonObject {{u"code"_s, u"AUTHENTICATION_REQUIRED"_s}, {u"message"_s, u"expired"_s}}}},
         true, u"expired"_s},
        {"broken text", u"{not json"_s, false, std::nullopt},
        {"a list", QJsonArray {u"NOT_LOGIN"_s}, false, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isAuthenticationRequiredResponse(c.body), c.required) << c.name;
        // A missing message does not mean that no sign-in is required: the envelope given as text
        // is recognised and still has none.
        EXPECT_EQ(authenticationRequiredMessage(c.body), c.message) << c.name;
    }
}

} // namespace
} // namespace nolk::test
