# chat session: the chat page's headless session (its conversation, model,
# turns, stream handling and stop; paging, retry, regeneration, editing,
# deletion, feedback, share links and schedule cards) and the stand-ins of
# what it calls
target_sources(app_core PRIVATE
  models/chat/chat_messages_first_page_snapshot.h
  models/chat/chat_messages_first_page_snapshot.cpp
  providers/chat/chat_messages_first_page_notifier.h
  providers/chat/chat_messages_first_page_notifier.cpp
  providers/chat/chat_session_notifier.h
  providers/chat/chat_session_notifier.cpp
  providers/chat/chat_session_notifier_actions.cpp
)
