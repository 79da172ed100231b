#pragma once

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <optional>

namespace nolk::test {

class FakeGateway;
struct FakeResponse;

// One OAuth app session the service handed out.
struct FakeConnectorSession {
    QString id;
    QString provider; // the path segment as the client sent it, decoded
    QString app;
    QString returnUri;
    // Poll answers in order; the last repeats. Empty: {"status": "pending"}.
    QList<QJsonObject> statuses;
    int polls = 0;
};

// The connector service beside the gateway (plain JSON, no envelope): the
// catalogue, OAuth app sessions and their status polls, disconnects, and in
// the demo an authorisation page on the gateway itself.
class FakeConnectorService final {
public:
    static constexpr QStringView kAppsPath = u"/connector/v1/apps";
    static constexpr QStringView kOAuthPrefix = u"/connector/v1/oauth/";
    static constexpr QStringView kSessionsPrefix = u"/connector/v1/oauth/sessions/";
    static constexpr QStringView kConnectionsPrefix = u"/connector/v1/apps/";
    static constexpr QStringView kAuthorizePagePath = u"/connector/demo/authorize";
    static constexpr QStringView kAuthorizeDecisionPath = u"/connector/demo/authorize/decide";

    static std::shared_ptr<FakeConnectorService> install(FakeGateway &gateway, QJsonArray apps = {});

    QJsonArray &apps() { return m_apps; }
    // The catalogue answers this instead of its apps while set.
    void answerCatalogueWith(std::optional<FakeResponse> response);
    // A new session's answer instead of {connect_session_id, authorization_url} while set.
    void answerSessionsWith(std::optional<QJsonObject> body);
    // Every session created from now on is polled through these answers.
    void scriptStatuses(QList<QJsonObject> statuses) { m_nextStatuses = std::move(statuses); }
    // Status polls answer a server error while set.
    void failPolls(bool fail) { m_failPolls = fail; }

    const QList<FakeConnectorSession> &sessions() const { return m_sessions; }
    FakeConnectorSession *session(const QString &id);
    // (app code, account id) of each disconnect, decoded.
    const QList<std::pair<QString, QString>> &disconnects() const { return m_disconnects; }

private:
    FakeConnectorService() = default;
    static void route(FakeGateway &gateway, const std::shared_ptr<FakeConnectorService> &service);
    static void routeAuthorizePage(FakeGateway &gateway, const std::shared_ptr<FakeConnectorService> &service);

    QJsonArray m_apps;
    std::shared_ptr<FakeResponse> m_catalogueAnswer;
    std::optional<QJsonObject> m_sessionAnswer;
    QList<QJsonObject> m_nextStatuses;
    bool m_failPolls = false;
    QList<FakeConnectorSession> m_sessions;
    QList<std::pair<QString, QString>> m_disconnects;
};

// A catalogue entry as the service sends it.
QJsonObject fakeConnectorApp(const QString &code, const QString &provider, const QString &displayName,
                             const QString &status = {}, const QString &accountId = {});
// The demo user's catalogue: apps in every state, their icons on the gateway.
QJsonArray fakeConnectorDemoApps();
void addConnectorDemoRoutes(FakeGateway &gateway);

} // namespace nolk::test
