# shell: the desktop shell page and its sidebar, account menu, notification
# bell and panel, attachment menu row; the message center client and its
# cached first page
target_sources(app_core PRIVATE
  services/push/message_center_service.h
  services/push/message_center_service.cpp
  providers/message_center_providers.h
  providers/message_center_providers.cpp
)
target_sources(App PRIVATE
  pages/shell/attachment_menu_item.h
  pages/shell/attachment_menu_item.cpp
  pages/shell/sidebar_account_menu.h
  pages/shell/sidebar_account_menu.cpp
  pages/shell/sidebar_avatar.h
  pages/shell/sidebar_avatar.cpp
  pages/shell/sidebar_notification_button.h
  pages/shell/sidebar_notification_button.cpp
  pages/shell/sidebar_notification_panel.h
  pages/shell/sidebar_notification_panel.cpp
  # the cached round avatar of the user (also the window chrome's)
  widgets/business/nolk_cached_avatar.h
  widgets/business/nolk_cached_avatar.cpp
  # the recent section: its header and the conversation list
  pages/shell/sidebar_conversation_list.h
  pages/shell/sidebar_conversation_list.cpp
)
