#pragma once

#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <functional>
#include <memory>

namespace nolk::test {

class FakeGateway;

struct FakeAccountUser {
    QString userId = QStringLiteral("u-1001");
    QString userToken = QStringLiteral("tok-demo-1001");
    QString userNickname = QStringLiteral("Demo");
    int platformType = 5;
    int businessType = 1;

    // The session JSON every login answers.
    QJsonObject sessionJson() const;
};

struct FakeAccountOptions {
    FakeAccountUser user;
    QString smsCode = QStringLiteral("123456");
    QString googleIdToken = QStringLiteral("google-id-token");
    QString appleIdentityToken = QStringLiteral("apple-identity-token");
    // Status polls that answer "pending" before "success" (e-mail link, web sign-in).
    int pendingPolls = 1;
    // The demo's way instead: a web or e-mail sign-in stays pending until it is
    // approved on the gateway's own sign-in page (the authUrl it hands out) or
    // by opening its e-mail link.
    bool approveOnGatewayPages = false;
    // With approveOnGatewayPages: told the address and link of every e-mail sign-in link sent.
    std::function<void(const QString &email, const QUrl &link)> onMagicLinkSent;
};

// The account service under /pellax-account, with the state a sign-in needs:
// SMS code, token check and sign-out, Google and Apple tokens, e-mail link and
// web sign-in with their status polls.
class FakeAccountService final {
public:
    // Routes every account endpoint on `gateway`; the routes share this state.
    static std::shared_ptr<FakeAccountService> install(FakeGateway &gateway, FakeAccountOptions options = {});

    const FakeAccountOptions &options() const { return m_options; }
    // The server forgets every token: the next check answers TOKEN_INVALID.
    void revokeAllTokens() { m_validTokens.clear(); }
    void acceptToken(const QString &token) { m_validTokens.append(token); }
    const QStringList &validTokens() const { return m_validTokens; }
    int logoutCount() const { return m_logouts; }

    // The gateway's sign-in page and the approval it posts to (approveOnGatewayPages).
    static const QString signInPagePath;
    static const QString approvePath;

private:
    explicit FakeAccountService(FakeAccountOptions options);
    static void route(FakeGateway &gateway, const std::shared_ptr<FakeAccountService> &service);
    QString startLogin(const QString &kind);
    QJsonObject pollStatus(const QString &kind, const QString &loginToken);
    static void routeApprovalPages(FakeGateway &gateway, const std::shared_ptr<FakeAccountService> &service);
    QUrl approvalUrl(const QString &path, const QString &loginToken) const;

    FakeAccountOptions m_options;
    QStringList m_validTokens;
    QHash<QString, int> m_pendingLogins; // login token -> polls still pending
    QHash<QString, QString> m_loginKinds;
    QSet<QString> m_approvedLogins;
    FakeGateway *m_gateway = nullptr;
    int m_nextLogin = 1;
    int m_logouts = 0;
};

} // namespace nolk::test
