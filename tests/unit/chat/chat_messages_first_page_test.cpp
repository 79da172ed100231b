/*
 * Checks the stored form of a conversation's newest page of messages, and how a chat session
 * opens, restores, drops and refreshes that page. The snapshot test works on JSON alone; the
 * others drive a session and compare its messages with the fake server's history and with the
 * files on disk. Those that imitate a second run keep a strict order: the session is reset before
 * the container is rebuilt, then comes the sign-in, and only after settling is a new session made.
 * Where no network use is expected, the request count is taken just before the action and compared
 * after it.
 */
#include "tests/unit/chat/chat_session_test_support.h"

#include "app/providers/auth_state_provider.h"
#include "app/providers/chat/chat_messages_first_page_notifier.h"
#include "tests/support/coro_wait.h"

#include <gtest/gtest.h>

#include <QtCore/QDateTime>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

TEST(ChatMessagesFirstPageSnapshotTest, TheDiskFormRoundTripsAndReadsLooseValues)
{
    ChatMessagesFirstPageSnapshot snapshot;
    snapshot.rawPageContent = {QJsonObject {{u"messageId"_s, u"a"_s}}};
    snapshot.pageSize = 20;
    snapshot.nextCursor = u"k"_s;
    EXPECT_EQ(ChatMessagesFirstPageSnapshot::fromJson(snapshot.toJson()), snapshot);
    EXPECT_FALSE(snapshot.toJson().contains(u"model"_s)) << "none is left out";

    struct Case {
        const char *name;
        QJsonObject json;
        qsizetype items;
        qint64 pageSize;
        std::optional<QString> nextCursor;
    };
    // Each row sets at most one field, so the others show their defaults: no items, a page size of
    // 20 and no cursor. Of the three array entries 1, {} and "x", only {} is an object, which
    // gives one item, and 12.7 is cut to 12, not rounded to 13.
    const std::vector<Case> cases {
        {"nothing", QJsonObject {}, 0, 20, std::nullopt},
        {"items that are not objects are skipped",
         QJsonObject {{u"rawPageContent"_s, QJsonArray {1, QJsonObject {}, u"x"_s}}}, 1, 20, std::nullopt},
        {"a page size in text", QJsonObject {{u"pageSize"_s, u"15"_s}}, 0, 15, std::nullopt},
        {"a real page size is truncated", QJsonObject {{u"pageSize"_s, 12.7}}, 0, 12, std::nullopt},
        {"an unreadable page size", QJsonObject {{u"pageSize"_s, u"many"_s}}, 0, 20, std::nullopt},
        {"a cursor is trimmed", QJsonObject {{u"nextCursor"_s, u" k "_s}}, 0, 20, u"k"_s},
        {"a blank cursor is none", QJsonObject {{u"nextCursor"_s, u"  "_s}}, 0, 20, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ChatMessagesFirstPageSnapshot read = ChatMessagesFirstPageSnapshot::fromJson(c.json);
        EXPECT_EQ(read.rawPageContent.size(), c.items);
        EXPECT_EQ(read.pageSize, c.pageSize);
        EXPECT_EQ(read.nextCursor, c.nextCursor);
    }
}

class ChatMessagesFirstPageTest : public ChatSessionTest {
protected:
    void openConversation(const QString &id)
    {
        session->selectConversation(id);
        // A failed ASSERT in a helper only returns from the helper, so after a timeout the calling
        // test still runs on.
        ASSERT_TRUE(waitUntil([&] { return !session->state().isLoadingInitialMessages; }));
    }
    int historyRequests() const
    {
        // Counts since the gateway was set up, so a single value says little; tests compare two
        // readings.
        return int(gateway.requestsTo(FakeChatHistoryService::kMessagesPath.toString()).size());
    }
};

TEST_F(ChatMessagesFirstPageTest, AConversationOpenedOfflineShowsItsDiskCopyWithoutARequest)
{
    openConversation(u"c-1"_s);
    // The end of loading does not show that the file exists, and the second run below has nothing
    // to restore without it.
    ASSERT_TRUE(waitUntil([&] { return !cacheFiles(u"u-1001"_s).isEmpty(); })) << "the newest page went to disk";

    session.reset();
    makeContainer(true);
    ASSERT_TRUE(test::waitFor(container->notifier(authStateProvider)->markSignedIn()));
    settle();
    makeSession();
    // Read after the sign-in and settling, so that requests made by those steps are not charged to
    // opening the conversation.
    const int before = historyRequests();
    openConversation(u"c-1"_s);
    const ChatSessionState state = session->state();
    ASSERT_EQ(state.messages.size(), 6);
    EXPECT_EQ(state.messages.first().id(), u"one-q0"_s) << "oldest first, from disk as from the network";
    EXPECT_FALSE(state.initialLoadFailed);
    EXPECT_EQ(historyRequests(), before);
}

TEST_F(ChatMessagesFirstPageTest, AConversationDeletedElsewhereIsDroppedWithItsCopy)
{
    openConversation(u"c-1"_s);
    ASSERT_TRUE(waitUntil([&] { return !cacheFiles(u"u-1001"_s).isEmpty(); }));
    // Removed only once the disk copy exists, so the next run starts with a copy of a conversation
    // the server no longer has.
    history->removeConversation(u"c-1"_s);
    // A new run: its first page is built afresh from the disk copy and the server.
    session.reset();
    makeContainer();
    ASSERT_TRUE(test::waitFor(container->notifier(authStateProvider)->markSignedIn()));
    settle();
    makeSession();
    // Selected directly, because the outcome awaited here is the not-found report and not the end
    // of loading.
    session->selectConversation(u"c-1"_s);
    ASSERT_TRUE(waitUntil([&] { return !page->notFound.isEmpty(); }));
    EXPECT_EQ(page->notFound, QStringList {u"c-1"_s});
    EXPECT_TRUE(waitUntil([&] { return cacheFiles(u"u-1001"_s).isEmpty(); })) << "the disk copy goes";
}

TEST_F(ChatMessagesFirstPageTest, ASilentRefreshMergesTheNewestPage)
{
    openConversation(u"c-1"_s);
    const int rebuilds = page->rebuilds;
    // The padded id still has to match the open conversation c-1.
    ASSERT_TRUE(test::waitFor(session->silentRefreshMessagesForAiReply(u" c-1 "_s)));
    EXPECT_EQ(page->rebuilds, rebuilds) << "an equal page changes nothing";

    // Sending while offline leaves a question and its reply that exist only in the session; the
    // page is back online before the refresh needs it.
    page->offline = true;
    send(u"Not on the server yet"_s);
    page->offline = false;
    // Four turns make eight messages, with one-a3 at index 7. The local question and its reply
    // follow at 8 and 9, which gives ten.
    QJsonArray items = fakeChatHistoryTurns(4, kSessionTestFirstMs, u"one"_s);
    history->setConversation(u"c-1"_s, items);
    ASSERT_TRUE(test::waitFor(session->silentRefreshMessagesForAiReply(u"c-1"_s)));
    const ChatSessionState state = session->state();
    ASSERT_EQ(state.messages.size(), 10);
    EXPECT_EQ(state.messages.at(7).id(), u"one-a3"_s) << "the page's new turn";
    EXPECT_EQ(state.messages.at(8).content(), u"Not on the server yet"_s) << "a local message stays after the page";
    EXPECT_TRUE(state.messages.at(9).id().startsWith(u"ai_"_s));

    // The refresh call still completes for a conversation that is not open; the unchanged count
    // shows that it never reached the network.
    const int requests = historyRequests();
    ASSERT_TRUE(test::waitFor(session->silentRefreshMessagesForAiReply(u"c-2"_s)));
    EXPECT_EQ(historyRequests(), requests) << "a push for another conversation refreshes nothing";
}

} // namespace
} // namespace nolk::test
