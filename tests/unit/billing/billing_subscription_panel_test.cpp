#include "app/pages/settings/panels/subscription/account_subscription_panel.h"
#include "app/pages/settings/panels/subscription/subscription_records_views.h"
#include "app/providers/app_state_seams.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "tests/unit/billing/billing_purchase_fixture.h"

#include <QtWidgets/QVBoxLayout>

namespace nolk::test {
namespace {

const QString kPortal = BillingRepository::kCustomerPortalPath.toString();
const QString kUsage = BillingRepository::kUsageSummaryPath.toString();

// The subscription panel in the shown window over the demo's billing; the
// headers it publishes are kept.
class BillingSubscriptionPanelTest : public BillingPurchaseTest {
protected:
    void SetUp() override
    {
        BillingPurchaseTest::SetUp();
        seam::AppStateNeighbourServices::current().invalidateHolder
            = seam::AppStateNeighbourServices::defaults().invalidateHolder;
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    void TearDown() override
    {
        delete panel.data();
        BillingPurchaseTest::TearDown();
    }
    void useStatus(QJsonObject status)
    {
        billing->data().subscriptionStatus = std::move(status);
        container->invalidate(subscriptionStatusProvider);
        loaded(subscriptionStatusProvider);
    }
    AccountSubscriptionPanel *open()
    {
        delete panel.data();
        SettingsPanelHost host;
        host.container = container.get();
        host.onHeaderChanged = [this](std::optional<SettingsSubpageHeader> header) { headers.append(header); };
        panel = new AccountSubscriptionPanel(std::move(host));
        window->layout()->addWidget(panel);
        waitUntil([&] { return panel->findChild<QWidget *>(u"subscription-plan-card"_s) != nullptr; });
        settle();
        return panel;
    }
    template<typename T = QWidget>
    T *part(const QString &key, QWidget *in = nullptr) const
    {
        QWidget *scope = in ? in : panel.data();
        return scope ? scope->findChild<T *>(key) : nullptr;
    }
    QString text(const QString &key, QWidget *in = nullptr) const
    {
        auto *label = part<NolkText>(key, in);
        return label ? label->text() : QString();
    }

    QPointer<AccountSubscriptionPanel> panel;
    QList<std::optional<SettingsSubpageHeader>> headers;
};

TEST_F(BillingSubscriptionPanelTest, ThePlanCardOfEachPlan)
{
    const S s = S::current();
    const qint64 renewal = QDateTime(QDate(2027, 1, 1), QTime(12, 0)).toMSecsSinceEpoch();
    const struct {
        const char *what;
        QJsonObject status;
        QString title;
        QString price;
        bool renews;
        bool maxUsable;
    } rows[] = {
        {"free",
         {{u"planCode"_s, u"FREE"_s}, {u"status"_s, u"FREE"_s}},
         s.subscriptionGuestMode(),
         QString(),
         false,
         false},
        {"plus monthly",
         {{u"planCode"_s, u"PLUS"_s},
          {u"status"_s, u"ACTIVE"_s},
          {u"billingCycle"_s, u"MONTHLY"_s},
          {u"nextBillingTime"_s, renewal}},
         u"Plus"_s,
         s.subscriptionPricePerCycle(u"$9.99"_s, s.subscriptionCycleShortMonth()),
         true,
         true},
        {"max yearly, expired",
         {{u"planCode"_s, u"MAX"_s}, {u"status"_s, u"EXPIRED"_s}, {u"billingCycle"_s, u"YEARLY"_s}},
         u"Max"_s,
         s.subscriptionPricePerCycle(u"$479.88"_s, s.subscriptionCycleShortYear()),
         false,
         false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        useStatus(row.status);
        open();
        EXPECT_EQ(text(u"subscription-plan-title"_s), row.title);
        EXPECT_EQ(text(u"subscription-plan-price"_s), row.price);
        EXPECT_EQ(part(u"subscription-plan-renewal"_s) != nullptr, row.renews);
        if (row.renews) {
            EXPECT_EQ(text(u"subscription-plan-renewal"_s), s.subscriptionNextRenewal(u"2027-01-01"_s));
        }
        const bool free = row.title == s.subscriptionGuestMode();
        EXPECT_EQ(part(u"subscription-plan-buy"_s) != nullptr, free);
        if (!free) {
            EXPECT_EQ(part<NolkButton>(u"subscription-plan-max"_s)->isInteractive(), row.maxUsable);
        }
        EXPECT_TRUE(part(u"subscription-plan-card"_s)->accessibleName().startsWith(row.title))
            << "the card reads as text";
    }
    // A plan the catalogue has no price for shows the placeholder.
    billing->data().plans = {{u"plans"_s, QJsonArray()}};
    container->invalidate(billingPlansProvider);
    useStatus({{u"planCode"_s, u"PRO"_s}, {u"status"_s, u"ACTIVE"_s}});
    loaded(billingPlansProvider);
    open();
    EXPECT_EQ(text(u"subscription-plan-price"_s),
              s.subscriptionPricePlaceholder(u"$"_s, s.subscriptionCycleShortMonth()));
}

TEST_F(BillingSubscriptionPanelTest, TheMetersForGuestsAndPaidUsers)
{
    const S s = S::current();
    billing->data().usageSummary
        = {{u"items"_s,
            QJsonArray {QJsonObject {
                {u"abilityCode"_s, u"MEETING_RECORDING"_s}, {u"quotaAmount"_s, 5400}, {u"usedAmount"_s, 3600}}}}};
    container->invalidate(usageSummaryProvider);
    open();
    QWidget *recording = part(u"subscription-meter-recording"_s);
    ASSERT_TRUE(recording);
    EXPECT_EQ(text(u"subscription-meter-meta"_s, recording), s.subscriptionHoursMeta(u"1"_s, u"1.5"_s));
    auto *bar = part<NolkProgress>(u"subscription-meter-bar"_s, recording);
    ASSERT_TRUE(bar);
    EXPECT_NEAR(bar->fraction(), 2.0 / 3.0, 1e-9);
    EXPECT_TRUE(part<NolkButton>(u"subscription-meter-buy"_s, recording)->isInteractive());
    QWidget *model = part(u"subscription-meter-model"_s);
    EXPECT_EQ(text(u"subscription-meter-meta"_s, model), s.subscriptionPointsMeta(u"0"_s, u"0"_s));

    // A guest: no bars, nothing to buy, the details still open.
    useStatus({{u"planCode"_s, u"FREE"_s}, {u"status"_s, u"FREE"_s}});
    open();
    recording = part(u"subscription-meter-recording"_s);
    EXPECT_EQ(text(u"subscription-meter-meta"_s, recording), s.subscriptionGuestUnavailable());
    EXPECT_FALSE(part(u"subscription-meter-bar"_s, recording));
    EXPECT_FALSE(part<NolkButton>(u"subscription-meter-buy"_s, recording)->isInteractive());
    press(part<NolkButton>(u"subscription-meter-detail"_s, recording));
    EXPECT_EQ(panel->view(), AccountSubscriptionPanel::View::recordingDetail);
    ASSERT_FALSE(headers.isEmpty());
    EXPECT_EQ(headers.last()->title, s.subscriptionRecordingDetailTitle());
}

TEST_F(BillingSubscriptionPanelTest, UsageTheServerCannotMeterLeavesTheRestInPlace)
{
    const S s = S::current();
    billing->script(kUsage, FakeResponse::envelope(QJsonValue::Null, u"BILLING_USAGE_UNAVAILABLE"_s));
    open();
    ASSERT_TRUE(waitUntil([&] { return part(u"subscription-usage-error"_s) != nullptr; }));
    EXPECT_EQ(part<SettingsPanelError>(u"subscription-usage-error"_s)->messageText()->text(),
              s.subscriptionUsageUnavailable());
    EXPECT_TRUE(part(u"subscription-plan-card"_s));
    EXPECT_EQ(panel->manageTiles().size(), 3);
    // Its reload asks for the usage alone.
    billing->clearScript(kUsage);
    press(part<SettingsPanelError>(u"subscription-usage-error"_s)->reloadButton());
    ASSERT_TRUE(waitUntil([&] { return part(u"subscription-meter-recording"_s) != nullptr; }));
}

TEST_F(BillingSubscriptionPanelTest, ThePortalAsksOnceAndSaysWhenItCannotOpen)
{
    gateway.routeSequence("POST", kPortal, {FakeResponse::envelope(QJsonObject {})});
    open();
    SettingsValueTile *portal = panel->manageTiles().at(0);
    press(portal);
    EXPECT_TRUE(panel->openingPortal());
    press(panel->manageTiles().at(0));
    ASSERT_TRUE(waitUntil([&] { return !panel->openingPortal(); }));
    EXPECT_EQ(gateway.requestsTo(kPortal).size(), 1u) << "two quick taps, one request";
    EXPECT_TRUE(toastSays(S::current().subscriptionManageStripeOpenFailed()));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(panel->manageTiles().at(0)->isInteractive()) << "usable again";
}

TEST_F(BillingSubscriptionPanelTest, SubPagesPublishTheirHeadersAndHomeResetsTheFilter)
{
    const S s = S::current();
    useStatus({{u"planCode"_s, u"PRO"_s}, {u"status"_s, u"ACTIVE"_s}, {u"pendingCount"_s, 3}});
    open();
    EXPECT_EQ(panel->manageTiles().at(1)->valueText()->text(), u"3"_s);
    const struct {
        int tile;
        AccountSubscriptionPanel::View view;
        QString title;
    } rows[] = {
        {1, AccountSubscriptionPanel::View::pending, s.subscriptionPendingTitle()},
        {2, AccountSubscriptionPanel::View::billing, s.subscriptionBillingTitle()},
    };
    for (const auto &row : rows) {
        press(panel->manageTiles().at(row.tile));
        EXPECT_EQ(panel->view(), row.view);
        ASSERT_TRUE(headers.last().has_value());
        EXPECT_EQ(headers.last()->title, row.title);
        if (row.view == AccountSubscriptionPanel::View::billing) {
            container->notifier(productTypeFilterProvider)->setState(BillingProductType::points);
        }
        headers.last()->onBack();
        EXPECT_EQ(panel->view(), AccountSubscriptionPanel::View::home);
        EXPECT_FALSE(headers.last().has_value()) << "home publishes none";
        settle();
    }
    EXPECT_EQ(container->read(productTypeFilterProvider), std::nullopt) << "back home shows every type again";
}

} // namespace
} // namespace nolk::test
