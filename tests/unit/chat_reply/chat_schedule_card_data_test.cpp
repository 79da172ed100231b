/*
 * Checks how a schedule card's JSON text, with an optional extra object beside it, becomes a
 * ChatScheduleCardData. The parsing tests feed text to tryParse and read back the status, the
 * selected ids or the items; the last test builds the struct directly and asks isConfirmed. An
 * empty optional means the text is no card at all, while a card with odd contents still parses and
 * falls back to notCreated or to empty fields.
 */
#include "app/models/chat/chat_schedule_card_data.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Text that does not parse yields an empty object and no failure here, so a typo in a case would
// reach tryParse as an extra without any keys.
QJsonObject scheduleExtra(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

TEST(ChatScheduleCardDataTest, OnlyAPayloadWithAScheduleListIsACard)
{
    // Each text gets one step further than the one before: no JSON, a root that is an array, no
    // data, data that is an array, no scheduleList, and a scheduleList that is an object instead
    // of an array.
    for (const QString &text : {u"not json"_s, u"[1]"_s, uR"({"name": "FocusCard"})"_s, uR"({"data": [1]})"_s,
                                uR"({"data": {"status": 1}})"_s, uR"({"data": {"scheduleList": {"a": 1}}})"_s})
        EXPECT_FALSE(ChatScheduleCardData::tryParse(text, std::nullopt)) << text.toStdString();

    // An empty array is still a schedule list, so there is a card, only without items. The missing
    // status reads as notCreated.
    const std::optional<ChatScheduleCardData> empty
        = ChatScheduleCardData::tryParse(uR"({"data": {"scheduleList": []}})"_s, std::nullopt);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->items.isEmpty());
    EXPECT_EQ(empty->status, ChatScheduleCardStatus::notCreated);
}

TEST(ChatScheduleCardDataTest, StatusCodesReadAsNumbersOrWholeNumberTexts)
{
    struct Case {
        // Raw JSON that is pasted into the card text, so the quotes belong to the value: 6 is a
        // number and "6" with quotes is a string.
        QString code;
        ChatScheduleCardStatus status;
    };
    // Codes 1 to 7 have a status each, and 0 and 8 outside that range fall back to notCreated. For
    // a number the spelling counts: 2.0, 2e0 and 20E-1 all equal 2, yet none of them reads as
    // created. A string may have blanks around it, so " 2 " is created, but "2.0" is not.
    const Case cases[] = {
        {u"1"_s, ChatScheduleCardStatus::notCreated},
        {u"2"_s, ChatScheduleCardStatus::created},
        {u"3"_s, ChatScheduleCardStatus::updated},
        {u"4"_s, ChatScheduleCardStatus::completed},
        {u"5"_s, ChatScheduleCardStatus::query},
        {u"6"_s, ChatScheduleCardStatus::pendingUpdate},
        {u"\"6\""_s, ChatScheduleCardStatus::pendingUpdate},
        {u"7"_s, ChatScheduleCardStatus::pendingDelete},
        {u"0"_s, ChatScheduleCardStatus::notCreated},
        {u"8"_s, ChatScheduleCardStatus::notCreated},
        {u"2.5"_s, ChatScheduleCardStatus::notCreated},
        {u"2.0"_s, ChatScheduleCardStatus::notCreated},
        {u"2e0"_s, ChatScheduleCardStatus::notCreated},
        {u"20E-1"_s, ChatScheduleCardStatus::notCreated},
        {u"\"2.0\""_s, ChatScheduleCardStatus::notCreated},
        {u"\" 2 \""_s, ChatScheduleCardStatus::created},
        {u"\"two\""_s, ChatScheduleCardStatus::notCreated},
        {u"true"_s, ChatScheduleCardStatus::notCreated},
        {u"null"_s, ChatScheduleCardStatus::notCreated},
    };
    for (const Case &c : cases) {
        // The text is put together by hand because a QJsonObject would hold 2.0 as the plain
        // number 2 and lose the spelling under test.
        const QString text = uR"({"data": {"status": )"_s + c.code + uR"(, "scheduleList": []}})"_s;
        const std::optional<ChatScheduleCardData> card = ChatScheduleCardData::tryParse(text, std::nullopt);
        // An unreadable status never rejects the card. The assertion also stops the test before an
        // empty optional is dereferenced.
        ASSERT_TRUE(card) << text.toStdString();
        EXPECT_EQ(card->status, c.status) << text.toStdString();
    }
}

TEST(ChatScheduleCardDataTest, TheStatusIsReadAsTheCardsTextWritesIt)
{
    struct Case {
        const char *name;
        QString text;
        std::optional<QJsonObject> extra;
        ChatScheduleCardStatus status;
    };
    // Once parsed, 2.0 and 2 are the same QJsonValue, so the spelling must come from the raw text.
    // These cases put traps in the way of a simple search for "status": one nested in an item, a
    // title with an escaped quote and a brace, an escaped key, and repeated members, of which the
    // last counts, so 2.0 followed by 3 gives updated.
    const QList<Case> cases {
        {"an item's own status is not the card's",
         uR"({"data": {"scheduleList": [{"status": 2.0, "x": {"status": 3.0}}], "status": 2}})"_s, std::nullopt,
         ChatScheduleCardStatus::created},
        {"strings with marks before it", uR"({"data": {"title": "a,\"}: 2", "status" : 2.0 , "scheduleList": []}})"_s,
         std::nullopt, ChatScheduleCardStatus::notCreated},
        {"the last of two status members", uR"({"data": {"status": 2.0, "scheduleList": [], "status": 3}})"_s,
         std::nullopt, ChatScheduleCardStatus::updated},
        {"the last data member", uR"({"data": {"status": 2}, "data": {"status": 2.0, "scheduleList": []}})"_s,
         std::nullopt, ChatScheduleCardStatus::notCreated},
        {"an escaped key", uR"({"data": {"st\u0061tus": 4, "scheduleList": []}})"_s, std::nullopt,
         ChatScheduleCardStatus::completed},
        {"the extra's status wins", uR"({"data": {"status": 2.0, "scheduleList": []}})"_s,
         QJsonObject {{u"status"_s, 4}}, ChatScheduleCardStatus::completed},
    };
    for (const Case &c : cases) {
        const std::optional<ChatScheduleCardData> card = ChatScheduleCardData::tryParse(c.text, c.extra);
        ASSERT_TRUE(card) << c.name;
        EXPECT_EQ(card->status, c.status) << c.name;
    }
}

TEST(ChatScheduleCardDataTest, TheExtraCountsOnlyWithAStatusOrASelectionList)
{
    // The card's own status 6 is pendingUpdate, so a case that expects pendingUpdate shows that
    // the extra left the status alone.
    const QString text = uR"({"data": {"status": 6, "scheduleList": [{"scheduleRuleId": "r1"}]}})"_s;
    struct Case {
        QString extra;
        ChatScheduleCardStatus status;
        QStringList selected;
    };
    // A null status keeps the card's 6 while the list beside it still counts: ["r1", "", 12]
    // selects r1 and 12, with the blank dropped and the number turned into text. A selectIdList
    // that is a plain string selects nothing, but does not spoil a valid status next to it.
    const Case cases[] = {
        {uR"({"status": 7})"_s, ChatScheduleCardStatus::pendingDelete, {}},
        {uR"({"status": null, "selectIdList": ["r1", "", 12]})"_s,
         ChatScheduleCardStatus::pendingUpdate,
         {u"r1"_s, u"12"_s}},
        {uR"({"status": null, "selectIdList": "r1"})"_s, ChatScheduleCardStatus::pendingUpdate, {}},
        {uR"({"status": 2, "selectIdList": "r1"})"_s, ChatScheduleCardStatus::created, {}},
    };
    for (const Case &c : cases) {
        const std::optional<ChatScheduleCardData> card = ChatScheduleCardData::tryParse(text, scheduleExtra(c.extra));
        ASSERT_TRUE(card) << c.extra.toStdString();
        EXPECT_EQ(card->status, c.status) << c.extra.toStdString();
        EXPECT_EQ(card->selectedIds, c.selected) << c.extra.toStdString();
    }
}

TEST(ChatScheduleCardDataTest, ItemsKeepTheirIdsTitlesAndPositiveTimes)
{
    const qint64 start = 1'766'000'000'000;
    // The start is written as a number and the end, half an hour later, as a string, because both
    // forms of epoch milliseconds must be read.
    const QString text = uR"({"data": {"scheduleList": [
        {"scheduleId": 41, "scheduleRuleId": "r-41", "title": "Stand-up", "type": 2, "icon": null,
         "startTime": )"_s
        + QString::number(start) + uR"(, "endTime": ")"_s + QString::number(start + 1'800'000) + uR"("},
        "skipped",
        {"title": 7, "startTime": 0, "endTime": -5},
        {"scheduleId": null, "startTime": "soon"}
    ]}})"_s;
    const std::optional<ChatScheduleCardData> card = ChatScheduleCardData::tryParse(text, std::nullopt);
    ASSERT_TRUE(card);
    ASSERT_EQ(card->items.size(), 3) << "only objects become items";
    const ChatScheduleCardItem &first = card->items.at(0);
    EXPECT_EQ(first.scheduleId, u"41"_s);
    EXPECT_EQ(first.scheduleRuleId, u"r-41"_s);
    EXPECT_EQ(first.title, u"Stand-up"_s);
    // QDateTime compares the instant, so this holds in whatever time zone the test runs.
    EXPECT_EQ(first.startTime, QDateTime::fromMSecsSinceEpoch(start).toLocalTime());
    EXPECT_EQ(first.endTime, QDateTime::fromMSecsSinceEpoch(start + 1'800'000).toLocalTime());
    // The other two objects stay items although their values are unusable. The title 7 does not
    // become text, unlike the scheduleId 41 above, and 0, -5 and "soon" leave the times unset
    // instead of giving a date near 1970.
    for (const ChatScheduleCardItem &item : {card->items.at(1), card->items.at(2)}) {
        EXPECT_TRUE(item.scheduleId.isEmpty());
        EXPECT_TRUE(item.title.isEmpty());
        EXPECT_FALSE(item.startTime);
        EXPECT_FALSE(item.endTime);
    }
}

TEST(ChatScheduleCardDataTest, SettledEntriesFollowTheStatusOrTheSelection)
{
    const ChatScheduleCardItem chosen {.scheduleRuleId = u"r1"_s};
    const ChatScheduleCardItem other {.scheduleRuleId = u"r2"_s};
    const ChatScheduleCardItem withoutRule {};
    // These three statuses settle every entry, even one without a rule id and with nothing
    // selected.
    for (const ChatScheduleCardStatus status :
         {ChatScheduleCardStatus::created, ChatScheduleCardStatus::updated, ChatScheduleCardStatus::completed}) {
        const ChatScheduleCardData card {.status = status};
        EXPECT_TRUE(card.isConfirmed(other));
        EXPECT_TRUE(card.isConfirmed(withoutRule));
    }
    // The empty string in the selection is deliberate: it equals the empty rule id of withoutRule,
    // so a bare lookup in the list would wrongly settle that entry.
    const ChatScheduleCardData pending {.status = ChatScheduleCardStatus::pendingDelete,
                                        .selectedIds = {u"r1"_s, QString()}};
    EXPECT_TRUE(pending.isConfirmed(chosen));
    EXPECT_FALSE(pending.isConfirmed(other));
    EXPECT_FALSE(pending.isConfirmed(withoutRule)) << "an empty rule id is never settled by the selection";
}

} // namespace
} // namespace nolk::test
