# live meeting recording: the audio of realtime gaps on disk and its backfill upload
target_sources(app_core PRIVATE
  services/meeting/offline/offline_audio_backfill_store.h
  services/meeting/offline/offline_audio_backfill_store.cpp
  services/meeting/offline/offline_audio_capture_buffer.h
  services/meeting/offline/offline_audio_capture_buffer.cpp
  services/meeting/offline/offline_audio_backfill_service.h
  services/meeting/offline/offline_audio_backfill_service.cpp
)
