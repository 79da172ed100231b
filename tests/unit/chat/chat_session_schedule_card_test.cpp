/*
 * These tests confirm a schedule card inside a chat reply and follow the result to the server, the
 * system calendar and the page's toasts. The helpers build a stored conversation whose reply
 * contains the card, and the fixture opens it and reads the card back from the session state.
 * Confirming posts the card's ids; the answer then decides the toast, whether the calendar is
 * written and whether the card changes. The card route must be set before confirming, as must any
 * history that the refreshed card is to be read from.
 */
#include "tests/unit/chat/chat_session_test_support.h"

#include "app/generated/l10n/l10n.h"
#include "tests/support/coro_wait.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonDocument>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

constexpr QStringView kCardPath = u"/pellax-focus/api/v1/focus/card/u-1001";

// Builds the card as the history delivers it: the payload is JSON turned into a string inside the
// text field, so reading it takes a second parse. The schedule id has spaces around it on purpose,
// and the request is expected to carry the trimmed "s-1". Without selected ids the extra field is
// left out altogether.
QJsonObject scheduleCardItem(int status, const QJsonArray &selected = {})
{
    const QJsonObject payload {
        {u"name"_s, u"FocusCard"_s},
        {u"data"_s,
         QJsonObject {
             {u"status"_s, status},
             {u"scheduleList"_s,
              QJsonArray {QJsonObject {
                  {u"scheduleId"_s, u" s-1 "_s}, {u"scheduleRuleId"_s, u"r-1"_s}, {u"title"_s, u"Dentist"_s}}}}}},
    };
    QJsonObject item {{u"type"_s, u"text"_s},
                      {u"subType"_s, u"card"_s},
                      {u"contentId"_s, u"card-1"_s},
                      {u"text"_s, QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact))}};
    if (!selected.isEmpty())
        item.insert(u"extra"_s, QJsonObject {{u"selectIdList"_s, selected}});
    return item;
}

// c-3: one question and a reply of a body, the card and a closing text.
QJsonArray scheduleConversation(int status, const QJsonArray &selected = {})
{
    // One turn gives two items, the question at 0 and the reply cal-a0 at 1. Replacing the reply's
    // content puts the body at block 0, the card at block 1 and the closing text at block 2, the
    // positions the tests rely on.
    QJsonArray items = fakeChatHistoryTurns(1, kSessionTestFirstMs, u"cal"_s);
    QJsonObject reply = items.at(1).toObject();
    reply.insert(
        u"contentJson"_s,
        QJsonArray {chatSessionBody(u"Here is the event."_s), scheduleCardItem(status, selected),
                    QJsonObject {{u"type"_s, u"text"_s}, {u"subType"_s, u"abstract"_s}, {u"text"_s, u"Done"_s}}});
    items.replace(1, reply);
    return items;
}

class ChatSessionScheduleCardTest : public ChatSessionTest {
protected:
    // The history must be in place before the conversation is selected. The size check makes sure
    // that the reply exists at index 1, which reply() reads without checking.
    void openScheduleConversation(int status)
    {
        history->setConversation(u"c-3"_s, scheduleConversation(status));
        session->selectConversation(u"c-3"_s);
        ASSERT_TRUE(waitUntil([&] { return !session->state().isLoadingInitialMessages; }));
        ASSERT_EQ(session->state().messages.size(), 2);
    }
    // Reads the session state on each call, so after a confirmation it returns the refreshed
    // message. A test that needs the earlier one has to keep its own copy.
    ChatMessage reply() const { return session->state().messages.at(1); }
    ChatContentBlock cardOf(const ChatMessage &message) const
    {
        for (const ChatContentBlock &block : message.blocks()) {
            if (block.subType() == u"card")
                return block;
        }
        ADD_FAILURE() << "no card block";
        return {};
    }
    // Parses the card the same way the refresh check does, from its text and extra data. A card
    // that cannot be parsed or has no entries records a failure and gives an empty item.
    ChatScheduleCardItem firstItem() const
    {
        const ChatContentBlock card = cardOf(reply());
        const std::optional<ChatScheduleCardData> data = ChatScheduleCardData::tryParse(card.text(), card.extra());
        if (!data || data->items.isEmpty()) {
            ADD_FAILURE() << "the card has no entry";
            return {};
        }
        return data->items.first();
    }
    // The result is empty if the wait yields no value, so comparing it with true or false also
    // checks that the action finished.
    std::optional<bool> confirm()
    {
        return test::waitFor(session->confirmScheduleCard(reply(), cardOf(reply()), firstItem()));
    }
    QList<RecordedRequest> cardRequests() const { return gateway.requestsTo(kCardPath.toString()); }
};

TEST_F(ChatSessionScheduleCardTest, ADeletionGoesToTheSystemCalendarAndOnlyTheCardIsReadAgain)
{
    openScheduleConversation(7);
    const QJsonArray deleted {QJsonObject {{u"scheduleId"_s, u"s-1"_s}}};
    gateway.routeEnvelope("POST", kCardPath.toString(), QJsonObject {{u"deleteCalendarList"_s, deleted}});
    // The server marks the entry confirmed once it accepted the deletion.
    history->setConversation(u"c-3"_s, scheduleConversation(7, QJsonArray {u"r-1"_s}));
    // Copied before confirming, to show afterwards that the blocks around the card are unchanged.
    const QList<ChatContentBlock> before = reply().blocks();

    ASSERT_EQ(confirm(), true);

    ASSERT_EQ(cardRequests().size(), 1);
    EXPECT_EQ(cardRequests().first().json().object(),
              (QJsonObject {{u"conversationId"_s, u"c-3"_s},
                            {u"messageId"_s, u"cal-a0"_s},
                            {u"contentId"_s, u"card-1"_s},
                            {u"idList"_s, QJsonArray {u"s-1"_s}},
                            {u"ruleIdList"_s, QJsonArray {u"r-1"_s}},
                            {u"focusType"_s, 0},
                            {u"enterType"_s, 2}}));
    ASSERT_EQ(systemCalendar->operations.size(), 1);
    // The calendar receives the deletion list just as the server returned it, not one built from
    // the card.
    EXPECT_EQ(systemCalendar->operations.first(), (std::pair {QJsonValue(deleted), false}));
    EXPECT_EQ(page->toasts, QStringList {S::current().chatScheduleDeleted()});

    const QList<ChatContentBlock> after = reply().blocks();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.at(0), before.at(0));
    EXPECT_EQ(after.at(2), before.at(2));
    const ChatContentBlock card = after.at(1);
    ASSERT_EQ(card.subType(), u"card"_s);
    const std::optional<ChatScheduleCardData> data = ChatScheduleCardData::tryParse(card.text(), card.extra());
    ASSERT_TRUE(data);
    // The new history lists r-1 as selected and the entry's rule id is r-1, so the entry now
    // counts as confirmed. The card opened at first had no selection.
    EXPECT_TRUE(data->isConfirmed(data->items.first())) << "the refreshed card shows the entry settled";
}

TEST_F(ChatSessionScheduleCardTest, EachStatusSendsItsActionAndNamesItsOutcome)
{
    const S s = S::current();
    struct Case {
        int status;
        bool accepted;
        int enterType;
        QString toast;
        int calendarWrites;
    };
    // Status 1 creates, 6 updates and 7 deletes, sent as enterType 0, 1 and 2. Both accepted cases
    // get the same answer with a calendar list, yet only the update writes to the calendar. A
    // refused action never writes.
    const Case cases[] = {
        {1, true, 0, s.chatScheduleCreated(), 0},       {6, true, 1, s.chatScheduleUpdated(), 1},
        {1, false, 0, s.chatScheduleCreateFailed(), 0}, {6, false, 1, s.chatScheduleModifyFailed(), 0},
        {7, false, 2, s.chatScheduleDeleteFailed(), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status * 10 + int(c.accepted));
        makeSession();
        openScheduleConversation(c.status);
        // Requests are compared with the count from before the confirmation, so those of earlier
        // cases do not matter. The toasts are compared as a whole list and need the new session
        // made for each case.
        const qsizetype sentBefore = cardRequests().size();
        if (c.accepted)
            gateway.routeEnvelope("POST", kCardPath.toString(),
                                  QJsonObject {{u"updateCalendarList"_s, QJsonArray {1}}});
        else
            gateway.routeEnvelope("POST", kCardPath.toString(), QJsonValue::Null, u"500"_s, u"busy"_s);
        const QList<ChatContentBlock> before = reply().blocks();

        EXPECT_EQ(confirm(), c.accepted);

        ASSERT_EQ(cardRequests().size(), sentBefore + 1);
        EXPECT_EQ(cardRequests().constLast().json().object().value(u"enterType"_s).toInt(), c.enterType);
        EXPECT_EQ(page->toasts, QStringList {c.toast});
        EXPECT_EQ(systemCalendar->operations.size(), c.calendarWrites);
        if (!c.accepted) {
            EXPECT_EQ(reply().blocks(), before) << "a refused action keeps the card";
        }
    }
}

TEST_F(ChatSessionScheduleCardTest, MissingDetailsAreReportedWithoutARequest)
{
    openScheduleConversation(1);
    const ChatMessage shown = reply();
    const ChatContentBlock card = cardOf(shown);
    const ChatScheduleCardItem item = firstItem();
    ChatScheduleCardItem withoutRule = item;
    // A rule id of spaces only has to count as missing, just like an empty one.
    withoutRule.scheduleRuleId = u"  "_s;
    const ChatContentBlock cardWithoutId(card.type(), card.subType(), card.text());

    EXPECT_EQ(test::waitFor(session->confirmScheduleCard(shown, card, withoutRule)), false);
    EXPECT_EQ(test::waitFor(session->confirmScheduleCard(shown, cardWithoutId, item)), false);
    // This comes last because it drops the open conversation. The message, card and item were
    // copied beforehand, so the only thing missing in the third try is the conversation id.
    session->startNewChat();
    EXPECT_EQ(test::waitFor(session->confirmScheduleCard(shown, card, item)), false)
        << "a new chat has no conversation id";

    EXPECT_TRUE(cardRequests().isEmpty());
    EXPECT_EQ(page->toasts, QStringList(3, S::current().chatMissingParams()));
}

TEST_F(ChatSessionScheduleCardTest, AnAnswerAfterThePageWentAwayChangesNothing)
{
    openScheduleConversation(6);
    gateway.routeEnvelope("POST", kCardPath.toString(), QJsonObject {{u"updateCalendarList"_s, QJsonArray {1}}});
    // The task is started but not awaited, so the page goes away while the confirmation is under
    // way. The request is still sent once, but the result is false even though the server accepts,
    // and neither a toast nor a calendar write follows.
    QCoro::Task<bool> confirming = session->confirmScheduleCard(reply(), cardOf(reply()), firstItem());
    page->mounted = false;

    EXPECT_EQ(test::waitFor(std::move(confirming)), false);
    EXPECT_EQ(cardRequests().size(), 1);
    EXPECT_TRUE(page->toasts.isEmpty());
    EXPECT_TRUE(systemCalendar->operations.isEmpty());
}

} // namespace
} // namespace nolk::test
