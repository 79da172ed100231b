#pragma once

#include <QtCore/QStringView>

// The channels that App calls and the host serves, named once for both.
// Header-only: the host names them without linking anything for them.
namespace nolk {

inline constexpr QStringView kMainWindowChannel = u"com.tarvex.quillbox/main_window";
inline constexpr QStringView kDesktopPermissionsChannel = u"nolk.desktop/permissions";
inline constexpr QStringView kDesktopCameraChannel = u"nolk.desktop/camera";
inline constexpr QStringView kDesktopAnalyticsChannel = u"nolk.desktop/analytics";
inline constexpr QStringView kRecordingPowerEventsChannel = u"com.tarvex.quillbox/recording_power_events";
inline constexpr QStringView kMultiProcessChannel = u"com.tarvex.quillbox/multi_process";
inline constexpr QStringView kDesktopAudioInputChannel = u"nolk.desktop/audio_input";

} // namespace nolk
