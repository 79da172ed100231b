/*
 * Checks how the main window learns that a meeting ended or was saved. News can come as a call on
 * the window channel, as a file found by the once-a-second poll, or as a report from the host that
 * a meeting process ended; all of them lead to the same listeners. An exit may also ask for one
 * follow-up, which is queued, so tests call settle before looking at it. The fixture counts the
 * listener calls and records the follow-ups, which shows when one end is heard twice.
 */
#include "app/services/meeting/window/meeting_record_exit_bridge.h"
#include "app/services/meeting/window/meeting_record_window_manager.h"
#include "runtime/channels/method_channel.h"
#include "runtime/testing/test_hooks.h"
#include "runtime/windows/multi_window_layer.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/unit/meeting_windows/meeting_windows_test_support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// The main window's bridge in this process, on a layer of its own.
class MeetingRecordExitBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        layer = MultiWindowLayer::startForEngine();
        // The layer is deleted when the test hooks are reset. The QPointer turns null if something
        // else destroyed it first, and deleting null does nothing.
        TestHooks::onReset([held = QPointer<MultiWindowLayer>(layer)] { delete held.data(); });
        ASSERT_TRUE(test::waitFor(MeetingRecordExitBridge::registerMainWindow()).value_or(false));
        closed = MeetingRecordExitBridge::addClosedListener([this] { ++closedCalls; });
        saved = MeetingRecordExitBridge::addSavedListener([this] { ++savedCalls; });
        // Returning true reports the follow-up as handled. The pair keeps the order paywall, then
        // recording pack.
        MeetingRecordExitBridge::setFollowUpHandler([this](bool paywall, bool pack) {
            followUps.append({paywall, pack});
            return true;
        });
    }

    // Calls the bridge by its channel name, as another window would. An empty optional means that
    // no answer came in time.
    std::optional<MethodResult> send(const QString &method, const QVariant &arguments = {})
    {
        return test::waitFor(layer->invokeChannel(MeetingRecordExitBridge::kChannelName.toString(), method, arguments));
    }

    // Lets the queued follow-up run.
    void settle() { QCoreApplication::processEvents(); }

    ScopedFakeClock clock;
    MeetingAppGroupHost host;
    MultiWindowLayer *layer = nullptr;
    // The handles identify the listeners for removal.
    MeetingRecordExitBridge::ListenerHandle closed;
    MeetingRecordExitBridge::ListenerHandle saved;
    int closedCalls = 0;
    int savedCalls = 0;
    QList<std::pair<bool, bool>> followUps;
};

TEST_F(MeetingRecordExitBridgeTest, TheFlagRuleTakesTrueOneAndTheirTexts)
{
    // Numbers count only when they equal 1, so 2 is false although it is not zero. Texts must be
    // exactly true or 1: TRUE in capitals and yes are both false, and so is a missing value.
    const struct {
        QVariant value;
        bool set;
    } cases[] = {
        {true, true}, {1, true},         {1.0, true}, {u"true"_s, true},   {u"1"_s, true},     {false, false},
        {0, false},   {u"yes"_s, false}, {2, false},  {QVariant(), false}, {u"TRUE"_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(MeetingRecordExitBridge::flagFromPayload({{u"openPaywall"_s, c.value}}, u"openPaywall"_s), c.set);
    }
}

TEST_F(MeetingRecordExitBridgeTest, AnExitOnTheChannelTellsTheListenersAndOpensOneFollowUp)
{
    ScopedLogCapture log;
    // With no arguments at all the end still counts: the listeners run, both flags read as false
    // and no follow-up is queued.
    const auto bare = send(u"meeting_exit"_s);
    ASSERT_TRUE(bare && bare->isSuccess());
    settle();
    EXPECT_EQ(closedCalls, 1);
    EXPECT_TRUE(followUps.isEmpty());
    EXPECT_TRUE(
        log.contains(LogLevel::Info, u"MeetingRecordExitBridge",
                     u"meeting_exit begin windowId=null openPaywall=false openRecordingPack=false closedListeners=1"));

    // Both flags are set, one as text and one as a bool. The paywall wins, so the recorded pair is
    // true, false and the recording pack is not offered as well.
    const auto both = send(
        u"meeting_exit"_s,
        QVariantMap {
            {u"needSave"_s, 1}, {u"windowId"_s, u"4"_s}, {u"openPaywall"_s, u"1"_s}, {u"openRecordingPack"_s, true}});
    ASSERT_TRUE(both && both->isSuccess());
    settle();
    EXPECT_EQ(closedCalls, 2);
    EXPECT_EQ(followUps, (QList<std::pair<bool, bool>> {{true, false}})) << "the purchase flow only";

    // Removing the listener stops only its own calls; the follow-up handler is separate and still
    // gets the pack request.
    MeetingRecordExitBridge::removeClosedListener(closed);
    ASSERT_TRUE(send(u"meeting_exit"_s, QVariantMap {{u"openRecordingPack"_s, 1}}));
    settle();
    EXPECT_EQ(closedCalls, 2) << "a removed listener hears nothing";
    EXPECT_EQ(followUps.last(), std::make_pair(false, true));

    // An unknown method is answered with an error, so the caller is not left waiting.
    const auto unknown = send(u"meeting_paused"_s);
    ASSERT_TRUE(unknown && unknown->isError());
    EXPECT_EQ(unknown->error().message, u"Not implemented: meeting_paused"_s);
}

TEST_F(MeetingRecordExitBridgeTest, SavedNewsComesByChannelOrByFileOnce)
{
    ASSERT_TRUE(send(u"meeting_saved"_s, QVariantMap {{u"meetingId"_s, u"m-1"_s}}));
    EXPECT_EQ(savedCalls, 1);
    // The poll has to delete this file without telling anyone, so the test waits for the file to
    // vanish, not for a call.
    ASSERT_TRUE(writeMeetingTestFile(host.folder + u"/meeting_saved.json"_s, "[\"not an object\"]"));
    ASSERT_TRUE(test::waitUntil([&] {
        clock->advance(1s);
        return !QFile::exists(host.folder + u"/meeting_saved.json"_s);
    }));
    EXPECT_EQ(savedCalls, 1) << "an array notifies nobody";
    // An empty object is enough: the listeners are told that something was saved, whatever fields
    // the file has.
    ASSERT_TRUE(writeMeetingTestFile(host.folder + u"/meeting_saved.json"_s, "{}"));
    ASSERT_TRUE(test::waitUntil([&] {
        clock->advance(1s);
        return savedCalls == 2;
    }));
    // The file was consumed with the first notice, so further time on the clock must not bring a
    // second one.
    clock->advance(3s);
    EXPECT_EQ(savedCalls, 2);
}

TEST_F(MeetingRecordExitBridgeTest, AMeetingProcessEndSeenTwiceIsHarmlessToListeners)
{
    // The poll takes the exit file, then the host reports the same end: the
    // listeners run twice, the follow-up once. Listeners built on a latch end once.
    int ends = 0;
    auto latch = std::make_shared<bool>(false);
    const MeetingRecordExitBridge::ListenerHandle once = MeetingRecordExitBridge::addClosedListener([&ends, latch] {
        // exchange returns the old value while setting the latch: the first call sees false and
        // counts, the second sees true and does nothing.
        if (!std::exchange(*latch, true))
            ++ends;
    });
    // Only this file carries the paywall flag; the host's later report has none.
    ASSERT_TRUE(writeMeetingTestFile(host.folder + u"/meeting_exit.json"_s,
                                     "{\"needSave\":1,\"timestamp\":1,\"openPaywall\":true}"));
    ASSERT_TRUE(test::waitUntil([&] {
        clock->advance(1s);
        return closedCalls == 1;
    }));
    settle();
    // The report names the same end again, now with needSave 0 and no flags. It reaches the closed
    // listeners a second time but gives no reason for another follow-up.
    const auto reported = test::waitFor(host.channel->invokeMethod(
        u"onMeetingSubprocessTerminated"_s, QVariantMap {{u"orphan"_s, false}, {u"needSave"_s, 0}}));
    ASSERT_TRUE(reported && reported->isSuccess());
    ASSERT_TRUE(test::waitUntil([&] { return closedCalls == 2; }));
    settle();
    EXPECT_EQ(ends, 1);
    // One entry after two notices: the purchase flow is not opened twice.
    EXPECT_EQ(followUps, (QList<std::pair<bool, bool>> {{true, false}}));
    EXPECT_FALSE(MeetingRecordWindowManager::isRecordWindowActive());
}

} // namespace
} // namespace nolk::test
