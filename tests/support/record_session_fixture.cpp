/*
 * Supplies a recording session with scripted devices and services whose timing the test controls.
 * ScriptedDesktopRecorder emits chunks from a runtime timer, and its public flags make start,
 * switch or stop fail or hang. RecordSessionFixture installs it beside the fake gateway,
 * microphones and host channels, and its advance() moves the clock that drives them.
 */
#include "tests/support/record_session_fixture.h"

#include "app/services/audio/capture/desktop_audio_input_bridge.h"
#include "app/services/auth/auth_service.h"
#include "app/services/core/api_service.h"
#include "app/services/meeting/recording/meeting_local_storage_alert.h"
#include "app/services/permissions/desktop_permissions.h"
#include "nolk_system_audio/nolk_system_audio_channels.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_audio_recorder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QtEndian>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {

const InputDevice kRecordSessionBuiltIn {u"builtin"_s, u"Built-in"_s};
const InputDevice kRecordSessionHeadset {u"usb-headset"_s, u"Headset H"_s};

ScriptedDesktopRecorder::ScriptedDesktopRecorder()
{
    m_timer.setInterval(20ms);
    connect(&m_timer, &Timer::timeout, this, [this] {
        QByteArray chunk(640, '\x30');
        // The number overwrites the first four bytes, counting from 0. It is not reset by start(),
        // so numbering continues across a restart.
        if (numberChunks)
            qToLittleEndian<quint32>(m_chunks, chunk.data());
        ++m_chunks;
        Q_EMIT audioChunk(chunk);
    });
}

void ScriptedDesktopRecorder::report(DesktopCaptureHealth health)
{
    // Stored before the signal, so a slot that calls health() sees the new value.
    reported = std::move(health);
    Q_EMIT healthChanged(reported);
}

QString ScriptedDesktopRecorder::captureBackend() const
{
    return u"pulseMonitor"_s;
}

QCoro::Task<Result<void, QString>> ScriptedDesktopRecorder::start(bool, bool, std::optional<InputDevice>, int)
{
    // A failed start leaves the timer idle, so isRunning() stays false.
    if (startFails)
        co_return Result<void, QString>::failure(u"busy"_s);
    m_timer.start();
    co_return Result<void, QString>::success();
}

QCoro::Task<bool> ScriptedDesktopRecorder::switchMicrophone(bool, std::optional<InputDevice> device)
{
    // Recorded even when the switch is set to fail.
    switches.append(device);
    co_return !switchFails;
}

QCoro::Task<> ScriptedDesktopRecorder::stop()
{
    ++stops;
    // The timer stops before the possible wait, so a hanging stop delivers no more chunks. A latch
    // that has already fired is not waited for.
    m_timer.stop();
    if (stopHangs && !stopRelease.isFired()) {
        auto released = qCoro(&stopRelease, &SignalLatch::fired);
        co_await std::move(released);
    }
}

QCoro::Task<> ScriptedDesktopRecorder::dispose()
{
    co_return;
}

void RecordSessionFixture::SetUp()
{
    NetworkTestFixture::SetUp();
    useGatewayDeployment();
    meeting = std::make_unique<FakeMeetingSession>(gateway);
    points = FakePointsService::install(gateway);
    auth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
    // A failed assertion leaves SetUp() here, with the members below still unset.
    ASSERT_TRUE(signInStoredSession(*auth, u"u-1001"_s));
    script = installFakeAudioRecorders();
    script->devices = {kRecordSessionBuiltIn, kRecordSessionHeadset};
    desktop = std::make_shared<ScriptedDesktopRecorder>();
    // The factory hands out this same recorder each time, so a test can steer it through
    // `desktop`.
    DesktopAudioRecorder::setFactoryForTesting([this] { return desktop; });
    setMeetingFreeDiskProbeForTesting([](const QString &) { return std::optional<qint64>(20'000'000'000); });
    permissionsHost
        = std::make_unique<FakeHostChannel>(DesktopPermissions::kChannelName.toString(),
                                            [](const MethodCall &) { return MethodResult::success(u"granted"_s); });
    systemAudioHost = std::make_unique<FakeHostChannel>(
        kSystemAudioChannel.toString(), [](const MethodCall &) { return MethodResult::success(QVariantList {}); });
    // Reads defaultInputId at each call, so a test may change the default input midway.
    audioInputHost = std::make_unique<FakeHostChannel>(
        DesktopAudioInputBridge::kChannelName.toString(),
        [this](const MethodCall &) { return MethodResult::success(defaultInputId); });
}

void RecordSessionFixture::TearDown()
{
    // The meeting was built on the gateway, so it goes before the base fixture is torn down.
    meeting.reset();
    NetworkTestFixture::TearDown();
}

void RecordSessionFixture::settle()
{
    // The condition never holds, so this waits out the full 50 ms.
    waitUntil([] { return false; }, 50ms);
}

void RecordSessionFixture::advance(std::chrono::milliseconds total)
{
    advance(total, advanceStep);
}

void RecordSessionFixture::advance(std::chrono::milliseconds total, std::chrono::milliseconds step)
{
    // Whole steps only: 50 ms in steps of 20 advances the clock by 60. `step` must be positive for
    // the loop to end.
    for (std::chrono::milliseconds done {0}; done < total; done += step) {
        clock->advance(step);
        QCoreApplication::processEvents();
    }
}

} // namespace nolk::test
