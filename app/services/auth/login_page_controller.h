#pragma once

#include "app/services/auth/app_market.h"
#include "runtime/lifecycle/application_lifecycle.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class AuthService;
class DesktopAppleOAuthService;
class DesktopGoogleOAuthService;
class Timer;

// The steps of the two sign-in routes (phone and code, e-mail link).
enum class LoginStep { phone, verification, email, emailSent, emailExpired, emailVerified };
enum class LoginThirdPartyProvider { google, apple };

// The login page's flows without its widgets: the phone code with its resend
// countdown, the e-mail link and its status polls, Google and Apple in the
// browser, the agreement check and the error texts. The page observes the
// signals, draws the state and calls the handlers.
class LoginPageController final : public QObject {
    Q_OBJECT
public:
    struct Params {
        std::shared_ptr<AuthService> auth;
        AppMarket market = AppMarket::Overseas;
        std::function<void()> onSuccess;
    };

    static constexpr int kSmsCodeLength = 6;
    static constexpr int kResendCountdownSeconds = 60;

    explicit LoginPageController(Params params, QObject *parent = nullptr);
    ~LoginPageController() override;

    LoginStep step() const { return m_step; }
    int countdown() const { return m_countdown; }
    const std::optional<QString> &errorText() const { return m_errorText; }
    const std::optional<QString> &emailErrorText() const { return m_emailErrorText; }
    std::optional<LoginThirdPartyProvider> activeProvider() const { return m_activeProvider; }
    bool isPollingMagicLink() const { return m_isPollingMagicLink; }

    // Phone route.
    const QString &phoneText() const { return m_phoneText; }
    QString normalizedPhone() const;
    bool isPhoneValid() const;
    bool agreed() const { return m_agreed; }
    bool showsConsentError() const { return m_showConsentError; }
    bool isRequestingCode() const { return m_isRequestingCode; }
    bool canRequestCode() const { return isPhoneValid() && !m_isRequestingCode; }
    const QString &codeText() const { return m_codeText; }
    // The line under the code cells: the server's words, else the rejected code's.
    std::optional<QString> codeErrorText() const;
    bool offersResend() const { return m_countdown <= 0 && !m_isRequestingCode; }
    bool isVerifyingCode() const { return m_isVerifyingCode; }

    // E-mail route.
    const QString &emailText() const { return m_emailText; }
    // The address the link went to; the typed one before any was sent.
    QString sentEmail() const { return m_sentEmail.value_or(m_emailText); }
    bool isEmailValid() const;
    bool isSendingEmail() const { return m_isSendingEmail; }
    bool canSendEmailLink() const { return isEmailValid() && !m_isSendingEmail; }

    // Handlers of the page's controls.
    void setPhoneText(const QString &text);
    void setAgreed(bool agreed);
    // Six digits sign in at once.
    void setCodeText(const QString &text);
    void setEmailText(const QString &text);
    void requestVerificationCode();
    void resendCode();
    void sendEmailLink();
    void startThirdPartyLogin(LoginThirdPartyProvider provider);
    void returnToPhoneEntry();
    void returnToEmailEntry();
    // A refused pop of the page (Escape): the step before, or the app after a verified link.
    void handleBackNavigation();

    static QString normalizePhone(const QString &text);
    static QString phoneDisplayOf(const QString &normalized);

Q_SIGNALS:
    // A new step: nothing of the last step's view is kept.
    void stepChanged(nolk::LoginStep step);
    // Anything else the current step shows changed.
    void changed();
    // The step's input takes the focus, now or once the step's view is in place.
    void inputFocusRequested(nolk::LoginStep step, bool afterNextFrame);
    // A request goes out: no input keeps the focus.
    void inputFocusReleased();
    // The server refused the code: the cells shake.
    void codeRejected();
    void warningRaised(const QString &message);
    // A passing notice (the page's snack bar).
    void noticeRaised(const QString &message);

private:
    bool isCodeValid() const;
    void setStep(LoginStep step);
    void startCountdownTimer();
    void onCountdownTick();
    [[nodiscard]] QCoro::Task<> requestingVerificationCode();
    [[nodiscard]] QCoro::Task<> resendingCode();
    // False when the controller went or the server refused (its message is shown).
    [[nodiscard]] QCoro::Task<bool> sendCodeToPhone();
    [[nodiscard]] QCoro::Task<> login();
    [[nodiscard]] QCoro::Task<> sendingEmailLink();
    void startMagicLinkPolling();
    [[nodiscard]] QCoro::Task<> pollMagicLinkStatus();
    void completeEmailVerification();
    [[nodiscard]] QCoro::Task<> signingInWithThirdParty(LoginThirdPartyProvider provider);
    [[nodiscard]] QCoro::Task<bool> authorizeAndLoginWithGoogle();
    [[nodiscard]] QCoro::Task<bool> authorizeAndLoginWithApple();
    template<typename Service, typename Outcome>
    [[nodiscard]] QCoro::Task<std::optional<Outcome>>
    runBrowserSignIn(std::shared_ptr<Service> LoginPageController::*slot);
    void enterAppAfterLogin();
    void onAppLifecycleChanged(AppLifecycleState state);

    Params m_params;
    LoginStep m_step;
    QString m_phoneText;
    QString m_codeText;
    QString m_emailText;
    bool m_agreed = false;
    bool m_showConsentError = false;
    bool m_codeHasError = false;
    bool m_isRequestingCode = false;
    bool m_isVerifyingCode = false;
    bool m_isSendingEmail = false;
    bool m_isCompletingEmail = false;
    bool m_isPollingMagicLink = false;
    std::optional<LoginThirdPartyProvider> m_activeProvider;
    int m_countdown = 0;
    Timer *m_countdownTimer = nullptr;
    Timer *m_magicLinkPollTimer = nullptr;
    std::optional<QString> m_errorText;
    std::optional<QString> m_emailErrorText;
    std::optional<QString> m_sentEmail;
    std::optional<QString> m_loginToken;
    std::shared_ptr<DesktopAppleOAuthService> m_desktopAppleOAuth;
    std::shared_ptr<DesktopGoogleOAuthService> m_desktopGoogleOAuth;
};

} // namespace nolk
