# voiceprint: the voice profile and enrolment endpoints of the settings
# extras client with the voice profile's holder, the panel in which the user
# reads a sentence aloud to record a voiceprint (its waveform and level
# functions are listed with the chat composer), and the settings recording view
target_sources(app_core PRIVATE
  services/voiceprint/voiceprint_enrolment.h
  services/voiceprint/voiceprint_enrolment.cpp
  services/settings/settings_extras_voice.cpp
  providers/settings/voice_settings_notifier.cpp
)
target_sources(App PRIVATE
  widgets/business/nolk_voiceprint_capture_panel.h
  widgets/business/nolk_voiceprint_capture_panel.cpp
  widgets/business/voiceprint_take.h
  widgets/business/voiceprint_take.cpp
  pages/settings/sound/voiceprint_recording_view.h
  pages/settings/sound/voiceprint_recording_view.cpp
)
