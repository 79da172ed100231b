/*
 * Fills one constexpr table with the ABI stamp and the three Qt factories; its static storage
 * keeps the returned pointer valid between calls.
 */
#include "app/services/audio/app_audio_module.h"

extern "C" const nolk::AppAudioModule *nolk_app_audio_module()
{
    static constexpr nolk::AppAudioModule kAppAudioModule {
        .abi = nolk::moduleAbiOf<nolk::AppAudioModule>(),
        .createAudioRecorder = &nolk::createQtAudioRecorder,
        .createPcmPlaybackEngine = &nolk::createQtPcmPlaybackEngine,
        .createPreviewAudioFilePlayer = &nolk::createQtPreviewAudioFilePlayer,
    };
    return &kAppAudioModule;
}
