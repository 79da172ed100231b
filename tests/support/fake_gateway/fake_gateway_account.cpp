/*
 * Plays the account backend on the fake gateway: its handlers share one service object that holds
 * the pending logins, the valid tokens and the sign-out count. SMS, Google and Apple token
 * sign-ins answer a session at once. Web and e-mail sign-ins first get a login token from
 * startLogin, then poll with it until pollStatus answers the session, once. Depending on the
 * options, such a login becomes ready after a number of polls or after approval on pages the
 * gateway serves itself.
 */
#include "tests/support/fake_gateway/fake_gateway_account.h"

#include "tests/support/fake_gateway/fake_gateway.h"

#include <QtCore/QUrlQuery>

#include <optional>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

const QString kPrefix = u"/pellax-account"_s;

FakeResponse ok(const QJsonValue &content = QJsonValue::Null)
{
    return FakeResponse::envelope(content);
}

// A refusal carries null content plus a code and message in the envelope; no separate HTTP status
// is passed, so clients have to look at the code.
FakeResponse refused(const QString &code, const QString &message)
{
    return FakeResponse::envelope(QJsonValue::Null, code, message);
}

// The title is escaped here, but the body goes in as markup, so callers must escape each value
// they put into it.
FakeResponse accountPage(const QString &title, const QString &body, int status = 200)
{
    const QString html = u"<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>"_s + title.toHtmlEscaped()
        + u"</title></head>\n<body style=\"font-family: sans-serif; max-width: 32em; margin: 4em auto\">\n<h1>"_s
        + title.toHtmlEscaped() + u"</h1>\n"_s + body + u"\n</body></html>\n"_s;
    return FakeResponse::raw(html.toUtf8(), "text/html; charset=utf-8", status);
}

QString accountProviderName(const QString &kind)
{
    if (kind == u"google"_s)
        return u"Google"_s;
    if (kind == u"apple"_s)
        return u"Apple"_s;
    // Any other kind lands here, including the "magic" kind that e-mail logins are started with.
    return u"e-mail link"_s;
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

const QString FakeAccountService::signInPagePath = u"/demo/sign-in"_s;
const QString FakeAccountService::approvePath = u"/demo/sign-in/approve"_s;

std::shared_ptr<FakeAccountService> FakeAccountService::install(FakeGateway &gateway, FakeAccountOptions options)
{
    std::shared_ptr<FakeAccountService> service(new FakeAccountService(std::move(options)));
    // approvalUrl dereferences this non-owning pointer, so it is set before any route can run, and
    // the gateway must outlive its use.
    service->m_gateway = &gateway;
    route(gateway, service);
    if (service->m_options.approveOnGatewayPages)
        routeApprovalPages(gateway, service);
    return service;
}

// Registers a login under a fresh token. One counter serves all kinds, so a Google login followed
// by an e-mail login gives "google-login-1" and "magic-login-2". Both maps get the same key, and
// pollStatus removes it from both.
QString FakeAccountService::startLogin(const QString &kind)
{
    const QString token = kind + u"-login-"_s + QString::number(m_nextLogin++);
    m_pendingLogins.insert(token, m_options.pendingPolls);
    m_loginKinds.insert(token, kind);
    return token;
}

// Answers one status poll and moves the login forward. With pendingPolls at 1 the first poll sees
// 1, lowers it to 0 and answers pending; the second sees 0 and answers the session; a third finds
// no entry and answers failed with reason expired.
QJsonObject FakeAccountService::pollStatus(const QString &kind, const QString &loginToken)
{
    // The kind must match too: a Google token polled on the Apple status path answers expired, and
    // the Google login stays untouched.
    if (!m_pendingLogins.contains(loginToken) || m_loginKinds.value(loginToken) != kind)
        return QJsonObject {{u"status"_s, u"failed"_s}, {u"failureReason"_s, u"expired"_s}};
    // This reference points into the hash, so it must not be used once the entry is removed below.
    int &pending = m_pendingLogins[loginToken];
    // In approval mode the poll count is ignored: the login waits for its token to appear in
    // m_approvedLogins, however many polls come.
    const bool waiting = m_options.approveOnGatewayPages ? !m_approvedLogins.contains(loginToken) : pending > 0;
    if (waiting) {
        if (!m_options.approveOnGatewayPages)
            --pending;
        return QJsonObject {{u"status"_s, u"pending"_s}};
    }
    // Dropping the token from all three containers makes success a one-time answer and lets the
    // approval pages treat the login as finished.
    m_pendingLogins.remove(loginToken);
    m_loginKinds.remove(loginToken);
    m_approvedLogins.remove(loginToken);
    // For a polled sign-in the user token is added only now, on the successful poll, not when the
    // login starts or is approved.
    m_validTokens.append(m_options.user.userToken);
    // The status sits flat beside the session fields, not in a nested object.
    QJsonObject content = m_options.user.sessionJson();
    content.insert(u"status"_s, u"success"_s);
    return content;
}

// The handlers keep the service alive as long as the gateway routes to them.
void FakeAccountService::route(FakeGateway &gateway, const std::shared_ptr<FakeAccountService> &service)
{
    // Shared by the sign-ins that need no polling. The token is recorded before the session is
    // answered, so an immediate token check accepts it.
    const auto signIn = [service]() {
        service->m_validTokens.append(service->m_options.user.userToken);
        return ok(service->m_options.user.sessionJson());
    };

    gateway.route("POST", kPrefix + u"/mobile-captchas"_s, [](const RecordedRequest &request) {
        const QJsonObject body = request.json().object();
        // A body that is not an object, an absent field and a number instead of a string all read
        // as an empty string here, and are refused alike.
        if (body.value(u"userMobile"_s).toString().isEmpty())
            return refused(u"ILLEGAL_ARGUMENT"_s, u"userMobile missing"_s);
        return ok();
    });
    gateway.route("POST", kPrefix + u"/tokens"_s, [service, signIn](const RecordedRequest &request) {
        // Only the code is compared. No state links this to the captcha request above, so a test
        // may sign in without asking for a code first.
        if (request.query.queryItemValue(u"mobileCaptcha"_s) != service->m_options.smsCode)
            return refused(u"ILLEGAL_ARGUMENT"_s, u"验证码错误"_s);
        return signIn();
    });
    gateway.route("GET", kPrefix + u"/tokens"_s, [service](const RecordedRequest &request) {
        // Full decoding turns percent-encoded characters back, so the value compares equal to the
        // plain token in m_validTokens.
        const QString token = request.query.queryItemValue(u"userToken"_s, QUrl::FullyDecoded);
        if (request.query.queryItemValue(u"userId"_s) == service->m_options.user.userId
            && service->m_validTokens.contains(token))
            return ok();
        return refused(u"TOKEN_INVALID"_s, u"token invalid"_s);
    });
    gateway.route("DELETE", kPrefix + u"/tokens"_s, [service](const RecordedRequest &) {
        // Each call counts and clears all tokens, whatever token the request names; a repeated
        // sign-out raises the count again.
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
    for (const QString &kind : {u"google"_s, u"apple"_s}) {
        const QString start = kPrefix + u"/auth/"_s + kind + u"/web/start"_s;
        const QString status = kPrefix + u"/auth/"_s + kind + u"/web/status"_s;
        // The kind is captured by value because the loop's list is gone by the time a request
        // arrives.
        gateway.route("POST", start, [service, kind](const RecordedRequest &request) {
            const QString loginToken = service->startLogin(kind);
            const QString scheme = request.json().object().value(u"scheme"_s).toString();
            // In approval mode the link opens the gateway's own sign-in page. Otherwise it points
            // to a host under the reserved .invalid domain, which never resolves, with the login
            // token as state and the scheme from the request as redirect.
            const QString authUrl = service->m_options.approveOnGatewayPages
                ? service->approvalUrl(signInPagePath, loginToken).toString()
                : u"https://accounts.example.invalid/"_s + kind + u"?state="_s + loginToken + u"&redirect="_s + scheme;
            return ok(QJsonObject {{u"loginToken"_s, loginToken}, {u"authUrl"_s, authUrl}});
        });
        gateway.route("GET", status, [service, kind](const RecordedRequest &request) {
            // Pending and failed polls also travel in a successful envelope; the outcome is in the
            // content's status field.
            return ok(service->pollStatus(kind, request.query.queryItemValue(u"loginToken"_s)));
        });
    }
    gateway.route("POST", kPrefix + u"/auth/email/send-magic-link"_s, [service](const RecordedRequest &request) {
        const QString email = request.json().object().value(u"email"_s).toString();
        if (!email.contains(u'@'))
            return refused(u"ILLEGAL_ARGUMENT"_s, u"invalid email"_s);
        // The kind given here must equal the one the magic status route passes to pollStatus, or
        // each poll would answer expired.
        const QString loginToken = service->startLogin(u"magic"_s);
        // Calling an empty std::function throws, so the callback is tested first. It runs before
        // the response is returned, when the login is already registered and its link can be
        // approved.
        if (service->m_options.approveOnGatewayPages && service->m_options.onMagicLinkSent)
            service->m_options.onMagicLinkSent(email, service->approvalUrl(approvePath, loginToken));
        return ok(QJsonObject {{u"loginToken"_s, loginToken}});
    });
    gateway.route("GET", kPrefix + u"/auth/magic/status"_s, [service](const RecordedRequest &request) {
        return ok(service->pollStatus(u"magic"_s, request.query.queryItemValue(u"loginToken"_s)));
    });
}

QUrl FakeAccountService::approvalUrl(const QString &path, const QString &loginToken) const
{
    QUrlQuery query;
    query.addQueryItem(u"loginToken"_s, loginToken);
    QUrl url = m_gateway->url(path);
    url.setQuery(query);
    return url;
}

// What the provider's and the mail's pages do for a real backend: the user
// approves in the browser, the app's next status poll picks the session up.
// Only login tokens this service handed out are shown or approved.
void FakeAccountService::routeApprovalPages(FakeGateway &gateway, const std::shared_ptr<FakeAccountService> &service)
{
    // Gives the login's kind, or nothing once a successful poll has removed it. A login that is
    // approved but not yet polled still counts as pending, so reloading a page or approving twice
    // works.
    const auto pendingKind = [service](const RecordedRequest &request) -> std::optional<QString> {
        const QString loginToken = request.query.queryItemValue(u"loginToken"_s, QUrl::FullyDecoded);
        if (!service->m_pendingLogins.contains(loginToken))
            return std::nullopt;
        return service->m_loginKinds.value(loginToken);
    };
    const auto unknown = [] {
        return accountPage(u"Sign-in not found"_s,
                           u"<p>This sign-in is unknown or already finished. Start it again in Nolk.</p>"_s, 404);
    };
    gateway.route("GET", signInPagePath, [service, pendingKind, unknown](const RecordedRequest &request) {
        const std::optional<QString> kind = pendingKind(request);
        if (!kind)
            return unknown();
        const QString loginToken = request.query.queryItemValue(u"loginToken"_s, QUrl::FullyDecoded);
        // The form has no input fields, so the login token travels in the action's query, where
        // the approve handler reads it. The URL is percent-encoded first and then HTML-escaped for
        // the attribute.
        const QString action = service->approvalUrl(approvePath, loginToken).toString(QUrl::FullyEncoded);
        const FakeAccountUser &user = service->m_options.user;
        return accountPage(u"Sign in to Nolk with "_s + accountProviderName(*kind) + u" (demo)"_s,
                           u"<p>The demo gateway signs you in as <b>"_s + user.userNickname.toHtmlEscaped()
                               + u"</b> ("_s + user.userId.toHtmlEscaped()
                               + u").</p>\n<form method=\"post\" action=\""_s + action.toHtmlEscaped()
                               + u"\"><button type=\"submit\" id=\"approve\">Approve sign-in</button></form>"_s);
    });
    const auto approve = [service, pendingKind, unknown](const RecordedRequest &request) {
        if (!pendingKind(request))
            return unknown();
        // Approval only marks the token; the session is issued by the next pollStatus call.
        service->m_approvedLogins.insert(request.query.queryItemValue(u"loginToken"_s, QUrl::FullyDecoded));
        return accountPage(
            u"Signed in"_s,
            u"<p>You can close this page and go back to Nolk: it finishes signing in on its next check.</p>"_s);
    };
    // The page posts; an e-mail link is opened with a plain GET.
    gateway.route("POST", approvePath, approve);
    gateway.route("GET", approvePath, approve);
}

} // namespace nolk::test
