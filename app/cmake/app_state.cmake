# app-level state: the auth state and its session side effects, the per-user
# disk cache, the cached asynchronous state and its fingerprints, the app
# providers, and the shared list models
target_sources(app_core PRIVATE
  # the per-user disk copy of list data
  services/cache/local_data_cache.h
  services/cache/local_data_cache.cpp
  providers/cache/local_data_cache_provider.h
  # the disk-first load engine and its state holder
  providers/cache/cached_data_controller.h
  providers/cache/cached_data_controller.cpp
  providers/cache/cached_async_notifier.h
  utils/list_fingerprints.h
  utils/list_fingerprints.cpp
  # the auth state, the app providers and what they call of unbuilt subsystems
  providers/auth_state_provider.h
  providers/auth_state_provider.cpp
  providers/app_providers.h
  providers/app_providers.cpp
  providers/app_state_seams.h
  providers/app_state_seams.cpp
  # the shared models, the recordings' first page and the item-view list models
  models/shared_model_json.h
  models/shared_model_json.cpp
  models/conversation.h
  models/conversation.cpp
  models/message_center_item.h
  models/message_center_item.cpp
  services/meeting/meeting_list_item.h
  models/meeting_first_page_snapshot.h
  models/meeting_first_page_snapshot.cpp
  providers/meeting_list_first_page_notifier.h
  providers/meeting_list_first_page_notifier.cpp
  models/shared_list_model.h
  models/shared_list_models.h
  models/shared_list_models.cpp
)
# the disk cache's file work runs on a worker
target_link_libraries(app_core PRIVATE Qt6::Concurrent)
