/*
 * Follows single purchases from the checkout request through the poll dialog to their outcome, and
 * covers the purchase gate, the plan change confirmation and the result dialogs as well. Each test
 * scripts the session answer and the order answers, starts the purchase and then steps the poll
 * with the fake clock. The first order request goes out at once and later ones need a step each,
 * so the number of requests is one more than the number of steps. Besides the outcome, the tests
 * check what must not remain or happen: open dialogs, further requests, a purchase still marked as
 * running.
 */
#include "tests/unit/billing/billing_purchase_fixture.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// The action is given in lower case with blanks around it, so the test also shows that it is
// trimmed and compared without regard to case. A scheduled change has nothing to pay: no dialog
// opens and no order is polled.
TEST_F(BillingPurchaseTest, AScheduledChangeEndsAtOnceWithoutADialog)
{
    billing->script(kCheckout, session(u" scheduled "_s, u"N-1"_s));
    buy();
    ASSERT_TRUE(finished());
    EXPECT_EQ(*outcome, SubscriptionPaymentOutcome::scheduled);
    EXPECT_TRUE(NolkDialogRoute::openRoutes().isEmpty());
    EXPECT_EQ(polls(), 0);
    EXPECT_FALSE(subscriptionPaymentInProgress());
    // The events reach the host asynchronously, so their number is waited for before their order
    // is compared.
    ASSERT_TRUE(waitUntil([&] { return tracked().size() == 2; }));
    EXPECT_EQ(tracked(), (QStringList {u"subscription_action_started"_s, u"subscription_action"_s}));
    // The delayed refresh: a second later the holders reload.
    const int statusReads = requestsTo(BillingRepository::kSubscriptionStatusPath);
    clock->clock().advance(1s);
    ASSERT_TRUE(waitUntil([&] { return requestsTo(BillingRepository::kSubscriptionStatusPath) > statusReads; }));
}

// Uses the demo's hosted checkout. A pending order, a server error and a refused envelope must
// each keep the poll going, and the fourth answer ends it.
TEST_F(BillingPurchaseTest, TheHostedCheckoutOpensAndPollsThroughErrorsUntilPaid)
{
    gateway.routeSequence("GET", kDetail,
                          {kPending, FakeResponse::error(500), FakeResponse::envelope(QJsonValue::Null, u"BUSY"_s),
                           order({{u"paymentStatus"_s, u"PAID"_s}, {u"nextAction"_s, u"RETRY_PAY"_s}})});
    // The blanks around the plan code are there to be trimmed; the request checked below carries
    // the bare code.
    buy(u"  PRO_MONTHLY "_s, u"OFFER-PRO"_s);
    ASSERT_TRUE(waitUntil([&] { return body() != nullptr; }));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().path(), u"/pay/checkout"_s);
    EXPECT_EQ(gateway.requestsTo(kCheckout).last().json().object().value(u"skuCode"_s), u"PRO_MONTHLY"_s);
    EXPECT_EQ(keyedText(u"stripe-checkout-title"_s)->text(), S::current().m16StripeCheckoutTitle());
    EXPECT_TRUE(body()->semantics().liveRegion);
    EXPECT_TRUE(body()->semantics().busy);
    EXPECT_TRUE(subscriptionPaymentInProgress());
    // Three steps for four answers, as the first request needs no step.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(nextPoll()) << i;
    ASSERT_TRUE(finished());
    EXPECT_EQ(*outcome, SubscriptionPaymentOutcome::paid) << "paid wins over a retry in the same answer";
    EXPECT_EQ(polls(), 4);
    EXPECT_TRUE(waitUntil([&] { return NolkDialogRoute::openRoutes().isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return tracked().size() == 2; }));
    // Reads the last call made to the host, which is the closing event because the wait above has
    // seen both.
    const QVariantMap properties = analyticsHost->calls().back().arguments.toMap().value(u"properties"_s).toMap();
    EXPECT_EQ(properties.value(u"outcome"_s), u"paid"_s);
}

// Runs one purchase per row with a pending answer first and the row's answer second. The rows also
// fix which field wins: a granted entitlement counts as paid although the payment says FAILED, and
// a failed fulfilment or a request to pay again ends a payment that is still PENDING. The status
// is read regardless of case, as the row with "success" shows.
TEST_F(BillingPurchaseTest, EachEndOfTheOrderTable)
{
    const struct {
        const char *what;
        QJsonObject answer;
        bool paid;
    } ends[] = {
        {"fulfilled", {{u"fulfillmentStatus"_s, u"SUCCESS"_s}}, true},
        {"entitlement granted", {{u"paymentStatus"_s, u"FAILED"_s}, {u"entitlementGranted"_s, true}}, true},
        {"success", {{u"paymentStatus"_s, u"success"_s}}, true},
        {"failed", {{u"paymentStatus"_s, u"FAILED"_s}}, false},
        {"expired", {{u"orderStatus"_s, u"EXPIRED"_s}}, false},
        {"closed", {{u"status"_s, u"CLOSED"_s}}, false},
        {"fulfilment failed", {{u"paymentStatus"_s, u"PENDING"_s}, {u"fulfillmentStatus"_s, u"FAILED"_s}}, false},
        {"pay again", {{u"paymentStatus"_s, u"PENDING"_s}, {u"nextAction"_s, u"RETRY_PAY"_s}}, false},
    };
    for (const auto &end : ends) {
        SCOPED_TRACE(end.what);
        billing->script(kCheckout, session(u"IN_PLACE"_s, u"N-IP"_s));
        // Starting with a pending answer holds the dialog in its polling state long enough to
        // check the title there.
        gateway.routeSequence("GET", kDetail, {kPending, order(end.answer)});
        buy();
        ASSERT_TRUE(waitUntil([&] { return body() != nullptr; }));
        EXPECT_EQ(keyedText(u"stripe-checkout-title"_s)->text(), S::current().m16StripeSyncTitle());
        EXPECT_TRUE(opened.isEmpty()) << "an in-place charge needs no page";
        ASSERT_TRUE(nextPoll());
        if (end.paid) {
            ASSERT_TRUE(finished());
            EXPECT_EQ(*outcome, SubscriptionPaymentOutcome::paid);
            // A paid order closes the dialog by itself, so there is nothing to press.
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return body() && body()->status() == StripeCheckoutBody::Status::failed; }));
        EXPECT_EQ(keyedText(u"stripe-checkout-title"_s)->text(), S::current().m16StripeCheckoutFailedTitle());
        EXPECT_TRUE(body()->retryButton()->isVisible());
        EXPECT_FALSE(outcome) << "the dialog stays for a retry";
        EXPECT_FALSE(body()->endButton()->isVisible());
        // A failed order leaves the dialog open, and the purchase has no outcome until the user
        // closes it here.
        press(topRoute()->findChild<NolkDesktopDialogPanel *>()->closeButton());
        ASSERT_TRUE(finished());
        EXPECT_EQ(*outcome, SubscriptionPaymentOutcome::failed);
        // Lets the closed dialog go away before the next row looks for a new one.
        settle();
    }
}

// The rows fall into two groups. If the answer gives nothing to pay with, because of an unknown
// action, a missing address or order, or a failed request, the toast says that payment is
// unavailable. If there is an address but it cannot be opened, because it is not https or the
// browser declines, the toast says that opening failed.
TEST_F(BillingPurchaseTest, AnswersThatCannotBePaidEndWithAToast)
{
    const S s = S::current();
    const struct {
        const char *what;
        FakeResponse answer;
        bool browser;
        QString toast;
    } cases[] = {
        {"an unknown action", session(u"WAIT"_s, u"N-1"_s), true, s.m16PayUnavailable()},
        {"a checkout without an address", session(u"OPEN_CHECKOUT"_s, u"N-1"_s, u""_s), true, s.m16PayUnavailable()},
        {"an in-place charge without an order", session(u"IN_PLACE"_s, u"  "_s), true, s.m16PayUnavailable()},
        {"a refused session", FakeResponse::envelope(QJsonValue::Null, u"SKU_OFF"_s), true, s.m16PayUnavailable()},
        {"a failed request", FakeResponse::error(502), true, s.m16PayUnavailable()},
        {"a plain-text address", session(u"OPEN_CHECKOUT"_s, u"N-1"_s, u"http://pay.example.com/c"_s), true,
         s.m16StripeCheckoutOpenFailed()},
        {"another scheme", session(u"OPEN_CHECKOUT"_s, u"N-1"_s, u"file:///etc/passwd"_s), true,
         s.m16StripeCheckoutOpenFailed()},
        {"no browser", session(u"OPEN_CHECKOUT"_s, u"N-1"_s, u"https://pay.example.com/c"_s), false,
         s.m16StripeCheckoutOpenFailed()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Many rows expect the same text, so a toast left from the row before would satisfy the
        // check by itself.
        dismissAllNolkToasts();
        opened.clear();
        browserOpens = c.browser;
        billing->script(kCheckout, c.answer);
        buy();
        ASSERT_TRUE(finished());
        EXPECT_EQ(*outcome, SubscriptionPaymentOutcome::failed);
        EXPECT_TRUE(NolkDialogRoute::openRoutes().isEmpty());
        EXPECT_TRUE(waitUntil([&] { return toastSays(c.toast); }));
        EXPECT_FALSE(subscriptionPaymentInProgress()) << "cleared on every way out";
    }
    // The address is on the list although opening it failed, because the faked browser notes it
    // before it answers.
    EXPECT_TRUE(opened.size() == 1 && opened.first().host() == u"pay.example.com")
        << "only the https address was tried";
    EXPECT_EQ(polls(), 0);
}

// Two purchases that must stop early: one with a plan code that is blank after trimming, and one
// whose view disappears while the session request is under way.
TEST_F(BillingPurchaseTest, AnEmptySkuAndAGoneViewSendNothing)
{
    buy(u"   "_s);
    ASSERT_TRUE(finished());
    EXPECT_EQ(*outcome, SubscriptionPaymentOutcome::failed);
    EXPECT_EQ(gateway.requestsTo(kCheckout).size(), 0);

    // Removes what the first purchase may have shown, so that the check for no toasts at the end
    // speaks of the second alone.
    dismissAllNolkToasts();
    auto *view = new QWidget(window.get());
    // The delay leaves the request unanswered when the view is deleted. The answer itself is a
    // good one with an address, so nothing but the missing view can keep the browser and the
    // dialog from opening.
    billing->script(kCheckout, session(u"OPEN_CHECKOUT"_s, u"N-1"_s, u"https://pay.example.com/c"_s).withDelay(50ms));
    // Needed because spawnPurchase, unlike buy, does not clear the last outcome.
    outcome.reset();
    spawnPurchase(startSubscriptionPayment(view, container.get(), u"PRO_MONTHLY"_s));
    // By now the purchase has already started and is waiting, since a task runs up to its first
    // suspension when it is created.
    delete view;
    ASSERT_TRUE(finished());
    EXPECT_EQ(*outcome, SubscriptionPaymentOutcome::failed);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(NolkDialogRoute::openRoutes().isEmpty());
    EXPECT_TRUE(nolkToastsOnScreen().isEmpty());
}

// Starts a second purchase while the first one is polling and checks that it leaves no trace: no
// request, no event, no further dialog.
TEST_F(BillingPurchaseTest, OnePurchaseAtATime)
{
    buy();
    ASSERT_TRUE(waitUntil([&] { return body() != nullptr; }));
    const int sessions = int(gateway.requestsTo(kCheckout).size());
    const qsizetype events = tracked().size();
    std::optional<SubscriptionPaymentOutcome> second;
    collect(startSubscriptionPayment(window.get(), container.get(), u"MAX_MONTHLY"_s), &second);
    // Checked without a wait: the refusal has to come before the second task suspends for the
    // first time.
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, SubscriptionPaymentOutcome::failed) << "at once";
    settle();
    EXPECT_EQ(gateway.requestsTo(kCheckout).size(), sessions);
    EXPECT_EQ(tracked().size(), events);
    EXPECT_EQ(NolkDialogRoute::openRoutes().size(), 1);
}

// Escape and a click outside the panel must leave the payment running; the close control alone
// ends it here, and the poll must stop with it.
TEST_F(BillingPurchaseTest, ThePollDialogRefusesEscapeAndTheBarrierAndEndsOnItsClose)
{
    buy();
    ASSERT_TRUE(waitUntil([&] { return body() != nullptr; }));
    NolkDialogRoute *route = topRoute();
    EXPECT_FALSE(route->barrierDismissible());
    QTest::keyClick(route, Qt::Key_Escape);
    // A point in the corner of the route, which lies on the barrier and not on the panel.
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
    settle();
    EXPECT_EQ(NolkDialogRoute::openRoutes().size(), 1);
    EXPECT_FALSE(outcome);
    // The end button and the close control are named and take the keyboard.
    NolkButton *end = body()->endButton();
    EXPECT_EQ(end->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(end->semantics().label, S::current().m16StripeCheckoutEnd());
    // One full round first, so that the dialog is closed while the poll is in its routine and not
    // before the first answer.
    ASSERT_TRUE(nextPoll());
    press(route->findChild<NolkDesktopDialogPanel *>()->closeButton());
    ASSERT_TRUE(finished());
    EXPECT_EQ(*outcome, SubscriptionPaymentOutcome::failed);
    const int asked = polls();
    // Several poll pauses long, so a poll that went on after the close would show up as further
    // requests.
    clock->clock().advance(10s);
    settle();
    EXPECT_EQ(polls(), asked) << "the poll ends with its dialog";
    ASSERT_TRUE(waitUntil([&] { return tracked().size() == 2; }));
    EXPECT_EQ(tracked().last(), u"subscription_action_failed"_s);
}

// Ends the poll by its number of requests, with answers that take no time on the fake clock.
TEST_F(BillingPurchaseTest, SixHundredPendingAnswersEndInTheFailedView)
{
    gateway.route("GET", kDetail, kPending);
    billing->script(kCheckout, session(u"IN_PLACE"_s, u"N-LONG"_s));
    buy();
    ASSERT_TRUE(waitUntil([&] { return body() != nullptr; }));
    // Counts from 1 because the first request went out without a step. With 600 polls that makes
    // 599 pauses of 1.5 seconds, or 898.5 seconds, just short of the fifteen minutes that end the
    // next test, so here the count decides.
    for (int i = 1; i < StripeCheckoutBody::kMaxPolls; ++i)
        ASSERT_TRUE(nextPoll()) << i;
    ASSERT_TRUE(waitUntil([&] { return body()->status() == StripeCheckoutBody::Status::failed; }));
    EXPECT_EQ(polls(), StripeCheckoutBody::kMaxPolls);
}

// Ends the poll by time long before the number of requests could do it.
TEST_F(BillingPurchaseTest, SlowAnswersStopAtFifteenMinutes)
{
    gateway.route("GET", kDetail, kPending);
    billing->script(kCheckout, session(u"IN_PLACE"_s, u"N-SLOW"_s));
    buy();
    // In the loop below, a step fails when the last answer has ended the poll, since no pause is
    // running then; the failed status is accepted in its place. The bound of 100 requests keeps
    // the loop finite if the time limit does not take effect.
    ASSERT_TRUE(waitUntil([&] { return body() != nullptr; }));
    // Each answer as if it had taken 28.5 s: 30 s a round.
    while (body()->status() == StripeCheckoutBody::Status::polling && polls() < 100)
        ASSERT_TRUE(nextPoll(28500ms) || body()->status() == StripeCheckoutBody::Status::failed);
    EXPECT_EQ(body()->status(), StripeCheckoutBody::Status::failed);
    // One request at the start and then one per 30-second round: 900 divided by 30 is 30, plus the
    // first makes 31.
    EXPECT_EQ(polls(), 31) << "the first at once, then 15 minutes of 30-second rounds";
}

// A retry asks for a new session with the same plan but without the offer. The expired answer ends
// the first attempt at once, and the remaining two belong to the retry.
TEST_F(BillingPurchaseTest, ARetryPaysWithANewSessionWithoutTheOffer)
{
    billing->script(kCheckout, session(u"IN_PLACE"_s, u"N-OLD"_s));
    gateway.routeSequence(
        "GET", kDetail,
        {order({{u"paymentStatus"_s, u"EXPIRED"_s}}), kPending, order({{u"paymentStatus"_s, u"PAID"_s}})});
    buy(u"PRO_MONTHLY"_s, u"OFFER-PRO"_s);
    ASSERT_TRUE(waitUntil([&] { return body() && body()->status() == StripeCheckoutBody::Status::failed; }));
    EXPECT_EQ(gateway.requestsTo(kCheckout).first().json().object().value(u"offerId"_s), u"OFFER-PRO"_s);
    // The new session names no order: the old one is polled.
    billing->script(kCheckout, session(u"OPEN_CHECKOUT"_s, u""_s, u"https://pay.example.com/again"_s));
    press(body()->retryButton());
    // The second request is the first poll of the retry, which again goes out without a step of
    // the clock.
    ASSERT_TRUE(waitUntil([&] { return polls() == 2; }));
    const QJsonObject retried = gateway.requestsTo(kCheckout).last().json().object();
    EXPECT_FALSE(retried.contains(u"offerId"_s));
    EXPECT_EQ(retried.value(u"skuCode"_s), u"PRO_MONTHLY"_s);
    EXPECT_EQ(gateway.requestsTo(kDetail).last().query.queryItemValue(u"orderNo"_s), u"N-OLD"_s);
    // The dialog takes over the kind of the new session: it began as an in-place charge and is now
    // a hosted checkout, with the title to match.
    EXPECT_FALSE(body()->inPlace());
    EXPECT_EQ(keyedText(u"stripe-checkout-title"_s)->text(), S::current().m16StripeCheckoutTitle());
    // The retry's first answer was pending, so one step is needed to fetch the paid one.
    ASSERT_TRUE(nextPoll());
    ASSERT_TRUE(finished());
    EXPECT_EQ(*outcome, SubscriptionPaymentOutcome::paid);
}

// Three retries in one dialog, each with a different session answer: refused, a new order, and
// scheduled. The first two end in the failed view again, from where the next retry starts.
TEST_F(BillingPurchaseTest, ARetryFollowsItsNewSession)
{
    billing->script(kCheckout, session(u"IN_PLACE"_s, u"N-1"_s));
    // A fixed answer for all order requests, so whichever order is polled fails on its first
    // request.
    gateway.route("GET", kDetail, order({{u"paymentStatus"_s, u"CLOSED"_s}}));
    buy();
    ASSERT_TRUE(waitUntil([&] { return body() && body()->status() == StripeCheckoutBody::Status::failed; }));
    // A refused retry goes back to the failed view with a toast.
    billing->script(kCheckout, FakeResponse::envelope(QJsonValue::Null, u"SKU_OFF"_s));
    press(body()->retryButton());
    // The status alone would say little, as the dialog was already in the failed view before the
    // press; the retry has to be over as well.
    ASSERT_TRUE(
        waitUntil([&] { return !body()->retrying() && body()->status() == StripeCheckoutBody::Status::failed; }));
    EXPECT_TRUE(waitUntil([&] { return toastSays(S::current().m16PayUnavailable()); }));
    // A new in-place order is polled under its own number.
    billing->script(kCheckout, session(u"IN_PLACE"_s, u"N-2"_s));
    press(body()->retryButton());
    ASSERT_TRUE(
        waitUntil([&] { return gateway.requestsTo(kDetail).last().query.queryItemValue(u"orderNo"_s) == u"N-2"; }));
    ASSERT_TRUE(waitUntil([&] { return body()->status() == StripeCheckoutBody::Status::failed; }));
    // A retry answered scheduled closes the dialog with it.
    billing->script(kCheckout, session(u"SCHEDULED"_s, u"N-3"_s));
    press(body()->retryButton());
    // A scheduled answer ends the purchase without another poll, even though it arrives in the
    // middle of a retry.
    ASSERT_TRUE(finished());
    EXPECT_EQ(*outcome, SubscriptionPaymentOutcome::scheduled);
}

// Takes away the right to purchase and checks that the gate answers no however its dialog is
// closed. A status that could not be loaded must not block anyone, so there the answer is yes.
TEST_F(BillingPurchaseTest, TheGateAnswersFromThePurchaseRight)
{
    EXPECT_TRUE(readSubscriptionAllowsPurchaseOnPlatform(container.get()));
    billing->data().subscriptionStatus.insert(u"canPurchase"_s, false);
    // The stored answer reaches the holder just through a reload; until then the gate would go on
    // answering from the old status.
    ASSERT_TRUE(test::waitFor(container->notifier(subscriptionStatusProvider)->refreshSilently()));
    EXPECT_FALSE(readSubscriptionAllowsPurchaseOnPlatform(container.get()));
    // The button, the close control and a click on the barrier. The button merely acknowledges the
    // message, so it leads to the same no as the other two.
    const std::function<void(NolkDialogRoute *)> closers[] = {
        [](NolkDialogRoute *route) { press(route->findChild<NolkDesktopDialogPanel *>()->primaryButton()); },
        [](NolkDialogRoute *route) { press(route->findChild<NolkDesktopDialogPanel *>()->closeButton()); },
        [](NolkDialogRoute *route) { QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3)); },
    };
    for (const auto &close : closers) {
        std::optional<bool> allowed;
        collect(ensureSubscriptionPurchaseAllowed(window.get(), container.get()), &allowed);
        ASSERT_TRUE(waitUntil([&] { return topRoute() != nullptr; }));
        EXPECT_EQ(NolkDialogRoute::openRoutes().size(), 1) << "once per attempt";
        NolkDesktopDialogPanel *panel = topRoute()->findChild<NolkDesktopDialogPanel *>();
        EXPECT_EQ(panel->accessibleName(), S::current().m16CannotChangeSubscriptionTitle());
        EXPECT_EQ(panel->primaryButton()->semantics().label, S::current().m16CannotChangeSubscriptionConfirm());
        // Still without an answer while the dialog is open, so the caller is really held back
        // until it closes.
        EXPECT_FALSE(allowed);
        close(topRoute());
        ASSERT_TRUE(waitUntil([&] { return allowed.has_value(); }));
        EXPECT_FALSE(*allowed);
    }
    // A failed status load answers yes without a dialog.
    billing->script(BillingRepository::kSubscriptionStatusPath.toString(), FakeResponse::error(500));
    container->invalidate(subscriptionStatusProvider);
    loaded(subscriptionStatusProvider);
    // If the wait runs out, the missing value counts as no and the check fails.
    EXPECT_TRUE(test::waitFor(ensureSubscriptionPurchaseAllowed(window.get(), container.get())).value_or(false));
    EXPECT_TRUE(NolkDialogRoute::openRoutes().isEmpty());
}

// Combines two kinds of change with four ways to answer, so eight dialogs open one after another.
// Nothing but the confirm button gives true.
TEST_F(BillingPurchaseTest, ThePlanChangeConfirmationTable)
{
    const S s = S::current();
    const struct {
        PlanChangeConfirmKind kind;
        QString plan;
        QString title, message;
    } texts[] = {
        {PlanChangeConfirmKind::upgrade, u"Max"_s, s.m16PlanChangeConfirmTitle(s.m16PlanChangeUpgradeAction(u"Max"_s)),
         s.m16PlanChangeUpgradeMessage()},
        {PlanChangeConfirmKind::downgrade, u"Plus"_s,
         s.m16PlanChangeConfirmTitle(s.m16PlanChangeDowngradeAction(u"Plus"_s)), s.m16PlanChangeDowngradeMessage()},
    };
    // The first two entries are object names of buttons and are looked up as such; "close" and
    // "barrier" are words that the branches below handle.
    const std::pair<const char *, bool> answers[]
        = {{"plan-change-confirm", true}, {"plan-change-cancel", false}, {"close", false}, {"barrier", false}};
    for (const auto &t : texts) {
        for (const auto &[how, expected] : answers) {
            SCOPED_TRACE(t.plan.toStdString() + ' ' + how);
            std::optional<bool> confirmed;
            collect(showPlanChangeConfirmDialog(window.get(), t.kind, t.plan), &confirmed);
            ASSERT_TRUE(waitUntil([&] { return keyedText(u"plan-change-confirm-title"_s) != nullptr; }));
            NolkDialogRoute *route = topRoute();
            EXPECT_EQ(keyedText(u"plan-change-confirm-title"_s)->text(), t.title);
            EXPECT_EQ(keyedText(u"plan-change-confirm-message"_s)->text(), t.message);
            NolkDesktopDialogPanel *panel = route->findChild<NolkDesktopDialogPanel *>();
            EXPECT_EQ(panel->height(), 280);
            const QString key = QString::fromLatin1(how);
            if (key == u"close")
                press(panel->closeButton());
            else if (key == u"barrier")
                QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
            else
                press(route->findChild<NolkButton *>(key));
            ASSERT_TRUE(waitUntil([&] { return confirmed.has_value(); }));
            EXPECT_EQ(*confirmed, expected);
            // The next round searches by the same object names, so the old dialog has to be gone
            // or its texts would be read instead.
            ASSERT_TRUE(waitUntil([&] { return NolkDialogRoute::openRoutes().isEmpty(); }));
        }
    }
}

// Opens the success dialog with full details, then with none, and last the dialog for a scheduled
// change. Each task ends when its dialog has been closed by a button.
TEST_F(BillingPurchaseTest, TheResultDialogs)
{
    const S s = S::current();
    bool done = false;
    collect(showSubscriptionSuccessDialog(window.get(), container.get(), {u"More hours"_s, u"Every model"_s},
                                          1709629200000, u"Pro"_s),
            &done);
    ASSERT_TRUE(waitUntil([&] { return keyedText(u"subscription-result-title"_s) != nullptr; }));
    EXPECT_EQ(keyedText(u"subscription-result-title"_s)->text(), s.m16SubscriptionSuccessTitle(u"Pro"_s));
    ASSERT_TRUE(keyedText(u"subscription-result-line"_s));
    // The instant is 09:00 UTC on 5 March 2024, which is still the 4th in zones far enough to the
    // west. Leaving out the last digit lets the test pass in either case.
    EXPECT_TRUE(keyedText(u"subscription-result-line"_s)->text().contains(u"2024-03-0"_s));
    EXPECT_TRUE(topRoute()->findChild<QWidget *>(u"subscription-result-benefits"_s));
    press(topRoute()->findChild<NolkButton *>(u"subscription-success-billing"_s));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The billing button leaves a request for the settings page to open on the subscription usage
    // entry.
    EXPECT_EQ(container->read(pendingSettingsMenuKeyProvider), AccountMenuKey::subscriptionUsage);

    // Cleared so that the check after the second dialog shows that the start button leaves no such
    // request.
    container->notifier(pendingSettingsMenuKeyProvider)->setState(std::nullopt);
    done = false;
    // A time of zero means that there is no renewal date, not a day in 1970, and the empty list
    // stands for no benefits. The dialog drops both parts instead of showing them empty.
    collect(showSubscriptionSuccessDialog(window.get(), container.get(), {}, 0, u"Plus"_s), &done);
    ASSERT_TRUE(waitUntil([&] { return keyedText(u"subscription-result-title"_s) != nullptr; }));
    EXPECT_FALSE(keyedText(u"subscription-result-line"_s)) << "no renewal without a date";
    EXPECT_FALSE(topRoute()->findChild<QWidget *>(u"subscription-result-benefits"_s)) << "no card without benefits";
    press(topRoute()->findChild<NolkButton *>(u"subscription-success-start"_s));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(container->read(pendingSettingsMenuKeyProvider), std::nullopt);

    done = false;
    collect(showSubscriptionScheduledDialog(window.get(), {u"More hours"_s}, u"Pro"_s, u"Plus"_s), &done);
    ASSERT_TRUE(waitUntil([&] { return keyedText(u"subscription-result-title"_s) != nullptr; }));
    // The title takes the second plan name passed in and the message the first, so swapped
    // arguments would show up here.
    EXPECT_EQ(keyedText(u"subscription-result-title"_s)->text(), s.m16SubscriptionScheduledTitle(u"Plus"_s));
    EXPECT_EQ(keyedText(u"subscription-result-line"_s)->text(), s.m16SubscriptionScheduledMessage(u"Pro"_s));
    NolkButton *proceed = topRoute()->findChild<NolkButton *>(u"subscription-scheduled-continue"_s);
    ASSERT_TRUE(proceed);
    EXPECT_EQ(proceed->semantics().label, s.m16SubscriptionScheduledContinue());
    press(proceed);
    ASSERT_TRUE(waitUntil([&] { return done; }));
}

} // namespace
} // namespace nolk::test
