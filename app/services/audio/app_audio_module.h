#pragma once

#include "runtime/modules/module_abi.h"

#include <QtCore/QStringView>

#include <memory>

namespace nolk {

class PcmPlaybackEngine;
class PreviewAudioFilePlayer;

// The streamed PCM playback engine and the preview's file player over Qt
// Multimedia, in libapp_media.so beside the recorder and the players; the
// audio services reach them only through this table.
struct AppAudioModule {
    static constexpr const char *kFileName = "libapp_media.so";
    static constexpr const char *kEntryName = "nolk_app_audio_module";
    static constexpr quint32 kAbiVersion = 1;

    ModuleAbi abi;

    std::unique_ptr<PcmPlaybackEngine> (*createPcmPlaybackEngine)();
    std::unique_ptr<PreviewAudioFilePlayer> (*createPreviewAudioFilePlayer)();
};

// What a player without the library answers.
inline constexpr QStringView kAppAudioUnavailable = u"audio is unavailable: libapp_media.so could not be loaded";

// Defined in libapp_media.so.
std::unique_ptr<PcmPlaybackEngine> createQtPcmPlaybackEngine();
std::unique_ptr<PreviewAudioFilePlayer> createQtPreviewAudioFilePlayer();

} // namespace nolk

extern "C" const nolk::AppAudioModule *nolk_app_audio_module();
