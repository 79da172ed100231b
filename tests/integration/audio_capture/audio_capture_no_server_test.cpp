/*
 * Runs the recorder service, then the bare recorder, against a sound server address that nobody
 * serves, and checks that both report failure through their results. A global environment sets
 * that address before the first test, so nothing may use audio earlier in the process.
 */
#include "app/services/audio/capture/audio_recorder.h"
#include "app/services/audio/capture/audio_recorder_service.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

// A stop that ended and answered no file.
const std::optional<std::optional<QString>> kStoppedWithNothing {std::in_place};

// No sound server answers in this process: the sound server client of Qt
// Multimedia connects once, at its first use, to a socket nobody serves.
class NoSoundServerEnvironment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The client takes PULSE_SERVER over its default server, so a machine with working sound
        // gives the same result.
        qputenv("PULSE_SERVER", QFile::encodeName(u"unix:"_s + QDir::tempPath() + u"/nolk-no-sound-server/native"_s));
    }
};

// Registered during static initialization, ahead of the test run; googletest owns and deletes the
// object.
[[maybe_unused]] const ::testing::Environment *const kNoSoundServerEnvironment
    = ::testing::AddGlobalTestEnvironment(new NoSoundServerEnvironment);

TEST(AudioCaptureNoServerTest, TheStartFailsAsAMissingMicrophonePermissionAndNeverHangs)
{
    // A wait that runs out gives an empty optional, which equals neither false nor
    // kStoppedWithNothing, so a hang fails these checks too.
    AudioRecorderService service;
    EXPECT_EQ(test::waitFor(service.startStreamRecording(), 10s), false);
    EXPECT_EQ(service.lastStartFailure(), AudioRecorderStartFailure::permissionDenied);
    EXPECT_EQ(service.state(), AudioRecorderState::idle);
    EXPECT_EQ(test::waitFor(service.stopRecording(), 10s), kStoppedWithNothing);
}

TEST(AudioCaptureNoServerTest, TheRecorderListsNothingAndItsStreamFailsAsAValue)
{
    // Finding no devices counts as a successful, empty list, while starting a stream without one
    // gives an error value.
    std::shared_ptr<AudioRecorder> recorder = AudioRecorder::create();
    EXPECT_EQ(test::waitFor(recorder->hasPermission(), 10s), false);
    const auto listed = test::waitFor(recorder->listInputDevices(), 10s);
    ASSERT_TRUE(listed && listed->isSuccess());
    EXPECT_TRUE(listed->value().isEmpty());
    const auto started = test::waitFor(recorder->startStream(AudioRecordConfig {}), 10s);
    ASSERT_TRUE(started.has_value());
    EXPECT_FALSE(started->isSuccess());
    EXPECT_EQ(started->error(), u"no audio input device"_s);
    EXPECT_FALSE(recorder->isRecording());
}

} // namespace
} // namespace nolk
