# quick event composer: its values and the rules that keep start and end
# consistent, the save with the modify scope and the system calendar's
# write-back, the pickers' placement and grids
target_sources(app_core PRIVATE
  services/calendar/composer/calendar_event_composer_state.h
  services/calendar/composer/calendar_event_composer_state.cpp
  services/calendar/composer/calendar_event_composer_controller.h
  services/calendar/composer/calendar_event_composer_controller.cpp
  services/calendar/composer/calendar_composer_layout.h
  services/calendar/composer/calendar_composer_layout.cpp
)
# and its dialog: the body, the time, date and choice popovers, the scope dialog
target_sources(App PRIVATE
  pages/calendar/composer/calendar_composer_pickers.h
  pages/calendar/composer/calendar_composer_pickers.cpp
  pages/calendar/composer/calendar_event_composer.h
  pages/calendar/composer/calendar_event_composer.cpp
)
