#include "app/services/audio/pcm_wav_helpers.h"
#include "app/services/meeting/recordings/meeting_audio_media_player.h"
#include "app/services/meeting/recordings/meeting_audio_player_controller.h"
#include "tests/integration/system_audio/pulse_test_server.h"
#include "tests/integration/system_audio/system_audio_test_signal.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QtEndian>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

constexpr int kMeetingPulseRate = 16000;

// A 16 kHz mono WAV of a sine tone.
QString writeToneWav(double frequency, int milliseconds)
{
    const int count = kMeetingPulseRate * milliseconds / 1000;
    QByteArray pcm(count * 2, '\0');
    for (int i = 0; i < count; ++i) {
        const auto value
            = qint16(std::lround(0.5 * 32767 * std::sin(2 * std::numbers::pi * frequency * i / kMeetingPulseRate)));
        qToLittleEndian(value, pcm.data() + 2 * i);
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + u"/tone"_s;
    QDir().mkpath(folder);
    QFile file(folder + u"/tone.wav"_s);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(pcmWavHeader(quint32(pcm.size()), kMeetingPulseRate) + pcm);
    return file.fileName();
}

// Records a source of the private server as 16 kHz mono on a thread of its own.
class PulseMonitorRecorder final {
public:
    PulseMonitorRecorder(QString server, QString source)
        : m_server(std::move(server).toStdString())
        , m_source(std::move(source).toStdString())
    {
        m_thread = std::thread([this] { record(); });
    }
    ~PulseMonitorRecorder()
    {
        m_stop = true;
        m_thread.join();
    }
    std::vector<qint16> samples() const
    {
        const std::lock_guard lock(m_mutex);
        return m_samples;
    }
    bool failed() const { return m_failed; }

private:
    void record()
    {
        const pa_sample_spec spec {PA_SAMPLE_S16LE, kMeetingPulseRate, 1};
        pa_buffer_attr attr {};
        attr.maxlength = uint32_t(-1);
        attr.fragsize = kMeetingPulseRate / 50 * 2;
        int error = 0;
        pa_simple *stream = pa_simple_new(m_server.c_str(), "nolk-meeting-audio-test", PA_STREAM_RECORD,
                                          m_source.c_str(), "monitor", &spec, nullptr, &attr, &error);
        if (!stream) {
            m_failed = true;
            return;
        }
        std::vector<qint16> chunk(kMeetingPulseRate / 50);
        while (!m_stop) {
            if (pa_simple_read(stream, chunk.data(), chunk.size() * 2, &error) < 0) {
                m_failed = true;
                break;
            }
            const std::lock_guard lock(m_mutex);
            m_samples.insert(m_samples.end(), chunk.begin(), chunk.end());
        }
        pa_simple_free(stream);
    }

    std::string m_server;
    std::string m_source;
    std::thread m_thread;
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_failed {false};
    mutable std::mutex m_mutex;
    std::vector<qint16> m_samples;
};

TEST(MeetingAudioPlayerPulseTest, TheRealPlayerPlaysALocalWavIntoTheSink)
{
    PulseTestServer server({u"nolk_meeting_sink"_s});
    ASSERT_TRUE(server.start()) << server.failure().toStdString();
    server.exportToEnvironment();
    const QString wav = writeToneWav(440, 1500);
    PulseMonitorRecorder recorder(server.serverString(), u"nolk_meeting_sink.monitor"_s);

    MeetingAudioPlayerController controller(std::make_unique<MeetingAudioMediaPlayer>());
    ASSERT_TRUE(test::waitFor(controller.load(QUrl::fromLocalFile(wav).toString(), false), 20s));
    ASSERT_EQ(controller.value().phase, MeetingAudioPhase::paused);
    EXPECT_NEAR(double(controller.value().duration.count()), 1500, 50);
    ASSERT_TRUE(test::waitFor(controller.play()));
    EXPECT_EQ(controller.value().phase, MeetingAudioPhase::playing);
    // The end of the file rewinds the player and says completed.
    ASSERT_TRUE(waitUntil([&] { return controller.value().phase == MeetingAudioPhase::completed; }, 30s))
        << "phase " << int(controller.value().phase);
    EXPECT_EQ(controller.value().position, 0ms);
    ASSERT_FALSE(recorder.failed());

    const std::vector<qint16> heard = recorder.samples();
    const std::optional<size_t> start = firstLoudSample(heard);
    ASSERT_TRUE(start) << "the sink received no sound (" << heard.size() << " samples)";
    const ToneMeasure tone = measureTone(heard, *start, kMeetingPulseRate / 2, kMeetingPulseRate);
    EXPECT_NEAR(tone.frequency, 440, 10);
    EXPECT_GT(tone.amplitude, 0.3 * 32767);
    controller.dispose();
}

} // namespace
} // namespace nolk::test

// Qt Multimedia's sound-server client keeps a few allocations for the life of
// the process; this executable alone plays through it.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libpulse.so\n";
}
