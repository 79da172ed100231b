/*
 * Covers the path of a chat message from server JSON to what is shown and edited. Items are parsed
 * into content items and blocks, blocks into messages with a readable content, and a user message
 * is split again into text, voice and attachments. Blocks and messages are treated as values: an
 * append or copyWith yields a new one and leaves the old one alone. Many cases turn on whether a
 * field is absent, null, blank or of another type, since these do not end the same way. The last
 * test covers the names and predicates of stream events.
 */
#include "app/models/chat/chat_message.h"
#include "app/models/chat/chat_stream_event.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QSet>

#include <vector>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Text that is not valid JSON, or not an object, yields an empty object without an error, so a
// typo in a literal shows up as missing fields.
QJsonObject chatJson(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(ChatContentItemTest, ReadsItsFieldsAndRefusesTextFieldsOfAnotherType)
{
    const Result<ChatContentItem, QString> item = ChatContentItem::fromJson(chatJson(
        R"({"subType":"body","text":"Hi","businessType":3,"extra":{"k":1},"suggestions":["a"],"contentId":"c"})"));
    // The value may be read only on success, so the test stops here if parsing failed.
    ASSERT_TRUE(item.isSuccess()) << item.error().toStdString();
    EXPECT_EQ(item.value().type, u"text"_s) << "a missing type is text";
    EXPECT_EQ(item.value().subType, u"body"_s);
    EXPECT_TRUE(item.value().isBody());
    EXPECT_EQ(item.value().businessType, u"3"_s) << "any value as text";
    // The top-level suggestions are moved into extra beside the keys already there. The content id
    // and the business type are not added at this stage; that happens when a block is made from
    // the item.
    EXPECT_EQ(item.value().extra, chatJson(R"({"k":1,"suggestions":["a"]})"));

    const Result<ChatContentItem, QString> nullType = ChatContentItem::fromJson(chatJson(R"({"type":null,"extra":5})"));
    ASSERT_TRUE(nullType.isSuccess());
    EXPECT_EQ(nullType.value().type, u"text"_s);
    EXPECT_FALSE(nullType.value().extra) << "an extra that is no map is none";

    // Without an extra of its own the item gets a new map just to hold the suggestions.
    const Result<ChatContentItem, QString> onlySuggestions
        = ChatContentItem::fromJson(chatJson(R"({"type":"suggestion","suggestions":["x","y"]})"));
    EXPECT_EQ(onlySuggestions.value().extra, chatJson(R"({"suggestions":["x","y"]})"));

    // A number in one of these fields fails the whole item, and the error names the field.
    // businessType is not in the list because it accepts a number and turns it into text.
    for (const char *key : {"type", "subType", "text", "url", "contentId"}) {
        QJsonObject json;
        json.insert(QString::fromLatin1(key), 7);
        const Result<ChatContentItem, QString> wrong = ChatContentItem::fromJson(json);
        ASSERT_FALSE(wrong.isSuccess()) << key;
        EXPECT_TRUE(wrong.error().contains(QString::fromLatin1(key))) << wrong.error().toStdString();
    }
}

TEST(ChatContentBlockTest, BlocksFromItemsCarryIdsUrlsAndNames)
{
    struct Case {
        const char *name;
        const char *item;
        const char *extra; // nullptr: none
        QString text;
    };
    // A text block has an extra only if the item brought one or an id is left after trimming.
    // Image, file and audio blocks have a map even when it is empty. Images and files take their
    // text as name when the name is missing or null, but an empty text adds no name, as the last
    // case shows.
    const std::vector<Case> cases {
        {"a plain body has no extra", R"({"subType":"body","text":"x"})", nullptr, u"x"_s},
        {"ids are trimmed into extra", R"({"subType":"body","contentId":" c1 ","businessType":" b "})",
         R"({"contentId":"c1","businessType":"b"})", u""_s},
        {"blank ids are left out", R"({"subType":"body","contentId":"  ","extra":{"q":1}})", R"({"q":1})", u""_s},
        {"an image names itself by its text", R"({"type":"image","url":"https://i/1.png","text":"cat.png"})",
         R"({"url":"https://i/1.png","name":"cat.png"})", u"cat.png"_s},
        {"a file keeps the name it has", R"({"type":"file","text":"t","extra":{"name":"n.pdf"}})",
         R"({"name":"n.pdf"})", u"t"_s},
        {"a null name is replaced", R"({"type":"file","text":"t","extra":{"name":null}})", R"({"name":"t"})", u"t"_s},
        {"audio always has a map, never a name", R"({"type":"audio","text":"transcript"})", R"({})", u"transcript"_s},
        {"an empty url is left out", R"({"type":"image","url":""})", R"({})", u""_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ChatContentBlock block
            = ChatContentBlock::fromChatContentItem(ChatContentItem::fromJson(chatJson(c.item)).value());
        // No extra and an empty map are different results, so nullptr in the table does not stand
        // for {}.
        if (c.extra) {
            EXPECT_EQ(block.extra(), chatJson(c.extra));
        } else {
            EXPECT_FALSE(block.extra());
        }
        EXPECT_EQ(block.text(), c.text);
    }
}

TEST(ChatContentBlockTest, PredicatesAndAccessorsReadTypeSubTypeAndExtra)
{
    // An error block is soft or hard, depending on the soft flag in its extra. The string "true"
    // does not count as the flag, so that block is a hard error.
    const ChatContentBlock soft(u"text"_s, u"error"_s, u"x"_s, chatJson(R"({"soft":true})"));
    const ChatContentBlock softText(u"text"_s, u"error"_s, u"x"_s, chatJson(R"({"soft":"true"})"));
    EXPECT_TRUE(soft.isSoftNetworkError());
    EXPECT_FALSE(soft.isHardError());
    EXPECT_FALSE(softText.isSoftNetworkError()) << "only the boolean true";
    EXPECT_TRUE(softText.isHardError());
    EXPECT_TRUE(ChatContentBlock(u"sources"_s, u"kbsources"_s, QString()).isKbSources());
    EXPECT_TRUE(ChatContentBlock(u"suggestion"_s, u"followUp"_s, QString()).isFollowUpSuggestion());
    EXPECT_TRUE(ChatContentBlock(u"text"_s, u"connector_authorization"_s, QString()).isConnectorStatus());
    EXPECT_TRUE(ChatContentBlock(u"text"_s, u"connector_confirmation"_s, QString()).isConnectorConfirmation());

    // Suggestions are trimmed, null and empty entries are dropped and a number becomes text, so
    // four entries leave "a" and "3".
    const ChatContentBlock block(u"text"_s, u"body"_s, QString(),
                                 chatJson(R"({"contentId":"  ","businessType":12,"suggestions":[" a ",null,"",3]})"));
    EXPECT_FALSE(block.contentId()) << "blank is none";
    EXPECT_EQ(block.businessType(), u"12"_s);
    EXPECT_EQ(block.suggestions(), (QStringList {u"a"_s, u"3"_s}));
    // A block without any extra answers with an empty list.
    EXPECT_TRUE(ChatContentBlock(u"text"_s, std::nullopt, QString()).suggestions().isEmpty());
}

TEST(ChatContentBlockTest, AnAppendGrowsTheNewestCopyWhileOlderCopiesKeepTheirText)
{
    const ChatContentBlock start(u"text"_s, u"body"_s, u"Hel"_s, chatJson(R"({"contentId":"c"})"));
    EXPECT_EQ(start.copyWithAppended(u""), start);
    // Each step appends to the result of the one before, and the checks then go back to the older
    // blocks to see that their text did not grow along.
    const ChatContentBlock grown = start.copyWithAppended(u"lo");
    const ChatContentBlock further = grown.copyWithAppended(u", world");
    EXPECT_EQ(start.text(), u"Hel"_s);
    EXPECT_EQ(grown.text(), u"Hello"_s);
    EXPECT_EQ(further.text(), u"Hello, world"_s);
    EXPECT_EQ(further.extra(), start.extra()) << "type, sub-type and extra stay";
    EXPECT_EQ(further.subType(), u"body"_s);
    // An older copy that grows goes its own way.
    const ChatContentBlock branch = grown.copyWithAppended(u" there");
    EXPECT_EQ(branch.text(), u"Hello there"_s);
    EXPECT_EQ(further.text(), u"Hello, world"_s);
    EXPECT_EQ(grown.text(), u"Hello"_s);
    // A text handed out stays what it was when the block grows on.
    const QString handedOut = further.text();
    const ChatContentBlock last = further.copyWithAppended(u"!");
    EXPECT_EQ(handedOut, u"Hello, world"_s);
    EXPECT_EQ(last.text(), u"Hello, world!"_s);
    EXPECT_NE(last, further);
    // Equality goes by content, so a block built in one go equals one that grew in three steps.
    EXPECT_EQ(ChatContentBlock(u"text"_s, u"body"_s, u"Hello, world!"_s, chatJson(R"({"contentId":"c"})")), last);
}

// The message id is stored as given, blanks included, so the tests can see where it gets trimmed.
ChatMessage chatUserMessage(const QString &id, std::optional<QString> messageId = std::nullopt)
{
    return ChatMessage({.id = id, .messageId = std::move(messageId), .content = u"hi"_s, .role = MessageRole::user});
}

TEST(ChatMessageTest, ServerIdsAndCopyWithNeverClearAField)
{
    // serverMessageId trims on reading, while messageId keeps the raw text. A blank id and a
    // missing one both count as having no server id.
    const ChatMessage message = chatUserMessage(u"1"_s, u"  m-1 "_s);
    EXPECT_EQ(message.serverMessageId(), u"m-1"_s);
    EXPECT_TRUE(message.hasServerMessageId());
    EXPECT_FALSE(chatUserMessage(u"2"_s, u"  "_s).hasServerMessageId());
    EXPECT_EQ(chatUserMessage(u"3"_s).serverMessageId(), u""_s);

    // An argument of nullopt means "keep the old value", so copyWith cannot be used to remove a
    // field. The arguments go by position; the fourth one below is the response message id.
    const ChatMessage kept = message.copyWith(std::nullopt, std::nullopt);
    EXPECT_EQ(kept.messageId(), u"  m-1 "_s);
    const ChatMessage answered = message.copyWith(std::nullopt, std::nullopt, std::nullopt, u"r-1"_s);
    EXPECT_EQ(answered.responseMessageId(), u"r-1"_s);
    EXPECT_EQ(answered.messageId(), message.messageId());
    EXPECT_EQ(answered.content(), u"hi"_s);
}

TEST(ChatMessageTest, AReplyFromBlocksShowsItsReadableTexts)
{
    const ChatMessage reply({.id = u"ai_1"_s, .messageId = u"m"_s, .role = MessageRole::assistant});
    // None of these blocks adds to the content: six are of kinds that are not shown as reply text,
    // and the body is empty.
    const QList<ChatContentBlock> hidden {
        ChatContentBlock(u"sources"_s, u"web"_s, u"s"_s),
        ChatContentBlock(u"text"_s, u"error"_s, u"e"_s),
        ChatContentBlock(u"text"_s, u"progress"_s, u"p"_s),
        ChatContentBlock(u"text"_s, u"connector_status"_s, u"c"_s),
        ChatContentBlock(u"text"_s, u"connector_confirmation"_s, u"c"_s),
        ChatContentBlock(u"suggestion"_s, u"followUp"_s, u"f"_s),
        ChatContentBlock(u"text"_s, u"body"_s, QString()),
    };
    // The last argument asks for "..." when no readable text was found. It does not change a reply
    // that has some, as the rebuilt message below shows with the same flag.
    EXPECT_EQ(ChatMessage::replyFromBlocks(reply, hidden, true).content(), u"..."_s);
    EXPECT_EQ(ChatMessage::replyFromBlocks(reply, hidden, false).content(), u""_s);
    // A thought counts as readable too. The texts are joined in block order with a line break, and
    // the hidden blocks between them leave no empty lines.
    QList<ChatContentBlock> shown = hidden;
    shown.prepend(ChatContentBlock(u"text"_s, u"thought"_s, u"think"_s));
    shown.append(ChatContentBlock(u"text"_s, u"body"_s, u"answer"_s));
    const ChatMessage rebuilt = ChatMessage::replyFromBlocks(reply, shown, true);
    EXPECT_EQ(rebuilt.content(), u"think\nanswer"_s);
    EXPECT_EQ(rebuilt.messageId(), u"m"_s);
    EXPECT_EQ(rebuilt.role(), MessageRole::assistant);
    // New blocks through copyWith keep the content the reply had.
    EXPECT_EQ(rebuilt.copyWith(QList<ChatContentBlock> {}).content(), u"think\nanswer"_s);
}

TEST(ChatMessageTest, HistoryItemsBecomeMessages)
{
    // All five items become blocks, but the sources and the suggestion stay out of the content,
    // which joins the other three texts. A null type is read as text.
    const ChatMessage message = ChatMessage::fromHistoryJson(chatJson(R"({
        "messageId": " m-7 ", "role": "assistant", "responseMessageId": " ", "timestamp": 1700000000,
        "contentJson": [
            {"subType": "thought", "text": "think"},
            {"type": "image", "url": "https://i/1.png", "text": "cat.png", "contentId": " c ", "businessType": 4},
            {"type": "sources", "text": "hidden", "extra": {"sources": [1]}},
            {"type": "suggestion", "subType": "followUp", "suggestions": ["a"]},
            {"type": null, "subType": "body", "text": "answer"}
        ]})"));
    EXPECT_EQ(message.id(), u"m-7"_s);
    EXPECT_EQ(message.messageId(), u"m-7"_s);
    EXPECT_EQ(message.responseMessageId(), u""_s) << "an empty one stays empty";
    EXPECT_FALSE(message.pairedUserMessageId());
    EXPECT_EQ(message.role(), MessageRole::assistant);
    EXPECT_EQ(message.content(), u"think\ncat.png\nanswer"_s);
    ASSERT_EQ(message.blocks().size(), 5);
    // Here the content id keeps its blanks, unlike in a block made with fromChatContentItem, which
    // trims it. The numeric business type becomes the text "4".
    EXPECT_EQ(message.blocks().at(1).extra(),
              chatJson(R"({"contentId":" c ","businessType":"4","url":"https://i/1.png","name":"cat.png"})"));
    EXPECT_EQ(message.blocks().at(3).suggestions(), QStringList {u"a"_s});
    EXPECT_EQ(message.blocks().at(4).type(), u"text"_s);
    EXPECT_EQ(message.timestamp(), QDateTime::fromMSecsSinceEpoch(1700000000000));

    // A role other than the known ones, here "system", is read as user. With no contentJson there
    // are no blocks, and a missing response id stays unset, where the blank one above became an
    // empty string.
    const ChatMessage user = ChatMessage::fromHistoryJson(chatJson(R"({"role":"system","messageId":"u"})"));
    EXPECT_EQ(user.role(), MessageRole::user);
    EXPECT_TRUE(user.blocks().isEmpty());
    EXPECT_FALSE(user.responseMessageId());
}

TEST(ChatMessageTest, HistoryTimestampsFallBackFromNumbersToCreatedAt)
{
    struct Case {
        const char *json;
        QDateTime expected;
    };
    const QDateTime created(QDate(2024, 5, 1), QTime(8, 0));
    // Small numbers are seconds and large ones milliseconds, so 1700000000 is multiplied by 1000
    // and 1700000000000 is taken as it is. The fraction is cut off before multiplying; otherwise
    // .9 would add 900 ms. Zero, negative numbers and numbers given as text are passed over for
    // createdAt, which may have a space or a T in the middle and is read as local time.
    const std::vector<Case> cases {
        {R"({"timestamp": 1700000000})", QDateTime::fromMSecsSinceEpoch(1700000000000)},
        {R"({"timestamp": 1700000000000})", QDateTime::fromMSecsSinceEpoch(1700000000000)},
        {R"({"timestamp": 1700000000.9})", QDateTime::fromMSecsSinceEpoch(1700000000000)},
        {R"({"timestamp": 0, "createdAt": "2024-05-01 08:00:00"})", created},
        {R"({"timestamp": -5, "createdAt": " 2024-05-01T08:00:00 "})", created},
        {R"({"timestamp": "1700000000", "createdAt": "2024-05-01 08:00:00"})", created},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const QDateTime parsed = ChatMessage::_parseHistoryTimestamp(chatJson(c.json));
        EXPECT_EQ(parsed, c.expected);
        EXPECT_EQ(parsed.timeSpec(), Qt::LocalTime);
    }
    // With nothing usable the result depends on the clock, so the test can check only that it is
    // valid.
    EXPECT_TRUE(ChatMessage::_parseHistoryTimestamp(chatJson(R"({"createdAt":"yesterday"})")).isValid())
        << "the current time";
}

TEST(ChatMessageTest, HistoryMessagesWithoutAServerIdGetDistinctStableLocalIds)
{
    // The first and third items are equal on purpose: an id made from the content alone would be
    // the same for both.
    const QJsonArray page = QJsonDocument::fromJson(R"([
        {"role":"user","contentJson":[{"text":"same"}],"createdAt":"2024-05-01 08:00:00"},
        {"role":"assistant","contentJson":[{"subType":"body","text":"reply"}],"createdAt":"2024-05-01 08:00:01"},
        {"role":"user","contentJson":[{"text":"same"}],"createdAt":"2024-05-01 08:00:00"},
        {"role":"user","messageId":"m-1","contentJson":[{"text":"same"}]}
    ])")
                                .array();
    const QList<ChatMessage> messages = ChatMessage::listFromHistoryJson(page);
    ASSERT_EQ(messages.size(), 4);
    QSet<QString> ids;
    for (const ChatMessage &message : messages) {
        EXPECT_FALSE(message.id().isEmpty());
        ids.insert(message.id());
    }
    EXPECT_EQ(ids.size(), 4) << "no two share an id, not even equal items";
    EXPECT_TRUE(messages.at(0).id().startsWith(ChatMessage::kLocalHistoryIdPrefix));
    // Replies made locally use ids such as "ai_1", so a history id must not begin the same way.
    EXPECT_FALSE(messages.at(0).id().startsWith(u"ai_"_s)) << "never taken for a local reply";
    EXPECT_FALSE(messages.at(0).messageId());
    EXPECT_EQ(messages.at(3).id(), u"m-1"_s);
    // Parsing the same page again has to give the same ids, which rules out random numbers and the
    // clock as their source.
    const QList<ChatMessage> again = ChatMessage::listFromHistoryJson(page);
    for (qsizetype i = 0; i < messages.size(); ++i)
        EXPECT_EQ(again.at(i).id(), messages.at(i).id()) << "a refetched page keeps its ids, so merges match";
}

TEST(UserMessageContentTest, SplitsAMessageIntoTextVoiceAndAttachments)
{
    // The items cover each way an entry can go. Audio with a name becomes an attachment and audio
    // without one a voice item. A command gets a slash in front, sources are dropped, and the
    // remaining texts are joined with line breaks.
    const ChatMessage message = ChatMessage::fromHistoryJson(chatJson(R"({"messageId":"u1","contentJson":[
        {"type":"image","url":" https://i/1.png ","extra":{"name":"a.png","thumbUrl":"https://i/t.png","size":"2048","type":"image/png"}},
        {"type":"file","text":"doc.pdf","url":"https://f/1","extra":{"size":10.5}},
        {"type":"audio","url":"https://a/1","text":"named","extra":{"name":"talk.mp3"}},
        {"type":"audio","url":"https://a/2","text":"remind me","extra":{"duration":12}},
        {"type":"sources","text":"ignored"},
        {"subType":"command","text":"weather"},
        {"text":"in Beijing"}
    ]})"));
    const UserMessageContent split = UserMessageContent::fromMessage(message);
    EXPECT_EQ(split.text, u"/weather\nin Beijing"_s);
    ASSERT_EQ(split.voiceItems.size(), 1);
    EXPECT_EQ(split.voiceItems.at(0), (UserVoiceItem {u"https://a/2"_s, u"remind me"_s, 12}));
    ASSERT_EQ(split.attachments.size(), 3);
    // The url is trimmed, and a size sent as the text "2048" is read as a number.
    EXPECT_EQ(split.attachments.at(0),
              (UserAttachmentItem {UserAttachmentKind::image,
                                   u"a.png"_s,
                                   u"https://i/1.png"_s,
                                   u"https://i/t.png"_s,
                                   {},
                                   2048,
                                   u"image/png"_s}));
    EXPECT_EQ(split.attachments.at(1).name, u"doc.pdf"_s) << "a file without a name is named by its text";
    EXPECT_EQ(split.attachments.at(1).size, 11) << "a real rounds half away from zero";
    EXPECT_EQ(split.attachments.at(2).name, u"talk.mp3"_s) << "named audio is a file";
    // Transcripts of voice items come first and the text follows, so a spoken message can be
    // edited as text.
    EXPECT_EQ(split.editableText(), u"remind me\n/weather\nin Beijing"_s);

    // The files are on the server already, so they come back as finished uploads. The fallback
    // name is not used here, because each item has a name.
    const QList<Attachment> uploaded = split.editableAttachments(u"fallback"_s);
    ASSERT_EQ(uploaded.size(), 3);
    EXPECT_EQ(uploaded.at(0).status, UploadStatus::success);
    EXPECT_EQ(uploaded.at(0).progress, 1.0);
    EXPECT_EQ(uploaded.at(0).type, AttachmentType::image);
    EXPECT_EQ(uploaded.at(0).thumbUrl, u"https://i/t.png"_s);
    EXPECT_EQ(uploaded.at(1).mimeType, u"application/pdf"_s) << "found from the name";
    EXPECT_FALSE(uploaded.at(1).thumbUrl) << "an empty thumbnail is none";
}

TEST(UserMessageContentTest, EdgeCasesOfTheSplit)
{
    const ChatMessage sourcesOnly
        = ChatMessage::fromHistoryJson(chatJson(R"({"messageId":"u","contentJson":[{"type":"sources","text":"s"}]})"));
    const UserMessageContent none = UserMessageContent::fromMessage(sourcesOnly);
    EXPECT_EQ(none.text, u""_s) << "blocks present, none collected";
    EXPECT_TRUE(none.isEmpty());

    // A message without blocks is split from its content and attachment list. The split keeps the
    // blanks around the text, and editableText removes them.
    const ChatMessage typed(
        {.id = u"1"_s,
         .content = u"  typed  "_s,
         .role = MessageRole::user,
         .attachments = {Attachment {.name = u""_s, .type = AttachmentType::file, .status = UploadStatus::success}}});
    const UserMessageContent split = UserMessageContent::fromMessage(typed);
    EXPECT_EQ(split.text, u"  typed  "_s) << "without blocks, the content";
    EXPECT_EQ(split.editableText(), u"typed"_s);
    EXPECT_TRUE(split.editableAttachments(u"x"_s).isEmpty()) << "no url and no path: dropped";
    EXPECT_FALSE(UserMessageContent {.text = u" "_s}.isEmpty()) << "the text is not trimmed for the test";

    // The fallback fills in the name only. The type is looked up from the empty name of the item,
    // so file.txt still ends up as application/octet-stream.
    const UserMessageContent named {.attachments = {UserAttachmentItem {.url = u"https://f"_s}}};
    EXPECT_EQ(named.editableAttachments(u"file.txt"_s).at(0).name, u"file.txt"_s);
    EXPECT_EQ(named.editableAttachments(u"file.txt"_s).at(0).mimeType, u"application/octet-stream"_s)
        << "the item's own name decides the type";
}

TEST(ChatStreamEventTest, NamesOfKindsAndStrategiesRoundTrip)
{
    // Each strategy has to survive the way to its name and back; a name that is not known gives no
    // strategy instead of a default.
    for (const ChatReplyRetryStrategy strategy :
         {ChatReplyRetryStrategy::rechat, ChatReplyRetryStrategy::recover, ChatReplyRetryStrategy::resend})
        EXPECT_EQ(chatReplyRetryStrategyFromName(chatReplyRetryStrategyName(strategy)), strategy);
    EXPECT_FALSE(chatReplyRetryStrategyFromName(u"retry"));
    const ChatStreamEvent failure = ChatStreamEvent::failure(u"x"_s, ChatStreamFailureKind::parse);
    EXPECT_TRUE(failure.isError());
    // A failure does not count as finished, so code that waits for the end of a stream has to
    // check isError as well.
    EXPECT_FALSE(failure.finished);
    EXPECT_EQ(chatStreamFailureKindName(*failure.failureKind), u"parse"_s);
    ChatStreamEvent loading;
    loading.event = u"loading"_s;
    loading.text = u"Thinking"_s;
    EXPECT_EQ(loading.loadingText(), u"Thinking"_s);
    // The failure has a text too, but loadingText depends on the event being "loading" and returns
    // nothing here.
    EXPECT_FALSE(failure.loadingText());
}

} // namespace
} // namespace nolk::test
