/*
 * Checks how streamed content items are folded into the blocks of a ChatStreamManager, and how
 * those blocks and the server's ids are then written into a message list. Items are given as JSON
 * and pass through ChatContentItem::fromJson before mergeContentItem, so the tests cover the
 * parsed form as well. The first tests look at manager.blocks after merging; the later ones hand
 * the manager a small conversation and check which messages change and which stay equal.
 */
#include "app/services/chat/chat_stream_manager.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// An item that does not parse fails the test with its JSON as the message, yet a default item is
// returned so that the rest of the test still runs.
ChatContentItem chatItem(const char *json)
{
    const Result<ChatContentItem, QString> item
        = ChatContentItem::fromJson(QJsonDocument::fromJson(QByteArray(json)).object());
    EXPECT_TRUE(item.isSuccess()) << json;
    return item.isSuccess() ? item.value() : ChatContentItem {};
}

QJsonObject chatExtra(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

class ChatStreamManagerTest : public ::testing::Test {
protected:
    // Merges in the order given, on top of whatever earlier calls in the same test left. Each test
    // has its own manager, so blocks start out empty.
    void merge(std::initializer_list<const char *> items)
    {
        for (const char *item : items)
            manager.mergeContentItem(chatItem(item));
    }

    ChatStreamManager manager;
};

TEST_F(ChatStreamManagerTest, DeltasOfOneSubTypeGrowOneBlock)
{
    // The thought between the two body deltas does not split them: "wo" and "rd" meet in block 0
    // as "word", and "hm" stays in block 1. The closing empty delta changes nothing.
    merge({R"({"subType":"body","text":"wo"})", R"({"subType":"thought","text":"hm"})",
           R"({"subType":"body","text":"rd"})", R"({"subType":"body","text":""})"});
    ASSERT_EQ(manager.blocks.size(), 2);
    EXPECT_EQ(manager.blocks.at(0).text(), u"word"_s);
    EXPECT_EQ(manager.blocks.at(1).text(), u"hm"_s);
    // An empty delta with no timing makes no block.
    merge({R"({"subType":"title","text":""})"});
    EXPECT_EQ(manager.blocks.size(), 2);
}

TEST_F(ChatStreamManagerTest, AppendedBlocksTakeIdsAndTimesOnce)
{
    merge({R"({"subType":"thought","text":"","extra":{"startTime":100}})"});
    ASSERT_EQ(manager.blocks.size(), 1) << "timing alone starts the thought";
    // All three go into the thought started above. The id " c1 " is trimmed and "c2" does not
    // displace it, "y" takes over from "x", and endTime joins the startTime that is already there.
    merge({R"({"subType":"thought","text":"a","contentId":" c1 ","businessType":"x"})",
           R"({"subType":"thought","text":"","extra":{"endTime":200}})",
           R"({"subType":"thought","text":"b","contentId":"c2","businessType":"y"})"});
    ASSERT_EQ(manager.blocks.size(), 1);
    const ChatContentBlock &thought = manager.blocks.at(0);
    EXPECT_EQ(thought.text(), u"ab"_s);
    EXPECT_EQ(thought.extra(), chatExtra(R"({"startTime":100,"endTime":200,"contentId":"c1","businessType":"y"})"))
        << "the first content id stays; the business type follows";
}

TEST_F(ChatStreamManagerTest, ItemsWithIdentityReplaceAndOthersAppend)
{
    // Sixteen items leave ten blocks. The empty card, graph and "other" texts are dropped. The
    // second follow-up, the second "s1" status and the second confirmation replace their earlier
    // block in place, while two cards with text stay separate. An image with an empty url still
    // makes a block.
    merge({R"({"subType":"card","text":"{\"a\":1}"})", R"({"subType":"card","text":"{\"a\":2}"})",
           R"({"subType":"card","text":""})", R"({"subType":"graph","text":"g"})", R"({"subType":"graph","text":""})",
           R"({"type":"suggestion","subType":"followUp","suggestions":["a"]})",
           R"({"type":"suggestion","subType":"followUp","suggestions":["b"]})",
           R"({"subType":"connector_status","contentId":"s1","text":"one"})",
           R"({"subType":"connector_authorization","contentId":"s2","text":"two"})",
           R"({"subType":"connector_status","contentId":"s1","text":"one again"})",
           R"({"subType":"connector_confirmation","text":"c"})",
           R"({"subType":"connector_confirmation","text":"c again"})", R"({"type":"image","url":""})",
           R"({"type":"audio","url":"u"})", R"({"subType":"other","text":""})", R"({"subType":"other","text":"x"})"});
    QStringList shape;
    // Each block becomes type/subType:text, so one list comparison covers count, order and
    // content. A missing subType shows as nothing, as in "image/:".
    for (const ChatContentBlock &block : manager.blocks)
        shape.append(block.type() + u'/' + block.subType().value_or(QString()) + u':' + block.text());
    EXPECT_EQ(
        shape,
        (QStringList {u"text/card:{\"a\":1}"_s, u"text/card:{\"a\":2}"_s, u"text/graph:g"_s, u"suggestion/followUp:"_s,
                      u"text/connector_status:one again"_s, u"text/connector_authorization:two"_s,
                      u"text/connector_confirmation:c again"_s, u"image/:"_s, u"audio/:"_s, u"text/other:x"_s}));
    EXPECT_EQ(manager.blocks.at(3).suggestions(), QStringList {u"b"_s}) << "the second follow-up replaced the first";
}

TEST_F(ChatStreamManagerTest, FollowUpsWithContentIdsReplaceOnlyTheirOwn)
{
    // The id picks the block to replace: the second "f1" turns "a" into "c" at index 0, and "f2"
    // keeps its place and its "b".
    merge({R"({"type":"suggestion","subType":"followUp","contentId":"f1","suggestions":["a"]})",
           R"({"type":"suggestion","subType":"followUp","contentId":"f2","suggestions":["b"]})",
           R"({"type":"suggestion","subType":"followUp","contentId":"f1","suggestions":["c"]})"});
    ASSERT_EQ(manager.blocks.size(), 2);
    EXPECT_EQ(manager.blocks.at(0).suggestions(), QStringList {u"c"_s});
    EXPECT_EQ(manager.blocks.at(1).suggestions(), QStringList {u"b"_s});
}

TEST_F(ChatStreamManagerTest, SourcesAreConcatenatedIntoTheFirstSourcesBlock)
{
    // The type alone decides here, so "web" and "kbsources" share a block even with a body between
    // them: [1,2] and [3,4,5] become [1,2,3,4,5]. A sources value that is not a list adds nothing
    // and does not disturb what was collected.
    merge({R"({"type":"sources","subType":"web","extra":{"sources":[1,2],"other":true}})",
           R"({"subType":"body","text":"x"})",
           R"({"type":"sources","subType":"kbsources","extra":{"sources":[3,4,5],"more":1}})",
           R"({"type":"sources","extra":{"sources":"not a list"}})"});
    ASSERT_EQ(manager.blocks.size(), 2);
    const ChatContentBlock &sources = manager.blocks.at(0);
    EXPECT_EQ(sources.extra(), chatExtra(R"({"sources":[1,2,3,4,5]})")) << "other keys are dropped";
    EXPECT_EQ(sources.text(), u""_s);
}

TEST_F(ChatStreamManagerTest, ProgressOnlyMovesTheLoadingLine)
{
    // The empty progress text does not wipe the line; "Searching" stays until clear.
    merge({R"({"subType":"progress","text":"Searching"})", R"({"subType":"progress","text":""})"});
    EXPECT_TRUE(manager.blocks.isEmpty());
    EXPECT_EQ(manager.loadingText, u"Searching"_s);
    // Set by hand so that clear has something to reset in each of the fields checked below.
    manager.currentAgentType = u"a"_s;
    manager.currentConversationMode = u"m"_s;
    merge({R"({"subType":"body","text":"x"})"});
    manager.clear();
    EXPECT_TRUE(manager.blocks.isEmpty());
    EXPECT_FALSE(manager.loadingText);
    EXPECT_FALSE(manager.currentAgentType);
    EXPECT_FALSE(manager.currentConversationMode);
}

// Three messages with different roles in the id tests: "h1" already has a server id, the question
// has none yet, and the reply is the one being streamed. Each call builds an equal list, so a
// second call can serve as the expected value.
QList<ChatMessage> chatConversation()
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    return {
        ChatMessage({.id = u"h1"_s, .messageId = u"h1"_s, .content = u"old"_s, .role = MessageRole::user}),
        ChatMessage({.id = u"1700000000000"_s, .content = u"question"_s, .role = MessageRole::user, .timestamp = at}),
        ChatMessage({.id = u"ai_1700000000000"_s, .role = MessageRole::assistant, .timestamp = at}),
    };
}

TEST_F(ChatStreamManagerTest, ApplyBlocksRebuildsOnlyTheActiveReply)
{
    QList<ChatMessage> messages = chatConversation();
    const QList<ChatMessage> before = messages;
    // Neither a missing id nor one that matches no message may touch the list.
    manager.applyBlocks(std::nullopt, true, messages);
    manager.applyBlocks(u"missing"_s, true, messages);
    EXPECT_EQ(messages, before);

    // Sources and follow-ups carry no readable text. The reply therefore shows "..." while the
    // flag says streaming, and an empty string once it is false.
    merge({R"({"type":"sources","extra":{"sources":[1]}})",
           R"({"type":"suggestion","subType":"followUp","suggestions":["a"]})"});
    manager.applyBlocks(u"ai_1700000000000"_s, true, messages);
    EXPECT_EQ(messages.at(2).content(), u"..."_s) << "nothing readable while streaming";
    manager.applyBlocks(u"ai_1700000000000"_s, false, messages);
    EXPECT_EQ(messages.at(2).content(), u""_s);

    merge({R"({"subType":"body","text":"Hello"})"});
    manager.applyBlocks(u"ai_1700000000000"_s, true, messages);
    // A copy of the reply with sources, follow-up and body. The merges after it grow the manager's
    // own blocks, which must not reach the copy; only the next applyBlocks brings them into the
    // list.
    const ChatMessage shown = messages.at(2);
    merge({R"({"subType":"body","text":", world"})", R"({"subType":"card","text":"c"})"});
    EXPECT_EQ(shown.blocks().size(), 3) << "later merges leave a rebuilt reply alone";
    EXPECT_EQ(shown.content(), u"Hello"_s);
    manager.applyBlocks(u"ai_1700000000000"_s, true, messages);
    // Texts of separate blocks are joined by a line break, here the body "Hello, world" and the
    // card "c".
    EXPECT_EQ(messages.at(2).content(), u"Hello, world\nc"_s);
    EXPECT_EQ(messages.at(2).timestamp(), before.at(2).timestamp());
    EXPECT_EQ(messages.at(2).id(), u"ai_1700000000000"_s);
    EXPECT_EQ(messages.at(0), before.at(0));
    EXPECT_EQ(messages.at(1), before.at(1));
}

TEST_F(ChatStreamManagerTest, ServerIdsReachTheReplyAndItsUserMessage)
{
    QList<ChatMessage> messages = chatConversation();
    const std::optional<QString> active = u"ai_1700000000000"_s;
    manager.patchStreamServerIds(active, u"  "_s, messages, std::nullopt);
    EXPECT_EQ(messages, chatConversation()) << "no ids, no change";

    // The user id arrives alone. It is trimmed, kept on the reply as its paired id and given to
    // the question. The question gets no response id yet, because the reply's own id is still
    // unknown.
    manager.patchStreamServerIds(active, std::nullopt, messages, u" u-9 "_s);
    EXPECT_EQ(messages.at(2).pairedUserMessageId(), u"u-9"_s);
    EXPECT_FALSE(messages.at(2).messageId());
    EXPECT_EQ(messages.at(1).messageId(), u"u-9"_s) << "the nearest user message without a server id";
    EXPECT_FALSE(messages.at(1).responseMessageId());
    EXPECT_EQ(messages.at(0).messageId(), u"h1"_s);

    // Only the reply's id: the user message is found by the paired id kept on the reply.
    manager.patchStreamServerIds(active, u"a-9"_s, messages, std::nullopt);
    EXPECT_EQ(messages.at(2).messageId(), u"a-9"_s);
    EXPECT_EQ(messages.at(1).responseMessageId(), u"a-9"_s);
    EXPECT_EQ(messages.at(0).responseMessageId(), std::nullopt);

    // The question could have taken "u-1", but the reply is looked up first, and without it the
    // user message is left alone too.
    QList<ChatMessage> lost = chatConversation();
    manager.patchStreamServerIds(u"gone"_s, u"a-1"_s, lost, u"u-1"_s);
    EXPECT_EQ(lost, chatConversation()) << "without the reply nothing changes";
}

} // namespace
} // namespace nolk::test
