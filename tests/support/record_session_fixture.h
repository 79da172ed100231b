#pragma once

#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/services/audio/capture/desktop_audio_recorder.h"
#include "runtime/async/signal_latch.h"
#include "runtime/clock/timer.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting_session.h"
#include "tests/support/fake_gateway/settings/fake_gateway_points.h"
#include "tests/support/fake_host_channel.h"
#include "tests/support/network/network_test_fixture.h"

#include <chrono>
#include <memory>

namespace nolk {
class AuthService;
} // namespace nolk

namespace nolk::test {

struct FakeAudioRecorderScript;

// The microphones the scripted recorders and the input host offer.
extern const InputDevice kRecordSessionBuiltIn;
extern const InputDevice kRecordSessionHeadset;

// The meeting's dual capture on the runtime clock: 640-byte chunks every 20 ms.
// By default it records only the microphone, as a desktop without a
// system-audio source does.
class ScriptedDesktopRecorder final : public DesktopAudioRecorder {
public:
    ScriptedDesktopRecorder();

    bool micOnly = true;
    bool startFails = false;
    bool switchFails = false;
    // A stop that does not end until released.
    bool stopHangs = false;
    SignalLatch stopRelease;
    QList<std::optional<InputDevice>> switches;
    int stops = 0;
    // Each chunk starts with its number (a 32-bit count), so the order of the audio shows.
    bool numberChunks = false;
    // The tracks the run is missing; report() changes it while it runs.
    DesktopCaptureHealth reported;
    void report(DesktopCaptureHealth health);

    DesktopCaptureHealth health() const override { return reported; }
    bool isRunning() const { return m_timer.isActive(); }
    QString captureBackend() const override;
    bool micOnlyFallback() const override { return micOnly; }
    [[nodiscard]] QCoro::Task<Result<void, QString>> start(bool, bool, std::optional<InputDevice>, int) override;
    [[nodiscard]] QCoro::Task<bool> switchMicrophone(bool, std::optional<InputDevice> device) override;
    [[nodiscard]] QCoro::Task<> stop() override;
    [[nodiscard]] QCoro::Task<> dispose() override;

private:
    Timer m_timer;
    quint32 m_chunks = 0;
};

// What a real record session runs against, on the fake clock: the fake
// gateway's meeting session and points, a signed-in user, the scripted
// microphones and desktop capture, a roomy disk, and hosts that grant every
// permission, list no system-audio source and name `defaultInputId` as the
// default input. The session itself is the case's.
class RecordSessionFixture : public NetworkTestFixture {
public:
    void SetUp() override;
    void TearDown() override;

    // Lets the loop deliver what is in flight without moving the clock.
    void settle();
    // Moves the fake clock in steps (`advanceStep` unless given), so that
    // socket traffic keeps up with it.
    void advance(std::chrono::milliseconds total);
    void advance(std::chrono::milliseconds total, std::chrono::milliseconds step);

    ScopedFakeClock clock;
    std::unique_ptr<FakeMeetingSession> meeting;
    std::shared_ptr<FakePointsService> points;
    std::shared_ptr<AuthService> auth;
    std::shared_ptr<FakeAudioRecorderScript> script;
    std::shared_ptr<ScriptedDesktopRecorder> desktop;
    std::unique_ptr<FakeHostChannel> permissionsHost;
    std::unique_ptr<FakeHostChannel> systemAudioHost;
    std::unique_ptr<FakeHostChannel> audioInputHost;
    QString defaultInputId = kRecordSessionBuiltIn.id;
    std::chrono::milliseconds advanceStep {20};
    AudioRecorderService recorder;
};

} // namespace nolk::test
