/*
 * Checks how deployment settings are put together: built-in defaults that point at a local
 * gateway, overlaid field by field from a JSON file. That file is the user's deployment.json or,
 * when NOLK_DEPLOYMENT_FILE is set, the one it names. Most tests prepare a file or the variable,
 * call reload() and read the outcome through current(), while one hands applyJson() a settings
 * object of its own. The variable and the current settings are shared by the whole process, so the
 * fixture resets them around each test.
 */
#include "runtime/deploy/deployment_settings.h"
#include "runtime/paths/standard_paths.h"
#include "tests/support/test_environment.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// WriteOnly truncates, so a path can be written again with other content. The file is closed when
// the helper returns, which puts the bytes in place before the caller reloads. A failed ASSERT
// leaves only this helper: the test is marked failed, but its body goes on.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The built-in hosts: the demo gateway's port on this machine.
QString demoGateway()
{
    return u"http://127.0.0.1:"_s + QString::number(DeploymentSettings::kDemoGatewayPort);
}

// Without the test environment's deployment: the built-in one and the user's file.
class DeploymentSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The variable goes first, because a reload before that would read the file it names once
        // more.
        qunsetenv("NOLK_DEPLOYMENT_FILE");
        DeploymentSettings::reload();
    }
    // Also runs after a failed assertion, so the next suite does not start with this test's
    // settings.
    void TearDown() override { test::TestEnvironment::useClosedDeployment(); }
};

TEST_F(DeploymentSettingsTest, DefaultsPointEveryHostAtTheLocalDemo)
{
    DeploymentSettings::reload();
    const DeploymentSettings settings = DeploymentSettings::current();
    EXPECT_FALSE(settings.loadedFromFile());
    // Takes the names from the settings themselves, so an environment added there is checked here
    // too.
    for (const QString &name : DeploymentSettings::environmentNames()) {
        EXPECT_EQ(settings.environment(name).gatewayBaseUrl, demoGateway());
        // Joining with + can yield a string builder expression, and the conversion gives EXPECT_EQ
        // a real QString to compare and print.
        EXPECT_EQ(settings.environment(name).shareSiteUrl, QString(demoGateway() + u"/qora/"_s));
    }
    EXPECT_TRUE(settings.mapServiceKey().isEmpty());
    EXPECT_TRUE(settings.objectStoreOrigin().isEmpty()) << "the bucket's own host, as the credentials name it";
    EXPECT_EQ(settings.staticAssetsOrigin(), demoGateway());
    EXPECT_EQ(settings.connectorProductionOrigin(), demoGateway());
    EXPECT_EQ(settings.connectorPreReleaseOrigin(), demoGateway());
}

TEST_F(DeploymentSettingsTest, UserFileOverridesOnlyTheFieldsItNames)
{
    // Each group leaves something out: "pro" names just the gateway, "pre" just the share site,
    // analytics just the production collector. The expectations check both the fields named and
    // some of those left out.
    writeFile(StandardPaths::configuration() + u"/deployment.json"_s, R"({
        "environments": {"pro": {"gatewayBaseUrl": "https://gw.example.com"},
                         "pre": {"shareSiteUrl": "https://pre.example.com/qora/"}},
        "mapService": {"host": "https://maps.example.com", "key": "k-123"},
        "analytics": {"productionCollectorUrl": "https://sa.example.com/sa"},
        "objectStore": {"origin": "http://127.0.0.1:18790/oss"},
        "staticAssets": {"origin": "https://static.example.com"},
        "connectorService": {"productionOrigin": "https://connect.example.com", "preReleaseOrigin": "ftp://x"}
    })");
    DeploymentSettings::reload();
    const DeploymentSettings settings = DeploymentSettings::current();
    EXPECT_TRUE(settings.loadedFromFile());
    EXPECT_EQ(settings.environment(u"pro"_s).gatewayBaseUrl, u"https://gw.example.com"_s);
    // The gateway given for "pro" does not carry over to its share site, which stays on the demo
    // default.
    EXPECT_EQ(settings.environment(u"pro"_s).shareSiteUrl, QString(demoGateway() + u"/qora/"_s));
    EXPECT_EQ(settings.environment(u"pre"_s).shareSiteUrl, u"https://pre.example.com/qora/"_s);
    EXPECT_EQ(settings.mapServiceHost(), u"https://maps.example.com"_s);
    EXPECT_EQ(settings.mapServiceKey(), u"k-123"_s);
    EXPECT_EQ(settings.analyticsProductionCollectorUrl(), u"https://sa.example.com/sa"_s);
    EXPECT_EQ(settings.analyticsPreProductionCollectorUrl(), QString(demoGateway() + u"/sa"_s));
    EXPECT_EQ(settings.objectStoreOrigin(), u"http://127.0.0.1:18790/oss"_s);
    EXPECT_EQ(settings.staticAssetsOrigin(), u"https://static.example.com"_s);
    EXPECT_EQ(settings.connectorProductionOrigin(), u"https://connect.example.com"_s);
    EXPECT_EQ(settings.connectorPreReleaseOrigin(), demoGateway()) << "only http(s) origins are taken";
}

TEST_F(DeploymentSettingsTest, EnvironmentVariableWinsOverTheUserFile)
{
    // Both files set the same field to different hosts, so the value read back tells which file
    // was used.
    writeFile(StandardPaths::configuration() + u"/deployment.json"_s,
              R"({"environments": {"dev": {"gatewayBaseUrl": "https://user.example.com"}}})");
    const QString other = test::TestEnvironment::root() + u"/other.json"_s;
    writeFile(other, R"({"environments": {"dev": {"gatewayBaseUrl": "https://env.example.com"}}})");
    qputenv("NOLK_DEPLOYMENT_FILE", QFile::encodeName(other));
    DeploymentSettings::reload();
    EXPECT_EQ(DeploymentSettings::current().environment(u"dev"_s).gatewayBaseUrl, u"https://env.example.com"_s);
    EXPECT_EQ(DeploymentSettings::current().sourcePath(), other);
}

TEST_F(DeploymentSettingsTest, MalformedFilesGiveTheDefaults)
{
    // Three ways to be unusable: text that does not parse, valid JSON whose top level is an array
    // instead of an object, and no bytes at all.
    const struct {
        const char *name;
        QByteArray content;
    } cases[] = {
        {"not json", "{ nope"},
        {"array", "[1, 2]"},
        {"empty", ""},
    };
    const QString path = test::TestEnvironment::root() + u"/bad.json"_s;
    qputenv("NOLK_DEPLOYMENT_FILE", QFile::encodeName(path));
    for (const auto &c : cases) {
        // The variable keeps naming the same path, so each round replaces the content and has to
        // reload to see it.
        writeFile(path, c.content);
        DeploymentSettings::reload();
        EXPECT_FALSE(DeploymentSettings::current().loadedFromFile()) << c.name;
        EXPECT_EQ(DeploymentSettings::current().environment(u"pro"_s).gatewayBaseUrl, demoGateway()) << c.name;
    }
}

TEST_F(DeploymentSettingsTest, MistypedFieldsAreSkippedAndUnknownNamesFallBackToDev)
{
    // A bad field costs that field alone: applyJson() still returns true for a document in which
    // several values are unusable.
    DeploymentSettings settings = DeploymentSettings::defaults();
    ASSERT_TRUE(DeploymentSettings::applyJson(settings, R"({
        "environments": {"pro": {"gatewayBaseUrl": "file:///etc/passwd"},
                         "dev": {"gatewayBaseUrl": 42, "shareSiteUrl": "https://dev.example.com/qora/"},
                         "staging": {"gatewayBaseUrl": "https://x.example.com"}},
        "mapService": {"key": 7},
        "objectStore": {"origin": "ftp://store.example.com"}
    })"));
    EXPECT_EQ(settings.environment(u"pro"_s).gatewayBaseUrl, demoGateway());
    // 42 has the wrong type and keeps the default, yet the valid shareSiteUrl in the same object
    // is taken. For "pro" the value is a string, but its scheme is not http(s).
    EXPECT_EQ(settings.environment(u"dev"_s).gatewayBaseUrl, demoGateway());
    EXPECT_EQ(settings.environment(u"dev"_s).shareSiteUrl, u"https://dev.example.com/qora/"_s);
    // "staging" is not a known name, so the lookup answers with dev's settings. Checking the field
    // the document changed for dev tells this fallback apart from plain defaults.
    EXPECT_EQ(settings.environment(u"staging"_s).shareSiteUrl, u"https://dev.example.com/qora/"_s);
    EXPECT_TRUE(settings.mapServiceKey().isEmpty());
    EXPECT_TRUE(settings.objectStoreOrigin().isEmpty());
}

TEST_F(DeploymentSettingsTest, MissingFileNamedByTheVariableGivesTheDefaults)
{
    // A named file that cannot be opened ends like a malformed one, with the defaults and
    // loadedFromFile() false.
    qputenv("NOLK_DEPLOYMENT_FILE", "/nonexistent/deployment.json");
    DeploymentSettings::reload();
    EXPECT_FALSE(DeploymentSettings::current().loadedFromFile());
    EXPECT_EQ(DeploymentSettings::current().environment(u"canal"_s).gatewayBaseUrl, demoGateway());
}

} // namespace
} // namespace nolk
