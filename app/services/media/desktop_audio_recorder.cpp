/*
 * Hands out recorders from a replaceable factory; while none is set, create() returns a null
 * pointer, which callers must check for.
 */
#include "app/services/media/desktop_audio_recorder.h"

#include "runtime/testing/test_hooks.h"

namespace nolk {

namespace {

DesktopAudioRecorder::Factory &desktopAudioRecorderFactory()
{
    static auto *const factory = new DesktopAudioRecorder::Factory;
    return *factory;
}

} // namespace

std::shared_ptr<DesktopAudioRecorder> DesktopAudioRecorder::create()
{
    if (const Factory &factory = desktopAudioRecorderFactory())
        return factory();
    return nullptr;
}

void DesktopAudioRecorder::setFactoryForTesting(Factory factory)
{
    desktopAudioRecorderFactory() = std::move(factory);
    static bool pending = false;
    // A test reset empties the factory again, so a test's recorder does not carry over.
    TestHooks::onResetOnce(pending, [] { desktopAudioRecorderFactory() = {}; });
}

} // namespace nolk
