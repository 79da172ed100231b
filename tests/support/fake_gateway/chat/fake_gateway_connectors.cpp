/*
 * Plays a connector service on the gateway: it lists apps, opens OAuth sessions, answers their
 * status polls and disconnects accounts. Creating a session returns the address of a consent page
 * served here too; the choice made there replaces the session's scripted statuses, and the next
 * poll reads the outcome. Consent and disconnect also edit the stored catalogue, so a later
 * listing shows the new state. The handlers share one service object and keep it alive by holding
 * a shared pointer to it. The demo setup adds a ready catalogue and an icon route for each of its
 * apps.
 */
#include "tests/support/fake_gateway/chat/fake_gateway_connectors.h"

#include "tests/support/fake_gateway/fake_gateway.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The path of a request target split into decoded segments, so that an
// encoded "/" stays inside its segment.
QStringList fakeConnectorSegments(const RecordedRequest &request)
{
    // Work starts from the raw target, with the query cut off, because the split has to see the
    // escapes before they are decoded.
    QByteArray path = request.target;
    const qsizetype question = path.indexOf('?');
    if (question >= 0)
        path.truncate(question);
    QStringList segments;
    // Splitting before decoding keeps the positions stable:
    // "/connector/v1/apps/slack/connections/a%2Fb" yields six segments, the last being "a/b".
    for (const QByteArray &raw : path.split('/'))
        segments.append(QUrl::fromPercentEncoding(raw));
    // The leading slash produces an empty first segment. Dropping it puts "connector" at index 0,
    // which the handlers' fixed indexes and sizes rely on. A trailing slash still counts as an
    // extra, empty segment.
    if (!segments.isEmpty() && segments.first().isEmpty())
        segments.removeFirst();
    return segments;
}

// Errors use the HTTP status and a plain error object, as this service has no envelope.
FakeResponse fakeConnectorError(int status, const QString &message)
{
    return FakeResponse::json(QJsonObject {{u"error"_s, QJsonObject {{u"message"_s, message}}}}, status);
}

// The title is escaped here, but the body is inserted as HTML, so a caller must escape the values
// it puts there.
FakeResponse fakeConnectorPage(const QString &title, const QString &body)
{
    const QString html = u"<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>"_s + title.toHtmlEscaped()
        + u"</title></head>\n<body style=\"font-family: sans-serif; max-width: 32em; margin: 4em auto\">\n<h1>"_s
        + title.toHtmlEscaped() + u"</h1>\n"_s + body + u"\n</body></html>\n"_s;
    return FakeResponse::raw(html.toUtf8(), "text/html; charset=utf-8");
}

// Icons the catalogue names by path are served from the host the client asked.
QJsonArray fakeConnectorAppsFor(const QJsonArray &apps, const RecordedRequest &request)
{
    // Using the request's Host header makes the icon links work for whatever address and port the
    // client used to get here.
    const QString origin = u"http://"_s + QString::fromLatin1(request.header("Host"));
    QJsonArray answered;
    for (const QJsonValue &value : apps) {
        // The edit is made on a copy, so the stored catalogue keeps its relative paths and the
        // next request can get another origin.
        QJsonObject app = value.toObject();
        const QString icon = app.value(u"icon_url"_s).toString();
        if (icon.startsWith(u'/'))
            app.insert(u"icon_url"_s, QString(origin + icon));
        // An entry that is not an object passes through unchanged; without this check toObject
        // would turn it into an empty object.
        answered.append(value.isObject() ? QJsonValue(app) : value);
    }
    return answered;
}

// A rounded square in the brand's colour with the brand's initial.
QByteArray fakeConnectorIconSvg(const QString &letter, const QString &colour)
{
    // The letter is escaped, while the colour goes into the attribute as given and must be a valid
    // SVG colour.
    return (u"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">"
            "<rect width=\"64\" height=\"64\" rx=\"14\" fill=\""_s
            + colour
            + u"\"/><text x=\"32\" y=\"43\" font-family=\"sans-serif\" font-size=\"30\" "
              "font-weight=\"bold\" fill=\"#ffffff\" text-anchor=\"middle\">"_s
            + letter.toHtmlEscaped() + u"</text></svg>"_s)
        .toUtf8();
}

} // namespace

// The icon address is a path derived from the code and gets its host when the catalogue is sent.
// Status and account id are left out of the entry when empty, not sent as empty strings.
QJsonObject fakeConnectorApp(const QString &code, const QString &provider, const QString &displayName,
                             const QString &status, const QString &accountId)
{
    QJsonObject app {{u"code"_s, code},
                     {u"provider"_s, provider},
                     {u"display_name"_s, displayName},
                     {u"description"_s, QString(displayName + u" for the assistant"_s)},
                     {u"icon_url"_s, QString(u"/connector/demo/icons/"_s + code + u".svg"_s)},
                     {u"permissions"_s,
                      QJsonArray {QJsonObject {{u"code"_s, u"read"_s},
                                               {u"display_name"_s, u"Read"_s},
                                               {u"description"_s, u"Read your items"_s},
                                               {u"access"_s, u"read"_s}}}},
                     {u"skills"_s,
                      QJsonArray {QJsonObject {{u"code"_s, QString(code + u".search"_s)},
                                               {u"display_name"_s, QString(u"Search "_s + displayName)},
                                               {u"description"_s, QString(u"Finds items in "_s + displayName)}}}}};
    if (!status.isEmpty())
        app.insert(u"status"_s, status);
    if (!accountId.isEmpty())
        app.insert(u"provider_account_id"_s, accountId);
    return app;
}

// The returned pointer is for scripting and inspection; a caller may drop it, because the
// registered handlers hold their own copies.
std::shared_ptr<FakeConnectorService> FakeConnectorService::install(FakeGateway &gateway, QJsonArray apps)
{
    std::shared_ptr<FakeConnectorService> service(new FakeConnectorService);
    service->m_apps = std::move(apps);
    route(gateway, service);
    routeAuthorizePage(gateway, service);
    return service;
}

void FakeConnectorService::answerCatalogueWith(std::optional<FakeResponse> response)
{
    // The header merely forward-declares FakeResponse, which a shared pointer member allows and a
    // std::optional member would not. Passing no value clears the override.
    m_catalogueAnswer = response ? std::make_shared<FakeResponse>(std::move(*response)) : nullptr;
}

void FakeConnectorService::answerSessionsWith(std::optional<QJsonObject> body)
{
    m_sessionAnswer = std::move(body);
}

// The pointer refers to an element of m_sessions and may dangle once another session is appended,
// so look it up again and don't keep it. An unknown id gives null.
FakeConnectorSession *FakeConnectorService::session(const QString &id)
{
    for (FakeConnectorSession &session : m_sessions) {
        if (session.id == id)
            return &session;
    }
    return nullptr;
}

void FakeConnectorService::route(FakeGateway &gateway, const std::shared_ptr<FakeConnectorService> &service)
{
    gateway.route("GET", kAppsPath.toString(), [service](const RecordedRequest &request) {
        const std::shared_ptr<FakeConnectorService> &self = service;
        if (!self)
            return fakeConnectorError(503, u"gone"_s);
        // The canned answer is returned as a copy and stays in force for later requests until it
        // is cleared.
        if (self->m_catalogueAnswer)
            return *self->m_catalogueAnswer;
        return FakeResponse::json(
            QJsonObject {{u"apps"_s, fakeConnectorAppsFor(self->m_apps, request)}, {u"tool_contract_version"_s, 3}});
    });
    // POST /connector/v1/oauth/{provider}/app-sessions
    gateway.routePrefix("POST", kOAuthPrefix.toString(), [service](const RecordedRequest &request) {
        const std::shared_ptr<FakeConnectorService> &self = service;
        const QStringList segments = fakeConnectorSegments(request);
        // The expected segments are connector, v1, oauth, the provider and app-sessions, so the
        // provider is at index 3.
        if (!self || segments.size() != 5 || segments.at(4) != u"app-sessions"_s)
            return fakeConnectorError(404, u"no such endpoint"_s);
        const QJsonObject body = request.json().object();
        // Sessions are numbered from cs-1 by the list's size, which stays unique because sessions
        // are appended and not removed. The statuses are copied, so scripting new ones later
        // leaves this session's answers alone.
        FakeConnectorSession session {.id = u"cs-"_s + QString::number(self->m_sessions.size() + 1),
                                      .provider = segments.at(3),
                                      .app = body.value(u"app"_s).toString(),
                                      .returnUri = body.value(u"return_uri"_s).toString(),
                                      .statuses = self->m_nextStatuses};
        // The session is stored before the canned answer is considered, so a test can still
        // inspect what the client sent when the answer is overridden.
        self->m_sessions.append(session);
        if (self->m_sessionAnswer)
            return FakeResponse::json(*self->m_sessionAnswer);
        // The consent page is addressed through the host the client used, and the session id in
        // its query is what links the page back to this session.
        QUrl page(u"http://"_s + QString::fromLatin1(request.header("Host")) + kAuthorizePagePath);
        page.setQuery(QUrlQuery {{u"connect_session_id"_s, session.id}});
        return FakeResponse::json(QJsonObject {{u"connect_session_id"_s, session.id},
                                               {u"authorization_url"_s, page.toString(QUrl::FullyEncoded)}});
    });
    // GET /connector/v1/oauth/sessions/{id}
    gateway.routePrefix("GET", kSessionsPrefix.toString(), [service](const RecordedRequest &request) {
        const std::shared_ptr<FakeConnectorService> &self = service;
        const QStringList segments = fakeConnectorSegments(request);
        // The id is the fifth segment, after connector, v1, oauth and sessions. A path of another
        // length is treated like an unknown session.
        FakeConnectorSession *session = self && segments.size() == 5 ? self->session(segments.at(4)) : nullptr;
        if (!session)
            return fakeConnectorError(404, u"session not found"_s);
        // An unknown session answers 404 even while polls are set to fail. A failed poll returns
        // before the counter moves, so it uses up none of the scripted statuses.
        if (self->m_failPolls)
            return fakeConnectorError(500, u"session store unavailable"_s);
        // With two statuses, polls 0, 1 and 2 read indexes 0, 1 and 1, so the last one repeats.
        // With none, the minimum of 0 and -1 is -1, which selects the pending answer below.
        const int index = std::min<int>(session->polls, int(session->statuses.size()) - 1);
        ++session->polls;
        // This is a copy, so adding the session id and app does not alter the script. Both
        // overwrite fields of the same name in a scripted status.
        QJsonObject status = index < 0 ? QJsonObject {{u"status"_s, u"pending"_s}} : session->statuses.at(index);
        status.insert(u"connect_session_id"_s, session->id);
        status.insert(u"app"_s, session->app);
        return FakeResponse::json(status);
    });
    // DELETE /connector/v1/apps/{code}/connections/{accountId}
    gateway.routePrefix("DELETE", kConnectionsPrefix.toString(), [service](const RecordedRequest &request) {
        const std::shared_ptr<FakeConnectorService> &self = service;
        const QStringList segments = fakeConnectorSegments(request);
        // Six segments are expected: connector, v1, apps, the code, connections and the account
        // id.
        if (!self || segments.size() != 6 || segments.at(4) != u"connections"_s)
            return fakeConnectorError(404, u"no such endpoint"_s);
        // The call is recorded before the catalogue is searched, so disconnecting an app that is
        // not listed is recorded as well and still answers ok.
        self->m_disconnects.append({segments.at(3), segments.at(5)});
        // The app code picks the entry; the account id is recorded but not compared. Since at()
        // hands out a value, the changed object has to be written back with replace.
        for (qsizetype i = 0; i < self->m_apps.size(); ++i) {
            QJsonObject app = self->m_apps.at(i).toObject();
            if (app.value(u"code"_s).toString() != segments.at(3))
                continue;
            app.insert(u"status"_s, u"disconnected"_s);
            app.remove(u"provider_account_id"_s);
            self->m_apps.replace(i, app);
        }
        return FakeResponse::json(QJsonObject {{u"ok"_s, true}});
    });
}

// What the provider's consent page does for a real service: the user decides
// in the browser, the app's next status poll reads the outcome.
void FakeConnectorService::routeAuthorizePage(FakeGateway &gateway,
                                              const std::shared_ptr<FakeConnectorService> &service)
{
    gateway.route("GET", kAuthorizePagePath.toString(), [service](const RecordedRequest &request) {
        const std::shared_ptr<FakeConnectorService> &self = service;
        const QString id = request.query.queryItemValue(u"connect_session_id"_s, QUrl::FullyDecoded);
        const FakeConnectorSession *session = self ? self->session(id) : nullptr;
        if (!session)
            return fakeConnectorPage(u"Authorization not found"_s, u"<p>Start it again in Nolk.</p>"_s);
        // Each choice is its own form, with the session id and the choice in the action's query,
        // so the decision handler needs no form body. The address is encoded as a URL first and
        // then escaped for HTML, which turns the "&" between the two parameters into "&amp;"
        // inside the attribute.
        QString forms;
        for (const auto &[choice, label] :
             {std::pair {u"all"_s, u"Allow every permission"_s},
              std::pair {u"some"_s, u"Allow only some permissions"_s}, std::pair {u"deny"_s, u"Deny"_s}}) {
            QUrl action(kAuthorizeDecisionPath.toString());
            action.setQuery(QUrlQuery {{u"connect_session_id"_s, id}, {u"choice"_s, choice}});
            forms += u"<form method=\"post\" action=\""_s + action.toString(QUrl::FullyEncoded).toHtmlEscaped()
                + u"\"><button type=\"submit\" id=\""_s + choice + u"\">"_s + label + u"</button></form>\n"_s;
        }
        return fakeConnectorPage(u"Connect "_s + session->app + u" to Nolk (demo)"_s, forms);
    });
    gateway.route("POST", kAuthorizeDecisionPath.toString(), [service](const RecordedRequest &request) {
        const std::shared_ptr<FakeConnectorService> &self = service;
        const QString id = request.query.queryItemValue(u"connect_session_id"_s, QUrl::FullyDecoded);
        const QString choice = request.query.queryItemValue(u"choice"_s);
        FakeConnectorSession *session = self ? self->session(id) : nullptr;
        if (!session)
            return fakeConnectorPage(u"Authorization not found"_s, u"<p>Start it again in Nolk.</p>"_s);
        const QString account = u"demo-"_s + session->app;
        // Stays empty on a denial, which leaves the catalogue entry as it was.
        QString appStatus;
        if (choice == u"all"_s) {
            // The decision replaces whatever was scripted for this session. As a single entry it
            // repeats, so later polls keep reading the same outcome.
            session->statuses = {QJsonObject {{u"status"_s, u"succeeded"_s}, {u"account_id"_s, account}}};
            appStatus = u"connected"_s;
        } else if (choice == u"some"_s) {
            // Partial consent fails the session, yet still names the account and asks for full
            // approval as the next action.
            session->statuses
                = {QJsonObject {{u"status"_s, u"failed"_s},
                                {u"account_id"_s, account},
                                {u"next_action"_s, QJsonObject {{u"type"_s, u"APPROVE_ALL_PERMISSIONS"_s}}}}};
            appStatus = u"partial"_s;
        } else {
            // Any choice other than "all" or "some", including a missing one, ends up here as a
            // denial.
            session->statuses = {QJsonObject {{u"status"_s, u"cancelled"_s}}};
        }
        // The counter restarts with the new script, so it then counts the polls answered since the
        // decision.
        session->polls = 0;
        // The status test in the loop condition skips the search on a denial. Otherwise the entry
        // gets the same account id that the poll reports, so the catalogue and the session agree.
        for (qsizetype i = 0; i < self->m_apps.size() && !appStatus.isEmpty(); ++i) {
            QJsonObject app = self->m_apps.at(i).toObject();
            if (app.value(u"code"_s).toString() != session->app)
                continue;
            app.insert(u"status"_s, appStatus);
            app.insert(u"provider_account_id"_s, account);
            self->m_apps.replace(i, app);
        }
        return fakeConnectorPage(u"Done"_s,
                                 u"<p>You can close this page and go back to Nolk: it picks the answer up on its "
                                 "next check.</p>"_s);
    });
}

// Apps given without a status are listed with no status key at all. A code added here also needs
// an entry in the icon list below, because its icon path is built from the code.
QJsonArray fakeConnectorDemoApps()
{
    return {fakeConnectorApp(u"gmail"_s, u"google"_s, u"Gmail"_s, u"connected"_s, u"demo@example.com"_s),
            fakeConnectorApp(u"google_calendar"_s, u"google"_s, u"Google Calendar"_s),
            fakeConnectorApp(u"notion"_s, u"notion"_s, u"Notion"_s, u"partial"_s, u"notion-demo"_s),
            fakeConnectorApp(u"slack"_s, u"slack"_s, u"Slack"_s, u"action_required"_s, u"slack-demo"_s),
            fakeConnectorApp(u"github"_s, u"github"_s, u"GitHub"_s),
            fakeConnectorApp(u"outlook"_s, u"microsoft"_s, u"Outlook"_s),
            fakeConnectorApp(u"feishu"_s, u"lark"_s, u"Feishu"_s)};
}

void addConnectorDemoRoutes(FakeGateway &gateway)
{
    FakeConnectorService::install(gateway, fakeConnectorDemoApps());
    // These codes must match the demo catalogue's, or an app's icon address would have no route
    // from this function.
    static const QList<std::pair<QString, QString>> kIcons {
        {u"gmail"_s, u"#EA4335"_s}, {u"google_calendar"_s, u"#4285F4"_s}, {u"notion"_s, u"#111111"_s},
        {u"slack"_s, u"#4A154B"_s}, {u"github"_s, u"#24292F"_s},          {u"outlook"_s, u"#0078D4"_s},
        {u"feishu"_s, u"#3370FF"_s}};
    for (const auto &[code, colour] : kIcons) {
        // The initial is the code's first letter in upper case. Gmail, Google Calendar and GitHub
        // all get "G", so the colour is what tells them apart.
        const QByteArray svg = fakeConnectorIconSvg(code.left(1).toUpper(), colour);
        gateway.route("GET", u"/connector/demo/icons/"_s + code + u".svg"_s, FakeResponse::raw(svg, "image/svg+xml"));
    }
}

} // namespace nolk::test
