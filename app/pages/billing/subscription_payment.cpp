/*
 * Runs one subscription purchase from the SKU to its outcome. startSubscriptionPayment holds a
 * process-wide flag and reports the start and the end to analytics, while
 * subscriptionPaymentUnlocked does the work between: it asks for a checkout session, follows the
 * charge action in the answer and hands the order to the polling dialog. Each wait may outlast the
 * widget that started the purchase, so the flow watches it through a QPointer and ends as failed
 * once it is gone. Tips tell the user why a purchase could not go on.
 */
#include "app/pages/billing/subscription_payment.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/billing/m16_stripe_checkout_dialog.h"
#include "app/providers/settings/billing_providers.h"
#include "app/providers/shell_refresh.h"
#include "app/services/analytics/business_analytics.h"
#include "app/services/billing/billing_repository.h"
#include "app/utils/open_external_url.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/log/log.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

constexpr QStringView kSubscriptionPaymentTag = u"SubscriptionPayment";

// Shared by the whole process and read by subscriptionPaymentInProgress. It is a plain bool
// without a lock, so purchases must be started and queried on one thread.
bool g_subscriptionPaymentRunning = false;

// Clears the flag however the purchase ends, its coroutine destroyed included.
struct SubscriptionPaymentFlag {
    SubscriptionPaymentFlag() { g_subscriptionPaymentRunning = true; }
    ~SubscriptionPaymentFlag() { g_subscriptionPaymentRunning = false; }
    // A copy would clear the flag when destroyed, while the first object's purchase was still
    // running.
    SubscriptionPaymentFlag(const SubscriptionPaymentFlag &) = delete;
    SubscriptionPaymentFlag &operator=(const SubscriptionPaymentFlag &) = delete;
};

// Without a container there is no provider to read, so a repository is made for this call.
std::shared_ptr<const BillingRepository> subscriptionPaymentRepository(ProviderContainer *container)
{
    return container ? container->read(billingRepositoryProvider) : makeBillingRepository();
}

// The purchase without the guard against a second one; call it only while a
// SubscriptionPaymentFlag is held. Pointers and strings are taken by value so that they live in
// the coroutine's frame across the waits.
QCoro::Task<SubscriptionPaymentOutcome> subscriptionPaymentUnlocked(QPointer<QWidget> context,
                                                                    QPointer<ProviderContainer> container,
                                                                    QString skuCode, std::optional<QString> offerId)
{
    if (!context)
        co_return SubscriptionPaymentOutcome::failed;
    const QString sku = skuCode.trimmed();
    if (sku.isEmpty()) {
        showBillingTip(context, S::of(context).m16PayUnavailable());
        co_return SubscriptionPaymentOutcome::failed;
    }
    // The shared pointer in this frame keeps the repository alive while the request runs, even if
    // the provider lets go of it.
    const std::shared_ptr<const BillingRepository> repository = subscriptionPaymentRepository(container);
    QCoro::Task<BillingResult<StripeCheckoutSession>> asking = repository->createStripeCheckoutSession(sku, offerId);
    const BillingResult<StripeCheckoutSession> session = co_await std::move(asking);
    // Tested before the session's result, since an error tip needs a widget to show it over.
    if (!context)
        co_return SubscriptionPaymentOutcome::failed;
    if (!session) {
        showBillingTip(context, S::of(context).m16PayUnavailable());
        co_return SubscriptionPaymentOutcome::failed;
    }
    // A reference into session, which stays in the frame until the flow ends, so it is still valid
    // after the waits below.
    const StripeCheckoutSession &answer = session.value();
    // A queued change has no order to poll, so the refresh happens here and no dialog is opened.
    if (answer.isScheduled()) {
        refreshAfterPurchaseSuccess(container);
        co_return SubscriptionPaymentOutcome::scheduled;
    }
    // Three cases: the hosted page must open before polling starts, a charge in place goes
    // straight on to polling, and an answer that is neither ends as failed with its charge action
    // logged.
    if (answer.shouldOpenCheckout()) {
        QCoro::Task<bool> opening = openStripeCheckoutUrl(answer.checkoutUrl);
        const bool opened = co_await std::move(opening);
        if (!context)
            co_return SubscriptionPaymentOutcome::failed;
        if (!opened) {
            showBillingTip(context, S::of(context).m16StripeCheckoutOpenFailed());
            co_return SubscriptionPaymentOutcome::failed;
        }
    } else if (!answer.isInPlace()) {
        Log::warning(kSubscriptionPaymentTag, u"no way to pay: charge action "_s + answer.normalizedChargeAction());
        showBillingTip(context, S::of(context).m16PayUnavailable());
        co_return SubscriptionPaymentOutcome::failed;
    }
    // Both remaining ways are polled by this number, so a blank one ends the purchase: "  " trims
    // to empty and counts as missing.
    const QString orderNo = answer.orderNo.trimmed();
    if (orderNo.isEmpty()) {
        showBillingTip(context, S::of(context).m16PayUnavailable());
        co_return SubscriptionPaymentOutcome::failed;
    }
    QCoro::Task<SubscriptionPaymentOutcome> polling
        = showStripeCheckoutDialog(context, container, answer.isInPlace(), orderNo, sku);
    co_return co_await std::move(polling);
}

} // namespace

QString subscriptionPaymentOutcomeName(SubscriptionPaymentOutcome outcome)
{
    switch (outcome) {
    case SubscriptionPaymentOutcome::paid: return u"paid"_s;
    case SubscriptionPaymentOutcome::scheduled: return u"scheduled"_s;
    case SubscriptionPaymentOutcome::failed: return u"failed"_s;
    }
    // Reached only by a value outside the enumerators; such a value is named as a failure.
    return u"failed"_s;
}

bool subscriptionPaymentInProgress()
{
    return g_subscriptionPaymentRunning;
}

QCoro::Task<SubscriptionPaymentOutcome> startSubscriptionPayment(QWidget *context, ProviderContainer *container,
                                                                 QString skuCode, std::optional<QString> offerId)
{
    // No wait lies between this test and setting the flag, so two calls on one thread cannot both
    // get past it. The early return also comes before the analytics event.
    if (g_subscriptionPaymentRunning)
        co_return SubscriptionPaymentOutcome::failed;
    // It has to be a named local: a temporary would be destroyed at the end of its statement and
    // clear the flag before the purchase began.
    const SubscriptionPaymentFlag running;
    BusinessAnalytics::success(u"subscription_action_started"_s, {{u"market"_s, u"overseas"_s}});
    QCoro::Task<SubscriptionPaymentOutcome> flow = subscriptionPaymentUnlocked(
        QPointer<QWidget>(context), QPointer<ProviderContainer>(container), std::move(skuCode), std::move(offerId));
    const SubscriptionPaymentOutcome outcome = co_await std::move(flow);
    // The flow reports a user who gave up and a real error alike as failed, hence the joint
    // reason. A scheduled change counts as a success and is told apart by its outcome name.
    if (outcome == SubscriptionPaymentOutcome::failed)
        BusinessAnalytics::failure(u"subscription_action"_s, u"failed_or_cancelled"_s);
    else
        BusinessAnalytics::success(u"subscription_action"_s, {{u"outcome"_s, subscriptionPaymentOutcomeName(outcome)}});
    co_return outcome;
}

void showBillingTip(QWidget *context, const QString &message)
{
    if (context)
        showNolkToast(context, message, NolkToastOptions {.duration = 2400ms});
}

QCoro::Task<bool> openStripeCheckoutUrl(std::optional<QString> url)
{
    const QUrl parsed = parseExternalUrl(url.value_or(QString()));
    // The check runs on the parsed address, and the same parsed value is what gets opened, so
    // nothing can differ between the two.
    if (!isHttpsOrLoopbackUrl(parsed)) {
        Log::warning(kSubscriptionPaymentTag, u"checkout address refused: not https"_s);
        co_return false;
    }
    QCoro::Task<bool> opening = openExternalUrl(parsed.toString(QUrl::FullyEncoded));
    co_return co_await std::move(opening);
}

} // namespace nolk
