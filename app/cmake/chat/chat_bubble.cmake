# chat bubbles: the message bubble and a reply's block views (status, badges,
# cursor, thought, media, notice cards, connector status, sources)
target_sources(app_core PRIVATE
  models/connector_connection_status.h
  models/chat/chat_connector_status.h
  models/chat/chat_connector_status.cpp
)
target_sources(App PRIVATE
  widgets/business/chat_reply/chat_reply_text.h
  widgets/business/chat_reply/chat_reply_text.cpp
  widgets/business/chat_reply/chat_reply_status.h
  widgets/business/chat_reply/chat_reply_status.cpp
  widgets/business/chat_reply/chat_thought_section.h
  widgets/business/chat_reply/chat_thought_section.cpp
  widgets/business/chat_reply/chat_reply_notice_cards.h
  widgets/business/chat_reply/chat_reply_notice_cards.cpp
  widgets/business/chat_reply/chat_media_blocks.h
  widgets/business/chat_reply/chat_media_blocks.cpp
  widgets/business/chat_reply/chat_connector_status_block.h
  widgets/business/chat_reply/chat_connector_status_block.cpp
  widgets/business/chat_reply/chat_sources_panel.h
  widgets/business/chat_reply/chat_sources_panel.cpp
  widgets/business/chat_reply/chat_bubble.h
  widgets/business/chat_reply/chat_bubble.cpp
  widgets/business/chat_reply/chat_response_actions.h
  widgets/business/chat_reply/chat_response_actions.cpp
  widgets/business/chat_reply/chat_user_message.h
  widgets/business/chat_reply/chat_user_message.cpp
)
