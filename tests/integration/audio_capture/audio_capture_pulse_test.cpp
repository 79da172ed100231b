#include "app/services/media/audio_recorder.h"
#include "app/services/media/audio_recorder_service.h"
#include "tests/integration/system_audio/pulse_test_server.h"
#include "tests/integration/system_audio/system_audio_test_signal.h"
#include "tests/support/coro_wait.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

// A stop that ended and answered no file.
const std::optional<std::optional<QString>> kStoppedWithNothing {std::in_place};

constexpr auto kPulseMicSource = "nolk_test_mic";
constexpr double kPulseMicTone = 1000.0;

// One private sound server for the whole executable: the sound server client
// of Qt Multimedia connects once per process and keeps to that server. Its
// microphone is a plain source over the null sink's monitor, with a tone
// played into the sink.
class PulseMicEnvironment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        server = std::make_unique<test::PulseTestServer>();
        server->addModule(u"module-remap-source source_name="_s + QString::fromLatin1(kPulseMicSource)
                          + u" master=nolk_test_a.monitor"_s);
        ASSERT_TRUE(server->start()) << server->failure().toStdString();
        server->exportToEnvironment();
        tone = std::make_unique<test::PulseTonePlayer>(server->serverString(), u"nolk_test_a"_s, kPulseMicTone, 0.5f,
                                                       10, 40);
        ASSERT_TRUE(tone->start());
    }
    void TearDown() override
    {
        tone.reset();
        server.reset();
    }

    std::unique_ptr<test::PulseTestServer> server;
    std::unique_ptr<test::PulseTonePlayer> tone;
};

[[maybe_unused]] const ::testing::Environment *const kPulseMicEnvironment
    = ::testing::AddGlobalTestEnvironment(new PulseMicEnvironment);

std::vector<qint16> samplesOf(const QByteArray &pcm)
{
    std::vector<qint16> samples(size_t(pcm.size() / 2));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<qint16>(quint8(pcm[qsizetype(2 * i)]) | (quint8(pcm[qsizetype(2 * i + 1)]) << 8));
    return samples;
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

} // namespace
} // namespace nolk
