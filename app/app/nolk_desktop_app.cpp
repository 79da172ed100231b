/*
 * Builds the main window's root view and keeps it in step with the sign-in state, the language and
 * the appearance. The constructor registers the session handlers, sets the language, nests the
 * navigator inside its overlays and subscribes to the providers; only then does it queue the
 * session restore, whose result comes back through onAuthStateChanged(). rebuildHome() puts a
 * progress, login or signed-in page into the navigator's first route, and SignedInHome chooses
 * between onboarding and the shell within its own. Work that must not delay a frame is queued to
 * the event loop.
 */
#include "app/app/nolk_desktop_app.h"

#include "app/app/app_start_progress.h"
#include "app/app/desktop_analytics_navigator_observer.h"
#include "app/common/environment/app_constant.h"
#include "app/network/chain/accept_language.h"
#include "app/network/reachability/connectivity_monitor.h"
#include "app/network/session/auth_session_bridge.h"
#include "app/network/session/auth_session_guard.h"
#include "app/pages/login/login_page.h"
#include "app/pages/meeting/meeting_entry_points_ui.h"
#include "app/pages/settings/about/app_update_views.h"
#include "app/pages/shell/desktop_shell_page.h"
#include "app/providers/app_providers.h"
#include "app/providers/meeting/meeting_audio_upload_providers.h"
#include "app/providers/settings/onboarding_providers.h"
#include "app/services/auth/auth_service.h"
#include "app/services/calendar/calendar_date_format.h"
#include "app/services/core/desktop_locale_controller.h"
#include "app/services/meeting/window/meeting_record_exit_bridge.h"
#include "app/theme/appearance_controller_provider.h"
#include "app/theme/nolk_appearance_controller.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_transition.h"
#include "app/widgets/base/desktop_key_sound.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/markdown/chat_markdown_warm_up.h"
#include "app/widgets/composite/nolk_connectivity_overlay.h"
#include "app/widgets/desktop/nolk_desktop_window_close_guard.h"
#include "app/widgets/desktop/nolk_desktop_window_facade.h"
#include "runtime/async/guard.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"
#include "runtime/ui/desktop_appearance.h"
#include "runtime/ui/navigator.h"

#include <QtCore/QMetaObject>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kNolkDesktopAppTag = u"NolkDesktopApp";

// A centred busy indicator.
QWidget *progressPage()
{
    auto *page = new QWidget;
    page->setObjectName(u"root-progress-page"_s);
    auto *layout = new QVBoxLayout(page);
    auto *indicator = new QProgressBar(page);
    indicator->setObjectName(u"root-progress-indicator"_s);
    // An empty range makes the bar show a moving busy state instead of a percentage.
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    indicator->setMaximumWidth(48);
    layout->addStretch();
    layout->addWidget(indicator, 0, Qt::AlignCenter);
    layout->addStretch();
    return page;
}

// Identifies the home by user and environment, so a change of either gives a new home: user 42 in
// "pro" gives "42:pro". A missing part is left empty.
QString homeKey(const AuthState &state)
{
    return state.userId.value_or(QString()) + u':' + (state.environment ? state.environment->name() : QString());
}

// The host must already have a layout. `current` is a QPointer, so a page that was destroyed
// elsewhere reads as null and is not deleted twice. A null `next` leaves the host empty.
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

// Takes a QPointer because the handlers that call this are stored outside the widget and may run
// after the container is gone; the call then does nothing.
QCoro::Task<> handleSessionLostThrough(QPointer<ProviderContainer> container, bool forceSignOut)
{
    if (!container)
        co_return;
    AuthStateNotifier *notifier = container->notifier(authStateProvider);
    if (!notifier)
        co_return;
    co_await notifier->handleSessionLost(forceSignOut);
}

} // namespace

// One key for the process. NolkDesktopApp's constructor fills it, and queued or static callbacks
// use it to find the navigator without holding on to the app widget.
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
    m_onboarding = m_container.listen(needsFirstOnboardingProvider,
                                      [this](const AsyncValue<bool> &, const AsyncValue<bool> &) { rebuild(); });
    rebuild();
    // A first reply's fonts and libraries are made ready while the user gets to the chat.
    // Only once signed in: the login page needs neither the formula nor the code library.
    // Queued, so as not to delay the frame that shows this home.
    QMetaObject::invokeMethod(
        this, [this] { warmChatMarkdown(this); }, Qt::QueuedConnection);
}

SignedInHome::~SignedInHome() = default;

// Runs at construction and on each change of the onboarding answer. With no answer yet it shows
// progress, or the shell if the first attempt failed; after that, true shows onboarding and false
// the shell.
void SignedInHome::rebuild()
{
    const AsyncValue<bool> answer = m_container.read(needsFirstOnboardingProvider);
    // The last known answer is kept, so a later reload or error without a value does not throw the
    // user back to the progress page.
    if (answer.value())
        m_lastAnswer = *answer.value();
    QString showing;
    if (m_lastAnswer)
        showing = *m_lastAnswer ? u"onboarding"_s : u"shell"_s;
    else
        showing = answer.hasError() ? u"shell"_s : u"progress"_s;
    // The page in place is kept when the choice is the same; building it anew would lose its
    // state.
    if (showing == m_showing)
        return;
    // Set before the page is built, so a rebuild that the construction itself sets off returns
    // above.
    m_showing = showing;
    AppBootstrapServices &services = AppBootstrapServices::current();
    // The new page is complete before replaceContent() deletes the old one, so both exist for a
    // moment.
    QWidget *page = showing == u"onboarding"_s ? services.onboardingFlowPage(m_container)
        : showing == u"shell"_s                ? new DesktopShellPage(m_container)
                                               : progressPage();
    replaceContent(this, m_page, page);
}

NolkDesktopApp::NolkDesktopApp(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(u"nolk-desktop-app"_s);
    // The window background comes from the theme's palette.
    setAutoFillBackground(true);
    DesktopKeyboardFocus::install();
    AuthSessionGuard::setRole(AuthSessionWindowRole::main);
    // The actions below are stored outside this object, so they capture a QPointer to the
    // container and not `this`.
    const QPointer<ProviderContainer> scope(&m_container);
    // This path never forces the sign-out, while the bridge handler below passes on the flag it is
    // given.
    AuthSessionGuard::setSessionLostAction([scope] { return handleSessionLostThrough(scope, false); });
    AuthSessionGuard::setServerRejectionAction(nullptr);
    AuthSessionBridge::setMainHandler(
        [scope](bool forceSignOut) { return handleSessionLostThrough(scope, forceSignOut); });
    // A session-loss report counts only for the session signed in now.
    AuthSessionBridge::setSessionProbe([auth = std::weak_ptr<AuthService>(m_container.read(
                                            authServiceProvider))]() -> std::optional<AuthSessionStamp> {
        // Held weakly, so the probe does not keep the service alive. Without a service, a session
        // or a start time there is no stamp.
        const std::shared_ptr<AuthService> service = auth.lock();
        if (!service || !service->session() || !service->sessionStartedAtMs())
            return std::nullopt;
        // The start time tells two sessions of the same user apart: after signing out and in
        // again, the user id is equal but the stamp is not.
        return AuthSessionStamp {service->session()->userId, *service->sessionStartedAtMs()};
    });

    // Before any view reads a text: the built-in zh_CN texts would otherwise be
    // shaped first, and their fonts loaded, whatever the language.
    applyLocale(m_container.read(localeProvider));
    m_localeSubscription
        = m_container.listen(localeProvider, [this](const QString &, const QString &next) { applyLocale(next); });

    // The application view: a navigator whose first route holds the home page,
    // inside the update gate, the offline banner and the environment badge, so
    // that they cover every route.
    m_navigator = new Navigator;
    m_navigator->setObjectName(u"root-navigator"_s);
    m_analyticsObserver = std::make_unique<DesktopAnalyticsNavigatorObserver>();
    // The navigator gets a bare pointer; the observer belongs to this object, and the destructor
    // has to unregister it.
    m_navigator->addObserver(m_analyticsObserver.get());
    m_homeHost = new QWidget;
    m_homeHost->setObjectName(u"root-home-host"_s);
    (new QVBoxLayout(m_homeHost))->setContentsMargins(0, 0, 0, 0);
    // The host stays in this route for good and only its content changes, so popUntilFirst() leads
    // back to whatever home is current.
    m_navigator->push(u"/"_s, m_homeHost);
    rootNavigatorKey().m_navigator = m_navigator;
    // A purchase a record window's points dialog chose opens here, over the page on top.
    MeetingRecordExitBridge::setFollowUpHandler([](bool openPaywall, bool openRecordingPack) {
        // Looked up on each call, not captured. The result false means there was no page to open
        // the purchase over.
        Navigator *navigator = rootNavigatorKey().currentState();
        QWidget *context = navigator ? navigator->currentPage() : nullptr;
        if (!context)
            return false;
        MeetingEntryPointsUi::openPurchaseFollowUp(context, openPaywall, openRecordingPack);
        return true;
    });

    // The guard hands a window close to handleWindowClose(), which hides or minimizes the window
    // and does not end the app.
    auto *guard = new NolkDesktopWindowCloseGuard(
        wrapNavigator(m_navigator), [this] { spawn(kNolkDesktopAppTag, u"handleWindowClose"_s, handleWindowClose()); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(guard);

    m_themeTransition = new NolkThemeTransition(this);
    const auto appearance = m_container.read(appearanceControllerProvider);
    NolkAppearanceScope::install(this, appearance);
    applyTheme();
    m_appearanceSubscription = m_container.listen(appearanceControllerProvider,
                                                  [this](const std::shared_ptr<NolkAppearanceController> &,
                                                         const std::shared_ptr<NolkAppearanceController> &next) {
                                                      NolkAppearanceScope::install(this, next);
                                                      applyTheme();
                                                  });
    // The system mode follows the desktop's light or dark setting.
    connect(&DesktopAppearance::instance(), &DesktopAppearance::changed, this, [this] { applyTheme(); });

    // Subscribed before the restore is queued below, so the state it produces reaches
    // onAuthStateChanged().
    m_authSubscription
        = m_container.listen(authStateProvider, [this](const AuthState &previous, const AuthState &next) {
              onAuthStateChanged(previous, next);
          });
    // The session's audio import lives from sign-in to sign-out, so that its
    // stored tasks resume without the recordings page.
    m_uploadsSubscription = m_container.listen(meetingAudioUploadControllerProvider,
                                               [](const std::shared_ptr<MeetingAudioUploadController> &,
                                                  const std::shared_ptr<MeetingAudioUploadController> &) {});
    // The first home comes from the state as it is now; later ones follow from the subscription
    // above.
    rebuildHome();

    // After this first build: restore the session; nobody waits for it here.
    const QPointer<NolkDesktopApp> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            if (AuthStateNotifier *notifier = self->m_container.notifier(authStateProvider))
                spawn(kNolkDesktopAppTag, u"AuthStateNotifier.restore"_s, notifier->restore());
        },
        Qt::QueuedConnection);
}

NolkDesktopApp::~NolkDesktopApp()
{
    // The handlers live in process-wide places and would otherwise outlast this view.
    MeetingRecordExitBridge::setFollowUpHandler({});
    DesktopKeyboardFocus::uninstall();
    AuthSessionGuard::setSessionLostAction(nullptr);
    AuthSessionGuard::setServerRejectionAction(nullptr);
    AuthSessionGuard::setRole(AuthSessionWindowRole::main);
    AuthSessionBridge::setSessionProbe(nullptr);
    // The observer is a member and is destroyed before the QWidget base deletes its child widgets,
    // so the navigator must let go of it here.
    if (m_navigator && m_analyticsObserver)
        m_navigator->removeObserver(m_analyticsObserver.get());
}

// Nests from the inside out: navigator, environment overlay, connectivity overlay, update gate.
// The gate is outermost, so it can cover the others as well as every route.
QWidget *NolkDesktopApp::wrapNavigator(QWidget *navigator)
{
    AppBootstrapServices &services = AppBootstrapServices::current();
    const std::weak_ptr<AuthService> auth = m_container.read(authServiceProvider);
    // Back online while signed in: one pass over the offline meeting audio.
    auto onBackOnline = [auth] {
        // Asked at the moment the connection returns, so a user who has signed out by then
        // triggers no upload pass.
        const std::shared_ptr<AuthService> service = auth.lock();
        if (service && service->session())
            AppBootstrapServices::current().flushPendingOfflineAudio(service);
    };
    auto *overlay = new NolkConnectivityOverlay(m_container, services.nolkEnvOverlay(m_container, navigator), false,
                                                std::move(onBackOnline));
    return services.appUpdateGate(m_container, overlay);
}

// Called at start, when the appearance controller is replaced and when the desktop's setting
// changes. Brightness is resolved anew each time, and without a controller the current theme
// stays.
void NolkDesktopApp::applyTheme()
{
    const auto appearance = m_container.read(appearanceControllerProvider);
    if (!appearance)
        return;
    m_themeTransition->animateTo(NolkTheme::cached(appearance->resolveBrightness(), appearance->style()));
}

// Runs on every change of the auth state, so each case first checks whether the right page is
// already there and leaves it alone. A signed-in home is compared by its key, the other two by the
// "nolkHome" property set on the page itself, which disappears together with the page.
void NolkDesktopApp::rebuildHome()
{
    const AuthState state = m_container.read(authStateProvider);
    switch (state.status) {
    case AuthStatus::signedIn: {
        const QString key = homeKey(state);
        // The cast gives null for a login or progress page and for no page at all, so all of these
        // lead to a new home. The same user going from one environment to another fails the key
        // comparison and gets a fresh home too.
        if (auto *home = qobject_cast<SignedInHome *>(m_homePage.data()); home && home->key() == key)
            return;
        replaceContent(m_homeHost, m_homePage, new SignedInHome(m_container, key));
        Log::info(kNolkDesktopAppTag, u"home → signed-in "_s + key);
        return;
    }
    case AuthStatus::signedOut:
        if (m_homePage && m_homePage->property("nolkHome").toString() == u"login"_s)
            return;
        replaceContent(m_homeHost, m_homePage, new DesktopLoginPage(m_container));
        m_homePage->setProperty("nolkHome", u"login"_s);
        return;
    case AuthStatus::unknown:
        if (m_homePage && m_homePage->property("nolkHome").toString() == u"progress"_s)
            return;
        replaceContent(m_homeHost, m_homePage, progressPage());
        m_homePage->setProperty("nolkHome", u"progress"_s);
        return;
    }
}

// The tag is resolved in two steps: first to a known locale, then to one that the app has texts
// for. The loading is not awaited.
void NolkDesktopApp::applyLocale(const QString &tag)
{
    const UiLocale requested = AcceptLanguage::resolveUiLocale(tag);
    const UiLocale locale = resolveDesktopSupportedLocale(requested, AppLocalizationDelegate::supportedLocales());
    // Views re-read their texts on the language change it posts.
    spawn(kNolkDesktopAppTag, u"S.load"_s, S::load(locale));
}

// The home is replaced first, so the queued part below already finds the new one in the first
// route.
void NolkDesktopApp::onAuthStateChanged(const AuthState &previous, const AuthState &next)
{
    rebuildHome();
    spawn(kNolkDesktopAppTag, u"applyAnalyticsAuthChange"_s, applyAnalyticsAuthChange(previous, next));
    const bool environmentChanged = previous.environment != next.environment;
    // A change in neither status nor environment ends here, so it leaves toasts, dialogs and open
    // routes alone.
    if (previous.status == next.status && !environmentChanged)
        return;
    dismissAllNolkToasts();
    const QPointer<NolkDesktopApp> self(this);
    const bool signedOut = next.status == AuthStatus::signedOut;
    // Open dialogs belong to the user who left: they end with no result.
    if (signedOut)
        dismissAllNolkDialogs();
    // After the next frame: the new home is in place.
    QMetaObject::invokeMethod(
        this,
        [self, signedOut] {
            // Done a second time, because a toast may have come up between the first dismissal and
            // this queued call.
            dismissAllNolkToasts();
            // Closes the pages that the previous session left open above the home.
            if (Navigator *navigator = rootNavigatorKey().currentState())
                navigator->popUntilFirst();
            if (!signedOut)
                return;
            const std::optional<QString> message = AuthSessionGuard::takePendingRejectionMessage();
            // The toast needs a widget to show in, and the app may have been destroyed while this
            // call was queued.
            if (message && self)
                showNolkToast(self, *message);
        },
        Qt::QueuedConnection);
}

// Hides or minimizes the window in answer to a close. The flag drops further close requests while
// one is still being handled.
QCoro::Task<> NolkDesktopApp::handleWindowClose()
{
    // A forced update holds the window: its close does nothing.
    if (m_closeInProgress || AppUpdateGate::blocksWindow(m_container))
        co_return;
    m_closeInProgress = true;
    // The widget can be destroyed while the coroutine is suspended, so the guard is asked after an
    // await before any member is touched.
    const Guard guard(this);
    const MethodResult hidden = co_await NolkDesktopWindowFacade::hideOrMinimizeMainWindow();
    if (!guard)
        co_return;
    if (!hidden.isSuccess()) {
        // Interception is turned on again after a failure, so that the next close request comes
        // back here.
        const bool rearmed = co_await NolkDesktopWindowFacade::setPreventClose(true);
        const QString error
            = hidden.isError() ? hidden.error().code + u": "_s + hidden.error().message : u"not implemented"_s;
        Log::error(kNolkDesktopAppTag, u"window close failed: "_s + error + u'\n');
        if (!rearmed)
            Log::error(kNolkDesktopAppTag, u"close interception could not be turned on again"_s);
        if (!guard)
            co_return;
    }
    // Reached after success and after a handled failure; left set, the flag would make the window
    // ignore every later close.
    m_closeInProgress = false;
}

void NolkDesktopApp::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // Only the first paint reports progress and queues the late start-up work; the flag is set
    // first, so later paints skip all of it.
    if (!m_firstFramePainted) {
        m_firstFramePainted = true;
        AppStartProgress::instance().rootViewPainted();
        // Queued: what the first frame does not show waits until it is on
        // screen, not inside its paint.
        QMetaObject::invokeMethod(
            this,
            [] {
                allowSystemConnectivityBackend();
                warmUpCalendarDateFormatting();
            },
            Qt::QueuedConnection);
    }
}

} // namespace nolk
