# the record window's transcript: the selection rules, the toolbar's state
# and the follow-to-the-end rule, without widgets
target_sources(app_core PRIVATE
  services/meeting/recording/meeting_desktop_selection_toolbar_controller.h
  services/meeting/recording/meeting_desktop_selection_toolbar_controller.cpp
  services/meeting/recording/meeting_desktop_transcript_selection.h
  services/meeting/recording/meeting_desktop_transcript_selection.cpp
  services/meeting/recording/meeting_transcript_follow_state.h
  services/meeting/recording/meeting_transcript_follow_state.cpp
)
# the transcript column: the virtualised list of lines, its accessibility and the selection toolbar
target_sources(App PRIVATE
  pages/meeting/record/transcript/meeting_desktop_transcript_line.h
  pages/meeting/record/transcript/meeting_desktop_transcript_line.cpp
  pages/meeting/record/transcript/meeting_desktop_transcript_column.h
  pages/meeting/record/transcript/meeting_desktop_transcript_column.cpp
  pages/meeting/record/transcript/meeting_desktop_transcript_accessible.h
  pages/meeting/record/transcript/meeting_desktop_transcript_accessible.cpp
  pages/meeting/record/transcript/meeting_desktop_selection_toolbar.h
  pages/meeting/record/transcript/meeting_desktop_selection_toolbar.cpp
)
