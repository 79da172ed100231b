/*
 * Runs a whole six-hour meeting recording in one benchmark pass to see whether memory grows or
 * timers stay behind. A loopback gateway, a restored account session and fake host channels are
 * set up first, then the fake clock, and only then the recorder and the page that run on them.
 * Each clock step lets the fake capture cut a frame, which the page sends over the web socket and
 * the gateway's script counts; that count paces the next step. The page is destroyed before the
 * remaining timers are counted.
 */
#include "app/network/chain/common_request_headers.h"
#include "app/network/http/api_http_manager.h"
#include "app/network/session/auth_session_store.h"
#include "app/services/audio/capture/audio_input_device_monitor.h"
#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/services/audio/capture/desktop_audio_input_bridge.h"
#include "app/services/audio/capture/desktop_audio_recorder.h"
#include "app/services/auth/auth_service.h"
#include "app/services/meeting/meeting_ws_messages.h"
#include "app/services/meeting/recording/meeting_local_storage_alert.h"
#include "app/services/meeting/recording/meeting_record_page_state.h"
#include "app/services/permissions/desktop_permissions.h"
#include "nolk_system_audio/nolk_system_audio_channels.h"
#include "runtime/clock/timer.h"
#include "runtime/deploy/deployment_settings.h"
#include "runtime/prefs/preferences_store.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_audio_recorder.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/settings/fake_gateway_points.h"
#include "tests/support/fake_host_channel.h"
#include "tests/support/nolk_test_process.h"
#include "tests/support/peak_resident_memory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

// The dual capture of a meeting on the runtime clock: one 10240-byte frame
// of PCM every 320 ms, so six hours are 67,500 timer steps.
class SoakDesktopRecorder final : public DesktopAudioRecorder {
public:
    SoakDesktopRecorder()
    {
        // 10,240 bytes every 320 ms is 32,000 bytes of PCM a second of clock time. Nothing is
        // emitted until start() runs the timer.
        m_timer.setInterval(320ms);
        connect(&m_timer, &Timer::timeout, this, [this] { Q_EMIT audioChunk(QByteArray(10240, '\x20')); });
    }
    QString captureBackend() const override { return u"pulseMonitor"_s; }
    bool micOnlyFallback() const override { return true; }
    QCoro::Task<Result<void, QString>> start(bool, bool, std::optional<InputDevice>, int) override
    {
        m_timer.start();
        co_return Result<void, QString>::success();
    }
    QCoro::Task<bool> switchMicrophone(bool, std::optional<InputDevice>) override { co_return true; }
    QCoro::Task<> stop() override
    {
        m_timer.stop();
        co_return;
    }
    QCoro::Task<> dispose() override { co_return; }

private:
    Timer m_timer;
};

// Gives the device monitor one fixed microphone, under the same id that the fake recorders and the
// audio input channel report.
QCoro::Task<Result<QList<InputDevice>, QString>> soakListDevices()
{
    co_return QList<InputDevice> {{u"builtin"_s, u"Built-in"_s}};
}

// A peak never falls, so a later reading shows growth only above the earlier one, and memory that
// was taken and given back still counts.
double soakPeakMiB()
{
    return test::peakResidentKb().toDouble() / 1024;
}

// A six-hour recording on the fake clock against a loopback meeting session
// that answers the meeting id and heartbeats and keeps nothing: the peak
// resident size after the first hour against the one at the limit, and the
// timers left once the session is gone.
void BM_MeetingSessionSixHourSoak(benchmark::State &state)
{
    for (auto _ : state) {
        test::FakeGateway gateway;
        if (!gateway.listen()) {
            state.SkipWithError("no gateway");
            return;
        }
        test::FakePointsService::install(gateway);
        qint64 framesReceived = 0;
        test::WebSocketScript script;
        // Kept messages would swamp the measurement: 67,500 frames of 10,240 bytes are about 691
        // MB of PCM in this same process.
        script.recordMessages = false;
        script.onOpen = [](test::FakeWebSocketPeer &peer) {
            peer.sendText(encodeMeetingWsFrame(meeting_ws_event::kBackMeetingId, {{u"meetingId"_s, u"soak-1"_s}}));
        };
        // A frame is recognised by its event name in the text, without parsing the JSON. The count
        // is captured by reference because the clock loop below waits on it.
        script.onMessage = [&framesReceived](test::FakeWebSocketPeer &peer, const test::WebSocketMessage &message) {
            const QString text = message.text();
            if (text.contains(meeting_ws_event::kReqMeetingAudioData))
                ++framesReceived;
            else if (text.contains(meeting_ws_event::kReqHeartbeat))
                peer.sendText(encodeMeetingWsFrame(meeting_ws_event::kBackHeartbeat, {}));
        };
        gateway.routeWebSocket(u"/pellax-meeting/meeting"_s, std::move(script));

        const QString deployment = test::writeGatewayDeploymentFile(gateway.baseUrl());
        qputenv("NOLK_DEPLOYMENT_FILE", QFile::encodeName(deployment));
        // The reload has to follow the variable, which names the file holding this gateway's
        // address.
        DeploymentSettings::reload();
        ApiHttpManager::instance().init(ApiHttpConfig {.baseUrl = gateway.baseUrl().toString()});
        auto auth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
        // The credentials must be in the store before the restore looks for them. A wait that ends
        // without a value counts as a failure, through value_or(false).
        const bool stored = test::waitFor(AuthSessionStore::writeCredentials(PreferencesStore::instance(), u"pro"_s,
                                                                             u"u-soak"_s, u"tok-1"_s, 5, 1, u"Soak"_s))
                                .value_or(false);
        const bool restored
            = test::waitFor(auth->tryRestoreSession({.verifyWithServer = false, .clearInvalidSession = false}))
                  .value_or(false);
        if (!stored || !restored) {
            state.SkipWithError("no signed-in session");
            return;
        }
        // The headers carry the same user id and token as the stored session.
        ApiHttpManager::replaceSyncHeaders(
            CommonRequestHeaders::buildSync(u"zh-CN"_s, u"1.2.3"_s, true, u"Asia/Shanghai"_s, u"u-soak"_s, u"tok-1"_s));

        // Each fake channel gives one fixed answer whatever the method: permission granted, an
        // empty list, or the built-in microphone.
        test::FakeHostChannel permissions(DesktopPermissions::kChannelName.toString(),
                                          [](const MethodCall &) { return MethodResult::success(u"granted"_s); });
        test::FakeHostChannel systemAudio(kSystemAudioChannel.toString(),
                                          [](const MethodCall &) { return MethodResult::success(QVariantList {}); });
        test::FakeHostChannel audioInput(DesktopAudioInputBridge::kChannelName.toString(),
                                         [](const MethodCall &) { return MethodResult::success(u"builtin"_s); });
        test::installFakeAudioRecorders()->devices = {{u"builtin"_s, u"Built-in"_s}};
        auto desktop = std::make_shared<SoakDesktopRecorder>();
        // The factory hands out this one recorder each time, so its timer is the only source of
        // desktop frames.
        DesktopAudioRecorder::setFactoryForTesting([desktop] { return desktop; });
        // A fixed 200 GB free for every path keeps the run independent of the machine's disk.
        setMeetingFreeDiskProbeForTesting([](const QString &) { return std::optional<qint64>(200'000'000'000); });

        test::ScopedFakeClock clock;
        // Real time, unlike the clock above: wall_s tells how long the simulated hours took to
        // run.
        QElapsedTimer wall;
        wall.start();
        double peakAtOneHour = 0;
        double peakAtLimit = 0;
        qint64 framesSent = 0;
        bool reachedLimit = false;
        // Declared outside the block so that it outlives the page, which holds a plain pointer to
        // it.
        AudioRecorderService recorder;
        {
            auto monitor = std::make_shared<AudioInputDeviceMonitor>(soakListDevices);
            MeetingRecordPageState page(MeetingRecordPageArguments {.authService = auth},
                                        MeetingRecordPageDependencies {.recorder = &recorder, .inputDevices = monitor});
            page.onFirstFrame();
            if (!test::waitUntil([&] { return page.phase() == MeetingRecordPhase::recording; }, 20s)) {
                state.SkipWithError("the recording did not start");
                return;
            }
            constexpr qint64 kOneHourMs = 3'600'000;
            // The extra 5,000 ms, about 16 steps, end the loop if the page never reports its
            // limit; the check after the teardown then fails the run.
            while (!page.maxDurationReached()
                   && page.elapsedMs() < MeetingRecordPageState::kMaxSessionDurationMs + 5000) {
                clock->advance(320ms);
                // Each frame reaches the server before the next one is cut, so no buffer grows.
                test::waitUntil([&] { return framesReceived >= page.audioFramesSent(); }, 5s);
                // Zero means not sampled yet, so the reading is taken once, at the first step at
                // or past the hour: 3,600,000 / 320 is 11,250 steps.
                if (peakAtOneHour == 0 && page.elapsedMs() >= kOneHourMs)
                    peakAtOneHour = soakPeakMiB();
            }
            // These are read while the page still exists; the closing brace destroys it.
            reachedLimit = page.maxDurationReached();
            peakAtLimit = soakPeakMiB();
            framesSent = page.audioFramesSent();
        }
        // The teardown's stop settles on the clock.
        for (int i = 0; i < 100; ++i) {
            // A hundred steps of 50 ms give the teardown five seconds of clock time, with the
            // event loop run after each so that posted work finishes before the timers are
            // counted.
            clock->advance(50ms);
            QCoreApplication::processEvents();
        }
        if (!reachedLimit) {
            state.SkipWithError("the six-hour limit was not reached");
            return;
        }
        state.counters["peak_rss_1h_MiB"] = peakAtOneHour;
        state.counters["peak_rss_6h_MiB"] = peakAtLimit;
        // Growth relative to the first hour: 200 MiB then 210 MiB gives 5. The guard avoids
        // dividing by zero when no hourly sample was taken.
        state.counters["growth_pct"] = peakAtOneHour > 0 ? (peakAtLimit - peakAtOneHour) * 100 / peakAtOneHour : 0;
        state.counters["frames_sent"] = double(framesSent);
        state.counters["frames_received"] = double(framesReceived);
        state.counters["timers_left"] = clock->activeTimerCount();
        state.counters["wall_s"] = double(wall.elapsed()) / 1000;
    }
}
// One pass only: the peak is not reset here, so a second pass would start from the first one's
// high mark and hide its own growth.
BENCHMARK(BM_MeetingSessionSixHourSoak)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace nolk
