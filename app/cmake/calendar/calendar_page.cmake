# calendar page: its state (loading, silent updates, navigation) and the
# page with its toolbar, bodies, entry drawer and floating inspector
target_sources(app_core PRIVATE
  providers/calendar/calendar_view_range.h
  providers/calendar/calendar_view_range.cpp
  providers/calendar/calendar_page_state.h
  providers/calendar/calendar_page_state.cpp
)
target_sources(App PRIVATE
  pages/calendar/calendar_page_seams.h
  pages/calendar/calendar_page_seams.cpp
  pages/calendar/calendar_page.h
  pages/calendar/calendar_page.cpp
)
