/*
 * Checks how the JSON text of reply cards is read: the points line, the notice that points have
 * run out, the list of sources and the order of a card's data keys. The inputs mix good cards with
 * broken JSON, wrong types and blank fields, because a parser here must either refuse the text or
 * fall back to a default. Several expected texts are Chinese and no locale is loaded here, so the
 * zh texts must be current when these tests run.
 */
#include "app/generated/l10n/l10n.h"
#include "app/models/chat/chat_reply_cards.h"
#include "app/models/chat/chat_source_item.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

TEST(ChatReplyCardsTest, OnlyAJsonObjectIsACard)
{
    EXPECT_TRUE(tryParseChatCard(u"{\"name\": \"MusicCard\"}"_s));
    EXPECT_TRUE(tryParseChatCard(u" {} "_s));
    // Valid JSON is not enough: a list or a bare string is refused just like text that is cut off.
    for (const QString &text : {u"[1, 2]"_s, u"\"card\""_s, u"{\"name\": "_s, QString(), u"卡片"_s, u"3"_s})
        EXPECT_FALSE(tryParseChatCard(text)) << text.toStdString();
}

TEST(ChatReplyCardsTest, PointsConsumptionLines)
{
    const S s = S::current();
    struct Case {
        QString card;
        std::optional<QString> line;
    };
    // A blank or missing text gives way to the default label, and data that is a list counts as no
    // data. Label and amount are trimmed and joined by one space, so " 消耗 " and " 8点 " give "消耗
    // 8点"; without an amount no space is left at the end.
    const Case cases[] = {
        {uR"({"name": "PointsConsumptionCard", "data": {"text": "", "amount": 120}})"_s, u"本次任务消耗： 120"_s},
        {uR"({"name": "PointsConsumptionCard", "data": {"text": " 消耗 ", "amount": " 8点 "}})"_s, u"消耗 8点"_s},
        {uR"({"name": "PointsConsumptionCard", "data": {"text": "   ", "amount": "  "}})"_s, u"本次任务消耗："_s},
        {uR"({"name": "PointsConsumptionCard"})"_s, u"本次任务消耗："_s},
        {uR"({"name": "PointsConsumptionCard", "data": [1]})"_s, u"本次任务消耗："_s},
        {uR"({"name": "PointsConsumptionCard", "data": {"text": "已用完"}})"_s, u"已用完"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.card.toStdString());
        const std::optional<PointsConsumptionCardData> data = PointsConsumptionCardData::tryParse(c.card);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->line(s), c.line);
    }
    // This card has no name and still parses, so the caller has to check the name itself. The type
    // is trimmed on reading, whereas the text keeps its blanks until line() builds the output.
    const std::optional<PointsConsumptionCardData> typed
        = PointsConsumptionCardData::tryParse(uR"({"data": {"type": " task ", "text": " a ", "amount": 1.5}})"_s);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->type, u"task"_s);
    EXPECT_EQ(typed->text, u" a "_s) << "the text is kept as it is";
    EXPECT_EQ(typed->amount, u"1.5"_s);
    for (const QString &text : {u"  "_s, u"{"_s, u"[]"_s})
        EXPECT_FALSE(PointsConsumptionCardData::tryParse(text)) << text.toStdString();
}

TEST(ChatReplyCardsTest, InsufficientPointsNotices)
{
    struct Case {
        std::optional<QString> businessType;
        QString subType;
        QString text;
        bool notice;
    };
    // Either sign is enough: the business type, even with an empty text, or a card whose "name"
    // matches. Another business type does not rule the card out, as the last case shows. The same
    // JSON in a body block, or the word under "type" instead of "name", does not count.
    const Case cases[] = {
        {u"InsufficientPointsNotice"_s, u"body"_s, u"点数不足"_s, true},
        {u"InsufficientPointsNotice"_s, u"body"_s, QString(), true},
        {std::nullopt, u"card"_s, uR"({"name": "InsufficientPointsNotice"})"_s, true},
        {std::nullopt, u"card"_s, uR"({"name": "PointsConsumptionCard"})"_s, false},
        {std::nullopt, u"body"_s, uR"({"name": "InsufficientPointsNotice"})"_s, false},
        {std::nullopt, u"card"_s, uR"({"type": "InsufficientPointsNotice"})"_s, false},
        {std::nullopt, u"card"_s, uR"(["InsufficientPointsNotice"])"_s, false},
        {std::nullopt, u"card"_s, u"{broken"_s, false},
        {std::nullopt, u"card"_s, QString(), false},
        {u"Other"_s, u"card"_s, uR"({"name": "InsufficientPointsNotice"})"_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(isInsufficientPointsNotice(c.businessType, c.subType, c.text), c.notice);
    }
}

TEST(ChatReplyCardsTest, SourcesKeepEntriesWithATitle)
{
    // A blank title drops the entry, but a title that is kept keeps its blanks. A source of the
    // wrong type costs only that field, not the entry. In this raw string "a\\nb" is JSON for a
    // backslash and an n, and the description must hand on those two characters unchanged.
    const QJsonArray list = QJsonDocument::fromJson(R"([
        {"title": " 天气 ", "description": "a\\nb", "source": "web", "link": "https://example.com/a"},
        {"title": "   ", "link": "https://example.com/b"},
        {"link": "https://example.com/c"},
        "not a map",
        {"title": "知识库", "source": 5}
    ])")
                                .array();
    const QList<ChatSourceItem> items = ChatSourceItem::fromJsonList(list);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].title, u" 天气 "_s);
    EXPECT_EQ(items[0].description, u"a\\nb"_s);
    EXPECT_EQ(items[0].link, u"https://example.com/a"_s);
    EXPECT_EQ(items[1].title, u"知识库"_s);
    EXPECT_FALSE(items[1].source) << "a number is no text";
    EXPECT_FALSE(items[1].link);
    EXPECT_TRUE(ChatSourceItem::fromJsonList(std::nullopt).isEmpty());
    EXPECT_TRUE(ChatSourceItem::fromJsonList(QJsonArray()).isEmpty());

    const S s = S::current();
    // The flag picks between the title for knowledge base sources and the one for web sources.
    EXPECT_EQ(chatSourcesPanelTitle(s, 3, true), u"知识库来源 · 3"_s);
    EXPECT_EQ(chatSourcesPanelTitle(s, 2, false), u"联网来源 · 2"_s);
}

TEST(ChatReplyCardsTest, DataKeysKeepTheOrderOfTheText)
{
    struct Case {
        QString text;
        QStringList keys;
    };
    // QJsonObject sorts its keys, so the order has to be read from the text itself. That scan must
    // skip nested keys ("inner", "b"), the "data" inside "extra", and commas, colons and braces
    // within strings. It must also not take the value "data" of "name" for the key.
    const Case cases[] = {
        {uR"({"name": "X", "data": {"zeta": 1, "alpha": {"inner": [1, {"b": 2}]}, "mid\"dle": "a,b:{c}"}})"_s,
         {u"zeta"_s, u"alpha"_s, u"mid\"dle"_s}},
        {uR"({"data": {"b": 1, "a": 2}, "name": "Y", "extra": {"data": {"q": 1}}})"_s, {u"b"_s, u"a"_s}},
        {uR"({"name": "Z", "data": [1, 2]})"_s, {}},
        {uR"({"name": "data", "data": {}})"_s, {}},
        {u"not json"_s, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(chatCardDataKeyOrder(c.text), c.keys);
    }
}

} // namespace
} // namespace nolk::test
