/*
 * Runs the macOS recorder against a scripted microphone, a scripted system-audio plug-in and a
 * fake clock, and checks what it records when either side is missing, refused, slow or replaced.
 * The microphone plays one constant value and the plug-in a tone, so a chunk's bytes tell whether
 * the output is the microphone alone. Tasks run by stepping the clock until they end; the tests
 * then read the recorder's state, health and chunks and what the fakes saw. TearDown disposes the
 * recorder and checks that both fakes are at rest.
 */
#include "app/services/audio/capture/dual_pcm_stream_mixer.h"
#include "app/services/audio/capture/macos_audio_recorder.h"
#include "runtime/clock/clock.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_audio_recorder.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/unit/audio_capture/fake_system_audio_plugin.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

const InputDevice kMacBuiltIn {u"alsa_input.pci.analog-stereo"_s, u"Built-in Audio"_s};
const InputDevice kMacUsb {u"alsa_input.usb.mono"_s, u"USB Audio"_s};

// The microphone plays this one value, so that its frames are told from the system's tone.
constexpr qint16 kMicValue = 1234;

// Low byte first: 1234 is 0x04D2, stored as D2 04. `bytes` should be even, as only whole pairs are
// filled.
QByteArray micChunk(qsizetype bytes)
{
    QByteArray chunk(bytes, Qt::Uninitialized);
    for (qsizetype i = 0; i + 1 < bytes; i += 2) {
        chunk[i] = char(kMicValue & 0xff);
        chunk[i + 1] = char(kMicValue >> 8);
    }
    return chunk;
}

class MacosAudioRecorderTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the clock is in place before the fakes and the
    // recorder that run on it are made, and goes after them.
    test::ScopedFakeClock m_clock;
    test::ScopedLogCapture m_log;
    std::shared_ptr<test::FakeAudioRecorderScript> m_mic = test::installFakeAudioRecorders();
    std::unique_ptr<test::FakeSystemAudioPlugin> m_plugin = std::make_unique<test::FakeSystemAudioPlugin>();
    std::shared_ptr<MacosAudioRecorder> m_recorder;
    QList<QByteArray> m_chunks;

    MacosAudioRecorderTest()
    {
        m_mic->devices = {kMacBuiltIn, kMacUsb};
        m_mic->source = [](qint64, qsizetype bytes) { return micChunk(bytes); };
        makeRecorder();
    }

    void makeRecorder()
    {
        m_recorder = std::make_shared<MacosAudioRecorder>();
        QObject::connect(m_recorder.get(), &DesktopAudioRecorder::audioChunk,
                         [this](const QByteArray &chunk) { m_chunks.append(chunk); });
    }

    template<typename T>
    std::optional<T> drive(QCoro::Task<T> task, std::chrono::milliseconds *took = nullptr)
    {
        return test::driveOnFakeClock(m_clock.clock(), std::move(task), took);
    }

    // std::optional<void> does not exist, so a task without a result is wrapped in one that gives
    // true. The task is passed as a parameter, not captured, so the wrapping coroutine's own frame
    // keeps it alive. False means that it had not ended after a minute of fake time.
    bool driveDone(QCoro::Task<> task)
    {
        return drive([](QCoro::Task<> t) -> QCoro::Task<bool> {
                   co_await std::move(t);
                   co_return true;
               }(std::move(task)))
            .value_or(false);
    }

    // A start still going after a minute of fake time becomes an error, so a hang fails the test
    // with a message. 16000 samples a second, at two bytes each, make the 640 bytes of a 20 ms
    // chunk that the tests compare.
    Result<void, QString> start(bool forceMicOnly = false, bool deviceOnly = false,
                                std::optional<InputDevice> device = std::nullopt)
    {
        return drive(m_recorder->start(forceMicOnly, deviceOnly, std::move(device), 16000))
            .value_or(Result<void, QString>(u"start never ended"_s));
    }

    // The share of the last chunks that are the microphone's value alone.
    bool lastChunksAreTheMicrophone(int count) const
    {
        // Too few chunks count as a failure. A count of 0 would give true for want of anything to
        // compare, so a caller that passes the list's own size checks that size first.
        if (m_chunks.size() < count)
            return false;
        for (qsizetype i = m_chunks.size() - count; i < m_chunks.size(); ++i) {
            // Exact bytes are required, which tells the plain copy from the mix: the soft limiter
            // lowers a microphone sample even when the system side is silent.
            if (m_chunks[i] != micChunk(640))
                return false;
        }
        return true;
    }

    void TearDown() override
    {
        // The 30 s outlast the longest scripted delay of 20 s, so a native start that answers
        // after the recorder was disposed is caught here if it was not stopped again. The plug-in
        // is null after the test whose last case runs without it.
        driveDone(m_recorder->dispose());
        m_clock->advance(30s);
        EXPECT_EQ(m_mic->streaming, 0);
        if (m_plugin) {
            EXPECT_FALSE(m_plugin->capturing);
        }
    }
};

TEST_F(MacosAudioRecorderTest, RecordsSystemAudioAndTheMicrophoneMixed)
{
    const Result<void, QString> started = start();
    ASSERT_TRUE(started) << started.error().toStdString();
    EXPECT_TRUE(m_recorder->isRunning());
    EXPECT_FALSE(m_recorder->micOnlyFallback());
    EXPECT_TRUE(m_recorder->micActive());
    EXPECT_TRUE(m_recorder->health().isComplete());
    EXPECT_EQ(m_recorder->captureBackend(), u"pulseMonitor"_s);
    ASSERT_NE(m_recorder->mixer(), nullptr);
    EXPECT_TRUE(m_recorder->mixer()->micEnabled());
    EXPECT_TRUE(m_recorder->mixer()->systemEnabled());

    m_chunks.clear();
    m_clock->advance(1000ms);
    EXPECT_EQ(m_chunks.size(), 50);
    for (const QByteArray &chunk : std::as_const(m_chunks))
        ASSERT_EQ(chunk.size(), 640);
    // Neither the system's tone nor the microphone's value alone: both, mixed.
    EXPECT_FALSE(lastChunksAreTheMicrophone(1));
    EXPECT_TRUE(m_plugin->capturing);

    driveDone(m_recorder->stop());
    EXPECT_FALSE(m_recorder->isRunning());
    EXPECT_FALSE(m_plugin->capturing);
    EXPECT_EQ(m_mic->streaming, 0);
    EXPECT_TRUE(m_log.lines().contains(u"[MacosAudioRecorder] stopped"_s));
    // The size is taken once the stop has ended, so frames emitted while it was under way do not
    // count against it.
    const qsizetype after = m_chunks.size();
    m_clock->advance(200ms);
    EXPECT_EQ(m_chunks.size(), after);
}

TEST_F(MacosAudioRecorderTest, WithoutSystemAudioItRecordsTheMicrophoneAloneAndSaysWhy)
{
    struct Case {
        std::string name;
        std::function<void(test::FakeSystemAudioPlugin &)> script;
        bool pluginPresent;
        DesktopCaptureGapReason reason;
        QString detail;
    };
    // Each of these still gives a successful start with the microphone alone, and the gap tells
    // the reasons apart. The detail is empty when there is no backend at all, but names the ones
    // offered when none of them is known.
    const std::vector<Case> cases {
        {"no backend",
         [](test::FakeSystemAudioPlugin &plugin) {
             plugin.answers[u"getAvailableBackends"_s] = MethodResult::success(QVariantList {});
         },
         true, DesktopCaptureGapReason::noBackend, QString()},
        {"only a backend this client does not know",
         [](test::FakeSystemAudioPlugin &plugin) {
             plugin.answers[u"getAvailableBackends"_s] = MethodResult::success(QVariantList {u"pipewireTap"_s});
         },
         true, DesktopCaptureGapReason::noBackend, u"unknown backends: pipewireTap"_s},
        {"screen recording permission refused",
         [](test::FakeSystemAudioPlugin &plugin) {
             plugin.answers[u"startCapture"_s] = MethodResult::error(u"NO_SCREEN_PERMISSION"_s, u"refused"_s);
         },
         true, DesktopCaptureGapReason::permissionRefused,
         u"NolkSystemAudioException(NO_SCREEN_PERMISSION): Screen / system audio recording permission not granted"_s},
        {"backend unsupported",
         [](test::FakeSystemAudioPlugin &plugin) {
             plugin.answers[u"startCapture"_s] = MethodResult::error(u"UNSUPPORTED_BACKEND"_s, u"no monitor"_s);
         },
         true, DesktopCaptureGapReason::unsupported,
         u"NolkSystemAudioException(UNSUPPORTED_BACKEND): Selected system audio backend is unsupported"_s},
        {"start taking more than 8 s",
         [](test::FakeSystemAudioPlugin &plugin) { plugin.delays[u"startCapture"_s] = 20s; }, true,
         DesktopCaptureGapReason::startTimedOut, u"macOS system audio start timed out"_s},
        {"the plug-in missing",
         {},
         false,
         DesktopCaptureGapReason::pluginMissing,
         u"MissingPluginException(No implementation found for method getCaptureBackend on channel "
         "com.tarvex.nolk_desktop/system_audio)"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The old one goes first: it clears the channel's handler as it goes.
        m_plugin.reset();
        if (c.pluginPresent)
            m_plugin = std::make_unique<test::FakeSystemAudioPlugin>();
        // A case without the plug-in must leave its script empty, as there is then no object to
        // hand it.
        if (c.script)
            c.script(*m_plugin);
        makeRecorder();
        QList<DesktopCaptureHealth> reported;
        QObject::connect(m_recorder.get(), &DesktopAudioRecorder::healthChanged,
                         [&reported](const DesktopCaptureHealth &health) { reported.append(health); });
        std::chrono::milliseconds took {};
        const auto started = drive(m_recorder->start(false, false, std::nullopt, 16000), &took);
        ASSERT_TRUE(started);
        ASSERT_TRUE(started->isSuccess()) << started->error().toStdString();
        EXPECT_TRUE(m_recorder->micOnlyFallback());
        EXPECT_TRUE(m_recorder->micActive());
        const std::optional<DesktopCaptureGap> gap = m_recorder->health().gap(DesktopCaptureTrack::systemAudio);
        ASSERT_TRUE(gap.has_value());
        EXPECT_EQ(gap->reason, c.reason);
        EXPECT_EQ(gap->detail, c.detail);
        EXPECT_FALSE(m_recorder->health().isMissing(DesktopCaptureTrack::microphone));
        ASSERT_FALSE(reported.isEmpty());
        EXPECT_EQ(reported.last(), m_recorder->health());
        EXPECT_TRUE(m_log.contains(
            LogLevel::Warning, u"MacosAudioRecorder",
            QString(u"recording health: systemAudio missing: "_s + desktopCaptureGapReasonName(c.reason))));
        if (c.reason == DesktopCaptureGapReason::startTimedOut) {
            EXPECT_GE(took, 8000ms);
        }

        m_chunks.clear();
        m_clock->advance(400ms);
        // 400 ms are 20 frames; one fewer is allowed because the window need not begin on a
        // frame's edge.
        EXPECT_GE(m_chunks.size(), 19);
        EXPECT_TRUE(lastChunksAreTheMicrophone(int(m_chunks.size()))) << "the output frames are the microphone's";
        driveDone(m_recorder->stop());
        // A late native start is stopped again by the client.
        m_clock->advance(30s);
        // The delayed answer is due 20 s after the call, which the 30 s above go past. `capturing`
        // turns true at that moment and must be false again by now.
        if (m_plugin) {
            EXPECT_FALSE(m_plugin->capturing);
        }
        EXPECT_EQ(m_mic->streaming, 0);
    }
    EXPECT_TRUE(m_log.lines().contains(u"[MacosAudioRecorder] no system-audio backend, fallback mic-only"_s));
}

TEST_F(MacosAudioRecorderTest, AskedForTheMicrophoneAloneItNeverTouchesThePlugin)
{
    ASSERT_TRUE(start(true));
    EXPECT_TRUE(m_recorder->micOnlyFallback());
    EXPECT_EQ(m_recorder->health().gap(DesktopCaptureTrack::systemAudio).value_or(DesktopCaptureGap {}).reason,
              DesktopCaptureGapReason::micOnlyRequested);
    EXPECT_TRUE(m_plugin->methods.isEmpty());
}

TEST_F(MacosAudioRecorderTest, AnotherPluginErrorFailsTheStartRolledBack)
{
    // This code is neither the refused permission nor the unsupported backend, which lead to the
    // microphone alone. Here the start fails as a whole, and the checks below see each part taken
    // down: mixer, stream listener and microphone.
    m_plugin->answers[u"startCapture"_s] = MethodResult::error(u"CAPTURE_ERROR"_s, u"monitor vanished"_s);
    const Result<void, QString> started = start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), u"NolkSystemAudioException(CAPTURE_ERROR): monitor vanished"_s);
    EXPECT_FALSE(m_recorder->isRunning());
    EXPECT_EQ(m_recorder->mixer(), nullptr);
    EXPECT_FALSE(m_plugin->listening);
    EXPECT_EQ(m_mic->streaming, 0);
}

TEST_F(MacosAudioRecorderTest, WithoutMicrophonePermissionItRecordsSystemAudioAloneUnlessOneMicWasAskedFor)
{
    m_mic->permission = false;
    ASSERT_TRUE(start());
    EXPECT_FALSE(m_recorder->micOnlyFallback());
    EXPECT_FALSE(m_recorder->micActive());
    EXPECT_EQ(m_recorder->health().gap(DesktopCaptureTrack::microphone).value_or(DesktopCaptureGap {}).reason,
              DesktopCaptureGapReason::micPermissionDenied);
    EXPECT_TRUE(m_log.lines().contains(u"[MacosAudioRecorder] mic permission denied, continuing system-only"_s));
    m_chunks.clear();
    m_clock->advance(200ms);
    EXPECT_EQ(m_chunks.size(), 10);
    EXPECT_FALSE(lastChunksAreTheMicrophone(1));
    driveDone(m_recorder->stop());

    // The second argument turns the tolerated gap into a failure: the caller insisted on one
    // microphone, so recording without it is no success, and the plug-in must not be left
    // capturing.
    const Result<void, QString> strict = start(false, true, kMacUsb);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error(), u"麦克风权限未授予，无法使用指定麦克风"_s);
    EXPECT_FALSE(m_recorder->isRunning());
    EXPECT_FALSE(m_plugin->capturing);
}

TEST_F(MacosAudioRecorderTest, AMicrophoneThatWillNotStartLeavesSystemAudioUnlessItWasTheOnlyOneAllowed)
{
    m_mic->failingDeviceIds = {kMacBuiltIn.id, kMacUsb.id, QString(), u"gone"_s};
    ASSERT_TRUE(start());
    EXPECT_FALSE(m_recorder->micActive());
    EXPECT_EQ(m_recorder->health().gap(DesktopCaptureTrack::microphone).value_or(DesktopCaptureGap {}).reason,
              DesktopCaptureGapReason::micStartFailed);
    driveDone(m_recorder->stop());

    // The padded name shows that the message uses it trimmed, as "Headset" without the spaces.
    const Result<void, QString> strict = start(false, true, InputDevice {u"gone"_s, u"  Headset  "_s});
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error(), u"指定麦克风启动失败: Headset"_s);
    EXPECT_FALSE(m_plugin->capturing);
}

// A microphone whose first audio comes late (a null sink's monitor remapped
// as a source, a headset switching its profile) is taken at the start when it
// comes within 3 s; one silent for longer leaves the recording without it,
// and is taken the moment it delivers.
TEST_F(MacosAudioRecorderTest, AMicrophoneThatStartsDeliveringLateIsTakenAtTheStartOrLater)
{
    // The quiet time is counted from this call, not from the opening of a stream, so opening the
    // microphone again does not begin it anew. Both values are captured by copy because the source
    // is used after this lambda has returned.
    const auto silentUntil = [this](std::chrono::milliseconds quiet) {
        const std::chrono::milliseconds from = m_clock->monotonic();
        m_mic->source = [from, quiet](qint64, qsizetype bytes) {
            return Clock::current().monotonic() - from < quiet ? QByteArray() : micChunk(bytes);
        };
    };
    silentUntil(2s);
    ASSERT_TRUE(start());
    EXPECT_TRUE(m_recorder->micActive());
    EXPECT_TRUE(m_recorder->health().isComplete()) << m_recorder->health().toString().toStdString();
    EXPECT_EQ(m_mic->starts.size(), 1) << "the system default, waited for";
    driveDone(m_recorder->stop());

    // Silent through every candidate's wait: system audio alone, the microphone missing.
    silentUntil(40s);
    const qsizetype starts = m_mic->starts.size();
    // Three candidates at up to 3 s each take about 9 s, so the start returns well before the 40 s
    // are over. The two steps of 20 s then land at about 29 s, still silent, and 49 s, when audio
    // has come.
    ASSERT_TRUE(start());
    EXPECT_FALSE(m_recorder->micActive());
    EXPECT_FALSE(m_recorder->mixer()->micEnabled());
    EXPECT_EQ(m_recorder->health().gap(DesktopCaptureTrack::microphone).value_or(DesktopCaptureGap {}).reason,
              DesktopCaptureGapReason::micStartFailed);
    EXPECT_EQ(m_mic->streaming, 1) << "still listening";
    m_clock->advance(20s);
    EXPECT_FALSE(m_recorder->micActive());
    EXPECT_TRUE(m_plugin->capturing);
    m_clock->advance(20s);
    EXPECT_TRUE(m_recorder->micActive());
    EXPECT_TRUE(m_recorder->mixer()->micEnabled());
    EXPECT_TRUE(m_recorder->health().isComplete()) << m_recorder->health().toString().toStdString();
    EXPECT_EQ(m_mic->starts.size(), starts + 4) << "three candidates, then the one listened to";
    EXPECT_TRUE(m_log.contains(LogLevel::Info, u"MacosAudioRecorder", u"microphone taken late: default"));
    driveDone(m_recorder->stop());
    EXPECT_EQ(m_mic->streaming, 0);

    // Stopped while listening: the stream goes, nothing is taken after.
    silentUntil(1h);
    // The hour of silence is longer than anything this part advances, so the microphone is still
    // only being listened to when the stop comes.
    ASSERT_TRUE(start());
    EXPECT_EQ(m_mic->streaming, 1);
    driveDone(m_recorder->stop());
    EXPECT_EQ(m_mic->streaming, 0);
    m_clock->advance(60s);
    EXPECT_FALSE(m_recorder->micActive());
    EXPECT_EQ(m_mic->streaming, 0);
}

TEST_F(MacosAudioRecorderTest, SwitchingTheMicrophoneNeverInterruptsSystemAudio)
{
    ASSERT_TRUE(start(false, false, kMacBuiltIn));
    m_clock->advance(400ms);
    const qsizetype before = m_chunks.size();
    // Frames are counted against the clock from before the switch, so a pause in system audio
    // would show as missing chunks: the switch and the 400 ms after it last 600 ms or more and
    // must bring some 30 frames or more.
    const std::chrono::milliseconds from = m_clock->monotonic();
    std::chrono::milliseconds took {};
    EXPECT_EQ(drive(m_recorder->switchMicrophone(true, kMacUsb), &took), true);
    EXPECT_GE(took, 200ms);
    EXPECT_EQ(m_recorder->preferredDevice(), kMacUsb);
    EXPECT_TRUE(m_recorder->micActive());
    EXPECT_TRUE(m_recorder->mixer()->micEnabled());
    EXPECT_EQ(m_mic->starts.last().device, kMacUsb);
    m_clock->advance(400ms);
    // One 20 ms frame for every 20 ms, through the switch.
    const qint64 expected = (m_clock->monotonic() - from) / 20ms;
    EXPECT_NEAR(double(m_chunks.size() - before), double(expected), 1.0);
    EXPECT_TRUE(m_plugin->capturing);

    // A microphone that will not start: the old one comes back, system audio goes on.
    m_mic->failingDeviceIds = {u"broken"_s};
    const qsizetype beforeFailed = m_chunks.size();
    const std::chrono::milliseconds fromFailed = m_clock->monotonic();
    // Only the new device fails, so the USB microphone can be opened again. The result is false,
    // yet the recorder goes on with its earlier choice.
    EXPECT_EQ(drive(m_recorder->switchMicrophone(true, InputDevice {u"broken"_s, u"Broken"_s})), false);
    EXPECT_TRUE(m_recorder->micActive());
    EXPECT_EQ(m_recorder->preferredDevice(), kMacUsb);
    m_clock->advance(200ms);
    EXPECT_NEAR(double(m_chunks.size() - beforeFailed), double((m_clock->monotonic() - fromFailed) / 20ms), 1.0);
}

TEST_F(MacosAudioRecorderTest, ASwitchGivesUpWhenNotRunningOrOvertakenByAStop)
{
    // A switch on a recorder that is not running is refused and leaves no trace: the device does
    // not become the preferred one.
    EXPECT_EQ(drive(m_recorder->switchMicrophone(false, kMacUsb)), false);
    EXPECT_EQ(m_recorder->preferredDevice(), std::nullopt);

    ASSERT_TRUE(start());
    const qsizetype starts = m_mic->starts.size();
    const auto switching = test::startTask(m_recorder->switchMicrophone(false, kMacUsb));
    // A switch takes at least 200 ms, as the test before shows, so 100 ms leave it half done when
    // the stop arrives. The 500 ms after the stop give it time to notice and end.
    m_clock->advance(100ms);
    ASSERT_FALSE(switching->has_value());
    driveDone(m_recorder->stop());
    m_clock->advance(500ms);
    ASSERT_TRUE(switching->has_value());
    EXPECT_FALSE(**switching);
    EXPECT_EQ(m_mic->starts.size(), starts) << "no microphone is started after the stop";
}

} // namespace
} // namespace nolk
