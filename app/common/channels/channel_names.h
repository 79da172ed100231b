#pragma once

#include <QtCore/QStringView>

// Every channel's name, written once: the channels that App calls and the
// host serves, and those between the engines of App. Header-only: the host
// names them without linking anything for them.
namespace nolk {

inline constexpr QStringView kMainWindowChannel = u"com.tarvex.quillbox/main_window";
inline constexpr QStringView kDesktopPermissionsChannel = u"nolk.desktop/permissions";
inline constexpr QStringView kDesktopCameraChannel = u"nolk.desktop/camera";
inline constexpr QStringView kDesktopAnalyticsChannel = u"nolk.desktop/analytics";
inline constexpr QStringView kRecordingPowerEventsChannel = u"com.tarvex.quillbox/recording_power_events";
inline constexpr QStringView kMultiProcessChannel = u"com.tarvex.quillbox/multi_process";
inline constexpr QStringView kDesktopAudioInputChannel = u"nolk.desktop/audio_input";
inline constexpr QStringView kDesktopMeetingDetectionChannel = u"nolk.desktop/meeting_detection";
inline constexpr QStringView kDesktopSystemProxyChannel = u"nolk.desktop/system_proxy";
inline constexpr QStringView kDesktopCalendarChannel = u"nolk.desktop/calendar";
inline constexpr QStringView kDesktopProtocolChannel = u"nolk.desktop/protocol";
inline constexpr QStringView kNativePushMethodChannel = u"com.tarvex.quillbox/macos_native_push";
inline constexpr QStringView kPushNotificationEventChannel = u"com.tarvex.quillbox/push_notification_event";
// The secondary windows' roles, which the host applies to their windows.
inline constexpr QStringView kMeetingWindowRoleChannel = u"com.tarvex.quillbox/meeting_window_role";
inline constexpr QStringView kMeetingSyncPromptWindowChannel = u"com.tarvex.quillbox/meeting_sync_prompt_window";
// The real-time audio engine of face-to-face translation; no native side answers them here.
inline constexpr QStringView kDingRtcBridgeChannel = u"ding_rtc_bridge";
inline constexpr QStringView kDingRtcBridgeEventsChannel = u"ding_rtc_bridge_events";

// Between the engines, over the window layer.
inline constexpr QStringView kMeetingWindowChannel = u"nolk/meeting_window";
inline constexpr QStringView kAuthSessionChannel = u"nolk/auth_session";
inline constexpr QStringView kMeetingSyncPromptActionChannel = u"nolk_meeting_sync_prompt_action";

} // namespace nolk
