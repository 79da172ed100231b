# settings: the extras client beside the settings service (both listed with
# the app state), the panel kit every settings panel and several dialogs use,
# and the settings page with its menu
target_sources(app_core PRIVATE
  services/settings/settings_extras_repository.h
  services/settings/settings_extras_repository.cpp
)
target_sources(App PRIVATE
  widgets/business/settings_panel_widgets.h
  widgets/business/settings_panel_widgets.cpp
)
target_sources(App PRIVATE
  pages/settings/account_menu_config.h
  pages/settings/account_menu_config.cpp
  pages/settings/appearance_page.h
  pages/settings/appearance_page.cpp
  pages/settings/settings_page.h
  pages/settings/settings_page.cpp
  pages/settings/panels/notification_panel.h
  pages/settings/panels/notification_panel.cpp
  pages/settings/panels/data_export_submit.h
  pages/settings/panels/data_export_submit.cpp
  pages/settings/panels/settings_panel_body.h
  pages/settings/panels/settings_panel_body.cpp
  pages/settings/panels/preferred_language_panel.h
  pages/settings/panels/preferred_language_panel.cpp
  pages/settings/panels/system_permissions_panel.h
  pages/settings/panels/system_permissions_panel.cpp
  # the panels of the entries that are not built yet
  pages/settings/panels/settings_panel_host.h
  pages/settings/panels/settings_stand_in_panel.h
  pages/settings/panels/settings_stand_in_panel.cpp
)
# the icons of the settings menu the shared set lacks
qt_add_resources(App nolk_settings_assets
  PREFIX /assets
  BASE assets
  OPTIONS --no-compress
  FILES
    assets/icons/nolk/sun-brief.svg
)
# account and security: the profile picture's upload, the data export's
# address check, the deletion's shop messages and confirmation text, and the
# account panel of the settings with its dialogs
target_sources(app_core PRIVATE
  services/settings/account_delete_check.h
  services/settings/account_delete_check.cpp
  services/settings/account_delete_confirmation.h
  services/settings/account_delete_confirmation.cpp
  providers/settings/profile_avatar_upload.h
  providers/settings/profile_avatar_upload.cpp
  services/settings/settings_data_export.h
  services/settings/settings_data_export.cpp
)
target_sources(App PRIVATE
  pages/settings/account/account_delete_dialogs.h
  pages/settings/account/account_delete_dialogs.cpp
  pages/settings/account/account_profile_dialogs.h
  pages/settings/account/account_profile_dialogs.cpp
  pages/settings/account/account_security_panel.h
  pages/settings/account/account_security_panel.cpp
  pages/settings/account/account_security_panel_delete.cpp
  pages/settings/account/account_security_panel_internal.h
)
