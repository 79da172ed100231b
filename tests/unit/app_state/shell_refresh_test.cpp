/*
 * Tests how the shell renews its cached billing, model, calendar and cloud data after a purchase,
 * a push, a module change or a sign-in. Pushes go over an in-app bus to a router, which refreshes
 * or invalidates providers, raises signals, or calls back into the view. A test usually marks the
 * request log, triggers one event, waits, and compares the request paths with the neighbours list,
 * where invalidations and calls to other parts are recorded. Order is part of most comparisons, so
 * steps settle before the next begins.
 */
#include "app/providers/app_providers.h"
#include "app/providers/app_state_seams.h"
#include "app/providers/chat/chat_model_catalog_provider.h"
#include "app/providers/meeting/meeting_list_first_page_notifier.h"
#include "app/providers/settings/billing_providers.h"
#include "app/providers/settings/settings_providers.h"
#include "app/providers/settings/user_profile_summary_provider.h"
#include "app/providers/shell_refresh.h"
#include "app/providers/silent_push_router.h"
#include "app/services/chat/conversation_service.h"
#include "tests/support/fake_clock.h"
#include "tests/unit/app_state/app_state_holders_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// The shell's router with no view, fed by the in-app bus as the push stream will feed it.
class ShellRefreshTest : public AppStateHoldersTest {
protected:
    void SetUp() override
    {
        // The base class has to run first, because the router is built on the container it sets
        // up.
        AppStateHoldersTest::SetUp();
        router = std::make_unique<SilentPushRouter>(*container, SilentPushViewActions {});
    }
    void TearDown() override
    {
        // The router works on the container, so it has to go before the base class tears that
        // down.
        router.reset();
        AppStateHoldersTest::TearDown();
    }
    void push(const QString &kind, const QString &action, QJsonObject params = {})
    {
        // Events sent this way carry no landing page and are not marked as opened from a
        // notification, so they exercise the router's effects on the app state alone.
        SilentPushBus::instance().publish(SilentPushEvent {kind, action, std::move(params), {}, false});
    }
    // The holders a plan change refreshes, loaded.
    void loadBilling()
    {
        loaded(subscriptionStatusProvider);
        loaded(usageSummaryProvider);
        loaded(chatModelCatalogProvider);
        loaded(privateCloudCapacityProvider);
        loaded(pointsSummaryProvider);
        // Entries logged while loading are dropped, so that a test's first comparison starts from
        // an empty list.
        neighbours.clear();
    }
    // Joins the quiet refreshes still running, so the next step starts its own.
    void drainBillingRefreshes()
    {
        ASSERT_TRUE(test::waitFor(container->notifier(subscriptionStatusProvider)->refreshSilently()));
        ASSERT_TRUE(test::waitFor(container->notifier(usageSummaryProvider)->refreshSilently()));
        ASSERT_TRUE(test::waitFor(container->notifier(chatModelCatalogProvider)->refreshSilently()));
        ASSERT_TRUE(test::waitFor(container->notifier(privateCloudCapacityProvider)->refreshSilently()));
    }
    bool requested(QStringView path) const { return pathsSinceMark().contains(path.toString()); }
    void navigate(const QString &navId) { container->notifier(shellNavIdProvider)->setState(navId); }

    // The order is the one in which the requests must go out, since tests compare the whole list.
    // The pending subscriptions come right after the status, whose pendingCount they fill.
    const QStringList entitlementPaths {
        FakeAppStateService::kSubscriptionStatusPath.toString(),
        FakeAppStateService::kPendingSubscriptionsPath.toString(), FakeAppStateService::kUsageSummaryPath.toString(),
        FakeAppStateService::kModelSettingsPath.toString(), FakeAppStateService::kCloudCapacityPath.toString()};
    const QStringList entitlementNeighbours {
        u"invalidate:accountSettingsProvider"_s,   u"invalidate:billingPlansProvider"_s,
        u"invalidate:pointsSummaryProvider"_s,     u"invalidate:billingOrdersProvider"_s,
        u"invalidate:usageRecordsProvider"_s,      u"invalidate:recordingAddonsProvider"_s,
        u"invalidate:pointsPackagesProvider"_s,    u"invalidate:cloudStorageOverviewProvider"_s,
        u"invalidate:cloudStorageFilesProvider"_s, u"invalidate:pendingSubscriptionsProvider"_s};
    std::unique_ptr<SilentPushRouter> router;
};

TEST_F(ShellRefreshTest, APurchaseWaitsASecondThenRefreshesInOrder)
{
    loadBilling();
    // The server data changes after the load, so the new values can reach the holders only through
    // a real refresh.
    appState->data().pendingCount = 2;
    appState->data().subscriptionStatus.insert(u"planCode"_s, u"PRO"_s);
    appState->data().usageSummary = QJsonObject {};
    ScopedFakeClock clock;
    markRequests();
    refreshAfterPurchaseSuccess(container.get());
    // Lets the refresh reach its wait before time is moved; advancing the clock earlier could
    // leave the wait starting from the later time.
    settle();
    clock->advance(999ms);
    settle();
    EXPECT_TRUE(pathsSinceMark().isEmpty());
    EXPECT_TRUE(neighbours.isEmpty());

    // This step completes the full second: at 999 ms nothing may have been sent or invalidated.
    clock->advance(1ms);
    // The capacity request is the last of the expected five, so once it is seen the ones before it
    // can be compared.
    ASSERT_TRUE(waitUntil([this] { return requested(FakeAppStateService::kCloudCapacityPath); }));
    EXPECT_EQ(pathsSinceMark(), entitlementPaths);
    EXPECT_EQ(neighbours, entitlementNeighbours);
    const SubscriptionStatus status = *container->read(subscriptionStatusProvider).value();
    EXPECT_EQ(status.planCode, BillingPlanCode::pro);
    EXPECT_EQ(status.pendingCount, 2);
    // An empty answer replaces the old usage items; a refresh that kept them would fail here.
    EXPECT_TRUE(container->read(usageSummaryProvider).value()->items.isEmpty());
}

TEST_F(ShellRefreshTest, APurchaseRefreshOutlivesNothingOnceTheContainerIsGone)
{
    loadBilling();
    ScopedFakeClock clock;
    refreshAfterPurchaseSuccess(container.get());
    // The container goes away while the refresh is still in its one-second wait. When the time is
    // up, the refresh must notice this and touch nothing.
    container.reset();
    markRequests();
    clock->advance(1s);
    // Turns the event loop a few times by hand, so that a late timer or a queued continuation gets
    // its chance to send something.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(pathsSinceMark().isEmpty());
}

TEST_F(ShellRefreshTest, APlanChangedPushShowsItsStatusAtOnceThenRefreshesTheEntitlements)
{
    loadBilling();
    markRequests();
    // The push says EXPIRED while the server still says ACTIVE, so the test can tell the value
    // taken from the push from the one fetched later.
    push(u"subscription"_s, u"plan_changed"_s, {{u"status"_s, u"EXPIRED"_s}});
    const SubscriptionStatus shown = *container->read(subscriptionStatusProvider).value();
    EXPECT_EQ(shown.status, u"EXPIRED"_s);
    // The push names no plan, so the loaded one has to stay: the status is merged in and does not
    // replace the whole value.
    EXPECT_EQ(shown.planCode, BillingPlanCode::plus);
    ASSERT_TRUE(waitUntil([this] { return requested(FakeAppStateService::kCloudCapacityPath); }));
    EXPECT_EQ(pathsSinceMark(), entitlementPaths);
    EXPECT_EQ(container->read(subscriptionStatusProvider).value()->status, u"ACTIVE"_s);
}

TEST_F(ShellRefreshTest, EachSubscriptionPushHasItsEffect)
{
    struct Case {
        QString action;
        QJsonObject params;
        QStringList paths;
        QStringList neighbours;
        std::optional<qint64> balance; // the points balance shown afterwards
    };
    const QString status = FakeAppStateService::kSubscriptionStatusPath.toString();
    const QString usage = FakeAppStateService::kUsageSummaryPath.toString();
    const QString points = FakeAppStateService::kPointsSummaryPath.toString();
    // The cases share one container and build on each other. The text 1500 is taken as the
    // balance, and 99.9 is cut to 99. The negative -5 is ignored without a request, so 99 still
    // shows. With no total given, the points are fetched and the server's 1360 appears.
    const QList<Case> cases {
        {u"credit_topup"_s, {{u"totalPoints"_s, u"1500"_s}}, {}, {u"invalidate:billingOrdersProvider"_s}, 1500},
        {u"credit_topup"_s, {{u"totalPoints"_s, 99.9}}, {}, {u"invalidate:billingOrdersProvider"_s}, 99},
        {u"credit_topup"_s, {{u"totalPoints"_s, -5}}, {}, {u"invalidate:billingOrdersProvider"_s}, 99},
        {u"credit_topup"_s, {}, {points}, {u"invalidate:billingOrdersProvider"_s}, 1360},
        {u"quota_changed"_s, {}, {usage}, {}},
        {u"usage_changed"_s, {}, {usage}, {u"invalidate:usageRecordsProvider"_s}},
        {u"renewed"_s, {}, {status, usage}, {}},
        {u"plan_changed"_s, {}, entitlementPaths, entitlementNeighbours},
    };
    loadBilling();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action.toStdString());
        neighbours.clear();
        markRequests();
        push(u"subscription"_s, c.action, c.params);
        // Waits only where requests are expected. The settle that follows gives surplus requests
        // time to appear, and the exact comparison then catches them.
        if (!c.paths.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return pathsSinceMark().size() >= c.paths.size(); }));
        }
        settle();
        EXPECT_EQ(pathsSinceMark(), c.paths);
        EXPECT_EQ(neighbours, c.neighbours);
        if (c.balance) {
            EXPECT_EQ(container->read(pointsSummaryProvider).value()->balance, *c.balance);
        }
        // A refresh still running would be joined by the next case, which would then send fewer
        // requests than it expects.
        drainBillingRefreshes();
    }
}

TEST_F(ShellRefreshTest, FocusPushesReachTheCalendarOnlyWhenItIsShown)
{
    const SilentPushEvent upsert {u"focus"_s, u"upsert"_s, {{u"id"_s, u"s-1"_s}}, {}, false};
    navigate(u"meeting"_s);
    push(upsert.kind, upsert.action, upsert.params);
    settle();
    EXPECT_EQ(container->read(calendarFocusSilentPushSignalProvider), std::nullopt);

    navigate(u"calendar"_s);
    // The same event is sent twice. The two are equal, so the sequence number is what lets a
    // listener see the second one.
    push(upsert.kind, upsert.action, upsert.params);
    push(upsert.kind, upsert.action, upsert.params);
    settle();
    const std::optional<CalendarFocusSilentPushSignal> signal = container->read(calendarFocusSilentPushSignalProvider);
    ASSERT_TRUE(signal);
    EXPECT_EQ(signal->sequence, 2);
    EXPECT_EQ(signal->event, upsert);

    // A provider of blanks alone is dropped entirely: no resync, no invalidation and no module
    // refresh.
    push(u"focus"_s, u"sync"_s, {{u"provider"_s, u"  "_s}});
    settle();
    EXPECT_TRUE(neighbours.isEmpty());
    EXPECT_EQ(container->read(calendarModuleRefreshSignalProvider), 0);

    // The name is trimmed before use, so the resync is logged for google without the blanks. The
    // calendar is on screen, so the module signal rises to 1.
    push(u"focus"_s, u"sync"_s, {{u"provider"_s, u" google "_s}});
    settle();
    EXPECT_EQ(neighbours, (QStringList {u"calendar.resync:google"_s, u"invalidate:calendarAgendaProvider"_s}));
    EXPECT_EQ(container->read(calendarModuleRefreshSignalProvider), 1);

    // Away from the calendar a sync still resyncs the provider and invalidates the agenda, but the
    // module signal stays at 1. This differs from the upsert above, which is dropped when the
    // calendar is not shown.
    navigate(u"home"_s);
    neighbours.clear();
    push(u"focus"_s, u"sync"_s, {{u"provider"_s, u"outlook"_s}});
    settle();
    EXPECT_EQ(neighbours, (QStringList {u"calendar.resync:outlook"_s, u"invalidate:calendarAgendaProvider"_s}));
    EXPECT_EQ(container->read(calendarModuleRefreshSignalProvider), 1);
}

TEST_F(ShellRefreshTest, CloudPushesActOnlyWhileTheCloudPanelIsOpen)
{
    push(u"cloud"_s, u"capacity"_s, {{u"usedBytes"_s, 2147483648.0}});
    push(u"cloud"_s, u"file_upsert"_s, {{u"groupId"_s, u"g-1"_s}});
    settle();
    EXPECT_TRUE(neighbours.isEmpty());

    container->notifier(cloudStoragePanelActiveProvider)->setState(true);
    // 2147483648 is one more than a signed 32-bit integer can hold, so the byte count has to be
    // carried in a wider type to arrive intact.
    push(u"cloud"_s, u"capacity"_s, {{u"usedBytes"_s, 2147483648.0}});
    push(u"cloud"_s, u"file_upsert"_s, {{u"groupId"_s, u"g-1"_s}});
    push(u"cloud"_s, u"file_deleted"_s, {{u"groupId"_s, u" g-2 "_s}, {u"resourceId"_s, u""_s}});
    settle();
    // A file change is followed by a refresh of the overview, while a capacity push carries its
    // own number and needs none. The blanks around g-2 are gone.
    EXPECT_EQ(neighbours,
              (QStringList {u"cloud.capacity:2147483648"_s, u"cloud.upsert:g-1"_s, u"cloud.overview.refresh"_s,
                            u"cloud.deleted:g-2/-"_s, u"cloud.overview.refresh"_s}));
}

TEST_F(ShellRefreshTest, PushesOfOtherKindsAndAClearedBusChangeNothing)
{
    loadBilling();
    markRequests();
    // The plan code in the parameters must have no effect, because the router goes by the event's
    // kind first.
    push(u"conversation"_s, u"created"_s, {{u"planCode"_s, u"MAX"_s}});
    SilentPushBus::instance().clear();
    settle();
    EXPECT_TRUE(pathsSinceMark().isEmpty());
    EXPECT_TRUE(neighbours.isEmpty());
    EXPECT_EQ(SilentPushBus::instance().lastEvent(), std::nullopt);
}

// The holders are loaded before any module is entered, and the cases run in sequence on one
// container.
TEST_F(ShellRefreshTest, EnteringAModuleRefreshesWhatItShows)
{
    loadBilling();
    struct Case {
        QString navId;
        QStringList paths;
        // A running total, not a count per case: the calendar raises it to 1 and the modules after
        // it must leave it there.
        int calendarCounter;
    };
    const QList<Case> cases {
        {u"translation"_s, {}, 0},
        {u"focus"_s, {}, 0},
        {u"calendar"_s, {}, 1},
        {u"home"_s,
         {FakeAppStateService::kSubscriptionStatusPath.toString(), FakeAppStateService::kModelSettingsPath.toString()},
         1},
        {u"meeting"_s, {u"/pellax-meeting/v0/meeting/list"_s}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.navId.toStdString());
        markRequests();
        silentRefreshModuleData(*container, c.navId);
        // The chat home also refreshes the sidebar's conversations, beside the requests above.
        const QString sidebarPath = ConversationService::kListPath.toString();
        const bool home = c.navId == u"home"_s;
        // Until every request the module stands for has gone out.
        ASSERT_TRUE(waitUntil([&] {
            const QStringList sent = pathsSinceMark();
            // Waits for the full set and not for a number of requests, because the sidebar's
            // request may come before, between or after the others.
            return std::ranges::all_of(c.paths, [&](const QString &path) { return sent.contains(path); })
                && (!home || sent.contains(sidebarPath));
        }));
        settle();
        QStringList paths = pathsSinceMark();
        // removeAll does two jobs here: its count shows whether the sidebar was asked, which is
        // right for home alone, and it takes that path out so the rest can be compared in order.
        EXPECT_EQ(paths.removeAll(sidebarPath) > 0, home);
        EXPECT_EQ(paths, c.paths);
        EXPECT_EQ(container->read(calendarModuleRefreshSignalProvider), c.calendarCounter);
        drainBillingRefreshes();
    }
}

// A module whose list has not loaded yet is asked for it once, by its load:
// entering it adds no quiet refresh while the load still reads its disk copy.
TEST_F(ShellRefreshTest, EnteringAModuleBeforeItsListLoadedAsksOnce)
{
    const QString meetingList = u"/pellax-meeting/v0/meeting/list"_s;
    markRequests();
    {
        // While the hold lives, the read of the disk copy cannot finish. Leaving this scope
        // releases it, and the load can go on to ask the server.
        GlobalPoolHold hold;
        silentRefreshModuleData(*container, u"meeting"_s);
        settle();
        EXPECT_FALSE(requested(meetingList)) << "asked while the disk copy is still being read";
    }
    // First the load has to end, then settling gives a second, unwanted request time to show
    // itself before the count of 1 is checked.
    ASSERT_TRUE(waitUntil([&] { return !container->read(meetingListFirstPageProvider).isLoading(); }));
    settle();
    EXPECT_EQ(pathsSinceMark().count(meetingList), 1);
}

TEST_F(ShellRefreshTest, TheSidebarRefreshAsksForModelsOnlyAfterAStatusChange)
{
    loadBilling();
    markRequests();
    // The server data has not changed since the load, so the status answer brings nothing new and
    // the models are not asked for.
    ASSERT_TRUE(test::waitFor(silentRefreshSubscriptionAndChatModels(container.get())));
    EXPECT_EQ(pathsSinceMark(), QStringList {FakeAppStateService::kSubscriptionStatusPath.toString()});

    // Now the answer differs from the held status. The models come second in the list, because the
    // need for them is known only after that answer.
    appState->data().subscriptionStatus.insert(u"planCode"_s, u"MAX"_s);
    markRequests();
    ASSERT_TRUE(test::waitFor(silentRefreshSubscriptionAndChatModels(container.get())));
    EXPECT_EQ(pathsSinceMark(),
              (QStringList {FakeAppStateService::kSubscriptionStatusPath.toString(),
                            FakeAppStateService::kModelSettingsPath.toString()}));
}

TEST_F(ShellRefreshTest, ASignInRefreshesTheAccountInOrder)
{
    // Points the sign-in hook at the real refresh function, before a new container is made and the
    // sign-in is triggered.
    seam::AppStateSessionServices::current().refreshSignedInAccountState = &nolk::refreshSignedInAccountState;
    makeContainer();
    markRequests();
    ASSERT_TRUE(test::waitFor(container->notifier(authStateProvider)->markSignedIn()));
    ASSERT_TRUE(waitUntil([this] { return requested(FakeAppStateService::kCloudCapacityPath); }));
    QStringList paths = pathsSinceMark();
    // The profile summary is started, not awaited: its two requests may come anywhere after the usage.
    paths.removeAll(FakeAppStateService::kProfilePath.toString());
    paths.removeAll(FakeAppStateService::kMeHomePath.toString());
    // So is the sign-in's orphaned-draft save, which is no part of the account.
    paths.removeAll(FakeMeetingService::kOrphanDraftPath.toString());
    // Four paths and not the five of entitlementPaths: a sign-in refresh does not ask for the
    // pending subscriptions on their own.
    EXPECT_EQ(paths,
              (QStringList {FakeAppStateService::kSubscriptionStatusPath.toString(),
                            FakeAppStateService::kUsageSummaryPath.toString(),
                            FakeAppStateService::kModelSettingsPath.toString(),
                            FakeAppStateService::kCloudCapacityPath.toString()}));
    // Only membership is checked, so other invalidations around the sign-in and their order do not
    // matter to this test.
    EXPECT_TRUE(neighbours.contains(u"invalidate:accountSettingsProvider"_s));
    EXPECT_TRUE(neighbours.contains(u"invalidate:profileSettingsProvider"_s));
    // The profile summary was not awaited by the sign-in, so the test waits here until it has a
    // value before it ends.
    EXPECT_TRUE(waitUntil([this] { return loaded(userProfileSummaryProvider).value().has_value(); }));
    drainBillingRefreshes();
}

// What the view is asked for, in order.
struct RoutedViewCalls {
    QStringList calls;

    // The callbacks keep a pointer to this object, so it must outlive the router that gets them
    // and must not be moved. The tests declare it before the router for that reason.
    SilentPushViewActions actions()
    {
        return SilentPushViewActions {
            .patchConversation = [this](const SilentPushEvent &event) { calls.append(u"patch:"_s + event.action); },
            .refreshSidebar = [this] { calls.append(u"sidebar"_s); },
            .reloadMeetingUnreadCount = [this] { calls.append(u"meetingUnread"_s); },
            .openPersonalTerms = [this] { calls.append(u"personalTerms"_s); },
            .openLanding =
                [this](const PushLandingTarget &target, bool hotword) {
                    // The suffix is added only when the flag is set, so one string shows both the
                    // target and the flag.
                    calls.append(u"landing:"_s + target.toString() + (hotword ? u" hotword"_s : QString()));
                },
        };
    }
};

TEST_F(ShellRefreshTest, TheRouterAsksTheViewOnlyWhatEachKindNeeds)
{
    // The fixture's own router is removed first; otherwise two routers would answer the same
    // event.
    router.reset();
    RoutedViewCalls view;
    const SilentPushRouter routing(*container, view.actions());
    // The expected target comes from the same parser as the router's, so the test does not depend
    // on how a target is written as text.
    const auto landing = [](const char *page) { return PushLandingParser::parse(QString::fromUtf8(page))->toString(); };
    const struct {
        const char *name;
        SilentPushEvent event;
        QStringList calls;
    } cases[] = {
        {"a conversation is patched", {u"conversation"_s, u"created"_s, {}, {}, false}, {u"patch:created"_s}},
        {"a message refreshes the sidebar and the meetings' unread count",
         {u"message"_s, {}, {}, {}, false},
         {u"sidebar"_s, u"meetingUnread"_s}},
        {"a task refreshes the sidebar", {u"task"_s, {}, {}, {}, false}, {u"sidebar"_s}},
        {"a meeting recounts the unread meetings", {u"meeting"_s, {}, {}, {}, false}, {u"meetingUnread"_s}},
        {"a landing page without a notification leads nowhere",
         {u"meeting"_s, {}, {}, u"/meeting/detail/m5"_s, false},
         {u"meetingUnread"_s}},
        {"an opened notification leads to its landing page",
         {u"meeting"_s, {}, {{u"openHotwordExtract"_s, true}}, u"/meeting/detail/m5"_s, true},
         {u"meetingUnread"_s, u"landing:"_s + landing("/meeting/detail/m5") + u" hotword"_s}},
        {"a navigate event leads there unopened",
         {u"navigate"_s, {}, {{u"openHotwordExtract"_s, u"true"_s}}, u"/meeting/detail/m6"_s, false},
         {u"landing:"_s + landing("/meeting/detail/m6")}},
        {"the hotword action opens the personal terms",
         {u"navigate"_s, u"action.settings.hotword_automaticExtract"_s, {}, u"/meeting/detail/m6"_s, false},
         {u"personalTerms"_s}},
        {"other kinds ask nothing of the view", {u"subscription"_s, u"points_changed"_s, {}, {}, false}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        view.calls.clear();
        // The calls are compared straight after publishing, without settling, so the router must
        // reach the view within publish itself.
        SilentPushBus::instance().publish(c.event);
        EXPECT_EQ(view.calls, c.calls);
    }
    view.calls.clear();
    SilentPushBus::instance().clear();
    EXPECT_TRUE(view.calls.isEmpty()) << "a cleared bus routes nothing";
}

TEST_F(ShellRefreshTest, TheRouterActsOnTheAppStateAndReplaysNothingFromBeforeIt)
{
    router.reset();
    settle();
    neighbours.clear();
    // Sent while no router exists, this becomes the bus's last event, which the router created
    // below must not pick up.
    SilentPushBus::instance().publish(SilentPushEvent {u"knowledge"_s, {}, {}, {}, false});
    settle();
    EXPECT_TRUE(neighbours.isEmpty()) << "no router listened yet";

    RoutedViewCalls view;
    const SilentPushRouter routing(*container, view.actions());
    EXPECT_TRUE(view.calls.isEmpty()) << "the last event is not replayed";
    // The very same event again: now that a router listens, it takes effect, so being equal to the
    // previous event must not suppress it.
    SilentPushBus::instance().publish(SilentPushEvent {u"knowledge"_s, {}, {}, {}, false});
    settle();
    EXPECT_EQ(neighbours,
              (QStringList {u"invalidate:cloudStorageOverviewProvider"_s, u"invalidate:cloudStorageFilesProvider"_s}));
    EXPECT_TRUE(view.calls.isEmpty());
}

} // namespace
} // namespace nolk::test
