# chat page: the page the shell shows for its home entry and its controller,
# the message list with its scroll manager, the model menu and the title,
# the new chat's greeting and the delete-reply prompt
target_sources(App PRIVATE
  pages/chat/chat_page.h
  pages/chat/chat_page.cpp
  pages/chat/widgets/chat_message_list.h
  pages/chat/widgets/chat_message_list.cpp
  pages/chat/widgets/chat_model_menu.h
  pages/chat/widgets/chat_model_menu.cpp
  pages/chat/widgets/chat_empty_greeting.h
  pages/chat/widgets/chat_empty_greeting.cpp
)
