# media: object-store uploads with temporary credentials, resumable multipart
# parts, image normalising, the media file caches and podcast playback
target_sources(app_core PRIVATE
  services/media/chat_image_cache_service.cpp
  services/media/chat_image_cache_service.h
  services/media/chat_image_normalizer.cpp
  services/media/chat_image_normalizer.h
  services/media/chat_podcast_playback_controller.cpp
  services/media/chat_podcast_playback_controller.h
  services/media/desktop_camera_service.cpp
  services/media/desktop_camera_service.h
  services/media/file_preview_service.cpp
  services/media/file_preview_service.h
  services/media/media_disk_cache.cpp
  services/media/media_disk_cache.h
  services/media/media_download_leftovers.cpp
  services/media/media_download_leftovers.h
  services/media/oss_multipart_upload.cpp
  services/media/oss_multipart_upload.h
  services/media/oss_sts_credentials.cpp
  services/media/oss_sts_credentials.h
  services/media/oss_upload_error.h
  services/media/private_wav_upload.cpp
  services/media/private_wav_upload.h
  services/media/theme_background_cache_service.cpp
  services/media/theme_background_cache_service.h
  services/media/upload_service.cpp
  services/media/upload_service.h
)
target_link_libraries(app_core PRIVATE Qt6::Concurrent)
# podcast playback over Qt Multimedia, in the media library
find_package(Qt6 6.4 REQUIRED COMPONENTS Multimedia)
target_sources(app_media PRIVATE
  services/media/app_media_module.cpp
  services/media/chat_podcast_media_player.cpp
  services/media/chat_podcast_media_player.h
  services/media/media_player_load_watch.cpp
  services/media/media_player_load_watch.h
)
target_sources(app_core PRIVATE services/media/app_media_module.h)
target_link_libraries(app_media PUBLIC Qt6::Multimedia)
# media views: the markdown preview page and the download's blocking spinner
target_sources(App PRIVATE
  widgets/media/file_preview_markdown_page.cpp
  widgets/media/file_preview_markdown_page.h
)
target_link_libraries(App PRIVATE Qt6::Concurrent)
