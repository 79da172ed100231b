/*
 * Reads connector entries from JSON, keeps those that need authorization, and gives each a display
 * name, a connection state and an icon path. Parsing stores both the status text and a connected
 * flag, and the connection state is later worked out from the two. Names and icons come from one
 * static brand table, searched by a normalised form of the app id.
 */
#include "app/models/chat/chat_connector_status.h"

#include <QtCore/QJsonArray>

#include <array>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

struct ChatConnectorBrand {
    QStringView key;
    QStringView name;
    QStringView asset; // the brand id, when another key's
};

// Keys must be in the form chatConnectorKey produces, lower-case with hyphens, or the lookup never
// finds them. "lark" shares the name and icon of "feishu".
constexpr std::array kChatConnectorBrands {
    ChatConnectorBrand {u"gmail", u"Gmail", {}},
    ChatConnectorBrand {u"notion", u"Notion", {}},
    ChatConnectorBrand {u"google-calendar", u"Google Calendar", {}},
    ChatConnectorBrand {u"google-drive", u"Google Drive", {}},
    ChatConnectorBrand {u"google-docs", u"Google Docs", {}},
    ChatConnectorBrand {u"google-sheets", u"Google Sheets", {}},
    ChatConnectorBrand {u"google-slides", u"Google Slides", {}},
    ChatConnectorBrand {u"google-forms", u"Google Forms", {}},
    ChatConnectorBrand {u"google-contacts", u"Google Contacts", {}},
    ChatConnectorBrand {u"slack", u"Slack", {}},
    ChatConnectorBrand {u"github", u"GitHub", {}},
    ChatConnectorBrand {u"jira", u"Jira", {}},
    ChatConnectorBrand {u"zoom", u"Zoom", {}},
    ChatConnectorBrand {u"feishu", u"Feishu", {}},
    ChatConnectorBrand {u"lark", u"Feishu", u"feishu"},
    ChatConnectorBrand {u"outlook", u"Outlook", {}},
    ChatConnectorBrand {u"teams", u"Teams", {}},
    ChatConnectorBrand {u"salesforce", u"Salesforce", {}},
    ChatConnectorBrand {u"figma", u"Figma", {}},
    ChatConnectorBrand {u"dropbox", u"Dropbox", {}},
    ChatConnectorBrand {u"dingtalk", u"DingTalk", {}},
    ChatConnectorBrand {u"wecom", u"WeCom", {}},
    ChatConnectorBrand {u"wechat", u"WeChat", {}},
};

QString chatConnectorKey(const QString &app)
{
    // " Google_Drive " becomes "google-drive", so spelling variants of an id meet the same table
    // row.
    return app.trimmed().toLower().replace(u'_', u'-');
}

// Returns a pointer into the static table, which callers may keep, or null for an unknown or empty
// app.
const ChatConnectorBrand *chatConnectorBrand(const QString &app)
{
    const QString key = chatConnectorKey(app);
    for (const ChatConnectorBrand &brand : kChatConnectorBrands) {
        if (brand.key == key)
            return &brand;
    }
    return nullptr;
}

QString chatConnectorBrandAsset(QStringView id)
{
    return u"assets/icons/nolk/brand-"_s + id + u".svg"_s;
}

// A text field trimmed; a missing field or one of another type is empty.
QString chatConnectorText(const QJsonObject &json, QStringView key)
{
    const QJsonValue value = json.value(key);
    return value.isString() ? value.toString().trimmed() : QString();
}

} // namespace

std::optional<ChatConnectorStatusItem> ChatConnectorStatusItem::fromJson(const QJsonObject &json)
{
    const QJsonValue statusValue = json.value(u"status");
    // Absent and null statuses are accepted and read as empty text below; a number, boolean, array
    // or object rejects the whole entry.
    if (!statusValue.isUndefined() && !statusValue.isNull() && !statusValue.isString())
        return std::nullopt;
    const QString statusText = statusValue.toString().trimmed();
    // Only a JSON true counts; 1 or "true" leaves the flag false.
    const bool flag = json.value(u"connected") == QJsonValue(true);

    ChatConnectorStatusItem item;
    item.app = chatConnectorText(json, u"app");
    item.provider = chatConnectorText(json, u"provider");
    const QJsonValue displayName = json.value(u"displayName");
    // A displayName that is present wins even when it is not text: it then becomes empty and
    // display_name is not consulted. Null counts as absent.
    if (!displayName.isUndefined() && !displayName.isNull())
        item.displayName = displayName.isString() ? displayName.toString().trimmed() : QString();
    else
        item.displayName = chatConnectorText(json, u"display_name");
    // Falls back to the brand's name, then to the app id as sent: "lark" shows "Feishu", an
    // unknown "my_app" shows "my_app". With no app either, the name stays empty.
    if (item.displayName.isEmpty()) {
        const ChatConnectorBrand *brand = chatConnectorBrand(item.app);
        item.displayName = brand ? brand->name.toString() : item.app;
    }
    // The sent text is kept in its own case and takes precedence over the flag, which only fills
    // in for a missing or blank status.
    item.status = !statusText.isEmpty() ? statusText : flag ? u"connected"_s : u"disconnected"_s;
    // Either source is enough, so "partial" with a true flag stores connected as true;
    // connectionStatus() still reports partial because it looks at the text first.
    item.connected = flag || statusText.toLower() == u"connected";
    return item;
}

QList<ChatConnectorStatusItem> ChatConnectorStatusItem::listFromExtra(const std::optional<QJsonObject> &extra)
{
    QList<ChatConnectorStatusItem> items;
    if (!extra)
        return items;
    const QJsonValue connectors = extra->value(u"connectors");
    if (!connectors.isArray())
        return items;
    for (const QJsonValue &entry : connectors.toArray()) {
        if (!entry.isObject())
            continue;
        const std::optional<ChatConnectorStatusItem> item = fromJson(entry.toObject());
        // Drops entries that failed to parse, that have neither app nor name to show, or that need
        // no authorization. One bad entry does not affect the rest, and the input order is kept.
        if (!item || (item->app.isEmpty() && item->displayName.isEmpty()) || !item->needsAuthorization())
            continue;
        items.append(*item);
    }
    return items;
}

ConnectorConnectionStatus ChatConnectorStatusItem::connectionStatus() const
{
    // Normalised again here because parsing keeps the original case and the field can also be set
    // directly.
    const QString text = status.trimmed().toLower();
    if (text == u"connected")
        return ConnectorConnectionStatus::connected;
    if (text == u"partial")
        return ConnectorConnectionStatus::partial;
    if (text == u"action_required")
        return ConnectorConnectionStatus::actionRequired;
    // Any other text, such as "expired", leaves the decision to the flag.
    return connected ? ConnectorConnectionStatus::connected : ConnectorConnectionStatus::disconnected;
}

std::optional<QString> ChatConnectorStatusItem::brandIconAsset() const
{
    // The app decides before the provider, so a "gmail" app from provider "google" gets the gmail
    // icon. "lark" resolves to "brand-feishu.svg" through its asset field.
    if (const ChatConnectorBrand *brand = chatConnectorBrand(app))
        return chatConnectorBrandAsset(brand->asset.isEmpty() ? brand->key : brand->asset);
    // Used only when the app is not in the table. Underscores are not converted here, and an
    // unlisted provider yields no icon.
    const QString byProvider = provider.trimmed().toLower();
    if (byProvider == u"google" || byProvider == u"notion" || byProvider == u"slack" || byProvider == u"github")
        return chatConnectorBrandAsset(byProvider);
    if (byProvider == u"microsoft" || byProvider == u"outlook")
        return chatConnectorBrandAsset(u"outlook");
    return std::nullopt;
}

} // namespace nolk
