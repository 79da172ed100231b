/*
 * Checks the message center from its HTTP calls up to the cached first page, against a fake
 * gateway in place of a server. The base fixture installs a fake holding 25 messages, three of
 * them unread, and builds the service on the shared auth object; tests call the service, then
 * compare its results and the requests the gateway recorded. The second fixture drives the
 * first-page provider through a container, where a page, its unread total and the disk copy meet.
 * A test must sign in before it expects traffic, and a route set by a test replaces the fake's
 * answer from then on.
 */
#include "app/generated/l10n/l10n.h"
#include "app/providers/app_providers.h"
#include "app/providers/auth_state_provider.h"
#include "app/providers/message_center/message_center_providers.h"
#include "app/services/push/message_center_service.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/settings/fake_gateway_message_center.h"
#include "tests/unit/app_state/app_state_test_support.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The first `unread` entries get a null read time and the rest a fixed one, so (25, 3) leaves m-1
// to m-3 unread. Ids start at 1 while the minutes start at 0: m-5 is stamped 08:04:00. Beyond 60
// messages the minutes repeat.
QJsonArray messageCenterTestMessages(int count, int unread)
{
    QJsonArray messages;
    for (int i = 0; i < count; ++i)
        messages.append(fakeMessageCenterItem(u"m-%1"_s.arg(i + 1), u"meeting"_s, u"Message %1"_s.arg(i + 1),
                                              u"Body %1"_s.arg(i + 1),
                                              u"2024-03-01 08:%1:00"_s.arg(i % 60, 2, 10, QLatin1Char('0')),
                                              i < unread ? QString() : u"2024-03-01 09:00:00"_s));
    return messages;
}

// A finished wait for a count that is null.
const std::optional<std::optional<int>> kMessageCenterNoCount {std::in_place};

// The snapshot is taken by value because a coroutine's parameters live in its own frame. A lambda
// that was itself the coroutine would reach its captures through the closure, which may be gone
// when the body runs.
QCoro::Task<MessageCenterFirstPageSnapshot> messageCenterCannedPage(MessageCenterFirstPageSnapshot snapshot)
{
    co_return snapshot;
}

// Holds the fake and the service under test; the gateway, the auth object and the container come
// from the base fixture.
class MessageCenterServiceTest : public AppStateTest {
protected:
    void SetUp() override
    {
        // The base goes first, since the next two lines use its gateway and auth.
        AppStateTest::SetUp();
        // 25 messages are more than the default page of 20, so a first page has a successor.
        center = FakeMessageCenterService::install(gateway, messageCenterTestMessages(25, 3));
        service = std::make_shared<MessageCenterService>(auth);
    }
    void TearDown() override
    {
        // Gives up this fixture's reference before the base teardown runs, the reverse of the
        // order in SetUp.
        service.reset();
        AppStateTest::TearDown();
    }
    MessageCenterResult fetch(MessageCenterFetchArgs args = {})
    {
        // A wait that brings no result turns into a default-made page, so the caller's
        // expectations fail instead of an empty optional being read.
        return test::waitFor(service->fetchMessages(std::move(args))).value_or(MessageCenterResult {});
    }
    RecordedRequest lastListRequest() const
    {
        // Filters by the list path, so count and mutation requests sent in between don't hide the
        // list request. With no such request the caller gets an empty record.
        const QList<RecordedRequest> sent = gateway.requestsTo(FakeMessageCenterService::kMessagesPath.toString());
        return sent.isEmpty() ? RecordedRequest {} : sent.last();
    }
    // The list route answers `response` instead of the fake's pages.
    void answerList(FakeResponse response)
    {
        gateway.route("GET", FakeMessageCenterService::kMessagesPath.toString(), std::move(response));
    }

    std::shared_ptr<FakeMessageCenterService> center;
    std::shared_ptr<MessageCenterService> service;
};

// There is no signIn here, so each call has to answer by itself: an error page, a null count or
// false.
TEST_F(MessageCenterServiceTest, SignedOutSendsNothing)
{
    // Page 3 and size 30 differ from the defaults 1 and 20, which proves that the error page
    // echoes the request.
    const MessageCenterResult page = fetch({.pageId = 3, .pageSize = 30});
    EXPECT_TRUE(page.items.isEmpty());
    EXPECT_EQ(page.pageId, 3);
    EXPECT_EQ(page.pageSize, 30);
    EXPECT_EQ(page.totalCount, 0);
    EXPECT_EQ(page.resMessage, S::current().calendarSessionExpired());
    EXPECT_FALSE(page.hasMore());
    // The outer optional is the wait and the inner one the count. Comparing both tells a finished
    // call without a count from a call that never finished.
    EXPECT_EQ(test::waitFor(service->fetchUnreadCount()), kMessageCenterNoCount);
    EXPECT_EQ(test::waitFor(service->fetchMeetingUnreadCount()), kMessageCenterNoCount);
    // An unfinished wait is an empty optional, which is not equal to false, so these lines also
    // prove that the calls completed.
    EXPECT_EQ(test::waitFor(service->markMessageRead(u"m-1"_s)), false);
    EXPECT_EQ(test::waitFor(service->markAllMessagesRead()), false);
    EXPECT_EQ(test::waitFor(service->clearAllMessages()), false);
    // Looks only for message center and unread paths, so requests of another kind would not fail
    // the test.
    for (const RecordedRequest &request : gateway.requests())
        EXPECT_FALSE(request.path.contains(u"message-center"_s) || request.path.contains(u"unread"_s))
            << request.path.toStdString();
}

TEST_F(MessageCenterServiceTest, SendsTheQueryKeysInOrder)
{
    signIn();
    struct Case {
        MessageCenterFetchArgs args;
        QString query;
    };
    // A blank type is left out and " meeting " is trimmed to "meeting". unreadOnly appears only
    // when set, and then goes ahead of type.
    const QList<Case> cases {
        {{}, u"pageId=1&pageSize=20"_s},
        {{.pageId = 2, .pageSize = 30, .type = u"  "_s}, u"pageId=2&pageSize=30"_s},
        {{.type = u" meeting "_s}, u"pageId=1&pageSize=20&type=meeting"_s},
        {{.type = u"system"_s, .unreadOnly = true}, u"pageId=1&pageSize=20&unreadOnly=true&type=system"_s},
    };
    for (const Case &c : cases) {
        const MessageCenterResult page = fetch(c.args);
        EXPECT_EQ(page.resMessage, std::nullopt);
        // The whole encoded string is compared, so a changed order of keys fails as well as a
        // changed value.
        EXPECT_EQ(lastListRequest().query.toString(QUrl::FullyEncoded), c.query);
    }
}

TEST_F(MessageCenterServiceTest, ReadsPagesTolerantly)
{
    signIn();
    // Page 1 holds 20 of the 25 messages, hence hasMore. Its first item is m-1, one of the three
    // unread ones.
    const MessageCenterResult first = fetch();
    EXPECT_EQ(first.items.size(), 20);
    EXPECT_EQ(first.totalCount, 25);
    EXPECT_TRUE(first.hasMore());
    EXPECT_EQ(first.items.first().messageId, u"m-1"_s);
    EXPECT_FALSE(first.items.first().isRead());

    struct Case {
        QJsonValue totalCount;
        int expected;
    };
    // The total may come as text or as a fraction: "35" is read as 35, 35.9 is cut to 35 rather
    // than rounded, and "abc" counts as 0.
    for (const Case &c : QList<Case> {{u"35"_s, 35}, {35.9, 35}, {u"abc"_s, 0}}) {
        // The 7 is not an object and is skipped, so three entries give two items. The content
        // names neither pageId nor pageSize, which leaves the requested 4 and 10 in the result.
        const QJsonObject content {{u"pageContent"_s,
                                    QJsonArray {7, fakeMessageCenterItem(u"a"_s, u"system"_s, u"A"_s, {}, u"x"_s),
                                                fakeMessageCenterItem(u"b"_s, u"system"_s, u"B"_s, {}, u"y"_s)}},
                                   {u"totalCount"_s, c.totalCount}};
        answerList(FakeResponse::envelope(content));
        const MessageCenterResult page = fetch({.pageId = 4, .pageSize = 10});
        EXPECT_EQ(page.items.size(), 2);
        EXPECT_EQ(page.totalCount, c.expected);
        EXPECT_EQ(page.pageId, 4) << "no pageId keeps the requested one";
        EXPECT_EQ(page.pageSize, 10);
    }
}

TEST_F(MessageCenterServiceTest, FailuresBecomeErrorPages)
{
    signIn();
    struct Case {
        const char *name;
        FakeResponse response;
        QString expected;
    };
    // A refusal shows its own text if it has one, else the load-failed text, which also covers a
    // body that is no object or is empty. An HTTP 500, a dropped connection and content of the
    // wrong shape give the network text, so "boom" never reaches the user.
    const QList<Case> cases {
        {"refusal with its text", FakeResponse::envelope(QJsonValue::Null, u"QUOTA"_s, u"slow down"_s), u"slow down"_s},
        {"refusal without text", FakeResponse::json(QJsonObject {{u"resCode"_s, u"500"_s}}),
         S::current().messageCenterLoadFailed()},
        {"not an object", FakeResponse::json(QJsonArray {1, 2}), S::current().messageCenterLoadFailed()},
        {"204 empty", FakeResponse::raw({}, {}, 204), S::current().messageCenterLoadFailed()},
        {"500 with a message", FakeResponse::envelope(QJsonValue::Null, u"500"_s, u"boom"_s).withStatus(500),
         S::current().meetingDetailNetworkError()},
        {"content is a list", FakeResponse::envelope(QJsonArray {}), S::current().meetingDetailNetworkError()},
        {"pageContent is an object", FakeResponse::envelope(QJsonObject {{u"pageContent"_s, QJsonObject {}}}),
         S::current().meetingDetailNetworkError()},
        {"dropped", FakeResponse::envelope(QJsonObject {}).withDrop(FakeDrop::BeforeResponse),
         S::current().meetingDetailNetworkError()},
    };
    for (const Case &c : cases) {
        answerList(c.response);
        // Again not the defaults, so the error page must carry over the requested page and size.
        const MessageCenterResult page = fetch({.pageId = 2, .pageSize = 30});
        EXPECT_EQ(page.resMessage, c.expected) << c.name;
        EXPECT_TRUE(page.items.isEmpty()) << c.name;
        EXPECT_EQ(page.totalCount, 0) << c.name;
        EXPECT_EQ(page.pageId, 2) << c.name;
        EXPECT_EQ(page.pageSize, 30) << c.name;
        EXPECT_FALSE(page.hasMore()) << c.name;
    }
}

TEST_F(MessageCenterServiceTest, CountsReadTheirKeys)
{
    signIn();
    // Four differs from the three unread messages in the list, so a mix-up of the two count routes
    // would show.
    center->setMeetingUnreadCount(4);
    EXPECT_EQ(test::waitFor(service->fetchUnreadCount()), std::optional<std::optional<int>>(3));
    EXPECT_EQ(test::waitFor(service->fetchMeetingUnreadCount()), std::optional<std::optional<int>>(4));

    // A successful answer without the key means 0, while a refusal below means null: the caller
    // can tell "none" from "unknown".
    gateway.routeEnvelope("GET", FakeMessageCenterService::kMeetingUnreadCountPath.toString(), QJsonObject {});
    EXPECT_EQ(test::waitFor(service->fetchMeetingUnreadCount()), std::optional<std::optional<int>>(0))
        << "an absent count is 0";
    gateway.routeEnvelope("GET", FakeMessageCenterService::kMeetingUnreadCountPath.toString(), QJsonValue::Null,
                          u"500"_s);
    EXPECT_EQ(test::waitFor(service->fetchMeetingUnreadCount()), kMessageCenterNoCount);
    center->setUnreadCountFailing(true);
    EXPECT_EQ(test::waitFor(service->fetchUnreadCount()), kMessageCenterNoCount);
}

TEST_F(MessageCenterServiceTest, MutationsPostAndReportSuccess)
{
    signIn();
    // A blank id is refused before sending, and must not turn into a read-all request either.
    EXPECT_EQ(test::waitFor(service->markMessageRead(u"   "_s)), false);
    EXPECT_TRUE(gateway.requestsTo(FakeMessageCenterService::kReadAllPath.toString()).isEmpty());

    // The slash in the id must become %2F, or the path would gain a segment. The blanks around the
    // id are trimmed before that.
    center->messages().append(fakeMessageCenterItem(u"a/b"_s, u"system"_s, u"Slash"_s, {}, u"2024-03-01 08:00:00"_s));
    EXPECT_EQ(test::waitFor(service->markMessageRead(u" a/b "_s)), true);
    // The last recorded request is taken as the mark-read call, so this must stay directly after
    // it.
    const QList<RecordedRequest> all = gateway.requests();
    ASSERT_FALSE(all.isEmpty());
    EXPECT_EQ(all.last().method, QByteArray("POST"));
    EXPECT_TRUE(all.last().target.endsWith("/messages/a%2Fb/read")) << all.last().target.toStdString();
    EXPECT_TRUE(all.last().body.isEmpty());

    EXPECT_EQ(test::waitFor(service->markAllMessagesRead()), true);
    EXPECT_EQ(center->unreadInList(), 0);
    EXPECT_EQ(test::waitFor(service->clearAllMessages()), true);
    EXPECT_TRUE(center->messages().isEmpty());

    // The same two calls have just succeeded, so the false results come from the failing fake and
    // not from an emptied list.
    center->setMutationsFailing(true);
    EXPECT_EQ(test::waitFor(service->markAllMessagesRead()), false);
    EXPECT_EQ(test::waitFor(service->clearAllMessages()), false);
    center->setMutationsFailing(false);

    struct Case {
        const char *name;
        FakeResponse response;
        bool expected;
    };
    // Success is judged by the code in the envelope: "ok " passes with its blank, and so does
    // "200". A 204 has no envelope and counts as failed although its HTTP status is a success.
    const QList<Case> cases {
        {"ok with a blank", FakeResponse::envelope(QJsonValue::Null, u"ok "_s), true},
        {"200 code", FakeResponse::envelope(QJsonValue::Null, u"200"_s), true},
        {"204 empty", FakeResponse::raw({}, {}, 204), false},
        {"500", FakeResponse::error(500, u"boom"_s), false},
    };
    for (const Case &c : cases) {
        gateway.route("POST", FakeMessageCenterService::kClearPath.toString(), c.response);
        EXPECT_EQ(test::waitFor(service->clearAllMessages()), c.expected) << c.name;
    }
}

// Adds a way to run the first-page provider to rest and take its snapshot.
class MessageCenterFirstPageTest : public MessageCenterServiceTest {
protected:
    std::optional<MessageCenterFirstPageSnapshot> load()
    {
        // This first read gets the provider going before the wait looks at its state.
        container->read(messageCenterFirstPageProvider);
        waitUntil([this] { return !container->read(messageCenterFirstPageProvider).isLoading(); });
        // Work that follows the load may still change the state, so the value is read again after
        // settling. A state without a value gives nullopt.
        settle();
        const AsyncValue<MessageCenterFirstPageSnapshot> value = container->read(messageCenterFirstPageProvider);
        return value.value() ? std::optional(*value.value()) : std::nullopt;
    }
};

TEST_F(MessageCenterFirstPageTest, TakesTheLargerUnreadTotal)
{
    signIn();
    struct Case {
        std::optional<int> serverCount;
        bool failing;
        int expected;
    };
    // The total is the larger of the server's count and the unread items on the page: 1 against 3
    // gives 3, 7 against 3 gives 7, and a failed count leaves the 3.
    for (const Case &c : QList<Case> {{1, false, 3}, {7, false, 7}, {std::nullopt, true, 3}}) {
        center->setUnreadCount(c.serverCount);
        center->setUnreadCountFailing(c.failing);
        // From the second round on the provider already holds a page, so it is the refresh below
        // that brings in the new count.
        load();
        // The server's page replaces the shown one quietly.
        ASSERT_TRUE(test::waitFor(container->notifier(messageCenterFirstPageProvider)->refreshSilently()));
        const std::optional<MessageCenterFirstPageSnapshot> snapshot = load();
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->totalUnread, c.expected);
        EXPECT_EQ(snapshot->items.size(), 20);
        EXPECT_EQ(snapshot->pageSize, 20);
        EXPECT_EQ(snapshot->totalCount, 25);
        EXPECT_TRUE(snapshot->hasMore());
    }
    // The page is cached under the signed-in user's id.
    EXPECT_TRUE(cacheFiles(u"u-1001"_s).contains(u"messages_list_p1.json"_s))
        << cacheFiles(u"u-1001"_s).join(u',').toStdString();
}

TEST_F(MessageCenterFirstPageTest, AFailedPageIsAValueAndTheLoaderWins)
{
    signIn();
    // A failing list still ends in a value: the snapshot carries the error text and no items.
    center->setListFailing(true);
    std::optional<MessageCenterFirstPageSnapshot> snapshot = load();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->errorMessage, u"temporarily unavailable"_s);
    EXPECT_TRUE(snapshot->items.isEmpty());
    EXPECT_FALSE(snapshot->hasMore());

    MessageCenterFirstPageSnapshot canned;
    canned.totalUnread = 9;
    // The new container replaces the old one with its provider state, and keeps the same auth
    // object. Only the loader can supply the 9.
    container = std::make_unique<ProviderContainer>(std::vector<Override> {
        authServiceProvider.overrideWithValue(auth),
        messageCenterFirstPageLoaderProvider.overrideWithValue(MessageCenterFirstPageLoader(
            [canned]() -> QCoro::Task<MessageCenterFirstPageSnapshot> { return messageCenterCannedPage(canned); })),
    });
    snapshot = load();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->totalUnread, 9);
    // The one request is from the failed load above.
    EXPECT_EQ(gateway.requestsTo(FakeMessageCenterService::kMessagesPath.toString()).size(), 1)
        << "the loader replaces the request";
}

TEST_F(MessageCenterFirstPageTest, AFailedPageKeepsTheHeldItemsOnScreenAndOnDisk)
{
    signIn();
    std::optional<MessageCenterFirstPageSnapshot> snapshot = load();
    ASSERT_TRUE(snapshot && !snapshot->errorMessage);
    ASSERT_EQ(snapshot->items.size(), 20);

    // The refresh reports true even though the list fails, because the failure is stored in the
    // snapshot. hasMore turns false despite 20 of 25 items, since an error stops further paging.
    center->setListFailing(true);
    ASSERT_TRUE(test::waitFor(container->notifier(messageCenterFirstPageProvider)->refreshSilently()));
    snapshot = load();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->errorMessage, u"temporarily unavailable"_s);
    EXPECT_EQ(snapshot->items.size(), 20) << "the good page stays";
    EXPECT_EQ(snapshot->totalUnread, 3);
    EXPECT_FALSE(snapshot->hasMore());

    // A new container starts from the disk copy, which still holds the items.
    makeContainer();
    // The new container has to be told of the sign-in again. The list is still failing, so the 20
    // items can only come from disk.
    ASSERT_TRUE(test::waitFor(container->notifier(authStateProvider)->markSignedIn()));
    settle();
    snapshot = load();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->items.size(), 20);
    EXPECT_EQ(snapshot->errorMessage, u"temporarily unavailable"_s);

    center->setListFailing(false);
    ASSERT_TRUE(test::waitFor(container->notifier(messageCenterFirstPageProvider)->refreshSilently()));
    snapshot = load();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->errorMessage, std::nullopt) << "a good page clears the error";
}

TEST(MessageCenterFirstPageSnapshotTest, ReadsAndComparesCachedPages)
{
    // With page 1 of size 20, hasMore compares the total with 20 and not with the single item
    // held: 20 gives false, 21 gives true. An error overrides both.
    MessageCenterFirstPageSnapshot snapshot;
    snapshot.items = {MessageCenterItem::fromJson(fakeMessageCenterItem(u"a"_s, u"meeting"_s, u"A"_s, u"b"_s, u"t"_s))};
    snapshot.totalCount = 20;
    EXPECT_FALSE(snapshot.hasMore());
    snapshot.totalCount = 21;
    EXPECT_TRUE(snapshot.hasMore());
    snapshot.errorMessage = u"x"_s;
    EXPECT_FALSE(snapshot.hasMore());
    snapshot.errorMessage.reset();

    const QJsonObject written = snapshot.toJson();
    EXPECT_EQ(written.keys().size(), 5) << "no errorMessage key without an error";
    EXPECT_EQ(MessageCenterFirstPageSnapshot::fromJson(written), snapshot);
    // Items of the wrong type reject the whole cached page, while missing keys fall back to
    // defaults and a blank error text is read as none.
    EXPECT_EQ(MessageCenterFirstPageSnapshot::fromJson({{u"items"_s, QJsonObject {}}}), std::nullopt);
    const std::optional<MessageCenterFirstPageSnapshot> blank
        = MessageCenterFirstPageSnapshot::fromJson({{u"errorMessage"_s, u"   "_s}});
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->errorMessage, std::nullopt);
    EXPECT_EQ(blank->pageId, 1);
    EXPECT_EQ(blank->pageSize, 20);

    // dataEquals ignores a difference in relatedTitle alone but sees one in totalUnread, and a
    // missing snapshot never equals a present one.
    MessageCenterFirstPageSnapshot retitled = snapshot;
    retitled.items[0].relatedTitle = u"other"_s;
    const MessageCenterFirstPageNotifier notifier;
    EXPECT_TRUE(notifier.dataEquals(snapshot, retitled));
    retitled.totalUnread = 1;
    EXPECT_FALSE(notifier.dataEquals(snapshot, retitled));
    EXPECT_FALSE(notifier.dataEquals(std::nullopt, snapshot));
}

} // namespace
} // namespace nolk::test
