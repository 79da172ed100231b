# voiceprint: the panel in which the user reads a sentence aloud to record a
# voiceprint (its waveform and level functions are listed with the chat composer)
target_sources(App PRIVATE
  widgets/business/nolk_voiceprint_capture_panel.h
  widgets/business/nolk_voiceprint_capture_panel.cpp
)
