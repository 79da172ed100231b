/*
 * Checks the functions behind the message center list: merging pushed messages into the shown
 * ones, naming a message's day and time, grouping rows by day, and reading a message from a push
 * event. Items are built from the fake gateway's JSON, so they pass through the same parsing as a
 * server answer. The day functions take today as an argument, which keeps the results independent
 * of the clock.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/push/message_center_list.h"
#include "app/services/push/silent_push_bus.h"
#include "tests/support/fake_gateway/settings/fake_gateway_message_center.h"

#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Without a readAt the item counts as unread; the merge test relies on this default.
MessageCenterItem listItem(const QString &id, const QString &createdAt = u"2024-05-01 09:05:00"_s,
                           const QString &readAt = {})
{
    return MessageCenterItem::fromJson(
        fakeMessageCenterItem(id, u"meeting"_s, u"Title "_s + id, u"Body"_s, createdAt, readAt));
}

QStringList listIds(const QList<MessageCenterItem> &items)
{
    QStringList ids;
    for (const MessageCenterItem &item : items)
        ids.append(item.messageId);
    return ids;
}

TEST(MessageCenterListTest, MergesIncomingFirstWithTheFirstIdWinning)
{
    const QList<MessageCenterItem> current {listItem(u"a"_s), listItem(u"b"_s), listItem(u"  "_s), listItem(u"c"_s)};
    MessageCenterItem newerB = listItem(u"b"_s);
    newerB.title = u"newer"_s;
    // The incoming list gives x and b, dropping the blank id and the second x. The current list
    // then adds a and c, since b is already taken and its own blank id is dropped, which makes x,
    // b, a, c.
    const QList<MessageCenterItem> merged
        = mergeSilentPushMessageItems(current, {listItem(u"x"_s), newerB, listItem(u""_s), listItem(u"x"_s)});
    EXPECT_EQ(listIds(merged), (QStringList {u"x"_s, u"b"_s, u"a"_s, u"c"_s}));
    EXPECT_EQ(merged.at(1).title, u"newer"_s) << "the pushed copy replaces the shown one";
    EXPECT_EQ(messageCenterUnreadIn(merged), 4);
    EXPECT_EQ(messageCenterUnreadIn({listItem(u"r"_s, u"2024-05-01 09:05:00"_s, u"2024-05-01 10:00:00"_s)}), 0);
}

TEST(MessageCenterListTest, NamesTheDayAndTimeOfAMessage)
{
    const S texts = S::current();
    // With 1 April as today, yesterday lies in another month, so the day cannot be found by
    // comparing day numbers within one month.
    const QDate today(2025, 4, 1);
    struct Case {
        QString createdAt;
        MessageCenterDayKind kind;
        QString label;
        QString time;
    };
    // The times sit at the edges of a day, and 2024-04-01 shares today's month and day, so only
    // the year tells them apart. A text that is no date has no time label either.
    const QList<Case> cases {
        {u"2025-04-01 00:00:00"_s, MessageCenterDayKind::today, texts.shellToday(), u"00:00"_s},
        {u"2025-03-31 23:59:00"_s, MessageCenterDayKind::yesterday, texts.shellYesterday(), u"23:59"_s},
        {u"2025-03-30 12:00:00"_s, MessageCenterDayKind::thisYear, texts.messageCenterMonthDay(3, 30), u"12:00"_s},
        {u"2024-04-01 08:00:00"_s, MessageCenterDayKind::otherYear, texts.messageCenterYearMonthDay(2024, 4, 1),
         u"08:00"_s},
        {u"2024-05-01T09:05:00"_s, MessageCenterDayKind::otherYear, texts.messageCenterYearMonthDay(2024, 5, 1),
         u"09:05"_s},
        {u"soon"_s, MessageCenterDayKind::earlier, texts.messageCenterEarlier(), QString()},
    };
    for (const Case &c : cases) {
        const MessageCenterItem item = listItem(u"m"_s, c.createdAt);
        const MessageCenterDay day = messageCenterDayOf(item, today);
        EXPECT_EQ(day.kind, c.kind) << c.createdAt.toStdString();
        EXPECT_EQ(messageCenterDayLabel(day, texts), c.label) << c.createdAt.toStdString();
        EXPECT_EQ(messageCenterTimeLabel(item), c.time) << c.createdAt.toStdString();
    }
    // The cases above take their labels from the same texts object they pass in, so this literal
    // is what pins the wording.
    EXPECT_EQ(texts.messageCenterMonthDay(3, 30), u"3月30日"_s);
    // The day after a 23-hour day (clocks went forward on 30 March in Europe):
    // its midnight minus 24 hours falls two days back, the calendar day before does not.
    EXPECT_EQ(messageCenterDayOf(listItem(u"m"_s, u"2025-03-30 00:30:00"_s), QDate(2025, 3, 31)).kind,
              MessageCenterDayKind::yesterday);
}

// No expected dates are listed here: createdDateTime is the reference, and messageCenterDayOf must
// agree with it on which texts are valid and on the date they name.
TEST(MessageCenterListTest, ReadsTheWrittenDateAsTheFullParseDoes)
{
    const QDate today(2025, 4, 1);
    // Outer spaces, fractions of a second, zone suffixes, an impossible day, hour 24 and second 60
    // are forms where reading the leading digits alone could differ from a full parse.
    for (const QString &text :
         {u"2024-05-01 09:05"_s, u" 2024-05-01T23:59:59.123 "_s, u"2024-05-01 09:05:00"_s, u"2024-02-30 10:00:00"_s,
          u"2024-05-01 23:30:00Z"_s, u"2024-05-01 23:30:00+08:00"_s, u"2024-05-01 24:00:00"_s, u"2024-05-01 09:05:60"_s,
          u"2024-5-1 09:05"_s, u"2024-05-01"_s}) {
        const MessageCenterItem item = listItem(u"m"_s, text);
        const std::optional<QDateTime> parsed = item.createdDateTime();
        const MessageCenterDay day = messageCenterDayOf(item, today);
        if (!parsed) {
            EXPECT_EQ(day.kind, MessageCenterDayKind::earlier) << text.toStdString();
            continue;
        }
        EXPECT_EQ(day.date, parsed->date()) << text.toStdString();
    }
}

TEST(MessageCenterListTest, GroupsInTheOrderTheDaysFirstOccur)
{
    const QList<MessageCenterItem> items {
        listItem(u"1"_s, u"2025-04-01 10:00:00"_s),
        listItem(u"2"_s, u"later"_s),
        listItem(u"3"_s, u"2025-03-31 09:00:00"_s),
        listItem(u"4"_s, u"2025-04-01 08:00:00"_s),
        listItem(u"5"_s, u"soon"_s),
    };
    // Groups follow the first occurrence, not the date, so the unreadable stamp in row 1 puts the
    // earlier group ahead of yesterday. Rows are indexes into items: 0 and 3 are today's, and
    // "later" and "soon" share one group.
    const QList<MessageCenterGroup> groups = messageCenterGroups(items, QDate(2025, 4, 1));
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups.at(0).day.kind, MessageCenterDayKind::today);
    EXPECT_EQ(groups.at(0).rows, (QList<qsizetype> {0, 3}));
    EXPECT_EQ(groups.at(1).day.kind, MessageCenterDayKind::earlier);
    EXPECT_EQ(groups.at(1).rows, (QList<qsizetype> {1, 4}));
    EXPECT_EQ(groups.at(2).day.kind, MessageCenterDayKind::yesterday);
    EXPECT_EQ(groups.at(2).rows, (QList<qsizetype> {2}));
    EXPECT_TRUE(messageCenterGroups({}, QDate(2025, 4, 1)).isEmpty());
}

TEST(MessageCenterListTest, ReadsTheMessageOfAMessagePush)
{
    QJsonObject data = fakeMessageCenterItem(u" p-1 "_s, u"system"_s, u"Pushed"_s, u"Body"_s, u"2025-04-01 10:00:00"_s);
    // The total arrives as text here and must still be read as the number 5.
    data.insert(u"totalUnread"_s, u"5"_s);
    const SilentPushEvent event {u"message"_s, u"message"_s, data, {}, false};
    const std::optional<MessageCenterPushedMessage> pushed = messageCenterPushedMessage(event);
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->item.messageId.trimmed(), u"p-1"_s);
    EXPECT_EQ(pushed->item.title, u"Pushed"_s);
    EXPECT_EQ(pushed->totalUnread, 5);

    data.remove(u"totalUnread"_s);
    // A missing total stays empty instead of becoming 0, so a caller can tell an unknown count
    // from no unread messages.
    EXPECT_EQ(messageCenterPushedMessage({u"message"_s, u"message"_s, data, {}, false})->totalUnread, std::nullopt);
    EXPECT_FALSE(messageCenterPushedMessage({u"meeting"_s, u"created"_s, data, {}, false}));
    // A blank id makes the whole push unusable, even though its other fields are intact.
    data.insert(u"messageId"_s, u"  "_s);
    EXPECT_FALSE(messageCenterPushedMessage({u"message"_s, u"message"_s, data, {}, false}));
}

} // namespace
} // namespace nolk::test
