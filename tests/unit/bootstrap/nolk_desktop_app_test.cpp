/*
 * Runs the desktop app's root view against a hand-driven sign-in state and checks which page,
 * theme, dialogs and session hooks follow from it. The fixture builds a provider container with
 * overrides, then the app on top of it; a case sets a state, calls settle() and looks at the home
 * page or at the calls the fake host recorded. Later cases cover closing the window through the
 * host channel and purchases requested by a record window. Session guard, analytics and window
 * manager are process-wide, so the app goes before its container and the shared state is reset
 * after both.
 */
#include "app/app/nolk_desktop_app.h"
#include "app/common/channels/channel_names.h"
#include "app/common/environment/nolk_dev_tools_unlock.h"
#include "app/generated/l10n/l10n.h"
#include "app/network/session/auth_session_bridge.h"
#include "app/network/session/auth_session_guard.h"
#include "app/network/session/auth_session_store.h"
#include "app/pages/billing/m16_checkout_dialogs.h"
#include "app/pages/billing/subscription_upgrade_dialog.h"
#include "app/pages/dev/nolk_env_overlay.h"
#include "app/providers/app_providers.h"
#include "app/providers/meeting/meeting_audio_upload_providers.h"
#include "app/providers/settings/onboarding_providers.h"
#include "app/services/analytics/desktop_analytics_service.h"
#include "app/services/auth/auth_service.h"
#include "app/services/meeting/window/meeting_record_exit_bridge.h"
#include "app/theme/appearance_controller_provider.h"
#include "app/theme/nolk_appearance_controller.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/desktop_key_sound.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/composite/nolk_connectivity_overlay.h"
#include "host/app/main_window_channel.h"
#include "runtime/channels/method_channel.h"
#include "runtime/prefs/preferences_store.h"
#include "runtime/testing/test_hooks.h"
#include "runtime/ui/window_manager.h"
#include "runtime/windows/multi_window_layer.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_host_channel.h"
#include "tests/support/log_capture.h"
#include "tests/support/toast_texts.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// A sign-in state the test sets by hand; restore() does nothing until told.
class FakeAuthState final : public AuthStateNotifier {
public:
    // Counts the request and leaves the state alone, so the root view keeps its restoring page
    // until a case calls set().
    QCoro::Task<> restore() override
    {
        ++restores;
        co_return;
    }
    // Keeps the flags in call order, which lets a case tell the direct hook (false) from the
    // bridge (true).
    QCoro::Task<> handleSessionLost(bool forceSignOut) override
    {
        lost.append(forceSignOut);
        co_return;
    }
    // Goes through setState(), so listeners of the provider hear of it as they would of a real
    // sign-in change.
    void set(AuthStatus status, std::optional<QString> user, std::optional<AppEnvironment> environment)
    {
        setState(AuthState {status, std::move(user), std::move(environment)});
    }
    int restores = 0;
    QList<bool> lost;
};

// Answers with an error value instead of throwing, so the home gets neither yes nor no and has to
// choose a page by itself.
class Onboarding final : public NeedsFirstOnboardingNotifier {
public:
    QCoro::Task<AsyncResult<bool>> build(Ref) override { co_return AsyncError {u"profile unavailable"_s, {}}; }
};

class NolkDesktopAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AuthSessionGuard::resetForTesting();
        AuthSessionBridge::resetForTesting();
        DesktopAnalyticsService::resetForTesting();
        // Answers each analytics call with success and records it, so the cases can check what was
        // sent and in which order.
        host = std::make_unique<FakeHostChannel>(DesktopAnalyticsService::kChannelName.toString(),
                                                 [](const MethodCall &) { return MethodResult::success(); });
        window = std::make_unique<QWidget>();
        WindowManager::instance().attach(window.get());
    }
    // The order matters. The app holds a reference to the container and goes first; the container
    // owns the fake auth state, so `auth` dangles once it is gone. Analytics work still under way
    // is drained while the host can answer it, and the window is detached from the manager before
    // the fixture destroys it.
    void TearDown() override
    {
        dismissAllNolkToasts();
        app.reset();
        container.reset();
        settleAnalytics();
        WindowManager::instance().attach(nullptr);
        AppBootstrapServices::reset();
        AuthSessionGuard::resetForTesting();
        AuthSessionBridge::resetForTesting();
        DesktopAnalyticsService::resetForTesting();
    }

    // With `fakeAuth` false the root view follows the real auth state.
    void start(std::vector<Override> extra = {}, bool fakeAuth = true)
    {
        // Loaded up front and passed in as a finished value, so the first build already has the
        // stored theme and needs no wait.
        const auto appearance = test::waitFor(NolkAppearanceController::load());
        ASSERT_TRUE(appearance && *appearance);
        std::vector<Override> overrides {
            appearanceControllerProvider.overrideWithValue(*appearance),
            authServiceProvider.overrideWithValue(
                std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro))),
        };
        if (fakeAuth)
            overrides.push_back(authStateProvider.overrideWith([this] {
                // The factory runs when the provider is first read. The container owns the
                // notifier; `auth` is a plain pointer into it, valid as long as the container
                // lives.
                auto fake = std::make_unique<FakeAuthState>();
                auth = fake.get();
                return fake;
            }));
        for (Override &o : extra)
            overrides.push_back(std::move(o));
        container = std::make_unique<ProviderContainer>(std::move(overrides));
        app = std::make_unique<NolkDesktopApp>(*container, window.get());
        // With the fake in use, a set pointer shows that building the app has already read the
        // auth provider. With the real state it stays null, and cases must not use it.
        ASSERT_TRUE(auth || !fakeAuth);
    }

    QStringList analytics() const { return analyticsCalls(*host); }
    // Page views of the signed-in home ("DesktopPageView" with "screen_name" "desktop_home").
    qsizetype homePageViews(qsizetype from = 0) const
    {
        qsizetype views = 0;
        for (std::size_t i = std::size_t(from); i < host->calls().size(); ++i) {
            const QVariantMap arguments = host->calls()[i].arguments.toMap();
            // Adds 1 when both the event and the nested screen name match, otherwise 0, so page
            // views of other screens don't count.
            views += arguments.value(u"event"_s) == u"DesktopPageView"_s
                && arguments.value(u"properties"_s).toMap().value(u"screen_name"_s) == u"desktop_home"_s;
        }
        return views;
    }
    // Lets the detached analytics work of the last state change run to its end:
    // each reply of the host arrives on a later turn of the loop.
    void settleAnalytics()
    {
        // No call count equals -1, so the first pass never counts as quiet. With 3 calls
        // throughout, pass 1 sets the counter to 0 and passes 2 to 21 bring it to 20, which ends
        // the loop. A call arriving in between starts the count again.
        qsizetype seen = -1;
        int quietTurns = 0;
        while (quietTurns < 20) {
            QCoreApplication::processEvents();
            const qsizetype now = host ? qsizetype(host->calls().size()) : 0;
            quietTurns = now == seen ? quietTurns + 1 : 0;
            seen = now;
        }
    }

    QString home() const { return app->homePage() ? app->homePage()->objectName() : QString(); }
    QString innerPage() const
    {
        const auto *signedIn = qobject_cast<SignedInHome *>(app->homePage());
        if (!signedIn)
            return {};
        // Qt appends a new child at the end of the list, and raise() moves a child there too, so
        // the last direct child is the newest or topmost page.
        const QList<QWidget *> pages = signedIn->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        return pages.isEmpty() ? QString() : pages.last()->objectName();
    }
    // flush() delivers the provider changes first; the first pass over the event loop then runs
    // the work they queued, and the second what that work queued in turn.
    void settle()
    {
        container->flush();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<QWidget> window;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<NolkDesktopApp> app;
    FakeAuthState *auth = nullptr;
    std::unique_ptr<FakeHostChannel> host;
};

// Walks one session from restoring through signed out to signed in, then destroys the app. The
// home's key is the user and the environment, as in "u1:pro", and the later cases rely on it to
// tell one home from another.
TEST_F(NolkDesktopAppTest, FollowsTheSignInState)
{
    start();
    EXPECT_EQ(home(), u"root-progress-page"_s) << "spinner while the session is restored";
    EXPECT_TRUE(test::waitUntil([this] { return auth->restores == 1; }))
        << "restore is scheduled after the first build";
    EXPECT_TRUE(DesktopKeyboardFocus::isInstalled());

    auth->set(AuthStatus::signedOut, std::nullopt, AppEnvironment::pro);
    settle();
    EXPECT_EQ(home(), u"desktop-login-page"_s);
    EXPECT_TRUE(analytics().isEmpty()) << "nothing is sent before the first user is bound";

    auth->set(AuthStatus::signedIn, u"u1"_s, AppEnvironment::pro);
    settle();
    ASSERT_TRUE(qobject_cast<SignedInHome *>(app->homePage()));
    EXPECT_EQ(qobject_cast<SignedInHome *>(app->homePage())->key(), u"u1:pro"_s);
    EXPECT_TRUE(test::waitUntil([this] { return innerPage() == u"desktop-shell-page"_s; }));
    EXPECT_TRUE(test::waitUntil([this] { return homePageViews() == 1; })) << analytics().join(u", "_s).toStdString();
    // Copied once the page view has arrived, so the three positions are compared within one
    // finished list: initialize first, login before the page view.
    const QStringList sent = analytics();
    EXPECT_EQ(sent.first(), u"initialize:pro"_s);
    EXPECT_LT(sent.indexOf(u"login:u1"_s), sent.indexOf(u"track:DesktopPageView"_s));

    // Destroying the app must also take back what it installed for the whole process: the keyboard
    // guard and the session-lost hook.
    app.reset();
    EXPECT_FALSE(DesktopKeyboardFocus::isInstalled());
    EXPECT_FALSE(AuthSessionGuard::sessionLostAction());
}

// Stored imports resume at sign-in, whichever page opens first.
TEST_F(NolkDesktopAppTest, TheAudioImportIsMadeForEachSignedInSessionWithoutTheRecordingsPage)
{
    QStringList builtFor;
    // Watching the identity makes the provider build again whenever the user changes, and each
    // build notes for whom. The null controller is enough, since the case looks at the builds and
    // not at an upload.
    start({meetingAudioUploadControllerProvider.overrideWith([&builtFor](Ref &ref) {
        builtFor.append(watchAuthSessionIdentity(ref).first.value_or(u"none"_s));
        return std::shared_ptr<MeetingAudioUploadController>();
    })});
    auth->set(AuthStatus::signedOut, std::nullopt, AppEnvironment::pro);
    settle();
    auth->set(AuthStatus::signedIn, u"u1"_s, AppEnvironment::pro);
    settle();
    EXPECT_EQ(home(), u"signed-in-home"_s);
    EXPECT_EQ(builtFor.last(), u"u1"_s);
    auth->set(AuthStatus::signedOut, std::nullopt, AppEnvironment::pro);
    settle();
    EXPECT_EQ(builtFor.last(), u"none"_s) << "signing out ends the session's import";
    auth->set(AuthStatus::signedIn, u"u2"_s, AppEnvironment::pro);
    settle();
    EXPECT_EQ(builtFor.last(), u"u2"_s);
    // One build for u1 shows that settling within a session doesn't make the import again.
    EXPECT_EQ(builtFor.count(u"u1"_s), 1);
}

// No view reads a text before the language is in: the built-in zh_CN texts
// would stay in views that keep theirs (the offline banner) and their fonts
// would load whatever the language.
TEST_F(NolkDesktopAppTest, TheLanguageIsLoadedBeforeAnyViewReadsItsTexts)
{
    // Texts loaded by an earlier case would hide a read that comes too early in this one.
    resetLocalizationForTesting();
    // Opened before start(), because the warning it looks for would be logged while the app is
    // being built.
    ScopedLogCapture log;
    start({localeProvider.overrideWithValue(u"en-US"_s)});
    EXPECT_FALSE(log.contains(LogLevel::Warning, u"L10n", u"texts read before the first load"));
    const auto *banner = app->findChild<NolkConnectivityOfflineBanner *>();
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->accessibleName(), u"You're offline. Check your connection."_s);
}

TEST_F(NolkDesktopAppTest, TheRealAuthStateRestoresIntoTheSignedInHomeAndSignsOutToTheLoginPage)
{
    // Written before the app starts, as the real restore takes its session from this store.
    ASSERT_EQ(test::waitFor(AuthSessionStore::writeCredentials(PreferencesStore::instance(), u"pro"_s, u"u-7"_s,
                                                               u"tok-7"_s, 5, 1, u"Seven"_s)),
              true);
    start({}, /*fakeAuth=*/false);
    EXPECT_EQ(home(), u"root-progress-page"_s);
    // No server answers the check: the stored session is kept.
    ASSERT_TRUE(test::waitUntil([this] { return qobject_cast<SignedInHome *>(app->homePage()) != nullptr; }));
    EXPECT_EQ(qobject_cast<SignedInHome *>(app->homePage())->key(), u"u-7:pro"_s);

    // The real notifier is reached through the container here, because `auth` is null without the
    // fake.
    ASSERT_TRUE(test::waitFor(container->notifier(authStateProvider)->signOut()));
    settle();
    EXPECT_EQ(home(), u"desktop-login-page"_s);
    EXPECT_EQ(container->read(authStateProvider).status, AuthStatus::signedOut);
}

TEST_F(NolkDesktopAppTest, AnotherUserOrEnvironmentGetsAFreshHomeAndTheFirstRoute)
{
    start();
    auth->set(AuthStatus::signedIn, u"u1"_s, AppEnvironment::pro);
    settle();
    // A QPointer turns null when its widget is deleted, so the later isNull() waits prove that the
    // old home is really destroyed and not just hidden.
    QPointer<QWidget> first = app->homePage();
    ASSERT_TRUE(first);

    // The same state again keeps the home.
    auth->set(AuthStatus::signedIn, u"u1"_s, AppEnvironment::pro);
    settle();
    EXPECT_EQ(app->homePage(), first.data());

    Navigator *navigator = rootNavigatorKey().currentState();
    ASSERT_EQ(navigator, app->navigator());
    // Depth 2 is the home plus this page. The change of environment has to bring it back to 1, so
    // no page of the old session stays on top.
    navigator->push(u"/settings"_s, new QWidget);
    ASSERT_EQ(navigator->depth(), 2);
    // The first page view must be in before the count is taken; arriving later, it would look like
    // a second one.
    ASSERT_TRUE(test::waitUntil([this] { return homePageViews() == 1; }));
    const qsizetype sentBefore = analytics().size();
    QStringList gone;
    showNolkToast(app.get(), u"before"_s, {.duration = 0ms, .onDismissed = [&] { gone.append(u"before"_s); }});
    auth->set(AuthStatus::signedIn, u"u1"_s, AppEnvironment::dev);
    // Flushes without turning the event loop, so the toast has to go during the state change
    // itself. The "between" toast is then shown before the queued work runs and must be caught by
    // the second sweep.
    container->flush();
    EXPECT_EQ(gone, QStringList {u"before"_s}) << "the toasts go at once";
    showNolkToast(app.get(), u"between"_s, {.duration = 0ms, .onDismissed = [&] { gone.append(u"between"_s); }});
    settle();
    EXPECT_EQ(gone, (QStringList {u"before"_s, u"between"_s})) << "and again after the next frame";
    EXPECT_TRUE(test::waitUntil([&] { return first.isNull(); })) << "the old home is dropped";
    EXPECT_EQ(qobject_cast<SignedInHome *>(app->homePage())->key(), u"u1:dev"_s);
    EXPECT_EQ(navigator->depth(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(homePageViews(sentBefore), 0) << "no second page view";

    first = app->homePage();
    navigator->push(u"/chat"_s, new QWidget);
    // This time the environment stays and the user changes; either half of the key alone is enough
    // for a fresh home.
    auth->set(AuthStatus::signedIn, u"u2"_s, AppEnvironment::dev);
    settle();
    EXPECT_TRUE(test::waitUntil([&] { return first.isNull(); }));
    EXPECT_EQ(qobject_cast<SignedInHome *>(app->homePage())->key(), u"u2:dev"_s);
}

TEST_F(NolkDesktopAppTest, ARejectionMessageShowsOnceAfterSignOut)
{
    start();
    auth->set(AuthStatus::signedIn, u"u1"_s, AppEnvironment::pro);
    settle();
    // Set before the state changes, since the view picks the message up on the way to signed out.
    // Taking it also clears it, so a later sign-out has nothing left to show.
    AuthSessionGuard::setPendingRejectionMessage(u"Signed in elsewhere"_s);
    auth->set(AuthStatus::signedOut, std::nullopt, AppEnvironment::pro);
    settle();
    EXPECT_EQ(toastTextsOnScreen(), QStringList {u"Signed in elsewhere"_s});
    EXPECT_FALSE(AuthSessionGuard::pendingRejectionMessage());
}

TEST_F(NolkDesktopAppTest, TheSessionHooksReachTheAuthState)
{
    start();
    // Overwrites what the first app set up with foreign values, so the checks below can tell that
    // the second app puts its own in place.
    AuthSessionGuard::setRole(AuthSessionWindowRole::meetingProcess);
    // The inner lambda has no captures, so the coroutine it returns refers to nothing that ends
    // with the lambda.
    AuthSessionGuard::setServerRejectionAction([] { return []() -> QCoro::Task<> { co_return; }(); });
    // The old app has to go before the new one is made. Assigning directly would build the new app
    // first and destroy the old one afterwards, and its clean-up could wipe the hooks just set.
    app.reset();
    app = std::make_unique<NolkDesktopApp>(*container, window.get());
    EXPECT_EQ(AuthSessionGuard::role(), AuthSessionWindowRole::main);
    EXPECT_FALSE(AuthSessionGuard::serverRejectionAction());
    ASSERT_TRUE(AuthSessionGuard::sessionLostAction());
    ASSERT_TRUE(test::waitFor(AuthSessionGuard::sessionLostAction()()));
    // The bridge runs the handler the view set, forced.
    ASSERT_TRUE(test::waitFor(AuthSessionBridge::handleMainWindowSessionLost()));
    EXPECT_EQ(auth->lost, (QList<bool> {false, true}));
}

TEST_F(NolkDesktopAppTest, ThemesFromTheStoredChoiceAndAnimatesAChange)
{
    PreferencesStore &prefs = PreferencesStore::instance();
    ASSERT_EQ(test::waitFor(prefs.setString(NolkAppearanceController::kStyleKey, u"ink"_s)), true);
    ASSERT_EQ(test::waitFor(prefs.setString(NolkAppearanceController::kModeKey, u"dark"_s)), true);
    // In place before the app is built, so that the theme animation moves with advance() and can
    // be stopped half way.
    ScopedFakeClock clock;
    start();
    const NolkColors dark = NolkTheme::cached(Brightness::Dark, NolkThemeStyle::ink)->colors();
    const NolkColors light = NolkTheme::cached(Brightness::Light, NolkThemeStyle::ink)->colors();
    // Everything below compares against these two colours, so the checks would mean nothing if
    // they were equal.
    ASSERT_NE(dark.backgroundCanvas, light.backgroundCanvas);
    EXPECT_EQ(nolk(app.get()).backgroundCanvas, dark.backgroundCanvas) << "the first theme is in place at once";
    EXPECT_EQ(app->palette().color(QPalette::Window),
              NolkTheme::cached(Brightness::Dark, NolkThemeStyle::ink)->palette().color(QPalette::Window));

    NolkAppearanceController *controller = container->read(appearanceControllerProvider).get();
    ASSERT_EQ(test::waitFor(controller->setMode(NolkThemeMode::light)), true);
    settle();
    // Half of the 200 ms animation: the colour must lie strictly between the two themes, lighter
    // than the dark one and darker than the light one.
    clock->advance(100ms);
    QCoreApplication::processEvents();
    const QColor halfway = nolk(app.get()).backgroundCanvas;
    EXPECT_NE(halfway, dark.backgroundCanvas) << "on its way";
    EXPECT_NE(halfway, light.backgroundCanvas) << "not there yet";
    EXPECT_GT(halfway.lightness(), dark.backgroundCanvas.lightness());
    EXPECT_LT(halfway.lightness(), light.backgroundCanvas.lightness());

    // 100 + 120 = 220 ms, a little past the end, so the last frame must show exactly the target
    // colour.
    clock->advance(120ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(nolk(app.get()).backgroundCanvas, light.backgroundCanvas) << "there after 200 ms";
    EXPECT_EQ(prefs.getString(NolkAppearanceController::kModeKey), u"light"_s);
}

// An error about the onboarding must not keep a signed-in user out: the shell opens as if none
// were needed.
TEST_F(NolkDesktopAppTest, AFailingOnboardingProviderShowsTheShell)
{
    start({needsFirstOnboardingProvider.overrideWith([] { return std::make_unique<Onboarding>(); })});
    auth->set(AuthStatus::signedIn, u"u1"_s, AppEnvironment::pro);
    settle();
    EXPECT_TRUE(test::waitUntil([this] { return innerPage() == u"desktop-shell-page"_s; }));
}

TEST_F(NolkDesktopAppTest, TheOnboardingAskedForIsShownAndItsEndShowsTheShell)
{
    class Asked final : public NeedsFirstOnboardingNotifier {
    public:
        QCoro::Task<AsyncResult<bool>> build(Ref ref) override
        {
            // Needed until dismissed. Watching the flag, not just reading it, makes this build run
            // again when the onboarding ends, and the home then moves on to the shell.
            co_return !ref.watch(onboardingSessionDismissedProvider);
        }
    };
    start({needsFirstOnboardingProvider.overrideWith([] { return std::make_unique<Asked>(); })});
    auth->set(AuthStatus::signedIn, u"u1"_s, AppEnvironment::pro);
    settle();
    ASSERT_TRUE(test::waitUntil([this] { return innerPage() == u"onboarding-flow-page"_s; }));
    // The provider's value is itself a function; calling it ends the onboarding just as finishing
    // the flow would.
    container->read(onboardingCompletionProvider)();
    EXPECT_TRUE(test::waitUntil([this] { return innerPage() == u"desktop-shell-page"_s; }));
}

TEST_F(NolkDesktopAppTest, TheEnvironmentBadgeCoversTheMainWindowOnceDeveloperModeIsOn)
{
    start();
    auto *overlay = app->findChild<NolkEnvOverlay *>();
    ASSERT_TRUE(overlay);
    // isHidden() reports the badge's own state. isVisible() would be false in any case here, as
    // this case never shows the window.
    EXPECT_TRUE(overlay->badge()->isHidden());
    NolkDevToolsUnlock::unlock();
    settle();
    EXPECT_FALSE(overlay->badge()->isHidden());
    // Developer mode belongs to the process and TearDown() doesn't touch it, so it is switched off
    // by hand.
    NolkDevToolsUnlock::listenable().setUnlocked(false);
}

TEST_F(NolkDesktopAppTest, TheCloseButtonHidesTheMainWindowThroughTheHostOnce)
{
    // This local hides the fixture's member of the same name. It is the real channel that carries
    // out the hide request, while the member goes on answering the analytics calls.
    MainWindowChannel host;
    start();
    window->show();
    ScopedLogCapture log;
    // The close is intercepted: the window stays up until the host has answered the hide request,
    // hence the wait below.
    window->close();
    window->close(); // a second click while the first request is out
    EXPECT_TRUE(test::waitUntil([&] { return !window->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(log.count(LogLevel::Debug, u"MainWindowChannel"), 1) << "one hide request reached the host";
    EXPECT_TRUE(WindowManager::instance().isPreventClose());

    // Once the first request is answered, the next one asks again.
    window->show();
    ASSERT_TRUE(test::waitFor(app->handleWindowClose()));
    // The capture still holds the first request's line, so 2 means exactly one more request.
    EXPECT_EQ(log.count(LogLevel::Debug, u"MainWindowChannel"), 2);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(NolkDesktopAppTest, WithoutTheHostChannelTheWindowStaysAndCloseStaysIntercepted)
{
    start();
    window->show();
    ScopedLogCapture log;
    // No MainWindowChannel exists in this case, so the hide request fails. Interception is
    // switched off first to show that the handler turns it on again even after a failure;
    // otherwise the next close would really close the window.
    WindowManager::instance().setPreventClose(false);
    ASSERT_TRUE(test::waitFor(app->handleWindowClose()));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(WindowManager::instance().isPreventClose());
    EXPECT_TRUE(log.contains(LogLevel::Error, u"NolkDesktopApp", u"window close failed: "));
}

TEST(MainWindowChannelTest, LeavesFullScreenFirstAndIgnoresRepeatsMeanwhile)
{
    QWidget window;
    // There is no fixture here, so the case attaches its window itself and detaches it at the end,
    // before the local is destroyed.
    WindowManager::instance().attach(&window);
    MainWindowChannel host;
    window.showFullScreen();
    ASSERT_TRUE(window.isFullScreen());
    ScopedLogCapture log;
    const MethodChannel channel(kMainWindowChannel.toString());
    // Both requests are out before the host answers the first.
    auto first = channel.invokeMethod(u"hide"_s);
    auto second = channel.invokeMethod(u"hide"_s);
    // The repeat is waited for first. It is answered with success although it does nothing itself,
    // so a caller can't mistake it for a failure.
    const auto repeat = test::waitFor(std::move(second));
    ASSERT_TRUE(repeat && repeat->isSuccess());
    const auto answered = test::waitFor(std::move(first));
    ASSERT_TRUE(answered && answered->isSuccess());
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.isFullScreen());
    EXPECT_EQ(log.count(LogLevel::Debug, u"MainWindowChannel"), 1);
    // The channel must refuse a method it doesn't know as not implemented, and not pass it off as
    // a success.
    const auto other = test::waitFor(channel.invokeMethod(u"show"_s));
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->isNotImplemented());
    WindowManager::instance().attach(nullptr);
}

TEST_F(NolkDesktopAppTest, APurchaseARecordWindowAskedForOnItsExitOpensOverTheMainWindow)
{
    MultiWindowLayer *layer = MultiWindowLayer::startForEngine();
    // The hook may run after the layer is already gone; the QPointer is then null, and deleting
    // null does nothing.
    TestHooks::onReset([held = QPointer<MultiWindowLayer>(layer)] { delete held.data(); });
    // A wait that times out and a refused registration both come out as false here.
    ASSERT_TRUE(test::waitFor(MeetingRecordExitBridge::registerMainWindow()).value_or(false));
    // The purchase dialogs open now, by name, with the window they cover.
    const auto opened = [] {
        QList<std::pair<QString, QPointer<QWidget>>> screens;
        for (NolkDialogRoute *route : NolkDialogRoute::openRoutes()) {
            if (route->findChild<SubscriptionUpgradeDialogBody *>())
                screens.append({u"plans"_s, route->window()});
            else if (route->findChild<ConsumableCheckoutBody *>())
                screens.append({u"recordingPack"_s, route->window()});
        }
        // The routes may be listed in either order, so they are sorted by name: "plans" comes
        // before "recordingPack", which gives the indexes used below a fixed meaning.
        std::sort(screens.begin(), screens.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        return screens;
    };
    // Plays the record window's part: sends its exit message over the layer, then turns the loop
    // once for the follow-up, which runs after the reply.
    const auto exit = [&](const QVariantMap &arguments) {
        const auto sent = test::waitFor(
            layer->invokeChannel(MeetingRecordExitBridge::kChannelName.toString(), u"meeting_exit"_s, arguments));
        ASSERT_TRUE(sent && sent->isSuccess());
        QCoreApplication::processEvents();
    };

    start();
    exit({{u"openPaywall"_s, true}, {u"openRecordingPack"_s, true}});
    // Asks for the pack a second time, with the number 1 in place of true. Three requests in all
    // must leave two dialogs, since the pack is already open.
    exit({{u"openRecordingPack"_s, 1}});
    ASSERT_TRUE(test::waitUntil([&] { return opened().size() == 2; }));
    const QList<std::pair<QString, QPointer<QWidget>>> screens = opened();
    EXPECT_EQ(screens[0].first, u"plans"_s);
    EXPECT_EQ(screens[1].first, u"recordingPack"_s);
    for (const auto &[what, cover] : screens)
        EXPECT_TRUE(cover && cover == app->window()) << what.toStdString() << ": over the main window";
    // The dialogs are closed before the app goes, so the check for no open routes below sees just
    // what the last exit does.
    dismissAllNolkDialogs();

    // Without a main window the follow-up is only logged.
    app.reset();
    const ScopedLogCapture log;
    // The text "1" counts as a request too: the skipped follow-up is logged because there was
    // something to open.
    exit({{u"openPaywall"_s, u"1"_s}});
    QCoreApplication::processEvents();
    EXPECT_TRUE(NolkDialogRoute::openRoutes().isEmpty());
    EXPECT_TRUE(log.contains(LogLevel::Info, u"MeetingRecordExitBridge", u"follow-up skipped: no main context"));
}

} // namespace
} // namespace nolk::test
