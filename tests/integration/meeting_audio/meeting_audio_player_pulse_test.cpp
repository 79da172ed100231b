/*
 * Plays a generated tone through the real media player into a test PulseAudio server and listens
 * at the sink's monitor to what came out. The server is started and exported to the environment
 * before the player is made, and the recorder is attached before anything is loaded. The
 * controller's phases and duration are checked while the tone plays, and the recorded samples are
 * then measured for pitch and loudness. A player that reports playing but stays silent therefore
 * still fails.
 */
#include "app/services/audio/pcm_wav_helpers.h"
#include "app/services/meeting/recordings/meeting_audio_media_player.h"
#include "app/services/meeting/recordings/meeting_audio_player_controller.h"
#include "tests/integration/meeting_audio/meeting_audio_pulse_sink.h"
#include "tests/integration/system_audio/pulse_monitor_recorder.h"
#include "tests/integration/system_audio/pulse_test_server.h"
#include "tests/integration/system_audio/system_audio_test_signal.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

constexpr int kMeetingPulseRate = 16000;

// A 16 kHz mono WAV of a sine tone.
QString writeToneWav(double frequency, int milliseconds)
{
    // The product is formed in int before the division: 1500 ms gives 24,000,000 / 1000 = 24,000
    // samples. Lengths must stay below about 134 s for it to fit.
    const int count = kMeetingPulseRate * milliseconds / 1000;
    QByteArray pcm(count * 2, '\0');
    for (int i = 0; i < count; ++i) {
        // Half of full scale, so the peak is about 16,384 and the rounded value fits a qint16.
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
    // The file is flushed and closed as `file` leaves scope, before the caller can hand the path
    // to the player.
    return file.fileName();
}

TEST(MeetingAudioPlayerPulseTest, TheRealPlayerPlaysALocalWavIntoTheSink)
{
    PulseTestServer server({kMeetingAudioPulseSink.toString()});
    ASSERT_TRUE(server.start()) << server.failure().toStdString();
    server.exportToEnvironment();
    const QString wav = writeToneWav(440, 1500);
    PulseMonitorRecorder recorder(server.serverString(), kMeetingAudioPulseSink + u".monitor"_s, kMeetingPulseRate);

    MeetingAudioPlayerController controller(std::make_unique<MeetingAudioMediaPlayer>());
    ASSERT_TRUE(test::waitFor(controller.load(QUrl::fromLocalFile(wav).toString(), false), 20s));
    // Loading with false leaves the player paused, so the play below is what starts the sound.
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
    // Half a second is 8,000 samples, which fits within the 24,000 of the tone when counted from
    // the first loud one.
    const ToneMeasure tone = measureTone(heard, *start, kMeetingPulseRate / 2, kMeetingPulseRate);
    EXPECT_NEAR(tone.frequency, 440, 10);
    // The tone was written at 0.5 of full scale; 0.3 leaves room for loss on the way but rules out
    // near silence.
    EXPECT_GT(tone.amplitude, 0.3 * 32767);
    controller.dispose();
}

} // namespace
} // namespace nolk::test

// Qt Multimedia's sound-server client keeps a few allocations for the life of
// the process; this executable alone plays through it.
extern "C" const char *__lsan_default_suppressions()
{
    // LeakSanitizer finds this hook by its unmangled name, hence the C linkage. Each line of the
    // string is one suppression, matched against the frames of a leak's stack.
    return "leak:libpulse.so\n";
}
