/*
 * Decides which recorder callers get, and wraps stopping and disposing in coroutines that hold the
 * recorder. A factory set for testing takes precedence; while it is empty, create returns the Qt
 * recorder.
 */
#include "app/services/media/audio_recorder.h"

#include "app/services/media/qt_audio_recorder.h"
#include "runtime/testing/test_hooks.h"

namespace nolk {

namespace {

AudioRecorder::Factory &audioRecorderFactory()
{
    static auto *const factory = new AudioRecorder::Factory;
    return *factory;
}

} // namespace

std::shared_ptr<AudioRecorder> AudioRecorder::create()
{
    if (const Factory &factory = audioRecorderFactory())
        return factory();
    return createQtAudioRecorder();
}

void AudioRecorder::setFactoryForTesting(Factory factory)
{
    audioRecorderFactory() = std::move(factory);
    static bool pending = false;
    // The reset empties the factory, which brings the Qt recorder back.
    TestHooks::onResetOnce(pending, [] { audioRecorderFactory() = {}; });
}

// The shared pointer is taken by value, so the coroutine's frame keeps the recorder alive until
// stop has finished, even if the caller lets go of it.
QCoro::Task<std::optional<QString>> audioRecorderStopHeld(std::shared_ptr<AudioRecorder> recorder)
{
    QCoro::Task<std::optional<QString>> stopping = recorder->stop();
    co_return co_await std::move(stopping);
}

QCoro::Task<> audioRecorderDisposeHeld(std::shared_ptr<AudioRecorder> recorder)
{
    QCoro::Task<> disposing = recorder->dispose();
    co_await std::move(disposing);
}

} // namespace nolk
