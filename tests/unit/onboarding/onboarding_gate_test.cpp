/*
 * Checks when needsFirstOnboardingProvider answers that the first-run guide is due. SetUp puts a
 * fake onboarding service behind the gateway and swaps the auth provider for one the tests set by
 * hand; a test then changes the sign-in or the server's flags and reads the settled answer through
 * answer(). The onboarding context is fetched and then kept, so a test that changes just the
 * server's side invalidates profileOnboardingContextProvider before it reads again.
 */
#include "app/network/http/api_http_json.h"
#include "app/providers/auth_state_provider.h"
#include "app/providers/settings/onboarding_providers.h"
#include "runtime/state/provider_container.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/fake_gateway_demo_data.h"
#include "tests/support/fake_gateway/fake_gateway_onboarding.h"
#include "tests/support/network/network_test_fixture.h"
#include "tests/unit/onboarding/onboarding_test_auth.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class OnboardingGateTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        // The base comes first because install() needs its gateway. The service is in place before
        // listen() starts the provider, so a context request finds its route.
        NetworkTestFixture::SetUp();
        signInHeaders();
        onboarding = FakeOnboardingService::install(gateway);
        container = std::make_unique<ProviderContainer>(std::vector<Override> {
            authStateProvider.overrideWith([] { return std::make_unique<OnboardingTestAuth>(); })});
        // The home listens, so the answer follows its inputs as it does there.
        subscription = container->listen(needsFirstOnboardingProvider, [](const auto &, const auto &) {});
    }
    void TearDown() override
    {
        // Taken down in reverse: the subscription before the container it came from, and the
        // container before the network its providers send through.
        subscription = {};
        container.reset();
        NetworkTestFixture::TearDown();
    }
    void signIn(std::optional<QString> user, AppEnvironment environment = AppEnvironment::pro)
    {
        // The cast holds because SetUp overrides authStateProvider with OnboardingTestAuth.
        static_cast<OnboardingTestAuth *>(container->notifier(authStateProvider))
            ->set(AuthStatus::signedIn, std::move(user), environment);
    }
    // The settled answer.
    std::optional<bool> answer()
    {
        // Stays empty if the wait ends while the provider is still loading, so a comparison with
        // true or false fails instead of passing by chance.
        std::optional<bool> settled;
        waitUntil([&] {
            // Flushed on each poll, ahead of the read, so a sign-in or an invalidate made just
            // before is worked in.
            container->flush();
            const AsyncValue<bool> value = container->read(needsFirstOnboardingProvider);
            if (value.isLoading())
                return false;
            settled = value.value();
            return true;
        });
        return settled;
    }
    qsizetype contextRequests() const
    {
        // False is also the answer to a failed or declined context, so the request count is what
        // proves that nothing was asked.
        return gateway.requestsTo(FakeOnboardingService::kContextPath.toString()).size();
    }
    void complete() { container->read(onboardingCompletionProvider)(); }

    std::shared_ptr<FakeOnboardingService> onboarding;
    std::unique_ptr<ProviderContainer> container;
    ProviderSubscription subscription;
};

TEST_F(OnboardingGateTest, TheGuideShowsExactlyWhenTheServerAsksForIt)
{
    // In the last row the server would ask for the guide but its context fails, and the answer is
    // false: a failure hides the guide.
    const struct {
        bool showGuide;
        bool failing;
        bool expected;
    } cases[] = {{true, false, true}, {false, false, false}, {true, true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.showGuide ? (c.failing ? "failing context" : "guide asked") : "guide not asked");
        onboarding->showGuide = c.showGuide;
        onboarding->failing = c.failing;
        // Each round signs in the same user, so without this a later case could be answered from
        // the context fetched for the case before.
        container->invalidate(profileOnboardingContextProvider);
        signIn(u"u-1"_s);
        EXPECT_EQ(answer(), c.expected);
    }
}

TEST_F(OnboardingGateTest, NoContextIsAskedForWithoutASignedInUser)
{
    // The server would ask for the guide throughout, so a false answer below can come only from
    // the sign-in state.
    onboarding->showGuide = true;
    EXPECT_EQ(answer(), false) << "not signed in yet";
    signIn(u""_s);
    EXPECT_EQ(answer(), false) << "an empty user id";
    static_cast<OnboardingTestAuth *>(container->notifier(authStateProvider))
        ->set(AuthStatus::signedOut, std::nullopt, AppEnvironment::pro);
    EXPECT_EQ(answer(), false);
    EXPECT_EQ(contextRequests(), 0);
    signIn(u"u-1"_s);
    EXPECT_EQ(answer(), true);
    EXPECT_EQ(contextRequests(), 1);
}

TEST_F(OnboardingGateTest, DismissalHoldsUntilTheUserOrTheEnvironmentChanges)
{
    onboarding->showGuide = true;
    signIn(u"u-1"_s);
    ASSERT_EQ(answer(), true);

    // Dismisses the guide for u-1; the server's showGuide stays true, so the false that follows is
    // the session's own doing.
    complete();
    EXPECT_EQ(answer(), false);
    EXPECT_TRUE(container->read(onboardingSessionDismissedProvider));
    // A refetched context that still asks for the guide changes nothing.
    container->invalidate(profileOnboardingContextProvider);
    // The gate is invalidated as well as its input, so the next false is worked out anew and not a
    // kept answer.
    container->invalidate(needsFirstOnboardingProvider);
    EXPECT_EQ(answer(), false);
    EXPECT_TRUE(onboarding->showGuide) << "completing sends nothing";

    signIn(u"u-2"_s);
    EXPECT_EQ(answer(), true) << "another user is asked again";
    // Dismissed again for u-2, so the next sign-in differs from a dismissed state by its
    // environment alone.
    complete();
    ASSERT_EQ(answer(), false);
    signIn(u"u-2"_s, AppEnvironment::pre);
    EXPECT_EQ(answer(), true) << "another environment is asked again";
}

TEST_F(OnboardingGateTest, TheDemoShowsTheGuideToANewEmailOnly)
{
    addDemoRoutes(gateway);
    const auto sendLink = [](const QString &email) {
        return test::waitFor(ApiHttpJson::post(u"/pellax-account/auth/email/send-magic-link"_s,
                                               ApiHttpJsonPostArgs {.data = QJsonObject {{u"email"_s, email}}}));
    };
    signIn(u"u-1001"_s);
    EXPECT_EQ(answer(), false) << "the regular demo user";
    ASSERT_TRUE(sendLink(FakeOnboardingService::kRegularDemoEmail.toString()));
    container->invalidate(profileOnboardingContextProvider);
    EXPECT_EQ(answer(), false);

    // The signed-in id stays u-1001; the address the link was sent to is what turns the answer
    // from false to true.
    ASSERT_TRUE(sendLink(u"new.user@example.com"_s));
    container->invalidate(profileOnboardingContextProvider);
    EXPECT_EQ(answer(), true) << "a new e-mail is a new user";
    // Deferring the profile is the server's record of the guide.
    ASSERT_TRUE(test::waitFor(ProfileOnboardingRepository().defer())->ok);
    container->invalidate(profileOnboardingContextProvider);
    EXPECT_EQ(answer(), false);
}

} // namespace
} // namespace nolk::test
