/*
 * Checks how a profile summary, a nickname and an avatar address, is put together from the profile
 * endpoint, the home endpoint, a disk copy and the signed-in session. The tests change the fake
 * service's payloads, then sign in, refresh or patch through the container, and compare the
 * provider's value with request counts, change signals and the cached file. Loads, signals and
 * disk writes finish asynchronously, so the tests settle or wait before looking at them. The last
 * test calls the address helpers directly, without a container.
 */
#include "app/providers/auth_state_provider.h"
#include "app/providers/local_data_cache_provider.h"
#include "app/providers/settings/user_profile_summary_provider.h"
#include "app/utils/profile_avatar_url.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/unit/app_state/app_state_holders_test_support.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The two disk helpers name the same account and cache entry as the provider under test. If either
// key differed, the file checks would look at the wrong place.
class UserProfileSummaryTest : public AppStateHoldersTest {
protected:
    // Dereferences the loaded value, so it suits only tests where the provider ends up with a
    // summary.
    UserProfileSummary summary() { return *loaded(userProfileSummaryProvider).value(); }
    QString diskFile() const
    {
        return container->read(localDataCacheProvider)->_fileFor(u"u-1001"_s, u"user/profile_summary"_s);
    }
    void putDiskCopy(const QJsonObject &payload)
    {
        // The write is awaited, so the copy is in place before the caller signs in and the
        // provider looks for it.
        const auto written = test::waitFor(
            container->read(localDataCacheProvider)->write(u"u-1001"_s, u"user/profile_summary"_s, payload));
        ASSERT_TRUE(written && written->isSuccess());
    }
};

TEST_F(UserProfileSummaryTest, FirstLoadAsksBothEndpointsAndKeepsADiskCopy)
{
    makeContainer();
    // A copy left from earlier would satisfy the existence check below without this load having
    // written anything.
    QFile::remove(diskFile());
    // Both baselines are taken before signing in, so the +1 below covers the sign-in and the load
    // together and shows that neither endpoint is asked twice.
    const int profiles = int(gateway.requestsTo(FakeAppStateService::kProfilePath.toString()).size());
    const int homes = int(gateway.requestsTo(FakeAppStateService::kMeHomePath.toString()).size());
    ASSERT_TRUE(test::waitFor(container->notifier(authStateProvider)->markSignedIn()));
    settle(); // the sign-in's invalidations come first
    EXPECT_EQ(summary(), (UserProfileSummary {u"Demo User"_s, QString()}));
    // The summary is available before its disk write has necessarily finished, hence the wait.
    EXPECT_TRUE(waitUntil([this] { return QFile::exists(diskFile()); }));
    EXPECT_EQ(gateway.requestsTo(FakeAppStateService::kProfilePath.toString()).size(), profiles + 1);
    EXPECT_EQ(gateway.requestsTo(FakeAppStateService::kMeHomePath.toString()).size(), homes + 1);
}

TEST_F(UserProfileSummaryTest, QuietRefreshesSignalOnlyAChangeAndKeepTheSummaryOnFailure)
{
    // The first load happens before counting starts, so that it is not taken for a change made by
    // a refresh.
    summary();
    const std::shared_ptr<int> changes = countChanges(userProfileSummaryProvider);
    ASSERT_TRUE(test::waitFor(container->notifier(userProfileSummaryProvider)->refreshIfChanged()));
    settle();
    EXPECT_EQ(*changes, 0);

    // Two callers at once: one round of requests.
    QCoro::Task<> a = container->notifier(userProfileSummaryProvider)->refreshIfChanged();
    QCoro::Task<> b = container->notifier(userProfileSummaryProvider)->refreshIfChanged();
    ASSERT_TRUE(test::waitFor(std::move(a)));
    ASSERT_TRUE(test::waitFor(std::move(b)));
    // One request for the first load, one for the quiet refresh and one shared by the two callers
    // make 3; without sharing it would be 4.
    EXPECT_EQ(requestsTo(FakeAppStateService::kProfilePath), 3);

    // With the profile down the home summary's name stands in; back up, the profile's wins.
    appState->setFailing(FakeAppStateService::kProfilePath.toString(), true);
    // The new nickname is set while the endpoint fails, so it can show up only after the endpoint
    // answers again.
    appState->data().profile.insert(u"nickname"_s, u"Renamed"_s);
    ASSERT_TRUE(test::waitFor(container->notifier(userProfileSummaryProvider)->refreshIfChanged()));
    settle();
    EXPECT_EQ(container->read(userProfileSummaryProvider).value()->nickname, u"Demo"_s);
    appState->setFailing(FakeAppStateService::kProfilePath.toString(), false);
    ASSERT_TRUE(test::waitFor(container->notifier(userProfileSummaryProvider)->refreshIfChanged()));
    settle();
    EXPECT_EQ(container->read(userProfileSummaryProvider).value()->nickname, u"Renamed"_s);
}

TEST_F(UserProfileSummaryTest, OfflineTheDiskCopyIsShownWithoutARequest)
{
    makeContainer(true);
    // The number 42 in the cached file is read back as the text "42", whereas a numeric nickname
    // from the profile endpoint is passed over, as the avatar test shows.
    putDiskCopy({{u"nickname"_s, 42}, {u"avatarUrl"_s, u"https://cdn/pellax/avatar/1.png"_s}});
    ASSERT_TRUE(test::waitFor(container->notifier(authStateProvider)->markSignedIn()));
    settle();
    // Counted after settling, so that requests caused by the sign-in are not blamed on reading the
    // summary.
    const int before = requestsTo(FakeAppStateService::kProfilePath);
    EXPECT_EQ(summary(), (UserProfileSummary {u"42"_s, u"https://cdn/pellax/avatar/1.png"_s}));
    EXPECT_EQ(requestsTo(FakeAppStateService::kProfilePath), before);
}

TEST_F(UserProfileSummaryTest, TheAvatarComesFromTheProfileTheHomeSummaryOrAnUploadedHeadImage)
{
    struct Case {
        QJsonObject profile;
        QJsonObject home;
        UserProfileSummary expected;
    };
    // Row one trims the name, turns http into https and decodes the ampersand. Row two skips the
    // numeric nickname for the home name and takes the head image because its path contains
    // pellax/avatar in some letter case. Row three drops a head image without that path, and with
    // no name in either payload Demo remains. Row four treats a blank avatar as missing and takes
    // the home address, which needs no such path.
    const QList<Case> cases {
        {{{u"nickname"_s, u" Ann "_s}, {u"avatar"_s, u"http://x/pellax/avatar.png?a=1&amp;b=2"_s}},
         {},
         {u"Ann"_s, u"https://x/pellax/avatar.png?a=1&b=2"_s}},
        {{{u"nickname"_s, 7}, {u"userHeadImage"_s, u"https://X/PELLAX/Avatar/u.png"_s}},
         {{u"name"_s, u"Home"_s}},
         {u"Home"_s, u"https://X/PELLAX/Avatar/u.png"_s}},
        {{{u"userHeadImage"_s, u"https://x/default/head.png"_s}}, {}, {u"Demo"_s, QString()}},
        {{{u"avatar"_s, u"   "_s}}, {{u"avatarUrl"_s, u"https://home/a.png"_s}}, {u"Demo"_s, u"https://home/a.png"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.nickname.toStdString());
        appState->data().profile = c.profile;
        appState->data().meHome = c.home;
        ASSERT_TRUE(test::waitFor(container->notifier(userProfileSummaryProvider)->refreshIfChanged()));
        EXPECT_EQ(*container->read(userProfileSummaryProvider).value(), c.expected);
    }
}

TEST_F(UserProfileSummaryTest, ALocalPatchOfBlanksChangesNothingAndAnEmptyAvatarClearsIt)
{
    appState->data().profile.insert(u"avatar"_s, u"https://x/pellax/avatar/me.png"_s);
    summary();
    // The first load's write must land before the file is removed; a late write would recreate it
    // and spoil the check that the blank patch writes nothing.
    ASSERT_TRUE(waitUntil([this] { return QFile::exists(diskFile()); }));
    QFile::remove(diskFile());
    const std::shared_ptr<int> changes = countChanges(userProfileSummaryProvider);

    // The patch takes the avatar first and the nickname second, the reverse of the summary. An
    // absent field is left alone and a blank nickname is ignored.
    container->notifier(userProfileSummaryProvider)->applyLocalPatch({std::nullopt, u"   "_s});
    settle();
    EXPECT_EQ(*changes, 0);
    EXPECT_FALSE(QFile::exists(diskFile()));

    container->notifier(userProfileSummaryProvider)->applyLocalPatch({u""_s, std::nullopt});
    // Read without settling: the patch takes effect at once, and only the disk write is waited
    // for.
    EXPECT_EQ(*container->read(userProfileSummaryProvider).value(), (UserProfileSummary {u"Demo User"_s, QString()}));
    EXPECT_TRUE(waitUntil([this] { return QFile::exists(diskFile()); }));
}

TEST_F(UserProfileSummaryTest, SignedOutTheSessionNicknameIsShownWithoutARequest)
{
    makeContainer();
    const int before = requestsTo(FakeAppStateService::kProfilePath);
    EXPECT_EQ(summary(), (UserProfileSummary {u"Demo"_s, QString()}));
    EXPECT_EQ(requestsTo(FakeAppStateService::kProfilePath), before);
}

TEST(ProfileAvatarUrlTest, NormalisesAndKeepsOnlyUploadedFallbacks)
{
    EXPECT_EQ(normalizeProfileAvatarUrl(u"  http://a/b?x=1&amp;y=2 "_s), u"https://a/b?x=1&y=2"_s);
    // The scheme is matched in lower case only, so an upper-case HTTP prefix stays as it is.
    EXPECT_EQ(normalizeProfileAvatarUrl(u"HTTP://a"_s), u"HTTP://a"_s);
    EXPECT_EQ(normalizeProfileAvatarUrl(u"   "_s), QString());
    // The second argument is a fallback, used when the first is empty and only if it looks like an
    // uploaded avatar.
    EXPECT_EQ(resolveProfileAvatarUrl(u""_s, u"https://x/pellax/avatar.png"_s), u"https://x/pellax/avatar.png"_s);
    EXPECT_EQ(resolveProfileAvatarUrl(u""_s, u"https://x/pellax/head.png"_s), QString());
    EXPECT_EQ(resolveProfileAvatarUrl(u""_s, u"  "_s), QString());
    EXPECT_TRUE(isUserUploadedAvatarUrl(u" https://X/Pellax/AVATAR "_s));
}

} // namespace
} // namespace nolk::test
