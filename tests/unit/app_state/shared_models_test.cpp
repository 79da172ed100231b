/*
 * Pins down how the shared conversation, message and meeting models read JSON, write it back and
 * compare with each other. Literals are parsed into objects, read by a model's fromJson, and often
 * sent through toJson and back to show that the stored form loses nothing. Later tests cover the
 * first-page snapshots, which wrap a list with its paging numbers, and the fingerprints that
 * decide whether two lists differ.
 */
#include "app/models/chat/conversation.h"
#include "app/models/lists/list_fingerprints.h"
#include "app/models/meeting/meeting_first_page_snapshot.h"
#include "app/models/message_center_item.h"
#include "app/providers/message_center/message_center_providers.h"
#include "app/services/chat/conversation_service.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Text that does not parse gives an empty object, so a slip in a literal shows up as missing keys
// and not as a parse error.
QJsonObject jsonOf(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Date texts without a zone are read as local time. The expected value is therefore computed in
// the machine's own zone, as a fixed number would hold in one zone only.
qint64 localMs(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime).toMSecsSinceEpoch();
}

TEST(SharedModelsTest, ConversationTimestampsReadSecondsMillisecondsAndDateTexts)
{
    struct Case {
        const char *json;
        qint64 ms;
    };
    // 1700000000 is taken as seconds and multiplied by 1000, while 1700000000000 is kept as
    // milliseconds. A fraction survives down to the millisecond: .6 adds 600, but .0004 is 0.4 ms
    // and is dropped. -5 comes back unscaled, and unreadable or missing input gives 0.
    const Case cases[] = {
        {R"({"updatedAt": 1700000000})", 1700000000000},
        {R"({"updatedAt": 1700000000000})", 1700000000000},
        {R"({"updatedAt": "1700000000.6"})", 1700000000600},
        {R"({"updatedAt": 1700000000.0004})", 1700000000000},
        {R"({"updatedAt": " 1700000000 "})", 1700000000000},
        {R"({"updatedAt": "abc"})", 0},
        {R"({"updatedAt": ""})", 0},
        {R"({})", 0},
        {R"({"updatedAt": -5})", -5},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Conversation::fromJson(jsonOf(c.json))->updatedAtMs, c.ms) << c.json;
    EXPECT_EQ(Conversation::fromJson(jsonOf(R"({"updatedAt": "2024-03-01 08:00:00"})"))->updatedAtMs,
              localMs(2024, 3, 1, 8, 0));
}

TEST(SharedModelsTest, ConversationsReadTolerantlyAndRoundTrip)
{
    const auto read = Conversation::fromJson(
        jsonOf(R"({"conversationId": 42, "title": "T", "isRead": "true", "createdAt": "2024-03-01 08:00:00"})"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->conversationId, u"42"_s);
    EXPECT_FALSE(read->isRead) << "only the boolean true";
    // Stricter than settingBool in the settings tests, which also takes the number 1 and the text
    // true.
    EXPECT_FALSE(Conversation::fromJson(jsonOf(R"({"isRead": 1})"))->isRead);
    EXPECT_FALSE(Conversation::fromJson(jsonOf(R"({"title": 5})"))) << "a title must be text";
    // An optional field of the wrong type makes the whole row unreadable, just as a bad title
    // does.
    EXPECT_FALSE(Conversation::fromJson(jsonOf(R"({"researchStatus": {}})")));

    EXPECT_EQ(read->updatedAtMs, 0);
    EXPECT_EQ(read->sortTimestampMs(), localMs(2024, 3, 1, 8, 0)) << "falls back on createdAt";
    // Neither time is usable here: the update time is 0 and the creation text is no date. The row
    // gets sort value 0 and no activity time.
    const Conversation undated {u"x"_s, u"X"_s, false, u"soon"_s, 0, std::nullopt};
    EXPECT_EQ(undated.sortTimestampMs(), 0);
    EXPECT_FALSE(undated.activityDateTime());
    EXPECT_LT(Conversation::compareByRecentActivity(*read, undated), 0) << "the dated one first";
    EXPECT_EQ(Conversation::compareByRecentActivity(undated, undated), 0);

    // 10000000000 is large enough to be read back as milliseconds, so this value survives the
    // round trip, unlike the 5 further down, which returns as 5000.
    const Conversation full {u"c"_s, u"Title"_s, true, u"2024"_s, 10000000000, u"done"_s};
    EXPECT_EQ(Conversation::fromJson(full.toJson()), full);
    EXPECT_EQ(full.toJson().keys(),
              (QStringList {u"conversationId"_s, u"createdAt"_s, u"isRead"_s, u"researchStatus"_s, u"title"_s,
                            u"updatedAt"_s}));
    // An empty optional tells copyWith to leave that field alone, which is why the title is still
    // there afterwards.
    const Conversation small = full.copyWith(false, std::nullopt, 5);
    EXPECT_EQ(Conversation::fromJson(small.toJson())->updatedAtMs, 5000) << "a small value reads back as seconds";
    // Zero stands for no update time, so the key is left out, and a missing key reads as 0 again.
    EXPECT_FALSE(small.copyWith(std::nullopt, std::nullopt, 0).toJson().contains(u"updatedAt"_s));
    EXPECT_EQ(small.title, u"Title"_s);
}

TEST(SharedModelsTest, MessageCenterItemsReadOptionalTextsAndMarkRead)
{
    // A number is accepted as the id and becomes text. Fields of blanks alone count as absent, and
    // since the read state rests on readAt, the item is unread.
    const MessageCenterItem item = MessageCenterItem::fromJson(
        jsonOf(R"({"messageId": 7, "title": "t", "body": "  ", "readAt": "   ", "createdAt": "2024-03-01 08:00:00"})"));
    EXPECT_EQ(item.messageId, u"7"_s);
    EXPECT_EQ(item.body, std::nullopt);
    EXPECT_FALSE(item.isRead());
    EXPECT_TRUE(item.markRead().isRead());
    EXPECT_EQ(item.createdDateTime()->toMSecsSinceEpoch(), localMs(2024, 3, 1, 8, 0));
    // The trailing Z makes this time UTC, while the text with a space and no zone above is local.
    const MessageCenterItem utc = MessageCenterItem::fromJson(jsonOf(R"({"createdAt": "2024-03-01T00:00:00Z"})"));
    EXPECT_EQ(utc.createdDateTime()->toUTC(), QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC));
    const MessageCenterItem read = item.markRead(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::LocalTime));
    // The written form has milliseconds but no zone mark, so it is local time and is to be read as
    // such.
    EXPECT_EQ(read.readAt, u"2024-05-06T07:08:09.000"_s);
    EXPECT_EQ(MessageCenterItem::fromJson(read.toJson()), read);
    EXPECT_FALSE(item.toJson().contains(u"body"_s));
}

TEST(SharedModelsTest, MeetingFirstPagesDecodeWithDefaultsAndKnowWhenMoreFollow)
{
    const auto bare = MeetingFirstPageSnapshot::fromJson(jsonOf(R"({"items": [{"meetingId": "a"}, 3]})"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->items.size(), 1) << "entries that are not objects are skipped";
    EXPECT_EQ(bare->pageId, 1);
    EXPECT_EQ(bare->pageSize, 20);
    EXPECT_EQ(bare->totalCount, 0);
    EXPECT_FALSE(MeetingFirstPageSnapshot::fromJson(jsonOf(R"({"items": {}})")));
    // The total is cut down and not rounded, so 4.9 gives 4. A page number sent as text does not
    // make the page unreadable.
    EXPECT_EQ(MeetingFirstPageSnapshot::fromJson(jsonOf(R"({"pageId": "3", "totalCount": 4.9})"))->totalCount, 4);
    EXPECT_FALSE(bare->toJson().contains(u"errorMessage"_s));
    // Two optionals are compared, so this also fails if the written page cannot be read at all.
    EXPECT_EQ(MeetingFirstPageSnapshot::fromJson(bare->toJson()), bare);

    MeetingFirstPageSnapshot page;
    // With the defaults of page 1 and 20 rows a page, a total of 20 is used up by the first page
    // and 21 needs a second.
    page.totalCount = 20;
    EXPECT_FALSE(page.hasMore());
    page.totalCount = 21;
    EXPECT_TRUE(page.hasMore());
    // An error overrides the count: the total still says 21, yet no further page is offered.
    page.errorMessage = u"boom"_s;
    EXPECT_FALSE(page.hasMore());
}

// Each list's first page read through the one rule, as (rows, pageId, totalCount); none when unreadable.
template<typename Snapshot>
std::optional<std::tuple<qsizetype, qint64, qint64>> firstPageShape(const QJsonObject &json)
{
    const std::optional<Snapshot> read = Snapshot::fromJson(json);
    // An unreadable page is an expected outcome in the table, so it is returned as a value and not
    // reported as a failure.
    if (!read)
        return std::nullopt;
    EXPECT_EQ(Snapshot::fromJson(read->toJson()), read) << "the disk form reads back to the same value";
    return std::tuple {read->items.size(), read->pageId, read->totalCount};
}

TEST(SharedModelsTest, FirstPagesOfEveryListShareOneRuleForBadRows)
{
    using Shape = std::optional<std::tuple<qsizetype, qint64, qint64>>;
    // The three lists differ in the last case alone. A conversation whose title is a number cannot
    // be read and takes its whole page with it, while the meeting and message pages still keep
    // such an object as a row.
    const struct {
        const char *name;
        const char *rows; // the list's JSON, or nullptr for none
        Shape meeting;
        Shape conversation;
        Shape message;
    } cases[] = {
        {"no list", nullptr, Shape {{0, 2, 7}}, Shape {{0, 2, 7}}, Shape {{0, 2, 7}}},
        {"an empty list", "[]", Shape {{0, 2, 7}}, Shape {{0, 2, 7}}, Shape {{0, 2, 7}}},
        {"entries that are not objects are skipped", R"([1, "x", null, [], {"conversationId": "a"}])",
         Shape {{1, 2, 7}}, Shape {{1, 2, 7}}, Shape {{1, 2, 7}}},
        {"a list that is not an array", R"({"a": 1})", std::nullopt, std::nullopt, std::nullopt},
        {"an object that does not read as a row", R"([{"title": 5}])", Shape {{1, 2, 7}}, std::nullopt,
         Shape {{1, 2, 7}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto json = [&](QStringView key) {
            // The paging numbers are awkward on purpose: the text 2 must read as 2 and 7.9 as 7,
            // which gives the 2 and 7 in the shapes above.
            QJsonObject page {{u"pageId"_s, u"2"_s}, {u"totalCount"_s, 7.9}};
            if (c.rows)
                page.insert(key, QJsonDocument::fromJson(QByteArray("[") + c.rows + "]").array().at(0));
            return page;
        };
        EXPECT_EQ(firstPageShape<MeetingFirstPageSnapshot>(json(u"items")), c.meeting);
        EXPECT_EQ(firstPageShape<ConversationFirstPageSnapshot>(json(u"conversations")), c.conversation);
        EXPECT_EQ(firstPageShape<MessageCenterFirstPageSnapshot>(json(u"items")), c.message);
    }

    ConversationFirstPageSnapshot conversations;
    conversations.errorMessage = u"offline"_s;
    EXPECT_TRUE(conversations.toJson().contains(u"conversations"_s)) << "the sidebar's disk copy keeps its key";
    EXPECT_EQ(ConversationFirstPageSnapshot::fromJson(conversations.toJson()), conversations);
    MessageCenterFirstPageSnapshot messages;
    messages.totalUnread = 3;
    messages.totalCount = 40;
    EXPECT_TRUE(messages.hasMore());
    EXPECT_EQ(MessageCenterFirstPageSnapshot::fromJson(messages.toJson()), messages);
}

TEST(SharedModelsTest, FingerprintsCompareWhatTheScreensShow)
{
    const auto meeting = [](const char *id, const char *summary, int summaryStatus) {
        // fromJson returns an optional, and value() throws if the object were unreadable, so a bad
        // test row cannot pass unnoticed.
        return MeetingListItem::fromJson(QJsonObject {{u"meetingId"_s, QString::fromUtf8(id)},
                                                      {u"summary"_s, QString::fromUtf8(summary)},
                                                      {u"summaryStatus"_s, summaryStatus},
                                                      {u"topicTags"_s, QJsonArray {u"x"_s}}})
            .value();
    };
    const QList<MeetingListItem> ab {meeting("a", "s", 1), meeting("b", "s", 1)};
    EXPECT_TRUE(meetingListFingerprintEquals(ab, {meeting("a", "other", 1), meeting("b", "s", 1)}))
        << "the summary is not shown";
    EXPECT_FALSE(meetingListFingerprintEquals(ab, {meeting("b", "s", 1), meeting("a", "s", 1)})) << "order counts";
    // With no earlier list there is nothing to compare against, which counts as no change.
    EXPECT_FALSE(processingQueueFingerprintChanged(std::nullopt, ab));
    EXPECT_FALSE(processingQueueFingerprintChanged(ab, {ab[1], ab[0]})) << "by id, in any order";
    // The summary status going from 1 to 2 counts as a change, and so does a missing row, while a
    // different order does not.
    EXPECT_TRUE(processingQueueFingerprintChanged(ab, {meeting("a", "s", 2), ab[1]}));
    EXPECT_TRUE(processingQueueFingerprintChanged(ab, {ab[0]}));

    MessageCenterItem m;
    m.messageId = u"1"_s;
    MessageCenterItem titled = m;
    // A new related title leaves the message fingerprint equal; setting readAt afterwards is what
    // makes it differ.
    titled.relatedTitle = u"new"_s;
    EXPECT_TRUE(messageCenterListFingerprintEquals({m}, {titled}));
    titled.readAt = u"now"_s;
    EXPECT_FALSE(messageCenterListFingerprintEquals({m}, {titled}));

    const Conversation c {u"c"_s, u"t"_s, false, {}, 1, std::nullopt};
    EXPECT_TRUE(conversationListFingerprintEquals({c}, {c}));
    EXPECT_FALSE(conversationListFingerprintEquals({c}, {c.copyWith(true)}));

    // Object keys may come in any order, at every depth shown, but array order counts, and so does
    // an extra key on one side.
    EXPECT_TRUE(deepJsonEquals(QJsonValue(jsonOf(R"({"a": [1, {"b": 2}], "c": null})")),
                               QJsonValue(jsonOf(R"({"c": null, "a": [1, {"b": 2}]})"))));
    EXPECT_FALSE(deepJsonEquals(QJsonValue(jsonOf(R"({"a": [1, 2]})")), QJsonValue(jsonOf(R"({"a": [2, 1]})"))));
    EXPECT_FALSE(deepJsonEquals(QJsonValue(jsonOf(R"({"a": 1})")), QJsonValue(jsonOf(R"({"a": 1, "b": 1})"))));
}

} // namespace
} // namespace nolk::test
