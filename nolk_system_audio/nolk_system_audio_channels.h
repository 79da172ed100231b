#pragma once

#include <QtCore/QStringView>

// The system-audio plug-in's channel names. Header-only, so that the App's
// client names the same channels without linking the plug-in.
namespace nolk {

inline constexpr QStringView kSystemAudioChannel = u"com.tarvex.nolk_desktop/system_audio";
inline constexpr QStringView kSystemAudioStreamChannel = u"com.tarvex.nolk_desktop/system_audio_stream";
inline constexpr QStringView kSystemAudioStatusChannel = u"com.tarvex.nolk_desktop/system_audio_status";

} // namespace nolk
