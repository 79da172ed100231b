/*
 * Checks that recording consent is kept per trimmed user id, can be read back through
 * PreferencesStore, and is removed for all users by one clear. The steps share the process-wide
 * preferences and build on one another, so their order matters.
 */
#include "app/services/meeting/meeting_recording_compliance_store.h"
#include "runtime/prefs/preferences_store.h"
#include "tests/support/coro_wait.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

TEST(MeetingRecordingComplianceStoreTest, ConsentIsPerTrimmedUserAndClearedForEveryone)
{
    // The fallback is the opposite of the expected answer, so a wait that ends without a value
    // fails the check.
    EXPECT_FALSE(test::waitFor(MeetingRecordingComplianceStore::hasConfirmed(u"u-1"_s)).value_or(true));
    EXPECT_FALSE(test::waitFor(MeetingRecordingComplianceStore::hasConfirmed(u"  "_s)).value_or(true));
    ASSERT_TRUE(test::waitFor(MeetingRecordingComplianceStore::markConfirmed(u"  u-1 "_s)));
    ASSERT_TRUE(test::waitFor(MeetingRecordingComplianceStore::markConfirmed(u""_s)));
    EXPECT_TRUE(test::waitFor(MeetingRecordingComplianceStore::hasConfirmed(u"u-1"_s)).value_or(false));
    EXPECT_FALSE(test::waitFor(MeetingRecordingComplianceStore::hasConfirmed(u"u-2"_s)).value_or(true));
    // The key is a fixed prefix plus the trimmed id, so "  u-1 " is stored under the key ending in
    // u-1.
    EXPECT_EQ(PreferencesStore::instance().getBool(u"meeting_recording_compliance_confirmed_v1_u-1"_s),
              std::optional<bool>(true));

    // Another engine's consent is read from the shared file.
    ASSERT_EQ(
        test::waitFor(PreferencesStore::instance().setBool(u"meeting_recording_compliance_confirmed_v1_u-2"_s, true)),
        true);
    // A key outside the consent prefix, to show that clearAll leaves other preferences alone.
    ASSERT_TRUE(test::waitFor(PreferencesStore::instance().setString(u"unrelated"_s, u"kept"_s)));
    EXPECT_TRUE(test::waitFor(MeetingRecordingComplianceStore::hasConfirmed(u"u-2"_s)).value_or(false));

    ASSERT_TRUE(test::waitFor(MeetingRecordingComplianceStore::clearAll()));
    EXPECT_FALSE(test::waitFor(MeetingRecordingComplianceStore::hasConfirmed(u"u-1"_s)).value_or(true)) << "memory too";
    EXPECT_FALSE(test::waitFor(MeetingRecordingComplianceStore::hasConfirmed(u"u-2"_s)).value_or(true));
    EXPECT_EQ(PreferencesStore::instance().getString(u"unrelated"_s), std::optional<QString>(u"kept"_s));
}

} // namespace
} // namespace nolk::test
