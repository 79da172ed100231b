# audio capture: the recorder service and its frames, the recorder interface,
# input-device selection, monitor and the host's default input, the probing
# microphone start, the desktop dual capture with the system-audio plug-in's
# client, and the WAV helpers
target_sources(app_core PRIVATE
  services/audio/capture/audio_recorder.cpp
  services/audio/capture/audio_recorder.h
  services/audio/capture/audio_recorder_service.cpp
  services/audio/capture/audio_recorder_service.h
  services/audio/capture/audio_recording_handoff_guard.cpp
  services/audio/capture/audio_recording_handoff_guard.h
  services/audio/capture/audio_input_device_selection.cpp
  services/audio/capture/audio_input_device_selection.h
  services/audio/capture/audio_input_device_monitor.cpp
  services/audio/capture/audio_input_device_monitor.h
  services/audio/capture/desktop_audio_input_bridge.cpp
  services/audio/capture/desktop_audio_input_bridge.h
  services/audio/pcm_frame_buffer.cpp
  services/audio/pcm_frame_buffer.h
  services/audio/capture/desktop_audio_recorder.cpp
  services/audio/capture/desktop_audio_recorder.h
  services/audio/capture/desktop_mic_capture.cpp
  services/audio/capture/desktop_mic_capture.h
  services/audio/capture/macos_audio_recorder.cpp
  services/audio/capture/macos_audio_recorder.h
  services/audio/capture/nolk_system_audio_capture.cpp
  services/audio/capture/nolk_system_audio_capture.h
  services/audio/pcm_wav_helpers.cpp
  services/audio/pcm_wav_helpers.h
  services/audio/voice_recording_wav_file.h
  services/audio/voice_recording_wav_file.cpp
  utils/stale_temp_entries.h
  utils/stale_temp_entries.cpp
)
# the microphone over Qt Multimedia, in the media library
target_sources(app_media PRIVATE services/audio/capture/qt_audio_recorder.cpp)
target_link_libraries(app_media PRIVATE nolk_pcm_converter)

# the dual stream mixer and the echo canceller: a target of their own, so
# that the benchmark builds them without the rest of the library
find_package(Qt6 REQUIRED COMPONENTS Concurrent)
nolk_add_library(app_dual_pcm_mixer STATIC LAYER CORE SOURCES
  services/audio/capture/dual_pcm_stream_mixer.cpp
  services/audio/capture/dual_pcm_stream_mixer.h
  services/audio/capture/reference_echo_canceller.cpp
  services/audio/capture/reference_echo_canceller.h
)
set_target_properties(app_dual_pcm_mixer PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC ON)
target_link_libraries(app_dual_pcm_mixer PUBLIC runtime Qt6::Core Qt6::Concurrent)
target_link_libraries(app_core PRIVATE app_dual_pcm_mixer)
