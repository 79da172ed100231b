#pragma once

#include "app/pages/billing/subscription_payment.h"
#include "app/widgets/base/nolk_semantics.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <chrono>
#include <functional>

namespace nolk {

class NolkButton;
class NolkText;
class ProviderContainer;

// The checkout dialog's content: it polls the order until it is paid, fails
// or the user ends it, and offers a retry with a new session once it failed.
class StripeCheckoutBody final : public QWidget, public NolkSemanticsSource {
    Q_OBJECT
public:
    static constexpr int kMaxPolls = 600;
    static constexpr std::chrono::milliseconds kPollPause {1500};
    // However slow the answers, the poll gives up after this long.
    static constexpr std::chrono::minutes kPollLimit {15};

    enum class Status { polling, failed };

    struct Params {
        QString orderNo;
        QString skuCode;
        bool inPlace = false;
        QPointer<ProviderContainer> container;
        // Closes the dialog with the outcome.
        std::function<void(SubscriptionPaymentOutcome)> onDone;
    };

    explicit StripeCheckoutBody(Params params, QWidget *parent = nullptr);
    ~StripeCheckoutBody() override;

    Status status() const { return m_status; }
    const QString &orderNo() const { return m_orderNo; }
    bool inPlace() const { return m_inPlace; }
    bool retrying() const { return m_retrying; }
    NolkButton *endButton() const { return m_end; }
    NolkButton *retryButton() const { return m_retry; }

    NolkSemantics semantics() const override;

    [[nodiscard]] QCoro::Task<> _retry();

protected:
    void changeEvent(QEvent *event) override;

private:
    [[nodiscard]] static QCoro::Task<> pollUntilDone(QPointer<StripeCheckoutBody> self, QString orderNo,
                                                     int generation);
    [[nodiscard]] static QCoro::Task<> retryIn(QPointer<StripeCheckoutBody> self, int generation);
    void startPolling();
    void setStatus(Status status);
    void backToFailed();
    void finish(SubscriptionPaymentOutcome outcome);
    void render();

    Params m_params;
    QString m_orderNo;
    bool m_inPlace = false;
    Status m_status = Status::polling;
    int m_pollGeneration = 0;
    bool m_retrying = false;
    QWidget *m_pollingFigure = nullptr;
    QWidget *m_failedFigure = nullptr;
    NolkText *m_title = nullptr;
    NolkText *m_text = nullptr;
    NolkButton *m_end = nullptr;
    NolkButton *m_retry = nullptr;
};

// The modal polling dialog: the barrier and Escape do nothing; its close
// control and its end button give up with failed.
[[nodiscard]] QCoro::Task<SubscriptionPaymentOutcome> showStripeCheckoutDialog(QWidget *context,
                                                                               ProviderContainer *container,
                                                                               bool inPlace, QString orderNo,
                                                                               QString skuCode);

} // namespace nolk
