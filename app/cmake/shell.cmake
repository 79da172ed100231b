# the desktop shell: the message center client and its cached first page,
# the sidebar's notification bell and panel
target_sources(app_core PRIVATE
  services/push/message_center_service.h
  services/push/message_center_service.cpp
  providers/message_center_providers.h
  providers/message_center_providers.cpp
)
target_sources(App PRIVATE
  pages/shell/sidebar_notification_button.h
  pages/shell/sidebar_notification_button.cpp
  pages/shell/sidebar_notification_panel.h
  pages/shell/sidebar_notification_panel.cpp
)
