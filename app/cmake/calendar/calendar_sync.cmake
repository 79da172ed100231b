# calendar sync: the calendar-account state, the Google and Outlook
# authorisation pollers and the notifier that holds the state
target_sources(app_core PRIVATE
  services/calendar_sync/calendar_sync_state.h
  services/calendar_sync/calendar_sync_state.cpp
  services/calendar_sync/calendar_oauth_pollers.h
  services/calendar_sync/calendar_oauth_pollers.cpp
)
target_sources(app_core PRIVATE
  providers/calendar/calendar_sync_notifier.h
  providers/calendar/calendar_sync_notifier.cpp
)
# the calendar settings dialog: the account rows, the selection dialogs and
# the display preferences
target_sources(App PRIVATE
  pages/settings/calendar/calendar_selection_dialogs.h
  pages/settings/calendar/calendar_selection_dialogs.cpp
  pages/settings/calendar/calendar_settings_page.h
  pages/settings/calendar/calendar_settings_page.cpp
)
