/*
 * Runs the billing repository, and the state holders built on it, against a fake gateway and
 * checks both what comes back and what was sent. Repository calls are coroutines that waitFor runs
 * to their end; holders are read through loaded(), which gives a value or an error. The demo data
 * answers by default, and a test changes an answer either by editing billing->data() or by
 * scripting one path with a canned response. A loaded holder keeps its value, so a changed answer
 * shows there after an invalidation, a refresh, or a change of user, environment or filter.
 */
#include "app/common/environment/app_constant.h"
#include "app/common/environment/nolk_dev_tools_unlock.h"
#include "app/providers/app_state_seams.h"
#include "app/providers/auth_state_provider.h"
#include "app/providers/settings/billing_providers.h"
#include "app/services/billing/billing_repository.h"
#include "tests/support/fake_gateway/settings/fake_gateway_billing.h"
#include "tests/unit/app_state/app_state_holders_test_support.h"

#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// A signed-in user whose billing endpoints serve the demo data set.
class BillingStateTest : public AppStateHoldersTest {
protected:
    void SetUp() override
    {
        // The base comes first, because the billing service is installed into the gateway that the
        // set-up has made ready.
        AppStateHoldersTest::SetUp();
        billing = FakeBillingService::install(gateway, fakeBillingDemoData());
    }

    // Runs the call to its end and unwraps the value. A missing answer or an error is recorded as
    // a test failure, but the test goes on with a default T, so later checks in the same test
    // still report.
    template<typename T>
    T succeeded(QCoro::Task<BillingResult<T>> task)
    {
        const std::optional<BillingResult<T>> result = test::waitFor(std::move(task));
        // gtest evaluates the streamed message when the check has failed, so error() is not read
        // from a success; with no answer at all the message stays empty.
        EXPECT_TRUE(result && result->isSuccess())
            << (result ? describeBillingError(result->error()).toStdString() : "");
        return result && result->isSuccess() ? result->value() : T {};
    }
    // The counterpart of succeeded() for calls that must be refused: it hands the error back so
    // that the test can look at its kind and code. A call that never answers counts as a failure
    // too and gives a default error.
    template<typename T>
    BillingError failed(QCoro::Task<BillingResult<T>> task)
    {
        const std::optional<BillingResult<T>> result = test::waitFor(std::move(task));
        EXPECT_TRUE(result && !result->isSuccess());
        return result ? result->error() : BillingError {};
    }
    // Gives an empty record when the path was never asked, so the comparison that follows fails
    // instead of last() being read from an empty list. Read it right after the call under test,
    // since the next request to the same path takes its place.
    RecordedRequest lastRequestTo(QStringView path) const
    {
        const QList<RecordedRequest> requests = gateway.requestsTo(path.toString());
        return requests.isEmpty() ? RecordedRequest {} : requests.last();
    }

    const BillingRepository repository {};
    // Kept by the fixture so that a test can change the data or script a path between two calls.
    std::shared_ptr<FakeBillingService> billing;
};

TEST_F(BillingStateTest, EveryReadingOperationParsesItsAnswer)
{
    EXPECT_EQ(succeeded(repository.fetchSubscriptionStatus()).planCode, BillingPlanCode::plus);

    const BillingPlansCatalog plans = succeeded(repository.fetchPlansList());
    // Asserted rather than expected, because the price lookup below dereferences the plan, its
    // variant and its payment option in one chain.
    ASSERT_EQ(plans.plans.size(), 4);
    EXPECT_EQ(plans.availableCycles(),
              (QList<BillingCycle> {BillingCycle::monthly, BillingCycle::quarterly, BillingCycle::yearly}));
    // The amount is in minor units: 47988 is the $479.88 that the plan card shows for Max yearly.
    EXPECT_EQ(plans.planOf(BillingPlanCode::max)
                  ->variantExactly(BillingCycle::yearly)
                  ->optionForChannels({u"STRIPE"_s})
                  ->amountMinor,
              47988);

    EXPECT_EQ(succeeded(repository.fetchUsageSummary()).modelPoints()->usedAmount, 640);
    EXPECT_EQ(succeeded(repository.fetchPointsSummary()).balance, 1360);

    EXPECT_EQ(succeeded(repository.fetchAddonsList()).addons.first().recordingSeconds(), 36000);
    // The call takes no argument, yet its query names an add-on type, so the repository itself
    // narrows the list to recordings.
    EXPECT_EQ(lastRequestTo(BillingRepository::kAddonsListPath).query.queryItemValue(u"addonType"_s), u"RECORDING"_s);
    EXPECT_EQ(succeeded(repository.fetchPointsPackages()).packages.at(1).points, 5000);

    // With no product type the orders of all types are asked for. The whole query is compared as
    // one string, so a stray productType would fail here; the 17 records fit in the one page of
    // 50.
    const QList<SubscriptionBillingItem> orders = succeeded(repository.fetchBillingOrders(std::nullopt));
    EXPECT_EQ(orders.size(), 17) << "the record without ids is dropped";
    const QUrlQuery query = lastRequestTo(BillingRepository::kOrdersPath).query;
    EXPECT_EQ(query.toString(), u"monthRange=12&pageNo=1&pageSize=50"_s);
    const QList<SubscriptionBillingItem> points = succeeded(repository.fetchBillingOrders(BillingProductType::points));
    EXPECT_EQ(lastRequestTo(BillingRepository::kOrdersPath).query.queryItemValue(u"productType"_s), u"POINTS"_s);
    EXPECT_EQ(points.size(), 6);
    // The count alone could match by chance, so the type of each returned order is checked as
    // well.
    for (const SubscriptionBillingItem &order : points)
        EXPECT_EQ(order.productType, BillingProductType::points) << order.orderId.toStdString();

    const PendingSubscriptionsResult pending = succeeded(repository.fetchPendingSubscriptions());
    EXPECT_EQ(pending.pendingCount, 1);
    EXPECT_EQ(pending.items.first().billingCycle, BillingCycle::yearly);

    // This call gives plain offers and not a result, so it has no error to unwrap and goes to
    // waitFor directly. What it gives on a failure is checked in
    // CashierOffersFallBackOnEveryFailure.
    const std::optional<BillingCashierOffers> offers = test::waitFor(repository.fetchCashierOffers());
    ASSERT_TRUE(offers);
    EXPECT_TRUE(offers->shouldShowCashier());
    EXPECT_EQ(offers->items.first().timelineOf(BillingTrialTimelineType::reminder)->at, 1796515200000);
    EXPECT_EQ(lastRequestTo(BillingRepository::kCashierOffersPath).query.queryItemValue(u"scene"_s), u"FIRST_PAY"_s);

    const UsageRecordsPage records = succeeded(repository.fetchUsageRecords(BillingAbilityCode::modelCallPoints));
    EXPECT_EQ(records.records.size(), 20) << "the first page only";
    // Usage records are paged by pageId with 20 to a page, while the orders above are paged by
    // pageNo with 50.
    EXPECT_EQ(lastRequestTo(BillingRepository::kUsageRecordsPath).query.toString(),
              u"abilityCode=MODEL_CALL_POINTS&pageId=1&pageSize=20"_s);
}

// Follows a payment in order: the checkout session comes first, since its order number is what the
// status is asked for afterwards. The requests are read back from the gateway, because much of
// what matters here is added by the repository and not passed in by the caller.
TEST_F(BillingStateTest, PaymentRequestsCarryTheirBodiesAndUpperCaseMarketHeaders)
{
    const StripeCheckoutSession session
        = succeeded(repository.createStripeCheckoutSession(u"PRO_MONTHLY"_s, u"  OFFER-PRO "_s));
    EXPECT_TRUE(session.shouldOpenCheckout());
    const RecordedRequest checkout = lastRequestTo(BillingRepository::kCheckoutSessionPath);
    const QJsonObject body = checkout.json().object();
    EXPECT_EQ(body.value(u"skuCode"_s), u"PRO_MONTHLY"_s);
    EXPECT_EQ(body.value(u"offerId"_s), u"OFFER-PRO"_s) << "sent trimmed";
    // The return address is parsed and checked in parts, as its host comes from AppConstant and is
    // not a fixed text. Success and cancel are told apart by the status in the query.
    const QUrl success(body.value(u"successUrl"_s).toString());
    EXPECT_EQ(success.scheme(), u"https"_s);
    EXPECT_EQ(success.host(), AppConstant::getFrontendShareHost());
    EXPECT_EQ(success.path(), u"/share/pay/stripe/result"_s);
    EXPECT_EQ(success.query(), u"status=success"_s);
    EXPECT_EQ(QUrl(body.value(u"cancelUrl"_s).toString()).query(), u"status=cancel"_s);
    EXPECT_EQ(checkout.header("X-Environment-Region"), "OVERSEA");
    EXPECT_EQ(checkout.header("x-client-type"), "MACOS");

    // The session is dropped because this step is about the request; succeeded() still records a
    // failed call. Three blanks trim to an empty text, and then the key must be absent, not sent
    // as an empty value.
    static_cast<void>(succeeded(repository.createStripeCheckoutSession(u"PLUS_MONTHLY"_s, u"   "_s)));
    EXPECT_FALSE(lastRequestTo(BillingRepository::kCheckoutSessionPath).json().object().contains(u"offerId"_s))
        << "a blank offer is left out";

    const PaymentOrderStatus order = succeeded(repository.fetchPaymentOrderStatus(session.orderNo));
    EXPECT_EQ(order.paymentStatus, u"PENDING"_s) << "until paid on the gateway's page";
    EXPECT_EQ(lastRequestTo(BillingRepository::kOrderDetailPath).query.queryItemValue(u"orderNo"_s), session.orderNo);

    EXPECT_FALSE(succeeded(repository.createStripeCustomerPortal()).portalUrl.isEmpty());
    const RecordedRequest portal = lastRequestTo(BillingRepository::kCustomerPortalPath);
    EXPECT_EQ(portal.json().object().value(u"returnUrl"_s), BillingRepository::customerPortalReturnUrl());
    EXPECT_EQ(portal.header("X-Environment-Region"), "OVERSEA");

    // value_or turns a wait without an answer into an error, so that case fails the check instead
    // of reading an empty optional.
    EXPECT_TRUE(
        test::waitFor(repository.resendInvoiceEmail(u"a@b.co"_s, u"S-1"_s)).value_or(BillingError {}).isSuccess());
    EXPECT_EQ(lastRequestTo(BillingRepository::kInvoiceResendPath).json().object(),
              (QJsonObject {{u"orderId"_s, u"S-1"_s}, {u"email"_s, u"a@b.co"_s}}));
    // The application is passed on as it stands: the body sent must equal the object given, with
    // nothing added or renamed.
    const QJsonObject application {{u"orderId"_s, u"S-1"_s}, {u"title"_s, u"Acme"_s}};
    EXPECT_TRUE(test::waitFor(repository.submitInvoiceApplication(application)).value_or(BillingError {}).isSuccess());
    EXPECT_EQ(lastRequestTo(BillingRepository::kInvoiceApplyPath).json().object(), application);
}

// A request can be answered with a good HTTP status and still be refused, so the code inside the
// envelope decides between a value and a BillingApiException.
TEST_F(BillingStateTest, RefusedEnvelopesBecomeTheirCodes)
{
    const QString points = BillingRepository::kPointsSummaryPath.toString();
    // A refusal keeps the server's code and message. A missing code or an unreadable body becomes
    // UNKNOWN, and a success whose content is not an object becomes EMPTY, which is why the list
    // case fails although its element holds a balance. Success codes are matched loosely: the
    // number 200 and " ok " in lower case with blanks both pass.
    const struct {
        const char *what;
        FakeResponse response;
        std::optional<BillingApiException> refusal; // none: a success
    } cases[] = {
        {"a refusal", FakeResponse::envelope(QJsonValue::Null, u"QUOTA_LOW"_s, u"no points"_s),
         BillingApiException {u"QUOTA_LOW"_s, u"no points"_s}},
        {"no code", FakeResponse::json(QJsonObject {{u"resMessage"_s, u"odd"_s}}),
         BillingApiException {u"UNKNOWN"_s, u"odd"_s}},
        {"not JSON", FakeResponse::malformedJson(), BillingApiException {u"UNKNOWN"_s, std::nullopt}},
        {"a success without content", FakeResponse::envelope(QJsonValue::Null),
         BillingApiException {u"EMPTY"_s, u"响应内容为空"_s}},
        {"a success with a list", FakeResponse::envelope(QJsonArray {QJsonObject {{u"balance"_s, 1}}}),
         BillingApiException {u"EMPTY"_s, u"响应内容为空"_s}},
        {"200 as a number", FakeResponse::envelope(QJsonObject {{u"balance"_s, 7}}, 200), std::nullopt},
        {"ok in lower case with blanks", FakeResponse::envelope(QJsonObject {{u"balance"_s, 7}}, u" ok "_s),
         std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The same path is scripted anew in each round, so a case meets its own response and not
        // the one before it.
        billing->script(points, c.response);
        const std::optional<BillingResult<PointsSummary>> result = test::waitFor(repository.fetchPointsSummary());
        ASSERT_TRUE(result);
        if (!c.refusal) {
            ASSERT_TRUE(result->isSuccess());
            // The demo's balance is 1360, so 7 shows that the scripted body was parsed.
            EXPECT_EQ(result->value().balance, 7);
            continue;
        }
        ASSERT_FALSE(result->isSuccess());
        // Gives null for an error of another kind, so the pointer is asserted before it is read.
        const BillingApiException *refusal = billingApiExceptionOf(result->error());
        ASSERT_TRUE(refusal);
        EXPECT_EQ(*refusal, *c.refusal);
    }

    // The code is scripted as a literal and compared with the constant, which ties the constant to
    // the text on the wire. The subscription panel has its own words for this refusal.
    billing->script(BillingRepository::kUsageSummaryPath.toString(),
                    FakeResponse::envelope(QJsonValue::Null, u"BILLING_USAGE_UNAVAILABLE"_s, u"later"_s));
    const BillingError usage = failed(repository.fetchUsageSummary());
    ASSERT_TRUE(billingApiExceptionOf(usage));
    EXPECT_EQ(billingApiExceptionOf(usage)->resCode, BillingRepository::kUsageUnavailableCode);

    billing->script(BillingRepository::kInvoiceResendPath.toString(),
                    FakeResponse::envelope(QJsonValue::Null, u"INVOICE_LOCKED"_s, u"sent"_s));
    // The resend has no value to unwrap, so the result is awaited here instead of through
    // failed(). An exception prints as its code, a colon and its message.
    const std::optional<Result<void, BillingError>> resend
        = test::waitFor(repository.resendInvoiceEmail(u"a@b.co"_s, u"S-1"_s));
    ASSERT_TRUE(resend && !resend->isSuccess());
    EXPECT_EQ(billingApiExceptionOf(resend->error())->toString(), u"INVOICE_LOCKED: sent"_s);
}

// Failures below the envelope keep the type the client gave them. Code that handles a BillingError
// must therefore be ready for an ApiHttpError as well as for a refusal.
TEST_F(BillingStateTest, HttpFailuresStayTheClientsErrors)
{
    billing->script(BillingRepository::kPlansListPath.toString(), FakeResponse::error(500, u"down"_s));
    const BillingError status = failed(repository.fetchPlansList());
    EXPECT_EQ(billingApiExceptionOf(status), nullptr) << "a status outside 2xx is not wrapped";
    EXPECT_TRUE(std::holds_alternative<ApiHttpError>(status));
    // The envelope never arrives, because the connection is dropped before the response; a lost
    // connection ends in the same error type as a bad status.
    billing->script(BillingRepository::kPlansListPath.toString(),
                    FakeResponse::envelope(QJsonObject {}).withDrop(FakeDrop::BeforeResponse));
    EXPECT_TRUE(std::holds_alternative<ApiHttpError>(failed(repository.fetchPlansList())));
}

TEST_F(BillingStateTest, CashierOffersFallBackOnEveryFailure)
{
    const QString path = BillingRepository::kCashierOffersPath.toString();
    // One failure of each sort: a refusal code, a bad status, a success without content and a
    // dropped connection. The demo offers do show a cashier, so equality with a default object
    // proves that nothing of them is left over.
    for (const FakeResponse &failure : {FakeResponse::envelope(QJsonValue::Null, u"NOT_ELIGIBLE"_s),
                                        FakeResponse::error(503), FakeResponse::envelope(QJsonValue::Null),
                                        FakeResponse::envelope(QJsonObject {}).withDrop(FakeDrop::BeforeResponse)}) {
        billing->script(path, failure);
        const std::optional<BillingCashierOffers> offers = test::waitFor(repository.fetchCashierOffers());
        ASSERT_TRUE(offers);
        EXPECT_EQ(*offers, BillingCashierOffers {});
        EXPECT_FALSE(offers->shouldShowCashier());
    }
}

TEST_F(BillingStateTest, HoldersLoadTheirResourcesAndCarryTheirErrors)
{
    EXPECT_EQ(loaded(billingPlansProvider).value()->plans.size(), 4);
    EXPECT_EQ(loaded(pointsSummaryProvider).value()->balance, 1360);
    EXPECT_EQ(loaded(recordingAddonsProvider).value()->addons.size(), 1);
    EXPECT_EQ(loaded(pointsPackagesProvider).value()->packages.size(), 2);
    EXPECT_EQ(loaded(billingOrdersProvider).value()->size(), 17);
    EXPECT_EQ(loaded(pendingSubscriptionsProvider).value()->pendingCount, 1);
    // The provider takes the ability as its argument and holds a separate page for each one, so
    // the two reads do not overwrite each other.
    EXPECT_EQ(loaded(usageRecordsProvider(BillingAbilityCode::meetingRecording)).value()->records.first().title,
              u"Meeting 1"_s);
    EXPECT_EQ(loaded(usageRecordsProvider(BillingAbilityCode::modelCallPoints)).value()->records.first().title,
              u"Chat 1"_s);

    billing->script(BillingRepository::kPointsPackagesPath.toString(),
                    FakeResponse::envelope(QJsonValue::Null, u"SOLD_OUT"_s, u"none left"_s));
    // The packages were loaded above and are kept, so the scripted refusal would go unseen without
    // this invalidation.
    container->invalidate(pointsPackagesProvider);
    const AsyncValue<PointsPackagesCatalog> refused = loaded(pointsPackagesProvider);
    ASSERT_TRUE(refused.hasError());
    // detailAs finds the billing error under its own type inside the holder's error; a refusal and
    // a transport failure are told apart by which type matches.
    ASSERT_TRUE(refused.error()->detailAs<BillingApiException>());
    EXPECT_EQ(refused.error()->detailAs<BillingApiException>()->resCode, u"SOLD_OUT"_s);

    billing->script(BillingRepository::kAddonsListPath.toString(), FakeResponse::error(502));
    container->invalidate(recordingAddonsProvider);
    const AsyncValue<BillingAddonsCatalog> down = loaded(recordingAddonsProvider);
    ASSERT_TRUE(down.hasError());
    EXPECT_TRUE(down.error()->detailAs<ApiHttpError>()) << "the transport's error as it came";
}

TEST_F(BillingStateTest, HoldersReloadWhenTheUserOrEnvironmentChanges)
{
    // Both holders are loaded before the counters and the request baseline are taken, so the first
    // load is not mistaken for a reload.
    loaded(pointsSummaryProvider);
    loaded(billingPlansProvider);
    const std::shared_ptr<int> pointsChanges = countChanges(pointsSummaryProvider);
    const std::shared_ptr<int> plansChanges = countChanges(billingPlansProvider);
    const int pointsBefore = requestsTo(BillingRepository::kPointsSummaryPath);
    // Changing the fake's data sends nothing by itself, so a balance of 42 can appear only through
    // a new request.
    billing->data().pointsSummary = QJsonObject {{u"balance"_s, 42}};
    // The unlock is shared state behind a static accessor, so it is held for the environment
    // switch and put back right after it.
    NolkDevToolsUnlock::listenable().setUnlocked(true);
    ASSERT_TRUE(test::waitFor(container->notifier(authStateProvider)->switchEnvironment(AppEnvironment::dev)));
    NolkDevToolsUnlock::listenable().setUnlocked(false);
    // Signed out in the new environment, then the same user signs in there.
    signIn();
    // The reload follows the sign-in at some later moment, so the balance is polled. The checks
    // below ask for more than before and not for an exact number, as signing out and in may each
    // cause a reload.
    ASSERT_TRUE(waitUntil([&] { return loaded(pointsSummaryProvider).value()->balance == 42; }));
    EXPECT_GT(requestsTo(BillingRepository::kPointsSummaryPath), pointsBefore);
    EXPECT_GT(*pointsChanges, 0);
    EXPECT_GT(*plansChanges, 0);
    EXPECT_EQ(loaded(billingPlansProvider).value()->plans.size(), 4);
}

TEST_F(BillingStateTest, TheRecordsFollowTheirProductTypeFilter)
{
    const std::shared_ptr<int> changes = countChanges(billingOrdersProvider);
    EXPECT_EQ(loaded(billingOrdersProvider).value()->size(), 17);
    EXPECT_FALSE(lastRequestTo(BillingRepository::kOrdersPath).query.hasQueryItem(u"productType"_s));
    // For no filter the wire text is empty: queryItemValue gives an empty string for a missing
    // key, so the same comparison also covers the unfiltered request. That case comes last to show
    // that clearing a filter brings all 17 back.
    const struct {
        std::optional<BillingProductType> filter;
        QString wire;
        qsizetype count;
    } filters[] = {{BillingProductType::addon, u"ADDON"_s, 5},
                   {BillingProductType::subscription, u"SUBSCRIPTION"_s, 5},
                   {std::nullopt, QString(), 17}};
    for (const auto &f : filters) {
        SCOPED_TRACE(f.wire.toStdString());
        container->notifier(productTypeFilterProvider)->setState(f.filter);
        // Lets the holder take up the new filter first; read at once, it could still give the list
        // of the filter before.
        settle();
        EXPECT_EQ(loaded(billingOrdersProvider).value()->size(), f.count);
        EXPECT_EQ(lastRequestTo(BillingRepository::kOrdersPath).query.queryItemValue(u"productType"_s), f.wire);
    }
    // Three filter changes give at least three notifications; loading states in between may add
    // more.
    EXPECT_GE(*changes, 3);
}

TEST_F(BillingStateTest, APointsRefreshKeepsTheBalanceWhileOffline)
{
    EXPECT_EQ(loaded(pointsSummaryProvider).value()->balance, 1360);
    std::vector<AsyncValue<PointsSummary>> seen;
    // The listener is added after the first load, whose loading state must not count. From here it
    // records the states of both the failed and the successful refresh.
    subscriptions.push_back(container->listen(
        pointsSummaryProvider,
        [&seen](const AsyncValue<PointsSummary> &, const AsyncValue<PointsSummary> &next) { seen.push_back(next); }));
    const QString path = BillingRepository::kPointsSummaryPath.toString();
    billing->script(path, FakeResponse::envelope(QJsonObject {}).withDrop(FakeDrop::BeforeResponse));
    // waitFor gives an optional, and an empty one equals neither false nor true, so a refresh that
    // never ends fails this check too.
    EXPECT_EQ(test::waitFor(container->notifier(pointsSummaryProvider)->refreshWithStatus()), false);
    settle();
    EXPECT_EQ(container->read(pointsSummaryProvider).value()->balance, 1360);
    // A script takes precedence over the data, so it must go before the new balance can be served.
    billing->clearScript(path);
    billing->data().pointsSummary = QJsonObject {{u"balance"_s, 2000}};
    EXPECT_EQ(test::waitFor(container->notifier(pointsSummaryProvider)->refreshWithStatus()), true);
    settle();
    EXPECT_EQ(container->read(pointsSummaryProvider).value()->balance, 2000);
    for (const AsyncValue<PointsSummary> &state : seen) {
        EXPECT_FALSE(state.isLoading()) << "a shown balance does not flicker";
        EXPECT_FALSE(state.hasError());
    }
}

TEST_F(BillingStateTest, ASilentBalanceShowsWithoutARequestAndNegativesAreIgnored)
{
    EXPECT_EQ(loaded(pointsSummaryProvider).value()->balance, 1360);
    const int before = requestsTo(BillingRepository::kPointsSummaryPath);
    PointsSummaryNotifier *points = container->notifier(pointsSummaryProvider);
    points->applySilentBalance(-1);
    EXPECT_EQ(container->read(pointsSummaryProvider).value()->balance, 1360);
    // Zero is the boundary: it is a real balance and is shown, while -1 above left the 1360 in
    // place.
    points->applySilentBalance(0);
    EXPECT_EQ(container->read(pointsSummaryProvider).value()->balance, 0);
    points->applySilentBalance(1500);
    EXPECT_EQ(container->read(pointsSummaryProvider).value()->balance, 1500);
    EXPECT_EQ(requestsTo(BillingRepository::kPointsSummaryPath), before);

    billing->data().pointsSummary = QJsonObject {{u"balance"_s, 77}};
    // Unlike a balance applied by hand, this does ask the server, and its answer of 77 replaces
    // the local 1500.
    ASSERT_TRUE(test::waitFor(points->refreshSilently()));
    EXPECT_EQ(container->read(pointsSummaryProvider).value()->balance, 77);
}

TEST_F(BillingStateTest, TheAppStatesHookReachesTheBillingListHolders)
{
    EXPECT_EQ(loaded(pointsSummaryProvider).value()->balance, 1360);
    billing->data().pointsSummary = QJsonObject {{u"balance"_s, 5}};
    // The answer tells whether the named holder belongs to billing: the points summary is
    // invalidated and loads 5, while the calendar agenda is turned down with false.
    EXPECT_TRUE(invalidateBillingListHolder(*container, seam::NeighbourHolder::pointsSummary));
    EXPECT_EQ(loaded(pointsSummaryProvider).value()->balance, 5);
    EXPECT_FALSE(invalidateBillingListHolder(*container, seam::NeighbourHolder::calendarAgenda));
}

} // namespace
} // namespace nolk::test
