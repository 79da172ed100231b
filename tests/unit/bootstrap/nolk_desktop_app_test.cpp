#include "app/app/nolk_desktop_app.h"
#include "app/services/core/desktop_key_sound.h"
#include "host/main_window_channel.h"
#include "runtime/channels/method_channel.h"
#include "runtime/windows/window_manager.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"

#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// A sign-in state the test sets by hand; restore() does nothing until told.
class FakeAuthState final : public seam::AuthStateNotifier {
public:
    QCoro::Task<> restore() override
    {
        ++restores;
        co_return;
    }
    QCoro::Task<> handleSessionLost(bool forceSignOut) override
    {
        lost.append(forceSignOut);
        co_return;
    }
    void set(seam::AuthStatus status, std::optional<QString> user, std::optional<AppEnvironment> environment)
    {
        setState(seam::AuthState {status, std::move(user), std::move(environment)});
    }
    int restores = 0;
    QList<bool> lost;
};

class Onboarding final : public seam::NeedsFirstOnboardingNotifier {
public:
    QCoro::Task<AsyncResult<bool>> build(Ref) override { co_return AsyncError {u"profile unavailable"_s, {}}; }
};

QCoro::Task<> record(QStringList *events, QString event)
{
    events->append(event);
    co_return;
}

class NolkDesktopAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppBootstrapServices::reset();
        AppBootstrapServices &s = AppBootstrapServices::current();
        s.analyticsSyncEnvironment = [this] { return record(&analytics, u"syncEnvironment"_s); };
        s.analyticsBindUser = [this](QString user) { return record(&analytics, u"bindUser "_s + user); };
        s.analyticsUnbindUser = [this] { return record(&analytics, u"unbindUser"_s); };
        s.analyticsTrack = [this](QString event, QVariantMap properties) {
            return record(&analytics, event + u' ' + properties.value(u"screen_name"_s).toString());
        };
        s.dismissAllNolkToasts = [this] { ++dismissals; };
        s.showNolkToast = [this](QWidget *, QString message) { toasts.append(message); };
        window = std::make_unique<QWidget>();
        WindowManager::instance().attach(window.get());
    }
    void TearDown() override
    {
        app.reset();
        container.reset();
        WindowManager::instance().attach(nullptr);
        AppBootstrapServices::reset();
    }

    void start(std::vector<Override> extra = {})
    {
        std::vector<Override> overrides {
            seam::appearanceControllerProvider.overrideWithValue(std::make_shared<seam::NolkAppearanceController>()),
            seam::authServiceProvider.overrideWithValue(std::make_shared<seam::AuthService>()),
            seam::authStateProvider.overrideWith([this] {
                auto fake = std::make_unique<FakeAuthState>();
                auth = fake.get();
                return fake;
            }),
        };
        for (Override &o : extra)
            overrides.push_back(std::move(o));
        container = std::make_unique<ProviderContainer>(std::move(overrides));
        app = std::make_unique<NolkDesktopApp>(*container, window.get());
        ASSERT_TRUE(auth);
    }

    QString home() const { return app->homePage() ? app->homePage()->objectName() : QString(); }
    QString innerPage() const
    {
        const auto *signedIn = qobject_cast<SignedInHome *>(app->homePage());
        if (!signedIn)
            return {};
        const QList<QWidget *> pages = signedIn->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        return pages.isEmpty() ? QString() : pages.last()->objectName();
    }
    void settle() { container->flush(); QCoreApplication::processEvents(); QCoreApplication::processEvents(); }

    std::unique_ptr<QWidget> window;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<NolkDesktopApp> app;
    FakeAuthState *auth = nullptr;
    QStringList analytics;
    QStringList toasts;
    int dismissals = 0;
};

TEST_F(NolkDesktopAppTest, FollowsTheSignInState)
{
    start();
    EXPECT_EQ(home(), u"root-progress-page"_s) << "spinner while the session is restored";
    EXPECT_TRUE(test::waitUntil([this] { return auth->restores == 1; })) << "restore is scheduled after the first build";
    EXPECT_TRUE(DesktopKeyboardFocus::isInstalled());

    auth->set(seam::AuthStatus::signedOut, std::nullopt, AppEnvironment::pro);
    settle();
    EXPECT_EQ(home(), u"desktop-login-page"_s);
    EXPECT_EQ(analytics, (QStringList {u"syncEnvironment"_s, u"unbindUser"_s}))
        << "from the initial state the environment counts as changed";

    analytics.clear();
    auth->set(seam::AuthStatus::signedIn, u"u1"_s, AppEnvironment::pro);
    settle();
    ASSERT_TRUE(qobject_cast<SignedInHome *>(app->homePage()));
    EXPECT_EQ(qobject_cast<SignedInHome *>(app->homePage())->key(), u"u1:pro"_s);
    EXPECT_TRUE(test::waitUntil([this] { return innerPage() == u"desktop-shell-page"_s; }));
    EXPECT_EQ(analytics, (QStringList {u"bindUser u1"_s, u"DesktopPageView desktop_home"_s}));

    app.reset();
    EXPECT_FALSE(DesktopKeyboardFocus::isInstalled());
    EXPECT_FALSE(AppBootstrapServices::current().authSessionGuardOnSessionLost);
}

TEST_F(NolkDesktopAppTest, AnotherUserOrEnvironmentGetsAFreshHomeAndTheFirstRoute)
{
    start();
    auth->set(seam::AuthStatus::signedIn, u"u1"_s, AppEnvironment::pro);
    settle();
    QPointer<QWidget> first = app->homePage();
    ASSERT_TRUE(first);

    // The same state again keeps the home.
    auth->set(seam::AuthStatus::signedIn, u"u1"_s, AppEnvironment::pro);
    settle();
    EXPECT_EQ(app->homePage(), first.data());

    Navigator *navigator = rootNavigatorKey().currentState();
    ASSERT_EQ(navigator, app->navigator());
    navigator->push(u"/settings"_s, new QWidget);
    ASSERT_EQ(navigator->depth(), 2);
    analytics.clear();
    const int dismissedBefore = dismissals;
    auth->set(seam::AuthStatus::signedIn, u"u1"_s, AppEnvironment::dev);
    settle();
    EXPECT_TRUE(test::waitUntil([&] { return first.isNull(); })) << "the old home is dropped";
    EXPECT_EQ(qobject_cast<SignedInHome *>(app->homePage())->key(), u"u1:dev"_s);
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(dismissals - dismissedBefore, 2) << "at once and after the next frame";
    EXPECT_EQ(analytics, (QStringList {u"syncEnvironment"_s, u"bindUser u1"_s})) << "no second page view";

    first = app->homePage();
    navigator->push(u"/chat"_s, new QWidget);
    auth->set(seam::AuthStatus::signedIn, u"u2"_s, AppEnvironment::dev);
    settle();
    EXPECT_TRUE(test::waitUntil([&] { return first.isNull(); }));
    EXPECT_EQ(qobject_cast<SignedInHome *>(app->homePage())->key(), u"u2:dev"_s);
}

TEST_F(NolkDesktopAppTest, ARejectionMessageShowsOnceAfterSignOut)
{
    start();
    auth->set(seam::AuthStatus::signedIn, u"u1"_s, AppEnvironment::pro);
    settle();
    AppBootstrapServices::current().authSessionGuardPendingRejectionMessage = u"Signed in elsewhere"_s;
    auth->set(seam::AuthStatus::signedOut, std::nullopt, AppEnvironment::pro);
    settle();
    EXPECT_EQ(toasts, QStringList {u"Signed in elsewhere"_s});
    EXPECT_FALSE(AppBootstrapServices::current().authSessionGuardPendingRejectionMessage);
}

TEST_F(NolkDesktopAppTest, TheSessionHooksReachTheAuthState)
{
    start();
    AppBootstrapServices &s = AppBootstrapServices::current();
    EXPECT_EQ(s.authSessionGuardRole, seam::AuthSessionWindowRole::main);
    EXPECT_FALSE(s.authSessionGuardOnServerRejection);
    ASSERT_TRUE(s.authSessionGuardOnSessionLost);
    ASSERT_TRUE(test::waitFor(s.authSessionGuardOnSessionLost()));
    ASSERT_TRUE(test::waitFor(s.authSessionBridgeMainHandler(true)));
    EXPECT_EQ(auth->lost, (QList<bool> {false, true}));
}

TEST_F(NolkDesktopAppTest, AFailingOnboardingProviderShowsTheShell)
{
    start({seam::needsFirstOnboardingProvider.overrideWith([] { return std::make_unique<Onboarding>(); })});
    auth->set(seam::AuthStatus::signedIn, u"u1"_s, AppEnvironment::pro);
    settle();
    EXPECT_TRUE(test::waitUntil([this] { return innerPage() == u"desktop-shell-page"_s; }));
}

TEST_F(NolkDesktopAppTest, TheCloseButtonHidesTheMainWindowThroughTheHostOnce)
{
    MainWindowChannel host;
    start();
    window->show();
    ScopedLogCapture log;
    window->close();
    window->close(); // a second click while the first request is out
    EXPECT_TRUE(test::waitUntil([&] { return !window->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(log.count(LogLevel::Debug, u"MainWindowChannel"), 1) << "one hide request reached the host";
    EXPECT_TRUE(WindowManager::instance().isPreventClose());

    // Once the first request is answered, the next one asks again.
    window->show();
    ASSERT_TRUE(test::waitFor(app->handleWindowClose()));
    EXPECT_EQ(log.count(LogLevel::Debug, u"MainWindowChannel"), 2);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(NolkDesktopAppTest, WithoutTheHostChannelTheWindowStaysAndCloseStaysIntercepted)
{
    start();
    window->show();
    ScopedLogCapture log;
    WindowManager::instance().setPreventClose(false);
    ASSERT_TRUE(test::waitFor(app->handleWindowClose()));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(WindowManager::instance().isPreventClose());
    EXPECT_TRUE(log.contains(LogLevel::Error, u"NolkDesktopApp", u"window close failed: "));
}

TEST(MainWindowChannelTest, LeavesFullScreenFirstAndIgnoresRepeatsMeanwhile)
{
    QWidget window;
    WindowManager::instance().attach(&window);
    MainWindowChannel host;
    window.showFullScreen();
    ASSERT_TRUE(window.isFullScreen());
    ScopedLogCapture log;
    const MethodChannel channel(u"com.tarvex.quillbox/main_window"_s);
    // Both requests are out before the host answers the first.
    auto first = channel.invokeMethod(u"hide"_s);
    auto second = channel.invokeMethod(u"hide"_s);
    const auto repeat = test::waitFor(std::move(second));
    ASSERT_TRUE(repeat && repeat->isSuccess());
    const auto answered = test::waitFor(std::move(first));
    ASSERT_TRUE(answered && answered->isSuccess());
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.isFullScreen());
    EXPECT_EQ(log.count(LogLevel::Debug, u"MainWindowChannel"), 1);
    const auto other = test::waitFor(channel.invokeMethod(u"show"_s));
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->isNotImplemented());
    WindowManager::instance().attach(nullptr);
}

} // namespace
} // namespace nolk::test
