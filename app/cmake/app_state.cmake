# app-level state: the auth state and its session side effects, the per-user
# disk cache, the cached asynchronous state and its fingerprints, the app
# providers, the shared list models, the profile, settings, model catalogue,
# billing and connector holders, and the shell's quiet refreshes
target_sources(app_core PRIVATE
  # the per-user disk copy of list data
  services/cache/local_data_cache.h
  services/cache/local_data_cache.cpp
  providers/local_data_cache_provider.h
  providers/local_data_cache_provider.cpp
  # the disk-first load engine and its state holder
  providers/cached_data_controller.h
  providers/cached_data_controller.cpp
  providers/cached_async_notifier.h
  models/lists/list_fingerprints.h
  models/lists/list_fingerprints.cpp
  # the auth state, the app providers and what they call of unbuilt subsystems
  providers/auth_state_provider.h
  providers/auth_state_provider.cpp
  providers/app_providers.h
  providers/app_providers.cpp
  providers/app_state_seams.h
  services/push/silent_push_bus.h
  services/push/silent_push_bus.cpp
  providers/app_state_seams.cpp
  # the shared models, the recordings' first page and the item-view list models
  models/shared_model_json.h
  models/shared_model_json.cpp
  models/chat/conversation.h
  models/chat/conversation.cpp
  models/message_center_item.h
  models/message_center_item.cpp
  models/meeting/meeting_list_item.h
  models/meeting/meeting_list_item.cpp
  models/first_page_snapshot.h
  models/meeting/meeting_first_page_snapshot.h
  providers/meeting/meeting_list_first_page_notifier.h
  providers/meeting/meeting_list_first_page_notifier.cpp
  models/shared_list_model.h
  models/lists/shared_list_models.h
  models/lists/shared_list_models.cpp
  # quiet refreshes that share one request and signal only a change
  providers/quiet_async_notifier.h
  # the account menu's name and avatar
  utils/profile_avatar_url.h
  utils/profile_avatar_url.cpp
  services/settings/settings_service.h
  services/settings/settings_service.cpp
  providers/settings/user_profile_summary_provider.h
  providers/settings/user_profile_summary_provider.cpp
  # the remote settings: models, notification switches, personalisation, cloud capacity
  models/model_settings_models.h
  models/model_settings_models.cpp
  providers/settings/settings_providers.h
  providers/settings/settings_providers.cpp
  # the chat model menu
  models/chat/chat_model_catalog.h
  models/chat/chat_model_catalog.cpp
  providers/chat/chat_model_catalog_provider.h
  providers/chat/chat_model_catalog_provider.cpp
  # the connector apps
  services/connector/connector_api_service.h
  services/connector/connector_api_service.cpp
  providers/connector_providers.h
  providers/connector_providers.cpp
  # purchase, module and silent-push refreshes
  providers/shell_refresh.h
  providers/shell_refresh.cpp
  providers/silent_push_router.h
  providers/silent_push_router.cpp
)
# the disk cache's file work runs on a worker
target_link_libraries(app_core PRIVATE Qt6::Concurrent)
