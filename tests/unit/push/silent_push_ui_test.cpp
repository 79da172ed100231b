/*
 * Checks the functions that turn the params of a silent push into values for the screens: a
 * connector status, a time range, ids, a subscription status, a merged message list and a meeting
 * row. They get JSON or small structs as input and their result is compared directly, so the tests
 * share no state and can run in any order. Several rules come back throughout: texts are trimmed
 * and a blank one counts as missing, numbers are accepted where a text is expected, fractions are
 * cut off, and an unreadable value gives an empty optional or leaves the current value alone.
 */
#include "app/services/push/meeting_silent_push.h"
#include "app/services/push/silent_push_bus.h"
#include "app/services/push/silent_push_message_merge.h"
#include "app/services/push/silent_push_ui.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// An empty expected value means that the params must give no status at all; half a result, with
// one text present and the other missing, does not exist.
struct ConnectorStatusCase {
    const char *name;
    const char *params;
    std::optional<std::pair<QString, QString>> expected;
};

TEST(SilentPushUiTest, ConnectorStatusNeedsBothPresentTexts)
{
    const ConnectorStatusCase cases[] = {
        {"both", R"({"appCode":"feishu","status":"connected"})", std::pair {u"feishu"_s, u"connected"_s}},
        {"trimmed", R"({"appCode":"  zoom ","status":" expired\n"})", std::pair {u"zoom"_s, u"expired"_s}},
        {"numbers in their text form", R"({"appCode":42,"status":1})", std::pair {u"42"_s, u"1"_s}},
        {"blank status", R"({"appCode":"zoom","status":"  "})", std::nullopt},
        {"missing app code", R"({"status":"connected"})", std::nullopt},
        {"null app code", R"({"appCode":null,"status":"connected"})", std::nullopt},
        {"empty params", "{}", std::nullopt},
    };
    for (const ConnectorStatusCase &c : cases) {
        const QJsonObject params = QJsonDocument::fromJson(c.params).object();
        // Comparing the optionals covers both whether there is a status and what its two texts
        // are, so the empty rows need no branch of their own.
        EXPECT_EQ(connectorSilentStatusFromParams(params), c.expected) << c.name;
    }
}

QJsonObject uiParams(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

// Local wall times as the helpers give them.
QDateTime uiLocal(int year, int month, int day, int hour, int minute, int second = 0)
{
    // This constructor reads the date and time in the machine's own time zone.
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

// The params get their epoch value from the same local time that the expected result holds, so the
// tests pass in whatever time zone they run.
qint64 uiMs(const QDateTime &time)
{
    return time.toMSecsSinceEpoch();
}

TEST(SilentPushUiTest, AiReplyUpdateNeedsItsReason)
{
    const auto event = [](const char *kind, const char *action, const char *params) {
        SilentPushEvent e;
        e.kind = QString::fromUtf8(kind);
        e.action = QString::fromUtf8(action);
        e.params = uiParams(params);
        return e;
    };
    // Three things must hold together: kind conversation, action updated, and a reason of ai_done
    // or ai_failed once trimmed. The three false cases below break one of them each.
    EXPECT_TRUE(isConversationSilentAiReplyUpdate(event("conversation", "updated", R"({"reason":" ai_done "})")));
    EXPECT_TRUE(isConversationSilentAiReplyUpdate(event("conversation", "updated", R"({"reason":"ai_failed"})")));
    EXPECT_FALSE(isConversationSilentAiReplyUpdate(event("conversation", "updated", R"({"reason":"renamed"})")));
    EXPECT_FALSE(isConversationSilentAiReplyUpdate(event("conversation", "created", R"({"reason":"ai_done"})")));
    EXPECT_FALSE(isConversationSilentAiReplyUpdate(event("meeting", "updated", R"({"reason":"ai_done"})")));
}

// The params are built as objects and not as JSON text because the times in them are computed when
// the test runs.
struct FocusRangeCase {
    const char *name;
    QJsonObject params;
    std::optional<std::pair<QDateTime, QDateTime>> expected;
};

TEST(SilentPushUiTest, FocusRangeFillsAMissingEnd)
{
    const QDateTime start = uiLocal(2026, 3, 10, 9, 30);
    const QDateTime end = uiLocal(2026, 3, 10, 11, 0);
    // Midnight at the start of the day. The all-day row adds a calendar day to it, which lands on
    // the next local midnight even when that day is not 24 hours long.
    const QDateTime midnight = uiLocal(2026, 3, 10, 0, 0);
    // A missing end is put one hour away: 9:30 alone gives 9:30 to 10:30, and 11:00 alone gives
    // 10:00 to 11:00. With allDay the range reaches to the day's edge instead, so 9:30 runs to the
    // next midnight and 11:00 starts at 0:00. When the end is not after the start, the start wins
    // and the range lasts a minute, so 11:00 with an end of 9:30 gives 11:00 to 11:01.
    const FocusRangeCase cases[] = {
        {"both ends", {{u"startTime"_s, uiMs(start)}, {u"endTime"_s, uiMs(end)}}, std::pair {start, end}},
        {"ends as texts",
         {{u"startTime"_s, QString::number(uiMs(start))}, {u"endTime"_s, double(uiMs(end)) + 0.7}},
         std::pair {start, end}},
        {"start only", {{u"startTime"_s, uiMs(start)}}, std::pair {start, start.addSecs(3600)}},
        {"end only", {{u"endTime"_s, uiMs(end)}, {u"allDay"_s, false}}, std::pair {end.addSecs(-3600), end}},
        {"start only, all day",
         {{u"startTime"_s, uiMs(start)}, {u"allDay"_s, true}},
         std::pair {start, midnight.addDays(1)}},
        {"end only, all day", {{u"endTime"_s, uiMs(end)}, {u"allDay"_s, true}}, std::pair {midnight, end}},
        {"all day only when boolean",
         {{u"startTime"_s, uiMs(start)}, {u"allDay"_s, u"true"_s}},
         std::pair {start, start.addSecs(3600)}},
        {"equal ends",
         {{u"startTime"_s, uiMs(start)}, {u"endTime"_s, uiMs(start)}},
         std::pair {start, start.addSecs(60)}},
        {"end before start",
         {{u"startTime"_s, uiMs(end)}, {u"endTime"_s, uiMs(start)}},
         std::pair {end, end.addSecs(60)}},
        {"no ends", {{u"scheduleId"_s, u"s1"_s}}, std::nullopt},
        {"unreadable ends", {{u"startTime"_s, u"soon"_s}, {u"endTime"_s, 1e300}}, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const FocusRangeCase &c : cases)
        EXPECT_EQ(focusScheduleEventRange(c.params), c.expected) << c.name;
}

TEST(SilentPushUiTest, FocusAndCloudIdsArePresentTexts)
{
    EXPECT_EQ(focusScheduleIdFromParams(uiParams(R"({"scheduleId":" s-1 "})")), u"s-1"_s);
    EXPECT_EQ(focusScheduleIdFromParams({}), std::nullopt);
    EXPECT_EQ(focusSyncWireProvider(uiParams(R"({"provider":"google"})")), u"google"_s);
    EXPECT_EQ(focusSyncWireProvider(uiParams(R"({"provider":"  "})")), std::nullopt);
    using Ids = std::pair<std::optional<QString>, std::optional<QString>>;
    // The two ids are optional on their own, and a number is taken in its text form, so 9 becomes
    // "9".
    EXPECT_EQ(cloudFileDeleteIdsFromParams(uiParams(R"({"groupId":"g1","resourceId":9})")), (Ids {u"g1"_s, u"9"_s}));
    // With neither id readable the result is still a pair, holding two empty optionals, so a
    // caller has to look at the parts.
    EXPECT_EQ(cloudFileDeleteIdsFromParams(uiParams(R"({"resourceId":""})")), (Ids {}));
}

TEST(SilentPushUiTest, SubscriptionPushLaysPresentFieldsOverTheStatus)
{
    // The status before the push. The expected values below start as copies of it, so a field that
    // a push does not mention must come through unchanged, such as the pendingCount of 2.
    SubscriptionStatus current;
    current.planCode = BillingPlanCode::plus;
    current.status = u"ACTIVE"_s;
    current.billingCycle = BillingCycle::monthly;
    current.startTime = 100;
    current.expireTime = 200;
    current.pendingCount = 2;

    SubscriptionStatus onlyPlan = current;
    onlyPlan.planCode = BillingPlanCode::pro;
    EXPECT_EQ(subscriptionStatusFromSilentParams(uiParams(R"({"planCode":" pro "})"), current), onlyPlan);

    SubscriptionStatus everything = current;
    everything.planCode = BillingPlanCode::free; // a plan the screens do not know
    everything.status = u"EXPIRED"_s;
    everything.lastPlanCode = BillingPlanCode::max;
    everything.billingCycle = BillingCycle::yearly;
    everything.autoRenewStatus = u"OFF"_s;
    everything.variantCode = u"EDU"_s;
    everything.sourceChannel = u"stripe"_s;
    everything.startTime = 1700000000000;
    everything.expireTime = 1800000000000;
    // Times are read from a text or a number: "1700000000000" becomes the same number, and
    // 1800000000000.4 loses its fraction.
    EXPECT_EQ(subscriptionStatusFromSilentParams(
                  uiParams(R"({"planCode":"GOLD","status":"EXPIRED","lastPlanCode":"max","billingCycle":"yearly",
                    "autoRenewStatus":"OFF","variantCode":"EDU","sourceChannel":"stripe",
                    "startTime":"1700000000000","expireTime":1800000000000.4})"),
                  current),
              everything);

    // One readable field, the status, is enough for a result. The cycle weekly, the blank plan and
    // the time x are each passed over without spoiling it.
    SubscriptionStatus keptCycle = current;
    keptCycle.status = u"CANCELLED"_s;
    EXPECT_EQ(
        subscriptionStatusFromSilentParams(
            uiParams(R"({"status":"CANCELLED","billingCycle":"weekly","lastPlanCode":" ","startTime":"x"})"), current),
        keptCycle)
        << "unreadable values keep the current fields";

    SubscriptionStatus fresh;
    fresh.status = u"TRIAL"_s;
    // Without a current status the push is laid over a default one, so the fields it leaves out
    // have their default values.
    EXPECT_EQ(subscriptionStatusFromSilentParams(uiParams(R"({"status":"TRIAL"})"), std::nullopt), fresh);
    // When no field is readable the result is empty even though a current status was passed, so a
    // caller can tell that there is nothing to apply.
    EXPECT_EQ(subscriptionStatusFromSilentParams(uiParams(R"({"status":"  ","planCode":""})"), current), std::nullopt);
    EXPECT_EQ(subscriptionStatusFromSilentParams({}, current), std::nullopt);

    EXPECT_EQ(subscriptionCreditTopupBalance(uiParams(R"({"totalPoints":"1500"})")), 1500);
    EXPECT_EQ(subscriptionCreditTopupBalance(uiParams(R"({"totalPoints":99.9})")), 99);
    // A boolean is not turned into 1; it counts as unreadable.
    EXPECT_EQ(subscriptionCreditTopupBalance(uiParams(R"({"totalPoints":true})")), std::nullopt);
    EXPECT_EQ(subscriptionCreditTopupUpdatedAt(uiParams(R"({"rechargedAt":1700000000123})")), 1700000000123);
    EXPECT_EQ(subscriptionCreditTopupUpdatedAt({}), std::nullopt);
}

// The title is set so that the merge test can tell which of two items with the same id was kept.
MessageCenterItem uiItem(const char *id, const char *title)
{
    MessageCenterItem item;
    item.messageId = QString::fromUtf8(id);
    item.title = QString::fromUtf8(title);
    return item;
}

TEST(SilentPushUiTest, MergePutsPushedMessagesFirst)
{
    const QList<MessageCenterItem> current {uiItem("a", "A"), uiItem("b", "B"), uiItem(" ", "blank")};
    const QList<MessageCenterItem> incoming {uiItem("b", "B2"), uiItem("c", "C"), uiItem(" c ", "C again"),
                                             uiItem("", "none")};
    const QList<MessageCenterItem> merged = mergeSilentPushMessageItems(current, incoming);
    // The pushed items come first in their own order: B2 and C stay, " c " is dropped as a repeat
    // of c once trimmed, and the empty id is dropped. From the current list a follows, b gives way
    // to the pushed B2, and the blank id is left out.
    EXPECT_EQ(merged, (QList<MessageCenterItem> {uiItem("b", "B2"), uiItem("c", "C"), uiItem("a", "A")}));
    EXPECT_EQ(mergeSilentPushMessageItems({}, {}), QList<MessageCenterItem> {});
    // Items with a blank id are dropped from the current list even when nothing was pushed, so the
    // result can be shorter than the list passed in.
    EXPECT_EQ(mergeSilentPushMessageItems(current, {}),
              (QList<MessageCenterItem> {uiItem("a", "A"), uiItem("b", "B")}));
}

TEST(SilentPushUiTest, MeetingRowFromAPush)
{
    MeetingListItem existing;
    existing.meetingId = u"m-1"_s;
    existing.title = u"Weekly"_s;
    existing.createdAt = u"2026-01-01 10:00:00"_s;
    existing.topicTags = {u"ops"_s};

    // The 250 ms show that the milliseconds of an epoch value survive in the text form below.
    const QDateTime created = uiLocal(2026, 3, 10, 9, 30, 5).addMSecs(250);
    const MeetingListItem fromEpoch = meetingListItemFromSilentParams(
        QJsonObject {{u"meetingId"_s, u"m-1"_s}, {u"title"_s, u"  "_s}, {u"createdAt"_s, uiMs(created)}}, existing);
    // A blank title counts as missing, so the existing row's title stays, as do the tags that the
    // push does not mention.
    EXPECT_EQ(fromEpoch.title, u"Weekly"_s);
    EXPECT_EQ(fromEpoch.createdAt, u"2026-03-10T09:30:05.250"_s);
    EXPECT_EQ(fromEpoch.topicTags, existing.topicTags);

    const auto createdOf = [&existing](const QJsonValue &value) {
        return meetingListItemFromSilentParams(QJsonObject {{u"createdAt"_s, value}}, existing).createdAt;
    };
    // Zero is not read as an instant in 1970; it comes back as the plain text "0".
    EXPECT_EQ(createdOf(0), u"0"_s);
    // A text is trimmed but otherwise kept as sent, so createdAt may hold this form with a space
    // as well as the ISO form with a T made from an epoch number.
    EXPECT_EQ(createdOf(u" 2026-02-02 08:00:00 "_s), u"2026-02-02 08:00:00"_s);
    EXPECT_EQ(createdOf(QJsonValue()), existing.createdAt);
    EXPECT_EQ(createdOf(1e300), existing.createdAt) << "an instant no date can hold is not read";

    // No existing row is passed here, so fields missing from the push end up as zero or empty.
    const MeetingListItem fresh = meetingListItemFromSilentParams(
        QJsonObject {{u"meetingId"_s, u" m-2 "_s}, {u"userId"_s, 5}, {u"summaryStatus"_s, 1.9}});
    EXPECT_EQ(fresh.meetingId, u"m-2"_s);
    EXPECT_EQ(fresh.userId, u"5"_s);
    EXPECT_EQ(fresh.summaryStatus, 1);
    EXPECT_EQ(fresh.totalDuration, 0);
    EXPECT_TRUE(fresh.topicTags.isEmpty());
}

TEST(SilentPushUiTest, MeetingRelatedPushes)
{
    const auto message = [](const char *type, const char *landing, const char *itemLanding) {
        SilentPushEvent event;
        event.kind = u"message"_s;
        event.landingPage = QString::fromUtf8(landing);
        MessageCenterItem item;
        item.messageId = u"n1"_s;
        item.type = QString::fromUtf8(type);
        // An item without a landing page keeps its default, so the case stands for a field that
        // was not sent.
        if (*itemLanding)
            item.landingPage = QString::fromUtf8(itemLanding);
        event.item = item;
        return event;
    };
    // The item's type decides by itself, trimmed and in any letter case, with no landing page
    // needed.
    EXPECT_TRUE(isMeetingRelatedSilentPush(message(" MEETING ", "", "")));
    EXPECT_TRUE(isMeetingRelatedSilentPush(message("system", "/meeting/detail/m1", "")));
    // The item's landing page is used because the event's own is empty, and it matches without a
    // leading slash.
    EXPECT_TRUE(isMeetingRelatedSilentPush(message("system", "", "desktop/meeting/m2")));
    EXPECT_FALSE(isMeetingRelatedSilentPush(message("system", "/calendar", "/meeting/m2")))
        << "the event's landing page comes before the item's";
    EXPECT_FALSE(isMeetingRelatedSilentPush(message("system", "", "")));
    SilentPushEvent bare;
    bare.kind = u"message"_s;
    bare.params = QJsonObject {{u"type"_s, u"meeting"_s}};
    EXPECT_FALSE(isMeetingRelatedSilentPush(bare)) << "only the item says what a message is about";
    // The same event becomes meeting related through its kind alone, with no item and no landing
    // page.
    bare.kind = u"meeting"_s;
    EXPECT_TRUE(isMeetingRelatedSilentPush(bare));
}

} // namespace
} // namespace nolk
