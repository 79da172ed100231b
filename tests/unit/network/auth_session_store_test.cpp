/*
 * Runs AuthSessionStore against the process-wide preferences and secret stores, then checks how
 * UserSession is read from JSON. The tests write credentials under an environment name and read
 * them back three ways: through the reader for suffixed keys, through the reader that also
 * considers the unsuffixed legacy keys, and as raw preference values, secrets or file bytes. The
 * store's calls are coroutine tasks, so the fixture's helpers block on them and reduce the outcome
 * to a plain value. Stored state outlives a test object, so the reset before and after a test is
 * what keeps the cases independent.
 */
#include "app/common/environment/app_constant.h"
#include "app/network/session/auth_session_store.h"
#include "app/network/session/user_session.h"
#include "runtime/prefs/preferences_store.h"
#include "runtime/secrets/secret_store.h"
#include "tests/support/coro_wait.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class AuthSessionStoreTest : public ::testing::Test {
protected:
    void SetUp() override { resetNetworkState(); }
    void TearDown() override { resetNetworkState(); }

    PreferencesStore &prefs = PreferencesStore::instance();

    // Platform type 5 and the value 1 after it are fixed here, so the tests vary just the
    // environment, id, token and nickname. A wait that yields no result counts as false, so
    // asserting this helper covers both an unfinished write and a refused one.
    bool write(const QString &env, const QString &id, const QString &token, std::optional<QString> nickname = {})
    {
        return test::waitFor(AuthSessionStore::writeCredentials(prefs, env, id, token, 5, 1, nickname)).value_or(false);
    }
    // Two optionals are folded into one: the outer belongs to the wait, the inner is the store's
    // own answer. This reader looks at the keys of one environment and leaves the legacy keys out,
    // which makes it the check for what was really written under that environment.
    std::optional<StoredCredentials> scoped(const QString &env)
    {
        return test::waitFor(AuthSessionStore::readScopedOnly(prefs, env)).value_or(std::nullopt);
    }
    // Unlike scoped(), this read may fall back to the legacy keys and then start writes of its
    // own, so tests that call it have to poll for those effects.
    std::optional<StoredCredentials> credentials(const QString &env)
    {
        return test::waitFor(AuthSessionStore::readCredentials(prefs, env)).value_or(std::nullopt);
    }
    // Comparing the optional with true fails on an empty result as well as on false. A failed
    // ASSERT leaves this helper but not the test that called it.
    void set(const QString &key, const QString &value) { ASSERT_EQ(test::waitFor(prefs.setString(key, value)), true); }
    void setInt(const QString &key, qint64 value) { ASSERT_EQ(test::waitFor(prefs.setInt(key, value)), true); }
};

// One write is followed to each place it reaches: the keys with the environment suffix, the
// unsuffixed copies, the nolk.desktop copies and the secret store.
TEST_F(AuthSessionStoreTest, TheTokenLivesInTheSecretStoreAndNowhereInThePreferencesFile)
{
    ASSERT_TRUE(write(u"pre"_s, u"u-1"_s, u"tok-very-secret"_s, u"  Ann  "_s));

    const std::optional<StoredCredentials> stored = scoped(u"pre"_s);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->userId, u"u-1"_s);
    EXPECT_EQ(stored->userToken, u"tok-very-secret"_s);
    EXPECT_EQ(stored->platformType, 5);
    EXPECT_EQ(stored->userNickname, u"Ann"_s) << "stored trimmed";

    // The file's bytes are searched rather than the values read through the API, so this covers
    // what is really on disk. The check for the key name that follows proves the file was written;
    // an empty file would also lack the token.
    EXPECT_FALSE(preferencesFileBytes().contains("tok-very-secret"));
    EXPECT_TRUE(preferencesFileBytes().contains("auth_userToken.pre"));
    // The scoped key and both active copies hold a marker in place of the token. readToken
    // resolves the marker, so callers get the token back whichever of the three keys they ask for.
    for (const QString &key : {u"auth_userToken.pre"_s, u"auth_userToken"_s, u"nolk.desktop.accessToken"_s}) {
        EXPECT_TRUE(prefs.getString(key).value_or(QString()).startsWith(AuthSessionStore::kSecretMarkerPrefix))
            << key.toStdString();
        const auto token = test::waitFor(AuthSessionStore::readToken(prefs, key));
        ASSERT_TRUE(token) << key.toStdString();
        EXPECT_EQ(token->value_or(QString()), u"tok-very-secret"_s) << key.toStdString();
    }
    // The secret is filed under the same name as the preference key that refers to it.
    const auto secret = test::waitFor(SecretStore::instance().read(u"auth_userToken.pre"_s));
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->value_or(QString()), u"tok-very-secret"_s);
    EXPECT_EQ(prefs.getString(u"auth_userId"_s), u"u-1"_s);
    EXPECT_EQ(prefs.getString(u"nolk.desktop.userId"_s), u"u-1"_s);
}

// The fields are spoiled one at a time and repaired before the next step, so a refusal has a
// single cause. User id and platform type are required; the business type is not.
TEST_F(AuthSessionStoreTest, IncompleteStoredCredentialsCountAsNone)
{
    ASSERT_TRUE(write(u"dev"_s, u"u-1"_s, u"tok"_s));
    EXPECT_FALSE(scoped(u"pre"_s)) << "credentials of dev are not those of pre";
    ASSERT_EQ(test::waitFor(prefs.remove(u"auth_businessType.dev"_s)), true);
    const std::optional<StoredCredentials> withoutBusiness = scoped(u"dev"_s);
    ASSERT_TRUE(withoutBusiness);
    EXPECT_EQ(withoutBusiness->businessType, std::nullopt) << "a missing business type is read as none";

    set(u"auth_userId.dev"_s, u"   "_s);
    EXPECT_FALSE(scoped(u"dev"_s)) << "a user id of blanks";
    set(u"auth_userId.dev"_s, u"u-1"_s);
    set(u"auth_platformType.dev"_s, u"5"_s);
    // The text "5" is refused although it looks like the right number: the stored value must be an
    // integer, which is why other tests use setInt for this key.
    EXPECT_FALSE(scoped(u"dev"_s)) << "a platform type stored as text is none";
    ASSERT_EQ(test::waitFor(prefs.remove(u"auth_platformType.dev"_s)), true);
    EXPECT_FALSE(scoped(u"dev"_s)) << "no platform type";
}

// The first write puts the key there, so its absence at the end shows a removal and not merely a
// write that was skipped.
TEST_F(AuthSessionStoreTest, ABlankNicknameRemovesTheKey)
{
    ASSERT_TRUE(write(u"pro"_s, u"u-1"_s, u"tok"_s, u"Ann"_s));
    ASSERT_TRUE(prefs.contains(u"auth_userNickname.pro"_s));
    ASSERT_TRUE(write(u"pro"_s, u"u-1"_s, u"tok"_s, u"   "_s));
    EXPECT_FALSE(prefs.contains(u"auth_userNickname.pro"_s));
}

// The first name passed to clearCredentials is the environment to clear, the second the active
// one. The unsuffixed and nolk.desktop copies go only when the two match: clearing dev while pre
// is active leaves them, clearing pre while pre is active removes them.
TEST_F(AuthSessionStoreTest, CredentialsAreClearedPerEnvironment)
{
    ASSERT_TRUE(write(u"pre"_s, u"u-pre"_s, u"tok-pre"_s));
    ASSERT_EQ(test::waitFor(AuthSessionStore::clearCredentials(prefs, u"dev"_s, u"pre"_s)), true);
    EXPECT_TRUE(scoped(u"pre"_s)) << "another environment's keys stay";
    EXPECT_EQ(prefs.getString(u"nolk.desktop.userId"_s), u"u-pre"_s) << "and so do the active copies";

    ASSERT_EQ(test::waitFor(AuthSessionStore::clearCredentials(prefs, u"pre"_s, u"pre"_s)), true);
    EXPECT_FALSE(scoped(u"pre"_s));
    for (const QString &key : {u"auth_userId.pre"_s, u"auth_userToken.pre"_s, u"auth_platformType.pre"_s,
                               u"auth_businessType.pre"_s, u"auth_userNickname.pre"_s, u"auth_userId"_s,
                               u"auth_userToken"_s, u"nolk.desktop.userId"_s, u"nolk.desktop.accessToken"_s})
        EXPECT_FALSE(prefs.contains(key)) << key.toStdString();
    // The outer optional must be set and the inner one empty: the read finished and found no
    // secret. Testing for a missing value alone would also accept a wait that gave no result.
    const auto scopedSecret = test::waitFor(SecretStore::instance().read(u"auth_userToken.pre"_s));
    EXPECT_TRUE(scopedSecret && !scopedSecret->has_value());
    const auto activeSecret = test::waitFor(SecretStore::instance().read(u"nolk.desktop.accessToken"_s));
    EXPECT_TRUE(activeSecret && !activeSecret->has_value());
}

// The legacy values carry blanks on both sides to show where trimming happens. The id and token
// come back trimmed, the nickname is returned as stored and trimmed when the dev key is written,
// and the legacy id keeps its blanks.
TEST_F(AuthSessionStoreTest, LegacyKeysAreTakenOverByTheirOwnEnvironmentAndSealed)
{
    set(u"auth_userId"_s, u" u-old "_s);
    set(u"auth_userToken"_s, u" tok-old-plain "_s); // an older version kept it in the clear
    setInt(u"auth_platformType"_s, 5);
    setInt(u"auth_businessType"_s, 3);
    set(u"auth_userNickname"_s, u" Old "_s);
    set(u"auth_environment"_s, u"dev"_s);

    // auth_environment names dev as the owner, so a read for pro must find nothing. It comes
    // before the dev read, while no suffixed keys exist yet.
    EXPECT_FALSE(credentials(u"pro"_s)) << "the legacy keys belong to dev";
    const std::optional<StoredCredentials> taken = credentials(u"dev"_s);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->userId, u"u-old"_s);
    EXPECT_EQ(taken->userToken, u"tok-old-plain"_s);
    EXPECT_EQ(taken->businessType, 3);
    EXPECT_EQ(taken->userNickname, u" Old "_s) << "as stored";

    // The credentials are returned before the takeover has finished writing, so the test polls.
    // The scoped read that follows relies on the other dev keys being there once the nickname key
    // is.
    ASSERT_TRUE(waitUntil([&] { return prefs.contains(u"auth_userNickname.dev"_s); })) << "the dev keys are written";
    const std::optional<StoredCredentials> sealed = scoped(u"dev"_s);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->userToken, u"tok-old-plain"_s);
    EXPECT_EQ(prefs.getString(u"auth_userNickname.dev"_s), u"Old"_s);
    EXPECT_EQ(prefs.getString(u"auth_userId"_s), u" u-old "_s) << "the legacy keys stay";
    // Sealing the legacy token is waited for separately, on the file's bytes, since the dev keys
    // can be in place while the plain text is still on disk.
    ASSERT_TRUE(waitUntil([&] { return !preferencesFileBytes().contains("tok-old-plain"); }))
        << "the plain token moved to the secret store";
    const auto legacyToken = test::waitFor(AuthSessionStore::readToken(prefs, u"auth_userToken"_s));
    ASSERT_TRUE(legacyToken);
    EXPECT_EQ(legacyToken->value_or(QString()), u" tok-old-plain "_s.trimmed());
}

TEST_F(AuthSessionStoreTest, ScopedCredentialsWinOverLegacyKeysAndNothingIsWritten)
{
    // The write comes first because it also fills auth_userId and auth_userToken; done later, it
    // would overwrite the old values set below.
    ASSERT_TRUE(write(u"dev"_s, u"u-new"_s, u"tok-new"_s));
    set(u"auth_userId"_s, u"u-old"_s);
    set(u"auth_userToken"_s, u"tok-old"_s);
    setInt(u"auth_platformType"_s, 5);
    AppConstant::resetForTesting(); // without auth_environment the persisted name, "dev", owns them
    const std::optional<StoredCredentials> read = credentials(u"dev"_s);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->userId, u"u-new"_s);
    // A plain value here, not a marker, shows that the read stopped at the scoped credentials and
    // left the legacy token untouched.
    EXPECT_EQ(prefs.getString(u"auth_userToken"_s), u"tok-old"_s) << "nothing taken over, nothing sealed";
}

TEST(UserSessionTest, FromJsonReadsTextFormsAndDefaults)
{
    // A numeric id becomes text, the token is trimmed and a platform type given as text is parsed.
    // The two absent fields show their defaults: business type 1 and no nickname.
    const Result<UserSession, QString> session = UserSession::fromJson(
        QJsonObject {{u"userId"_s, 42}, {u"userToken"_s, u" t "_s}, {u"platformType"_s, u"7"_s}});
    ASSERT_TRUE(session);
    EXPECT_EQ(session.value().userId, u"42"_s);
    EXPECT_EQ(session.value().userToken, u"t"_s);
    EXPECT_EQ(session.value().platformType, 7);
    EXPECT_EQ(session.value().businessType, 1);
    EXPECT_EQ(session.value().userNickname, std::nullopt);

    // Text is trimmed and parsed; text that is no number, booleans and null fall back to 5. Reals
    // lose their fraction toward zero: -2.7 gives -2, where rounding down would give -3. That row
    // tells truncation from the default, which 5.9 cannot do as it gives 5 either way.
    const struct {
        QJsonValue platformType;
        int expected;
    } platformCases[] = {{u"abc"_s, 5}, {true, 5}, {5.9, 5}, {-2.7, -2}, {u" 12 "_s, 12}, {QJsonValue::Null, 5}};
    for (const auto &c : platformCases) {
        const auto read = UserSession::fromJson(
            QJsonObject {{u"userId"_s, u"u"_s}, {u"userToken"_s, u"t"_s}, {u"platformType"_s, c.platformType}});
        ASSERT_TRUE(read);
        EXPECT_EQ(read.value().platformType, c.expected);
    }

    // The error names the field at fault, and a field of blanks gives the same message as a
    // missing one.
    const auto noToken = UserSession::fromJson(QJsonObject {{u"userId"_s, u"u"_s}});
    EXPECT_FALSE(noToken);
    EXPECT_EQ(noToken.error(), u"missing or empty login field: userToken"_s);
    const auto blankId = UserSession::fromJson(QJsonObject {{u"userId"_s, u"  "_s}, {u"userToken"_s, u"t"_s}});
    EXPECT_FALSE(blankId);
    EXPECT_EQ(blankId.error(), u"missing or empty login field: userId"_s);

    // An absent nickname is written as an explicit null, so the key is present in the JSON either
    // way.
    const QJsonObject json = UserSession {u"u"_s, 1, 5, u"t"_s, std::nullopt}.toJson();
    EXPECT_TRUE(json.contains(u"userNickname"_s));
    EXPECT_TRUE(json.value(u"userNickname"_s).isNull());
}

} // namespace
} // namespace nolk::test
