/*
 * Runs web sign-in tests without a real browser or real waiting. Addresses the sign-in opens are
 * put in a list, time moves when a test advances the fake clock, and progress is read back from
 * the captured log. The capture therefore serves both the poll count and the search for secrets at
 * the end of a test.
 */
#include "tests/unit/sign_in/web_sign_in_test_support.h"

#include "app/common/channels/channel_names.h"
#include "app/services/auth/desktop_protocol_bridge.h"
#include "app/utils/open_external_url.h"
#include "runtime/channels/method_channel.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkReply>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {

void WebSignInTest::SetUp()
{
    NetworkTestFixture::SetUp();
    auth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
    // The answer is read from browserOpens at the time of the call, so a test can make the opening
    // fail by clearing that flag first.
    ExternalUrlLauncher::setForTesting([this](const QUrl &url) {
        browserOpened.append(url);
        return browserOpens;
    });
    logs = std::make_unique<ScopedLogCapture>();
    clock.emplace();
}

void WebSignInTest::TearDown()
{
    // The check needs the capture and the opened addresses, so it comes before the resets. Queued
    // work then runs while the service, clock and capture still exist.
    expectNoSecretsLogged();
    settle();
    auth.reset();
    DesktopProtocolBridge::resetForTesting();
    clock.reset();
    logs.reset();
    NetworkTestFixture::TearDown();
}

void WebSignInTest::installAccount(FakeAccountOptions options)
{
    account = FakeAccountService::install(gateway, std::move(options));
}

int WebSignInTest::polls() const
{
    int count = 0;
    for (const LogRecord &record : logs->records()) {
        // Counting rests on these tags and on the message's opening words; rewording that log line
        // would leave the count at 0.
        if ((record.tag == u"DesktopGoogleOAuth"_s || record.tag == u"DesktopAppleOAuth"_s)
            && record.message.startsWith(u"poll answered"_s))
            ++count;
    }
    return count;
}

bool WebSignInTest::advanceToNextPoll(std::chrono::milliseconds step, const std::function<bool()> &done)
{
    // Taken before the clock moves, so a poll answered during the advance still counts as new.
    const int before = polls();
    clock->clock().advance(step);
    return waitUntil([&] { return polls() > before || done(); });
}

bool WebSignInTest::driveUntil(std::chrono::milliseconds step, const std::function<bool()> &done, int maxSteps)
{
    // When done() already holds, the clock does not move. With a step of 2 s and 5 steps it moves
    // 10 s at most.
    for (int i = 0; i < maxSteps && !done(); ++i) {
        if (!advanceToNextPoll(step, done))
            return false;
    }
    return done();
}

void WebSignInTest::settle()
{
    // Handling one event may queue another, hence several rounds; the fixed number keeps work that
    // requeues itself from hanging the test.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

void WebSignInTest::openReturnAddress(const QString &url)
{
    const MethodChannel host(kDesktopProtocolChannel.toString(), BinaryMessenger::platform());
    const std::optional<MethodResult> answer = test::waitFor(host.invokeMethod(u"urlOpened"_s, url));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->isSuccess());
    settle();
}

QString WebSignInTest::openedLoginToken() const
{
    if (browserOpened.isEmpty())
        return {};
    const QUrlQuery query(browserOpened.last());
    const QString state = query.queryItemValue(u"state"_s);
    return state.isEmpty() ? query.queryItemValue(u"loginToken"_s) : state;
}

void WebSignInTest::expectNoSecretsLogged() const
{
    const QStringList lines = logs->lines();
    for (const QUrl &url : browserOpened) {
        const QString token = QUrlQuery(url).queryItemValue(u"state"_s);
        for (const QString &line : lines) {
            EXPECT_FALSE(line.contains(url.toString())) << qPrintable(line);
            // Every line contains an empty text, so an address without a state would fail here.
            if (!token.isEmpty()) {
                EXPECT_FALSE(line.contains(token)) << qPrintable(line);
            }
        }
    }
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(u"-login-"_s)) << "a login token in " << qPrintable(line);
}

PageReply fetchPage(const QByteArray &method, const QUrl &url)
{
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    QNetworkReply *reply = network.sendCustomRequest(request, method);
    PageReply page;
    // A request that does not finish in time gives the default reply, with status 0.
    if (!waitUntil([&] { return reply->isFinished(); }))
        return page;
    page.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    page.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    page.body = QString::fromUtf8(reply->readAll());
    reply->deleteLater();
    return page;
}

} // namespace nolk::test
