# audio capture: the recorder service and its frames, the recorder interface,
# input-device selection, monitor and the host's default input, the probing
# microphone start and the WAV helpers
target_sources(app_core PRIVATE
  services/media/audio_recorder.cpp
  services/media/audio_recorder.h
  services/media/audio_recorder_service.cpp
  services/media/audio_recorder_service.h
  services/media/audio_recording_handoff_guard.cpp
  services/media/audio_recording_handoff_guard.h
  services/media/audio_input_device_selection.cpp
  services/media/audio_input_device_selection.h
  services/media/audio_input_device_monitor.cpp
  services/media/audio_input_device_monitor.h
  services/media/desktop_audio_input_bridge.cpp
  services/media/desktop_audio_input_bridge.h
  services/media/pcm_frame_buffer.cpp
  services/media/pcm_frame_buffer.h
  services/media/desktop_audio_recorder.cpp
  services/media/desktop_audio_recorder.h
  services/media/desktop_mic_capture.cpp
  services/media/desktop_mic_capture.h
  services/audio/pcm_wav_helpers.cpp
  services/audio/pcm_wav_helpers.h
)
# the microphone over Qt Multimedia: a target of its own, so that only the
# recorder's source compiles against the module
find_package(Qt6 6.4 REQUIRED COMPONENTS Multimedia)
nolk_add_library(app_audio_capture STATIC LAYER CORE SOURCES
  services/media/qt_audio_recorder.cpp
  services/media/qt_audio_recorder.h
)
target_link_libraries(app_audio_capture PRIVATE Qt6::Multimedia runtime nolk_pcm_converter)
target_link_libraries(app_core PRIVATE app_audio_capture)
