# voice: the read-aloud speech and voice-input sockets, streamed PCM
# playback, the stream player of read-aloud text, the read-aloud service and
# the settings' voice previews
target_sources(app_core PRIVATE
  services/audio/playback/voice_ws_frames.cpp
  services/audio/playback/voice_ws_frames.h
  services/audio/playback/common_tts_ws_client.cpp
  services/audio/playback/common_tts_ws_client.h
  services/audio/audio_serial_queue.h
  services/audio/app_audio_module.h
  services/audio/playback/pcm_playback_engine.h
  services/audio/playback/pcm_stream_player.cpp
  services/audio/playback/pcm_stream_player.h
  services/audio/playback/general_tts_playback_bridge.cpp
  services/audio/playback/general_tts_playback_bridge.h
  services/audio/playback/tts_stream_player.cpp
  services/audio/playback/tts_stream_player.h
  services/audio/playback/chat_tts_service.cpp
  services/audio/playback/chat_tts_service.h
  services/audio/playback/local_wav_preview_player.cpp
  services/audio/playback/local_wav_preview_player.h
  services/audio/playback/settings_preview_audio.cpp
  services/audio/playback/settings_preview_audio.h
  services/chat/asr_ws_client.cpp
  services/chat/asr_ws_client.h
)
# the playback engine (a QAudioSink per utterance) and the preview's file
# player over Qt Multimedia, in the media library
target_sources(app_media PRIVATE
  services/audio/app_audio_module.cpp
  services/media/qt_pcm_playback_engine.cpp
  services/media/qt_preview_audio_file_player.cpp
)
