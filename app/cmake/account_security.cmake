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
