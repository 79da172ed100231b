/*
 * Drives the sidebar's conversation list against a fake server and checks its rows, tiles, paging,
 * callbacks and toasts. Rows reach the list in three ways: pages it loads itself, first pages a
 * test applies by hand, and pushes that wait for a quiet spell on a fake clock. Tests of paging
 * start from loadFirstPage(); tests of merging, selection and deletion mostly start from
 * makeQuietList(), where the server's lists fail and only applied rows show. The list's outward
 * actions are logged in order in one string list. The last tests check the text and value helpers
 * and the section header without the fixture.
 */
#include "app/pages/shell/sidebar_conversation_list.h"

#include "app/generated/l10n/l10n.h"
#include "app/providers/app_providers.h"
#include "app/providers/chat/sidebar_conversations_first_page_notifier.h"
#include "app/services/auth/auth_service.h"
#include "app/services/chat/conversation_service.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/conversation_tile.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/chat/fake_gateway_conversations.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/toast_texts.h"
#include "tests/unit/app_state/app_state_test_support.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// A fixed start for the fake clock, so that times the list stamps itself can be compared exactly,
// such as now + 120.
const QDateTime kSidebarTestNow(QDate(2024, 3, 5), QTime(9, 0));

// Without a title the row takes its id as title, so a test can tell a kept title from a patched
// one by comparing it with the id.
Conversation sidebarRow(const QString &id, qint64 updatedAtMs, bool isRead = true, const QString &title = {})
{
    Conversation row;
    row.conversationId = id;
    row.title = title.isEmpty() ? id : title;
    row.isRead = isRead;
    row.updatedAtMs = updatedAtMs;
    return row;
}

// `count` rows "c-<from>" … one minute apart, newest first.
QList<Conversation> sidebarRows(int from, int count, qint64 newestMs)
{
    // The time depends on the row's own number, not on its place in this batch: c-3 is three
    // minutes older than newestMs whatever `from` is.
    QList<Conversation> rows;
    for (int i = from; i < from + count; ++i)
        rows.append(sidebarRow(u"c-"_s + QString::number(i), newestMs - qint64(i) * 60'000));
    return rows;
}

QStringList sidebarIds(const QList<Conversation> &rows)
{
    QStringList ids;
    for (const Conversation &row : rows)
        ids.append(row.conversationId);
    return ids;
}

// The event goes straight into the list's push handler, with no push channel in between. The
// handler takes the id, reason, title, time and unread mark from `params`.
SilentPushEvent conversationPush(const QString &action, QJsonObject params)
{
    return SilentPushEvent {u"conversation"_s, action, std::move(params), QString(), false};
}

class SidebarConversationListTest : public AppStateTest {
protected:
    void SetUp() override
    {
        AppStateTest::SetUp();
        // Real time, even in tests that fake the clock later: there it serves only to order rows
        // against each other. The 45 rows make two full pages of 20 and a last one of 5.
        newestMs = QDateTime::currentMSecsSinceEpoch();
        conversations = FakeConversationService::install(gateway, fakeConversationRows(45, newestMs));
        signIn();
    }

    void TearDown() override
    {
        // The list is owned by this pointer and is also the window's child. Destroyed first, it
        // leaves its parent; the other way round the window would delete it and the pointer would
        // delete it again. The base class ends last because the list was built on its container.
        list.reset();
        window.reset();
        AppStateTest::TearDown();
    }

    // Builds a fresh list whose actions only write their names to `calls`. The log is not cleared
    // here, so a test that makes several lists clears it itself. No load is awaited.
    void makeList()
    {
        // The list is the window's child: it goes first.
        list.reset();
        window = std::make_unique<QWidget>();
        window->resize(260, 900);
        SidebarConversationListActions actions;
        actions.goHome = [this] { calls.append(u"home"_s); };
        actions.newChat = [this] { calls.append(u"newChat"_s); };
        actions.scheduleSilentRefreshSidebar = [this] { calls.append(u"refresh"_s); };
        actions.selectConversationInChat = [this](const QString &id) { calls.append(u"select:"_s + id); };
        list = std::make_unique<SidebarConversationList>(*container, auth, actions, window.get());
        // Qt reports a child as visible only when its parents are shown too, so the checks on the
        // spinner and the empty text need a shown window.
        window->show();
    }

    // A list whose first-page holder brings nothing from the server, so that
    // the rows are only those the test applies.
    void makeQuietList()
    {
        // Set before the list exists, so that the first load already fails. It stays set, so the
        // reload that follows a push brings no rows either. Deletes are not affected; they have
        // their own switch.
        conversations->setFailing(true);
        makeList();
    }

    void loadFirstPage()
    {
        makeList();
        // The holder's own first load ends first: its answer, landing after the
        // list's load, would be merged back over whatever a test changed since.
        ASSERT_TRUE(waitUntil([&] { return !container->read(sidebarConversationsFirstPageProvider).isLoading(); }));
        ASSERT_TRUE(test::waitFor(list->loadConversations()));
        settle();
    }

    // Counts every list request since the fake service was installed, those of the first load
    // included. Tests therefore take a base count and look only at what came after it.
    int listRequests() const { return int(conversations->requestedPages().size()); }

    qint64 newestMs = 0;
    std::shared_ptr<FakeConversationService> conversations;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<SidebarConversationList> list;
    QStringList calls;
};

// An empty answer still counts as one loaded page. That is what tells "nothing there" from "not
// loaded yet" and lets the empty text show in place of the spinner.
TEST_F(SidebarConversationListTest, EmptyFirstPageEndsPagingAndSaysSo)
{
    conversations->setRows({});
    loadFirstPage();
    EXPECT_TRUE(list->conversationsRequested());
    EXPECT_FALSE(list->loadingConversations());
    EXPECT_TRUE(list->conversations().isEmpty());
    EXPECT_EQ(list->conversationPagesLoaded(), 1);
    EXPECT_FALSE(list->hasMoreConversations());
    EXPECT_TRUE(list->emptyText()->isVisible());
    EXPECT_EQ(list->emptyText()->text(), u"还没有对话记录"_s);
    EXPECT_FALSE(list->spinner()->isVisible());
    const int base = listRequests();
    // The arguments are the scroll position and its maximum, so this is the very bottom, where a
    // list with more rows would ask for page 2.
    list->onConversationScroll(400, 400);
    settle();
    EXPECT_EQ(listRequests(), base) << "nothing more to page";
}

TEST_F(SidebarConversationListTest, TwentyOfFortyFivePagesOnFromTheServersPage)
{
    loadFirstPage();
    ASSERT_EQ(list->conversations().size(), 20);
    EXPECT_EQ(list->conversationPagesLoaded(), 1);
    EXPECT_TRUE(list->hasMoreConversations());
    EXPECT_EQ(list->tiles().size(), 20);
    const int base = listRequests();

    // Here 300 are left to the bottom, which is too far to load. At 300 of 400 only 100 are left,
    // and the latch closes. The step to 310 finds it closed and starts no second load.
    list->onConversationScroll(100, 400);
    EXPECT_FALSE(list->loadMoreLatched()) << "far from the bottom";
    list->onConversationScroll(300, 400);
    EXPECT_TRUE(list->loadMoreLatched());
    list->onConversationScroll(310, 400);
    ASSERT_TRUE(waitUntil([&] { return list->conversations().size() == 40; }));
    EXPECT_EQ(conversations->requestedPages().mid(base), QList<int> {2}) << "one load per arrival at the bottom";
    EXPECT_EQ(list->conversationPagesLoaded(), 2);
    EXPECT_TRUE(list->hasMoreConversations());

    // Going back to the top opens the latch again, so that the next arrival at the bottom loads
    // page 3. It brings the last 5 rows: 20 + 20 + 5 = 45.
    list->onConversationScroll(0, 800);
    list->onConversationScroll(800, 800);
    ASSERT_TRUE(waitUntil([&] { return list->conversations().size() == 45; }));
    EXPECT_EQ(conversations->requestedPages().constLast(), 3);
    EXPECT_FALSE(list->hasMoreConversations());
    EXPECT_EQ(list->tiles().size(), 45);
}

TEST_F(SidebarConversationListTest, PagingEndsExactlyAtAPageBoundary)
{
    // One or two full pages: the last page is asked for once, and nothing after it.
    const struct {
        // `pages` lists the requests expected after the first page. With 20 rows the first
        // answer's total already says that all are there, so page 2 is not asked for. With 40 it
        // is asked for once.
        int rows;
        QList<int> pages;
    } cases[] = {{20, {}}, {40, {2}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rows);
        conversations->setRows(fakeConversationRows(c.rows, newestMs));
        loadFirstPage();
        const int base = listRequests();
        // The first round loads what is left, and the second arrives at the bottom again to show
        // that nothing more is requested.
        for (int round = 0; round < 2; ++round) {
            list->onConversationScroll(0, 400);
            list->onConversationScroll(400, 400);
            ASSERT_TRUE(waitUntil([&] { return !list->loadingConversations(); }));
            settle();
        }
        EXPECT_EQ(list->conversations().size(), c.rows);
        EXPECT_FALSE(list->hasMoreConversations());
        EXPECT_EQ(conversations->requestedPages().mid(base), c.pages);
    }
}

TEST_F(SidebarConversationListTest, FailedPageKeepsPagingWhereItWas)
{
    loadFirstPage();
    const int base = listRequests();
    conversations->setFailing(true);
    list->onConversationScroll(400, 400);
    // Waits for the request as well as the end of loading, since "not loading" is also true before
    // the load has begun.
    ASSERT_TRUE(waitUntil([&] { return listRequests() == base + 1 && !list->loadingConversations(); }));
    EXPECT_EQ(list->conversations().size(), 20);
    EXPECT_TRUE(list->hasMoreConversations());
    conversations->setFailing(false);
    // The failed load left the page count at 1. Leaving the bottom and coming back starts a new
    // try, which asks for page 2 again rather than page 3.
    list->onConversationScroll(0, 400);
    list->onConversationScroll(400, 400);
    ASSERT_TRUE(waitUntil([&] { return list->conversations().size() == 40; }));
    EXPECT_EQ(conversations->requestedPages().mid(base), (QList<int> {2, 2})) << "the same page again";
}

TEST_F(SidebarConversationListTest, AppendedPageShowsEachConversationOnce)
{
    loadFirstPage();
    // Two new conversations on the server push its list down by two rows.
    QJsonArray rows = conversations->rows();
    rows.prepend(
        QJsonObject {{u"conversationId"_s, u"new-1"_s}, {u"title"_s, u"N1"_s}, {u"updatedAt"_s, newestMs + 2}});
    rows.prepend(
        QJsonObject {{u"conversationId"_s, u"new-2"_s}, {u"title"_s, u"N2"_s}, {u"updatedAt"_s, newestMs + 3}});
    // The server's order is now new-2, new-1, c-0 and so on, so its page 2 holds c-18 to c-37. Two
    // of those rows are already shown, which leaves 20 + 18 = 38. The two new rows lie on page 1
    // and do not appear here.
    conversations->setRows(rows);
    const int base = listRequests();
    list->onConversationScroll(400, 400);
    ASSERT_TRUE(waitUntil([&] { return !list->loadingConversations() && listRequests() == base + 1; }));
    const QStringList ids = sidebarIds(list->conversations());
    EXPECT_EQ(ids.size(), 38) << "c-18 and c-19 came again and show once";
    EXPECT_EQ(QSet<QString>(ids.cbegin(), ids.cend()).size(), ids.size());
    EXPECT_EQ(ids.constLast(), u"c-37"_s);
}

TEST_F(SidebarConversationListTest, QuietMergeKeepsLoadedPagesAndResorts)
{
    loadFirstPage();
    list->onConversationScroll(400, 400);
    ASSERT_TRUE(waitUntil([&] { return list->conversations().size() == 40; }));
    QList<Conversation> page = sidebarRows(0, 20, newestMs);
    // Takes over the read marks the loaded rows have, so that the merge does not change them and
    // c-5's new time is what moves a row.
    for (Conversation &row : page)
        row.isRead = list->conversations().at(sidebarIds(list->conversations()).indexOf(row.conversationId)).isRead;
    // c-5 was five minutes behind c-0 and is now ten seconds ahead of it, so the merge has to sort
    // it to the top.
    page[5] = page[5].copyWith(std::nullopt, std::nullopt, newestMs + 10'000);
    // The last argument makes the merge quiet: rows of page 2 that are not in this page stay. The
    // total of 40 equals the rows held, so paging ends although the fake server has 45.
    list->applyConversationFirstPage(ConversationFirstPageSnapshot {page, 1, 20, 40}, true);
    ASSERT_EQ(list->conversations().size(), 40);
    EXPECT_EQ(list->conversations().first().conversationId, u"c-5"_s);
    EXPECT_EQ(list->conversations().constLast().conversationId, u"c-39"_s);
    EXPECT_EQ(list->conversationPagesLoaded(), 2);
    EXPECT_FALSE(list->hasMoreConversations());

    const int rebuilds = list->rebuildCount();
    list->applyConversationFirstPage(ConversationFirstPageSnapshot {page, 1, 20, 40}, true);
    EXPECT_EQ(list->rebuildCount(), rebuilds) << "a quiet page that brings nothing new rebuilds nothing";
}

TEST_F(SidebarConversationListTest, QuietMergeThatGrowsTheListAsksForTheNextServerPage)
{
    loadFirstPage();
    QList<Conversation> page = sidebarRows(0, 20, newestMs);
    page.prepend(sidebarRow(u"new-1"_s, newestMs + 1));
    page.prepend(sidebarRow(u"new-2"_s, newestMs + 2));
    // The page is now new-2, new-1 and c-0 to c-17. The merge keeps c-18 and c-19 from before,
    // which gives 22 rows. The next page must come from the count of pages loaded, still 1: worked
    // out from 22 rows it would be page 3, and page 2 would be missed.
    page = page.mid(0, 20);
    list->applyConversationFirstPage(ConversationFirstPageSnapshot {page, 1, 20, 47}, true);
    EXPECT_EQ(list->conversations().size(), 22);
    EXPECT_EQ(list->conversationPagesLoaded(), 1);
    const int base = listRequests();
    list->onConversationScroll(400, 400);
    ASSERT_TRUE(waitUntil([&] { return listRequests() == base + 1 && !list->loadingConversations(); }));
    EXPECT_EQ(conversations->requestedPages().constLast(), 2) << "no page is skipped";
}

TEST_F(SidebarConversationListTest, OptimisticReadHoldsUntilTheServerAgrees)
{
    makeQuietList();
    const QList<Conversation> unread {sidebarRow(u"a"_s, newestMs, false), sidebarRow(u"b"_s, newestMs - 1, false)};
    list->applyConversationFirstPage(ConversationFirstPageSnapshot {unread, 1, 20, 2}, false, true);
    // Selecting marks the row read before the server knows of it and remembers its id as
    // optimistic. The calls are compared in order: go home, open the conversation, then refresh.
    list->onSelectConversation(list->conversations().first());
    EXPECT_TRUE(list->conversations().first().isRead) << "read at once";
    EXPECT_TRUE(list->optimisticReadIds().contains(u"a"_s));
    EXPECT_EQ(list->selectedConversationId(), u"a"_s);
    EXPECT_EQ(container->read(selectedConversationIdProvider), u"a"_s);
    EXPECT_EQ(calls, (QStringList {u"home"_s, u"select:a"_s, u"refresh"_s}));
    ASSERT_EQ(list->tiles().size(), 2);
    EXPECT_TRUE(list->tiles().first()->params().selected);
    EXPECT_FALSE(list->tiles().first()->params().unread);
    EXPECT_TRUE(list->tiles().at(1)->params().unread);

    // The server's answer may be older than the click. As long as pages say unread, the remembered
    // id keeps the row read, in a quiet merge and in a plain replacement alike.
    list->applyConversationFirstPage(ConversationFirstPageSnapshot {unread, 1, 20, 2}, true);
    EXPECT_TRUE(list->conversations().first().isRead) << "a page still saying unread does not turn it back";
    list->applyConversationFirstPage(ConversationFirstPageSnapshot {unread, 1, 20, 2}, false, true);
    EXPECT_TRUE(list->conversations().first().isRead);

    // A page that says read releases the hold. From then on the server's word counts again, so the
    // next unread report turns the row back to unread.
    QList<Conversation> read = unread;
    read[0] = read[0].copyWith(true);
    list->applyConversationFirstPage(ConversationFirstPageSnapshot {read, 1, 20, 2}, true);
    EXPECT_FALSE(list->optimisticReadIds().contains(u"a"_s)) << "the server agreed";
    list->applyConversationFirstPage(ConversationFirstPageSnapshot {unread, 1, 20, 2}, true);
    EXPECT_FALSE(list->conversations().first().isRead) << "a later unread report shows again";
}

TEST_F(SidebarConversationListTest, SelectionShowsOnlyOnTheChatHome)
{
    makeQuietList();
    list->applyConversationFirstPage(ConversationFirstPageSnapshot {sidebarRows(0, 3, newestMs), 1, 20, 3}, false);
    list->setSelectedConversationId(u"c-1"_s);
    EXPECT_TRUE(list->tiles().at(1)->params().selected);
    // Leaving the home page only hides the mark. The list keeps its selected id, so coming back
    // shows the mark again without a new selection.
    container->notifier(shellNavIdProvider)->setState(u"calendar"_s);
    settle();
    EXPECT_FALSE(list->tiles().at(1)->params().selected);
    container->notifier(shellNavIdProvider)->setState(u"home"_s);
    settle();
    EXPECT_TRUE(list->tiles().at(1)->params().selected);
}

TEST_F(SidebarConversationListTest, PushesPatchRowsAfterTheBurst)
{
    ScopedFakeClock clock(kSidebarTestNow);
    const qint64 now = kSidebarTestNow.toMSecsSinceEpoch();
    makeQuietList();
    list->applyConversationFirstPage(
        ConversationFirstPageSnapshot {
            {sidebarRow(u"a"_s, now - 1000, true), sidebarRow(u"b"_s, now - 2000, false)}, 1, 20, 2},
        false);
    // The reason decides here. An update with ai_done for an unknown id is dropped, while an
    // update without a reason does add a missing row, as the test of deletion from another device
    // shows. The id of the second push is trimmed before use.
    list->onConversationSilentPush(conversationPush(
        u"updated"_s, {{u"conversationId"_s, u"ghost"_s}, {u"reason"_s, u"ai_done"_s}, {u"title"_s, u"G"_s}}));
    list->onConversationSilentPush(conversationPush(u"created"_s, {{u"conversationId"_s, u" fresh "_s}}));
    clock->advance(120ms);
    const QStringList ids = sidebarIds(list->conversations());
    EXPECT_FALSE(ids.contains(u"ghost"_s)) << "a finished reply adds no row";
    ASSERT_EQ(ids.first(), u"fresh"_s) << "the newest is on top";
    EXPECT_EQ(list->conversations().first().title, u"新对话"_s);
    EXPECT_TRUE(list->conversations().first().isRead);
    EXPECT_EQ(list->conversations().first().updatedAtMs, now + 120) << "no time: the time of the patch";

    // What the push says in `unread`, the row's mark before it and the mark after it. A value that
    // can't be read as yes or no, such as "yes" or null, leaves the mark as it was, so "yes" is
    // tried from both sides.
    struct Case {
        QJsonValue unread;
        bool startsRead;
        bool endsRead;
    };
    const std::vector<Case> cases {
        {u"1"_s, true, false}, {u"0"_s, false, true}, {u"yes"_s, true, true}, {u"yes"_s, false, false},
        {true, true, false},   {false, false, true},  {1, true, false},       {QJsonValue(), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QJsonDocument(QJsonArray {c.unread}).toJson(QJsonDocument::Compact).toStdString());
        // A page that is not quiet replaces the rows, so each case starts from one fresh row and
        // not from the last case's result.
        list->applyConversationFirstPage(
            ConversationFirstPageSnapshot {{sidebarRow(u"a"_s, now - 1000, c.startsRead)}, 1, 20, 1}, false);
        // The time comes as text and lies far before the row's own, yet the row takes it: a push
        // may move a row back in time.
        QJsonObject params {{u"conversationId"_s, u"a"_s}, {u"title"_s, u"  "_s}, {u"updatedAt"_s, u"5000"_s}};
        if (!c.unread.isUndefined())
            params.insert(u"unread"_s, c.unread);
        list->onConversationSilentPush(conversationPush(u"updated"_s, params));
        clock->advance(120ms);
        ASSERT_EQ(list->conversations().size(), 1);
        EXPECT_EQ(list->conversations().first().isRead, c.endsRead);
        EXPECT_EQ(list->conversations().first().title, u"a"_s) << "a blank title keeps the row's";
        EXPECT_EQ(list->conversations().first().updatedAtMs, 5000);
    }
}

TEST_F(SidebarConversationListTest, ThreePushesFiftyMillisecondsApartPatchOnceAndReloadOnce)
{
    loadFirstPage();
    ScopedFakeClock clock(kSidebarTestNow);
    const int requests = listRequests();
    const auto push = [&](const QString &title) {
        list->onConversationSilentPush(conversationPush(
            u"updated"_s, {{u"conversationId"_s, u"c-3"_s}, {u"title"_s, title}, {u"updatedAt"_s, newestMs + 5}}));
    };
    // The server already holds what the last push says, so the quiet reload
    // changes nothing whenever its answer lands.
    QJsonArray rows = fakeConversationRows(45, newestMs);
    QJsonObject patched = rows.takeAt(3).toObject();
    patched[u"title"_s] = u"third"_s;
    patched[u"updatedAt"_s] = newestMs + 5;
    rows.prepend(patched);
    conversations->setRows(rows);
    const int rebuilds = list->rebuildCount();
    // Each push starts the 120 ms wait anew. With pushes at 0, 50 and 100 ms the patch is due at
    // 220: at 219 nothing has happened, and one millisecond later all three have become a single
    // rebuild.
    push(u"first"_s);
    clock->advance(50ms);
    push(u"second"_s);
    clock->advance(50ms);
    push(u"third"_s);
    clock->advance(119ms);
    EXPECT_EQ(list->rebuildCount(), rebuilds) << "nothing before the burst has been quiet for 120 ms";
    clock->advance(1ms);
    EXPECT_EQ(list->rebuildCount(), rebuilds + 1) << "one row patch";
    EXPECT_EQ(list->conversations().first().conversationId, u"c-3"_s);
    EXPECT_EQ(list->conversations().first().title, u"third"_s) << "the last push wins";
    ASSERT_TRUE(waitUntil([&] { return listRequests() == requests + 1; }));
    settle();
    // Another second of fake time would set off a second reload if one of the earlier pushes had
    // left its own timer behind.
    clock->advance(1s);
    settle();
    EXPECT_EQ(listRequests(), requests + 1) << "one quiet reload for the burst";
}

TEST_F(SidebarConversationListTest, UserMessageUpdatesAndEmptyIdsAreIgnored)
{
    ScopedFakeClock clock(kSidebarTestNow);
    makeQuietList();
    list->applyConversationFirstPage(ConversationFirstPageSnapshot {{sidebarRow(u"a"_s, 1000)}, 1, 20, 1}, false);
    // The row exists and the title differs, so only the reason, trimmed to user_message, keeps
    // this push from changing it.
    list->onConversationSilentPush(conversationPush(
        u"updated"_s, {{u"conversationId"_s, u"a"_s}, {u"reason"_s, u" user_message "_s}, {u"title"_s, u"X"_s}}));
    list->onConversationSilentPush(conversationPush(u"created"_s, {{u"title"_s, u"no id"_s}}));
    // Counted before the clock moves: a push that was wrongly accepted would rebuild only once its
    // 120 ms had passed.
    const int rebuilds = list->rebuildCount();
    clock->advance(1s);
    EXPECT_EQ(list->rebuildCount(), rebuilds);
    EXPECT_EQ(list->conversations().first().title, u"a"_s);
}

TEST_F(SidebarConversationListTest, DeletingStartsANewChatOrReloads)
{
    // `after` is the one action expected once the row is gone. Deleting the selected row or the
    // only row starts a new chat; deleting another row asks for a silent refresh.
    struct Case {
        const char *name;
        int rows;
        std::optional<QString> selected;
        QString target;
        QString after;
    };
    const std::vector<Case> cases {
        {"the open conversation", 3, u"c-1"_s, u"c-1"_s, u"newChat"_s},
        {"the last row", 1, std::nullopt, u"c-0"_s, u"newChat"_s},
        {"another one", 3, u"c-1"_s, u"c-2"_s, u"refresh"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A success toast left from the case before would satisfy the toast check below.
        dismissAllNolkToasts();
        makeQuietList();
        list->applyConversationFirstPage(
            ConversationFirstPageSnapshot {sidebarRows(0, c.rows, newestMs), 1, 20, c.rows}, false);
        if (c.selected)
            list->setSelectedConversationId(c.selected);
        // The log goes on from case to case, and the check below expects exactly one entry.
        calls.clear();
        const Conversation row = list->conversations().at(sidebarIds(list->conversations()).indexOf(c.target));
        ASSERT_TRUE(test::waitFor(list->deleteConversation(row)));
        EXPECT_FALSE(sidebarIds(list->conversations()).contains(c.target));
        EXPECT_TRUE(list->silentlyDeletedIds().contains(c.target));
        EXPECT_EQ(calls, QStringList {c.after});
        EXPECT_TRUE(toastTextsOnScreen().contains(u"删除成功"_s));
        EXPECT_TRUE(conversations->deletedIds().contains(c.target));

        // The server still lists it: it stays hidden in this shell.
        list->applyConversationFirstPage(
            ConversationFirstPageSnapshot {sidebarRows(0, c.rows, newestMs), 1, 20, c.rows}, true);
        EXPECT_FALSE(sidebarIds(list->conversations()).contains(c.target));
    }
}

TEST_F(SidebarConversationListTest, RefusedDeleteKeepsTheRow)
{
    makeQuietList();
    list->applyConversationFirstPage(ConversationFirstPageSnapshot {sidebarRows(0, 2, newestMs), 1, 20, 2}, false);
    // This refuses deletes only. The row must stay, and its id must not join the hidden ones, or
    // the next page would drop a conversation the server still has.
    conversations->setRefusingDeletes(true);
    ASSERT_TRUE(test::waitFor(list->deleteConversation(list->conversations().first())));
    EXPECT_EQ(list->conversations().size(), 2);
    EXPECT_TRUE(list->silentlyDeletedIds().isEmpty());
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(toastTextsOnScreen().contains(u"删除失败，请重试"_s));
}

TEST_F(SidebarConversationListTest, DeletionFromAnotherDeviceClosesTheOpenConversation)
{
    ScopedFakeClock clock(kSidebarTestNow);
    makeQuietList();
    list->applyConversationFirstPage(ConversationFirstPageSnapshot {sidebarRows(0, 3, newestMs), 1, 20, 3}, false);
    list->setSelectedConversationId(u"c-1"_s);
    // A patch waiting for the same conversation is dropped with it.
    list->onConversationSilentPush(conversationPush(u"updated"_s, {{u"conversationId"_s, u"c-1"_s}}));
    list->onConversationSilentPush(conversationPush(u"deleted"_s, {{u"conversationId"_s, u" c-1 "_s}}));
    // Checked before the clock moves: a deletion takes effect at once and does not wait for the
    // burst to end as a patch does.
    EXPECT_EQ(sidebarIds(list->conversations()), (QStringList {u"c-0"_s, u"c-2"_s}));
    EXPECT_TRUE(toastTextsOnScreen().contains(u"此对话已被删除"_s));
    EXPECT_EQ(calls, QStringList {u"newChat"_s});
    // An update for an id that is not in the list adds a row, so if the waiting patch had outlived
    // the deletion, c-1 would come back here.
    clock->advance(1s);
    EXPECT_FALSE(sidebarIds(list->conversations()).contains(u"c-1"_s));

    calls.clear();
    list->onConversationSilentPush(conversationPush(u"deleted"_s, {{u"conversationId"_s, u"c-2"_s}}));
    EXPECT_EQ(sidebarIds(list->conversations()), QStringList {u"c-0"_s});
    EXPECT_TRUE(calls.isEmpty()) << "another conversation goes quietly";

    // A later push that names it brings it back.
    list->onConversationSilentPush(
        conversationPush(u"updated"_s, {{u"conversationId"_s, u"c-2"_s}, {u"title"_s, u"Back"_s}}));
    clock->advance(120ms);
    EXPECT_TRUE(sidebarIds(list->conversations()).contains(u"c-2"_s));
    EXPECT_FALSE(list->silentlyDeletedIds().contains(u"c-2"_s));
}

TEST_F(SidebarConversationListTest, ChatCallbacksSelectAndMarkRead)
{
    makeQuietList();
    list->applyConversationFirstPage(
        ConversationFirstPageSnapshot {
            {sidebarRow(u"a"_s, newestMs, false), sidebarRow(u"b"_s, newestMs - 1, false)}, 1, 20, 2},
        false);
    // Selects the row, marks it read and asks for a refresh, but does not call the select action,
    // since the log holds only "refresh". The id is trimmed first.
    list->onFirstNewConversationReplyCompleted(u" a "_s);
    EXPECT_EQ(list->selectedConversationId(), u"a"_s);
    EXPECT_TRUE(list->conversations().first().isRead);
    EXPECT_EQ(calls, QStringList {u"refresh"_s});
    list->onAssistantReplyFinished(u"b"_s);
    EXPECT_TRUE(list->conversations().at(1).isRead);
    EXPECT_TRUE(list->optimisticReadIds().contains(u"b"_s));
    // A blank id and one without a row are ignored. Were "missing" remembered, a row arriving
    // later under that id would show as read although the server says unread.
    list->markConversationReadLocally(u"  "_s);
    list->markConversationReadLocally(u"missing"_s);
    EXPECT_FALSE(list->optimisticReadIds().contains(u"missing"_s));
}

TEST_F(SidebarConversationListTest, CollapsedSectionShowsOnlyItsHeader)
{
    makeQuietList();
    list->applyConversationFirstPage(ConversationFirstPageSnapshot {sidebarRows(0, 3, newestMs), 1, 20, 3}, false);
    EXPECT_EQ(list->tiles().size(), 3);
    // Pressed through the accessibility action, so no click position is needed. Collapsing removes
    // the tiles but keeps the conversations, from which expanding builds them again.
    list->recentHeader()->toggleButton()->performSemanticAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(list->recentExpanded());
    EXPECT_FALSE(list->recentHeader()->expanded());
    EXPECT_TRUE(list->tiles().isEmpty());
    EXPECT_FALSE(list->emptyText()->isVisible());
    list->setRecentExpanded(true);
    EXPECT_EQ(list->tiles().size(), 3);
    list->recentHeader()->newChatButton()->performSemanticAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(calls, QStringList {u"newChat"_s});
}

TEST_F(SidebarConversationListTest, LoadingWithoutRowsShowsTheSpinnerOnly)
{
    // Set before the list is made, so that the load is still under way when the checks after the
    // start look at it.
    conversations->setDelay(300ms);
    makeList();
    // The list is passed as a parameter, not captured: the lambda object is gone after this
    // statement while its coroutine still runs. Parameters are copied into the coroutine, captures
    // are not.
    std::shared_ptr<std::optional<bool>> done = startTask([](SidebarConversationList *l) -> QCoro::Task<bool> {
        co_await l->loadConversations();
        co_return true;
    }(list.get()));
    EXPECT_TRUE(list->loadingConversations());
    EXPECT_TRUE(list->spinner()->isVisible());
    EXPECT_FALSE(list->emptyText()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return done->has_value(); }));
    EXPECT_FALSE(list->spinner()->isVisible());
    EXPECT_EQ(list->tiles().size(), 20);
}

TEST_F(SidebarConversationListTest, NoSessionLoadsNothing)
{
    ASSERT_TRUE(test::waitFor(auth->clearLocalSession(u"test"_s)));
    makeList();
    const int before = listRequests();
    ASSERT_TRUE(test::waitFor(list->loadConversations()));
    EXPECT_FALSE(list->conversationsRequested());
    // 20 rows of 45 leave more to load, so only the lack of a session can keep the scroll below
    // from sending a request.
    list->applyConversationFirstPage(ConversationFirstPageSnapshot {sidebarRows(0, 20, newestMs), 1, 20, 45}, false);
    list->onConversationScroll(400, 400);
    settle();
    EXPECT_FALSE(list->loadMoreLatched()) << "the latch resets without a session";
    EXPECT_EQ(listRequests(), before);
}

TEST(SidebarConversationMetaTest, TimeTextsByElapsedTimeAndCalendarDay)
{
    const S s = S::current();
    // Passed in as an argument, so the results do not depend on the clock. Under an hour the
    // elapsed time counts, and anything older goes by calendar day: 00:05 is almost nine hours
    // back yet still today, while 23:59 is yesterday. A time ahead of now reads as just now, and 0
    // means no time and gives no text.
    const QDateTime now(QDate(2024, 3, 5), QTime(9, 0));
    const qint64 at = now.toMSecsSinceEpoch();
    struct Case {
        qint64 activityMs;
        QString text;
    };
    const std::vector<Case> cases {
        {0, QString()},
        {at + 60'000, u"刚刚"_s},
        {at - 59'000, u"刚刚"_s},
        {at - 60'000, u"1 分钟前"_s},
        {at - 59 * 60'000, u"59 分钟前"_s},
        {QDateTime(QDate(2024, 3, 5), QTime(0, 5)).toMSecsSinceEpoch(), u"今天"_s},
        {QDateTime(QDate(2024, 3, 4), QTime(23, 59)).toMSecsSinceEpoch(), u"昨天"_s},
        {QDateTime(QDate(2024, 3, 3), QTime(12, 0)).toMSecsSinceEpoch(), u"3 月 3 日"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.activityMs);
        Conversation row;
        row.updatedAtMs = c.activityMs;
        EXPECT_EQ(SidebarConversationList::conversationMetaText(s, row, now), c.text);
    }
    Conversation created;
    // The text is read as local time, like `now`, so 08:30 is half an hour before 09:00.
    created.createdAt = u"2024-03-05 08:30:00"_s;
    EXPECT_EQ(SidebarConversationList::conversationMetaText(s, created, now), u"30 分钟前"_s)
        << "without an update time the creation time counts";
}

TEST(SidebarConversationMetaTest, PushValuesReadTolerantly)
{
    // The result is turned round: unread true gives read false. Case and outer spaces do not
    // matter. No value means the push says nothing usable, and the row keeps its mark.
    const std::vector<std::pair<QJsonValue, std::optional<bool>>> unread {
        {true, false},
        {false, true},
        {u" TRUE "_s, false},
        {u"1"_s, false},
        {u"false"_s, true},
        {u"0"_s, true},
        {1, false},
        {0, true},
        {u"maybe"_s, std::nullopt},
        {QJsonValue(), std::nullopt},
        {QJsonValue::Null, std::nullopt},
    };
    for (const auto &[value, isRead] : unread)
        EXPECT_EQ(SidebarConversationList::silentUnreadToIsRead(value), isRead);
    // Zero stands for "no usable time", upon which a patch takes its own time. Fractions are cut
    // off for numbers, 12.9 to 12, but a text has to be a whole number, so "4.5" gives 0.
    const std::vector<std::pair<QJsonValue, qint64>> stamps {
        {QJsonValue(), 0}, {1700, 1700}, {-5, 0}, {12.9, 12}, {u" 42 "_s, 42}, {u"4.5"_s, 0}, {u"x"_s, 0}, {true, 0},
    };
    for (const auto &[value, ms] : stamps)
        EXPECT_EQ(SidebarConversationList::silentTimestampMs(value), ms);
}

// The "Recent" title is laid out again when the language changes, so a longer
// text is not cut to the old one's width.
TEST(SidebarRecentHeaderTest, TitleTakesTheWidthOfItsTextAfterALanguageChange)
{
    SidebarRecentHeader header(
        true, [] {}, [] {});
    header.resize(240, header.sizeHint().height());
    header.show();
    auto *title = header.findChild<NolkText *>();
    ASSERT_NE(title, nullptr);
    // The new strings must be loaded before the event goes out, as the header lays itself out from
    // them. A sent event is handled before the call returns, so the width can be read at once.
    const auto relaidTo = [&](const UiLocale &locale) {
        EXPECT_TRUE(test::waitFor(S::load(locale)));
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(&header, &change);
        return title->width();
    };
    const int english = relaidTo(UiLocale {u"en"_s, std::nullopt, u"US"_s});
    EXPECT_EQ(english, title->sizeHint().width());
    // Chinese comes last, which leaves it as the current language for tests that run afterwards
    // and expect Chinese texts.
    const int chinese = relaidTo(UiLocale {u"zh"_s, std::nullopt, u"CN"_s});
    EXPECT_EQ(chinese, title->sizeHint().width());
    // Were both texts equally wide, the checks above would pass even without a new layout.
    EXPECT_NE(english, chinese);
}

} // namespace
} // namespace nolk::test
