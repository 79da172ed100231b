/*
 * Drives the usage records, billing records and pending plans views over a fake billing backend. A
 * test edits the backend's data or scripts a failure, shows a view or invalidates a provider,
 * waits for the widgets to follow, then reads their texts. Changing the data alone does not update
 * a view: a new read has to be started by invalidating, by a filter change or by a reload button.
 * The fixture keeps one view at a time in a shared window.
 */
#include "app/pages/settings/panels/subscription/subscription_pending_view.h"
#include "app/pages/settings/panels/subscription/subscription_records_views.h"
#include "app/services/billing/billing_formatters.h"
#include "app/utils/display_helpers.h"
#include "app/widgets/base/nolk_chip.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "tests/unit/billing/billing_purchase_fixture.h"

#include <QtWidgets/QVBoxLayout>

namespace nolk::test {
namespace {

// The same path strings are used to script an answer and to look up the requests sent.
const QString kOrders = BillingRepository::kOrdersPath.toString();
const QString kUsageRecords = BillingRepository::kUsageRecordsPath.toString();
const QString kPending = BillingRepository::kPendingSubscriptionsPath.toString();
// 2026-03-07T09:05:00 local, whatever the zone.
const qint64 kMarch7 = QDateTime(QDate(2026, 3, 7), QTime(9, 5)).toMSecsSinceEpoch();

// The records views in the shown window, over the demo's billing.
class BillingRecordsViewsTest : public BillingPurchaseTest {
protected:
    // The base SetUp comes first because the window is used right after it. The layout has no
    // margins, so a view can take the whole window.
    void SetUp() override
    {
        BillingPurchaseTest::SetUp();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    void TearDown() override
    {
        // The view was built with a raw pointer to the container, so it goes before the base
        // fixture is torn down. Deleting is harmless if the pointer is already null.
        delete shown.data();
        BillingPurchaseTest::TearDown();
    }
    template<typename V>
    V *show(V *view)
    {
        // The view shown before is deleted here, so pointers to it or its rows must not be used
        // after a second show(). The new view is the argument and so already exists at this point,
        // which means both are alive for a moment.
        delete shown.data();
        shown = view;
        // Adding the view to the layout also makes the window its parent.
        window->layout()->addWidget(view);
        settle();
        return view;
    }
    template<typename P>
    void reload(const P &provider)
    {
        // The order matters: drop the old result, wait for the new one, then let the widgets catch
        // up. The failure cases invalidate by hand instead and wait for the error panel.
        container->invalidate(provider);
        loaded(provider);
        settle();
    }
    static QString text(QWidget *in, const QString &key)
    {
        // A missing parent or label gives an empty string, so a wrong key fails a comparison
        // instead of crashing. Compare only with non-empty texts, since absent and empty look the
        // same.
        auto *found = in ? in->findChild<NolkText *>(key) : nullptr;
        return found ? found->text() : QString();
    }
    // Looks at labels of any depth and needs the whole text to match, not a part of it.
    static bool shows(QWidget *in, const QString &wanted)
    {
        for (const NolkText *label : in->findChildren<NolkText *>()) {
            if (label->text() == wanted)
                return true;
        }
        return false;
    }

    // QPointer turns null when the widget is destroyed elsewhere, which keeps the two deletes
    // above from hitting a dead view.
    QPointer<QWidget> shown;
};

TEST_F(BillingRecordsViewsTest, TheUsageRecordsOfEachAbility)
{
    const S s = S::current();
    // Replaces the demo's list for this ability before the view is created. The second record
    // lacks a title and has time 0, to reach both placeholders.
    billing->data().usageRecords.insert(
        u"MEETING_RECORDING"_s,
        QJsonArray {QJsonObject {{u"title"_s, u"Weekly sync"_s}, {u"occurTime"_s, kMarch7}, {u"usedValue"_s, 3725}},
                    QJsonObject {{u"occurTime"_s, 0}, {u"usedValue"_s, 42}}});
    auto *view = show(new UsageRecordsView(container.get(), BillingAbilityCode::meetingRecording));
    ASSERT_TRUE(waitUntil([&] { return view->rows().size() == 2; }));
    QWidget *first = view->rows().at(0);
    EXPECT_EQ(text(first, u"usage-record-title"_s), u"Weekly sync"_s);
    EXPECT_EQ(text(first, u"usage-record-time"_s), u"03/07 09:05"_s);
    // 3725 seconds is 1 hour, 2 minutes and 5 seconds. The expected text comes from the shared
    // formatter, so this checks that the value reaches it as seconds.
    EXPECT_EQ(text(first, u"usage-record-amount"_s), formatArchiveDurationSec(s, 3725));
    // The accessible name joins title, time and amount with commas, so the row can be read out as
    // one phrase.
    EXPECT_EQ(first->accessibleName(), u"Weekly sync, 03/07 09:05, "_s + formatArchiveDurationSec(s, 3725));
    QWidget *second = view->rows().at(1);
    EXPECT_EQ(text(second, u"usage-record-title"_s), u"—"_s);
    EXPECT_EQ(text(second, u"usage-record-time"_s), u"—"_s);
    // Only the first page of 20 is asked for.
    EXPECT_EQ(gateway.requestsTo(kUsageRecords).last().query.queryItemValue(u"pageSize"_s), u"20"_s);

    // The credits list holds its own records.
    auto *credits = show(new UsageRecordsView(container.get(), BillingAbilityCode::modelCallPoints));
    ASSERT_TRUE(waitUntil([&] { return credits->rows().size() == 20; })) << "the demo's 25, first page";
    // Credits are written as an amount spent, with a minus sign and grouped digits, where
    // recordings show a duration.
    EXPECT_EQ(text(credits->rows().first(), u"usage-record-amount"_s), u"-3"_s);
    EXPECT_EQ(formatUsageRecordAmount(s, BillingAbilityCode::modelCallPoints, 1234567), u"-1,234,567"_s);

    // No records, then a failure with its reload.
    billing->data().usageRecords.insert(u"MODEL_CALL_POINTS"_s, QJsonArray());
    reload(usageRecordsProvider(BillingAbilityCode::modelCallPoints));
    EXPECT_EQ(text(credits, u"usage-records-empty"_s), s.subscriptionNoRecords());
    billing->script(kUsageRecords, FakeResponse::error(500));
    // The view has already loaded an empty list, so this also shows that a later failure replaces
    // it with the error panel.
    container->invalidate(usageRecordsProvider(BillingAbilityCode::modelCallPoints));
    ASSERT_TRUE(waitUntil([&] { return credits->findChild<SettingsPanelError *>() != nullptr; }));
    auto *error = credits->findChild<SettingsPanelError *>();
    EXPECT_EQ(error->messageText()->text(), s.subscriptionRecordsLoadFailed());
    // The script has to be cleared before the button is pressed, or the reload would meet the same
    // failure.
    billing->clearScript(kUsageRecords);
    // Both abilities share this path, so the count covers the two of them. It is taken just before
    // the press, so exactly one more request means the recording list was not read again.
    const int recordingReads = int(gateway.requestsTo(kUsageRecords).size());
    press(error->reloadButton());
    ASSERT_TRUE(waitUntil([&] { return credits->findChild<NolkText *>(u"usage-records-empty"_s) != nullptr; }));
    EXPECT_EQ(int(gateway.requestsTo(kUsageRecords).size()), recordingReads + 1) << "this ability only";
}

TEST_F(BillingRecordsViewsTest, TheFilterChipsAndTheRecords)
{
    const S s = S::current();
    // Prices are in cents, so 3999 shows as $39.99. The second order has time 0 to bring up the
    // dash in place of a date.
    billing->data().orders = {
        fakeBillingOrder(u"NO-1"_s, u"POINTS"_s, u"PAID"_s, 3999, kMarch7),
        fakeBillingOrder(u"NO-2"_s, u"SUBSCRIPTION"_s, u"CLOSED"_s, 1999, 0),
    };
    // toObject() returns a copy, so the edited order must be put back with replace() to take
    // effect.
    QJsonObject points = billing->data().orders.at(0).toObject();
    points.insert(u"pointsAmount"_s, 5000);
    billing->data().orders.replace(0, points);
    QJsonObject plan = billing->data().orders.at(1).toObject();
    plan.insert(u"planCode"_s, u"PRO"_s);
    plan.insert(u"billingCycle"_s, u"QUARTERLY"_s);
    billing->data().orders.replace(1, plan);
    auto *view = show(new BillingRecordsView(container.get()));
    ASSERT_TRUE(waitUntil([&] { return view->records().size() == 2; }));
    ASSERT_EQ(view->chips().size(), 3);
    const QStringList labels {s.subscriptionFilterAll(), s.subscriptionFilterSubscription(),
                              s.subscriptionFilterPoints()};
    // The chip order is part of the check: all, subscription, points, with the first one selected
    // at the start. Name and selection are read through the accessibility interface, as assistive
    // tools would see them.
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface *chip = QAccessible::queryAccessibleInterface(view->chips().at(i));
        EXPECT_EQ(chip->text(QAccessible::Name), labels.at(i));
        EXPECT_EQ(chip->state().selected, i == 0) << i;
        EXPECT_EQ(view->chips().at(i)->focusPolicy(), Qt::StrongFocus);
    }
    SettingsValueTile *first = view->records().at(0);
    EXPECT_EQ(first->titleText()->text(), s.billingOrderPointsWithAmount(u"5,000"_s));
    EXPECT_EQ(first->valueText()->text(), u"$39.99"_s);
    EXPECT_TRUE(shows(first, u"2026/03/07 · "_s + s.billingStatusPaid()));
    SettingsValueTile *second = view->records().at(1);
    EXPECT_EQ(second->titleText()->text(),
              s.billingOrderPlanCycle(u"Pro"_s, billingCycleLabel(s, BillingCycle::quarterly)));
    EXPECT_TRUE(shows(second, u"— · "_s + s.billingStatusClosed()));
    EXPECT_FALSE(second->showsChevron()) << "no tap action";

    // A chip asks again for its product type only.
    press(view->chips().at(2));
    EXPECT_EQ(container->read(productTypeFilterProvider), BillingProductType::points);
    // Of the two orders only NO-1 has the type POINTS, so one record is left once the filtered
    // answer arrives.
    ASSERT_TRUE(waitUntil([&] { return view->records().size() == 1; }));
    EXPECT_EQ(gateway.requestsTo(kOrders).last().query.queryItemValue(u"productType"_s), u"POINTS"_s);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(view->chips().at(2))->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(view->chips().at(0))->state().selected);
}

TEST_F(BillingRecordsViewsTest, TheTwoEmptyStatesAndTheFailure)
{
    const S s = S::current();
    billing->data().orders = {};
    // A fixed size is set before the view is shown, because the height of the empty state is
    // compared with the viewport below.
    window->resize(800, 600);
    auto *view = show(new BillingRecordsView(container.get()));
    ASSERT_TRUE(waitUntil([&] { return view->emptyState() != nullptr; }));
    settle();
    EXPECT_TRUE(view->chips().isEmpty()) << "no filter to switch back from";
    EXPECT_EQ(view->emptyState()->messageText()->text(), s.subscriptionNoBillsMessage());
    // The insets depend on the viewport's width, so they are computed from the live view. The
    // empty state has to cover at least the viewport height less the top and bottom insets.
    const QMarginsF insets = settingsMemoryContentInsets(view->scrollView(), view->scrollView()->viewport()->width());
    EXPECT_GE(view->emptyState()->height(),
              view->scrollView()->viewport()->height() - nolkPx(insets.top()) - nolkPx(insets.bottom()))
        << "it fills what the panel shows";

    // With a filter set, the chips stay so that the user can switch back.
    container->notifier(productTypeFilterProvider)->setState(BillingProductType::subscription);
    ASSERT_TRUE(waitUntil([&] { return view->findChild<NolkText *>(u"billing-records-none"_s) != nullptr; }));
    EXPECT_EQ(view->chips().size(), 3);
    EXPECT_EQ(view->emptyState(), nullptr);
    EXPECT_EQ(text(view, u"billing-records-none"_s), s.subscriptionNoBills());

    // An envelope with the code DENIED and null data must count as a failure too, like the error
    // 500 used in the other tests.
    billing->script(kOrders, FakeResponse::envelope(QJsonValue::Null, u"DENIED"_s));
    container->invalidate(billingOrdersProvider);
    ASSERT_TRUE(waitUntil([&] { return view->findChild<SettingsPanelError *>() != nullptr; }));
    EXPECT_EQ(view->chips().size(), 3);
    auto *error = view->findChild<SettingsPanelError *>();
    EXPECT_EQ(error->messageText()->text(), s.subscriptionBillingLoadFailed());
    billing->clearScript(kOrders);
    // The subscription filter is still set, so the new order needs that type to be listed. It is
    // stored before the press because the reload reads it.
    billing->data().orders = {fakeBillingOrder(u"NO-9"_s, u"SUBSCRIPTION"_s, u"PAID"_s, 999, kMarch7)};
    press(error->reloadButton());
    ASSERT_TRUE(waitUntil([&] { return view->records().size() == 1; }));
}

TEST_F(BillingRecordsViewsTest, ThePendingPlans)
{
    const S s = S::current();
    // Noon local time, which formats as 2026/06/01.
    const qint64 june = QDateTime(QDate(2026, 6, 1), QTime(12, 0)).toMSecsSinceEpoch();
    // A trial counts as an active plan, and its status is accepted in lower case. An expired plan
    // shows "none" and the placeholder even though the same June expiry is present.
    const struct {
        const char *what;
        QJsonObject status;
        QStringList lines;
    } rows[] = {
        {"trialing",
         {{u"planCode"_s, u"PRO"_s},
          {u"status"_s, u"trial_active"_s},
          {u"billingCycle"_s, u"MONTHLY"_s},
          {u"expireTime"_s, june}},
         {s.subscriptionPendingCurrentActive(u"Pro "_s + billingCycleLabel(s, BillingCycle::monthly)),
          s.subscriptionPendingValidUntil(u"2026/06/01"_s)}},
        {"expired",
         {{u"planCode"_s, u"PLUS"_s}, {u"status"_s, u"EXPIRED"_s}, {u"expireTime"_s, june}},
         {s.subscriptionPendingCurrentNone(), s.subscriptionPendingValidUntilPlaceholder()}},
    };
    // A first load that fails is the error; its reload asks again.
    billing->script(kPending, FakeResponse::error(500));
    auto *view = show(new SubscriptionPendingView(container.get()));
    ASSERT_TRUE(waitUntil([&] { return view->findChild<SettingsPanelError *>() != nullptr; }));
    auto *error = view->findChild<SettingsPanelError *>();
    EXPECT_EQ(error->messageText()->text(), s.subscriptionPendingLoadFailed());
    billing->clearScript(kPending);
    press(error->reloadButton());
    ASSERT_TRUE(waitUntil([&] { return !view->currentPlanLines().isEmpty(); }));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        billing->data().subscriptionStatus = row.status;
        // Lines from the load before may still be there, so the wait below could pass at once. It
        // is reload() that brings in this row's status before the comparison.
        reload(subscriptionStatusProvider);
        ASSERT_TRUE(waitUntil([&] { return !view->currentPlanLines().isEmpty(); }));
        EXPECT_EQ(view->currentPlanLines(), row.lines);
    }
    // The demo's queue: one yearly Pro plan with its purchase date.
    ASSERT_EQ(view->items().size(), 1);
    SettingsValueTile *item = view->items().first();
    EXPECT_EQ(item->titleText()->text(), u"Pro "_s + billingCycleLabel(s, BillingCycle::yearly));
    // The expected subtitle is built from the backend's own JSON, so it follows the demo data if
    // that changes. The line break check then makes sure that the data really has a purchase date
    // to show.
    const PendingSubscriptionItem demo
        = PendingSubscriptionItem::fromJson(billing->data().pending.value(u"items"_s).toArray().first().toObject());
    EXPECT_TRUE(shows(item, pendingItemSubtitle(s, demo)));
    EXPECT_TRUE(pendingItemSubtitle(s, demo).contains(u'\n')) << "with its purchase date";
    EXPECT_TRUE(item->findChild<NolkBadge *>());
    EXPECT_TRUE(view->findChild<NolkInlineAlert *>());
    auto *section = view->findChild<SettingsPanelSection *>();
    ASSERT_TRUE(section);
    EXPECT_EQ(section->titleText()->text(), s.subscriptionPendingSection(1));
    // Without a purchase date the subtitle is the range alone, with no second line. Start and end
    // may fall on the same day, and both are still written out.
    PendingSubscriptionItem noOrder;
    noOrder.startTime = june;
    noOrder.expireTime = june;
    EXPECT_EQ(pendingItemSubtitle(s, noOrder), s.subscriptionPendingItemRange(u"2026/06/01"_s, u"2026/06/01"_s));

    // An empty queue leaves the card alone.
    billing->data().pending = {{u"items"_s, QJsonArray()}, {u"pendingCount"_s, 3}};
    reload(pendingSubscriptionsProvider);
    EXPECT_TRUE(view->items().isEmpty());
    EXPECT_FALSE(view->findChild<NolkInlineAlert *>());
    // The plan lines come from the subscription status, which was not reloaded here, so they must
    // survive the empty queue.
    EXPECT_FALSE(view->currentPlanLines().isEmpty());
}

} // namespace
} // namespace nolk::test
