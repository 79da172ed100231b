#pragma once

#include "runtime/modules/module_abi.h"

#include <QtCore/QStringView>

#include <memory>

namespace nolk {

class ChatPodcastAudioPlayer;
class MeetingAudioFilePlayer;

// The podcast and recorded-audio players over Qt Multimedia, in libapp_media.so:
// app_core reaches them only through this table (onDemandModule<AppMediaModule>()).
struct AppMediaModule {
    static constexpr const char *kFileName = "libapp_media.so";
    static constexpr const char *kEntryName = "nolk_app_media_module";
    static constexpr quint32 kAbiVersion = 2;

    ModuleAbi abi;

    std::unique_ptr<ChatPodcastAudioPlayer> (*createChatPodcastPlayer)();
    std::unique_ptr<MeetingAudioFilePlayer> (*createMeetingAudioFilePlayer)();
};

// What a player without the library answers.
inline constexpr QStringView kAppMediaUnavailable = u"audio is unavailable: libapp_media.so could not be loaded";

// Defined in libapp_media.so.
std::unique_ptr<ChatPodcastAudioPlayer> createChatPodcastMediaPlayer();
std::unique_ptr<MeetingAudioFilePlayer> createMeetingAudioMediaPlayer();

} // namespace nolk

extern "C" const nolk::AppMediaModule *nolk_app_media_module();
