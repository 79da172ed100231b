# media: object-store uploads with temporary credentials, resumable multipart
# parts, image normalising and the media file caches
target_sources(app_core PRIVATE
  services/media/chat_image_cache_service.cpp
  services/media/chat_image_cache_service.h
  services/media/chat_image_normalizer.cpp
  services/media/chat_image_normalizer.h
  services/media/desktop_camera_service.cpp
  services/media/desktop_camera_service.h
  services/media/file_preview_service.cpp
  services/media/file_preview_service.h
  services/media/media_disk_cache.cpp
  services/media/media_disk_cache.h
  services/media/oss_multipart_upload.cpp
  services/media/oss_multipart_upload.h
  services/media/oss_sts_credentials.cpp
  services/media/oss_sts_credentials.h
  services/media/oss_upload_error.h
  services/media/theme_background_cache_service.cpp
  services/media/theme_background_cache_service.h
  services/media/upload_service.cpp
  services/media/upload_service.h
)
target_link_libraries(app_core PRIVATE Qt6::Concurrent)
