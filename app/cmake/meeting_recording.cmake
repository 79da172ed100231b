# live meeting recording: the guards of a running recording
target_sources(app_core PRIVATE
  services/meeting/recording/desktop_recording_power_guard.h
  services/meeting/recording/desktop_recording_power_guard.cpp
)
