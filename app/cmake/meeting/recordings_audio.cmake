# recorded-audio playback with raw PCM prepared as WAV, and the audio import:
# its tasks, their store, the duplicate lock and the upload controller
target_sources(app_core PRIVATE
  services/meeting/recordings/meeting_audio_pcm.h
  services/meeting/recordings/meeting_audio_pcm.cpp
  services/meeting/recordings/meeting_audio_player_controller.h
  services/meeting/recordings/meeting_audio_player_controller.cpp
)
# the file player over Qt Multimedia, in the media library beside the podcast player
target_sources(app_media PRIVATE
  services/meeting/recordings/meeting_audio_media_player.h
  services/meeting/recordings/meeting_audio_media_player.cpp
)
target_sources(app_core PRIVATE
  services/meeting/recordings/meeting_audio_upload_task.h
  services/meeting/recordings/meeting_audio_upload_task.cpp
)
# the private cloud's client: capacity, group detail and the recording's allocation
target_sources(app_core PRIVATE
  services/settings/cloud_storage_models.h
  services/settings/cloud_storage_models.cpp
  services/settings/cloud_storage_repository.h
  services/settings/cloud_storage_repository.cpp
  providers/settings/cloud_storage_providers.h
  providers/settings/cloud_storage_providers.cpp
)
target_sources(app_core PRIVATE
  services/meeting/recordings/meeting_audio_upload_controller.h
  services/meeting/recordings/meeting_audio_upload_controller.cpp
  # one controller per signed-in session
  providers/meeting/meeting_audio_upload_providers.h
  providers/meeting/meeting_audio_upload_providers.cpp
)
# the import's list row and dialogs, hosted by the recordings page
target_sources(App PRIVATE
  pages/meeting/recording/widgets/meeting_recording_upload_dialogs.h
  pages/meeting/recording/widgets/meeting_recording_upload_dialogs.cpp
  pages/meeting/recording/widgets/recording_upload_list_row.h
  pages/meeting/recording/widgets/recording_upload_list_row.cpp
)
# the pending pane and its player card
target_sources(App PRIVATE
  pages/meeting/detail/meeting_detail_audio_card.h
  pages/meeting/detail/meeting_detail_audio_card.cpp
  pages/meeting/recording/widgets/recording_pending_detail.h
  pages/meeting/recording/widgets/recording_pending_detail.cpp
)
