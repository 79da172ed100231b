# message center: the notifications page, its state over the cached first
# page, and the list steps it shares with the benchmark
target_sources(app_core PRIVATE
  # merging pushed messages, day groups and row times
  services/push/message_center_list.h
  services/push/message_center_list.cpp
  providers/message_center/message_center_page_state.h
  providers/message_center/message_center_page_state.cpp
)
target_sources(App PRIVATE
  pages/message_center/message_center_page.h
  pages/message_center/message_center_page.cpp
)
