# chat: the conversation client, the sidebar's cached first page of the
# conversation list, the shared display texts and the conversation row
target_sources(app_core PRIVATE
  services/chat/conversation_service.h
  services/chat/conversation_service.cpp
  providers/sidebar_conversations_first_page_notifier.h
  providers/sidebar_conversations_first_page_notifier.cpp
  utils/display_helpers.h
  utils/display_helpers.cpp
)
target_sources(App PRIVATE
  widgets/business/conversation_tile.h
  widgets/business/conversation_tile.cpp
)
