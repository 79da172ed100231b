#pragma once

#include "app/common/environment/app_environment.h"
#include "app/services/auth/app_market.h"
#include "runtime/lifecycle/application_lifecycle.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QStackedLayout;
class QVariantAnimation;
class QVBoxLayout;

namespace nolk {

class AuthService;
class DesktopAppleOAuthService;
class DesktopGoogleOAuthService;
class LoginBrandWordmark;
class NolkButton;
class NolkCheckbox;
class NolkIconButton;
class NolkOtpField;
class NolkText;
class NolkTextField;
class Timer;
enum class ProtocolAgreementSlug;

enum class LoginPageLayout { desktopSplit };

// The steps of the two sign-in routes (phone and code, e-mail link).
enum class LoginStep { phone, verification, email, emailSent, emailExpired, emailVerified };
enum class LoginMagicLinkIconTone { waiting, expired, verified };
enum class LoginThirdPartyProvider { google, apple };

// Everything the main window shows while nobody is signed in: one route by
// the market, its steps, the brand panel at 900 px and wider, and the
// developer environment picker.
class LoginPage final : public QWidget {
    Q_OBJECT
public:
    struct Params {
        std::shared_ptr<AuthService> auth;
        AppMarket market = AppMarket::Overseas;
        LoginPageLayout layout = LoginPageLayout::desktopSplit;
        std::function<void()> onSuccess;
        std::function<QCoro::Task<>(AppEnvironment)> onEnvironmentChanged;
    };

    static constexpr int kSmsCodeLength = 6;
    static constexpr int kResendCountdownSeconds = 60;
    static constexpr int kSplitMinimumWidth = 900;

    explicit LoginPage(Params params, QWidget *parent = nullptr);
    ~LoginPage() override;

    LoginStep step() const { return m_step; }
    int countdown() const { return m_countdown; }
    bool isShaking() const;
    bool showsBrandPanel() const;
    const std::optional<QString> &errorText() const { return m_errorText; }
    const std::optional<QString> &emailErrorText() const { return m_emailErrorText; }
    std::optional<LoginThirdPartyProvider> activeProvider() const { return m_activeProvider; }
    bool isPollingMagicLink() const { return m_isPollingMagicLink; }
    // A refused pop of the page (Escape): the step before, or the app after a verified link.
    void handleBackNavigation();
    // The developer environment picker; nothing while developer mode is off.
    void showEnvPicker();

    static QString normalizePhone(const QString &text);
    static QString phoneDisplayOf(const QString &normalized);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Frame and steps.
    void buildFrame();
    void applyLayoutForWidth();
    void placeStepView(QWidget *host);
    QWidget *buildBrandPanel();
    QWidget *buildValuePoint(const QString &icon, const QString &title, const QString &description);
    void showStep(LoginStep step);
    QWidget *buildStepView();
    QWidget *buildDesktopPhoneStep();
    QWidget *buildDesktopPhoneField();
    QWidget *buildDesktopAgreement();
    QWidget *buildDesktopVerificationStep();
    QWidget *buildDesktopEmailStep();
    QWidget *buildDesktopEmailLegalText();
    QWidget *buildDesktopEmailStatusStep();
    QWidget *buildHeading(const QString &title, const QString &subtitle);
    std::function<void()> agreementOpener(ProtocolAgreementSlug slug);
    // Brings the controls of the current step up to date with the state.
    void refresh();
    void retranslate();

    // Phone route.
    QString normalizedPhone() const;
    bool isPhoneValid() const;
    bool isCodeValid() const;
    [[nodiscard]] QCoro::Task<> requestVerificationCode();
    void startCountdownTimer();
    void stopCountdownTimer();
    void onCountdownTick();
    [[nodiscard]] QCoro::Task<> resendCode();
    // False when the page went or the server refused (its message is shown).
    [[nodiscard]] QCoro::Task<bool> sendCodeToPhone();
    void onCodeChanged(const QString &value);
    [[nodiscard]] QCoro::Task<> login();
    void returnToPhoneEntry();

    // E-mail route.
    bool isEmailValid() const;
    [[nodiscard]] QCoro::Task<> sendEmailLink();
    void startMagicLinkPolling();
    void stopMagicLinkPolling();
    [[nodiscard]] QCoro::Task<> pollMagicLinkStatus();
    void completeEmailVerification();
    void returnToEmailEntry();

    // Google and Apple.
    [[nodiscard]] QCoro::Task<> startThirdPartyLogin(LoginThirdPartyProvider provider);
    [[nodiscard]] QCoro::Task<bool> authorizeAndLoginWithGoogle();
    [[nodiscard]] QCoro::Task<bool> authorizeAndLoginWithApple();
    void showThirdPartyLoginError(const QString &message);
    template<typename Service, typename Outcome>
    [[nodiscard]] QCoro::Task<std::optional<Outcome>> runBrowserSignIn(std::shared_ptr<Service> LoginPage::*slot);

    void enterAppAfterLogin();
    void onAppLifecycleChanged(AppLifecycleState state);
    void clearInputFocus();
    static void applyThemeColors(QWidget *widget);
    void afterNextFrame(std::function<void()> action);
    void focusAfterNextFrame(LoginStep step);
    void runShake();
    [[nodiscard]] QCoro::Task<> switchEnvironment(AppEnvironment environment);

    Params m_params;
    LoginStep m_step;

    // The frame.
    QWidget *m_body = nullptr;
    QWidget *m_brandBox = nullptr;
    QWidget *m_splitStepHost = nullptr;
    QWidget *m_narrowScroll = nullptr;
    QWidget *m_narrowStepHost = nullptr;
    LoginBrandWordmark *m_wordmark = nullptr;
    QPointer<QWidget> m_stepView;

    // Controls of the current step (null when another step is shown).
    QPointer<NolkTextField> m_emailField;
    QPointer<NolkIconButton> m_emailClear;
    QPointer<NolkButton> m_emailSend;
    QPointer<NolkButton> m_googleButton;
    QPointer<NolkButton> m_appleButton;
    QPointer<QWidget> m_phoneBox;
    QPointer<QWidget> m_phoneInput;
    QPointer<NolkButton> m_getCode;
    QPointer<NolkText> m_phoneError;
    QPointer<NolkCheckbox> m_agreement;
    QPointer<NolkText> m_consentError;
    QPointer<NolkText> m_codeSentTo;
    QPointer<NolkOtpField> m_codeField;
    QPointer<QWidget> m_codeShakeBox;
    QPointer<QWidget> m_resendButton;
    QPointer<NolkText> m_resendStatus;
    QPointer<NolkText> m_verifying;
    QPointer<NolkText> m_statusMessage;
    QPointer<NolkText> m_statusError;

    // The state.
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
    QVariantAnimation *m_shakeController = nullptr;
    qreal m_shakeOffset = 0;
};

// The login page of the main window's root view: the current auth service,
// the build's market, and sign-in and environment switches through the auth state.
class DesktopLoginPage final : public QWidget {
    Q_OBJECT
public:
    explicit DesktopLoginPage(ProviderContainer &container, QWidget *parent = nullptr);
    ~DesktopLoginPage() override;

    LoginPage *page() const { return m_page; }

private:
    void rebuild();

    ProviderContainer &m_container;
    ProviderSubscription m_authSubscription;
    QPointer<LoginPage> m_page;
    std::weak_ptr<AuthService> m_builtFor;
};

} // namespace nolk
