# calendar timeline: the hour grid's geometry, the lanes of overlapping
# events, their state and card style
target_sources(app_core PRIVATE
  services/calendar/calendar_timeline_layout.h
  services/calendar/calendar_timeline_layout.cpp
)
