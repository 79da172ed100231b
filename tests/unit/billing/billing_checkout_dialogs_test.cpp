/*
 * Drives the recording-pack and credits checkouts through their dialogs, with the billing data and
 * the gateway's answers set by each test. A test writes JSON into billing->data() or queues
 * answers, opens a dialog through the fixture and reads back tiles, total, usage card and pay
 * button. Providers keep what they loaded, so data changed between two dialogs shows up only after
 * the matching provider is invalidated. Poll pauses and delayed refreshes wait on a fake clock
 * that the tests advance by hand. The closed flag links one dialog to the next: a checkout must
 * have closed before another is opened.
 */
#include "app/pages/billing/m16_checkout_dialogs.h"
#include "app/providers/app_state_seams.h"
#include "app/services/billing/billing_formatters.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "tests/unit/billing/billing_purchase_fixture.h"

#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtWidgets/QGraphicsOpacityEffect>

namespace nolk::test {
namespace {

// The list paths double as script keys, so a test can make one of the two lists fail and leave the
// other working.
const QString kAddons = BillingRepository::kAddonsListPath.toString();
const QString kPackages = BillingRepository::kPointsPackagesPath.toString();

// Amounts are in minor units, so 499 shows as $4.99. The callers here leave autoRenew false, which
// is why the totals below carry the per-purchase suffix.
QJsonObject stripeOption(qint64 amountMinor, bool autoRenew = false)
{
    return {{u"paymentChannel"_s, u"STRIPE"_s},
            {u"amountMinor"_s, amountMinor},
            {u"currency"_s, u"USD"_s},
            {u"autoRenew"_s, autoRenew}};
}

// The tile title comes from the quota in seconds and not from the title field: 36000 / 3600 = 10
// gives "+10h".
QJsonObject addonJson(const QString &sku, qint64 seconds, bool eligible = true, qint64 amountMinor = 499)
{
    QJsonArray entitlements;
    // A quota of zero or less leaves the entitlements array empty instead of listing a grant of
    // nothing.
    if (seconds > 0)
        entitlements.append(QJsonObject {{u"abilityCode"_s, u"MEETING_RECORDING"_s}, {u"quotaValue"_s, seconds}});
    return {{u"skuCode"_s, sku},
            {u"title"_s, QString(sku + u" title"_s)},
            {u"addonType"_s, u"RECORDING"_s},
            {u"eligible"_s, eligible},
            {u"purchaseOptions"_s, QJsonArray {stripeOption(amountMinor)}},
            {u"entitlements"_s, entitlements}};
}

// The tile adds points and bonus into one number, so 5000 and 500 read "5,500".
QJsonObject packageJson(const QString &sku, qint64 points, qint64 bonus, qint64 amountMinor)
{
    return {{u"skuCode"_s, sku},
            {u"points"_s, points},
            {u"bonusPoints"_s, bonus},
            {u"purchaseOptions"_s, QJsonArray {stripeOption(amountMinor)}}};
}

// Recording amounts are in seconds and point amounts in points. A recording quota of 36000 with
// 21600 used reads "6 / 10h".
QJsonObject usageJson(qint64 recordingQuota, qint64 recordingUsed, qint64 pointsQuota, qint64 pointsUsed)
{
    return {{u"items"_s,
             QJsonArray {QJsonObject {{u"abilityCode"_s, u"MEETING_RECORDING"_s},
                                      {u"quotaAmount"_s, recordingQuota},
                                      {u"usedAmount"_s, recordingUsed}},
                         QJsonObject {{u"abilityCode"_s, u"MODEL_CALL_POINTS"_s},
                                      {u"quotaAmount"_s, pointsQuota},
                                      {u"usedAmount"_s, pointsUsed}}}}};
}

// The two checkouts over the demo's billing, opened on the shown window.
class BillingCheckoutDialogsTest : public BillingPurchaseTest {
protected:
    void SetUp() override
    {
        // The base set-up goes first so that the assignment after it has the last word on
        // invalidateHolder.
        BillingPurchaseTest::SetUp();
        // A purchase's refresh reloads the real billing holders.
        seam::AppStateNeighbourServices::current().invalidateHolder
            = seam::AppStateNeighbourServices::defaults().invalidateHolder;
    }
    void TearDown() override
    {
        // The dialog was opened on the fixture's window and container, so it has to be gone before
        // the base class tears down.
        closeAndWait();
        BillingPurchaseTest::TearDown();
    }
    void open(CheckoutKind kind)
    {
        // A test that opens several dialogs still has true here from the previous one, and a later
        // wait on the flag would then pass at once.
        closed = false;
        collect(kind == CheckoutKind::recordingPack ? showRecordingPackDialog(window.get(), container.get())
                                                    : showCreditsTopupDialog(window.get(), container.get()),
                &closed);
    }
    // Opens and waits for the offers (or the error).
    bool openLoaded(CheckoutKind kind)
    {
        // A load error ends the wait as well, so a true result does not promise offers. Code that
        // goes on to read tiles relies on checkout() being set.
        open(kind);
        return waitUntil([&] { return checkoutBody() && (checkoutBody()->checkout() || error()); });
    }
    void closeAndWait()
    {
        // Dismisses the top route only if it holds a consumable checkout, so another kind of
        // dialog is left alone. A repeated call finds closed already true and returns, which lets
        // TearDown call it after a test has done so.
        if (NolkDialogRoute *route = topRoute(); route && route->findChild<ConsumableCheckoutBody *>())
            route->dismiss();
        waitUntil([&] { return closed; });
    }
    ConsumableCheckoutBody *checkoutBody() const
    {
        // Looked up afresh on each call instead of stored, so a closed dialog, or another route on
        // top, gives nullptr and not a stale pointer.
        NolkDialogRoute *route = topRoute();
        return route ? route->findChild<ConsumableCheckoutBody *>() : nullptr;
    }
    // Null until the offers are in, so wait conditions test it before they reach for tiles or
    // buttons.
    CheckoutDialogPanel *checkout() const { return checkoutBody() ? checkoutBody()->checkout() : nullptr; }
    SettingsPanelError *error() const
    {
        return checkoutBody() ? checkoutBody()->findChild<SettingsPanelError *>() : nullptr;
    }
    // The offer id is the SKU code. Returns nullptr both before the offers are loaded and when the
    // SKU is not listed.
    CheckoutOfferTile *tile(const QString &sku) const
    {
        if (!checkout())
            return nullptr;
        for (CheckoutOfferTile *t : checkout()->tiles()) {
            if (t->offer().id == sku)
                return t;
        }
        return nullptr;
    }
    // Returns a list so that comparing it with one id also proves that no second tile is selected.
    // It needs a loaded checkout, as it does not test for null.
    QStringList selectedTiles() const
    {
        QStringList ids;
        for (CheckoutOfferTile *t : checkout()->tiles()) {
            if (t->isSelected())
                ids.append(t->offer().id);
        }
        return ids;
    }
    static QAccessibleInterface *a11y(QWidget *widget) { return QAccessible::queryAccessibleInterface(widget); }
    void reloadPackages()
    {
        // The order matters: drop the kept packages, wait for the new ones, then let the open
        // dialog take them in before a test reads its tiles.
        container->invalidate(pointsPackagesProvider);
        loaded(pointsPackagesProvider);
        settle();
    }

    // True from the end of one dialog until the next open(), and false before the first.
    bool closed = false;
};

TEST_F(BillingCheckoutDialogsTest, TheCreditsCheckoutPicksTheStandardPackageAndKeepsTheUsersPick)
{
    // The standard package is put last, so a rule that simply took the first entry would fail
    // here.
    billing->data().pointsPackages
        = {{u"packages"_s,
            QJsonArray {packageJson(u"POINTS_1000"_s, 1000, 0, 999), packageJson(u"POINTS_2500"_s, 2500, 100, 2199),
                        packageJson(u"POINTS_5000"_s, 5000, 500, 3999)}}};
    ASSERT_TRUE(openLoaded(CheckoutKind::creditsTopup));
    ASSERT_EQ(checkout()->tiles().size(), 3);
    EXPECT_EQ(selectedTiles(), QStringList {u"POINTS_5000"_s}) << "listed third, chosen first";
    CheckoutOfferTile *standard = tile(u"POINTS_5000"_s);
    EXPECT_EQ(standard->offer().title, u"5,500"_s);
    ASSERT_TRUE(standard->findChild<NolkBadge *>(u"checkout-offer-badge"_s));
    // POINTS_2500 has bonus points too but no badge, so a bonus alone does not earn one.
    EXPECT_FALSE(tile(u"POINTS_2500"_s)->findChild<NolkBadge *>());
    // The tiles act as a radio group for assistive tools, so the checked state has to follow the
    // selection.
    EXPECT_EQ(a11y(standard)->role(), QAccessible::RadioButton);
    EXPECT_TRUE(a11y(standard)->state().checked);
    EXPECT_FALSE(a11y(tile(u"POINTS_1000"_s))->state().checked);
    EXPECT_EQ(checkout()->totalText()->text(), u"$39.99"_s + S::current().m16PerPurchase());
    EXPECT_TRUE(checkout()->payButton()->isInteractive());

    // The user's pick survives a reload while it is listed.
    press(tile(u"POINTS_1000"_s));
    EXPECT_EQ(selectedTiles(), QStringList {u"POINTS_1000"_s});
    // selectedId() holds the user's own pick. A tile chosen by default leaves it empty, as the
    // dimmed-tile test shows, so tile and id are checked separately.
    EXPECT_EQ(checkoutBody()->selectedId(), u"POINTS_1000"_s);
    EXPECT_EQ(checkout()->totalText()->text(), u"$9.99"_s + S::current().m16PerPurchase());
    reloadPackages();
    EXPECT_EQ(selectedTiles(), QStringList {u"POINTS_1000"_s});
    // Once it is gone the standard package is chosen again.
    billing->data().pointsPackages = {
        {u"packages"_s,
         QJsonArray {packageJson(u"POINTS_2500"_s, 2500, 100, 2199), packageJson(u"POINTS_5000"_s, 5000, 500, 3999)}}};
    reloadPackages();
    // The remembered pick POINTS_1000 matches nothing in the new list, so the choice falls back to
    // the default rule.
    EXPECT_EQ(selectedTiles(), QStringList {u"POINTS_5000"_s});
    closeAndWait();

    // Without the standard package, the first.
    billing->data().pointsPackages
        = {{u"packages"_s,
            QJsonArray {packageJson(u"POINTS_2500"_s, 2500, 100, 2199), packageJson(u"POINTS_900"_s, 900, 0, 899)}}};
    container->invalidate(pointsPackagesProvider);
    ASSERT_TRUE(openLoaded(CheckoutKind::creditsTopup));
    // Offers from before the invalidation may satisfy openLoaded(), so the tiles are read only
    // after the new list has arrived.
    loaded(pointsPackagesProvider);
    settle();
    // POINTS_900 is cheaper, but the order of the list decides.
    EXPECT_EQ(selectedTiles(), QStringList {u"POINTS_2500"_s});
}

TEST_F(BillingCheckoutDialogsTest, ADimmedRecordingTileRefusesSelection)
{
    // The ineligible add-on is listed first, so the default choice has to pass over it.
    billing->data().addons = {{u"addons"_s,
                               QJsonArray {addonJson(u"RECORDING_ADDON_MAX_100H"_s, 360000, false, 2499),
                                           addonJson(u"RECORDING_ADDON_10H"_s, 36000)}}};
    ASSERT_TRUE(openLoaded(CheckoutKind::recordingPack));
    CheckoutOfferTile *locked = tile(u"RECORDING_ADDON_MAX_100H"_s);
    CheckoutOfferTile *open = tile(u"RECORDING_ADDON_10H"_s);
    ASSERT_TRUE(locked && open);
    EXPECT_EQ(locked->offer().title, u"+100h"_s);
    EXPECT_EQ(selectedTiles(), QStringList {u"RECORDING_ADDON_10H"_s}) << "the first eligible";
    EXPECT_TRUE(locked->isDimmed());
    // The cast gives nullptr both for a missing effect and for one of another kind, so the next
    // assertion covers both.
    auto *dim = qobject_cast<QGraphicsOpacityEffect *>(locked->graphicsEffect());
    ASSERT_TRUE(dim);
    EXPECT_DOUBLE_EQ(dim->opacity(), 0.45);
    EXPECT_FALSE(open->isDimmed());
    // Qt skips a disabled widget when tabbing. The tile therefore reports itself unavailable to
    // assistive tools but stays enabled as a widget, and the keyboard test below tabs to such a
    // tile.
    EXPECT_TRUE(a11y(locked)->state().disabled) << "announced as unavailable";
    EXPECT_EQ(locked->focusPolicy(), Qt::StrongFocus) << "the keyboard still reaches it";
    // Neither a click nor the keyboard selects it.
    QTest::mouseClick(locked, Qt::LeftButton);
    locked->setFocus(Qt::TabFocusReason);
    QTest::keyClick(locked, Qt::Key_Space);
    EXPECT_EQ(selectedTiles(), QStringList {u"RECORDING_ADDON_10H"_s});
    // The refused tries were not stored as a pick; the 10-hour tile is still chosen by default.
    EXPECT_TRUE(checkoutBody()->selectedId().isEmpty());
    closeAndWait();

    // The only add-on, not eligible: shown chosen, nothing to pay.
    billing->data().addons
        = {{u"addons"_s, QJsonArray {addonJson(u"RECORDING_ADDON_MAX_100H"_s, 360000, false, 2499)}}};
    container->invalidate(recordingAddonsProvider);
    ASSERT_TRUE(openLoaded(CheckoutKind::recordingPack));
    loaded(recordingAddonsProvider);
    settle();
    EXPECT_EQ(selectedTiles(), QStringList {u"RECORDING_ADDON_MAX_100H"_s});
    // The total still reads $24.99 from 2499, so it is eligibility that blocks the payment and not
    // a missing price.
    EXPECT_FALSE(checkout()->payButton()->isInteractive());
    EXPECT_EQ(checkout()->totalText()->text(), u"$24.99"_s + S::current().m16PerPurchase());
}

TEST_F(BillingCheckoutDialogsTest, TheUsageCardOfEachCheckout)
{
    const S s = S::current();
    const struct {
        const char *what;
        CheckoutKind kind;
        QJsonObject usage;
        // Recording shows used and total hours. Credits show the balance: the usage row leaves
        // 2000 - 1300 = 700, yet the text says 1,360, so it does not come from the usage.
        QString value;
        // Used divided by quota: 21600 / 36000 = 0.6 and 1300 / 2000 = 0.65. A quota of zero gives
        // 0.
        double ratio;
        // The recording rows sit exactly on the limits: 0.6 is already a warning and 0.8 already
        // danger.
        NolkProgressTone tone;
        // Whether a line of details appears under the bar. Credits without a usage item have none,
        // even though a period end is set.
        bool meta;
    } rows[] = {
        {"no quota", CheckoutKind::recordingPack, usageJson(0, 0, 100, 0), u"0 / 0h"_s, 0, NolkProgressTone::success,
         true},
        {"six tenths", CheckoutKind::recordingPack, usageJson(36000, 21600, 100, 0), u"6 / 10h"_s, 0.6,
         NolkProgressTone::warning, true},
        {"eight tenths", CheckoutKind::recordingPack, usageJson(36000, 28800, 100, 0), u"8 / 10h"_s, 0.8,
         NolkProgressTone::danger, true},
        {"credits", CheckoutKind::creditsTopup, usageJson(0, 0, 2000, 1300), u"1,360 "_s + s.m16CreditsUnit(), 0.65,
         NolkProgressTone::warning, true},
        {"credits without usage", CheckoutKind::creditsTopup, QJsonObject {}, u"1,360 "_s + s.m16CreditsUnit(), 0,
         NolkProgressTone::success, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        billing->data().usageSummary = row.usage;
        // Added to the fixture's copy for each row, five days ahead of the current clock, so even
        // the empty usage has a period end.
        billing->data().usageSummary.insert(u"periodEndTime"_s, Clock::current().nowMs() + 5 * 86400000LL);
        container->invalidate(usageSummaryProvider);
        ASSERT_TRUE(openLoaded(row.kind));
        // openLoaded() waits for the offers alone. The usage loads on its own, and the card would
        // otherwise be read too early.
        ASSERT_TRUE(waitUntil([&] { return checkout() && !container->read(usageSummaryProvider).isLoading(); }));
        settle();
        CheckoutUsageCard *card = checkout()->usageCard();
        EXPECT_EQ(card->valueText()->text(), row.value);
        EXPECT_NEAR(card->progress()->fraction(), row.ratio, 1e-9);
        // The bar's colour is that of its tone in the same theme.
        auto *probe = new NolkProgress(0.5, row.tone, std::nullopt, card);
        // The probe has the card as its Qt parent, which deletes it, so the test must not.
        EXPECT_EQ(card->progress()->barColor(), probe->barColor());
        EXPECT_EQ(card->metaText() != nullptr, row.meta);
        // 1300 of 2000 is 65 percent.
        if (row.kind == CheckoutKind::creditsTopup && row.meta) {
            EXPECT_EQ(card->metaText()->text(), s.m16CreditsUsageMeta(65));
        }
        EXPECT_TRUE(card->accessibleName().contains(row.value)) << "the card reads as one text";
        // The next row's open() resets the flag, so this dialog has to finish first.
        closeAndWait();
    }
}

TEST_F(BillingCheckoutDialogsTest, TheDialogClosesOnlyWhenPaid)
{
    // Refused, then queued for later, then paid.
    gateway.routeSequence("POST", kCheckout,
                          {FakeResponse::envelope(QJsonValue::Null, u"DENIED"_s), session(u"SCHEDULED"_s, u"CS-2"_s),
                           session(u"OPEN_CHECKOUT"_s, u"CS-3"_s, gateway.url(u"/pay/checkout"_s).toString())});
    // The order already reads PAID when its details are first asked for, so the third attempt
    // needs no pending round.
    gateway.routeSequence("GET", kDetail, {order({{u"paymentStatus"_s, u"PAID"_s}})});
    ASSERT_TRUE(openLoaded(CheckoutKind::creditsTopup));
    for (const char *what : {"refused", "scheduled"}) {
        SCOPED_TRACE(what);
        // The gateway keeps the requests of earlier rounds, so the count before the press shows
        // that this press sent exactly one more.
        const int asked = int(gateway.requestsTo(kCheckout).size());
        press(checkout()->payButton());
        ASSERT_TRUE(waitUntil([&] { return int(gateway.requestsTo(kCheckout).size()) == asked + 1; }));
        // The request reaching the gateway does not mean that its answer has been handled; the
        // button is usable again only when paying has ended.
        ASSERT_TRUE(waitUntil([&] { return checkoutBody() && !checkoutBody()->isPaying(); }));
        EXPECT_FALSE(closed) << "the dialog stays open and usable";
        EXPECT_TRUE(checkout()->payButton()->isInteractive());
        EXPECT_FALSE(tile(u"PTS_1000"_s)->isDimmed());
    }
    // A scheduled answer refreshes the entitlements a second later.
    clock->clock().advance(1s);
    press(checkout()->payButton());
    // While paying, the pay button and the tiles are locked but the close button is not, so the
    // user can always leave.
    ASSERT_TRUE(waitUntil([&] { return checkoutBody() && checkoutBody()->isPaying(); }));
    EXPECT_TRUE(checkout()->payButton()->loading());
    EXPECT_FALSE(checkout()->payButton()->isInteractive());
    EXPECT_TRUE(tile(u"PTS_1000"_s)->isDimmed()) << "no pick changes while paying";
    EXPECT_TRUE(checkout()->panel()->closeButton()->isInteractive()) << "the close button stays usable";
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    // The last of the three checkout requests is the one that was paid.
    const QJsonObject sent = gateway.requestsTo(kCheckout).last().json().object();
    EXPECT_EQ(sent.value(u"skuCode"_s), u"PTS_1000"_s) << "no POINTS_5000 in the list: the first";
    // The key is left out of the body altogether, not sent empty.
    EXPECT_FALSE(sent.contains(u"offerId"_s));
    EXPECT_TRUE(waitUntil([&] { return NolkDialogRoute::openRoutes().isEmpty(); })) << "no result dialog follows";
    // The refresh after the purchase runs a second later.
    clock->clock().advance(1s);
    // Lets the refresh that the clock has just released run before the fixture is torn down.
    settle();
}

TEST_F(BillingCheckoutDialogsTest, PayingOnTheDemoPageRaisesTheBalance)
{
    ASSERT_TRUE(openLoaded(CheckoutKind::creditsTopup));
    EXPECT_EQ(checkout()->usageCard()->valueText()->text(), u"1,360 "_s + S::current().m16CreditsUnit());
    press(checkout()->payButton());
    // opened holds the addresses handed to the browser. The order number in the query ties the
    // payment made below to the order the dialog is polling.
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    // The user presses Pay on the demo's checkout page.
    const QString orderNo = QUrlQuery(opened.last()).queryItemValue(u"order"_s);
    // A plain HTTP client plays the user's browser and asks for the paid outcome with end=paid. It
    // has no link to the dialog, which can learn of the payment only by polling.
    QNetworkAccessManager browser;
    // Declared after browser so that it is destroyed first. The manager is the reply's parent and
    // would delete it too, so the other order would delete it twice.
    std::unique_ptr<QNetworkReply> page(
        browser.get(QNetworkRequest(gateway.url(u"/pay/checkout/choose?order="_s + orderNo + u"&end=paid"_s))));
    ASSERT_TRUE(waitUntil([&] { return page->isFinished(); }));
    // The order is polled, resting between answers, until it reads paid.
    ASSERT_TRUE(waitUntil([&] {
        // The clock moves only when a timer with the whole poll pause left is waiting, that is,
        // between two answers. Checking closed first keeps the loop from stepping on once the
        // dialog has gone and releasing the later refresh too soon.
        const std::vector<std::chrono::milliseconds> timers = clock->clock().remainingTimes();
        if (!closed && std::find(timers.begin(), timers.end(), StripeCheckoutBody::kPollPause) != timers.end())
            clock->clock().advance(StripeCheckoutBody::kPollPause);
        return closed;
    }));
    // The billing data already holds 2360 here, while the app's own copy follows only with the
    // refresh after the next clock step.
    EXPECT_EQ(billing->data().pointsSummary.value(u"balance"_s).toInteger(), 1360 + 1000) << "granted";
    // The purchase's refresh a second later reads the new balance.
    clock->clock().advance(1s);
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<PointsSummary> points = container->read(pointsSummaryProvider).value();
        return points && points->balance == 1360 + 1000;
    }));
    EXPECT_EQ(billing->data().orders.first().toObject().value(u"skuCode"_s), u"PTS_1000"_s)
        << "the purchase is a record of its own";
}

TEST_F(BillingCheckoutDialogsTest, OnePurchaseAtATime)
{
    // The order stays pending, so the first purchase cannot finish by itself and is still running
    // when the second is tried.
    gateway.routeSequence("GET", kDetail, {kPending});
    ASSERT_TRUE(openLoaded(CheckoutKind::recordingPack));
    NolkButton *pay = checkout()->payButton();
    // The two presses follow each other without a wait, as in a double click.
    press(pay);
    press(pay);
    ASSERT_TRUE(waitUntil([&] { return BillingPurchaseTest::body() != nullptr; }));
    // Counted once the payment step is up and not straight after the presses, when even the first
    // request might not have arrived.
    EXPECT_EQ(gateway.requestsTo(kCheckout).size(), 1u);
    // A second checkout while the first one pays charges nothing.
    std::optional<bool> second;
    // Calls the payment function directly, past the button, to show that the refusal does not rest
    // on the button's locked state alone. The optional stays empty until an answer comes, so false
    // means refused and not unfinished.
    collect(payCheckoutThenClose(window.get(), container.get(), u"RECORDING_ADDON_10H"_s, {}), &second);
    ASSERT_TRUE(waitUntil([&] { return second.has_value(); }));
    EXPECT_FALSE(*second);
    EXPECT_EQ(gateway.requestsTo(kCheckout).size(), 1u);
    dismissAllNolkDialogs();
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    // A poll may still be resting on the fake clock when the dialogs go. Advancing by one pause
    // lets it end before the teardown.
    clock->clock().advance(StripeCheckoutBody::kPollPause);
    settle();
}

TEST_F(BillingCheckoutDialogsTest, AFailedLoadShowsTheErrorWithReloadAndKeepsTheDialogOpen)
{
    const S s = S::current();
    // A failed usage alone is no error: the usage shows empty.
    billing->script(BillingRepository::kUsageSummaryPath.toString(), FakeResponse::error(500));
    ASSERT_TRUE(openLoaded(CheckoutKind::recordingPack));
    ASSERT_TRUE(waitUntil([&] { return checkout() && !container->read(usageSummaryProvider).isLoading(); }));
    settle();
    // The same text as for a quota of zero, so a failed usage load does not keep the user from
    // buying.
    EXPECT_EQ(checkout()->usageCard()->valueText()->text(), u"0 / 0h"_s);
    closeAndWait();
    // Cleared so that in the rows below the offer list is what fails.
    billing->clearScript(BillingRepository::kUsageSummaryPath.toString());

    const struct {
        CheckoutKind kind;
        QString path;
        QString message;
    } rows[] = {
        {CheckoutKind::recordingPack, kAddons, s.m16RecordingPackLoadFailed()},
        {CheckoutKind::creditsTopup, kPackages, s.m16CreditsLoadFailed()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.message.toStdString());
        billing->script(row.path, FakeResponse::error(500));
        // The first part of the test has already loaded add-ons, and a kept list would hide the
        // scripted failure.
        container->invalidate(recordingAddonsProvider);
        container->invalidate(pointsPackagesProvider);
        open(row.kind);
        // openLoaded() would also accept a dialog with offers, so the row waits for the error
        // itself.
        ASSERT_TRUE(waitUntil([&] { return error() != nullptr; }));
        EXPECT_EQ(error()->messageText()->text(), row.message);
        // The panel keeps the dialog's title as its accessible name even when there is nothing but
        // an error to show.
        EXPECT_EQ(checkoutBody()->panel()->accessibleName(),
                  row.kind == CheckoutKind::recordingPack ? s.m16RecordingPackTitle() : s.m16CreditsTitle());
        EXPECT_FALSE(closed);
        // Must come before the press, or the reload would meet the same failure again.
        billing->clearScript(row.path);
        press(error()->reloadButton());
        ASSERT_TRUE(waitUntil([&] { return checkout() != nullptr; }));
        EXPECT_FALSE(checkout()->tiles().isEmpty());
        closeAndWait();
    }
}

TEST_F(BillingCheckoutDialogsTest, NoOffersSayWhereToBuyAndPayNothing)
{
    // The catalogue is not empty: it holds a cloud add-on with a price of 299. The recording
    // checkout drops it for its type, so the empty state depends on what is left after filtering.
    billing->data().addons = {{u"addons"_s,
                               QJsonArray {QJsonObject {{u"skuCode"_s, u"CLOUD_ADDON_50G"_s},
                                                        {u"addonType"_s, u"CLOUD_STORAGE"_s},
                                                        {u"purchaseOptions"_s, QJsonArray {stripeOption(299)}}}}}};
    ASSERT_TRUE(openLoaded(CheckoutKind::recordingPack));
    EXPECT_TRUE(checkout()->tiles().isEmpty());
    auto *none = checkout()->findChild<NolkText *>(u"checkout-no-offers"_s);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->text(), S::current().m16NoOffersOverseas());
    // With no offer chosen the total is a dash, so it cannot be taken for a price of zero.
    EXPECT_EQ(checkout()->totalText()->text(), u"—"_s);
    EXPECT_FALSE(checkout()->payButton()->isInteractive());
}

TEST_F(BillingCheckoutDialogsTest, TheKeyboardReachesEveryTileAndThePayButton)
{
    billing->data().addons
        = {{u"addons"_s,
            QJsonArray {addonJson(u"RECORDING_ADDON_10H"_s, 36000), addonJson(u"RECORDING_ADDON_30H"_s, 108000),
                        addonJson(u"RECORDING_ADDON_MAX_100H"_s, 360000, false)}}};
    ASSERT_TRUE(openLoaded(CheckoutKind::recordingPack));
    // Qt gives keyboard focus to widgets of the active window, so without this focusWidget() could
    // stay null.
    window->activateWindow();
    settle();
    // Includes the ineligible 100-hour tile: it cannot be picked, but tabbing still has to reach
    // it.
    QList<QWidget *> wanted;
    for (CheckoutOfferTile *t : checkout()->tiles())
        wanted.append(t);
    wanted.append(checkout()->payButton());
    wanted.append(checkout()->panel()->closeButton());
    checkout()->panel()->closeButton()->setFocus(Qt::TabFocusReason);
    QList<QWidget *> reached;
    // Five widgets are wanted, and twelve steps leave room for others in the tab order. The fixed
    // count also ends the loop if focus gets stuck.
    for (int i = 0; i < 12; ++i) {
        QWidget *at = QApplication::focusWidget();
        // Tabbing wraps around, so the same widget can come up again.
        if (at && !reached.contains(at))
            reached.append(at);
        QTest::keyClick(at ? at : window.get(), Qt::Key_Tab);
    }
    for (QWidget *w : wanted)
        EXPECT_TRUE(reached.contains(w)) << w->objectName().toStdString();
    // Space on a tile picks it, in place: the keyboard stays on it.
    CheckoutOfferTile *second = tile(u"RECORDING_ADDON_30H"_s);
    second->setFocus(Qt::TabFocusReason);
    QTest::keyClick(second, Qt::Key_Space);
    EXPECT_EQ(selectedTiles(), QStringList {u"RECORDING_ADDON_30H"_s});
    // Comparing the pointer shows that the pick did not replace the tile, which would have dropped
    // the focus.
    EXPECT_EQ(QApplication::focusWidget(), second);
    EXPECT_EQ(a11y(checkout()->payButton())->text(QAccessible::Name), S::current().m16ConfirmPay());
}

} // namespace
} // namespace nolk::test
