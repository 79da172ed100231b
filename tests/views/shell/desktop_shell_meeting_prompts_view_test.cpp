/*
 * Runs the shell's meeting detection against a fake host channel and checks which start and end
 * prompts it attempts. Tests set the list of windows the host reports, start the shell and advance
 * time one poll at a time, then read the outcome from captured log lines, the tracker and the
 * polling state. The first scan happens while the shell starts, so it counts as a sighting before
 * any tick.
 */
#include "app/common/channels/channel_names.h"
#include "app/pages/shell/desktop_shell_meeting_prompts.h"
#include "app/services/auth/auth_service.h"
#include "app/services/meeting/window/meeting_record_window_manager.h"
#include "app/services/meeting/window/meeting_sync_prompt_window_manager.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_host_channel.h"
#include "tests/support/log_capture.h"
#include "tests/views/shell/shell_page_test_support.h"

#include <QtCore/QVariantMap>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

QVariantMap zoomMeetingWindow()
{
    return {{u"app"_s, u"zoom"_s}, {u"title"_s, u"Zoom Meeting"_s},  {u"id"_s, u"42:1"_s}, {u"pid"_s, 42},
            {u"onScreen"_s, true}, {u"nativeWindowPresent"_s, true}, {u"width"_s, 1000},   {u"height"_s, 700}};
}

// The shell signed in, with the host's scan answered by the test. No window
// layer runs here, so a prompt that the shell asks for fails to open and
// answers dismissed: its attempt shows in the log.
class DesktopShellMeetingPromptsTest : public ShellPageTest {
protected:
    // Scanning is switched on after the base setup but before a test creates the shell, which is
    // expected to be polling as soon as it has started.
    void SetUp() override
    {
        ShellPageTest::SetUp();
        DesktopShellMeetingPrompts::setWindowScanAvailableForTesting(true);
    }

    void startShell()
    {
        ASSERT_TRUE(makeShell());
        pump();
        ASSERT_TRUE(shell->meetingPrompts()->isPolling());
    }

    // One poll a second, as the shell's timer runs them.
    void tick() { advance(DesktopShellMeetingPrompts::kPollInterval); }

    int promptAttempts() const { return logs.count(LogLevel::Error, u"MeetingSyncPrompt"); }
    bool logged(QStringView text) const { return logs.contains(LogLevel::Info, u"MeetingAppDetector", text); }

    ScopedLogCapture logs;
    QVariantList reported;
    // The answer reads the reported list at the moment of each call, so assigning to that list
    // changes the next scan. The list is declared first and therefore outlives the channel that
    // reads it.
    FakeHostChannel host {kDesktopMeetingDetectionChannel.toString(),
                          [this](const MethodCall &) { return MethodResult::success(reported); }};
};

TEST_F(DesktopShellMeetingPromptsTest, AMeetingSeenTwiceAsksToRecordItAndOneSeenOnceDoesNot)
{
    reported = {zoomMeetingWindow()};
    startShell();
    // The start already used up the single sighting, so the four ticks below all scan an empty
    // list.
    reported.clear();
    tick();
    tick();
    tick();
    tick();
    EXPECT_FALSE(logged(u"signal="));
    EXPECT_EQ(promptAttempts(), 0);
    EXPECT_TRUE(logged(u"visible={zoom} held={} unknown={}"));
    EXPECT_TRUE(logged(u"visible={} held={} unknown={}"));

    // The count begins again after the empty scans: the first new sighting attempts nothing, and
    // the second one in a row gives the signal and one prompt.
    reported = {zoomMeetingWindow()};
    tick();
    EXPECT_EQ(promptAttempts(), 0);
    tick();
    EXPECT_TRUE(logged(u"signal=started app=zoom session= recordWindow=false"));
    EXPECT_EQ(promptAttempts(), 1) << logs.lines().join(u'\n').toStdString();
    EXPECT_TRUE(shell->meetingPrompts()->tracker().isActive(u"zoom"_s));
}

TEST_F(DesktopShellMeetingPromptsTest, ARecordWindowGetsNoStartPromptButItsMeetingsEndAsksToSave)
{
    // Set before the shell starts, so both sightings fall under an active record window. The start
    // signal is still logged, only its prompt is left out.
    MeetingRecordWindowManager::setMeetingProcessActiveForTesting(true);
    reported = {zoomMeetingWindow()};
    startShell();
    tick();
    EXPECT_TRUE(logged(u"signal=started app=zoom session= recordWindow=true"));
    EXPECT_EQ(promptAttempts(), 0);

    // Ending takes longer than starting: two empty scans give no signal and the third one does, so
    // a window missing from one or two scans does not end the meeting.
    reported.clear();
    tick();
    tick();
    EXPECT_FALSE(logged(u"signal=ended"));
    tick();
    EXPECT_TRUE(logged(u"signal=ended app=zoom session= recordWindow=true"));
    EXPECT_EQ(promptAttempts(), 1) << "the end prompt";
}

TEST_F(DesktopShellMeetingPromptsTest, ScanFailuresAreLoggedAndAMissingChannelEndsThePoll)
{
    // An error answer still counts as a working channel: it is logged as a warning and polling
    // goes on.
    host.setAnswer([](const MethodCall &) { return MethodResult::error(u"scan_failed"_s, u"no display"_s); });
    startShell();
    EXPECT_TRUE(logs.contains(LogLevel::Warning, u"MeetingAppDetector", u"poll failed: scan_failed: no display"));
    tick();
    EXPECT_TRUE(shell->meetingPrompts()->isPolling());

    // Without an answer the channel counts as missing, and the next poll stops the timer for good.
    host.setAnswer({});
    tick();
    EXPECT_FALSE(shell->meetingPrompts()->isPolling());
    // Comparing the total number of lines catches output from any source, not just the detector.
    const int lines = int(logs.lines().size());
    tick();
    EXPECT_EQ(int(logs.lines().size()), lines) << "silent from then on";
}

TEST_F(DesktopShellMeetingPromptsTest, SigningOutForgetsTheMeetingsAndNoScanMeansNoPoll)
{
    reported = {zoomMeetingWindow()};
    startShell();
    tick();
    ASSERT_TRUE(shell->meetingPrompts()->tracker().isActive(u"zoom"_s));
    // Taken before signing out, so that an equal count after the next tick proves that no scan ran
    // without a session.
    const std::size_t scans = host.calls().size();
    static_cast<void>(test::waitFor(auth->logout()));
    // The logout result is discarded above, so this check is what confirms the session is gone
    // before the tick.
    ASSERT_FALSE(auth->session());
    tick();
    EXPECT_FALSE(shell->meetingPrompts()->tracker().isActive(u"zoom"_s));
    EXPECT_EQ(host.calls().size(), scans) << "no scan without a session";

    // The flag has to be off before start(), which must then leave this second instance idle.
    DesktopShellMeetingPrompts::setWindowScanAvailableForTesting(false);
    auto *prompts = new DesktopShellMeetingPrompts(shell, nullptr);
    prompts->start();
    EXPECT_FALSE(prompts->isPolling());
}

} // namespace
} // namespace nolk::test
