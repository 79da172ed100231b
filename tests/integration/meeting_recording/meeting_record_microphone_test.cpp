/*
 * Runs the recording microphone on the real recorder with a scripted desktop capture, and checks
 * selection, banners and the unavailable flag. Tests change the device list, the dialog's answer
 * or the reported capture health, then advance the fake clock so that the monitor, the frames and
 * the banner timers act. The recorder's frame callback feeds volumes to the microphone, which is
 * how a missing input is found to be heard again. A capture has to be started before these effects
 * can be seen, and teardown detaches the callback before it destroys the microphone.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/audio/capture/audio_input_device_monitor.h"
#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/services/meeting/recording/meeting_record_microphone.h"
#include "app/services/meeting/recording/meeting_record_page_state.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"
#include "tests/support/record_session_fixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

const InputDevice &kOnBoard = kRecordSessionBuiltIn;
const InputDevice &kHeadMic = kRecordSessionHeadset;

// The microphone dialog, answered as the test says.
class MicrophoneViews final : public MeetingRecordPageViews {
public:
    std::optional<InputDevice> choice;
    int dialogs = 0;

    QCoro::Task<std::optional<InputDevice>> showMicInputDeviceDialog(QList<InputDevice>, std::optional<InputDevice>,
                                                                     std::optional<QString>) override
    {
        // Counts every opening, including those answered with nullopt, which stands for a dialog
        // closed without a choice.
        ++dialogs;
        co_return choice;
    }
};

// The record window's microphone over the engine's recorder running the
// scripted desktop capture, as a recording runs it.
class MeetingRecordMicrophoneTest : public RecordSessionFixture {
protected:
    void SetUp() override
    {
        advanceStep = 100ms;
        RecordSessionFixture::SetUp();
        views = std::make_shared<MicrophoneViews>();
    }
    void TearDown() override
    {
        // The callback dereferences the microphone, so it has to go before the microphone is
        // reset.
        recorder.setOnAudioFrame({});
        microphone.reset();
        if (recorder.state() != AudioRecorderState::idle) {
            // The stop waits on the runtime clock.
            auto stopped = startTask(recorder.stopRecording());
            EXPECT_TRUE(waitUntil([&] {
                clock->advance(20ms);
                return stopped->has_value();
            }));
        }
        settle();
        RecordSessionFixture::TearDown();
    }

    MeetingRecordMicrophone &make()
    {
        // The lambda is not a coroutine itself. It passes a pointer to a static one, so the
        // coroutine frame does not depend on the lambda's captures, and each listing reads the
        // devices as the test has set them by then.
        const auto lister
            = [this]() -> QCoro::Task<Result<QList<InputDevice>, QString>> { return listDevices(&devices); };
        monitor = std::make_shared<AudioInputDeviceMonitor>(lister);
        microphone
            = std::make_unique<MeetingRecordMicrophone>(recorder, monitor, views,
                                                        MeetingRecordMicrophone::Host {
                                                            .isRecording = [this] { return recording; },
                                                            .lostEveryInput = [this] { return countLoss(&losses); },
                                                        },
                                                        life);
        microphone->start();
        return *microphone;
    }
    // The capture starts as a recording's does; its frames' volumes reach the microphone.
    void startCapture()
    {
        // Keeps a microphone that a test has already made, so make() need not be called first.
        MeetingRecordMicrophone &m = microphone ? *microphone : make();
        m.clearPins();
        recorder.clearInputDevicePreference();
        m.resetLevels();
        recorder.setOnAudioFrame([this](const QString &, int volume) { microphone->onFrameVolume(volume); });
        m.setSystemDefaultInput(defaultInputId);
        auto started = startTask(recorder.startStreamRecording(true, false));
        // The start makes progress on the fake clock, so the clock is moved inside the wait;
        // waiting alone would not finish it.
        ASSERT_TRUE(waitUntil([&] {
            clock->advance(20ms);
            return started->has_value();
        }));
        // The first star reaches the slot, the second the recorder's own answer, so this checks
        // that the capture really started and not just that the call returned.
        ASSERT_TRUE(**started);
        recorder.beginSessionTimeline();
        m.showResolvedInput();
        // Set last, because the microphone asks this flag through its host and must not see a
        // recording before the capture runs.
        recording = true;
    }

    static QCoro::Task<Result<QList<InputDevice>, QString>> listDevices(const QList<InputDevice> *list)
    {
        co_return *list;
    }
    static QCoro::Task<> countLoss(int *count)
    {
        ++*count;
        co_return;
    }

    QList<InputDevice> devices {kOnBoard, kHeadMic};
    std::shared_ptr<AudioInputDeviceMonitor> monitor;
    std::shared_ptr<MicrophoneViews> views;
    Generation life;
    bool recording = false;
    int losses = 0;
    // Declared last and therefore destroyed first, ahead of the monitor, the views and the
    // generation it was built with.
    std::unique_ptr<MeetingRecordMicrophone> microphone;
};

TEST_F(MeetingRecordMicrophoneTest, ALostMicrophoneFallsBackAndItsReturnIsOnlyReported)
{
    defaultInputId = kOnBoard.id;
    devices = {kHeadMic, kOnBoard};
    startCapture();
    MeetingRecordMicrophone &m = *microphone;
    views->choice = kHeadMic;
    test::waitFor(m.selectInput());
    ASSERT_EQ(m.selectedInputDevice(), kHeadMic);

    // The headset in use disappears. The change is noticed at the monitor's next poll, hence the
    // advance by one interval.
    devices = {kOnBoard};
    advance(AudioInputDeviceMonitor::kInterval);
    ASSERT_TRUE(waitUntil([&] { return m.micSwitchedBannerText() && !m.micSwitchInProgress(); }));
    EXPECT_EQ(m.selectedInputDevice(), kOnBoard);
    EXPECT_EQ(m.micSwitchedBannerText(), S::current().meetingMicSwitchedBanner(kOnBoard.label));
    ASSERT_FALSE(desktop->switches.isEmpty());
    // The capture itself must have been told to switch, not just the selection shown to the user.
    EXPECT_EQ(desktop->switches.last(), kOnBoard);

    // The headset's return replaces the switch banner with one that names both devices, while the
    // recording stays on the built-in input.
    devices = {kOnBoard, kHeadMic};
    advance(AudioInputDeviceMonitor::kInterval);
    ASSERT_TRUE(waitUntil([&] { return m.micReappearedBannerText().has_value(); }));
    EXPECT_EQ(m.micReappearedBannerText(),
              S::current().meetingMicDeviceReappearedBanner(kHeadMic.label, kOnBoard.label));
    EXPECT_EQ(m.selectedInputDevice(), kOnBoard) << "not switched back";
    EXPECT_FALSE(m.micSwitchedBannerText());
    advance(MeetingRecordMicrophone::kDeviceBannerDuration);
    EXPECT_FALSE(m.micReappearedBannerText()) << "informational banners last 6 s";

    // The only device goes away: the owner hears of it, nothing is selected.
    EXPECT_EQ(losses, 0);
    // With no device left there is nothing to fall back to, so the host's loss callback is called
    // once and the selection becomes empty.
    devices = {};
    advance(AudioInputDeviceMonitor::kInterval);
    ASSERT_TRUE(waitUntil([&] { return losses == 1; }));
    EXPECT_FALSE(m.selectedInputDevice());
}

TEST_F(MeetingRecordMicrophoneTest, TheUsersPickIsShownForSixSecondsAndAFailedOneGoesBack)
{
    startCapture();
    MeetingRecordMicrophone &m = *microphone;
    ASSERT_EQ(m.selectedInputDevice(), kOnBoard);
    views->choice = std::nullopt;
    test::waitFor(m.selectInput());
    EXPECT_EQ(m.selectedInputDevice(), kOnBoard) << "a closed dialog changes nothing";
    EXPECT_TRUE(desktop->switches.isEmpty());

    views->choice = kHeadMic;
    test::waitFor(m.selectInput());
    EXPECT_EQ(m.selectedInputDevice(), kHeadMic);
    ASSERT_FALSE(desktop->switches.isEmpty());
    EXPECT_EQ(desktop->switches.last(), kHeadMic);
    EXPECT_EQ(m.micSwitchedBannerText(), S::current().meetingMicSwitchedBanner(kHeadMic.label));
    advance(MeetingRecordMicrophone::kDeviceBannerDuration);
    EXPECT_FALSE(m.micSwitchedBannerText());

    // The capture refuses the next switch. The selection then returns to the headset, the last
    // input that worked, and the unavailable flag goes up.
    desktop->switchFails = true;
    views->choice = kOnBoard;
    test::waitFor(m.selectInput());
    EXPECT_TRUE(m.micUnavailable());
    EXPECT_EQ(m.selectedInputDevice(), kHeadMic) << "the selection goes back";
    // One dialog for each of the three selectInput calls; the failed switch does not open another.
    EXPECT_EQ(views->dialogs, 3);
}

TEST_F(MeetingRecordMicrophoneTest, AMicrophoneMissingFromTheRecordingRaisesTheFlagUntilItIsHeard)
{
    const DesktopCaptureHealth noMic {
        {{DesktopCaptureTrack::microphone, DesktopCaptureGapReason::micStartFailed, u"all candidates failed"_s}}};
    // Set before the capture starts, so the gap is already known when the recording begins.
    desktop->reported = noMic;
    const ScopedLogCapture log;
    startCapture();
    MeetingRecordMicrophone &m = *microphone;
    EXPECT_TRUE(m.micUnavailable()) << "the dual capture records the computer's audio alone";
    EXPECT_TRUE(log.contains(LogLevel::Info, u"MEETING", u"microphone unavailable (recording health: micStartFailed)"));
    // Two seconds of frames pass with sound in them. Volume alone must not clear the flag while
    // the health report still lists the microphone as missing.
    advance(2000ms);
    EXPECT_TRUE(m.micUnavailable()) << "frames with sound carry no microphone";
    EXPECT_FALSE(m.lowVolumeActive());
    m.resetLevels();
    EXPECT_TRUE(m.micUnavailable()) << "a new start keeps it while the track is still missing";

    // The microphone runs again: its first frame with sound clears the flag.
    desktop->report({});
    EXPECT_TRUE(m.micUnavailable());
    advance(400ms);
    EXPECT_FALSE(m.micUnavailable());

    // Lost later in the recording: raised again at once.
    desktop->report(noMic);
    // No clock advance in between: the report itself raises the flag, without waiting for a frame.
    EXPECT_TRUE(m.micUnavailable());
}

} // namespace
} // namespace nolk::test
