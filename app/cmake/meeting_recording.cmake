# live meeting recording: the guards of a running recording and the sleep inhibitor it holds
target_sources(app_core PRIVATE
  services/meeting/recording/desktop_recording_power_guard.h
  services/meeting/recording/desktop_recording_power_guard.cpp
  services/meeting/recording/desktop_sleep_inhibitor.h
  services/meeting/recording/desktop_sleep_inhibitor.cpp
)
