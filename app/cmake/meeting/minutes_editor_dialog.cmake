# the minutes editor dialog: the editable minutes and their save body, the
# clipboard in markdown, one undo over both section editors, the task rows,
# the title bar and toolbar, find and replace with its bar and highlights,
# the frame the minutes and template-note editors share,
# and the dialog that the detail page opens
target_sources(app_core PRIVATE
  services/meeting/minutes/meeting_minutes_editable_document.h
  services/meeting/minutes/meeting_minutes_editable_document.cpp
  services/meeting/minutes/meeting_minutes_clipboard_commands.h
  services/meeting/minutes/meeting_minutes_clipboard_commands.cpp
  providers/meeting/meeting_detail_minutes_edit.cpp
)
target_sources(App PRIVATE
  pages/meeting/minutes/editor/meeting_minutes_merged_undo_redo.h
  pages/meeting/minutes/editor/meeting_minutes_merged_undo_redo.cpp
  pages/meeting/minutes/editor/meeting_minutes_task_editor.h
  pages/meeting/minutes/editor/meeting_minutes_task_editor.cpp
  pages/meeting/minutes/editor/meeting_minutes_editor_header.h
  pages/meeting/minutes/editor/meeting_minutes_editor_header.cpp
  pages/meeting/minutes/editor/meeting_minutes_find_controller.h
  pages/meeting/minutes/editor/meeting_minutes_find_controller.cpp
  pages/meeting/minutes/editor/meeting_minutes_find_bar.h
  pages/meeting/minutes/editor/meeting_minutes_find_bar.cpp
  pages/meeting/minutes/editor/meeting_minutes_editor_chrome.h
  pages/meeting/minutes/editor/meeting_minutes_editor_chrome.cpp
  pages/meeting/minutes/editor/meeting_minutes_editor_dialog.h
  pages/meeting/minutes/editor/meeting_minutes_editor_dialog.cpp
)
