/*
 * Runs the application library's claim from end to end inside one process: the entry asks over the
 * method channel, the host controller answers from the launch file, and the reply becomes a typed
 * MeetingLaunchConfig. A claim needs a registered channel, a file that names this process and is
 * less than 30 s old, and fields of the right types. The tests write the file, claim, then check
 * the configuration, the file and the controller's armed state or log. The controller is shared
 * and keeps a claim, so it is reset around each test, and the channel has to be registered again
 * after a reset.
 */
#include "app/services/meeting/meeting_multi_process_entry.h"
#include "host/meeting/meeting_multi_process_controller.h"
#include "runtime/channels/binary_messenger.h"
#include "tests/integration/host/meeting_process_test_support.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using Controller = MeetingMultiProcessController;

// The application library's claim at its entry, against this process's host controller.
class MeetingMultiProcessEntryTest : public ::testing::Test {
protected:
    void SetUp() override { Controller::resetForTesting(); }
    void TearDown() override { Controller::resetForTesting(); }

    // Two optionals are folded into one: the outer is empty when the wait runs out, the inner when
    // the entry claims nothing. An empty result does not tell these apart, so tests also look at
    // the file or the log.
    std::optional<MeetingLaunchConfig> claim()
    {
        return test::waitFor(MeetingMultiProcessEntry::tryClaimMeetingSubprocess(), kMeetingProcessBound)
            .value_or(std::nullopt);
    }
};

// The file itself could be claimed, so the missing channel is the only reason for the refusal. The
// entry must come back empty and leave the file for a later claim.
TEST_F(MeetingMultiProcessEntryTest, WithoutTheHostChannelNothingIsClaimed)
{
    writeMeetingJson(meetingLaunchFilePath(),
                     {{u"pid"_s, QCoreApplication::applicationPid()}, {u"timestamp"_s, unixSecondsNow()}});
    EXPECT_FALSE(claim());
    EXPECT_TRUE(QFileInfo::exists(meetingLaunchFilePath()));
}

TEST_F(MeetingMultiProcessEntryTest, AFreshLaunchForThisProcessIsClaimedAndArmed)
{
    Controller::shared().registerChannel(BinaryMessenger::platform());
    writeMeetingJson(meetingLaunchFilePath(),
                     {{u"pid"_s, QCoreApplication::applicationPid()},
                      {u"parent_pid"_s, 1},
                      {u"timestamp"_s, unixSecondsNow()},
                      {u"ws_port"_s, 4711},
                      {u"conversation_id"_s, u"c-1"_s},
                      {u"schedule_id"_s, u"s-1"_s},
                      {u"schedule_title"_s, u"Weekly"_s},
                      {u"show_entry_reminder"_s, true}});
    const std::optional<MeetingLaunchConfig> launch = claim();
    ASSERT_TRUE(launch);
    // Compares the whole configuration, so a field that is lost, swapped with another or left at
    // its default fails here.
    EXPECT_EQ(*launch,
              (MeetingLaunchConfig {.webSocketPort = 4711,
                                    .conversationId = u"c-1"_s,
                                    .scheduleId = u"s-1"_s,
                                    .scheduleTitle = u"Weekly"_s,
                                    .showEntryReminder = true}));
    EXPECT_TRUE(Controller::shared().meetingModeArmed);
    EXPECT_FALSE(QFileInfo::exists(meetingLaunchFilePath()));
    // Nothing in this test asks for the chrome, so this line shows that the entry arms it as part
    // of a successful claim.
    EXPECT_TRUE(meetingNativeLogText().contains(u"armMeetingChromeOk,isMeeting:true"_s));
}

// Each row spoils one field of a file that is otherwise fit to claim. The entry must then refuse
// the whole launch instead of dropping the field, and must not ask for the meeting chrome.
TEST_F(MeetingMultiProcessEntryTest, ALaunchWithAFieldOfTheWrongTypeIsNotClaimed)
{
    const struct {
        const char *key;
        QJsonValue value;
    } cases[] = {
        {"ws_port", u"4711"_s},
        {"ws_port", true},
        {"conversation_id", 7},
        {"schedule_id", false},
        {"schedule_title", QJsonObject {{u"text"_s, u"Weekly"_s}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        // The controller may keep an earlier row's claim and answer from it, so each row starts
        // from a reset and registers the channel anew.
        Controller::resetForTesting();
        Controller::shared().registerChannel(BinaryMessenger::platform());
        QJsonObject launch {{u"pid"_s, QCoreApplication::applicationPid()},
                            {u"timestamp"_s, unixSecondsNow()},
                            {u"schedule_title"_s, u"Weekly"_s}};
        // insert() replaces an existing key, so the schedule_title row overwrites the good title
        // from above.
        launch.insert(QString::fromLatin1(c.key), c.value);
        writeMeetingJson(meetingLaunchFilePath(), launch);
        EXPECT_FALSE(claim());
        EXPECT_FALSE(meetingNativeLogText().contains(u"armMeetingChromeOk"_s)) << "the chrome stays the main one";
    }

    Controller::resetForTesting();
    Controller::shared().registerChannel(BinaryMessenger::platform());
    writeMeetingJson(meetingLaunchFilePath(),
                     {{u"pid"_s, QCoreApplication::applicationPid()},
                      {u"timestamp"_s, unixSecondsNow()},
                      {u"ws_port"_s, 80.9},
                      {u"schedule_title"_s, QJsonValue::Null},
                      {u"schedule_id"_s, u""_s}});
    const std::optional<MeetingLaunchConfig> launch = claim();
    ASSERT_TRUE(launch) << "a null text is no text";
    // 80.9 is a number and therefore accepted; it is cut to 80, not rounded to 81. The null title
    // counts as not given, so it does not make the claim fail as a wrong type would.
    EXPECT_EQ(*launch, (MeetingLaunchConfig {.webSocketPort = 80, .scheduleId = u""_s}));
}

// The three refusals share one controller without a reset between them. That works because a
// refused claim leaves it unarmed, which the last line confirms.
TEST_F(MeetingMultiProcessEntryTest, StaleOrForeignOrMissingLaunchesAreNotClaimed)
{
    Controller::shared().registerChannel(BinaryMessenger::platform());
    EXPECT_FALSE(claim()) << "no file";

    writeMeetingJson(meetingLaunchFilePath(),
                     {{u"pid"_s, QCoreApplication::applicationPid()}, {u"timestamp"_s, unixSecondsNow() - 30}});
    EXPECT_FALSE(claim());
    EXPECT_FALSE(QFileInfo::exists(meetingLaunchFilePath())) << "a stale file is deleted";

    writeMeetingJson(meetingLaunchFilePath(),
                     {{u"pid"_s, QCoreApplication::applicationPid() + 1}, {u"timestamp"_s, unixSecondsNow()}});
    EXPECT_FALSE(claim());
    EXPECT_TRUE(QFileInfo::exists(meetingLaunchFilePath())) << "left for its owner";
    EXPECT_FALSE(Controller::shared().meetingModeArmed);
}

// The clock is stopped before the timestamps are computed, so the ages are exact: with now at
// 1000, 970 is stale and 971 is still fresh.
TEST_F(MeetingMultiProcessEntryTest, ALaunchIsClaimedUpTo29SecondsOldOnTheRuntimeClock)
{
    ScopedFakeClock clock(QDateTime::currentDateTime());
    const qint64 now = clock->nowMs() / 1000;
    Controller::shared().registerChannel(BinaryMessenger::platform());
    // The stale file comes first, because after a successful claim the armed controller would
    // answer from its stored configuration and no longer judge a file.
    writeMeetingJson(meetingLaunchFilePath(),
                     {{u"pid"_s, QCoreApplication::applicationPid()}, {u"timestamp"_s, now - 30}});
    EXPECT_FALSE(claim());
    EXPECT_FALSE(QFileInfo::exists(meetingLaunchFilePath())) << "30 s is stale";

    writeMeetingJson(meetingLaunchFilePath(),
                     {{u"pid"_s, QCoreApplication::applicationPid()}, {u"timestamp"_s, now - 29}, {u"ws_port"_s, 1}});
    const std::optional<MeetingLaunchConfig> launch = claim();
    ASSERT_TRUE(launch) << "29 s is still fresh";
    EXPECT_EQ(launch->webSocketPort, 1);
}

} // namespace
} // namespace nolk::test
