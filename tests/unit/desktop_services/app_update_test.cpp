#include "app/common/environment/app_distribution.h"
#include "app/generated/nolk_build_info.h"
#include "app/network/http/api_http_manager.h"
#include "app/providers/settings/app_update_providers.h"
#include "app/services/update/app_update_launcher.h"
#include "runtime/state/provider_container.h"
#include "tests/support/coro_wait.h"
#include "tests/support/test_environment.h"
#include "tests/unit/desktop_services/desktop_services_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

const QString kCheck = AppUpdateRepository::kCheckPath.toString();

class AppUpdateTest : public GatewayServicesTest {
protected:
    void SetUp() override
    {
        GatewayServicesTest::SetUp();
        // Checks run for a signed-in user: the cached common headers carry one.
        ASSERT_TRUE(test::waitFor(ApiHttpManager::refreshHeaderCache()));
        ApiHttpHeaders headers = ApiHttpManager::syncHeaders();
        headers.set(u"x-user-id"_s, u"u-1"_s);
        headers.set(u"x-user-token"_s, u"tok-1"_s);
        ApiHttpManager::replaceSyncHeaders(headers);
    }
    AppUpdateController &controller() { return *m_container.notifier(appUpdateControllerProvider); }
    AppUpdateState state() { return m_container.read(appUpdateControllerProvider); }
    AppUpdateCheckResult check()
    {
        return test::waitFor(controller().checkForUpdate()).value_or(AppUpdateCheckResult {});
    }

    ProviderContainer m_container;
};

TEST_F(AppUpdateTest, ReadsEveryEnvelopeCase)
{
    struct Case {
        const char *label;
        FakeResponse response;
        AppUpdateCheckOutcome outcome;
        QString error; // the failure's text form
    };
    const QJsonObject forced {{u"hasUpdate"_s, u"1"_s},
                              {u"updateType"_s, u"  FORCE "_s},
                              {u"downloadUrl"_s, u"  https://example.com/nolk.deb  "_s},
                              {u"title"_s, u"   "_s},
                              {u"version"_s, u"2.0.0"_s}};
    const Case cases[] = {
        {"code 0 with a forced update",
         FakeResponse::envelope(forced, u"0"_s),
         AppUpdateCheckOutcome::updateAvailable,
         {}},
        {"code ok",
         FakeResponse::envelope(QJsonObject {{u"hasUpdate"_s, false}}, u"ok"_s),
         AppUpdateCheckOutcome::upToDate,
         {}},
        {"numeric code 200",
         FakeResponse::envelope(QJsonObject {{u"hasUpdate"_s, u"false"_s}}, 200),
         AppUpdateCheckOutcome::upToDate,
         {}},
        {"code 500, blank message", FakeResponse::envelope({}, u"500"_s, u"  "_s), AppUpdateCheckOutcome::failed,
         u"AppUpdateException: Request failed: 500"_s},
        {"server message", FakeResponse::envelope({}, u"E1"_s, u" 版本检查失败 "_s), AppUpdateCheckOutcome::failed,
         u"AppUpdateException:  版本检查失败 "_s},
        {"no code, no message", FakeResponse::json(QJsonObject {{u"resContent"_s, QJsonObject {}}}),
         AppUpdateCheckOutcome::failed, u"AppUpdateException: Request failed: UNKNOWN"_s},
        {"content not a map", FakeResponse::envelope(u"nothing"_s), AppUpdateCheckOutcome::failed,
         u"AppUpdateException: Missing resContent"_s},
        {"update without URLs", FakeResponse::envelope(QJsonObject {{u"hasUpdate"_s, true}}),
         AppUpdateCheckOutcome::failed, u"AppUpdateException: Update URL is missing"_s},
        {"empty body", FakeResponse::raw({}, "application/json"), AppUpdateCheckOutcome::failed,
         u"AppUpdateException: Empty response"_s},
        {"error status", FakeResponse::error(502), AppUpdateCheckOutcome::failed,
         u"The server answered with status 502"_s},
        {"dropped connection", FakeResponse::envelope({}).withDrop(FakeDrop::BeforeResponse),
         AppUpdateCheckOutcome::failed, u"The connection closed before the answer; the request is not sent again"_s},
    };
    for (const Case &c : cases) {
        m_gateway.route("POST", kCheck, c.response);
        const AppUpdateCheckResult result = check();
        EXPECT_EQ(result.outcome, c.outcome) << c.label;
        if (c.outcome == AppUpdateCheckOutcome::failed) {
            ASSERT_TRUE(result.error) << c.label;
            EXPECT_EQ(result.error->toString(), c.error) << c.label;
            EXPECT_EQ(state().lastError, result.error) << c.label;
        }
        EXPECT_FALSE(state().isChecking) << c.label;
    }
    m_gateway.route("POST", kCheck, FakeResponse::envelope(forced, u"0"_s));
    const AppUpdateCheckResult forcedResult = check();
    ASSERT_TRUE(forcedResult.release);
    EXPECT_EQ(forcedResult.release->updateType, AppUpdateType::force);
    EXPECT_EQ(forcedResult.release->downloadUrl, u"https://example.com/nolk.deb"_s);
    EXPECT_EQ(forcedResult.release->title, std::nullopt);

    const RecordedRequest request = m_gateway.requestsTo(kCheck).last();
    EXPECT_EQ(request.json().object(), (QJsonObject {{u"targetMarket"_s, u"official"_s}}));
    EXPECT_TRUE(request.header("Content-Type").startsWith("application/json"));
}

TEST_F(AppUpdateTest, GoesThroughTheEnginesClientWithTheCommonHeaders)
{
    m_gateway.route("POST", kCheck, FakeResponse::envelope(QJsonObject {{u"hasUpdate"_s, false}}));
    EXPECT_EQ(check().outcome, AppUpdateCheckOutcome::upToDate);
    const RecordedRequest request = m_gateway.requestsTo(kCheck).last();
    EXPECT_EQ(QString::fromUtf8(request.header("x-client-ver")), kAppVersion.toString());
    EXPECT_EQ(request.header("x-user-id"), "u-1");
    EXPECT_EQ(request.header("x-platform-type"), "5");

    // A new client (an environment switch rebuilds it) takes the next check elsewhere.
    FakeGateway other;
    ASSERT_TRUE(other.listen());
    other.route("POST", kCheck, FakeResponse::envelope(QJsonObject {{u"hasUpdate"_s, false}}));
    ApiHttpManager::instance().init(ApiHttpConfig {.baseUrl = other.baseUrl().toString()});
    EXPECT_EQ(check().outcome, AppUpdateCheckOutcome::upToDate);
    EXPECT_EQ(other.requestsTo(kCheck).size(), 1);
    EXPECT_EQ(m_gateway.requestsTo(kCheck).size(), 1);
}

TEST(AppUpdateSuccessRuleTest, AcceptsTheSharedCodesAndZero)
{
    for (const QString &code : {u"OK"_s, u" ok "_s, u"200"_s, u"0"_s, u" 0 "_s})
        EXPECT_TRUE(AppUpdateRepository::isUpdateCheckSuccess(code)) << code.toStdString();
    for (const std::optional<QString> &code :
         {std::optional<QString>(), std::optional<QString>(u""_s), std::optional<QString>(u"00"_s),
          std::optional<QString>(u"500"_s), std::optional<QString>(u"NOT_LOGIN"_s)})
        EXPECT_FALSE(AppUpdateRepository::isUpdateCheckSuccess(code)) << code.value_or(u"none"_s).toStdString();
}

TEST_F(AppUpdateTest, ConcurrentChecksSendOneRequest)
{
    m_gateway.route(
        "POST", kCheck,
        FakeResponse::envelope(QJsonObject {{u"hasUpdate"_s, true}, {u"backupUrl"_s, u"https://b.example"_s}})
            .withDelay(std::chrono::milliseconds(50)));
    std::optional<AppUpdateCheckResult> first;
    std::optional<AppUpdateCheckResult> second;
    const auto keep
        = [](QCoro::Task<AppUpdateCheckResult> task, std::optional<AppUpdateCheckResult> *out) -> QCoro::Task<> {
        *out = co_await std::move(task);
    };
    keep(controller().checkForUpdate(), &first);
    EXPECT_TRUE(state().isChecking);
    keep(controller().checkForUpdate(), &second);
    ASSERT_TRUE(waitUntil([&] { return first && second; }));
    EXPECT_EQ(m_gateway.requestsTo(kCheck).size(), 1);
    EXPECT_EQ(first->outcome, AppUpdateCheckOutcome::updateAvailable);
    EXPECT_EQ(first->release, second->release);
    // The next check is a new one.
    check();
    EXPECT_EQ(m_gateway.requestsTo(kCheck).size(), 2);
}

TEST_F(AppUpdateTest, AFailureKeepsTheReleaseAndAnUpToDateAnswerClearsBoth)
{
    const QJsonObject available {{u"hasUpdate"_s, true}, {u"downloadUrl"_s, u"https://example.com/d"_s}};
    m_gateway.routeSequence("POST", kCheck,
                            {FakeResponse::envelope(available), FakeResponse::error(500),
                             FakeResponse::envelope(QJsonObject {{u"hasUpdate"_s, false}})});
    check();
    ASSERT_TRUE(state().release);
    check();
    EXPECT_TRUE(state().release);
    EXPECT_TRUE(state().lastError);
    EXPECT_EQ(check().outcome, AppUpdateCheckOutcome::upToDate);
    EXPECT_EQ(state(), AppUpdateState {});
}

TEST(AppUpdateReleaseTest, ReadsLooseValues)
{
    struct Case {
        QJsonValue value;
        bool hasUpdate;
        AppUpdateType type;
    };
    const Case cases[] = {
        {true, true, AppUpdateType::force},
        {u" TRUE "_s, true, AppUpdateType::optional},
        {qint64(1), true, AppUpdateType::optional},
        {u"yes"_s, false, AppUpdateType::optional},
        {QJsonValue::Null, false, AppUpdateType::optional},
    };
    for (const Case &c : cases) {
        const QJsonValue type = c.type == AppUpdateType::force ? QJsonValue(u"force"_s) : QJsonValue(u"optional"_s);
        const AppUpdateRelease release
            = AppUpdateRelease::fromJson({{u"hasUpdate"_s, c.value}, {u"updateType"_s, type}});
        EXPECT_EQ(release.hasUpdate, c.hasUpdate);
        EXPECT_EQ(release.updateType, c.type);
    }
    for (const QJsonValue &other : {QJsonValue(u""_s), QJsonValue(), QJsonValue(u"forced"_s), QJsonValue(qint64(1))})
        EXPECT_EQ(appUpdateTypeFromApi(other), AppUpdateType::optional);
}

TEST_F(AppUpdateTest, OpensTheDownloadPageElseTheBackup)
{
    ScopedUrlLauncher launcher([](const QUrl &url) { return url.host() != u"broken.example"_s; });
    AppUpdateRelease release;
    release.hasUpdate = true;
    release.backupUrl = u"https://backup.example/nolk"_s;
    EXPECT_TRUE(test::waitFor(AppUpdateLauncher::open(release)).value_or(false));
    release.downloadUrl = u"https://broken.example/nolk"_s;
    EXPECT_TRUE(test::waitFor(AppUpdateLauncher::open(release)).value_or(false));
    // Links from the server open only as web or mail links.
    release.downloadUrl = u"file:///usr/bin/sh"_s;
    release.backupUrl = u"javascript:alert(1)"_s;
    EXPECT_FALSE(test::waitFor(AppUpdateLauncher::open(release)).value_or(true));
    // An installer comes over https only.
    release.downloadUrl = u"http://plain.example/nolk"_s;
    release.backupUrl = u"mailto:updates@plain.example"_s;
    EXPECT_FALSE(test::waitFor(AppUpdateLauncher::open(release)).value_or(true));
    EXPECT_EQ(launcher.opened(),
              (QList<QUrl> {QUrl(u"https://backup.example/nolk"_s), QUrl(u"https://broken.example/nolk"_s),
                            QUrl(u"https://backup.example/nolk"_s)}));
}

TEST(AppDistributionTest, AStoreReceiptInTheContentsFolderMeansTheStore)
{
    const QString contents = TestEnvironment::root() + u"/Nolk.app/Contents"_s;
    ASSERT_TRUE(QDir().mkpath(contents + u"/MacOS"_s));
    const QString executable = contents + u"/MacOS/Nolk"_s;
    EXPECT_EQ(AppDistribution::targetMarketFor(executable), u"official"_s);
    ASSERT_TRUE(QDir().mkpath(contents + u"/_MASReceipt"_s));
    QFile receipt(contents + u"/_MASReceipt/receipt"_s);
    ASSERT_TRUE(receipt.open(QIODevice::WriteOnly));
    receipt.close();
    EXPECT_EQ(AppDistribution::targetMarketFor(executable), u"mac_app_store"_s);
    EXPECT_EQ(AppDistribution::targetMarket(), u"official"_s);
}

} // namespace
} // namespace nolk::test
