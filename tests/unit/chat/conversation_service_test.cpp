/*
 * Runs a conversation service against a fake HTTP gateway, then the sidebar provider that turns
 * the service's first page into a snapshot kept on disk. A typical test signs in, drives a
 * coroutine to its end with waitFor, and compares both the result and the requests the gateway
 * recorded. The fake service is shared through the fixture, and its switches for failing or
 * refusing are flipped between calls, so the order of steps inside a test matters. Provider tests
 * begin with a read, which starts the load, and then wait until the value has stopped loading. The
 * plain snapshot tests need no gateway.
 */
#include "app/providers/chat/sidebar_conversations_first_page_notifier.h"
#include "app/providers/connectivity_providers.h"
#include "app/services/auth/auth_service.h"
#include "app/services/chat/conversation_service.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/chat/fake_gateway_conversations.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/unit/app_state/app_state_test_support.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Timestamp of the newest fake row. The others step back from it by a minute per row, so row 20 is
// at 1'709'600'000'000 - 1'200'000 = 1'709'598'800'000.
constexpr qint64 kConversationTestNewestMs = 1'709'600'000'000;

class ConversationServiceTest : public AppStateTest {
protected:
    void SetUp() override
    {
        AppStateTest::SetUp();
        // With 20 rows to a page, 45 rows make pages of 20, 20 and 5. Page 2 is therefore full,
        // and the total cannot be mistaken for a page's row count.
        conversations = FakeConversationService::install(gateway, fakeConversationRows(45, kConversationTestNewestMs));
    }

    // The list answers this content for every page.
    void answerListWith(const QJsonValue &content)
    {
        // A later route for the same method and path takes over from the earlier one. Tests rely
        // on this to displace the fake's paging, and to change the answer on each turn of a loop.
        gateway.route("POST", FakeConversationService::kListPath.toString(), FakeResponse::envelope(content));
    }

    // Counts from the gateway's full log. Compare the result with a count taken earlier in the
    // same test, so that requests made before that point do not matter.
    int listRequests() const
    {
        int count = 0;
        for (const RecordedRequest &request : gateway.requests())
            count += request.path == FakeConversationService::kListPath ? 1 : 0;
        return count;
    }

    // Kept by the fixture so that a test can switch failures on and read which ids were deleted
    // after the gateway has answered.
    std::shared_ptr<FakeConversationService> conversations;
};

TEST_F(ConversationServiceTest, PostsThePageAndReadsItsRows)
{
    signIn();
    const ConversationService service(auth);
    // There are two layers of optional here: waitFor adds the outer one, and the inner one is the
    // service's own answer. Both must be checked before the page is read.
    const std::optional<std::optional<ConversationPage>> page
        = test::waitFor(service.fetchConversations(2, u"u-1001"_s));
    ASSERT_TRUE(page && *page);
    EXPECT_EQ((*page)->pageId, 2);
    // The caller passes no page size, so 20 comes from the service, and the request body below
    // must carry the same number.
    EXPECT_EQ((*page)->pageSize, 20);
    EXPECT_EQ((*page)->totalCount, 45);
    ASSERT_EQ((*page)->pageContent.size(), 20);
    // Row ids count from zero, so page 2 starts at (2 - 1) * 20 = 20.
    EXPECT_EQ((*page)->pageContent.first().conversationId, u"c-20"_s);
    EXPECT_EQ((*page)->pageContent.first().updatedAtMs, kConversationTestNewestMs - 20 * 60'000);
    // Signing in happens before the fetch, so the last recorded request is the list call itself.
    const RecordedRequest request = gateway.requests().constLast();
    EXPECT_EQ(request.path, FakeConversationService::kListPath);
    const QJsonObject body = request.json().object();
    EXPECT_EQ(body.value(u"userId"_s).toString(), u"u-1001"_s);
    EXPECT_EQ(body.value(u"pageId"_s).toInt(), 2);
    EXPECT_EQ(body.value(u"pageSize"_s).toInt(), 20);
}

// A missing field gets a default, while a field of the wrong type makes the whole page fail. One
// bad row is enough to lose the good rows beside it.
TEST_F(ConversationServiceTest, ListAnswersAreReadByTheirFieldTypes)
{
    signIn();
    const ConversationService service(auth);
    // The numbers are compared just for cases with ok set; failing cases fill them with zeros that
    // nothing reads.
    struct Case {
        const char *name;
        QJsonValue content;
        bool ok;
        qint64 pageId, pageSize, totalCount;
        qsizetype rows;
    };
    const QJsonObject row {{u"conversationId"_s, u"a"_s}, {u"title"_s, u"A"_s}};
    const std::vector<Case> cases {
        {"no pageId keeps the requested page, no totalCount is 0", QJsonObject {{u"pageContent"_s, QJsonArray {row}}},
         true, 3, 20, 0, 1},
        {"no content is an empty page", QJsonValue(QJsonValue::Null), true, 3, 20, 0, 0},
        {"no rows is an empty page", QJsonObject {{u"totalCount"_s, 7}}, true, 3, 20, 7, 0},
        {"content that is not an object fails", QJsonArray {row}, false, 0, 0, 0, 0},
        {"rows that are not an array fail", QJsonObject {{u"pageContent"_s, u"x"_s}}, false, 0, 0, 0, 0},
        {"a row that is not an object fails", QJsonObject {{u"pageContent"_s, QJsonArray {row, 5}}}, false, 0, 0, 0, 0},
        {"a row with a title of another type fails",
         QJsonObject {{u"pageContent"_s, QJsonArray {QJsonObject {{u"title"_s, 5}}}}}, false, 0, 0, 0, 0},
        {"a page number in text fails", QJsonObject {{u"pageId"_s, u"3"_s}}, false, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        answerListWith(c.content);
        // Page 3 is requested so that a missing pageId can be told from a fixed default of 1: the
        // result has to repeat the 3.
        const std::optional<std::optional<ConversationPage>> page
            = test::waitFor(service.fetchConversations(3, u"u"_s));
        ASSERT_TRUE(page);
        // An assertion, because the code below reads through the inner optional when a page is
        // expected.
        ASSERT_EQ(page->has_value(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ((*page)->pageId, c.pageId);
        EXPECT_EQ((*page)->pageSize, c.pageSize);
        EXPECT_EQ((*page)->totalCount, c.totalCount);
        EXPECT_EQ((*page)->pageContent.size(), c.rows);
    }
}

// Covers four ways to get no page or no deletion: no session for a fetch, no session for a delete,
// a failing server, and an answer that is not JSON. Each of them comes back as an ordinary empty
// or false result.
TEST_F(ConversationServiceTest, FailuresAndMissingSessionGiveNoPage)
{
    const ConversationService signedOut(auth);
    // Taken before the signed-out fetch, so the check below proves that the call ended without
    // reaching the list path.
    const int before = listRequests();
    const std::optional<std::optional<ConversationPage>> none = test::waitFor(signedOut.fetchConversations(1, u"u"_s));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    EXPECT_EQ(listRequests(), before) << "nothing is sent without a session";
    const std::optional<bool> refused = test::waitFor(signedOut.deleteConversation(u"c-1"_s));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(*refused);
    // A false result alone could also come from a server refusal; the empty list shows that the
    // fake deleted nothing.
    EXPECT_TRUE(conversations->deletedIds().isEmpty());

    signIn();
    const ConversationService service(auth);
    conversations->setFailing(true);
    const std::optional<std::optional<ConversationPage>> failed = test::waitFor(service.fetchConversations(1, u"u"_s));
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->has_value());
    // Replaces the fake's list route, so the failing switch set above no longer decides the answer
    // and the malformed body is what gets tested.
    gateway.route("POST", FakeConversationService::kListPath.toString(), FakeResponse::malformedJson());
    const std::optional<std::optional<ConversationPage>> broken = test::waitFor(service.fetchConversations(1, u"u"_s));
    ASSERT_TRUE(broken);
    EXPECT_FALSE(broken->has_value());
}

TEST_F(ConversationServiceTest, DeleteIsTrueOnlyForAnOkEnvelope)
{
    signIn();
    const ConversationService service(auth);
    const std::optional<bool> deleted = test::waitFor(service.deleteConversation(u"c-3"_s));
    ASSERT_TRUE(deleted);
    EXPECT_TRUE(*deleted);
    EXPECT_EQ(conversations->deletedIds(), QStringList {u"c-3"_s});
    // Compares the whole object, so an extra field in the delete request fails the test as well as
    // a missing one.
    EXPECT_EQ(gateway.requests().constLast().json().object(), (QJsonObject {{u"conversationId"_s, u"c-3"_s}}));
    // From here the fake turns deletes down, and the same call must give false instead of true.
    conversations->setRefusingDeletes(true);
    const std::optional<bool> refused = test::waitFor(service.deleteConversation(u"c-4"_s));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(*refused);
}

// --- the sidebar's first page ---

TEST(ConversationFirstPageSnapshotTest, DiskFormRoundTripsAndReadsLooseNumbers)
{
    // pageSize is left at its default, so the round trip also shows that an untouched field
    // survives writing and reading.
    ConversationFirstPageSnapshot snapshot;
    Conversation row;
    row.conversationId = u"a"_s;
    row.title = u"A"_s;
    row.isRead = true;
    row.updatedAtMs = kConversationTestNewestMs;
    row.researchStatus = u"running"_s;
    snapshot.items = {row};
    snapshot.pageId = 1;
    snapshot.totalCount = 9;
    EXPECT_EQ(ConversationFirstPageSnapshot::fromJson(snapshot.toJson()), snapshot);

    // The tuple holds pageId, pageSize, totalCount and the number of rows. An empty optional means
    // the snapshot as a whole must be rejected.
    struct Case {
        const char *name;
        QJsonObject json;
        std::optional<std::tuple<qint64, qint64, qint64, qsizetype>> expected;
    };
    // Reading from disk is looser than reading from the service: the text "3" becomes 3, 10.7 is
    // cut to 10, and "x" falls back to 0. A row that is not an object is skipped, but an object
    // with a wrongly typed title rejects the snapshot.
    const std::vector<Case> cases {
        {"defaults", QJsonObject {}, std::tuple<qint64, qint64, qint64, qsizetype> {1, 20, 0, 0}},
        {"texts and reals", QJsonObject {{u"pageId"_s, u"3"_s}, {u"pageSize"_s, 10.7}, {u"totalCount"_s, u"x"_s}},
         std::tuple<qint64, qint64, qint64, qsizetype> {3, 10, 0, 0}},
        {"rows that are not objects are skipped",
         QJsonObject {{u"conversations"_s, QJsonArray {1, QJsonObject {{u"conversationId"_s, u"a"_s}}}}},
         std::tuple<qint64, qint64, qint64, qsizetype> {1, 20, 0, 1}},
        {"rows that are not a list", QJsonObject {{u"conversations"_s, u"x"_s}}, std::nullopt},
        {"a row that does not read", QJsonObject {{u"conversations"_s, QJsonArray {QJsonObject {{u"title"_s, 1}}}}},
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ConversationFirstPageSnapshot> read = ConversationFirstPageSnapshot::fromJson(c.json);
        ASSERT_EQ(read.has_value(), c.expected.has_value());
        if (!read)
            continue;
        // Reading expected is valid here because the assertion above showed that both optionals
        // agree, and the empty case has already moved on.
        const auto [pageId, pageSize, total, rows] = *c.expected;
        EXPECT_EQ(read->pageId, pageId);
        EXPECT_EQ(read->pageSize, pageSize);
        EXPECT_EQ(read->totalCount, total);
        EXPECT_EQ(read->items.size(), rows);
    }
}

// dataEquals decides whether new data counts as a change. Row order, a read flag and the total
// each make a difference on their own, and having no earlier data is unequal to a page.
TEST(ConversationFirstPageSnapshotTest, DataEqualityFollowsTheListFingerprint)
{
    const SidebarConversationsFirstPageNotifier notifier;
    EXPECT_EQ(notifier.cacheKey(), u"chat/conversations_p1"_s);
    Conversation a;
    a.conversationId = u"a"_s;
    Conversation b;
    b.conversationId = u"b"_s;
    const ConversationFirstPageSnapshot page {{a, b}, 1, 20, 2};
    EXPECT_FALSE(notifier.dataEquals(std::nullopt, page));
    EXPECT_TRUE(notifier.dataEquals(page, page));
    ConversationFirstPageSnapshot read = page;
    read.items[0] = a.copyWith(true);
    EXPECT_FALSE(notifier.dataEquals(page, read)) << "a read flag rewrites the disk copy";
    ConversationFirstPageSnapshot reordered {{b, a}, 1, 20, 2};
    EXPECT_FALSE(notifier.dataEquals(page, reordered));
    ConversationFirstPageSnapshot total = page;
    total.totalCount = 3;
    EXPECT_FALSE(notifier.dataEquals(page, total));
}

// Goes through failure, recovery and failure again on one container, because what a failed refresh
// does depends on whether a page is already held.
TEST_F(ConversationServiceTest, FirstPageComesFromTheServiceAndNamesItsFailures)
{
    signIn();
    // The first read starts the provider, the wait lets the load settle, and the last read fetches
    // the settled value. Without the wait, a caller could see the loading state.
    const auto loaded = [&] {
        container->read(sidebarConversationsFirstPageProvider);
        waitUntil([&] { return !container->read(sidebarConversationsFirstPageProvider).isLoading(); });
        return container->read(sidebarConversationsFirstPageProvider);
    };
    conversations->setFailing(true);
    const AsyncValue<ConversationFirstPageSnapshot> failed = loaded();
    ASSERT_TRUE(failed.hasError());
    EXPECT_EQ(failed.error()->message, u"conversation list unavailable"_s);

    conversations->setFailing(false);
    SidebarConversationsFirstPageNotifier *notifier = container->notifier(sidebarConversationsFirstPageProvider);
    // Asserts that the refresh came to an end, not that it loaded something: the same assertion
    // also holds for the failing refresh further down.
    ASSERT_TRUE(test::waitFor(notifier->refreshSilently()));
    const AsyncValue<ConversationFirstPageSnapshot> value = loaded();
    ASSERT_TRUE(value.value());
    EXPECT_EQ(value.value()->items.size(), 20);
    EXPECT_EQ(value.value()->totalCount, 45);
    // The cache file may appear after the value does, so the test polls for it instead of looking
    // once.
    EXPECT_TRUE(waitUntil([&] { return !cacheFiles(u"u-1001"_s).isEmpty(); })) << "the page went to disk";

    conversations->setFailing(true);
    ASSERT_TRUE(test::waitFor(notifier->refreshSilently()));
    EXPECT_EQ(container->read(sidebarConversationsFirstPageProvider).value()->items.size(), 20)
        << "a failed quiet refresh keeps the page";
}

// Overriding the loader provider cuts the service out. An empty answer from the loader turns into
// an error with its own message, different from the one for a failed list request.
TEST_F(ConversationServiceTest, FirstPageLoaderStandsInForTheService)
{
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "a page" : "none");
        std::shared_ptr<ConnectivityMonitor> monitor = makeSettledConnectivityMonitor(false);
        const ConversationFirstPageLoader loader
            = [answers]() -> QCoro::Task<std::optional<ConversationFirstPageSnapshot>> {
            // The flag is passed as a parameter, which is copied into the coroutine frame. A
            // capture would live in the lambda object, and this temporary one is gone before a
            // suspended coroutine could resume.
            return [](bool give) -> QCoro::Task<std::optional<ConversationFirstPageSnapshot>> {
                if (!give)
                    co_return std::nullopt;
                Conversation row;
                row.conversationId = u"canned"_s;
                co_return ConversationFirstPageSnapshot {{row}, 1, 20, 1};
            }(answers);
        };
        // A new container on each turn, so the page loaded in the first case cannot leak into the
        // second.
        ProviderContainer canned({authServiceProvider.overrideWithValue(auth),
                                  connectivityMonitorProvider.overrideWithValue(monitor),
                                  conversationFirstPageLoaderProvider.overrideWithValue(loader)});
        canned.read(sidebarConversationsFirstPageProvider);
        waitUntil([&] { return !canned.read(sidebarConversationsFirstPageProvider).isLoading(); });
        const AsyncValue<ConversationFirstPageSnapshot> value = canned.read(sidebarConversationsFirstPageProvider);
        if (answers) {
            ASSERT_TRUE(value.value());
            EXPECT_EQ(value.value()->items.first().conversationId, u"canned"_s);
        } else {
            ASSERT_TRUE(value.hasError());
            EXPECT_EQ(value.error()->message, u"conversation first page unavailable"_s);
        }
    }
    EXPECT_TRUE(conversations->requestedPages().isEmpty()) << "the loader replaces the service";
}

// There is no signIn here, and that is the whole set-up: the provider must settle with an error
// rather than stay loading.
TEST_F(ConversationServiceTest, FirstPageWithoutAUserFailsSignedOut)
{
    container->read(sidebarConversationsFirstPageProvider);
    waitUntil([&] { return !container->read(sidebarConversationsFirstPageProvider).isLoading(); });
    const AsyncValue<ConversationFirstPageSnapshot> value = container->read(sidebarConversationsFirstPageProvider);
    ASSERT_TRUE(value.hasError());
    EXPECT_EQ(value.error()->message, u"signed out"_s);
}

} // namespace
} // namespace nolk::test
