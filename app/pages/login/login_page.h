#pragma once

#include "app/common/environment/app_environment.h"
#include "app/services/auth/app_market.h"
#include "app/services/auth/login_page_controller.h"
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
class LoginBrandWordmark;
class NolkButton;
class NolkCheckbox;
class NolkIconButton;
class NolkOtpField;
class NolkText;
class NolkTextField;
enum class ProtocolAgreementSlug;

enum class LoginPageLayout { desktopSplit };

enum class LoginMagicLinkIconTone { waiting, expired, verified };

// Everything the main window shows while nobody is signed in: one route by
// the market, its steps, the brand panel at 900 px and wider, and the
// developer environment picker. Its flows are the controller's; the page
// draws the controller's state and hands it the input.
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

    static constexpr int kSplitMinimumWidth = 900;

    explicit LoginPage(Params params, QWidget *parent = nullptr);
    ~LoginPage() override;

    LoginPageController *controller() const { return m_controller; }
    LoginStep step() const { return m_controller->step(); }
    int countdown() const { return m_controller->countdown(); }
    bool isShaking() const;
    bool showsBrandPanel() const;
    const std::optional<QString> &errorText() const { return m_controller->errorText(); }
    const std::optional<QString> &emailErrorText() const { return m_controller->emailErrorText(); }
    std::optional<LoginThirdPartyProvider> activeProvider() const { return m_controller->activeProvider(); }
    bool isPollingMagicLink() const { return m_controller->isPollingMagicLink(); }
    // A refused pop of the page (Escape): the step before, or the app after a verified link.
    void handleBackNavigation() { m_controller->handleBackNavigation(); }
    // The developer environment picker; nothing while developer mode is off.
    void showEnvPicker();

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
    void showStep();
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

    // The controller's requests to the view.
    void focusInput(LoginStep step);
    void showWarning(const QString &message);
    void showNotice(const QString &message);
    void clearInputFocus();
    static void applyThemeColors(QWidget *widget);
    void afterNextFrame(std::function<void()> action);
    void focusAfterNextFrame(LoginStep step);
    void runShake();
    [[nodiscard]] QCoro::Task<> switchEnvironment(AppEnvironment environment);

    Params m_params;
    LoginPageController *m_controller = nullptr;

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
