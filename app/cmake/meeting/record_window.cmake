# the record window's views: the page over the session, its layout grid,
# top bar, blocking panel, dialogs and speaker confirmation bar
target_sources(App PRIVATE
  pages/meeting/record/meeting_record_desktop_layout.h
  pages/meeting/record/meeting_record_desktop_layout.cpp
  pages/meeting/record/meeting_record_wrap_layout.h
  pages/meeting/record/meeting_record_wrap_layout.cpp
  pages/meeting/record/meeting_record_desktop_top_bar.h
  pages/meeting/record/meeting_record_desktop_top_bar.cpp
  pages/meeting/record/meeting_record_blocking_panel.h
  pages/meeting/record/meeting_record_blocking_panel.cpp
  pages/meeting/record/meeting_record_dialogs.h
  pages/meeting/record/meeting_record_dialogs.cpp
  pages/meeting/record/meeting_speaker_confirmation_bar.h
  pages/meeting/record/meeting_speaker_confirmation_bar.cpp
  pages/meeting/record/meeting_record_page.h
  pages/meeting/record/meeting_record_page.cpp
  pages/meeting/record/meeting_record_columns.h
  pages/meeting/record/meeting_record_columns.cpp
)
