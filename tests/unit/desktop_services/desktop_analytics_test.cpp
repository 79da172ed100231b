#include "app/app/desktop_analytics_navigator_observer.h"
#include "app/common/environment/app_constant.h"
#include "app/common/environment/nolk_dev_tools_unlock.h"
#include "app/generated/nolk_build_info.h"
#include "app/providers/auth_state_provider.h"
#include "app/services/analytics/business_analytics.h"
#include "app/services/analytics/desktop_analytics_service.h"
#include "runtime/ui/navigator.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"
#include "tests/unit/desktop_services/desktop_services_test_support.h"

#include <QtCore/QVariantMap>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

DesktopAnalyticsService &analytics()
{
    return DesktopAnalyticsService::instance();
}

class DesktopAnalyticsTest : public GatewayServicesTest {
protected:
    void TearDown() override
    {
        m_host.reset();
        GatewayServicesTest::TearDown();
    }
    void answerEverything()
    {
        m_host = std::make_unique<FakeHostChannel>(DesktopAnalyticsService::kChannelName.toString(),
                                                   [](const MethodCall &) { return MethodResult::success(); });
    }
    QStringList sent() const { return m_host ? analyticsCalls(*m_host) : QStringList(); }
    const MethodCall &lastCall(const QString &method) const
    {
        for (auto it = m_host->calls().rbegin(); it != m_host->calls().rend(); ++it) {
            if (it->method == method)
                return *it;
        }
        static const MethodCall none;
        return none;
    }

    std::unique_ptr<FakeHostChannel> m_host;
};

TEST_F(DesktopAnalyticsTest, NothingIsSentBeforeTheFirstUserIsBound)
{
    answerEverything();
    test::waitFor(analytics().track(u"calendar_viewed"_s));
    test::waitFor(analytics().syncEnvironment());
    test::waitFor(analytics().unbindUser());
    EXPECT_TRUE(sent().isEmpty());

    test::waitFor(analytics().bindUser(u"  user-1  "_s));
    test::waitFor(analytics().track(u"chat_message_sent"_s, {{u"model"_s, u"m1"_s}, {u"count"_s, qint64(2)}}));
    EXPECT_EQ(sent(),
              (QStringList {u"initialize:pro"_s, u"login:user-1"_s, u"track:DesktopAppStart"_s,
                            u"track:chat_message_sent"_s}));
    const QVariantMap track = lastCall(u"track"_s).arguments.toMap();
    EXPECT_EQ(track.value(u"properties"_s).toMap().value(u"count"_s), QVariant(qint64(2)));
}

TEST_F(DesktopAnalyticsTest, InitialisesWithTheCollectorAndPropertiesOfTheEnvironment)
{
    answerEverything();
    test::waitFor(analytics().bindUser(u"user-1"_s));
    const QVariantMap arguments = lastCall(u"initialize"_s).arguments.toMap();
    EXPECT_EQ(arguments.value(u"serverUrl"_s).toString(), ScopedDeploymentOnGateway::productionCollector(m_gateway));
    const QVariantMap properties = arguments.value(u"properties"_s).toMap();
    EXPECT_EQ(properties.value(u"env"_s), u"pro"_s);
    EXPECT_EQ(properties.value(u"market"_s), u"overseas"_s);
    EXPECT_EQ(properties.value(u"os_type"_s), u"macos"_s);
    EXPECT_EQ(properties.value(u"platform_type"_s), u"5"_s);
    EXPECT_EQ(properties.value(u"client_type"_s), u"macos"_s);
    EXPECT_EQ(properties.value(u"environment_region"_s), u"oversea"_s);
    EXPECT_EQ(properties.value(u"app_name"_s), u"Nolk"_s);
    EXPECT_EQ(properties.value(u"app_version"_s), kAppVersion.toString());
    EXPECT_EQ(properties.value(u"app_id"_s), kAppDesktopFileName.toString());
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        EXPECT_EQ(it->typeId(), QMetaType::QString) << it.key().toStdString();
        EXPECT_FALSE(it->toString().isEmpty()) << it.key().toStdString();
    }
    EXPECT_FALSE(properties.contains(u"build_number"_s));
}

TEST_F(DesktopAnalyticsTest, BindsEachUserOnceAndSendsTheStartEventOnce)
{
    answerEverything();
    test::waitFor(analytics().bindUser(u"   "_s));
    test::waitFor(analytics().bindUser(std::nullopt));
    EXPECT_TRUE(sent().isEmpty());
    test::waitFor(analytics().bindUser(u"user-1"_s));
    test::waitFor(analytics().bindUser(u"user-1 "_s));
    test::waitFor(analytics().unbindUser());
    test::waitFor(analytics().unbindUser());
    test::waitFor(analytics().bindUser(u"user-2"_s));
    EXPECT_EQ(sent(),
              (QStringList {u"initialize:pro"_s, u"login:user-1"_s, u"track:DesktopAppStart"_s, u"logout"_s,
                            u"login:user-2"_s}));
}

TEST_F(DesktopAnalyticsTest, DeveloperModeSelectsThePersistedEnvironmentAndReinitialises)
{
    answerEverything();
    // Locked: "pro" whatever is stored.
    test::waitFor(analytics().bindUser(u"user-1"_s));
    EXPECT_EQ(sent().first(), u"initialize:pro"_s);

    NolkDevToolsUnlock::listenable().setUnlocked(true); // the engine's environment is "dev" until loaded
    test::waitFor(analytics().syncEnvironment());
    EXPECT_EQ(lastCall(u"initialize"_s).arguments.toMap().value(u"serverUrl"_s).toString(),
              ScopedDeploymentOnGateway::preProductionCollector(m_gateway));
    // A new configuration logs the user in again, without a second start event.
    test::waitFor(analytics().bindUser(u"user-1"_s));
    test::waitFor(analytics().track(u"hotword_added"_s));
    EXPECT_EQ(sent(),
              (QStringList {u"initialize:pro"_s, u"login:user-1"_s, u"track:DesktopAppStart"_s, u"initialize:dev"_s,
                            u"login:user-1"_s, u"track:hotword_added"_s}));
}

TEST_F(DesktopAnalyticsTest, AMissingHostIsSwallowedAndTheInitialisationRetried)
{
    test::waitFor(analytics().bindUser(u"user-1"_s));
    test::waitFor(analytics().track(u"calendar_viewed"_s));
    // An error answer fails the initialisation as well.
    m_host
        = std::make_unique<FakeHostChannel>(DesktopAnalyticsService::kChannelName.toString(), [](const MethodCall &) {
              return MethodResult::error(u"invalid_config"_s, u"Analytics configuration is incomplete"_s);
          });
    test::waitFor(analytics().bindUser(u"user-1"_s));
    EXPECT_EQ(sent(), QStringList {u"initialize:pro"_s});
    m_host->setAnswer([](const MethodCall &) { return MethodResult::success(); });
    test::waitFor(analytics().bindUser(u"user-1"_s));
    EXPECT_EQ(sent(),
              (QStringList {u"initialize:pro"_s, u"initialize:pro"_s, u"login:user-1"_s, u"track:DesktopAppStart"_s}));
}

TEST_F(DesktopAnalyticsTest, ConcurrentCallsShareOneInitialisation)
{
    answerEverything();
    test::waitFor(analytics().bindUser(u"user-1"_s));
    NolkDevToolsUnlock::listenable().setUnlocked(true);
    bool firstDone = false;
    bool secondDone = false;
    const auto run = [](QCoro::Task<> task, bool *done) -> QCoro::Task<> {
        co_await std::move(task);
        *done = true;
    };
    run(analytics().track(u"a"_s), &firstDone);
    run(analytics().track(u"b"_s), &secondDone);
    ASSERT_TRUE(waitUntil([&] { return firstDone && secondDone; }));
    EXPECT_EQ(sent().count(u"initialize:dev"_s), 1);
    EXPECT_EQ(sent().mid(3), (QStringList {u"initialize:dev"_s, u"track:a"_s, u"track:b"_s}));
}

TEST_F(DesktopAnalyticsTest, AuthChangesBindTheUserAndSendTheHomePageView)
{
    answerEverything();
    const AuthState signedIn {AuthStatus::signedIn, u"user-1"_s, AppEnvironment::pro};
    const AuthState signedOut {AuthStatus::signedOut, {}, AppEnvironment::pro};
    test::waitFor(applyAnalyticsAuthChange(AuthState {}, signedIn));
    test::waitFor(applyAnalyticsAuthChange(signedIn, signedIn));
    test::waitFor(applyAnalyticsAuthChange(signedIn, signedOut));
    test::waitFor(applyAnalyticsAuthChange(signedOut, {AuthStatus::signedIn, u"user-2"_s, AppEnvironment::pro}));
    EXPECT_EQ(sent(),
              (QStringList {u"initialize:pro"_s, u"login:user-1"_s, u"track:DesktopAppStart"_s,
                            u"track:DesktopPageView"_s, u"logout"_s, u"login:user-2"_s, u"track:DesktopPageView"_s}));
    EXPECT_EQ(lastCall(u"track"_s).arguments.toMap().value(u"properties"_s).toMap().value(u"screen_name"_s),
              u"desktop_home"_s);
}

TEST_F(DesktopAnalyticsTest, PageViewsFollowPushesAndPops)
{
    answerEverything();
    test::waitFor(analytics().bindUser(u"user-1"_s));
    DesktopAnalyticsNavigatorObserver observer;
    Navigator navigator;
    navigator.addObserver(&observer);
    navigator.push(u"desktop_home"_s, new QWidget);
    navigator.push(QString(), new QLabel);
    navigator.pop();
    const auto screens = [this] {
        QStringList names;
        for (const MethodCall &call : m_host->calls()) {
            const QVariantMap arguments = call.arguments.toMap();
            if (arguments.value(u"event"_s) == u"DesktopPageView"_s)
                names.append(arguments.value(u"properties"_s).toMap().value(u"screen_name"_s).toString());
        }
        return names;
    };
    ASSERT_TRUE(waitUntil([&] { return screens().size() == 3; }));
    EXPECT_EQ(screens(), (QStringList {u"desktop_home"_s, u"QLabel"_s, u"desktop_home"_s}));
    navigator.removeObserver(&observer);
}

TEST(BusinessAnalyticsTest, RedactsAddressesAndCredentials)
{
    struct Case {
        std::optional<QString> error;
        QString reason;
    };
    const Case cases[] = {
        {std::nullopt, u"unknown"_s},
        {u"   "_s, u"unknown"_s},
        {u"GET https://api.example.com/v1?id=2 timed out"_s, u"GET [url] timed out"_s},
        {u"upload to http://oss.example.com/a failed"_s, u"upload to [url] failed"_s},
        {u"HTTPS://example.com stays"_s, u"HTTPS://example.com stays"_s},
        {u"refused: Cookie=abc123; path=/ then more"_s, u"refused: [credential] path=/ then more"_s},
        {u"COOKIE : abc def"_s, u"[credential] def"_s},
        {u"token=xyz expired"_s, u"[credential] expired"_s},
        {u"access_token=xyz expired"_s, u"[credential] expired"_s},
        {u"Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.e30.sig rejected"_s, u"[credential] rejected"_s},
        {u"sent bearer abcdefgh1234 twice"_s, u"sent [credential] twice"_s},
        {u"header Basic dXNlcjpwYXNzd29yZA== refused"_s, u"header [credential] refused"_s},
        {u"the basic plan failed"_s, u"the basic plan failed"_s},
        {uR"(body {"token": "abc def", "ok": 1})"_s, uR"(body {[credential], "ok": 1})"_s},
        {uR"({"access_token":"a\"b","password":"p w"})"_s, uR"({[credential],[credential]})"_s},
        {u"password=hunter2 secret: s3 api-key=k1 apikey=k2 API_KEY: k3"_s,
         u"[credential] [credential] [credential] [credential] [credential]"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BusinessAnalytics::redactFailureReason(c.error), c.reason)
            << c.error.value_or(u"<none>"_s).toStdString();
    EXPECT_EQ(BusinessAnalytics::redactFailureReason(QString(300, u'x')), QString(256, u'x'));
}

TEST_F(DesktopAnalyticsTest, FailuresAreLoggedAndSentWithTheirRedactedReason)
{
    answerEverything();
    test::waitFor(analytics().bindUser(u"user-1"_s));
    ScopedLogCapture log;
    const QVariantMap properties {{u"source"_s, u"composer"_s}};
    BusinessAnalytics::failure(u"chat_message_sent"_s, u"POST https://gw.example.com/chat token=abc failed"_s,
                               properties);
    BusinessAnalytics::success(u"chat_shared"_s, properties);
    ASSERT_TRUE(waitUntil([&] { return sent().size() == 5; }));
    EXPECT_EQ(sent().mid(3), (QStringList {u"track:chat_message_sent_failed"_s, u"track:chat_shared"_s}));
    const QVariantMap failure = m_host->calls().at(3).arguments.toMap().value(u"properties"_s).toMap();
    EXPECT_EQ(failure.value(u"failure_reason"_s), u"POST [url] [credential] failed"_s);
    EXPECT_EQ(failure.value(u"source"_s), u"composer"_s);
    EXPECT_EQ(properties.size(), 1);
    EXPECT_TRUE(
        log.contains(LogLevel::Info, u"Analytics", u"chat_message_sent failed: POST [url] [credential] failed"));
}

} // namespace
} // namespace nolk::test
