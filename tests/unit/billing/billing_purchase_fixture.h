/*
 * Sets the stage for tests that start purchases and follow them through their dialogs. Setup fakes
 * the surroundings and takes over the clock at the end; teardown closes the dialogs while the
 * window and clock still exist. A purchase runs as a coroutine parked in the fixture and writes
 * its result into an optional or a flag, which the test then waits for. Dialogs are found through
 * the topmost route, and the order poll moves on when a test advances the clock.
 */
#pragma once

#include "app/generated/l10n/l10n.h"
#include "app/pages/billing/m16_cannot_change_subscription_dialog.h"
#include "app/pages/billing/m16_plan_change_confirm_dialog.h"
#include "app/pages/billing/m16_stripe_checkout_dialog.h"
#include "app/pages/billing/m16_subscription_success_dialog.h"
#include "app/pages/billing/subscription_payment.h"
#include "app/providers/settings/billing_providers.h"
#include "app/providers/settings/settings_providers.h"
#include "app/services/analytics/desktop_analytics_service.h"
#include "app/services/billing/billing_repository.h"
#include "app/theme/nolk_theme_context.h"
#include "app/utils/open_external_url.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/settings/fake_gateway_billing.h"
#include "tests/support/fake_host_channel.h"
#include "tests/unit/app_state/app_state_holders_test_support.h"

#include <QtGui/QAccessible>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

namespace nolk::test {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Used both to script answers and to look up recorded requests, so that the two refer to the same
// path.
inline const QString kCheckout = BillingRepository::kCheckoutSessionPath.toString();
inline const QString kDetail = BillingRepository::kOrderDetailPath.toString();

// Builds the answer to a checkout request. Leaving out the address drops the field altogether,
// while an empty one is sent as such; the tests use the latter for a checkout that cannot be
// opened.
inline FakeResponse session(const QString &action, const QString &orderNo, std::optional<QString> url = std::nullopt)
{
    QJsonObject content {{u"orderNo"_s, orderNo}, {u"chargeAction"_s, action}};
    if (url)
        content.insert(u"checkoutUrl"_s, *url);
    return FakeResponse::envelope(content);
}

inline FakeResponse order(QJsonObject fields)
{
    return FakeResponse::envelope(fields);
}

// An order still waiting for its payment, which keeps the poll going.
inline const FakeResponse kPending = order({{u"paymentStatus"_s, u"PENDING"_s}});

// A signed-in user, a shown window to open the dialogs on, the billing
// endpoints, a browser that opens what it is given, an analytics host and
// the runtime clock in the test's hands.
class BillingPurchaseTest : public AppStateHoldersTest {
protected:
    void SetUp() override
    {
        AppStateHoldersTest::SetUp();
        billing = FakeBillingService::install(gateway, fakeBillingDemoData());
        window = std::make_unique<QWidget>();
        NolkThemeScope::install(window.get(), NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic));
        window->resize(1000, 700);
        window->show();
        // The native window handle does not exist at first, and exposure is reported later through
        // the event loop, so both are waited for.
        ASSERT_TRUE(waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
        // The address is noted before the answer is given, so the list also holds addresses that
        // the browser declined to open.
        ExternalUrlLauncher::setForTesting([this](const QUrl &url) {
            opened.append(url);
            return browserOpens;
        });
        // Has to exist before the user is bound below, as the binding talks to this channel.
        analyticsHost = std::make_unique<FakeHostChannel>(DesktopAnalyticsService::kChannelName.toString(),
                                                          [](const MethodCall &) { return MethodResult::success(); });
        ASSERT_TRUE(test::waitFor(DesktopAnalyticsService::instance().bindUser(u"u-1001"_s)));
        loaded(subscriptionStatusProvider);
        // Taken over last, so the waits above ran with the real clock.
        clock.emplace();
    }
    void TearDown() override
    {
        // Open dialogs and toasts go first and events are handled, so that waiting coroutines can
        // finish while the window and clock they use are still there.
        dismissAllNolkDialogs();
        dismissAllNolkToasts();
        settle();
        clock.reset();
        // The installed launcher captures this fixture and must not outlive it.
        ExternalUrlLauncher::setForTesting({});
        window.reset();
        analyticsHost.reset();
        DesktopAnalyticsService::resetForTesting();
        AppStateHoldersTest::TearDown();
    }

    // Starts a purchase; its outcome lands in `outcome`.
    void buy(const QString &sku = u"PRO_MONTHLY"_s, std::optional<QString> offer = std::nullopt)
    {
        // Clears an earlier result; otherwise finished would return at once with the outcome of
        // the previous purchase.
        outcome.reset();
        spawnPurchase(startSubscriptionPayment(window.get(), container.get(), sku, std::move(offer)));
    }
    // Unlike buy, this leaves an earlier outcome in place, so a test that calls it directly has to
    // reset that first.
    void spawnPurchase(QCoro::Task<SubscriptionPaymentOutcome> task) { collect(std::move(task), &outcome); }
    // Runs the task on; its answer lands in `into`.
    template<typename T>
    void collect(QCoro::Task<T> task, std::optional<T> *into)
    {
        // Task and target are passed as parameters, not captured: a coroutine keeps its parameters
        // in its own frame, whereas captures would vanish with the temporary lambda. The task
        // starts right here and runs up to its first suspension before this call returns, and the
        // target has to outlive it.
        running.push_back([](QCoro::Task<T> t, std::optional<T> *out) -> QCoro::Task<> {
            *out = co_await std::move(t);
        }(std::move(task), into));
    }
    // The same for a task without a result, where a flag marks the end.
    void collect(QCoro::Task<> task, bool *done)
    {
        running.push_back([](QCoro::Task<> t, bool *out) -> QCoro::Task<> {
            co_await std::move(t);
            *out = true;
        }(std::move(task), done));
    }
    bool finished()
    {
        return waitUntil([&] { return outcome.has_value(); });
    }

    // The newest route is the last in the list; null means that no dialog is open.
    NolkDialogRoute *topRoute() const
    {
        const QList<NolkDialogRoute *> routes = NolkDialogRoute::openRoutes();
        return routes.isEmpty() ? nullptr : routes.constLast();
    }
    // Null also when the topmost dialog is not the payment poll.
    StripeCheckoutBody *body() const
    {
        NolkDialogRoute *route = topRoute();
        return route ? route->findChild<StripeCheckoutBody *>() : nullptr;
    }
    NolkText *keyedText(const QString &key) const
    {
        NolkDialogRoute *route = topRoute();
        return route ? route->findChild<NolkText *>(key) : nullptr;
    }
    // The order requests so far.
    int polls() const { return int(gateway.requestsTo(kDetail).size()); }
    // Waits for the poll to answer and rest, then moves the clock past the pause (and `extra`).
    bool nextPoll(std::chrono::milliseconds extra = 0ms)
    {
        // A timer with exactly the full pause left shows that the answer has arrived and the pause
        // has just begun. Advancing earlier, with the request still under way, would pass before
        // that timer exists and wake nothing. The false result tells the caller that the poll did
        // not come to rest, for example because it has ended.
        const bool resting = waitUntil([&] {
            const std::vector<std::chrono::milliseconds> timers = clock->clock().remainingTimes();
            return std::find(timers.begin(), timers.end(), StripeCheckoutBody::kPollPause) != timers.end();
        });
        if (resting)
            clock->clock().advance(StripeCheckoutBody::kPollPause + extra);
        return resting;
    }
    // Accepts a toast whose accessible name contains the text or one with a label that equals it.
    bool toastSays(const QString &text) const
    {
        for (const NolkToast *toast : nolkToastsOnScreen()) {
            if (toast->findChild<NolkText *>() && toast->accessibleName().contains(text))
                return true;
            for (const NolkText *label : toast->findChildren<NolkText *>()) {
                if (label->text() == text)
                    return true;
            }
        }
        return false;
    }
    // Keeps the subscription events in the order sent and cuts off the six characters of "track:",
    // so "track:subscription_action_started" becomes "subscription_action_started".
    QStringList tracked() const
    {
        QStringList events;
        for (const QString &call : analyticsCalls(*analyticsHost)) {
            if (call.startsWith(u"track:subscription_action"))
                events.append(call.mid(6));
        }
        return events;
    }
    // Goes through the accessibility action, so the control need not be under a mouse position. It
    // is static so that lambdas without captures can call it.
    static void press(NolkPressable *control)
    {
        ASSERT_TRUE(control);
        control->performSemanticAction(QAccessibleActionInterface::pressAction());
    }

    std::shared_ptr<FakeBillingService> billing;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<FakeHostChannel> analyticsHost;
    // Optional so that teardown can give the real clock back at a chosen point, before the window
    // goes.
    std::optional<ScopedFakeClock> clock;
    QList<QUrl> opened;
    // What the faked browser reports for an address; false plays a system that cannot open it.
    bool browserOpens = true;
    std::optional<SubscriptionPaymentOutcome> outcome;
    std::vector<QCoro::Task<>> running;
};

} // namespace nolk::test
