/*
 * Feeds small JSON texts to the connector models' fromJson readers and checks the fields and
 * derived flags that come out. The readers are lenient about keys that are absent, blank or null,
 * falling back to other keys or to empty values, while a wrongly typed text makes a whole
 * catalogue fail. App cases go through parsedApp, which unwraps the Result; catalogue cases
 * inspect the Result itself, because failure is part of what they check. Session records are read
 * straight to a value, with no Result around them.
 */
#include "app/services/connector/connector_models.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// A text that does not parse yields an empty object, so a typo in a test's JSON shows up as
// missing keys and not as a parse error.
QJsonObject connectorJson(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

ConnectorApp parsedApp(const char *text)
{
    const Result<ConnectorApp, ConnectorApiException> app = ConnectorApp::fromJson(connectorJson(text));
    // The streamed message is evaluated only when the check fails, so error() is not called on a
    // Result that holds a value.
    EXPECT_TRUE(app) << app.error().message.toStdString();
    // After a failed parse the caller gets a default app, so the test runs on and reports its
    // remaining checks as well.
    return app ? app.value() : ConnectorApp {};
}

// Partial is the case to watch: it counts as connected, yet it is not fully connected and still
// needs authorization. Surrounding blanks and letter case do not matter, and an unknown, empty,
// null or missing status reads as disconnected.
TEST(ConnectorModelsTest, TheStatusTextGivesTheConnectionStatus)
{
    const struct {
        const char *json;
        ConnectorConnectionStatus status;
        bool connected;
    } cases[] = {
        {R"({"code": "a", "status": " Connected"})", ConnectorConnectionStatus::connected, true},
        {R"({"code": "a", "status": "PARTIAL"})", ConnectorConnectionStatus::partial, true},
        {R"({"code": "a", "status": "action_required"})", ConnectorConnectionStatus::actionRequired, false},
        {R"({"code": "a", "status": "pending"})", ConnectorConnectionStatus::disconnected, false},
        {R"({"code": "a", "status": ""})", ConnectorConnectionStatus::disconnected, false},
        {R"({"code": "a"})", ConnectorConnectionStatus::disconnected, false},
        {R"({"code": "a", "status": null})", ConnectorConnectionStatus::disconnected, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const ConnectorApp app = parsedApp(c.json);
        EXPECT_EQ(app.connectionStatus(), c.status);
        EXPECT_EQ(app.isConnected(), c.connected);
        EXPECT_EQ(app.isFullyConnected(), c.status == ConnectorConnectionStatus::connected);
        EXPECT_EQ(app.needsAuthorization(), c.status != ConnectorConnectionStatus::connected);
    }
}

TEST(ConnectorModelsTest, TheNestedConnectionStandsInForMissingTopLevelKeys)
{
    const ConnectorApp nested = parsedApp(
        R"({"code": " gmail ", "display_name": " Gmail ", "connection": {"status": "connected", "provider_account_id": 12345, "email": "me@example.com"}})");
    EXPECT_EQ(nested.code, u"gmail"_s);
    EXPECT_EQ(nested.displayName, u"Gmail"_s);
    EXPECT_EQ(nested.connectionStatus(), ConnectorConnectionStatus::connected);
    // The id arrives as the JSON number 12345 and is kept as text. An app's code gets no such
    // conversion: a number there fails the catalogue.
    EXPECT_EQ(nested.accountId, u"12345"_s);
    EXPECT_EQ(nested.accountLabel, u"me@example.com"_s);

    // Top-level keys win; a "null" text or blanks are skipped for the next candidate.
    const ConnectorApp skipped = parsedApp(
        R"({"code": "a", "status": "partial", "account_id": "NuLL", "providerAccountId": "   ", "accountLabel": "Work", "connection": {"status": "connected", "account_id": "nested", "label": "x"}})");
    EXPECT_EQ(skipped.connectionStatus(), ConnectorConnectionStatus::partial);
    // The fallback works per field, not for the record as a whole: the status comes from the top
    // level, while the account id, whose two top-level candidates are unusable, comes from the
    // connection.
    EXPECT_EQ(skipped.accountId, u"nested"_s);
    EXPECT_EQ(skipped.accountLabel, u"Work"_s);

    // A connection that is no object is not consulted.
    const ConnectorApp plain = parsedApp(R"({"code": "a", "connection": "connected"})");
    EXPECT_FALSE(plain.status);
    EXPECT_FALSE(plain.accountId);
    EXPECT_FALSE(plain.accountLabel);
}

TEST(ConnectorModelsTest, TheCatalogueKeepsUsableEntriesAndFailsOnAMistypedText)
{
    const Result<ConnectorAppsResponse, ConnectorApiException> catalogue
        = ConnectorAppsResponse::fromJson(connectorJson(R"({"tool_contract_version": "3", "apps": [
            {"code": "notion", "provider": "notion", "icon_url": " https://x/n.svg ",
             "permissions": [{"code": "read", "display_name": "Read", "access": "r"}, 7],
             "skills": [{"code": "search", "display_name": "Search", "description": "Finds"}, "x"]},
            {"provider": "google"},
            {"code": "   "},
            "not an app",
            {"code": "slack", "permissions": "none", "skills": {}}]})"));
    ASSERT_TRUE(catalogue);
    // Five entries go in and two come out, notion and slack. The entry without a code, the one
    // with a blank code and the bare string are dropped without failing the rest.
    ASSERT_EQ(catalogue.value().apps.size(), 2);
    const ConnectorApp &notion = catalogue.value().apps.at(0);
    EXPECT_EQ(notion.iconUrl, u"https://x/n.svg"_s);
    // The stray 7 in the list is skipped, and the description that the JSON leaves out becomes an
    // empty string.
    EXPECT_EQ(notion.permissions, (QList<ConnectorPermission> {{u"read"_s, u"Read"_s, QString(), u"r"_s}}));
    EXPECT_EQ(notion.skills, (QList<ConnectorSkill> {{u"search"_s, u"Search"_s, u"Finds"_s}}));
    // For slack, permissions is a string and skills an object; neither is an array, so both read
    // as empty lists and the app itself is kept.
    EXPECT_TRUE(catalogue.value().apps.at(1).permissions.isEmpty());
    EXPECT_TRUE(catalogue.value().apps.at(1).skills.isEmpty());

    // The same leniency holds one level up: apps that are an object, null or absent give a
    // successful, empty catalogue.
    for (const char *apps : {R"({"apps": {"code": "a"}})", R"({"apps": null})", R"({})"}) {
        const Result<ConnectorAppsResponse, ConnectorApiException> empty
            = ConnectorAppsResponse::fromJson(connectorJson(apps));
        ASSERT_TRUE(empty) << apps;
        EXPECT_TRUE(empty.value().apps.isEmpty()) << apps;
    }

    // A missing code only drops its entry, but a number or boolean where text belongs fails
    // everything, even when a good entry stands before it or the fault sits inside a nested skill.
    for (const char *apps :
         {R"({"apps": [{"code": "a"}, {"code": "b", "display_name": 5}]})", R"({"apps": [{"code": 1}]})",
          R"({"apps": [{"code": "a", "skills": [{"code": "s", "description": true}]}]})"}) {
        const Result<ConnectorAppsResponse, ConnectorApiException> failed
            = ConnectorAppsResponse::fromJson(connectorJson(apps));
        EXPECT_FALSE(failed) << apps;
    }
}

TEST(ConnectorModelsTest, CopiesSetTheStatusAndKeepTheAccountUnlessGiven)
{
    const ConnectorApp app = parsedApp(R"({"code": "a", "status": "disconnected", "account_id": "old"})");
    EXPECT_EQ(app.copyWithConnected(u"new"_s).accountId, u"new"_s);
    EXPECT_EQ(app.copyWithConnected(u"new"_s).connectionStatus(), ConnectorConnectionStatus::connected);
    // Passing no account id means "keep the old one", not "clear it"; only the status changes.
    EXPECT_EQ(app.copyWithPartial(std::nullopt).accountId, u"old"_s);
    EXPECT_EQ(app.copyWithPartial(std::nullopt).connectionStatus(), ConnectorConnectionStatus::partial);
    EXPECT_EQ(app.copyWith(u"action_required"_s).status, u"action_required"_s);
}

TEST(ConnectorModelsTest, SessionRecordsReadTheirFirstUsableKeys)
{
    const ConnectorOAuthSessionStart start = ConnectorOAuthSessionStart::fromJson(
        connectorJson(R"({"connect_session_id": " ", "session_id": null, "id": 42, "authorize_url": "https://p/a"})"));
    // The blank and the null candidate are passed over, and the numeric id 42 is taken as text.
    EXPECT_EQ(start.sessionId, u"42"_s);
    EXPECT_EQ(start.authorizationUrl, u"https://p/a"_s);
    EXPECT_TRUE(ConnectorOAuthSessionStart::fromJson({}).authorizationUrl.isEmpty());

    // Expired is a kind of failed, so both flags are set for a timeout. A pending or empty record
    // sets none of the three, which is how a session that is still open looks.
    const struct {
        const char *json;
        bool succeeded;
        bool failed;
        bool expired;
    } statuses[] = {
        {R"({"status": "SUCCESS"})", true, false, false},        {R"({"state": "authorized"})", true, false, false},
        {R"({"status": "Canceled"})", false, true, false},       {R"({"status": "timeout"})", false, true, true},
        {R"({"status": "session_expired"})", false, true, true}, {R"({"status": "error"})", false, true, false},
        {R"({"status": "pending"})", false, false, false},       {R"({})", false, false, false},
    };
    for (const auto &c : statuses) {
        SCOPED_TRACE(c.json);
        const ConnectorOAuthSessionStatus status = ConnectorOAuthSessionStatus::fromJson(connectorJson(c.json));
        EXPECT_EQ(status.isSucceeded(), c.succeeded);
        EXPECT_EQ(status.isFailed(), c.failed);
        EXPECT_EQ(status.isExpired(), c.expired);
    }

    // The null next_action does not hide the nextAction spelling after it, and the type matches
    // despite its blanks and lower case.
    const ConnectorOAuthSessionStatus withAction = ConnectorOAuthSessionStatus::fromJson(connectorJson(
        R"({"status": "failed", "AccountId": "acc", "next_action": null, "nextAction": {"Type": " approve_all_permissions "}})"));
    EXPECT_EQ(withAction.accountId, u"acc"_s);
    ASSERT_TRUE(withAction.nextAction);
    EXPECT_TRUE(withAction.nextAction->isApproveAllPermissions());
    // Only an object counts as a next action; the bare text is ignored even though it names the
    // right type.
    EXPECT_FALSE(ConnectorOAuthSessionStatus::fromJson(connectorJson(R"({"next_action": "APPROVE_ALL_PERMISSIONS"})"))
                     .nextAction);
    const ConnectorOAuthSessionStatus otherAction
        = ConnectorOAuthSessionStatus::fromJson(connectorJson(R"({"next_action": {"type": "RETRY"}})"));
    ASSERT_TRUE(otherAction.nextAction);
    // An unknown type is still kept as an action; it just does not ask for the permissions.
    EXPECT_FALSE(otherAction.nextAction->isApproveAllPermissions());
}

} // namespace
} // namespace nolk::test
