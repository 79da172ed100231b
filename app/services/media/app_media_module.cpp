/*
 * Exports the table of function pointers through which this library's audio player factories are
 * reached.
 */
#include "app/services/media/app_media_module.h"

extern "C" const nolk::AppMediaModule *nolk_app_media_module()
{
    // Static storage keeps the returned address valid after the call.
    static constexpr nolk::AppMediaModule kAppMediaModule {
        .abi = nolk::moduleAbiOf<nolk::AppMediaModule>(),
        .createChatPodcastPlayer = &nolk::createChatPodcastMediaPlayer,
        .createMeetingAudioFilePlayer = &nolk::createMeetingAudioMediaPlayer,
    };
    return &kAppMediaModule;
}
