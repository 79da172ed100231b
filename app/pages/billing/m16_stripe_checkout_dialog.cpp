/*
 * Waits for a checkout payment to settle, showing a spinner while it polls the order and a failure
 * view with a retry when polling gives up. The dialog function builds the body and turns the
 * outcome it reports into the coroutine's result. Polling and retrying are coroutines that outlive
 * the call that started them, so they hold a guarded pointer and a generation number. Starting a
 * poll, retrying, finishing and destruction all raise the generation, and a coroutine whose number
 * no longer matches stops after its next await.
 */
#include "app/pages/billing/m16_stripe_checkout_dialog.h"

#include "app/generated/l10n/l10n.h"
#include "app/providers/settings/billing_providers.h"
#include "app/providers/shell_refresh.h"
#include "app/services/billing/billing_repository.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "runtime/async/sleep.h"
#include "runtime/clock/clock.h"

#include <QtCore/QEvent>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Uses the container's shared repository when there is a container, and otherwise makes one for
// this use.
std::shared_ptr<const BillingRepository> stripeCheckoutRepository(ProviderContainer *container)
{
    return container ? container->read(billingRepositoryProvider) : makeBillingRepository();
}

// Paid wins over a failure signal in the same answer.
bool stripeCheckoutIsPaid(const PaymentOrderStatus &status)
{
    // One of the four signals is enough: entitlementGranted with a paymentStatus of "PENDING"
    // still counts as paid. The text comparisons are case-sensitive.
    return status.fulfillmentStatus == u"SUCCESS" || status.entitlementGranted || status.paymentStatus == u"PAID"
        || status.paymentStatus == u"SUCCESS";
}

// Equal stretches on both sides keep the child at the centre at its own width. The returned row
// becomes the child's parent, so showing or hiding the row covers both.
QWidget *stripeCheckoutCentred(QWidget *child)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(child);
    layout->addStretch(1);
    return row;
}

} // namespace

// The order number and the in-place flag are copied out of the parameters because a retry can
// replace them. Widgets for both states are built once here; render then picks which ones show, so
// it has to run after the last of them exists.
StripeCheckoutBody::StripeCheckoutBody(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
    , m_orderNo(m_params.orderNo)
    , m_inPlace(m_params.inPlace)
{
    setObjectName(u"stripe-checkout-body"_s);
    const S s = S::current();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *spinner = new NolkSpinner;
    spinner->setSpinnerSize(40);
    m_pollingFigure = stripeCheckoutCentred(spinner);
    m_pollingFigure->setObjectName(u"stripe-checkout-spinner"_s);
    column->addWidget(m_pollingFigure);
    m_failedFigure = stripeCheckoutCentred(new NolkStatusGlyph(u"assets/icons/nolk/warning.svg"_s, NolkTone::danger,
                                                               false, s.m16StripeCheckoutFailedTitle()));
    m_failedFigure->setObjectName(u"stripe-checkout-failed-glyph"_s);
    column->addWidget(m_failedFigure);
    m_title = new NolkText(QString(), NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold);
    m_title->setObjectName(u"stripe-checkout-title"_s);
    m_title->setTextAlign(Qt::AlignHCenter);
    m_title->setHeading(true);
    column->addWidget(m_title);
    m_text = new NolkText(QString(), NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular);
    m_text->setObjectName(u"stripe-checkout-text"_s);
    m_text->setTextAlign(Qt::AlignHCenter);
    column->addWidget(m_text);
    m_end = new NolkButton(s.m16StripeCheckoutEnd());
    m_end->setObjectName(u"stripe-checkout-end"_s);
    m_end->setVariant(NolkButtonVariant::secondary);
    m_end->setFocusPolicy(Qt::StrongFocus);
    m_end->setFullWidth(true);
    m_end->setOnPressed([this] { finish(SubscriptionPaymentOutcome::failed); });
    column->addWidget(m_end);
    m_retry = new NolkButton(s.m16StripeCheckoutRetry());
    m_retry->setObjectName(u"stripe-checkout-retry"_s);
    m_retry->setVariant(NolkButtonVariant::primary);
    m_retry->setFocusPolicy(Qt::StrongFocus);
    m_retry->setFullWidth(true);
    m_retry->setOnPressed([this] { static_cast<void>(_retry()); });
    column->addWidget(m_retry);
    render();
    startPolling();
}

StripeCheckoutBody::~StripeCheckoutBody()
{
    // A poll still waiting stops at its next look.
    ++m_pollGeneration;
}

// The title doubles as the spoken label, so a status change is announced with the text on screen.
NolkSemantics StripeCheckoutBody::semantics() const
{
    NolkSemantics s;
    s.role = QAccessible::StatusBar;
    s.label = m_title->text();
    s.busy = m_status == Status::polling;
    s.liveRegion = true;
    return s;
}

void StripeCheckoutBody::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        render();
}

// Raising the generation retires an earlier loop: if one runs as 1, the new one gets 2 and the old
// one stops at its next check.
void StripeCheckoutBody::startPolling()
{
    static_cast<void>(pollUntilDone(QPointer<StripeCheckoutBody>(this), m_orderNo, ++m_pollGeneration));
}

// Ends in one of three ways: paid, a terminal failure, or a limit on attempts or time. It is
// static and takes the body as a guarded pointer because the widget can be destroyed during an
// await.
QCoro::Task<> StripeCheckoutBody::pollUntilDone(QPointer<StripeCheckoutBody> self, QString orderNo, int generation)
{
    const auto current = [&self, generation] { return self && self->m_pollGeneration == generation; };
    // No check is needed yet: the coroutine runs inside startPolling's call until its first await,
    // so the body still exists.
    const std::shared_ptr<const BillingRepository> repository = stripeCheckoutRepository(self->m_params.container);
    const std::chrono::milliseconds started = Clock::current().monotonic();
    for (int attempt = 0; attempt < kMaxPolls; ++attempt) {
        // The first request goes out at once; the pause comes before each later one, including
        // after a failed request.
        if (attempt > 0) {
            QCoro::Task<> pausing = sleepFor(kPollPause, self.data());
            co_await std::move(pausing);
        }
        if (!current())
            co_return;
        // Checked before a request rather than during it, so an answer already under way when the
        // limit passes is still used.
        if (Clock::current().monotonic() - started >= kPollLimit)
            break;
        QCoro::Task<BillingResult<PaymentOrderStatus>> asking = repository->fetchPaymentOrderStatus(orderNo);
        const BillingResult<PaymentOrderStatus> answer = co_await std::move(asking);
        if (!current())
            co_return;
        // A failed request counts as still pending.
        if (!answer)
            continue;
        if (stripeCheckoutIsPaid(answer.value())) {
            ProviderContainer *container = self->m_params.container;
            refreshAfterPurchaseSuccess(container);
            // The subscription status is refreshed before the outcome is reported, so whoever
            // awaits the dialog resumes after that refresh.
            if (container) {
                QCoro::Task<> refreshing = container->notifier(subscriptionStatusProvider)->refreshSilently();
                co_await std::move(refreshing);
            }
            // The refresh was another await, during which the body may have gone or finished.
            if (current())
                self->finish(SubscriptionPaymentOutcome::paid);
            co_return;
        }
        if (answer.value().isTerminalFailure()) {
            self->setStatus(Status::failed);
            co_return;
        }
    }
    // Reached when the attempts or the time ran out without a final answer.
    if (current())
        self->setStatus(Status::failed);
}

// A second press during a retry gets a task that is already complete, so one press creates one
// session. The raised generation stops an older poll and also lets finish or destruction cancel
// this retry.
QCoro::Task<> StripeCheckoutBody::_retry()
{
    if (m_retrying)
        return []() -> QCoro::Task<> { co_return; }();
    m_retrying = true;
    setStatus(Status::polling);
    return retryIn(QPointer<StripeCheckoutBody>(this), ++m_pollGeneration);
}

// Asks for a new session and then takes one of three paths: a scheduled change finishes at once, a
// checkout page is opened, or an in-place payment goes straight to polling. Other answers return
// to the failure view with a tip.
QCoro::Task<> StripeCheckoutBody::retryIn(QPointer<StripeCheckoutBody> self, int generation)
{
    const std::shared_ptr<const BillingRepository> repository = stripeCheckoutRepository(self->m_params.container);
    // A retry pays without the offer it started with.
    QCoro::Task<BillingResult<StripeCheckoutSession>> asking
        = repository->createStripeCheckoutSession(self->m_params.skuCode);
    const BillingResult<StripeCheckoutSession> session = co_await std::move(asking);
    // The end button is visible during this request, and pressing it raises the generation, so a
    // late answer must not open a checkout page.
    if (!self || self->m_pollGeneration != generation)
        co_return;
    if (!session) {
        showBillingTip(self, S::of(self).m16PayUnavailable());
        self->backToFailed();
        co_return;
    }
    const StripeCheckoutSession &answer = session.value();
    // There is no payment to wait for, so polling is skipped.
    if (answer.isScheduled()) {
        refreshAfterPurchaseSuccess(self->m_params.container);
        self->finish(SubscriptionPaymentOutcome::scheduled);
        co_return;
    }
    if (answer.shouldOpenCheckout()) {
        QCoro::Task<bool> opening = openStripeCheckoutUrl(answer.checkoutUrl);
        const bool opened = co_await std::move(opening);
        if (!self || self->m_pollGeneration != generation)
            co_return;
        if (!opened) {
            showBillingTip(self, S::of(self).m16StripeCheckoutOpenFailed());
            self->backToFailed();
            co_return;
        }
        self->m_inPlace = false;
    } else if (answer.isInPlace()) {
        self->m_inPlace = true;
    } else {
        showBillingTip(self, S::of(self).m16PayUnavailable());
        self->backToFailed();
        co_return;
    }
    const QString fresh = answer.orderNo.trimmed();
    // The new number wins when it is not blank: " A7 " is polled as "A7", while "  " falls back to
    // the previous order. With neither there is nothing to poll.
    const QString orderNo = fresh.isEmpty() ? self->m_orderNo : fresh;
    if (orderNo.isEmpty()) {
        showBillingTip(self, S::of(self).m16PayUnavailable());
        self->backToFailed();
        co_return;
    }
    self->m_orderNo = orderNo;
    self->m_retrying = false;
    // The status is already polling, but the in-place flag may have changed and it selects the
    // title.
    self->render();
    self->startPolling();
}

// The announcement comes after render because it reads the new title.
void StripeCheckoutBody::setStatus(Status status)
{
    m_status = status;
    render();
    nolkAnnounceLiveRegion(this);
}

// The flag must be cleared, or the retry button shown again would ignore presses.
void StripeCheckoutBody::backToFailed()
{
    m_retrying = false;
    setStatus(Status::failed);
}

// The generation is raised before the callback, which may close the dialog, so no pending
// coroutine reports a second outcome.
void StripeCheckoutBody::finish(SubscriptionPaymentOutcome outcome)
{
    ++m_pollGeneration;
    if (m_params.onDone)
        m_params.onDone(outcome);
}

// The one place that maps state to widgets, also used after a language change. The end button
// shows while polling and the retry button after a failure, never both.
void StripeCheckoutBody::render()
{
    const S s = S::of(this);
    const bool polling = m_status == Status::polling;
    m_pollingFigure->setVisible(polling);
    m_failedFigure->setVisible(!polling);
    m_title->setText(polling ? (m_inPlace ? s.m16StripeSyncTitle() : s.m16StripeCheckoutTitle())
                             : s.m16StripeCheckoutFailedTitle());
    m_text->setText(polling ? s.m16StripeCheckoutBody() : s.m16StripeCheckoutFailedBody());
    m_end->setLabel(s.m16StripeCheckoutEnd());
    m_retry->setLabel(s.m16StripeCheckoutRetry());
    m_end->setVisible(polling);
    m_retry->setVisible(!polling);
    setAccessibleName(m_title->text());
}

// The outcome crosses the route as an int and is cast back at the end. Closing the panel, or a
// dialog that ends without a value, yields failed.
QCoro::Task<SubscriptionPaymentOutcome> showStripeCheckoutDialog(QWidget *context, ProviderContainer *container,
                                                                 bool inPlace, QString orderNo, QString skuCode)
{
    NolkDialogOptions options;
    // Only the dialog's own controls end it: the payment may still be under way in the browser.
    options.barrierDismissible = false;
    options.dialogWidth = NolkDesktopDialogWidth::compact;
    const QPointer<ProviderContainer> live(container);
    NolkDialogBuilder build = [live, inPlace, orderNo, skuCode](NolkDialogRoute &route) -> QWidget * {
        const QPointer<NolkDialogRoute> guard(&route);
        const auto close = [guard](SubscriptionPaymentOutcome outcome) {
            if (guard)
                guard->popWith(int(outcome));
        };
        auto *body = new StripeCheckoutBody({orderNo, skuCode, inPlace, live, close});
        NolkDesktopDialogPanelParams panel;
        panel.onClose = [close] { close(SubscriptionPaymentOutcome::failed); };
        panel.body = body;
        panel.width = NolkDesktopDialogWidth::compact;
        panel.fitContent = true;
        auto *content = new NolkDesktopDialogPanel(std::move(panel));
        content->setObjectName(u"stripe-checkout-dialog"_s);
        // The body's constructor has already rendered, so its accessible name is set by now.
        content->setAccessibleName(body->accessibleName());
        return content;
    };
    QCoro::Task<std::optional<int>> shown = showNolkDialog<int>(context, std::move(build), options);
    const std::optional<int> result = co_await std::move(shown);
    co_return result ? SubscriptionPaymentOutcome(*result) : SubscriptionPaymentOutcome::failed;
}

} // namespace nolk
