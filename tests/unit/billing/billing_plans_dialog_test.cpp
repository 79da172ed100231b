/*
 * Drives the plan comparison, the cashier and the retention offer as real dialog routes on a shown
 * window, over faked billing endpoints. A test first sets what the server answers, then starts a
 * dialog as a coroutine whose end sets a flag, waits for the expected body on the topmost route,
 * presses its controls, and reads widgets or the requests the gateway recorded. Lookups go through
 * the topmost route, so a body covered by another dialog counts as absent. That is how the tests
 * prove that one dialog closes before the next opens. The order of calls matters: scripted answers
 * and status changes come before the opening, and a flow has to end before the next one starts.
 */
#include "app/pages/billing/m16_first_pay_cashier_dialog.h"
#include "app/pages/billing/subscription_upgrade_dialog.h"
#include "app/pages/shell/shell_seams.h"
#include "app/providers/app_state_seams.h"
#include "app/widgets/base/nolk_status.h"
#include "tests/unit/billing/billing_purchase_fixture.h"

#include <QtCore/QScopeGuard>
#include <QtWidgets/QLayout>

namespace nolk::test {
namespace {

// Taken from the repository's own constants, so a scripted answer lands on the path that the code
// under test requests.
const QString kCashier = BillingRepository::kCashierOffersPath.toString();
const QString kPlans = BillingRepository::kPlansListPath.toString();

// Builds the body of a subscription status answer. Plans are given as wire codes such as PRO here,
// while columns are looked up by display name such as Pro. An empty cycle goes with a free user,
// who is billed in no cycle.
QJsonObject statusJson(const QString &plan, const QString &state, const QString &cycle = u"MONTHLY"_s,
                       bool trialUsed = false)
{
    return {{u"planCode"_s, plan}, {u"status"_s, state}, {u"billingCycle"_s, cycle}, {u"trialUsed"_s, trialUsed}};
}

// The plan comparison, the cashier and the retention offer over the demo's
// billing, opened on the shown window.
class BillingPlansDialogTest : public BillingPurchaseTest {
protected:
    void SetUp() override
    {
        // The base runs first so that the hook assigned below has the last word over whatever the
        // setup left in the current services.
        BillingPurchaseTest::SetUp();
        // The retry reloads the real billing holders.
        seam::AppStateNeighbourServices::current().invalidateHolder
            = seam::AppStateNeighbourServices::defaults().invalidateHolder;
    }
    // Replaces the stored answer, drops the cached one and waits for the reload. Without the
    // invalidation the holder would keep the status that the base setup already loaded. Call it
    // before opening a dialog, so that the columns are built from the new status.
    void useStatus(QJsonObject status)
    {
        billing->data().subscriptionStatus = std::move(status);
        container->invalidate(subscriptionStatusProvider);
        loaded(subscriptionStatusProvider);
    }
    // Opens the comparison and returns once its columns exist, as the body can be on screen before
    // the plans have arrived. The assertion inside a helper returns from the helper alone; the
    // test goes on with a recorded failure.
    void openUpgrade()
    {
        // The collecting coroutine just sets the flag to true, so a test that opens the dialog
        // several times needs it cleared here.
        upgradeDone = false;
        collect(showSubscriptionUpgradeDialog(window.get(), container.get()), &upgradeDone);
        ASSERT_TRUE(waitUntil([&] { return upgrade() && !upgrade()->columns().isEmpty(); }));
        settle();
    }
    // Does not wait for a dialog, because the entry may lead to the cashier or to the comparison
    // depending on the offers. The caller waits for the one it expects.
    void openEntry()
    {
        entryDone = false;
        collect(showFirstPayCashierOrUpgradeDialog(window.get(), container.get()), &entryDone);
    }
    // With the default key the search goes by type alone. Null means either that no dialog is open
    // or that the topmost one has no such child.
    template<typename T>
    T *onTop(const QString &key = QString()) const
    {
        NolkDialogRoute *route = topRoute();
        return route ? route->findChild<T *>(key) : nullptr;
    }
    // This and the two lookups below turn null as soon as another dialog covers the body, for
    // instance the payment poll. Waits that run during a payment therefore test the pointer before
    // using it.
    SubscriptionUpgradeDialogBody *upgrade() const { return onTop<SubscriptionUpgradeDialogBody>(); }
    FirstPayCashierBody *cashier() const { return onTop<FirstPayCashierBody>(); }
    RetentionDialogPanel *retention() const { return onTop<RetentionDialogPanel>(); }
    // Takes the display name, as in Plus, which is part of the column's object name. The result
    // should not be kept over a change of cycle, since that rebuilds the columns.
    SubscriptionPlanColumn *column(const QString &plan) const
    {
        return upgrade() ? upgrade()->findChild<SubscriptionPlanColumn *>(u"subscription-plan-column-"_s + plan)
                         : nullptr;
    }
    // What the top dialog is, by the key of its content.
    QString topKey() const
    {
        if (upgrade())
            return u"upgrade"_s;
        if (cashier())
            return u"cashier"_s;
        if (retention())
            return u"retention"_s;
        if (onTop<QWidget>(u"subscription-success-dialog"_s))
            return u"success"_s;
        if (onTop<QWidget>(u"subscription-scheduled-dialog"_s))
            return u"scheduled"_s;
        // Empty text means that no dialog is open. The word "other" stands for a route that none
        // of the checks above recognises, which is what the payment poll dialog yields.
        return topRoute() ? u"other"_s : QString();
    }
    // Several rounds are run because handling one event can post further ones.
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        // Forces a pending layout pass now, so that the heights and positions read right
        // afterwards are current ones.
        if (topRoute() && topRoute()->layout())
            topRoute()->layout()->activate();
    }
    // Compares each column with the first. An empty list answers false, so a comparison without
    // columns cannot pass as aligned. The comparison has to be on top when this is called.
    bool heightsEqual() const
    {
        const QList<SubscriptionPlanColumn *> all = upgrade()->columns();
        for (SubscriptionPlanColumn *c : all) {
            if (c->height() != all.first()->height())
                return false;
        }
        return !all.isEmpty();
    }
    // Gives the target focus the way tabbing would before sending the key, so a test can
    // afterwards check where the focus went.
    static void pressKey(QWidget *target, Qt::Key key)
    {
        ASSERT_TRUE(target);
        target->setFocus(Qt::TabFocusReason);
        QTest::keyClick(target, key);
    }

    // Both flags are members rather than locals of a test because the coroutines that write to
    // them are kept in the fixture and may still be running when a test body returns.
    bool upgradeDone = false;
    // Turns true when the whole entry flow ends, which need not be when the last dialog closes:
    // after a purchase it is set while the success dialog is still open.
    bool entryDone = false;
};

// Runs a free user with an unused trial through the monthly view, where Plus alone offers the
// trial, and then through the quarterly view, where no plan does. The 14 trial days belong to the
// plan list; the cashier's offer has its own figure of 7.
TEST_F(BillingPlansDialogTest, AFreeUserSeesTheTrialOnMonthlyPlusWithTheFootnoteSpaceKeptEverywhere)
{
    useStatus(statusJson(u"FREE"_s, u"FREE"_s, QString()));
    openUpgrade();
    ASSERT_EQ(upgrade()->columns().size(), 3) << "Free has no column";
    const S s = S::current();
    SubscriptionPlanColumn *plus = column(u"Plus"_s);
    ASSERT_TRUE(plus);
    EXPECT_EQ(plus->button()->semanticLabel(), s.m16StartTrial(14));
    EXPECT_EQ(plus->priceText()->text(), s.m16TrialDays(14));
    EXPECT_EQ(plus->cycleSuffix(), nullptr) << "a trial has no cycle suffix";
    ASSERT_TRUE(plus->footnote());
    EXPECT_TRUE(plus->footnote()->isVisible());
    for (const QString &name : {u"Pro"_s, u"Max"_s}) {
        SCOPED_TRACE(name.toStdString());
        SubscriptionPlanColumn *other = column(name);
        ASSERT_TRUE(other && other->footnote());
        EXPECT_FALSE(other->footnote()->isVisible());
        // A footnote that is hidden but still takes up its height is what keeps the three buttons
        // level. A column that dropped it would have its button at another position.
        EXPECT_EQ(other->footnote()->height(), plus->footnote()->height()) << "the hidden footnote keeps its space";
        EXPECT_EQ(other->button()->semanticLabel(), s.m16Subscribe());
        EXPECT_EQ(other->cycleSuffix()->text(), s.m16PerMonth());
    }
    EXPECT_EQ(column(u"Pro"_s)->priceText()->text(), u"$19.99"_s) << "the Stripe option's price";
    EXPECT_TRUE(heightsEqual());
    // The position is measured from each button's own parent, so this compares places inside the
    // columns, while the check above compares the columns' heights.
    EXPECT_EQ(column(u"Pro"_s)->button()->y(), plus->button()->y()) << "the buttons line up";

    // The cycle switch answers the keyboard; quarterly has no trial and no footnote.
    pressKey(upgrade()->findChild<QWidget *>(u"subscription-upgrade-cycle-QUARTERLY"_s), Qt::Key_Space);
    settle();
    EXPECT_EQ(upgrade()->selectedCycle(), BillingCycle::quarterly);
    // Fetched again because the change of cycle rebuilt the columns, and the earlier pointer may
    // lead to a deleted one.
    plus = column(u"Plus"_s);
    EXPECT_EQ(plus->button()->semanticLabel(), s.m16Subscribe());
    // The amount is for the whole quarter and is not split by month: 26.97 would be three times
    // 8.99.
    EXPECT_EQ(plus->priceText()->text(), u"$26.97"_s);
    EXPECT_EQ(plus->cycleSuffix()->text(), s.m16PerQuarter());
    // Null here, not merely hidden as for Pro and Max above: with no trial in the whole cycle, no
    // column reserves the space.
    EXPECT_EQ(plus->footnote(), nullptr);
    EXPECT_TRUE(heightsEqual());
    // Asks the window for its focus child instead of asking the application, because the
    // application reports a focus widget just while one of its windows is active.
    QWidget *focused = upgrade()->window()->focusWidget();
    EXPECT_TRUE(focused && focused->objectName() == u"subscription-upgrade-cycle-QUARTERLY"_s)
        << "the keyboard stays on the segment after the rebuild";
}

// Opens the comparison once per row and reads the three button labels. The label depends on the
// chosen cycle as well as the plan: for a monthly Pro subscriber the Pro column is the current
// plan under monthly but a switch under yearly, while Plus stays a switch and Max an upgrade in
// both. A trialing Plus user gets a switch on Plus itself, not the current-plan label.
TEST_F(BillingPlansDialogTest, EachSubscriptionSeesItsActions)
{
    const S s = S::current();
    const struct {
        const char *what;
        QJsonObject status;
        BillingCycle cycle;
        QString plus, pro, max;
    } rows[] = {
        {"monthly pro, monthly", statusJson(u"PRO"_s, u"ACTIVE"_s), BillingCycle::monthly, s.m16Switch(),
         s.m16CurrentPlan(), s.m16Upgrade()},
        {"monthly pro, yearly", statusJson(u"PRO"_s, u"ACTIVE"_s), BillingCycle::yearly, s.m16Switch(), s.m16Switch(),
         s.m16Upgrade()},
        {"trialing plus", statusJson(u"PLUS"_s, u"TRIAL_ACTIVE"_s), BillingCycle::monthly, s.m16Switch(),
         s.m16Upgrade(), s.m16Upgrade()},
        {"trial used", statusJson(u"FREE"_s, u"FREE"_s, QString(), true), BillingCycle::monthly, s.m16Subscribe(),
         s.m16Subscribe(), s.m16Subscribe()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        useStatus(row.status);
        openUpgrade();
        // The dialog is expected to open on the monthly cycle, so a press is needed for the other
        // cycles alone.
        if (row.cycle != BillingCycle::monthly) {
            press(
                upgrade()->findChild<NolkPressable *>(u"subscription-upgrade-cycle-"_s + billingCycleWire(row.cycle)));
            settle();
        }
        EXPECT_EQ(column(u"Plus"_s)->button()->semanticLabel(), row.plus);
        EXPECT_EQ(column(u"Pro"_s)->button()->semanticLabel(), row.pro);
        EXPECT_EQ(column(u"Max"_s)->button()->semanticLabel(), row.max);
        for (SubscriptionPlanColumn *c : upgrade()->columns()) {
            // Ties the button to the column's own parameter: the current plan is inactive and
            // cannot be pressed, the others can.
            const bool current = c->params().isCurrent;
            EXPECT_EQ(c->button()->isInactive(), current);
            EXPECT_EQ(c->button()->isInteractive(), !current) << c->params().planName.toStdString();
            EXPECT_EQ(c->footnote(), nullptr) << "no trial offer, no reserved footnote";
        }
        // The flow has to end before the next row, which clears the same flag and changes the
        // status underneath.
        dismissAllNolkDialogs();
        ASSERT_TRUE(waitUntil([&] { return upgradeDone; }));
    }
}

// Scripts a server error, opens the comparison on it and then lets the retry button fetch the real
// list.
TEST_F(BillingPlansDialogTest, PlansThatFailToLoadShowTheErrorAndReloadOnRetry)
{
    billing->script(kPlans, FakeResponse::error(500));
    // Drops plans that may already be loaded, so that the dialog has to ask again and meets the
    // scripted error.
    container->invalidate(billingPlansProvider);
    // Opened by hand because openUpgrade waits for columns, which do not appear while the plans
    // fail to load.
    upgradeDone = false;
    collect(showSubscriptionUpgradeDialog(window.get(), container.get()), &upgradeDone);
    ASSERT_TRUE(
        waitUntil([&] { return upgrade() && upgrade()->findChild<QWidget *>(u"subscription-upgrade-error"_s); }));
    auto *retry = upgrade()->findChild<NolkButton *>(u"subscription-upgrade-retry"_s);
    ASSERT_TRUE(retry);
    // Strong focus means that the button can be reached by tabbing as well as by clicking.
    EXPECT_EQ(retry->focusPolicy(), Qt::StrongFocus);
    // Has to come before the press, or the retry would run into the same 500 again.
    billing->clearScript(kPlans);
    press(retry);
    ASSERT_TRUE(waitUntil([&] { return upgrade() && upgrade()->columns().size() == 3; }));
}

// Follows one purchase from the comparison through the payment to the success dialog, noting which
// dialog is on top along the way.
TEST_F(BillingPlansDialogTest, AfterAPurchaseTheComparisonClosesThenSuccessShowsThenEntitlementsRefresh)
{
    useStatus(statusJson(u"FREE"_s, u"FREE"_s, QString(), true));
    openUpgrade();
    // A single paid answer is enough: the first poll goes out at once, so the clock need not be
    // moved.
    gateway.routeSequence("GET", kDetail, {order({{u"paymentStatus"_s, u"PAID"_s}})});
    SubscriptionPlanColumn *pro = column(u"Pro"_s);
    press(pro->button());
    // Waits for the payment to be marked as running. The guard on the pointer matters because the
    // poll dialog covers the comparison soon afterwards.
    ASSERT_TRUE(waitUntil([&] { return upgrade() && !upgrade()->payingSku().isEmpty(); }));
    EXPECT_EQ(upgrade()->payingSku(), u"PRO_MONTHLY"_s);
    EXPECT_TRUE(column(u"Pro"_s)->button()->loading());
    for (SubscriptionPlanColumn *c : upgrade()->columns())
        EXPECT_FALSE(c->button()->isInteractive()) << "one payment at a time";
    // Collects the sequence of top dialogs without immediate repeats, for example upgrade, other,
    // success. The condition is sampled, so a short-lived step may be missed; the checks below
    // therefore rely on the first entry and on the number of open routes.
    QStringList seen;
    ASSERT_TRUE(waitUntil([&] {
        const QString key = topKey();
        if (seen.isEmpty() || seen.last() != key)
            seen.append(key);
        return key == u"success"_s;
    }));
    EXPECT_EQ(NolkDialogRoute::openRoutes().size(), 1) << "the comparison closed before the success dialog";
    EXPECT_EQ(seen.first(), u"upgrade"_s);
    EXPECT_EQ(gateway.requestsTo(kCheckout).last().json().object().value(u"skuCode"_s), u"PRO_MONTHLY"_s);
    // The field has to be absent, not empty: a purchase from the comparison carries no offer.
    EXPECT_FALSE(gateway.requestsTo(kCheckout).last().json().object().contains(u"offerId"_s));
    // Counted before the press, so that an increase can come from nothing earlier than the closing
    // of the success dialog.
    const int statusReads = requestsTo(BillingRepository::kSubscriptionStatusPath);
    press(onTop<NolkPressable>(u"subscription-success-start"_s));
    ASSERT_TRUE(waitUntil([&] { return requestsTo(BillingRepository::kSubscriptionStatusPath) > statusReads; }))
        << "the entitlements refresh once the success dialog has closed";
}

// Four answers that leave the cashier nothing to show, and the comparison has to appear for each
// one. The first two change the stored offers; the last two replace the endpoint's answer with a
// refusal and a server error.
TEST_F(BillingPlansDialogTest, TheEntryShowsTheComparisonWhenTheCashierDoesNotApply)
{
    const struct {
        const char *what;
        std::optional<QJsonObject> offers;
        std::optional<FakeResponse> scripted;
    } rows[] = {
        {"not eligible", QJsonObject {{u"eligible"_s, false}}, std::nullopt},
        {"eligible without items", QJsonObject {{u"eligible"_s, true}, {u"items"_s, QJsonArray()}}, std::nullopt},
        {"refused", std::nullopt, FakeResponse::envelope(QJsonValue::Null, u"DENIED"_s)},
        {"failed", std::nullopt, FakeResponse::error(500)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        if (row.offers)
            billing->data().cashierOffers = *row.offers;
        if (row.scripted)
            billing->script(kCashier, *row.scripted);
        openEntry();
        ASSERT_TRUE(waitUntil([&] { return upgrade() != nullptr; }));
        EXPECT_EQ(cashier(), nullptr);
        dismissAllNolkDialogs();
        ASSERT_TRUE(waitUntil([&] { return entryDone; }));
        // Lets the next row start without an answer left over from this one.
        billing->clearScript(kCashier);
    }
}

// Reads the two demo cards, Plus with a trial and Pro with the full benefit list, and then builds
// a card by hand for the case without a trial.
TEST_F(BillingPlansDialogTest, TheCashierShowsEachOfferAndItsTrial)
{
    const S s = S::current();
    openEntry();
    ASSERT_TRUE(waitUntil([&] { return cashier() != nullptr; }));
    const QList<CashierPlanCard *> cards = cashier()->cards();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cashier()->findChild<NolkText *>(u"cashier-title"_s)->text(), u"See all plans"_s);
    EXPECT_EQ(cards.first()->accessibleName(), s.m16CashierPlanCycleName(u"Plus"_s, s.billingCycleMonthly()));
    EXPECT_EQ(cards.first()->button()->semanticLabel(), s.m16StartTrial(7));
    // The trial length takes the place of the price, which is why the next check finds no cycle
    // suffix.
    EXPECT_EQ(cards.first()->findChild<NolkText *>(u"billing-price-amount"_s)->text(), s.m16TrialDays(7));
    EXPECT_EQ(cards.first()->findChild<NolkText *>(u"billing-price-suffix"_s), nullptr);
    EXPECT_EQ(cards.first()->findChildren<QWidget *>(u"billing-benefit"_s).size(), 2) << "the first card is compact";
    EXPECT_EQ(cards.last()->findChildren<QWidget *>(u"billing-benefit"_s).size(), 5);
    const QList<QWidget *> rows = cards.first()->findChildren<QWidget *>(u"trial-timeline-row"_s);
    ASSERT_EQ(rows.size(), 2) << "start and end; the reminder has no row";
    EXPECT_EQ(rows.first()->findChildren<QWidget *>(u"trial-timeline-rail"_s).size(), 1);
    EXPECT_TRUE(rows.last()->findChildren<QWidget *>(u"trial-timeline-rail"_s).isEmpty()) << "the last has no rail";
    // Worked out in local time, like the label, so the test holds in any time zone. The instant is
    // 1 December at midnight UTC, which is still 30 November to the west of it.
    const QString startDate = s.calendarMonthDay(QDateTime::fromMSecsSinceEpoch(1796083200000).date().month(),
                                                 QDateTime::fromMSecsSinceEpoch(1796083200000).date().day());
    EXPECT_EQ(rows.first()->findChild<NolkText *>(u"trial-timeline-title"_s)->text(),
              s.m16CashierTrialStartTitle() + s.m16CashierTrialTodayDate(startDate))
        << "the zh_CN title ends with a full-width colon, which takes no blank after it";
    ASSERT_TRUE(s.m16CashierTrialStartTitle().endsWith(u'：'));
    // Zero and negative timestamps count as no date and give a dash, not a day around 1970.
    EXPECT_EQ(trialMonthDayLabel(s, 0), u"—"_s);
    EXPECT_EQ(trialMonthDayLabel(s, -5), u"—"_s);

    // Without trial days a card shows the promotional price per cycle and the buy button.
    BillingCashierOfferItem item;
    item.planCode = BillingPlanCode::pro;
    item.currency = u"USD"_s;
    // Amounts are in minor units: 1999 is $19.99 and the promotional 999 is $9.99. The card has to
    // show the promotional one when both are set.
    item.amountMinor = 1999;
    item.promoAmountMinor = 999;
    // The item keeps a timeline entry but has no trial days, so the check for a missing timeline
    // shows that the days decide and not the entries.
    item.trialTimeline = {{BillingTrialTimelineType::start, 1796083200000}};
    CashierPlanCard plain(
        item, [] {}, false, true, false);
    EXPECT_EQ(plain.findChild<NolkText *>(u"billing-price-amount"_s)->text(), u"$9.99"_s);
    EXPECT_EQ(plain.findChild<NolkText *>(u"billing-price-suffix"_s)->text(), s.m16PerMonth());
    EXPECT_EQ(plain.findChild<QWidget *>(u"trial-timeline"_s), nullptr) << "no trial, no timeline";
    EXPECT_EQ(plain.button()->semanticLabel(), s.m16CashierBuy());
}

// Covers the ways out of the cashier. Dismissing it leads to the retention offer if there is one,
// viewing all plans leads to the comparison and then ends, and a dismissal without a retention
// item ends the entry at once.
TEST_F(BillingPlansDialogTest, ADismissedCashierLeadsToTheRetentionOfferAndViewAllPlansToTheComparison)
{
    const S s = S::current();
    // The close button, then the barrier.
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way);
        openEntry();
        ASSERT_TRUE(waitUntil([&] { return cashier() != nullptr; }));
        // The first pass presses the panel's close button; the second pops the route with an empty
        // result.
        if (way == 0)
            press(onTop<NolkDesktopDialogPanel>(u"first-pay-cashier-dialog"_s)->closeButton());
        else
            topRoute()->pop(QVariant());
        ASSERT_TRUE(waitUntil([&] { return retention() != nullptr; }));
        RetentionDialogPanel *panel = retention();
        EXPECT_EQ(panel->findChild<NolkText *>(u"retention-plan-title"_s)->text(),
                  s.m16CashierPlanCycleName(u"Plus"_s, s.billingCycleMonthly()));
        NolkText *list = panel->findChild<NolkText *>(u"retention-list-price"_s);
        // List price and cycle suffix share one text here, whereas the offered price below stands
        // alone in its own.
        EXPECT_EQ(list->text(), u"$9.99"_s + s.m16PerMonth()) << "the list amount, struck through";
        EXPECT_EQ(panel->findChild<NolkText *>(u"billing-price-amount"_s)->text(), u"$2.99"_s);
        EXPECT_TRUE(panel->findChild<NolkBadge *>(u"retention-save-badge"_s));
        EXPECT_EQ(panel->panel()->closeButton()->semanticLabel(), s.m16CashierRetentionCloseLabel());
        // Declining ends the entry with no dialog left, which also gives the second pass a clean
        // start.
        press(panel->panel()->secondaryButton());
        ASSERT_TRUE(waitUntil([&] { return entryDone; }));
        EXPECT_EQ(topRoute(), nullptr);
    }
    openEntry();
    ASSERT_TRUE(waitUntil([&] { return cashier() != nullptr; }));
    press(cashier()->findChild<NolkPressable *>(u"cashier-view-all-plans"_s));
    ASSERT_TRUE(waitUntil([&] { return upgrade() != nullptr; }));
    dismissAllNolkDialogs();
    // The absence of the retention offer means something just after the flow has ended; before
    // that it might still be on its way.
    ASSERT_TRUE(waitUntil([&] { return entryDone; }));
    EXPECT_EQ(retention(), nullptr) << "all plans never lead to the retention offer";

    // No retention item: a dismissed cashier ends the entry.
    billing->data().cashierOffers.remove(u"retentionItems"_s);
    // No holder is invalidated after the change, as the entry is expected to ask for the offers
    // each time it opens.
    openEntry();
    ASSERT_TRUE(waitUntil([&] { return cashier() != nullptr; }));
    topRoute()->pop(QVariant());
    ASSERT_TRUE(waitUntil([&] { return entryDone; }));
    EXPECT_EQ(topRoute(), nullptr);
}

// Buys the Pro offer from the last card and checks that the flow ends as purchased, so that
// closing the cashier is not taken for a dismissal.
TEST_F(BillingPlansDialogTest, ABoughtOfferClosesTheCashierThenShowsSuccessWithoutTheRetentionOffer)
{
    gateway.routeSequence("GET", kDetail, {order({{u"paymentStatus"_s, u"PAID"_s}})});
    openEntry();
    ASSERT_TRUE(waitUntil([&] { return cashier() != nullptr; }));
    press(cashier()->cards().last()->button());
    // From here to the end of the button checks no event loop runs, so the poll dialog cannot
    // cover the cashier between the wait and the reads.
    ASSERT_TRUE(waitUntil([&] { return cashier() && !cashier()->payingOfferId().isEmpty(); }));
    for (CashierPlanCard *card : cashier()->cards())
        EXPECT_FALSE(card->button()->isInteractive());
    EXPECT_TRUE(cashier()->cards().last()->button()->loading());
    ASSERT_TRUE(waitUntil([&] { return topKey() == u"success"_s; }));
    EXPECT_EQ(NolkDialogRoute::openRoutes().size(), 1) << "the cashier closed before the success dialog";
    // The entry is over while the success dialog is still open; that dialog is closed separately
    // below.
    ASSERT_TRUE(waitUntil([&] { return entryDone; })) << "purchased ends the entry";
    const QJsonObject sent = gateway.requestsTo(kCheckout).last().json().object();
    EXPECT_EQ(sent.value(u"skuCode"_s), u"PRO_MONTHLY"_s);
    EXPECT_EQ(sent.value(u"offerId"_s), u"OFFER-PRO"_s);
    press(onTop<NolkPressable>(u"subscription-success-start"_s));
    ASSERT_TRUE(waitUntil([&] { return topRoute() == nullptr; }));
    EXPECT_EQ(retention(), nullptr);
}

// Reaches the retention offer by dismissing the cashier and buys from there.
TEST_F(BillingPlansDialogTest, TheRetentionOfferBuysThenClosesBeforeTheSuccess)
{
    gateway.routeSequence("GET", kDetail, {order({{u"paymentStatus"_s, u"PAID"_s}})});
    openEntry();
    ASSERT_TRUE(waitUntil([&] { return cashier() != nullptr; }));
    topRoute()->pop(QVariant());
    ASSERT_TRUE(waitUntil([&] { return retention() != nullptr; }));
    press(retention()->panel()->primaryButton());
    ASSERT_TRUE(waitUntil([&] { return retention() && retention()->isBusy(); }));
    EXPECT_FALSE(retention()->panel()->secondaryButton()->usable()) << "no close while paying";
    ASSERT_TRUE(waitUntil([&] { return topKey() == u"success"_s; }));
    EXPECT_EQ(NolkDialogRoute::openRoutes().size(), 1) << "the retention offer closed before the success dialog";
    // The offer sent is the one from the retention item, not the one on the card that was
    // dismissed before.
    EXPECT_EQ(gateway.requestsTo(kCheckout).last().json().object().value(u"offerId"_s), u"KEEP-PLUS"_s);
    ASSERT_TRUE(waitUntil([&] { return entryDone; }));
}

// Calls the default shell hook, which is given a window and nothing else and has to find the
// container among the window's children.
TEST_F(BillingPlansDialogTest, TheHooksOpenTheEntryOnTheWindowsContainer)
{
    // The app's window holds its container as a child.
    container->setParent(window.get());
    // A QObject deletes its children, and the fixture destroys the window in its teardown. Taking
    // the container out again prevents it from being deleted along with the window, also when an
    // assertion leaves the test early.
    const auto unparent = qScopeGuard([&] { container->setParent(nullptr); });
    seam::ShellNeighbourServices::defaults().showFirstPayCashierOrUpgradeDialog(window.get());
    ASSERT_TRUE(waitUntil([&] { return cashier() != nullptr; }));
    dismissAllNolkDialogs();
}

} // namespace
} // namespace nolk::test
