/*
 * Drives AudioRecorderService through starts, stops, pauses, restarts and device switches on a
 * fake clock, so waits of many seconds are checked almost to the millisecond. Scripted recorders
 * supply a steady tone; the service joins their chunks into frames and hands them to a callback,
 * which notes each size and volume. A test changes the shared script or the desktop fake, runs a
 * service task through the fixture's helpers, then compares state, frames and fake time spent.
 * Delays must be set before the call they should slow down. The last test checks the wait between
 * a meeting's exit and a chat start.
 */
#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/services/audio/capture/audio_recording_handoff_guard.h"
#include "app/services/audio/capture/desktop_audio_input_bridge.h"
#include "app/services/audio/capture/desktop_audio_recorder.h"
#include "runtime/async/sleep.h"
#include "runtime/clock/timer.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_audio_recorder.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_host_channel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

// A stop that ended and answered no file.
const std::optional<std::optional<QString>> kStoppedWithNothing {std::in_place};

using test::FakeAudioRecorderScript;
using test::ScopedFakeClock;

const InputDevice kPci {u"alsa_input.pci.analog-stereo"_s, u"Built-in Audio"_s};
const InputDevice kUsbA {u"alsa_input.usb.mono"_s, u"USB Audio"_s};

// A desktop dual capture on the runtime clock: 640-byte chunks every 20 ms.
class FakeDesktopAudioRecorder final : public DesktopAudioRecorder {
public:
    // Both delays are read when start() or stop() is called, so a test can begin a capture quickly
    // and then make only its stop hang.
    std::chrono::milliseconds startDelay {0};
    std::chrono::milliseconds stopDelay {0};
    bool fallback = false;
    int stops = 0;

    FakeDesktopAudioRecorder()
    {
        m_timer.setInterval(20ms);
        // 640 bytes are 320 samples of 16 bits, or 20 ms at 16 kHz, so the sample position grows
        // by 320 per tick and the tone runs on without a jump between chunks.
        connect(&m_timer, &Timer::timeout, this,
                [this] { Q_EMIT audioChunk(test::fakeAudioTone(m_sample += 320, 640, 440.0, 1000)); });
    }
    QString captureBackend() const override { return u"pulseMonitor"_s; }
    bool micOnlyFallback() const override { return fallback; }
    QCoro::Task<Result<void, QString>> start(bool, bool, std::optional<InputDevice>, int) override
    {
        // The chunk timer starts only after this wait, so a capture whose start is still pending
        // delivers no audio.
        QCoro::Task<> waiting = sleepFor(startDelay);
        co_await std::move(waiting);
        m_timer.start();
        co_return Result<void, QString>::success();
    }
    QCoro::Task<bool> switchMicrophone(bool, std::optional<InputDevice>) override { co_return true; }
    QCoro::Task<> stop() override
    {
        // The call is counted and the timer halted before the wait, so a stop that hangs is still
        // seen by the test and sends no more chunks.
        ++stops;
        m_timer.stop();
        QCoro::Task<> waiting = sleepFor(stopDelay);
        co_await std::move(waiting);
    }
    QCoro::Task<> dispose() override { co_return; }

private:
    Timer m_timer;
    qint64 m_sample = 0;
};

// Gives a task without a result a value to answer, because drive() recognises the end of a task by
// its value appearing. The task is taken by value, so the coroutine frame owns it until it ends.
QCoro::Task<bool> audioServiceTaskDone(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

// Member order matters here: members are built from top to bottom, so the fake clock and the fake
// recorders are in place before the service is constructed, and they are destroyed after it.
class AudioRecorderServiceTest : public ::testing::Test {
protected:
    ScopedFakeClock m_clock;
    std::shared_ptr<FakeAudioRecorderScript> m_script = test::installFakeAudioRecorders();
    AudioRecorderService m_service;
    QList<QPair<qsizetype, int>> m_frames; // decoded size, volume

    AudioRecorderServiceTest()
    {
        m_script->devices = {kPci, kUsbA};
        // Turns a chunk index into its first sample: with 640-byte chunks, chunk 3 starts at 3 *
        // 320 = 960. The tone therefore stays continuous and the volume of each full frame is the
        // same.
        m_script->source = [](qint64 index, qsizetype bytes) {
            return test::fakeAudioTone(index * (bytes / 2), bytes, 440.0, 1000);
        };
        m_service.setOnAudioFrame([this](const QString &base64, int volume) {
            // The callback receives Base64 text, so it is decoded first; the encoded length would
            // be about a third larger than the audio bytes the tests compare.
            m_frames.append({QByteArray::fromBase64(base64.toLatin1()).size(), volume});
        });
    }

    // Runs the task on the fake clock in 5 ms steps; `took` is the fake time it needed.
    template<typename T>
    std::optional<T> drive(QCoro::Task<T> task, std::chrono::milliseconds *took = nullptr)
    {
        // The task runs at once up to its first suspension, before the loop moves the clock at
        // all.
        const auto result = test::startTask(std::move(task));
        const std::chrono::milliseconds started = m_clock->monotonic();
        // The 120 s limit is fake time and must stay above the longest wait under test, the 35 s
        // of a dual start. A task still unfinished then yields an empty optional, which fails a
        // comparison with an expected value.
        while (!result->has_value() && m_clock->monotonic() - started < 120s) {
            // What needs no time (channel replies) finishes before time moves on.
            settle();
            if (!result->has_value())
                m_clock->advance(5ms);
        }
        // Time moves in 5 ms steps, so a measured wait can end up to one step late. That is why
        // the tests accept a bound plus 5 ms.
        if (took)
            *took = m_clock->monotonic() - started;
        return std::move(*result);
    }

    void drive(QCoro::Task<> task) { drive(audioServiceTaskDone(std::move(task))); }

    // Advances by zero, so work that is already due runs while the time stands still. Several
    // turns are needed because one finished step may queue the next.
    void settle()
    {
        for (int turn = 0; turn < 8; ++turn)
            m_clock->advance(0ms);
    }

    bool start(bool includeSystemAudio = false)
    {
        // A start that never finishes counts as a failed one here. Tests that must tell the two
        // apart call drive() themselves and compare with false.
        return drive(m_service.startStreamRecording(includeSystemAudio)).value_or(false);
    }

    void TearDown() override
    {
        // Every platform call a bound left behind ends before the case does.
        drive(m_service.stopRecording());
        // 60 s outlasts the 10 s hangs the tests script, so calls the service gave up on can
        // finish before the script is checked for streams still open.
        m_clock->advance(60s);
        EXPECT_EQ(m_service.state(), AudioRecorderState::idle);
        EXPECT_EQ(m_script->streaming, 0);
    }
};

TEST_F(AudioRecorderServiceTest, RecordsFramesOf10240BytesWithTheirVolume)
{
    ASSERT_TRUE(start());
    EXPECT_EQ(m_service.state(), AudioRecorderState::recording);
    const AudioRecordConfig config = m_script->starts.value(0);
    EXPECT_EQ(config.sampleRate, 16000);
    EXPECT_EQ(config.numChannels, 1);
    EXPECT_EQ(config.bitRate, 32000);
    EXPECT_TRUE(config.pauseOnInterruption);
    EXPECT_FALSE(config.autoGain || config.echoCancel || config.noiseSuppress);
    // A frame of 10240 bytes is 16 chunks of 640 bytes, or 320 ms, so 3200 ms give exactly 10
    // frames with nothing left over.
    m_clock->advance(3200ms);
    ASSERT_EQ(m_frames.size(), 10);
    EXPECT_EQ(m_service.emittedFrameCount(), 10);
    for (const auto &[size, volume] : m_frames) {
        EXPECT_EQ(size, 10240);
        EXPECT_EQ(volume, 25); // a 1000-amplitude sine: mean magnitude 637
    }
    EXPECT_EQ(m_service.elapsed(), 3200ms);
}

TEST_F(AudioRecorderServiceTest, ASecondStartWhileOneRunsIsRefused)
{
    m_script->startDelay = 100ms;
    auto first = test::startTask(m_service.startStreamRecording());
    EXPECT_TRUE(m_service.isStarting());
    // The first start is still held by its 100 ms delay, and the clock is not advanced here, so
    // the refusal has to come without waiting for it.
    EXPECT_EQ(test::waitFor(m_service.startStreamRecording()), false);
    EXPECT_EQ(m_service.lastStartFailure(), AudioRecorderStartFailure::startFailed);
    settle();
    m_clock->advance(100ms);
    settle();
    ASSERT_TRUE(first->has_value());
    EXPECT_TRUE(**first);
    EXPECT_EQ(m_service.state(), AudioRecorderState::recording);
    // One recorded start shows that the refused call never reached a recorder.
    EXPECT_EQ(m_script->starts.size(), 1);
}

TEST_F(AudioRecorderServiceTest, StopOnIdleAnswersNoneAndTouchesNothing)
{
    // The outer optional comes from drive() and says the task ended; the inner one is the stop's
    // own answer. A plain nullopt would instead mean that the stop never finished.
    EXPECT_EQ(drive(m_service.stopRecording()), kStoppedWithNothing);
    EXPECT_EQ(m_script->created, 0);
    EXPECT_EQ(m_script->stops, 0);
}

TEST_F(AudioRecorderServiceTest, ASecondStopWhileOneRunsIsIgnored)
{
    ASSERT_TRUE(start());
    m_script->stopDelay = 200ms;
    auto first = test::startTask(m_service.stopRecording());
    EXPECT_TRUE(m_service.isStopping());
    // The second call answers at once with no file, while the first is still inside its 200 ms
    // stop. The count below proves that the recorder was stopped once.
    EXPECT_EQ(test::waitFor(m_service.stopRecording()), kStoppedWithNothing);
    m_clock->advance(200ms);
    settle();
    EXPECT_TRUE(first->has_value());
    EXPECT_EQ(m_script->stops, 1);
    EXPECT_EQ(m_service.state(), AudioRecorderState::idle);
}

TEST_F(AudioRecorderServiceTest, RestartKeepsFrameCountAndElapsedTimeAndSettlesLongerEachTime)
{
    ASSERT_TRUE(start());
    m_clock->advance(3200ms);
    ASSERT_EQ(m_service.emittedFrameCount(), 10);
    // The order of these values is part of the check: the first restart of a recording settles for
    // 800 ms, the later ones for 1500 ms.
    for (const std::chrono::milliseconds settle : {800ms, 1500ms, 1500ms}) {
        SCOPED_TRACE(settle.count());
        std::chrono::milliseconds took {};
        EXPECT_EQ(drive(m_service.restartStreamRecording(), &took), true);
        EXPECT_GE(took, settle);
        EXPECT_LE(took, settle + 5ms);
    }
    EXPECT_EQ(m_service.emittedFrameCount(), 10);
    // The restarts took 3800 ms of fake time, yet the elapsed time still matches the 10 frames of
    // 320 ms recorded before them.
    EXPECT_EQ(m_service.elapsed(), 3200ms);
    m_clock->advance(3200ms);
    EXPECT_EQ(m_service.emittedFrameCount(), 20);
    EXPECT_EQ(m_service.elapsed(), 6400ms);
    // A new start resets them, and so does a new session timeline.
    drive(m_service.stopRecording());
    ASSERT_TRUE(start());
    EXPECT_EQ(m_service.emittedFrameCount(), 0);
    // Two frames arrive in 640 ms, so the zeros below come from the new timeline and not from an
    // empty recording. The capture itself is not stopped for it.
    m_clock->advance(640ms);
    m_service.beginSessionTimeline();
    EXPECT_EQ(m_service.emittedFrameCount(), 0);
    EXPECT_EQ(m_service.elapsed(), 0ms);
}

TEST_F(AudioRecorderServiceTest, EveryRestartStartsAFreshFrame)
{
    // Three different ways to replace a running capture, each of which must drop the partly filled
    // frame. They run in turn on the same service, without a stop in between.
    const struct {
        const char *name;
        std::function<QCoro::Task<bool>(AudioRecorderService *)> restart;
    } restarts[] = {
        {"a restart", [](AudioRecorderService *service) { return service->restartStreamRecording(); }},
        {"a resume after a pause",
         [](AudioRecorderService *service) -> QCoro::Task<bool> {
             // The pause has to finish first, since a resume is refused while the service is still
             // recording.
             QCoro::Task<> pausing = service->pauseRecording();
             co_await std::move(pausing);
             QCoro::Task<bool> resuming = service->resumeRecording();
             co_return co_await std::move(resuming);
         }},
        {"a device switch",
         [](AudioRecorderService *service) { return service->setPreferredInputDevice(kUsbA, false); }},
    };
    ASSERT_TRUE(start());
    for (const auto &r : restarts) {
        SCOPED_TRACE(r.name);
        // 300 ms into a frame: the 15 chunks of it are dropped with the old capture.
        m_clock->advance(3500ms);
        const qsizetype before = m_frames.size();
        ASSERT_EQ(drive(r.restart(&m_service)), true);
        // Had the 15 old chunks been kept, the first new one would complete a frame after 20 ms.
        // With an empty buffer, 300 ms bring 15 chunks and no frame; the 16th completes it at 320
        // ms.
        m_clock->advance(300ms);
        EXPECT_EQ(m_frames.size(), before) << "no frame before 320 ms of the new capture";
        m_clock->advance(20ms);
        EXPECT_EQ(m_frames.size(), before + 1);
    }
}

TEST_F(AudioRecorderServiceTest, PauseThenResumeByRestart)
{
    ASSERT_TRUE(start());
    // Nothing is paused yet, so the resume is refused and the running capture goes on.
    EXPECT_EQ(drive(m_service.resumeRecording()), false);
    drive(m_service.pauseRecording());
    EXPECT_EQ(m_service.state(), AudioRecorderState::paused);
    m_clock->advance(2s);
    EXPECT_EQ(m_service.elapsed(), 0ms);
    std::chrono::milliseconds took {};
    EXPECT_EQ(drive(m_service.resumeRecording(), &took), true);
    EXPECT_EQ(m_service.state(), AudioRecorderState::recording);
    // The 800 ms are the settling time of a first restart, and the second recorded start confirms
    // that a resume opens a new capture.
    EXPECT_GE(took, 800ms);
    EXPECT_EQ(m_script->starts.size(), 2);
}

TEST_F(AudioRecorderServiceTest, ADeviceSwitchRestartsQuicklyOnTheNewDevice)
{
    // With nothing recording, a preference is simply stored for the next start and the call
    // succeeds.
    ASSERT_EQ(drive(m_service.setPreferredInputDevice(kPci, false)), true);
    ASSERT_TRUE(start());
    EXPECT_EQ(m_script->starts.value(0).device, kPci);
    std::chrono::milliseconds took {};
    EXPECT_EQ(drive(m_service.setPreferredInputDevice(kUsbA, true), &took), true);
    // A switch settles for 350 ms, where a plain first restart takes 800 ms.
    EXPECT_GE(took, 350ms);
    EXPECT_LE(took, 355ms);
    EXPECT_EQ(m_script->starts.last().device, kUsbA);
    EXPECT_EQ(m_service.preferredInputDeviceId(), kUsbA.id);
    EXPECT_TRUE(m_service.strictPreferredInput());
}

TEST_F(AudioRecorderServiceTest, AFailedSwitchRestoresTheOldDevice)
{
    ASSERT_EQ(drive(m_service.setPreferredInputDevice(kPci, false)), true);
    ASSERT_TRUE(start());
    drive(m_service.pauseRecording());
    m_script->failingDeviceIds = {kUsbA.id};
    EXPECT_EQ(drive(m_service.setPreferredInputDevice(kUsbA, true)), false);
    EXPECT_EQ(m_service.preferredInputDeviceId(), kPci.id);
    EXPECT_EQ(m_service.resolvedInputDevice(), kPci);
    // The strict flag goes back together with the device, so a failed switch leaves no mix of old
    // and new preference behind.
    EXPECT_FALSE(m_service.strictPreferredInput());
    EXPECT_EQ(m_script->starts.last().device, kPci);
    // It was paused before the switch, and is paused again.
    EXPECT_EQ(m_service.state(), AudioRecorderState::paused);
}

TEST_F(AudioRecorderServiceTest, SwitchAndRestartRunOneAfterTheOther)
{
    ASSERT_TRUE(start());
    auto restart = test::startTask(m_service.restartStreamRecording());
    auto change = test::startTask(m_service.setPreferredInputDevice(kUsbA, false));
    settle();
    // The first 800 ms belong to the restart alone. The switch begins its own 350 ms only
    // afterwards, so it ends at 1150 ms; run side by side, it would have been done by now.
    m_clock->advance(800ms);
    settle();
    EXPECT_TRUE(restart->has_value());
    EXPECT_FALSE(change->has_value());
    m_clock->advance(350ms);
    settle();
    ASSERT_TRUE(change->has_value());
    EXPECT_TRUE(**change);
    // The initial start, the restart and the switch each opened one capture, so neither request
    // was merged into the other.
    EXPECT_EQ(m_script->starts.size(), 3);
    EXPECT_EQ(m_script->starts.last().device, kUsbA);
}

// One device lookup and its outcome. An empty hostDefault makes the host channel answer with an
// error, and an empty used means the recorder is started without a named device, which leaves the
// choice to the system.
struct DeviceCase {
    std::string name;
    QList<InputDevice> devices;
    std::optional<InputDevice> preferred;
    bool strict;
    std::optional<QString> hostDefault;
    bool started;
    std::optional<AudioRecorderStartFailure> failure;
    std::optional<InputDevice> used;
};

TEST_F(AudioRecorderServiceTest, ResolvesTheInputDevice)
{
    const InputDevice gone {u"gone"_s, u"Unplugged"_s};
    const std::vector<DeviceCase> cases {
        {"preferred listed", {kPci, kUsbA}, kUsbA, true, kPci.id, true, std::nullopt, kUsbA},
        {"strict preferred missing",
         {kPci},
         gone,
         true,
         kPci.id,
         false,
         AudioRecorderStartFailure::noInputDevice,
         std::nullopt},
        {"loose preferred missing: host default", {kPci, kUsbA}, gone, false, kUsbA.id, true, std::nullopt, kUsbA},
        {"loose preferred missing, host default unlisted",
         {kPci},
         gone,
         false,
         u"x"_s,
         true,
         std::nullopt,
         std::nullopt},
        {"no preference, no host", {kPci}, std::nullopt, false, std::nullopt, true, std::nullopt, std::nullopt},
        {"empty list: the system default", {}, gone, true, kUsbA.id, true, std::nullopt, std::nullopt},
    };
    for (const DeviceCase &c : cases) {
        SCOPED_TRACE(c.name);
        m_script->devices = c.devices;
        // Cleared for each case, so that the first entry read below belongs to this case's start.
        m_script->starts.clear();
        m_service.clearInputDevicePreference();
        if (c.preferred) {
            // Storing a strict preference succeeds even when the device is not listed; it is the
            // start that looks for it and fails.
            ASSERT_EQ(drive(m_service.setPreferredInputDevice(*c.preferred, c.strict)), true);
        }
        test::FakeHostChannel host(DesktopAudioInputBridge::kChannelName.toString(), [&c](const MethodCall &) {
            return c.hostDefault ? MethodResult::success(*c.hostDefault)
                                 : MethodResult::error(u"UNAVAILABLE"_s, u"Default capture endpoint unavailable"_s);
        });
        EXPECT_EQ(start(), c.started);
        // A start that succeeds also clears the reason of an earlier failure: the case after the
        // strict one expects no failure again.
        EXPECT_EQ(m_service.lastStartFailure(), c.failure);
        if (c.started) {
            EXPECT_EQ(m_script->starts.value(0).device, c.used);
        } else {
            EXPECT_TRUE(m_script->starts.isEmpty());
        }
        drive(m_service.stopRecording());
    }
}

TEST_F(AudioRecorderServiceTest, StartFailuresSayWhy)
{
    m_script->permission = false;
    EXPECT_FALSE(start());
    EXPECT_EQ(m_service.lastStartFailure(), AudioRecorderStartFailure::permissionDenied);
    m_script->permission = true;
    m_script->failingDeviceIds = {QString()};
    EXPECT_FALSE(start());
    EXPECT_EQ(m_service.lastStartFailure(), AudioRecorderStartFailure::startFailed);
    EXPECT_EQ(m_service.state(), AudioRecorderState::idle);
    // Each recorder made for these attempts is disposed of, so a failed start leaves none behind.
    EXPECT_EQ(m_script->created, m_script->disposes);
}

// The delays are what the fake recorder takes; bound is how long the service may wait before it
// gives up and answers.
struct BoundCase {
    std::string name;
    std::chrono::milliseconds stopDelay;
    std::chrono::milliseconds disposeDelay;
    std::chrono::milliseconds bound;
};

TEST_F(AudioRecorderServiceTest, AMicrophoneThatDoesNotAnswerCannotHoldTheStop)
{
    const std::vector<BoundCase> cases {
        {"stop hangs", 10s, 0ms, 800ms},
        {"dispose hangs", 0ms, 10s, 500ms},
        {"both hang", 10s, 10s, 1300ms},
    };
    for (const BoundCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The delays of the previous case are removed before the new start, and this case's are
        // set only once the recording runs, so they affect the stop alone.
        m_script->stopDelay = 0ms;
        m_script->disposeDelay = 0ms;
        ASSERT_TRUE(start());
        m_script->stopDelay = c.stopDelay;
        m_script->disposeDelay = c.disposeDelay;
        std::chrono::milliseconds took {};
        EXPECT_EQ(drive(m_service.stopRecording(), &took), kStoppedWithNothing);
        // Stop and dispose have separate limits that are used up one after the other: 800 ms + 500
        // ms = 1300 ms when both hang.
        EXPECT_GE(took, c.bound);
        EXPECT_LE(took, c.bound + 5ms);
        EXPECT_EQ(m_service.state(), AudioRecorderState::idle);
        m_clock->advance(10s);
    }
}

TEST_F(AudioRecorderServiceTest, ARestartWaitsAtMostThreeSecondsForARunningStart)
{
    ASSERT_TRUE(start());
    drive(m_service.stopRecording());
    m_script->startDelay = 10s;
    auto stuck = test::startTask(m_service.startStreamRecording());
    // The stuck start must have reached the recorder before the delay is removed, or it might no
    // longer be slow. It is the second entry, after the start made above.
    ASSERT_TRUE(test::waitUntil([this] { return m_script->starts.size() == 2; }, 5s));
    m_script->startDelay = 0ms;
    std::chrono::milliseconds took {};
    const std::optional<bool> restarted = drive(m_service.restartStreamRecording(), &took);
    // Only the end of the restart is required here, not its answer, because the older start still
    // holds the recorder for up to 10 s.
    ASSERT_TRUE(restarted.has_value());
    // 3 s of waiting, the stop, 800 ms of settling; the start itself is then refused
    // as the stuck one still runs, and retried after 2 s.
    EXPECT_GE(took, 3000ms + 800ms);
    EXPECT_LE(took, 3000ms + 800ms + 2000ms + 10ms);
    m_clock->advance(10s);
    settle();
    EXPECT_TRUE(stuck->has_value());
}

TEST_F(AudioRecorderServiceTest, DualCaptureRecordsTheMixedStreamAndItsStopIsBounded)
{
    auto desktop = std::make_shared<FakeDesktopAudioRecorder>();
    desktop->fallback = true;
    // The factory hands out the same object each time, so the test can still change its delays
    // while the service is using it.
    DesktopAudioRecorder::setFactoryForTesting([desktop] { return desktop; });
    ASSERT_TRUE(start(true));
    EXPECT_TRUE(m_service.supportsMeetingSystemAudioCapture());
    EXPECT_TRUE(m_service.isDesktopSystemAudioUnavailable());
    m_clock->advance(640ms);
    EXPECT_EQ(m_frames.size(), 2);
    desktop->stopDelay = 10s;
    std::chrono::milliseconds took {};
    drive(m_service.stopRecording(), &took);
    // The desktop recorder would take 10 s to stop; the service gives it 1500 ms and then becomes
    // idle anyway.
    EXPECT_GE(took, 1500ms);
    EXPECT_LE(took, 1505ms);
    EXPECT_EQ(m_service.state(), AudioRecorderState::idle);
    m_clock->advance(10s);
}

TEST_F(AudioRecorderServiceTest, ADualStartThatNeverFinishesFailsAfter35Seconds)
{
    auto desktop = std::make_shared<FakeDesktopAudioRecorder>();
    desktop->startDelay = 60s;
    DesktopAudioRecorder::setFactoryForTesting([desktop] { return desktop; });
    std::chrono::milliseconds took {};
    EXPECT_EQ(drive(m_service.startStreamRecording(true), &took), false);
    EXPECT_GE(took, 35s);
    EXPECT_LE(took, 35s + 5ms);
    EXPECT_EQ(m_service.lastStartFailure(), AudioRecorderStartFailure::startFailed);
    EXPECT_EQ(m_service.state(), AudioRecorderState::idle);
    // Giving up on the start also stops the recorder, which may otherwise begin capturing after
    // the service has gone idle.
    EXPECT_EQ(desktop->stops, 1);
    m_clock->advance(60s);
}

// System audio counts as unavailable only when it was asked for and then either the microphone was
// forced or the recorder fell back to it. In the first case the fallback flag is set but has no
// effect, as no system audio was requested.
struct SystemAudioCase {
    std::string name;
    bool includeSystemAudio;
    bool forceMicOnly;
    bool fallback;
    bool unavailable;
};

TEST_F(AudioRecorderServiceTest, SaysWhenAMeetingRecordsWithoutSystemAudio)
{
    const std::vector<SystemAudioCase> cases {
        {"microphone only", false, false, true, false},
        {"dual capture", true, false, false, false},
        {"dual capture fell back to the microphone", true, false, true, true},
        {"microphone asked for", true, true, false, true},
    };
    for (const SystemAudioCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto desktop = std::make_shared<FakeDesktopAudioRecorder>();
        desktop->fallback = c.fallback;
        DesktopAudioRecorder::setFactoryForTesting([desktop] { return desktop; });
        ASSERT_EQ(drive(m_service.startStreamRecording(c.includeSystemAudio, c.forceMicOnly)), true);
        // Follows the request and not the outcome, so it stays true even where only the microphone
        // is recorded.
        EXPECT_EQ(m_service.supportsMeetingSystemAudioCapture(), c.includeSystemAudio);
        EXPECT_EQ(m_service.isDesktopSystemAudioUnavailable(), c.unavailable);
        drive(m_service.stopRecording());
    }
}

TEST_F(AudioRecorderServiceTest, WithoutThePluginAMeetingRecordsTheMicrophoneAloneAndSaysSo)
{
    // The desktop's own dual capture, with no system-audio plug-in answering.
    QList<DesktopCaptureHealth> reported;
    QObject::connect(&m_service, &AudioRecorderService::desktopCaptureHealthChanged,
                     [&reported](const DesktopCaptureHealth &health) { reported.append(health); });
    ASSERT_TRUE(start(true));
    EXPECT_TRUE(m_service.isDesktopSystemAudioUnavailable());
    const std::optional<DesktopCaptureGap> gap = m_service.desktopCaptureHealth().gap(DesktopCaptureTrack::systemAudio);
    ASSERT_TRUE(gap.has_value());
    EXPECT_EQ(gap->reason, DesktopCaptureGapReason::pluginMissing);
    ASSERT_FALSE(reported.isEmpty());
    // The last health signalled equals the one the getter returns, so a listener need not ask
    // again.
    EXPECT_EQ(reported.last(), m_service.desktopCaptureHealth());
    // The missing system track does not hold up the recording: two full frames still arrive in 640
    // ms.
    m_clock->advance(640ms);
    EXPECT_EQ(m_frames.size(), 2);
    drive(m_service.stopRecording());
    // Stopping clears the gap, so the next recording does not begin with an old warning.
    EXPECT_TRUE(m_service.desktopCaptureHealth().isComplete());
}

TEST(AudioRecordingHandoffGuardTest, ChatWaitsOutTheRestOf1200msAfterAMeetingExit)
{
    ScopedFakeClock clock;
    // The guard keeps its state in static functions shared by the whole process, so it is reset
    // before and after the test.
    AudioRecordingHandoffGuard::resetForTesting();
    struct HandoffCase {
        std::chrono::milliseconds sinceExit;
        std::chrono::milliseconds wait;
    };
    // The wait is what remains of 1200 ms: 1200 - 500 = 700 ms in the first case, and nothing in
    // the second, where 1500 ms have already passed.
    for (const HandoffCase &c : {HandoffCase {500ms, 700ms}, HandoffCase {1500ms, 0ms}}) {
        SCOPED_TRACE(c.sinceExit.count());
        AudioRecordingHandoffGuard::markMeetingExit();
        clock->advance(c.sinceExit);
        // The lambda captures nothing, and must not: the temporary closure is gone before the
        // coroutine resumes, so captured values would be dangling.
        const auto done = test::startTask([]() -> QCoro::Task<bool> {
            co_await AudioRecordingHandoffGuard::waitForChatStartWindow();
            co_return true;
        }());
        if (c.wait > 0ms) {
            // Stops 1 ms short of the expected end to show that the wait is not too brief, then
            // adds that last millisecond to show that it is not too long.
            clock->advance(c.wait - 1ms);
            EXPECT_FALSE(done->has_value());
            clock->advance(1ms);
        }
        EXPECT_TRUE(done->has_value());
    }
    AudioRecordingHandoffGuard::resetForTesting();
}

} // namespace
} // namespace nolk
