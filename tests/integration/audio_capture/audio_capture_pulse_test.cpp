#include "app/services/audio/capture/audio_recorder.h"
#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/services/audio/capture/desktop_mic_capture.h"
#include "runtime/channels/binary_messenger.h"
#include "runtime/channels/plugin_registrar.h"
#include "tests/integration/system_audio/pulse_pipe_microphone.h"
#include "tests/integration/system_audio/pulse_test_server.h"
#include "tests/integration/system_audio/system_audio_test_signal.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

// A stop that ended and answered no file.
const std::optional<std::optional<QString>> kStoppedWithNothing {std::in_place};

constexpr auto kPulseMicSource = "nolk_test_mic";
constexpr auto kPulseSecondMicSource = "nolk_test_mic2";
constexpr double kPulseMicTone = 1000.0;
// A microphone fed in real time through a pipe, whose stream hands its audio
// over in blocks of about 128 ms, as the sources of many devices do.
constexpr auto kPulsePipeMicSource = "nolk_test_pipe_mic";
constexpr double kPulsePipeMicTone = 700.0;
// A virtual microphone made the usual Linux way: a null sink's monitor
// remapped as a source, with a tone played into that sink by the server
// itself, which renders it in blocks of up to two seconds: a new stream's
// first audio comes that late.
constexpr auto kPulseLateMicSink = "nolk_test_late";
constexpr auto kPulseLateMicSource = "nolk_test_late_mic";
constexpr double kPulseLateMicTone = 550.0;
// What the computer plays: a tone into the default sink, whose monitor the plug-in captures.
constexpr auto kPulseSystemSink = "nolk_test_sys";
constexpr double kPulseSystemTone = 440.0;

// One private sound server for the whole executable: the sound server client
// of Qt Multimedia connects once per process and keeps to that server. Its
// microphones are plain sources over a null sink's monitor, with a tone
// played into that sink, or a pipe source fed with a tone of its own; the
// default sink plays another tone, the computer's output.
class PulseMicEnvironment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        server = std::make_unique<test::PulseTestServer>(QStringList {
            QString::fromLatin1(kPulseSystemSink), u"nolk_test_a"_s, QString::fromLatin1(kPulseLateMicSink)});
        server->addModule(u"module-sine sink="_s + QString::fromLatin1(kPulseLateMicSink) + u" frequency="_s
                          + QString::number(kPulseLateMicTone));
        // A name of its own: the start takes a device of the asked one's name first.
        server->addModule(u"module-remap-source source_name="_s + QString::fromLatin1(kPulseLateMicSource)
                          + u" master="_s + QString::fromLatin1(kPulseLateMicSink)
                          + u".monitor source_properties=device.description=VirtualMicrophone"_s);
        for (const char *source : {kPulseMicSource, kPulseSecondMicSource})
            server->addModule(u"module-remap-source source_name="_s + QString::fromLatin1(source)
                              + u" master=nolk_test_a.monitor"_s);
        pipeMic = std::make_unique<test::PulsePipeMicrophone>(QString::fromLatin1(kPulsePipeMicSource),
                                                              kPulsePipeMicTone, 16000);
        server->addModule(pipeMic->module());
        ASSERT_TRUE(server->start()) << server->failure().toStdString();
        ASSERT_TRUE(pipeMic->open());
        server->exportToEnvironment();
        tone = std::make_unique<test::PulseTonePlayer>(server->serverString(), u"nolk_test_a"_s, kPulseMicTone, 0.5f,
                                                       10, 40);
        ASSERT_TRUE(tone->start());
        systemTone = std::make_unique<test::PulseTonePlayer>(
            server->serverString(), QString::fromLatin1(kPulseSystemSink), kPulseSystemTone, 0.3f, 10, 40);
        ASSERT_TRUE(systemTone->start());
    }
    void TearDown() override
    {
        systemTone.reset();
        tone.reset();
        pipeMic.reset();
        server.reset();
    }

    std::unique_ptr<test::PulseTestServer> server;
    std::unique_ptr<test::PulsePipeMicrophone> pipeMic;
    std::unique_ptr<test::PulseTonePlayer> tone;
    std::unique_ptr<test::PulseTonePlayer> systemTone;
};

PulseMicEnvironment *const kPulseMicEnvironment = [] {
    auto *environment = new PulseMicEnvironment;
    ::testing::AddGlobalTestEnvironment(environment);
    return environment;
}();

std::vector<qint16> samplesOf(const QByteArray &pcm)
{
    std::vector<qint16> samples(size_t(pcm.size() / 2));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<qint16>(quint8(pcm[qsizetype(2 * i)]) | (quint8(pcm[qsizetype(2 * i + 1)]) << 8));
    return samples;
}

// The amplitude of one frequency over the samples (a single-bin DFT).
double toneAmplitude(const std::vector<qint16> &samples, size_t from, size_t count, double frequency)
{
    double re = 0;
    double im = 0;
    for (size_t i = from; i < from + count && i < samples.size(); ++i) {
        const double phase = 2.0 * std::numbers::pi * frequency * double(i) / 16000.0;
        re += samples[i] * std::cos(phase);
        im += samples[i] * std::sin(phase);
    }
    return 2.0 * std::sqrt(re * re + im * im) / double(count);
}

// The system-audio plug-in on the platform end, as the host loads it; and
// the sound server's client of Qt Multimedia connected, with a stream of the
// microphone that has delivered once, so that the probing microphone start
// of a case does not pay for the first connection.
void prepareDualCapture()
{
    static bool prepared = false;
    if (prepared)
        return;
    PluginRegistrar registrar(BinaryMessenger::platform());
    ASSERT_TRUE(registrar.loadPlugin(QCoreApplication::applicationDirPath() + u"/libnolk_system_audio.so"_s));
    std::shared_ptr<AudioRecorder> recorder = AudioRecorder::create();
    bool delivered = false;
    QObject::connect(recorder.get(), &AudioRecorder::pcmChunk, [&delivered](const QByteArray &) { delivered = true; });
    AudioRecordConfig config;
    config.device = InputDevice {QString::fromLatin1(kPulseMicSource), {}};
    const auto opened = test::waitFor(recorder->startStream(config));
    ASSERT_TRUE(opened && opened->isSuccess());
    ASSERT_TRUE(test::waitUntil([&delivered] { return delivered; }, 10s));
    EXPECT_TRUE(test::waitFor(recorder->stop()).has_value());
    EXPECT_TRUE(test::waitFor(recorder->dispose()));
    prepared = true;
}

// Frames of a recording with the time each came.
struct RecordedFrames {
    QByteArray pcm;
    std::vector<std::chrono::steady_clock::time_point> arrivals;
};

// The tones' amplitudes over the last five frames of sixteen or more: by then
// the canceller has let go of the unrelated system tone, and a microphone that
// a loaded machine opened a second late is heard (a late side is silence until
// its audio arrives). None when fewer frames came.
struct MeetingTones {
    double system = 0;
    double mic = 0;
    double other = 0;
};

std::optional<MeetingTones> lastFramesTones(const RecordedFrames &frames, double micTone, double otherTone)
{
    const std::vector<qint16> samples = samplesOf(frames.pcm);
    if (samples.size() < size_t(16 * 5120))
        return std::nullopt;
    const size_t count = 5 * 5120;
    const size_t from = samples.size() - count;
    return MeetingTones {toneAmplitude(samples, from, count, kPulseSystemTone),
                         toneAmplitude(samples, from, count, micTone), toneAmplitude(samples, from, count, otherTone)};
}

void collectFrames(AudioRecorderService &service, RecordedFrames &frames)
{
    service.setOnAudioFrame([&frames](const QString &base64, int) {
        const QByteArray frame = QByteArray::fromBase64(base64.toLatin1());
        EXPECT_EQ(frame.size(), 10240);
        frames.pcm.append(frame);
        frames.arrivals.push_back(std::chrono::steady_clock::now());
    });
}

// A meeting's recording (system audio asked for), as the record window starts
// it, on the first virtual microphone unless told another.
std::optional<bool> startMeetingRecording(AudioRecorderService &service, RecordedFrames &frames,
                                          const char *source = kPulseMicSource)
{
    collectFrames(service, frames);
    const InputDevice mic {QString::fromLatin1(source), {}};
    if (test::waitFor(service.setPreferredInputDevice(mic, true)) != true)
        return false;
    return test::waitFor(service.startStreamRecording(true), 30s);
}

TEST(AudioCapturePulseTest, ListsTheMicrophoneAndNeverAMonitor)
{
    std::shared_ptr<AudioRecorder> recorder = AudioRecorder::create();
    EXPECT_EQ(test::waitFor(recorder->hasPermission()), true);
    const auto listed = test::waitFor(recorder->listInputDevices());
    ASSERT_TRUE(listed && listed->isSuccess());
    QStringList ids;
    for (const InputDevice &device : listed->value())
        ids.append(device.id);
    EXPECT_TRUE(ids.contains(QString::fromLatin1(kPulseMicSource))) << ids.join(u' ').toStdString();
    for (const QString &id : ids)
        EXPECT_FALSE(id.endsWith(u".monitor"_s)) << id.toStdString();
}

TEST(AudioCapturePulseTest, TheRealRecorderDeliversFramesAt16kHzWithTheTone)
{
    AudioRecorderService service;
    QByteArray pcm;
    int frames = 0;
    int quietFrames = 0;
    service.setOnAudioFrame([&](const QString &base64, int volume) {
        const QByteArray frame = QByteArray::fromBase64(base64.toLatin1());
        EXPECT_EQ(frame.size(), 10240);
        ++frames;
        pcm.append(frame);
        quietFrames += volume == 0 ? 1 : 0;
    });
    ASSERT_EQ(
        test::waitFor(service.setPreferredInputDevice(InputDevice {QString::fromLatin1(kPulseMicSource), {}}, true)),
        true);
    ASSERT_EQ(test::waitFor(service.startStreamRecording()), true);
    EXPECT_EQ(service.resolvedInputDevice().value_or(InputDevice {}).id, QString::fromLatin1(kPulseMicSource));
    ASSERT_TRUE(test::waitUntil([&] { return frames >= 8; }, 20s)) << frames << " frames";
    EXPECT_EQ(test::waitFor(service.stopRecording()), kStoppedWithNothing);
    EXPECT_EQ(service.state(), AudioRecorderState::idle);
    EXPECT_EQ(service.emittedFrameCount(), frames);

    // The first frame may still hold the stream's start; the tone is measured after it.
    const std::vector<qint16> samples = samplesOf(pcm);
    const std::optional<size_t> loud = test::firstLoudSample(samples, 5120);
    ASSERT_TRUE(loud.has_value());
    const test::ToneMeasure tone = test::measureTone(samples, *loud, 16000, 16000);
    ::testing::Test::RecordProperty("tone_frequency_hz", std::to_string(tone.frequency));
    EXPECT_NEAR(tone.frequency, kPulseMicTone, kPulseMicTone * 0.02);
    EXPECT_GT(tone.amplitude, 8000);
    EXPECT_LT(quietFrames, frames);
}

TEST(AudioCapturePulseTest, AStrictlyPreferredDeviceThatIsNotThereFailsTheStart)
{
    AudioRecorderService service;
    ASSERT_EQ(test::waitFor(service.setPreferredInputDevice(InputDevice {u"unplugged_mic"_s, u"Unplugged"_s}, true)),
              true);
    EXPECT_EQ(test::waitFor(service.startStreamRecording()), false);
    EXPECT_EQ(service.lastStartFailure(), AudioRecorderStartFailure::noInputDevice);
    EXPECT_EQ(service.state(), AudioRecorderState::idle);
}

TEST(AudioCapturePulseTest, DualCaptureMixesTheComputersToneWithTheMicrophonesTone)
{
    prepareDualCapture();
    AudioRecorderService service;
    RecordedFrames frames;
    ASSERT_EQ(startMeetingRecording(service, frames), true);
    EXPECT_FALSE(service.isDesktopSystemAudioUnavailable());
    EXPECT_TRUE(service.desktopCaptureHealth().isComplete()) << service.desktopCaptureHealth().toString().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return frames.arrivals.size() >= 16; }, 30s)) << frames.arrivals.size();
    EXPECT_EQ(test::waitFor(service.stopRecording()), kStoppedWithNothing);

    const std::optional<MeetingTones> tones = lastFramesTones(frames, kPulseMicTone, 760.0);
    ASSERT_TRUE(tones.has_value());
    ::testing::Test::RecordProperty("system_tone_amplitude", std::to_string(tones->system));
    ::testing::Test::RecordProperty("mic_tone_amplitude", std::to_string(tones->mic));
    EXPECT_GT(tones->system, 2000.0);
    EXPECT_GT(tones->mic, 4000.0);
    EXPECT_LT(tones->other, std::min(tones->system, tones->mic) / 5.0);
}

TEST(AudioCapturePulseTest, SwitchingTheMicrophoneLeavesNoGapInTheFrames)
{
    prepareDualCapture();
    AudioRecorderService service;
    RecordedFrames frames;
    ASSERT_EQ(startMeetingRecording(service, frames), true);
    ASSERT_TRUE(test::waitUntil([&] { return frames.arrivals.size() >= 3; }, 20s));

    const auto switchedAt = std::chrono::steady_clock::now();
    const size_t before = frames.arrivals.size();
    ASSERT_EQ(test::waitFor(
                  service.setPreferredInputDevice(InputDevice {QString::fromLatin1(kPulseSecondMicSource), {}}, true)),
              true);
    EXPECT_EQ(service.resolvedInputDevice().value_or(InputDevice {}).id, QString::fromLatin1(kPulseSecondMicSource));
    ASSERT_TRUE(test::waitUntil([&] { return frames.arrivals.size() >= before + 4; }, 20s));
    const auto until = std::chrono::steady_clock::now();
    EXPECT_EQ(test::waitFor(service.stopRecording()), kStoppedWithNothing);

    // The system audio kept the frames coming through the switch: one every 320 ms, the
    // pacing making up for a late tick.
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(until - switchedAt);
    const auto during = qint64(std::count_if(frames.arrivals.begin(), frames.arrivals.end(),
                                             [&](auto at) { return at >= switchedAt && at <= until; }));
    ::testing::Test::RecordProperty("switch_span_ms", std::to_string(span.count()));
    EXPECT_GE(during, span / 320ms - 2) << during << " frames in " << span.count() << " ms";
    EXPECT_EQ(service.emittedFrameCount(), qint64(frames.arrivals.size()));
}

TEST(AudioCapturePulseTest, WithoutTheSystemAudioBackendTheMeetingRecordsTheMicrophoneAndSaysSo)
{
    prepareDualCapture();
    // Qt Multimedia keeps its connection; only the plug-in's probe finds no sound server now.
    std::shared_ptr<AudioRecorder> warmUp = AudioRecorder::create();
    ASSERT_TRUE(test::waitFor(warmUp->listInputDevices()).has_value());
    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", QFile::encodeName(u"unix:"_s + QDir::tempPath() + u"/nolk-no-sound-server/native"_s));
    AudioRecorderService service;
    RecordedFrames frames;
    const std::optional<bool> started = startMeetingRecording(service, frames);
    qputenv("PULSE_SERVER", server);
    ASSERT_EQ(started, true);
    EXPECT_TRUE(service.isDesktopSystemAudioUnavailable());
    const std::optional<DesktopCaptureGap> gap = service.desktopCaptureHealth().gap(DesktopCaptureTrack::systemAudio);
    ASSERT_TRUE(gap.has_value());
    EXPECT_EQ(gap->reason, DesktopCaptureGapReason::noBackend);
    ASSERT_TRUE(test::waitUntil([&] { return frames.arrivals.size() >= 5; }, 20s));
    EXPECT_EQ(test::waitFor(service.stopRecording()), kStoppedWithNothing);

    // Frame by frame after the first: a loaded sound server leaves gaps of silence in some frames,
    // so the microphone is heard in its loudest frame and the system tone in none.
    const std::vector<qint16> samples = samplesOf(frames.pcm);
    double mic = 0;
    double system = 0;
    for (size_t from = 5120; from + 5120 <= samples.size(); from += 5120) {
        mic = std::max(mic, toneAmplitude(samples, from, 5120, kPulseMicTone));
        system = std::max(system, toneAmplitude(samples, from, 5120, kPulseSystemTone));
    }
    EXPECT_GT(mic, 8000.0);
    EXPECT_LT(system, 300.0);
}

// The start probe takes the real recorder on a microphone whose stream hands
// over blocks of about 128 ms once it has two of them (about 256 ms of
// audio), and still refuses one that stops after its first block or never
// delivers.
TEST(AudioCapturePulseTest, TheStartProbeTakesAMicrophoneThatDeliversInBlocksAndRefusesOneThatStalls)
{
    prepareDualCapture();
    const struct {
        const char *name;
        std::optional<std::chrono::milliseconds> fed; // none: all along
        bool accepted;
        QString line;
    } cases[] = {
        {"fed all along", std::nullopt, true, u"microphone started: "_s},
        {"fed for 120 ms, then not at all", 120ms, false, u"data=yes)"_s},
        {"never fed", 0ms, false, u"(peak 0, data=no)"_s},
    };
    test::PulsePipeMicrophone &mic = *kPulseMicEnvironment->pipeMic;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<AudioRecorder> recorder = AudioRecorder::create();
        // The device's audio starts with its stream.
        QObject::connect(recorder.get(), &AudioRecorder::stateChanged, [&mic, &c](AudioRecordState state) {
            if (state == AudioRecordState::record)
                mic.startFeeding(c.fed);
        });
        QByteArray forwarded;
        int chunks = 0;
        test::ScopedLogCapture logs;
        const auto started = test::waitFor(tryStartMicrophoneStream(
                                               InputDevice {QString::fromLatin1(kPulsePipeMicSource), {}}, true,
                                               [&](const QByteArray &chunk) {
                                                   forwarded.append(chunk);
                                                   ++chunks;
                                               },
                                               {}, recorder),
                                           20s);
        mic.stopFeeding();
        ASSERT_TRUE(started.has_value());
        EXPECT_EQ(bool(started->subscription), c.accepted) << logs.lines().join(u'\n').toStdString();
        EXPECT_TRUE(logs.contains(c.accepted ? LogLevel::Info : LogLevel::Warning, u"DesktopMicCapture", c.line))
            << logs.lines().join(u'\n').toStdString();
        ::testing::Test::RecordProperty(std::string("probe_chunks_") + std::to_string(&c - cases), chunks);
        if (c.accepted) {
            EXPECT_LT(chunks, 4) << "taken at the second or third block, " << forwarded.size() << " bytes";
            const std::vector<qint16> samples = samplesOf(forwarded);
            EXPECT_GT(toneAmplitude(samples, 0, samples.size(), kPulsePipeMicTone), 10000.0);
        }
        EXPECT_TRUE(test::waitFor(recorder->stop()).has_value());
        EXPECT_TRUE(test::waitFor(recorder->dispose()));
        // The stream the probe stopped goes as the program's own loop lets it
        // go: these waits are nested in the one that stopped it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A meeting recorded as the record window records it, on that microphone:
// its tone is in the frames beside the computer's.
TEST(AudioCapturePulseTest, AMeetingOnAMicrophoneThatDeliversInBlocksRecordsItsTone)
{
    prepareDualCapture();
    test::PulsePipeMicrophone &mic = *kPulseMicEnvironment->pipeMic;
    mic.startFeeding();
    AudioRecorderService service;
    RecordedFrames frames;
    const std::optional<bool> started = startMeetingRecording(service, frames, kPulsePipeMicSource);
    ASSERT_EQ(started, true);
    EXPECT_EQ(service.resolvedInputDevice().value_or(InputDevice {}).id, QString::fromLatin1(kPulsePipeMicSource));
    ASSERT_TRUE(test::waitUntil([&] { return frames.arrivals.size() >= 16; }, 30s)) << frames.arrivals.size();
    EXPECT_EQ(test::waitFor(service.stopRecording()), kStoppedWithNothing);
    mic.stopFeeding();

    // The other microphones' tone is not heard.
    const std::optional<MeetingTones> tones = lastFramesTones(frames, kPulsePipeMicTone, kPulseMicTone);
    ASSERT_TRUE(tones.has_value());
    ::testing::Test::RecordProperty("pipe_mic_tone_amplitude", std::to_string(tones->mic));
    ::testing::Test::RecordProperty("system_tone_amplitude", std::to_string(tones->system));
    EXPECT_GT(tones->system, 2000.0);
    EXPECT_GT(tones->mic, 4000.0);
    EXPECT_LT(tones->other, 300.0);
}

// A meeting on the virtual microphone over a null sink's monitor, as the
// record window starts it: the probing start waits for its late first audio,
// and its tone is in the frames beside the computer's.
TEST(AudioCapturePulseTest, AMeetingOnAMicrophoneWhoseFirstAudioComesLateRecordsItsTone)
{
    prepareDualCapture();
    AudioRecorderService service;
    RecordedFrames frames;
    test::ScopedLogCapture logs;
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(startMeetingRecording(service, frames, kPulseLateMicSource), true);
    ::testing::Test::RecordProperty(
        "start_ms",
        std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count()));
    EXPECT_TRUE(service.desktopCaptureHealth().isComplete()) << service.desktopCaptureHealth().toString().toStdString();
    EXPECT_EQ(service.resolvedInputDevice().value_or(InputDevice {}).id, QString::fromLatin1(kPulseLateMicSource));
    EXPECT_TRUE(logs.contains(LogLevel::Info, u"DesktopMicCapture", u"microphone started: "))
        << logs.lines().join(u'\n').toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return frames.arrivals.size() >= 16; }, 30s)) << frames.arrivals.size();
    EXPECT_EQ(test::waitFor(service.stopRecording()), kStoppedWithNothing);

    const std::optional<MeetingTones> tones = lastFramesTones(frames, kPulseLateMicTone, kPulseMicTone);
    ASSERT_TRUE(tones.has_value());
    ::testing::Test::RecordProperty("late_mic_tone_amplitude", std::to_string(tones->mic));
    EXPECT_GT(tones->system, 2000.0);
    EXPECT_GT(tones->mic, 2000.0);
    EXPECT_LT(tones->other, 300.0);
}

} // namespace
} // namespace nolk
