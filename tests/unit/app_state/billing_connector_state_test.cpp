/*
 * Runs the billing and connector holders against fake backends and checks what a load, a refresh,
 * a patch or an invalidation does to the state they show. The tests edit the fakes' data between
 * calls, then read the holder again, so each step builds on the state left by the one before.
 * Change counters start after a first load and are read after settle(), so that they cover only
 * the calls under test.
 */
#include "app/providers/connector_providers.h"
#include "app/providers/settings/billing_providers.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/unit/app_state/app_state_holders_test_support.h"

#include <QtCore/QJsonArray>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class BillingConnectorStateTest : public AppStateHoldersTest {
protected:
    // Flattens each app to code=status/account with "-" for an absent value, so one list
    // comparison covers order, duplicates and missing fields. An app "notion" with neither status
    // nor account gives "notion=-/-".
    QStringList connectorStatuses()
    {
        QStringList statuses;
        // Held here: a range over a temporary's member would outlive it.
        const auto apps = loaded(connectorAppsProvider);
        for (const ConnectorApp &app : *apps.value())
            statuses.append(app.code + u'=' + app.status.value_or(u"-"_s) + u'/' + app.accountId.value_or(u"-"_s));
        return statuses;
    }
};

TEST_F(BillingConnectorStateTest, StatusAndUsageLoadFromTheBillingService)
{
    const SubscriptionStatus status = *loaded(subscriptionStatusProvider).value();
    EXPECT_EQ(status.planCode, BillingPlanCode::plus);
    EXPECT_EQ(status.status, u"ACTIVE"_s);
    const UsageSummary usage = *loaded(usageSummaryProvider).value();
    ASSERT_TRUE(usage.modelPoints());
    EXPECT_DOUBLE_EQ(usage.modelPoints()->usageRatio(), 0.32);
    EXPECT_EQ(usage.recording()->usedAmount, 315);
}

TEST_F(BillingConnectorStateTest, RefreshIfChangedSaysWhetherTheStatusChanged)
{
    // Nothing shown yet: the fetched status is set and counts as a change.
    const std::optional<bool> first
        = test::waitFor(container->notifier(subscriptionStatusProvider)->refreshIfChanged());
    // The outer optional only says that the wait produced an answer; the bool inside is the answer
    // itself.
    ASSERT_TRUE(first);
    EXPECT_TRUE(*first);
    loaded(subscriptionStatusProvider);
    const std::shared_ptr<int> changes = countChanges(subscriptionStatusProvider);
    const std::optional<bool> same = test::waitFor(container->notifier(subscriptionStatusProvider)->refreshIfChanged());
    ASSERT_TRUE(same);
    EXPECT_FALSE(*same);
    // Lets late notifications arrive first, since a zero read at once would prove little.
    settle();
    EXPECT_EQ(*changes, 0);

    // A change outside the compared fields is no change either.
    appState->data().subscriptionStatus.insert(u"billingCycle"_s, u"YEARLY"_s);
    // Comparing the optional with false also fails on an empty one. The fetched status is dropped
    // whole, so the holder still shows monthly although the server now says YEARLY.
    EXPECT_EQ(test::waitFor(container->notifier(subscriptionStatusProvider)->refreshIfChanged()), false);
    EXPECT_EQ(container->read(subscriptionStatusProvider).value()->billingCycle, BillingCycle::monthly);

    // The plan code is a compared field, so going from plus to PRO counts as a change and replaces
    // the shown status.
    appState->data().subscriptionStatus.insert(u"planCode"_s, u"PRO"_s);
    EXPECT_EQ(test::waitFor(container->notifier(subscriptionStatusProvider)->refreshIfChanged()), true);
    EXPECT_EQ(container->read(subscriptionStatusProvider).value()->planCode, BillingPlanCode::pro);

    appState->setFailing(FakeAppStateService::kSubscriptionStatusPath.toString(), true);
    appState->data().subscriptionStatus.insert(u"planCode"_s, u"MAX"_s);
    // A failed fetch also answers false and keeps the last status: pro stays although the data now
    // says MAX. False therefore means that nothing new is shown, not that the server agrees.
    EXPECT_EQ(test::waitFor(container->notifier(subscriptionStatusProvider)->refreshIfChanged()), false);
    EXPECT_EQ(container->read(subscriptionStatusProvider).value()->planCode, BillingPlanCode::pro);
}

TEST_F(BillingConnectorStateTest, AFailedStatusLoadCarriesTheServersCode)
{
    appState->setFailing(FakeAppStateService::kSubscriptionStatusPath.toString(), true);
    const AsyncValue<SubscriptionStatus> failed = loaded(subscriptionStatusProvider);
    ASSERT_TRUE(failed.hasError());
    const BillingApiException *detail = failed.error()->detailAs<BillingApiException>();
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->resCode, u"500"_s);
    EXPECT_EQ(detail->resMessage, u"temporarily unavailable"_s);
}

TEST_F(BillingConnectorStateTest, NoTrialIsOfferedAndNoneIsAskedFor)
{
    // Marked before the first read, so a request made by that load would show up in
    // pathsSinceMark().
    markRequests();
    EXPECT_EQ(*loaded(trialEligibilityProvider).value(), TrialEligibility {});
    EXPECT_FALSE(loaded(trialEligibilityProvider).value()->eligible);
    EXPECT_TRUE(pathsSinceMark().isEmpty());
}

TEST_F(BillingConnectorStateTest, InvalidatingTheBillingHoldersFollowsTheirOrder)
{
    invalidateBillingCachesForWidget(*container);
    // List equality checks the order and the exact set, so adding, dropping or moving an
    // invalidation means changing this list too.
    EXPECT_EQ(neighbours,
              (QStringList {u"invalidate:billingPlansProvider"_s, u"invalidate:pointsSummaryProvider"_s,
                            u"invalidate:billingOrdersProvider"_s, u"invalidate:usageRecordsProvider"_s,
                            u"invalidate:recordingAddonsProvider"_s, u"invalidate:pointsPackagesProvider"_s,
                            u"invalidate:pendingSubscriptionsProvider"_s}));
}

TEST_F(BillingConnectorStateTest, ConnectorPatchesChangeOnlyTheMatchingApps)
{
    // Two apps share the code "notion", and the second has no status, so a patch has to reach each
    // match and not just the first.
    connectors->apps() = {fakeConnectorApp(u"notion"_s, u"notion"_s, u"Notion"_s, u"disconnected"_s),
                          fakeConnectorApp(u"gmail"_s, u"google"_s, u"Gmail"_s, u"connected"_s, u"demo@example.com"_s),
                          fakeConnectorApp(u"notion"_s, u"notion"_s, u"Notion 2"_s)};
    EXPECT_EQ(connectorStatuses(),
              (QStringList {u"notion=disconnected/-"_s, u"gmail=connected/demo@example.com"_s, u"notion=-/-"_s}));
    ConnectorAppsNotifier *notifier = container->notifier(connectorAppsProvider);
    const std::shared_ptr<int> changes = countChanges(connectorAppsProvider);

    // Three patches that must publish nothing: a blank status, a code no app has, and a blank
    // code.
    notifier->applySilentStatus(u"gmail"_s, u"   "_s);
    notifier->applyAuthorized(u"slack"_s, u"a"_s);
    notifier->applyPartial(u"  "_s, u"a"_s);
    settle();
    EXPECT_EQ(*changes, 0);

    // Both notion entries take the status and account, including the one that had neither, while
    // gmail stays as it was.
    notifier->applyAuthorized(u"notion"_s, u"acc-1"_s);
    EXPECT_EQ(connectorStatuses(),
              (QStringList {u"notion=connected/acc-1"_s, u"gmail=connected/demo@example.com"_s,
                            u"notion=connected/acc-1"_s}));
    notifier->applySilentStatus(u"  gmail "_s, u"EXPIRED"_s);
    // The list is read only after all three patches, so it shows the last state per code: notion
    // ends as partial with acc-2, gmail as connected.
    notifier->applyPartial(u"notion"_s, u"acc-2"_s);
    // No account given: the one it had is kept.
    notifier->applyAuthorized(u"gmail"_s, std::nullopt);
    EXPECT_EQ(
        connectorStatuses(),
        (QStringList {u"notion=partial/acc-2"_s, u"gmail=connected/demo@example.com"_s, u"notion=partial/acc-2"_s}));
}

TEST_F(BillingConnectorStateTest, APatchBeforeTheListLoadedIsDropped)
{
    // The 500 answer leaves the holder with an error and no list for the patch to work on.
    connectors->answerCatalogueWith(FakeResponse::json(QJsonObject(), 500));
    ASSERT_TRUE(loaded(connectorAppsProvider).hasError());
    container->notifier(connectorAppsProvider)->applyAuthorized(u"notion"_s, u"a"_s);
    // The patch must not start a list of its own: the value stays absent rather than becoming a
    // list with one app.
    EXPECT_FALSE(container->read(connectorAppsProvider).value().has_value());
}

} // namespace
} // namespace nolk::test
