# schedule detail: the entry page's actions and the system-calendar write-back,
# the detail's plan (which cards, the time line, sizes, links) and the plain
# runs of its markdown
target_sources(app_core PRIVATE
  services/calendar/entry/calendar_entry_actions.h
  services/calendar/entry/calendar_entry_actions.cpp
  services/calendar/entry/schedule_detail_plan.h
  services/calendar/entry/schedule_detail_plan.cpp
  services/calendar/entry/schedule_markdown.h
  services/calendar/entry/schedule_markdown.cpp
  services/calendar/entry/schedule_link.h
  services/calendar/entry/schedule_link.cpp
)
# and its views: the cards, the detail with its replacement views, the entry page
target_sources(App PRIVATE
  pages/calendar/detail/schedule_markdown_text.h
  pages/calendar/detail/schedule_markdown_text.cpp
  pages/calendar/detail/schedule_detail_cards.h
  pages/calendar/detail/schedule_detail_cards.cpp
  pages/calendar/detail/calendar_entry_schedule_detail.h
  pages/calendar/detail/calendar_entry_schedule_detail.cpp
  pages/calendar/detail/calendar_entry_page.h
  pages/calendar/detail/calendar_entry_page.cpp
)
