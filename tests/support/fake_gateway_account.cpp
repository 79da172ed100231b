/*
 * Answers the sign-in endpoints of the account service from in-memory state. install() builds the
 * service and has route() register a handler for each path. Password-less sign-ins that finish in
 * one request go through the shared signIn lambda, while web and e-mail logins first get a token
 * from startLogin() and then finish in pollStatus(). Both ways add the user's token to
 * m_validTokens, which the GET /tokens check reads and DELETE /tokens empties.
 */
#include "tests/support/fake_gateway_account.h"

#include "tests/support/fake_gateway.h"

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

const QString kPrefix = u"/pellax-account"_s;

FakeResponse ok(const QJsonValue &content = QJsonValue::Null)
{
    return FakeResponse::envelope(content);
}

// A refusal travels inside the envelope, as a code and message beside null content.
FakeResponse refused(const QString &code, const QString &message)
{
    return FakeResponse::envelope(QJsonValue::Null, code, message);
}

} // namespace

QJsonObject FakeAccountUser::sessionJson() const
{
    return QJsonObject {
        {u"userId"_s, userId},
        {u"userToken"_s, userToken},
        {u"platformType"_s, platformType},
        {u"businessType"_s, businessType},
        {u"userNickname"_s, userNickname},
    };
}

FakeAccountService::FakeAccountService(FakeAccountOptions options)
    : m_options(std::move(options))
{
}

std::shared_ptr<FakeAccountService> FakeAccountService::install(FakeGateway &gateway, FakeAccountOptions options)
{
    std::shared_ptr<FakeAccountService> service(new FakeAccountService(std::move(options)));
    route(gateway, service);
    return service;
}

// The counter is shared by all kinds, so tokens stay distinct: a google login at 3 gives
// "google-login-3", and an apple login after it "apple-login-4".
QString FakeAccountService::startLogin(const QString &kind)
{
    const QString token = kind + u"-login-"_s + QString::number(m_nextLogin++);
    m_pendingLogins.insert(token, m_options.pendingPolls);
    m_loginKinds.insert(token, kind);
    return token;
}

QJsonObject FakeAccountService::pollStatus(const QString &kind, const QString &loginToken)
{
    // Unknown, already finished and wrong-kind tokens all get the same answer. A poll of the wrong
    // kind returns before the countdown, so it does not use up a pending poll.
    if (!m_pendingLogins.contains(loginToken) || m_loginKinds.value(loginToken) != kind)
        return QJsonObject {{u"status"_s, u"failed"_s}, {u"failureReason"_s, u"expired"_s}};
    // The reference points into m_pendingLogins and must not be used after the remove() below.
    // With pendingPolls at 1 the first poll says pending and lowers it to 0, and the second
    // succeeds.
    int &pending = m_pendingLogins[loginToken];
    if (pending > 0) {
        --pending;
        return QJsonObject {{u"status"_s, u"pending"_s}};
    }
    // Success is given once: with the entry gone, another poll of this token reports it as
    // expired.
    m_pendingLogins.remove(loginToken);
    m_validTokens.append(m_options.user.userToken);
    QJsonObject content = m_options.user.sessionJson();
    content.insert(u"status"_s, u"success"_s);
    return content;
}

// The handlers keep the service alive as long as the gateway routes to them.
void FakeAccountService::route(FakeGateway &gateway, const std::shared_ptr<FakeAccountService> &service)
{
    const auto signIn = [service]() {
        service->m_validTokens.append(service->m_options.user.userToken);
        return ok(service->m_options.user.sessionJson());
    };

    gateway.route("POST", kPrefix + u"/mobile-captchas"_s, [](const RecordedRequest &request) {
        const QJsonObject body = request.json().object();
        if (body.value(u"userMobile"_s).toString().isEmpty())
            return refused(u"ILLEGAL_ARGUMENT"_s, u"userMobile missing"_s);
        return ok();
    });
    // The captcha is read from the query string, not the body, and compared with the fixed smsCode
    // option; the mobile-captchas route stores nothing for it.
    gateway.route("POST", kPrefix + u"/tokens"_s, [service, signIn](const RecordedRequest &request) {
        if (request.query.queryItemValue(u"mobileCaptcha"_s) != service->m_options.smsCode)
            return refused(u"ILLEGAL_ARGUMENT"_s, u"验证码错误"_s);
        return signIn();
    });
    gateway.route("GET", kPrefix + u"/tokens"_s, [service](const RecordedRequest &request) {
        // The default decoding leaves some percent-encoded characters as they are, so a token
        // holding one would not match the stored text.
        const QString token = request.query.queryItemValue(u"userToken"_s, QUrl::FullyDecoded);
        if (request.query.queryItemValue(u"userId"_s) == service->m_options.user.userId
            && service->m_validTokens.contains(token))
            return ok();
        return refused(u"TOKEN_INVALID"_s, u"token invalid"_s);
    });
    // The request is not looked at: any call counts as a logout and drops every valid token,
    // however many sign-ins added them.
    gateway.route("DELETE", kPrefix + u"/tokens"_s, [service](const RecordedRequest &) {
        ++service->m_logouts;
        service->m_validTokens.clear();
        return ok();
    });
    gateway.route("POST", kPrefix + u"/auth/login/google"_s, [service, signIn](const RecordedRequest &request) {
        if (request.json().object().value(u"idToken"_s).toString() != service->m_options.googleIdToken)
            return refused(u"INVALID_GOOGLE_TOKEN"_s, u"invalid google token"_s);
        return signIn();
    });
    gateway.route("POST", kPrefix + u"/auth/login/apple"_s, [service, signIn](const RecordedRequest &request) {
        if (request.json().object().value(u"identityToken"_s).toString() != service->m_options.appleIdentityToken)
            return refused(u"INVALID_APPLE_TOKEN"_s, u"invalid apple token"_s);
        return signIn();
    });
    // The handlers capture kind by value because the loop variable refers to a list element that
    // is gone when a request arrives.
    for (const QString &kind : {u"google"_s, u"apple"_s}) {
        const QString start = kPrefix + u"/auth/"_s + kind + u"/web/start"_s;
        const QString status = kPrefix + u"/auth/"_s + kind + u"/web/status"_s;
        gateway.route("POST", start, [service, kind](const RecordedRequest &request) {
            const QString loginToken = service->startLogin(kind);
            const QString scheme = request.json().object().value(u"scheme"_s).toString();
            const QString authUrl
                = u"https://accounts.example.invalid/"_s + kind + u"?state="_s + loginToken + u"&redirect="_s + scheme;
            return ok(QJsonObject {{u"loginToken"_s, loginToken}, {u"authUrl"_s, authUrl}});
        });
        gateway.route("GET", status, [service, kind](const RecordedRequest &request) {
            // A failed login is still an ok envelope; the outcome is in the content's status
            // field.
            return ok(service->pollStatus(kind, request.query.queryItemValue(u"loginToken"_s)));
        });
    }
    gateway.route("POST", kPrefix + u"/auth/email/send-magic-link"_s, [service](const RecordedRequest &request) {
        if (!request.json().object().value(u"email"_s).toString().contains(u'@'))
            return refused(u"ILLEGAL_ARGUMENT"_s, u"invalid email"_s);
        // The kind has to equal the one the magic status route passes to pollStatus(), or each
        // poll would report failure.
        return ok(QJsonObject {{u"loginToken"_s, service->startLogin(u"magic"_s)}});
    });
    gateway.route("GET", kPrefix + u"/auth/magic/status"_s, [service](const RecordedRequest &request) {
        return ok(service->pollStatus(u"magic"_s, request.query.queryItemValue(u"loginToken"_s)));
    });
}

} // namespace nolk::test
