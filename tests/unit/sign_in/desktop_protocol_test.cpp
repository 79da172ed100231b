/*
 * Checks the pieces around the desktop sign-in: how the market setting picks the scheme of the
 * return addresses, how an address opened by the host reaches listeners, and what the native
 * Google and Apple sign-ins answer on Linux. A host call named `urlOpened` travels over the
 * desktop protocol channel to DesktopProtocolBridge, which emits the parsed address as a signal.
 * The bridge is one shared instance that hears nothing until ensureBound() is called, so its
 * fixture disconnects its listeners and resets it after each test.
 */
#include "app/common/channels/channel_names.h"
#include "app/generated/l10n/l10n.h"
#include "app/services/auth/app_market.h"
#include "app/services/auth/desktop_protocol_bridge.h"
#include "app/services/auth/desktop_web_sign_in.h"
#include "app/services/auth/native_sign_in.h"
#include "runtime/channels/method_channel.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

struct AppMarketCase {
    QString setting;
    AppMarket market;
};

TEST(AppMarketTest, TheSettingIsTrimmedAndLowerCased)
{
    // Blanks are dropped at the ends only: "\tDomestic\n" becomes "domestic" and is Cn, but "c n"
    // keeps its inner space and matches nothing. Whatever is not recognised, the empty setting
    // included, falls back to Overseas.
    const AppMarketCase cases[] = {
        {u"  CN "_s, AppMarket::Cn},          {u"cn"_s, AppMarket::Cn},
        {u"domestic"_s, AppMarket::Cn},       {u"\tDomestic\n"_s, AppMarket::Cn},
        {u"overseas"_s, AppMarket::Overseas}, {u"OVERSEAS"_s, AppMarket::Overseas},
        {QString(), AppMarket::Overseas},     {u"   "_s, AppMarket::Overseas},
        {u"china"_s, AppMarket::Overseas},    {u"c n"_s, AppMarket::Overseas},
    };
    for (const AppMarketCase &c : cases)
        EXPECT_EQ(appMarketFromSetting(c.setting), c.market) << qPrintable(c.setting);
}

// This build leaves the market setting empty.
TEST(AppMarketTest, TheDefaultBuildIsOverseasWithItsReturnAddresses)
{
    EXPECT_EQ(resolveAppMarket(), AppMarket::Overseas);
    EXPECT_EQ(DesktopCustomProtocol::resolveScheme(), u"tarvexdintl"_s);
    EXPECT_EQ(DesktopCustomProtocol::connectorOAuthReturnUri(), u"tarvexdintl://connector/oauth-complete"_s);
    // The `${...}` parts are plain text in a C++ literal: the template is expected with its
    // placeholders still unfilled.
    EXPECT_EQ(DesktopCustomProtocol::calendarOAuthSchemeTemplate(),
              u"tarvexdintl://calendar?provider=${provider.value}&env=${flavorValue}&requestId=${requestId}"_s);
    EXPECT_EQ(DesktopGoogleOAuthService::callbackScheme(), u"tarvexdintl://google-login"_s);
    EXPECT_EQ(DesktopAppleOAuthService::callbackScheme(), u"tarvexdintl://apple-login"_s);
}

// Connects two listeners to the shared bridge, so that the tests can tell one delivery per
// listener from one delivery in all.
class DesktopProtocolBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DesktopProtocolBridge &bridge = DesktopProtocolBridge::instance();
        // The lambda copies the pointer, since the loop variable is gone by the time a signal
        // arrives; the lists themselves live as long as the fixture.
        for (QList<QUrl> *received : {&first, &second})
            connections.append(QObject::connect(&bridge, &DesktopProtocolBridge::urlOpened,
                                                [received](const QUrl &url) { received->append(url); }));
    }
    void TearDown() override
    {
        // The connections have no receiver object that would end them, so without this the bridge
        // could later write into lists that no longer exist. The reset then gives the next test an
        // unbound bridge.
        for (const QMetaObject::Connection &connection : connections)
            QObject::disconnect(connection);
        DesktopProtocolBridge::resetForTesting();
    }
    // What the host's call comes back with.
    static std::optional<MethodResult> hostCalls(const QString &method, const QVariant &argument)
    {
        // The call is made on the platform messenger, as the host would make it, while the
        // bridge's handler is registered on the app messenger.
        const MethodChannel host(kDesktopProtocolChannel.toString(), BinaryMessenger::platform());
        std::optional<MethodResult> answer = test::waitFor(host.invokeMethod(method, argument));
        // Runs events still queued when the answer arrives, so that a listener called late is
        // counted before the test looks at the lists.
        QCoreApplication::processEvents();
        return answer;
    }

    QList<QUrl> first;
    QList<QUrl> second;
    QList<QMetaObject::Connection> connections;
};

TEST_F(DesktopProtocolBridgeTest, EveryListenerReceivesAnOpenedUrlOnce)
{
    DesktopProtocolBridge::instance().ensureBound();
    // The blanks around the address are deliberate: the listeners are expected to get it without
    // them.
    const auto answer = hostCalls(u"urlOpened"_s, u"  tarvexdintl://google-login?loginToken=t-1 "_s);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->isSuccess());
    EXPECT_FALSE(answer->value().isValid()) << "answered with null";
    const QList<QUrl> expected {QUrl(u"tarvexdintl://google-login?loginToken=t-1"_s)};
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
}

TEST_F(DesktopProtocolBridgeTest, BindingTwiceInstallsTheHandlerOnce)
{
    DesktopProtocolBridge::instance().ensureBound();
    // If the second call connected anything again, the one address sent below would arrive twice
    // and the lists would hold two entries.
    DesktopProtocolBridge::instance().ensureBound();
    EXPECT_TRUE(DesktopProtocolBridge::instance().isBound());
    EXPECT_TRUE(BinaryMessenger::app().hasMessageHandler(kDesktopProtocolChannel.toString()));
    ASSERT_TRUE(hostCalls(u"urlOpened"_s, u"tarvexdintl://apple-login"_s));
    EXPECT_EQ(first.size(), 1);
    EXPECT_EQ(second.size(), 1);
}

TEST_F(DesktopProtocolBridgeTest, NothingIsHeardBeforeTheBridgeIsBound)
{
    EXPECT_FALSE(DesktopProtocolBridge::instance().isBound());
    const auto answer = hostCalls(u"urlOpened"_s, u"tarvexdintl://apple-login"_s);
    ASSERT_TRUE(answer);
    // "Not implemented" tells an unbound bridge from a bound one, which answers with null even to
    // a method it does not know.
    EXPECT_TRUE(answer->isNotImplemented());
    EXPECT_TRUE(first.isEmpty());
}

TEST_F(DesktopProtocolBridgeTest, BlankMissingAndUnreadableArgumentsAndOtherMethodsAddNothing)
{
    DesktopProtocolBridge::instance().ensureBound();
    const std::pair<QString, QVariant> calls[] = {
        {u"urlOpened"_s, u"   "_s},
        {u"urlOpened"_s, QVariant()},
        {u"urlOpened"_s, u"http://[::1"_s},
        {u"somethingElse"_s, u"tarvexdintl://apple-login"_s},
    };
    for (const auto &[method, argument] : calls) {
        const auto answer = hostCalls(method, argument);
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->isSuccess()) << qPrintable(method) << " is answered with null";
    }
    EXPECT_TRUE(first.isEmpty());
    EXPECT_TRUE(second.isEmpty());
}

TEST(NativeSignInTest, NeitherPlatformSignInExistsOnLinux)
{
    const auto google = test::waitFor(GoogleSignInService::instance().authorize());
    ASSERT_TRUE(google);
    EXPECT_FALSE(google->isSuccess());
    // A sign-in that the platform lacks is a failure with a text for the user, and must not look
    // like the user's own cancellation.
    EXPECT_FALSE(google->canceled);
    EXPECT_EQ(google->errorMessage, S::current().authGoogleSignInUnavailable());

    const auto apple = test::waitFor(AppleSignInService::instance().authorize());
    ASSERT_TRUE(apple);
    EXPECT_FALSE(apple->isSuccess());
    EXPECT_FALSE(apple->canceled);
    EXPECT_EQ(apple->errorMessage, S::current().authAppleSignInUnsupported());
}

TEST(NativeSignInTest, AppleNamesJoinGivenThenFamilyName)
{
    // The family name stands first here, as in the parameters of _joinName(), although it comes
    // last in the joined name.
    struct NameCase {
        std::optional<QString> familyName;
        std::optional<QString> givenName;
        std::optional<QString> fullName;
    };
    // Both parts are trimmed and a blank one counts as missing: " Lovelace " and " Ada" give "Ada
    // Lovelace", while "Lovelace" with a blank given name gives "Lovelace" without a leading
    // space. When nothing is left the result is nullopt, not an empty string.
    const NameCase cases[] = {
        {std::nullopt, u"Ada"_s, u"Ada"_s},         {u" Lovelace "_s, u" Ada"_s, u"Ada Lovelace"_s},
        {u"Lovelace"_s, u"  "_s, u"Lovelace"_s},    {u""_s, u""_s, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const NameCase &c : cases)
        EXPECT_EQ(AppleSignInService::_joinName(c.familyName, c.givenName), c.fullName)
            << qPrintable(c.familyName.value_or(u"-"_s)) << "/" << qPrintable(c.givenName.value_or(u"-"_s));
    EXPECT_EQ(AppleSignInService::_nonEmpty(u" a@b.c "_s), u"a@b.c"_s);
    EXPECT_EQ(AppleSignInService::_nonEmpty(u" "_s), std::nullopt);
}

TEST(NativeSignInTest, AResultIsASuccessOnlyWithAToken)
{
    // Calling success() is not enough to make isSuccess() true. Google needs its second argument
    // and Apple its third to be filled; a missing first argument does no harm, and a token of
    // blanks counts as none for Apple.
    EXPECT_TRUE(GoogleAuthorizationResult::success(std::nullopt, u"id"_s).isSuccess());
    EXPECT_FALSE(GoogleAuthorizationResult::success(u"a@b.c"_s, QString()).isSuccess());
    EXPECT_TRUE(GoogleAuthorizationResult::cancelled().canceled);
    EXPECT_TRUE(AppleAuthorizationResult::success(std::nullopt, std::nullopt, u"tok"_s, std::nullopt).isSuccess());
    EXPECT_FALSE(AppleAuthorizationResult::success(std::nullopt, std::nullopt, u"  "_s, std::nullopt).isSuccess());
    EXPECT_TRUE(AppleAuthorizationResult::cancelled().canceled);
    EXPECT_EQ(AppleAuthorizationResult::failure(u"x"_s).errorMessage, u"x"_s);
}

} // namespace
} // namespace nolk::test
