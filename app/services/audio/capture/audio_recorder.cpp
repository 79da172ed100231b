/*
 * Decides which recorder implementation the audio services get and keeps recorders alive through
 * their last operations. create() asks the test factory first, then the media module, and
 * otherwise returns a stand-by recorder that answers each call with a refusal or nothing, so
 * callers need no null check for a missing library.
 */
#include "app/services/audio/capture/audio_recorder.h"

#include "app/services/audio/app_audio_module.h"
#include "runtime/modules/module_loader.h"
#include "runtime/testing/test_hooks.h"

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

AudioRecorder::Factory &audioRecorderFactory()
{
    // Allocated once and never deleted, so it stays usable whatever the order of static
    // destruction at exit.
    static auto *const factory = new AudioRecorder::Factory;
    return *factory;
}

// Without the media library: no device, and every start fails saying why.
class UnavailableAudioRecorder final : public AudioRecorder {
public:
    QCoro::Task<bool> hasPermission() override { co_return false; }
    QCoro::Task<Result<QList<InputDevice>, QString>> listInputDevices() override
    {
        co_return Result<QList<InputDevice>, QString>::failure(kAppAudioUnavailable.toString());
    }
    QCoro::Task<Result<void, QString>> startStream(AudioRecordConfig) override
    {
        co_return Result<void, QString>::failure(kAppAudioUnavailable.toString());
    }
    QCoro::Task<> pause() override { co_return; }
    QCoro::Task<std::optional<QString>> stop() override { co_return std::nullopt; }
    bool isRecording() const override { return false; }
    QCoro::Task<> dispose() override { co_return; }
};

} // namespace

std::shared_ptr<AudioRecorder> AudioRecorder::create()
{
    if (const Factory &factory = audioRecorderFactory())
        return factory();
    if (const AppAudioModule *audio = onDemandModule<AppAudioModule>())
        return audio->createAudioRecorder();
    return std::make_shared<UnavailableAudioRecorder>();
}

void AudioRecorder::setFactoryForTesting(Factory factory)
{
    audioRecorderFactory() = std::move(factory);
    static bool pending = false;
    TestHooks::onResetOnce(pending, [] { audioRecorderFactory() = {}; });
}

// The by-value parameter lives in this coroutine's frame until stop() has answered. Awaiting
// recorder->stop() directly would hold no reference, and a caller that gave up after a time-out
// could destroy the recorder in mid-operation.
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
