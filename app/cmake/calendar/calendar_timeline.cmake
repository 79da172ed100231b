# calendar timeline: the hour grid's geometry, the lanes of overlapping
# events, their state and card style
target_sources(app_core PRIVATE
  services/calendar/calendar_timeline_layout.h
  services/calendar/calendar_timeline_layout.cpp
)
# and the views that paint them: the day agenda and the week grid, and the
# picture a calendar canvas keeps of what it painted
target_sources(App PRIVATE
  pages/calendar/widgets/calendar_timeline_view.h
  pages/calendar/widgets/calendar_timeline_view.cpp
  pages/calendar/widgets/calendar_paint_layer.h
  pages/calendar/widgets/calendar_paint_layer.cpp
)
