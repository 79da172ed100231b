#include "app/app/nolk_desktop_app.h"

#include "app/app/app_start_progress.h"
#include "app/common/environment/app_constant.h"
#include "app/services/core/desktop_key_sound.h"
#include "app/services/core/desktop_locale_controller.h"
#include "app/services/window/nolk_desktop_window_close_guard.h"
#include "app/services/window/nolk_desktop_window_facade.h"
#include "runtime/async/guard.h"
#include "runtime/log/log.h"
#include "runtime/ui/navigator.h"

#include <QtCore/QMetaObject>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kTag = u"NolkDesktopApp";

// A centred busy indicator.
QWidget *progressPage()
{
    auto *page = new QWidget;
    page->setObjectName(u"root-progress-page"_s);
    auto *layout = new QVBoxLayout(page);
    auto *indicator = new QProgressBar(page);
    indicator->setObjectName(u"root-progress-indicator"_s);
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    indicator->setMaximumWidth(48);
    layout->addStretch();
    layout->addWidget(indicator, 0, Qt::AlignCenter);
    layout->addStretch();
    return page;
}

QString homeKey(const seam::AuthState &state)
{
    return state.userId.value_or(QString()) + u':' + (state.environment ? state.environment->name() : QString());
}

void replaceContent(QWidget *host, QPointer<QWidget> &current, QWidget *next)
{
    if (current)
        delete current.data(); // a page never replaces itself from its own call stack
    current = next;
    if (next) {
        host->layout()->addWidget(next);
        next->show();
    }
}

QCoro::Task<> reportAnalytics(seam::AuthState previous, seam::AuthState next)
{
    AppBootstrapServices &services = AppBootstrapServices::current();
    const bool environmentChanged = previous.environment != next.environment;
    if (next.status == seam::AuthStatus::signedIn) {
        if (environmentChanged)
            co_await services.analyticsSyncEnvironment();
        QString userId = next.userId.value_or(QString());
        co_await services.analyticsBindUser(std::move(userId));
        if (previous.status != seam::AuthStatus::signedIn) {
            QString event = u"DesktopPageView"_s;
            QVariantMap properties {{u"screen_name"_s, u"desktop_home"_s}};
            co_await services.analyticsTrack(std::move(event), std::move(properties));
        }
    } else if (next.status == seam::AuthStatus::signedOut) {
        if (environmentChanged)
            co_await services.analyticsSyncEnvironment();
        co_await services.analyticsUnbindUser();
    }
}

QCoro::Task<> handleSessionLostThrough(QPointer<ProviderContainer> container, bool forceSignOut)
{
    if (!container)
        co_return;
    seam::AuthStateNotifier *notifier = container->notifier(seam::authStateProvider);
    if (!notifier)
        co_return;
    co_await notifier->handleSessionLost(forceSignOut);
}

} // namespace

RootNavigatorKey &rootNavigatorKey()
{
    static RootNavigatorKey key;
    return key;
}

SignedInHome::SignedInHome(ProviderContainer &container, QString key, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_key(std::move(key))
{
    setObjectName(u"signed-in-home"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_onboarding = m_container.listen(seam::needsFirstOnboardingProvider,
                                      [this](const AsyncValue<bool> &, const AsyncValue<bool> &) { rebuild(); });
    rebuild();
}

SignedInHome::~SignedInHome() = default;

void SignedInHome::rebuild()
{
    const AsyncValue<bool> answer = m_container.read(seam::needsFirstOnboardingProvider);
    if (answer.value())
        m_lastAnswer = *answer.value();
    QString showing;
    if (m_lastAnswer)
        showing = *m_lastAnswer ? u"onboarding"_s : u"shell"_s;
    else
        showing = answer.hasError() ? u"shell"_s : u"progress"_s;
    if (showing == m_showing)
        return;
    m_showing = showing;
    AppBootstrapServices &services = AppBootstrapServices::current();
    QWidget *page = showing == u"onboarding"_s ? services.onboardingFlowPage()
                    : showing == u"shell"_s    ? services.desktopShellPage()
                                               : progressPage();
    replaceContent(this, m_page, page);
}

NolkDesktopApp::NolkDesktopApp(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(u"nolk-desktop-app"_s);
    AppBootstrapServices &services = AppBootstrapServices::current();

    DesktopKeyboardFocus::install();
    services.authSessionGuardRole = seam::AuthSessionWindowRole::main;
    const QPointer<ProviderContainer> scope(&m_container);
    services.authSessionGuardOnSessionLost = [scope] { return handleSessionLostThrough(scope, false); };
    services.authSessionGuardOnServerRejection = nullptr;
    services.authSessionBridgeMainHandler = [scope](bool forceSignOut) {
        return handleSessionLostThrough(scope, forceSignOut);
    };

    // The application view: a navigator whose first route holds the home page.
    m_navigator = new Navigator;
    m_navigator->setObjectName(u"root-navigator"_s);
    m_analyticsObserver = services.createAnalyticsNavigatorObserver();
    if (m_analyticsObserver)
        m_navigator->addObserver(m_analyticsObserver.get());
    m_homeHost = new QWidget;
    m_homeHost->setObjectName(u"root-home-host"_s);
    (new QVBoxLayout(m_homeHost))->setContentsMargins(0, 0, 0, 0);
    m_navigator->push(u"/"_s, wrapPage(m_homeHost));
    rootNavigatorKey().m_navigator = m_navigator;

    auto *guard = new NolkDesktopWindowCloseGuard(m_navigator, [this] {
        static_cast<void>(handleWindowClose());
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(guard);

    if (const auto appearance = m_container.read(seam::appearanceControllerProvider))
        services.applyNolkTheme(this, *appearance);
    m_appearanceSubscription = m_container.listen(
        seam::appearanceControllerProvider,
        [this](const std::shared_ptr<seam::NolkAppearanceController> &,
               const std::shared_ptr<seam::NolkAppearanceController> &next) {
            if (next)
                AppBootstrapServices::current().applyNolkTheme(this, *next);
        });

    applyLocale(m_container.read(seam::localeProvider));
    m_localeSubscription = m_container.listen(seam::localeProvider,
                                              [this](const QString &, const QString &next) { applyLocale(next); });

    m_authSubscription = m_container.listen(
        seam::authStateProvider,
        [this](const seam::AuthState &previous, const seam::AuthState &next) { onAuthStateChanged(previous, next); });
    rebuildHome();

    // After this first build: restore the session; nobody waits for it here.
    const QPointer<NolkDesktopApp> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            if (seam::AuthStateNotifier *notifier = self->m_container.notifier(seam::authStateProvider))
                static_cast<void>(notifier->restore());
        },
        Qt::QueuedConnection);
}

NolkDesktopApp::~NolkDesktopApp()
{
    DesktopKeyboardFocus::uninstall();
    AppBootstrapServices &services = AppBootstrapServices::current();
    services.authSessionGuardOnSessionLost = nullptr;
    services.authSessionGuardOnServerRejection = nullptr;
    services.authSessionGuardRole = seam::AuthSessionWindowRole::main;
    if (m_navigator && m_analyticsObserver)
        m_navigator->removeObserver(m_analyticsObserver.get());
}

QWidget *NolkDesktopApp::wrapPage(QWidget *content)
{
    AppBootstrapServices &services = AppBootstrapServices::current();
    if (!content) {
        content = new QWidget;
        content->setFixedSize(0, 0);
    }
    return services.appUpdateGate(services.nolkConnectivityOverlay(services.nolkEnvOverlay(content), false));
}

void NolkDesktopApp::rebuildHome()
{
    const seam::AuthState state = m_container.read(seam::authStateProvider);
    AppBootstrapServices &services = AppBootstrapServices::current();
    switch (state.status) {
    case seam::AuthStatus::signedIn: {
        const QString key = homeKey(state);
        if (auto *home = qobject_cast<SignedInHome *>(m_homePage.data()); home && home->key() == key)
            return;
        replaceContent(m_homeHost, m_homePage, new SignedInHome(m_container, key));
        return;
    }
    case seam::AuthStatus::signedOut:
        if (m_homePage && m_homePage->property("nolkHome").toString() == u"login"_s)
            return;
        replaceContent(m_homeHost, m_homePage, services.desktopLoginPage());
        m_homePage->setProperty("nolkHome", u"login"_s);
        return;
    case seam::AuthStatus::unknown:
        if (m_homePage && m_homePage->property("nolkHome").toString() == u"progress"_s)
            return;
        replaceContent(m_homeHost, m_homePage, progressPage());
        m_homePage->setProperty("nolkHome", u"progress"_s);
        return;
    }
}

void NolkDesktopApp::applyLocale(const QString &tag)
{
    const UiLocale requested = AppBootstrapServices::current().acceptLanguageResolveUiLocale(tag);
    const UiLocale locale = resolveDesktopSupportedLocale(requested, AppLocalizationDelegate::supportedLocales());
    static_cast<void>(S::load(locale)); // completes by itself; views re-read on the language change
}

void NolkDesktopApp::onAuthStateChanged(const seam::AuthState &previous, const seam::AuthState &next)
{
    rebuildHome();
    static_cast<void>(reportAnalytics(previous, next));
    const bool environmentChanged = previous.environment != next.environment;
    if (previous.status == next.status && !environmentChanged)
        return;
    AppBootstrapServices::current().dismissAllNolkToasts();
    const QPointer<NolkDesktopApp> self(this);
    const bool signedOut = next.status == seam::AuthStatus::signedOut;
    // After the next frame: the new home is in place.
    QMetaObject::invokeMethod(
        this,
        [self, signedOut] {
            AppBootstrapServices &services = AppBootstrapServices::current();
            services.dismissAllNolkToasts();
            if (Navigator *navigator = rootNavigatorKey().currentState())
                navigator->popUntilFirst();
            if (!signedOut)
                return;
            const std::optional<QString> message = std::exchange(services.authSessionGuardPendingRejectionMessage,
                                                                 std::nullopt);
            if (message && self)
                services.showNolkToast(self, *message);
        },
        Qt::QueuedConnection);
}

QCoro::Task<> NolkDesktopApp::handleWindowClose()
{
    if (m_closeInProgress)
        co_return;
    m_closeInProgress = true;
    const Guard guard(this);
    const MethodResult hidden = co_await NolkDesktopWindowFacade::hideOrMinimizeMainWindow();
    if (!guard)
        co_return;
    if (!hidden.isSuccess()) {
        const bool rearmed = co_await NolkDesktopWindowFacade::setPreventClose(true);
        const QString error = hidden.isError() ? hidden.error().code + u": "_s + hidden.error().message
                                               : u"not implemented"_s;
        Log::error(kTag, u"window close failed: "_s + error + u'\n');
        if (!rearmed)
            Log::error(kTag, u"close interception could not be turned on again"_s);
        if (!guard)
            co_return;
    }
    m_closeInProgress = false;
}

void NolkDesktopApp::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!m_firstFramePainted) {
        m_firstFramePainted = true;
        AppStartProgress::instance().rootViewPainted();
    }
}

} // namespace nolk
