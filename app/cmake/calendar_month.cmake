# calendar month and year views, and the chrome around the range views: the
# toolbar, the week strip, the period picker and the inspector's title bar
target_sources(App PRIVATE
  pages/calendar/month/calendar_month_layout.h
  pages/calendar/month/calendar_month_layout.cpp
  pages/calendar/month/calendar_month_view.h
  pages/calendar/month/calendar_month_view.cpp
  pages/calendar/month/calendar_overview_chrome.h
  pages/calendar/month/calendar_overview_chrome.cpp
)
