/*
 * Runs one scenario against seven providers that load from the fake gateway: a first load, a quiet
 * refresh with unchanged data, two refreshes at once, a refused refresh, a dropped connection, and
 * a first load in a new container while the connection still drops. The steps build on one
 * another: request counts run on from the sign-in baseline, and the change counter taken after the
 * first load must still be zero after both failures. Each test supplies its provider, its path and
 * the expected error text, which may be empty.
 */
#include "app/generated/l10n/l10n.h"
#include "app/providers/auth_state_provider.h"
#include "app/providers/connector_providers.h"
#include "app/providers/settings/billing_providers.h"
#include "app/providers/settings/settings_providers.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/unit/app_state/app_state_holders_test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// What every quietly refreshed holder promises, checked holder by holder.
class QuietHolderTest : public AppStateHoldersTest {
protected:
    // `refuse` makes the path's GETs fail; the app-state service's failure by default.
    template<typename P>
    void checkHolder(const P &provider, QStringView path, const QString &loadError, std::function<void()> refuse = {})
    {
        SCOPED_TRACE(provider.name().toStdString());
        const QString route = path.toString();

        // First load: one request, data shown.
        const auto first = loaded(provider);
        ASSERT_TRUE(first.value().has_value());
        EXPECT_FALSE(first.hasError());
        EXPECT_EQ(requestsTo(path), 1);

        // A quiet refresh that brings the same data tells no one.
        const std::shared_ptr<int> changes = countChanges(provider);
        ASSERT_TRUE(test::waitFor(container->notifier(provider)->refreshSilently()));
        settle();
        EXPECT_EQ(requestsTo(path), 2);
        // Listening began after the first load, so that load is not counted; zero means the
        // refresh published nothing.
        EXPECT_EQ(*changes, 0);

        // Two callers at once share one request.
        QCoro::Task<> a = container->notifier(provider)->refreshSilently();
        QCoro::Task<> b = container->notifier(provider)->refreshSilently();
        // Both refreshes were started before either is waited for. The first load and the quiet
        // refresh made two requests, so a total of 3 below means the pair shared one; separate
        // requests would give 4.
        ASSERT_TRUE(test::waitFor(std::move(a)));
        ASSERT_TRUE(test::waitFor(std::move(b)));
        EXPECT_EQ(requestsTo(path), 3);

        // A refused refresh keeps what is shown.
        if (refuse)
            refuse();
        else
            appState->setFailing(route, true);
        ASSERT_TRUE(test::waitFor(container->notifier(provider)->refreshSilently()));
        settle();
        EXPECT_EQ(container->read(provider).value(), first.value());
        EXPECT_FALSE(container->read(provider).isLoading());

        // Offline: the connection drops; the data stays.
        gateway.route("GET", route, FakeResponse::json(QJsonObject()).withDrop(FakeDrop::BeforeResponse));
        ASSERT_TRUE(test::waitFor(container->notifier(provider)->refreshSilently()));
        settle();
        EXPECT_EQ(container->read(provider).value(), first.value());
        EXPECT_EQ(*changes, 0);

        // A first load while offline ends in the holder's error.
        makeContainer();
        // The new container has no data to fall back on, so the next read is a first load, and the
        // route still drops its connection. The auth service keeps its session across containers;
        // the new auth state only has to be told of it. The new monitor reports online, so the
        // error comes from the failed request itself.
        ASSERT_TRUE(test::waitFor(container->notifier(authStateProvider)->markSignedIn()));
        settle();
        const auto offline = loaded(provider);
        ASSERT_TRUE(offline.hasError());
        EXPECT_FALSE(offline.value().has_value());
        // An empty text means that an error is required but its message is not compared.
        if (!loadError.isEmpty()) {
            EXPECT_EQ(offline.error()->message, loadError);
        }
    }
};

TEST_F(QuietHolderTest, ModelSettings)
{
    checkHolder(modelSettingsProvider, FakeAppStateService::kModelSettingsPath,
                S::current().settingsModelSettingsLoadFailed());
}

TEST_F(QuietHolderTest, NotificationSettings)
{
    checkHolder(notificationSettingsProvider, FakeAppStateService::kNotificationSettingsPath,
                S::current().settingsNotificationSettingsLoadFailed());
}

TEST_F(QuietHolderTest, PersonalizationSettings)
{
    checkHolder(personalizationSettingsProvider, FakeAppStateService::kCustomizePath,
                S::current().settingsPersonalizationSettingsLoadFailed());
}

TEST_F(QuietHolderTest, PrivateCloudCapacity)
{
    checkHolder(privateCloudCapacityProvider, FakeAppStateService::kCloudCapacityPath, QString());
}

TEST_F(QuietHolderTest, SubscriptionStatus)
{
    checkHolder(subscriptionStatusProvider, FakeAppStateService::kSubscriptionStatusPath, QString());
}

TEST_F(QuietHolderTest, UsageSummary)
{
    checkHolder(usageSummaryProvider, FakeAppStateService::kUsageSummaryPath, QString());
}

TEST_F(QuietHolderTest, ConnectorApps)
{
    // The default refusal goes through the app-state service, but this path belongs to the
    // connector service, so a 503 answer is set there instead.
    checkHolder(connectorAppsProvider, FakeConnectorService::kAppsPath, QString(), [this] {
        connectors->answerCatalogueWith(FakeResponse::json(QJsonObject {{u"message"_s, u"busy"_s}}, 503));
    });
}

} // namespace
} // namespace nolk::test
