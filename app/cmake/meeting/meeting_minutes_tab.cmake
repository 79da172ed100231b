# the minutes tab of the meeting detail: the read-only minutes blocks, the
# task due dates and the mind map's renderer
target_sources(app_core PRIVATE
  models/meeting/meeting_minutes_section_id.h
  services/meeting/minutes/meeting_minutes_read_blocks.h
  services/meeting/minutes/meeting_minutes_read_blocks.cpp
  services/meeting/minutes/meeting_template_note_markdown.h
  services/meeting/minutes/meeting_template_note_markdown.cpp
  services/meeting/minutes/meeting_minutes_task_due_at.h
  services/meeting/minutes/meeting_minutes_task_due_at.cpp
  services/meeting/meeting_mind_map_renderer.h
  services/meeting/meeting_mind_map_renderer.cpp
  utils/date_skeleton_format.h
  utils/date_skeleton_format.cpp
)
target_link_libraries(app_core PRIVATE Qt6::Concurrent)
# the read-only minutes views, the task row, the mind-map image and viewer, and the tab
target_sources(App PRIVATE
  widgets/business/meeting_minutes_table.h
  widgets/business/meeting_minutes_table.cpp
  widgets/business/meeting_minutes_markdown.h
  widgets/business/meeting_minutes_markdown.cpp
  widgets/business/meeting_todo_row.h
  widgets/business/meeting_todo_row.cpp
  widgets/business/meeting_mind_map_image.h
  widgets/business/meeting_mind_map_image.cpp
  pages/meeting/minutes/meeting_minutes_tab.h
  pages/meeting/minutes/meeting_minutes_tab.cpp
  pages/meeting/minutes/meeting_template_note_content.h
  pages/meeting/minutes/meeting_template_note_content.cpp
  pages/meeting/minutes/meeting_minutes_content.h
  pages/meeting/minutes/meeting_minutes_content.cpp
)
