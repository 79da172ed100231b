#include "app/services/media/app_media_module.h"

extern "C" const nolk::AppMediaModule *nolk_app_media_module()
{
    static constexpr nolk::AppMediaModule kAppMediaModule {
        .createAudioRecorder = &nolk::createQtAudioRecorder,
        .createChatPodcastPlayer = &nolk::createChatPodcastMediaPlayer,
        .createMeetingAudioFilePlayer = &nolk::createMeetingAudioMediaPlayer,
    };
    return &kAppMediaModule;
}
