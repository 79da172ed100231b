/*
 * Plays synthesized speech through the real audio output into a private PulseAudio server and
 * checks what the sink received. The fake gateway turns text into a tone whose pitch comes from
 * the voice id and whose length comes from the character count, so a recording shows which voice
 * played and for how long. The server starts once for the process, while a recorder is made for
 * each test and listens to the sink's monitor. Time is real here, so waits have generous limits
 * and lengths are checked as ranges.
 */
#include "app/services/audio/app_audio_module.h"
#include "app/services/audio/playback/chat_tts_service.h"
#include "app/services/audio/playback/pcm_playback_engine.h"
#include "app/services/audio/playback/pcm_stream_player.h"
#include "app/services/audio/playback/settings_preview_audio.h"
#include "app/services/auth/auth_service.h"
#include "runtime/modules/module_loader.h"
#include "runtime/paths/standard_paths.h"
#include "tests/integration/system_audio/pulse_monitor_recorder.h"
#include "tests/integration/system_audio/pulse_test_server.h"
#include "tests/integration/system_audio/system_audio_test_signal.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/settings/fake_gateway_voice.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// The recorder runs at the rate of the speech, so sample counts turn into seconds without
// resampling.
constexpr int kVoiceRate = FakeVoiceGateway::kTtsSampleRate;
constexpr auto kVoiceSink = "nolk_voice_sink";

// One private sound server for the executable: Qt Multimedia's sound server
// client connects once per process and keeps to that server.
class VoicePulseEnvironment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        server = std::make_unique<PulseTestServer>(QStringList {QString::fromLatin1(kVoiceSink)});
        ASSERT_TRUE(server->start()) << server->failure().toStdString();
        // Has to happen before the first use of Qt Multimedia in the process, because the client
        // keeps the server it first connected to.
        server->exportToEnvironment();
    }
    void TearDown() override { server.reset(); }

    std::unique_ptr<PulseTestServer> server;
};

// Runs during static initialization, so the environment is registered before the tests start.
// GoogleTest takes ownership and deletes it, which makes this pointer a mere observer.
VoicePulseEnvironment *const kVoicePulseEnvironment = [] {
    auto *environment = new VoicePulseEnvironment;
    ::testing::AddGlobalTestEnvironment(environment);
    return environment;
}();

// The loud stretch of a recording: its first and last loud sample.
struct LoudSpan {
    size_t first = 0;
    size_t last = 0;
    double seconds() const { return double(last - first) / kVoiceRate; }
};

// Quiet stretches between the first and last loud sample count towards the span, so an underrun
// makes it longer. Gives nothing when no sample is loud.
std::optional<LoudSpan> loudSpanOf(const std::vector<qint16> &samples)
{
    const std::optional<size_t> first = firstLoudSample(samples);
    if (!first)
        return std::nullopt;
    size_t last = *first;
    for (size_t i = *first; i < samples.size(); ++i) {
        // 3277 is about a tenth of the 16-bit full scale of 32767. Widening to int first keeps the
        // absolute value of -32768 in range.
        if (std::abs(int(samples[i])) > 3277)
            last = i;
    }
    return LoudSpan {*first, last};
}

class VoicePulseTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        ASSERT_TRUE(kVoicePulseEnvironment->server);
        useGatewayDeployment();
        voice = std::make_unique<FakeVoiceGateway>(gateway);
        auth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
        ASSERT_TRUE(signInStoredSession(*auth, u"u-4001"_s));
        // A PulseAudio sink offers what it plays as a source named after it with ".monitor" added.
        recorder = std::make_unique<PulseMonitorRecorder>(kVoicePulseEnvironment->server->serverString(),
                                                          QString::fromLatin1(kVoiceSink) + u".monitor"_s, kVoiceRate);
    }
    void TearDown() override
    {
        recorder.reset();
        voice.reset();
        NetworkTestFixture::TearDown();
    }

    // What the sink played since the case began.
    std::vector<qint16> heard() const { return recorder->samples(); }

    std::unique_ptr<FakeVoiceGateway> voice;
    std::shared_ptr<AuthService> auth;
    std::unique_ptr<PulseMonitorRecorder> recorder;
};

TEST_F(VoicePulseTest, ARepliesSpeechIsHeardWholeInItsTone)
{
    ChatTtsService &service = *ChatTtsService::instance(auth);
    service.applyDefaultVoice(0, u"tone-660"_s);
    voice->setTtsMsPerCharacter(60); // 20 characters: 1.2 s
    ASSERT_TRUE(test::waitFor(service.playText(u"m-1"_s, u"一二三四五六七八九十一二三四五六七八九十"_s)));
    // Playing is awaited first, so that the idle seen next is the end of the speech and not the
    // state before it.
    ASSERT_TRUE(waitUntil([&] { return service.state().phase == ChatTtsPhase::playing; }, 20s));
    ASSERT_TRUE(waitUntil([&] { return service.state().phase == ChatTtsPhase::idle; }, 30s)) << "never played out";
    ASSERT_FALSE(recorder->failed());

    const std::vector<qint16> samples = heard();
    const std::optional<LoudSpan> span = loudSpanOf(samples);
    ASSERT_TRUE(span) << "the sink received no sound (" << samples.size() << " samples)";
    // Measures half a second from the first loud sample, well inside the 1.2 s of speech.
    const ToneMeasure tone = measureTone(samples, span->first, kVoiceRate / 2, kVoiceRate);
    EXPECT_NEAR(tone.frequency, 660, 10);
    EXPECT_GT(tone.amplitude, 0.3 * 32767);
    // All of it was heard before the end was told (a loaded machine's
    // underruns may stretch it, never cut it short).
    EXPECT_GT(span->seconds(), 1.1);
    EXPECT_LT(span->seconds(), 3.0);
    EXPECT_FALSE(PcmStreamPlayer::instance().isActive());
}

TEST_F(VoicePulseTest, ASecondReadAloudSupersedesTheFirst)
{
    ChatTtsService &service = *ChatTtsService::instance(auth);
    service.applyDefaultVoice(0, u"tone-440"_s);
    voice->setTtsMsPerCharacter(500); // 10 characters: 5 s
    ASSERT_TRUE(test::waitFor(service.playText(u"m-a"_s, u"aaaaaaaaaa"_s)));
    // The first reply must really be audible before it is replaced, or its tone could not be found
    // at the start of the recording.
    ASSERT_TRUE(waitUntil([&] { return loudSpanOf(heard()) && loudSpanOf(heard())->seconds() > 0.5; }, 20s));

    service.applyDefaultVoice(0, u"tone-880"_s);
    voice->setTtsMsPerCharacter(100); // 5 characters: 0.5 s
    ASSERT_TRUE(test::waitFor(service.playText(u"m-b"_s, u"bbbbb"_s)));
    ASSERT_TRUE(waitUntil([&] { return service.state() == ChatTtsState {}; }, 30s));

    const std::vector<qint16> samples = heard();
    const std::optional<LoudSpan> span = loudSpanOf(samples);
    ASSERT_TRUE(span);
    EXPECT_NEAR(measureTone(samples, span->first, kVoiceRate / 4, kVoiceRate).frequency, 440, 10);
    // The last quarter second lies within the half second of the second reply, so it must carry
    // the new voice's pitch.
    EXPECT_NEAR(measureTone(samples, span->last - kVoiceRate / 4, kVoiceRate / 4, kVoiceRate).frequency, 880, 15);
    // The first reply alone would last 5 s, so a span under 4 s shows it was cut short.
    EXPECT_LT(span->seconds(), 4.0) << "the first reply played on";
}

TEST_F(VoicePulseTest, AnUnderrunBeforeTheEndIsNotAnEnd)
{
    const AppAudioModule *module = onDemandModule<AppAudioModule>();
    ASSERT_TRUE(module);
    // Works on the engine directly, which lets the test leave a source without data while its end
    // has not been declared.
    std::unique_ptr<PcmPlaybackEngine> engine = module->createPcmPlaybackEngine();
    ASSERT_TRUE(engine->initialize().isSuccess());
    const auto source = engine->createBufferStream({});
    ASSERT_TRUE(source.isSuccess());
    bool ended = false;
    QObject::connect(engine.get(), &PcmPlaybackEngine::voiceEnded, engine.get(), [&] { ended = true; });
    ASSERT_TRUE(engine->addAudioDataStream(source.value(), FakeVoiceGateway::tonePcm(440, 300)).isSuccess());
    const std::optional<Result<PcmPlaybackEngine::VoiceHandle, QString>> handle
        = test::waitFor(engine->play(source.value()));
    ASSERT_TRUE(handle && handle->isSuccess()) << (handle ? handle->error().toStdString() : "timed out");

    // The tone played out and the sink has heard silence after it: the source ran dry.
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::vector<qint16> samples = heard();
            const std::optional<LoudSpan> span = loudSpanOf(samples);
            // Needs most of the 300 ms tone and then at least half a second of samples with
            // nothing loud, so a short gap isn't taken for a dry source.
            return span && span->seconds() > 0.25 && samples.size() > span->last + size_t(kVoiceRate) / 2;
        },
        20s));
    EXPECT_FALSE(ended);
    EXPECT_TRUE(engine->isValidVoiceHandle(handle->value()));

    // New data goes to the same source without another play call, so the waiting voice must pick
    // it up. Only after the end of data is declared may voiceEnded come.
    ASSERT_TRUE(engine->addAudioDataStream(source.value(), FakeVoiceGateway::tonePcm(880, 300)).isSuccess());
    ASSERT_TRUE(engine->setDataIsEnded(source.value()).isSuccess());
    ASSERT_TRUE(waitUntil([&] { return ended; }, 20s));
    EXPECT_FALSE(engine->isValidVoiceHandle(handle->value()));
    const std::vector<qint16> samples = heard();
    const std::optional<LoudSpan> span = loudSpanOf(samples);
    ASSERT_TRUE(span);
    // The last 200 ms fall inside the 300 ms of the second tone, so 880 Hz shows that the data
    // added after the dry spell was heard.
    EXPECT_NEAR(measureTone(samples, span->last - kVoiceRate / 5, kVoiceRate / 5, kVoiceRate).frequency, 880, 15);
    engine->disposeSource(source.value());
}

TEST_F(VoicePulseTest, TheTimbrePreviewPlaysItsWavAndRemovesIt)
{
    WsTtsPreviewPlayer &timbre = SettingsPreviewAudioCoordinator::instance().timbre(auth);
    voice->setTtsMsPerCharacter(200); // 5 characters: 1 s
    ASSERT_TRUE(test::waitFor(timbre.play(1, u"hello"_s, u"tone-550"_s)));
    ASSERT_TRUE(waitUntil([&] { return timbre.state().phase == ChatTtsPhase::playing; }, 20s));
    // The path is fetched during playback, so that the file's removal can be checked once the
    // preview is idle.
    const std::optional<QString> file = timbre.audioPlayer().temporaryFile();
    ASSERT_TRUE(file);
    EXPECT_TRUE(QFile::exists(*file));
    ASSERT_TRUE(waitUntil([&] { return timbre.state() == ChatTtsState {}; }, 30s));
    EXPECT_FALSE(QFile::exists(*file)) << "removed after use";

    const std::vector<qint16> samples = heard();
    const std::optional<LoudSpan> span = loudSpanOf(samples);
    ASSERT_TRUE(span) << "the sink received no sound";
    EXPECT_NEAR(measureTone(samples, span->first, kVoiceRate / 2, kVoiceRate).frequency, 550, 10);
    // The coordinator is shared by the whole process, so its players are released before the next
    // test.
    EXPECT_TRUE(test::waitFor(SettingsPreviewAudioCoordinator::instance().releaseAll()));
}

} // namespace
} // namespace nolk::test
