/*
 * Checks how connector entries in a reply's extra JSON turn into status items, and which name,
 * status and brand icon an item then reports. The first test passes a whole list and looks at
 * which entries are left out; the second parses single objects, where a connected one is returned
 * like the others. Inputs are written as JSON text, so wrong value types can be mixed in.
 */
#include "app/models/chat/chat_connector_status.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The argument is the JSON text of the "connectors" value, brackets included. Text that does not
// parse gives an empty object, so a typo in a test's JSON shows up as an empty list.
QJsonObject chatConnectorExtra(const QByteArray &connectors)
{
    return QJsonDocument::fromJson("{\"connectors\": " + connectors + "}").object();
}

TEST(ChatConnectorStatusTest, OnlyConnectorsThatNeedAuthorisationAreListed)
{
    // Entry x is left out because of its connected flag, while y has the same "authorized" status
    // without the flag and stays as disconnected. Entry z goes because its status is a number:
    // that is not treated like a missing status, which parses as disconnected in the test below.
    const QList<ChatConnectorStatusItem> items = ChatConnectorStatusItem::listFromExtra(chatConnectorExtra(
        R"([{"app": "gmail", "connected": true},
            {"app": "google_drive", "status": "action_required"},
            "not an object",
            {"app": "", "displayName": ""},
            {"app": "x", "status": "authorized", "connected": true},
            {"app": "y", "status": "authorized"},
            {"app": "z", "status": 3}])"));
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].app, u"google_drive");
    EXPECT_EQ(items[0].displayName, u"Google Drive");
    EXPECT_EQ(items[0].connectionStatus(), ConnectorConnectionStatus::actionRequired);
    EXPECT_EQ(items[0].brandIconAsset(), u"assets/icons/nolk/brand-google-drive.svg"_s);
    EXPECT_EQ(items[1].app, u"y");
    EXPECT_EQ(items[1].connectionStatus(), ConnectorConnectionStatus::disconnected);
    EXPECT_TRUE(ChatConnectorStatusItem::listFromExtra(std::nullopt).isEmpty());
    EXPECT_TRUE(ChatConnectorStatusItem::listFromExtra(QJsonObject {{u"connectors"_s, u"gmail"_s}}).isEmpty());
}

TEST(ChatConnectorStatusTest, NamesStatusesAndBrandMarks)
{
    struct Case {
        QByteArray json;
        QString name;
        ConnectorConnectionStatus status;
        std::optional<QString> asset;
    };
    // The provider is matched trimmed and without regard to case, so " GOOGLE " gives MyDocs the
    // Google icon while its name stays the app's. An app with neither a known name nor a known
    // provider, such as crm, has no icon.
    const Case cases[] = {
        {R"({"app": "lark"})", u"Feishu"_s, ConnectorConnectionStatus::disconnected,
         u"assets/icons/nolk/brand-feishu.svg"_s},
        {R"({"app": "MyDocs", "provider": " GOOGLE ", "status": "partial"})", u"MyDocs"_s,
         ConnectorConnectionStatus::partial, u"assets/icons/nolk/brand-google.svg"_s},
        {R"({"app": "gmail", "displayName": "  ", "display_name": "Mail"})", u"Gmail"_s,
         ConnectorConnectionStatus::disconnected, u"assets/icons/nolk/brand-gmail.svg"_s},
        {R"({"app": "crm", "display_name": " CRM Pro "})", u"CRM Pro"_s, ConnectorConnectionStatus::disconnected,
         std::nullopt},
        {R"({"app": "teams_x", "provider": "microsoft", "status": "Expired", "connected": false})", u"teams_x"_s,
         ConnectorConnectionStatus::disconnected, u"assets/icons/nolk/brand-outlook.svg"_s},
        {R"({"app": "slack", "status": "CONNECTED"})", u"Slack"_s, ConnectorConnectionStatus::connected,
         u"assets/icons/nolk/brand-slack.svg"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        const std::optional<ChatConnectorStatusItem> item
            = ChatConnectorStatusItem::fromJson(QJsonDocument::fromJson(c.json).object());
        ASSERT_TRUE(item);
        EXPECT_EQ(item->displayName, c.name);
        EXPECT_EQ(item->connectionStatus(), c.status);
        EXPECT_EQ(item->brandIconAsset(), c.asset);
    }
    // With no status in the JSON, the connected flag alone fills in the status text.
    const std::optional<ChatConnectorStatusItem> bare
        = ChatConnectorStatusItem::fromJson(QJsonDocument::fromJson(R"({"app": "zoom", "connected": true})").object());
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->status, u"connected");
    EXPECT_TRUE(bare->isFullyConnected());
}

} // namespace
} // namespace nolk::test
