/*
 * Checks which environment is in force, given the names stored in the preferences and whether the
 * developer tools are unlocked. A case fills the two keys, loads them through AppConstant, then
 * compares the resulting name, the hosts derived from it and what the store holds afterwards.
 * Locked, pro wins and is written back to both keys; unlocked, the stored name holds and loading
 * writes nothing. The store, the loaded name, the unlock state and the deployment are shared by
 * the process, so the fixture puts them back around each case.
 */
#include "app/common/environment/app_constant.h"
#include "app/common/environment/app_environment.h"
#include "app/common/environment/nolk_dev_tools_unlock.h"
#include "runtime/deploy/deployment_settings.h"
#include "runtime/prefs/preferences_store.h"
#include "tests/support/coro_wait.h"
#include "tests/support/test_environment.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Every environment on hosts of its own, so the rules can be told apart.
class AppEnvironmentTest : public ::testing::Test {
protected:
    // A case begins with an empty store, nothing loaded and the tools locked; those that need them
    // unlocked do so themselves. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(TestEnvironment::useDeploymentWithOwnHosts());
        ASSERT_EQ(test::waitFor(prefs().clear()), true);
        AppConstant::resetForTesting();
        MockFlags::resetForTesting();
        NolkDevToolsUnlock::listenable().setUnlocked(false);
    }
    void TearDown() override
    {
        // The environment's own write finishes by itself: let it land first.
        EXPECT_EQ(test::waitFor(prefs().clear()), true);
        NolkDevToolsUnlock::listenable().setUnlocked(false);
        // The variable has to go before the reload, or the reload would pick up the test
        // deployment again.
        qunsetenv("NOLK_DEPLOYMENT_FILE");
        DeploymentSettings::reload();
    }

    static PreferencesStore &prefs() { return PreferencesStore::instance(); }
    // ASSERT macros need a function returning void, and a failure leaves only this helper: the
    // caller carries on with the failure recorded.
    static void store(const QString &key, const QString &value)
    {
        ASSERT_EQ(test::waitFor(prefs().setString(key, value)), true);
    }
    // Only these keys stored, then the engine's environment loaded.
    static void loadWith(const std::optional<QString> &env, const std::optional<QString> &legacy)
    {
        // A locked load writes pro under both keys, so without this a later round with nothing
        // stored would find that pair.
        ASSERT_EQ(test::waitFor(prefs().clear()), true);
        // An unset optional leaves its key absent, which is what sends the lookup on to the older
        // key or the default.
        if (env)
            store(AppConstant::kEnvKey.toString(), *env);
        if (legacy)
            store(AppConstant::kLegacyEnvKey.toString(), *legacy);
        ASSERT_EQ(test::waitFor(AppConstant::loadPersistedEnv()), true);
    }
    static std::optional<QString> stored(QStringView key) { return prefs().getString(key.toString()); }
};

// The file's identity: a write replaces it with a new one.
std::pair<ino_t, qint64> fileIdentity(const QString &path)
{
    // Gives {0, 0} when the file cannot be read, so a caller has to rule that out before comparing
    // two identities.
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {0, 0};
    // Seconds and nanoseconds are joined into one number: 2 s and 5 ns give 2000000005. The casts
    // keep the product in 64 bits.
    return {info.st_ino, qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

TEST_F(AppEnvironmentTest, LockedStartsWriteProOnceThenLeaveTheFileAlone)
{
    loadWith(std::nullopt, u"dev"_s);
    EXPECT_EQ(stored(AppConstant::kEnvKey), u"pro"_s);
    EXPECT_EQ(stored(AppConstant::kLegacyEnvKey), u"pro"_s);
    // The file follows by itself.
    QFile file(prefs().filePath());
    // A write replaces the file, and a handle opened earlier would go on reading the old one, so
    // each poll opens it again. Two matches mean that both keys have reached the disk.
    EXPECT_TRUE(test::waitUntil([&] {
        file.close();
        return file.open(QIODevice::ReadOnly) && file.readAll().count("\"pro\"") == 2;
    }));
    // Taken only once the file holds both values; a write still under way would change the
    // identity and look like a second one.
    const auto written = fileIdentity(prefs().filePath());
    // Two failed lookups would compare equal and let the check below pass without a file.
    ASSERT_NE(written.first, ino_t(0));
    ASSERT_EQ(test::waitFor(AppConstant::loadPersistedEnv()), true);
    EXPECT_EQ(fileIdentity(prefs().filePath()), written) << "both keys already hold pro: nothing is written";
    EXPECT_EQ(AppConstant::persistedEnv(), u"pro"_s);
}

TEST_F(AppEnvironmentTest, LockedEveryStoredChoiceBecomesPro)
{
    struct Case {
        const char *name;
        std::optional<QString> env;
        std::optional<QString> legacy;
    } cases[] = {
        {"nothing stored", std::nullopt, std::nullopt},
        {"dev under both keys", u"dev"_s, u"dev"_s},
        {"canal under the older key", std::nullopt, u"canal"_s},
        {"an unknown name", u"staging"_s, std::nullopt},
    };
    // Each round goes from the stored names to the same end: pro in force, under both keys and in
    // both hosts, even where a key was absent before.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        loadWith(c.env, c.legacy);
        EXPECT_EQ(AppConstant::persistedEnv(), u"pro"_s);
        EXPECT_EQ(stored(AppConstant::kEnvKey), u"pro"_s);
        EXPECT_EQ(stored(AppConstant::kLegacyEnvKey), u"pro"_s);
        EXPECT_EQ(AppConstant::getBaseUrl(), u"https://gw.pro.test"_s);
        EXPECT_EQ(AppConstant::getFrontendShareHost(), u"www.pro.test"_s);
        EXPECT_EQ(AppEnvironment::fromName(AppConstant::persistedEnv()), AppEnvironment::pro);
    }
}

// The call reports success although it drops the name, and it fills both keys with pro where
// neither was stored.
TEST_F(AppEnvironmentTest, LockedPersistEnvIgnoresTheName)
{
    ASSERT_EQ(test::waitFor(AppConstant::persistEnv(u"canal"_s)), true);
    EXPECT_EQ(AppConstant::persistedEnv(), u"pro"_s);
    EXPECT_EQ(stored(AppConstant::kEnvKey), u"pro"_s);
    EXPECT_EQ(stored(AppConstant::kLegacyEnvKey), u"pro"_s);
}

TEST_F(AppEnvironmentTest, UnlockedTheStoredNameHolds)
{
    NolkDevToolsUnlock::listenable().setUnlocked(true);
    struct Case {
        const char *name;
        std::optional<QString> env;
        std::optional<QString> legacy;
        // This is the name as stored, while the columns after it are what it resolves to. They
        // part for staging: the name stays, but the hosts and the environment are those of dev.
        QString expected;
        QString gateway;
        QString shareHost;
        AppEnvironment environment;
    } cases[] = {
        {"the new key", u"canal"_s, u"pre"_s, u"canal"_s, u"https://gw.canal.test"_s, u"www.canal.test"_s,
         AppEnvironment::canal},
        {"the older key when the new one is missing", std::nullopt, u"pre"_s, u"pre"_s, u"https://gw.pre.test"_s,
         u"www.pre.test"_s, AppEnvironment::pre},
        {"nothing stored", std::nullopt, std::nullopt, u"dev"_s, u"https://gw.dev.test"_s, u"www.dev.test"_s,
         AppEnvironment::dev},
        {"an unknown name goes to dev", u"staging"_s, std::nullopt, u"staging"_s, u"https://gw.dev.test"_s,
         u"www.dev.test"_s, AppEnvironment::dev},
        {"pro", u"pro"_s, std::nullopt, u"pro"_s, u"https://gw.pro.test"_s, u"www.pro.test"_s, AppEnvironment::pro},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        loadWith(c.env, c.legacy);
        EXPECT_EQ(AppConstant::persistedEnv(), c.expected);
        EXPECT_EQ(AppConstant::getBaseUrl(), c.gateway);
        EXPECT_EQ(AppConstant::getFrontendShareHost(), c.shareHost);
        EXPECT_EQ(AppEnvironment::fromName(AppConstant::persistedEnv()), c.environment);
        // Holds for the fallback too: pre read from the older key is not copied to the new one,
        // which stays absent.
        EXPECT_EQ(stored(AppConstant::kEnvKey), c.env) << "nothing is written while unlocked";
    }
}

// The older key keeps pre next to the new canal, and canal wins because the new key is looked at
// first.
TEST_F(AppEnvironmentTest, UnlockedPersistEnvWritesOnlyTheNewKey)
{
    NolkDevToolsUnlock::listenable().setUnlocked(true);
    store(AppConstant::kLegacyEnvKey.toString(), u"pre"_s);
    ASSERT_EQ(test::waitFor(AppConstant::persistEnv(u"canal"_s)), true);
    EXPECT_EQ(AppConstant::persistedEnv(), u"canal"_s);
    EXPECT_EQ(stored(AppConstant::kEnvKey), u"canal"_s);
    EXPECT_EQ(stored(AppConstant::kLegacyEnvKey), u"pre"_s);
    EXPECT_EQ(AppConstant::getBaseUrl(), u"https://gw.canal.test"_s);
    EXPECT_EQ(AppConstant::getFrontendShareHost(), u"www.canal.test"_s);
    EXPECT_TRUE(AppConstant::allowEnvironmentSwitch());
    EXPECT_FALSE(AppConstant::locksGatewayToPro());

    // Locking again forces production at once, whatever is in force.
    NolkDevToolsUnlock::listenable().setUnlocked(false);
    // Nothing was loaded or stored since the lock, so the hosts must be worked out from the lock
    // on each call, not kept from the last load.
    EXPECT_EQ(AppConstant::getBaseUrl(), u"https://gw.pro.test"_s);
    EXPECT_EQ(AppConstant::getFrontendShareHost(), u"www.pro.test"_s);
}

// Looks at the state before any load. The list is compared by position, so the order of the
// environments counts as well.
TEST_F(AppEnvironmentTest, TheEngineStartsOnDevUntilLoaded)
{
    EXPECT_EQ(AppConstant::persistedEnv(), u"dev"_s);
    EXPECT_EQ(
        AppEnvironment::values(),
        (QList<AppEnvironment> {AppEnvironment::pro, AppEnvironment::canal, AppEnvironment::pre, AppEnvironment::dev}));
    EXPECT_EQ(AppEnvironment::canal.shareSiteUrl(), u"https://www.canal.test/qora/"_s);
    EXPECT_EQ(brandDisplayName(), u"Nolk"_s);
}

// Goes through absent, true and false, loading after each change; the last step shows that a load
// can also turn the flag off again.
TEST_F(AppEnvironmentTest, MockFlagFollowsThePreference)
{
    ASSERT_TRUE(test::waitFor(MockFlags::load()));
    EXPECT_FALSE(MockFlags::enabled()) << "absent means off";
    ASSERT_EQ(test::waitFor(prefs().setBool(MockFlags::kKey.toString(), true)), true);
    ASSERT_TRUE(test::waitFor(MockFlags::load()));
    EXPECT_TRUE(MockFlags::enabled());
    ASSERT_EQ(test::waitFor(prefs().setBool(MockFlags::kKey.toString(), false)), true);
    ASSERT_TRUE(test::waitFor(MockFlags::load()));
    EXPECT_FALSE(MockFlags::enabled());
}

// The nickname is trimmed first, then the fallback, then the fixed name is used. A blank nickname
// with "  Grace  " gives Grace; with a blank or absent fallback it gives Nolk_User.
TEST(DisplayNicknameTest, TrimsAndFallsBack)
{
    struct Case {
        QString nickname;
        std::optional<QString> fallback;
        QString expected;
    } cases[] = {
        {u"  Ada "_s, u"fallback"_s, u"Ada"_s},    {u"   "_s, u"  Grace  "_s, u"Grace"_s},
        {QString(), u"\tLin\n"_s, u"Lin"_s},       {u" "_s, u"   "_s, u"Nolk_User"_s},
        {QString(), std::nullopt, u"Nolk_User"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppConstant::resolveDisplayNickname(c.nickname, c.fallback), c.expected) << c.nickname.toStdString();
}

} // namespace
} // namespace nolk::test
