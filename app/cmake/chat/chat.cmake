# chat: the conversation client, the sidebar's cached first page of the
# conversation list, the shared display texts and the conversation row; the
# message model with its attachments and composer rules, the streamed chat
# request and the merging of its events
target_sources(app_core PRIVATE
  models/chat/chat_attachment.h
  models/chat/chat_attachment.cpp
  models/chat/chat_composer_limits.h
  models/chat/chat_composer_limits.cpp
  models/chat/chat_content.h
  models/chat/chat_content.cpp
  models/chat/chat_message.h
  models/chat/chat_message.cpp
  models/chat/chat_stream_event.h
  models/chat/chat_stream_event.cpp
  services/chat/chat_service.h
  services/chat/chat_service.cpp
  services/chat/chat_stream_manager.h
  services/chat/chat_stream_manager.cpp
  services/chat/conversation_service.h
  services/chat/conversation_service.cpp
  providers/chat/sidebar_conversations_first_page_notifier.h
  providers/chat/sidebar_conversations_first_page_notifier.cpp
  utils/display_helpers.h
  utils/display_helpers.cpp
)
target_sources(App PRIVATE
  widgets/business/conversation_tile.h
  widgets/business/conversation_tile.cpp
)
