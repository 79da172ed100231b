# shell: the signed-in desktop shell of the main window, its sidebar and
# navigation views, account menu, notification bell and panel, the
# focus page; the message center client and its cached first
# page, and the push landing targets the shell applies
target_sources(app_core PRIVATE
  services/push/message_center_service.h
  services/push/message_center_service.cpp
  providers/message_center/message_center_providers.h
  providers/message_center/message_center_providers.cpp
  # where a push or a message-center item leads
  services/push/push_landing.h
  services/push/push_landing.cpp
  # readers of silent-push parameters
  services/push/silent_push_ui.h
  services/push/silent_push_ui.cpp
)
target_sources(App PRIVATE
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
  # the sidebar's destination tile, its count badge and hover label
  widgets/business/nav_destination_tile.h
  widgets/business/nav_destination_tile.cpp
  # the shell page, its sidebar header and new-recording button
  pages/shell/desktop_shell_page.h
  pages/shell/desktop_shell_page.cpp
  # the detected-meeting prompts: the poll of the conferencing apps and what each answer does
  pages/shell/desktop_shell_meeting_prompts.h
  pages/shell/desktop_shell_meeting_prompts.cpp
  pages/shell/sidebar_navigation_views.h
  pages/shell/sidebar_navigation_views.cpp
  # what the shell calls of modules not built yet
  pages/shell/shell_seams.h
  pages/shell/shell_seams.cpp
  # the focus module
  pages/focus/focus_page.h
  pages/focus/focus_page.cpp
)
