/*
 * Drives ConversationService against a fake history backend and checks both what it returns and
 * what it sends. The fixture stores one conversation of fifteen turns; a test signs in, builds a
 * service on the shared auth and waits for each coroutine with waitFor. That wait adds an optional
 * of its own, so an empty outer value means the call did not finish and an inner one is the
 * service's answer. Refusals made locally are told from server failures by the requests or entries
 * recorded on the fake side.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/auth/auth_service.h"
#include "app/services/chat/conversation_service.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/chat/fake_gateway_chat_history.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/unit/app_state/app_state_test_support.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

#include <functional>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

constexpr qint64 kHistoryTestFirstMs = 1'709'600'000'000;

class ConversationHistoryServiceTest : public AppStateTest {
protected:
    void SetUp() override
    {
        AppStateTest::SetUp();
        history = FakeChatHistoryService::install(gateway);
        // Fifteen turns make thirty messages, a question and an answer each, with ids from m-q0
        // and m-a0 up to m-q14 and m-a14. The page sizes and counts in the tests rest on this.
        history->setConversation(u"c-1"_s, fakeChatHistoryTurns(15, kHistoryTestFirstMs), u"model-a"_s);
    }

    int requestsTo(QStringView path) const { return int(gateway.requestsTo(path.toString()).size()); }
    // Takes the last request to whatever path, so read it right after the call under test and only
    // when that call did send something.
    QJsonObject lastBody() const { return gateway.requests().constLast().json().object(); }

    // Fetches as the fixed user u-1001. If the wait gives no result, the test is marked failed and
    // a default result is returned, so the caller does not dereference an empty optional.
    ConversationMessagesFetchResult fetch(const ConversationService &service, const QString &cursor,
                                          const QString &conversationId = u"c-1"_s)
    {
        const std::optional<ConversationMessagesFetchResult> result
            = test::waitFor(service.fetchMessages(cursor, conversationId, u"u-1001"_s));
        EXPECT_TRUE(result);
        return result.value_or(ConversationMessagesFetchResult {});
    }

    std::shared_ptr<FakeChatHistoryService> history;
};

TEST_F(ConversationHistoryServiceTest, HistoryPagesComeOldestFirstAndPageBackToTheFirstMessage)
{
    signIn();
    const ConversationService service(auth);
    const ConversationMessagesFetchResult newest = fetch(service, u"  "_s);
    ASSERT_TRUE(newest.page);
    EXPECT_FALSE(newest.conversationNotFound);
    EXPECT_EQ(lastBody(),
              (QJsonObject {{u"userId"_s, u"u-1001"_s}, {u"conversationId"_s, u"c-1"_s}, {u"pageSize"_s, 20}}))
        << "a blank cursor is not sent";
    // Of thirty messages the newest twenty are turns 5 to 14, hence m-q5 first and m-a14 last.
    ASSERT_EQ(newest.page->messages.size(), 20);
    EXPECT_EQ(newest.page->messages.first().id(), u"m-q5"_s);
    EXPECT_EQ(newest.page->messages.constLast().id(), u"m-a14"_s);
    EXPECT_EQ(newest.page->messages.constLast().role(), MessageRole::assistant);
    EXPECT_EQ(newest.page->model, u"model-a"_s);
    ASSERT_TRUE(newest.page->hasMore());

    // The cursor is the id of the oldest message on the page before, m-q5. What lies before it is
    // turns 0 to 4, ten messages.
    const ConversationMessagesFetchResult older = fetch(service, *newest.page->nextCursor);
    ASSERT_TRUE(older.page);
    EXPECT_EQ(lastBody().value(u"beforeCursor"_s).toString(), u"m-q5"_s);
    ASSERT_EQ(older.page->messages.size(), 10);
    EXPECT_EQ(older.page->messages.first().id(), u"m-q0"_s);
    EXPECT_EQ(older.page->messages.constLast().id(), u"m-a4"_s);
    EXPECT_FALSE(older.page->hasMore()) << "the first message ends paging";
    EXPECT_FALSE(older.page->nextCursor);
}

TEST_F(ConversationHistoryServiceTest, HistoryAnswersAreReadByTheirFieldTypes)
{
    signIn();
    const ConversationService service(auth);
    // An id and a role are enough for an item to be read as a message.
    const QJsonObject item {{u"messageId"_s, u"x"_s}, {u"role"_s, u"user"_s}};
    // ok tells whether a page is expected at all; the fields after it are compared only when it is
    // true.
    struct Case {
        const char *name;
        QJsonValue content;
        bool ok;
        qsizetype messages;
        bool hasMore;
        std::optional<QString> model;
    };
    // Whether there is more depends on the cursor, not on the number of messages: an empty page
    // with cursor "k" has more, and one message with a blank cursor has not. Missing fields are
    // accepted, and a pageSize of the wrong type is ignored. A wrong type in the content, the
    // list, an item or the cursor rejects the whole page, even when another item in it is good.
    const std::vector<Case> cases {
        {"no content is an empty page", QJsonValue(QJsonValue::Null), true, 0, false, std::nullopt},
        {"an empty page follows its cursor", QJsonObject {{u"pageContent"_s, QJsonArray {}}, {u"nextCursor"_s, u"k"_s}},
         true, 0, true, std::nullopt},
        {"a blank cursor and model count as none",
         QJsonObject {{u"pageContent"_s, QJsonArray {item}}, {u"nextCursor"_s, u" "_s}, {u"model"_s, u""_s}}, true, 1,
         false, std::nullopt},
        {"the model is trimmed", QJsonObject {{u"model"_s, u" m "_s}, {u"pageSize"_s, u"odd"_s}}, true, 0, false,
         u"m"_s},
        {"content that is not an object fails", QJsonArray {item}, false, 0, false, std::nullopt},
        {"items that are not a list fail", QJsonObject {{u"pageContent"_s, item}}, false, 0, false, std::nullopt},
        {"an item that is not an object fails", QJsonObject {{u"pageContent"_s, QJsonArray {item, 3}}}, false, 0, false,
         std::nullopt},
        {"a cursor that is not text fails", QJsonObject {{u"nextCursor"_s, 5}}, false, 0, false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Takes the place of the stored conversation's answer for this path, so each case is read
        // from its own content.
        gateway.route("POST", FakeChatHistoryService::kMessagesPath.toString(), FakeResponse::envelope(c.content));
        const ConversationMessagesFetchResult result = fetch(service, {});
        EXPECT_FALSE(result.conversationNotFound);
        ASSERT_EQ(result.page.has_value(), c.ok);
        // Failed cases stop here, since the checks below dereference the page.
        if (!c.ok)
            continue;
        EXPECT_EQ(result.page->messages.size(), c.messages);
        EXPECT_EQ(result.page->hasMore(), c.hasMore);
        EXPECT_EQ(result.page->model, c.model);
    }
}

TEST_F(ConversationHistoryServiceTest, HistoryFailuresNameAConversationTheServerLost)
{
    const ConversationService signedOut(auth);
    // Being signed out counts as having no history rather than as a failure, so a page is there
    // but empty.
    const ConversationMessagesFetchResult empty = fetch(signedOut, {});
    ASSERT_TRUE(empty.page) << "signed out: an empty page at once";
    EXPECT_TRUE(empty.page->messages.isEmpty());
    EXPECT_FALSE(empty.page->hasMore());
    EXPECT_EQ(requestsTo(FakeChatHistoryService::kMessagesPath), 0);

    signIn();
    const ConversationService service(auth);
    // A lost conversation and a failed request both come without a page; only conversationNotFound
    // tells them apart.
    const ConversationMessagesFetchResult lost = fetch(service, {}, u"gone"_s);
    EXPECT_TRUE(lost.conversationNotFound);
    EXPECT_FALSE(lost.page);
    // The code is recognised in lower case and with spaces around it.
    EXPECT_TRUE(
        ConversationService::isConversationNotFound(QJsonObject {{u"resCode"_s, u" conversation_not_found "_s}}));

    history->setFailing(true);
    const ConversationMessagesFetchResult failed = fetch(service, {});
    EXPECT_FALSE(failed.conversationNotFound);
    EXPECT_FALSE(failed.page);
    gateway.route("POST", FakeChatHistoryService::kMessagesPath.toString(), FakeResponse::malformedJson());
    EXPECT_FALSE(fetch(service, {}).page);
}

TEST_F(ConversationHistoryServiceTest, ReadMarksAndMessageInfoNeedAnIdAndASession)
{
    const ConversationService signedOut(auth);
    EXPECT_EQ(test::waitFor(signedOut.markMessageReadStatus(u"m-a1"_s)), false);
    // The outer optional says that the call finished, the inner one that a message was found.
    // Signed out, it finishes without a message.
    const std::optional<std::optional<ChatMessage>> none = test::waitFor(signedOut.fetchMessageInfo(u"m-a1"_s));
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);

    signIn();
    const ConversationService service(auth);
    EXPECT_EQ(test::waitFor(service.markMessageReadStatus(u"  "_s)), false);
    // Only this call may leave a mark. The list checked next would show a second entry if the
    // blank id had been sent, and spaces if the id had not been trimmed.
    EXPECT_EQ(test::waitFor(service.markMessageReadStatus(u" m-a1 "_s)), true);
    EXPECT_EQ(history->readMarks(), QStringList {u"m-a1"_s}) << "nothing went for the blank id, the id is trimmed";

    const std::optional<std::optional<ChatMessage>> info = test::waitFor(service.fetchMessageInfo(u" m-a3 "_s));
    ASSERT_TRUE(info && *info);
    EXPECT_EQ((*info)->id(), u"m-a3"_s);
    EXPECT_EQ((*info)->content(), u"Answer 3"_s);

    // The id is a single path segment, so its slash must go out as %2F and its space as %20; a
    // plain slash would split the path. No message has this id, so the inner optional is empty.
    const std::optional<std::optional<ChatMessage>> odd = test::waitFor(service.fetchMessageInfo(u"a/b c"_s));
    ASSERT_TRUE(odd);
    EXPECT_FALSE(*odd);
    EXPECT_EQ(gateway.requests().constLast().target,
              QByteArray("/pellax-management/api/v0/conversations/message/a%2Fb%20c/info"));

    history->setFailing(true);
    EXPECT_EQ(test::waitFor(service.markMessageReadStatus(u"m-a1"_s)), false);
    const std::optional<std::optional<ChatMessage>> failed = test::waitFor(service.fetchMessageInfo(u"m-a3"_s));
    ASSERT_TRUE(failed);
    EXPECT_FALSE(*failed);
}

TEST_F(ConversationHistoryServiceTest, ShareLinksFailWithTheirFixedTexts)
{
    const ConversationService signedOut(auth);
    const std::optional<MessageShareCreateResult> refused = test::waitFor(signedOut.createMessageShare({u"m-a1"_s}));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->resMessage, S::current().calendarSessionExpired());

    signIn();
    const ConversationService service(auth);
    // Ids that are blank after trimming do not count, so this list is treated as if nothing had
    // been chosen. The zero requests checked below cover the signed-out call above as well.
    const std::optional<MessageShareCreateResult> blank = test::waitFor(service.createMessageShare({u" "_s, u""_s}));
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->resMessage, S::current().chatShareNothingChosen());
    EXPECT_EQ(requestsTo(FakeChatHistoryService::kSharePath), 0) << "refused locally";

    // The blank entry is dropped and the others are trimmed and keep their order, which leaves
    // m-q1 and m-a1 in the body.
    const std::optional<MessageShareCreateResult> shared
        = test::waitFor(service.createMessageShare({u" m-q1 "_s, u""_s, u"m-a1"_s}));
    ASSERT_TRUE(shared);
    EXPECT_TRUE(shared->isSuccess());
    EXPECT_EQ(lastBody(), (QJsonObject {{u"messageIdList"_s, QJsonArray {u"m-q1"_s, u"m-a1"_s}}}));
    EXPECT_EQ(shared->shareId, u"s-m-q1"_s);
    EXPECT_EQ(shared->shareUrl, u"https://share.example/s-m-q1"_s);
    EXPECT_EQ(shared->expiresAt, u"2027-01-01T00:00:00Z"_s);

    struct Case {
        const char *name;
        FakeResponse answer;
        QString message;
    };
    // The server's own reason is passed on only when it has text. A blank reason, a broken answer,
    // or a success that brings no link falls back to the fixed text, so a caller has something to
    // show in each of these cases.
    const std::vector<Case> cases {
        {"a success without a link", FakeResponse::envelope(QJsonObject {{u"shareId"_s, u"s"_s}}),
         S::current().chatShareLinkCreateFailed()},
        {"a success without content", FakeResponse::envelope(u"x"_s), S::current().chatShareLinkCreateFailed()},
        {"the server's reason", FakeResponse::envelope(QJsonValue::Null, u"E1"_s, u"too many shares"_s),
         u"too many shares"_s},
        {"a blank reason", FakeResponse::envelope(QJsonValue::Null, u"E1"_s, u" "_s),
         S::current().chatShareLinkCreateFailed()},
        {"a broken answer", FakeResponse::malformedJson(), S::current().chatShareLinkCreateFailed()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gateway.route("POST", FakeChatHistoryService::kSharePath.toString(), c.answer);
        // The id only has to be non-blank to get past the local check; the routed answer does not
        // depend on it.
        const std::optional<MessageShareCreateResult> result = test::waitFor(service.createMessageShare({u"m"_s}));
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->isSuccess());
        EXPECT_EQ(result->resMessage, c.message);
    }
}

TEST_F(ConversationHistoryServiceTest, FeedbackNeedsAllFourValues)
{
    signIn();
    const ConversationService service(auth);
    // The four arguments are all strings, in the order content id, conversation id, message id and
    // type. Swapped ones would still compile, so the body check below is what pins the order.
    EXPECT_EQ(test::waitFor(service.submitMessageFeedback(u"ct"_s, u"c-1"_s, u"m-a1"_s, u"like"_s)), true);
    EXPECT_EQ(history->feedbacks().constLast(),
              (QJsonObject {{u"conversationId"_s, u"c-1"_s},
                            {u"messageId"_s, u"m-a1"_s},
                            {u"contentId"_s, u"ct"_s},
                            {u"type"_s, u"like"_s}}));
    // An empty message id is refused before anything is sent: the recorded feedbacks stay at one.
    EXPECT_EQ(test::waitFor(service.submitMessageFeedback(u"ct"_s, u"c-1"_s, u""_s, u"like"_s)), false);
    EXPECT_EQ(history->feedbacks().size(), 1);
    history->setFailing(true);
    EXPECT_EQ(test::waitFor(service.submitMessageFeedback(u"ct"_s, u"c-1"_s, u"m-a1"_s, u"dislike"_s)), false);
}

TEST_F(ConversationHistoryServiceTest, MessageDeletionSendsOneIdAloneAndSeveralAsAList)
{
    signIn();
    const ConversationService service(auth);
    struct Case {
        const char *name;
        std::optional<QString> messageId;
        QStringList messageIds;
        QJsonObject body; // empty: refused without a request
    };
    // What counts is the number of ids left after joining both arguments, not which argument they
    // came in. One id goes out as messageId, two as the messageIds list with the single id in
    // front: m-q4 and {m-a4} give [m-q4, m-a4].
    const std::vector<Case> cases {
        {"one id", u"m-a1"_s, {}, QJsonObject {{u"conversationId"_s, u"c-1"_s}, {u"messageId"_s, u"m-a1"_s}}},
        {"one id in the list",
         std::nullopt,
         {u"m-a2"_s},
         QJsonObject {{u"conversationId"_s, u"c-1"_s}, {u"messageId"_s, u"m-a2"_s}}},
        {"two ids",
         std::nullopt,
         {u"m-q3"_s, u"m-a3"_s},
         QJsonObject {{u"conversationId"_s, u"c-1"_s}, {u"messageIds"_s, QJsonArray {u"m-q3"_s, u"m-a3"_s}}}},
        {"an id and one more",
         u"m-q4"_s,
         {u"m-a4"_s},
         QJsonObject {{u"conversationId"_s, u"c-1"_s}, {u"messageIds"_s, QJsonArray {u"m-q4"_s, u"m-a4"_s}}}},
        {"an empty id and no list", u""_s, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Deletions add up across the cases, so each one is judged against the count before it.
        const qsizetype before = history->messageDeletions().size();
        const std::optional<bool> deleted
            = test::waitFor(service.deleteConversationMessages(u"c-1"_s, c.messageId, c.messageIds));
        ASSERT_TRUE(deleted);
        EXPECT_EQ(*deleted, !c.body.isEmpty());
        // A refused call must leave no trace at the server, not merely return false.
        if (c.body.isEmpty()) {
            EXPECT_EQ(history->messageDeletions().size(), before);
            continue;
        }
        ASSERT_EQ(history->messageDeletions().size(), before + 1);
        EXPECT_EQ(history->messageDeletions().constLast(), c.body);
    }
    // The accepted cases remove 1 + 1 + 2 + 2 messages, six of the thirty. This shows that the
    // fake backend acted on both forms of the body.
    EXPECT_EQ(history->items(u"c-1"_s).size(), 30 - 6);
    // A message id is not enough; without a conversation id the call is refused as well.
    EXPECT_EQ(test::waitFor(service.deleteConversationMessages(u""_s, u"m-a5"_s)), false);
    history->setFailing(true);
    EXPECT_EQ(test::waitFor(service.deleteConversationMessages(u"c-1"_s, u"m-a5"_s)), false);
}

} // namespace
} // namespace nolk::test
