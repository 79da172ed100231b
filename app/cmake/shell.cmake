# shell: the signed-in desktop shell and its sidebar
target_sources(App PRIVATE
  # the recent section: its header and the conversation list
  pages/shell/sidebar_conversation_list.h
  pages/shell/sidebar_conversation_list.cpp
)
