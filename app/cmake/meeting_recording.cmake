# live meeting recording: the guards of a running recording and the sleep inhibitor it holds
target_sources(app_core PRIVATE
  services/meeting/recording/desktop_recording_power_guard.h
  services/meeting/recording/desktop_recording_power_guard.cpp
  services/meeting/recording/desktop_sleep_inhibitor.h
  services/meeting/recording/desktop_sleep_inhibitor.cpp
)
# the meeting WebSocket session: its client, the wire messages and the start-time text they carry
target_sources(app_core PRIVATE
  services/meeting/meeting_ws_messages.h
  services/meeting/meeting_ws_messages.cpp
  services/meeting/meeting_ws_client.h
  services/meeting/meeting_ws_client.cpp
  utils/format_segment_start_time.h
  utils/format_segment_start_time.cpp
)
