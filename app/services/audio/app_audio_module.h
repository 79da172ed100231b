#pragma once

#include "runtime/modules/module_abi.h"

#include <QtCore/QStringView>

#include <memory>

namespace nolk {

class AudioRecorder;
class PcmPlaybackEngine;
class PreviewAudioFilePlayer;

// The microphone, the streamed PCM playback engine and the preview's file
// player over Qt Multimedia, in libapp_media.so beside the media players; the
// audio services reach them only through this table.
struct AppAudioModule {
    static constexpr const char *kFileName = "libapp_media.so";
    static constexpr const char *kEntryName = "nolk_app_audio_module";
    static constexpr quint32 kAbiVersion = 2;

    ModuleAbi abi;

    std::shared_ptr<AudioRecorder> (*createAudioRecorder)();
    std::unique_ptr<PcmPlaybackEngine> (*createPcmPlaybackEngine)();
    std::unique_ptr<PreviewAudioFilePlayer> (*createPreviewAudioFilePlayer)();
};

// What a recorder or player without the library answers.
inline constexpr QStringView kAppAudioUnavailable = u"audio is unavailable: libapp_media.so could not be loaded";

// Defined in libapp_media.so.
std::shared_ptr<AudioRecorder> createQtAudioRecorder();
std::unique_ptr<PcmPlaybackEngine> createQtPcmPlaybackEngine();
std::unique_ptr<PreviewAudioFilePlayer> createQtPreviewAudioFilePlayer();

} // namespace nolk

extern "C" const nolk::AppAudioModule *nolk_app_audio_module();
