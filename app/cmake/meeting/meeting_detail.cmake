# meeting detail: the detail model and its loading, the minutes dialect, template notes and the hotword rules
target_sources(app_core PRIVATE
  # the detail model, its tolerant readers and its snapshot (the disk copy)
  models/meeting/meeting_detail_json.h
  models/meeting/meeting_detail_json.cpp
  models/meeting/meeting_detail.h
  models/meeting/meeting_detail.cpp
  models/meeting/meeting_detail_snapshot.h
  models/meeting/meeting_detail_snapshot.cpp
  models/meeting/meeting_feedback.h
  models/meeting/meeting_feedback.cpp
  models/meeting/meeting_template_note.h
  models/meeting/meeting_template_note.cpp
  # the minutes topics dialect and its tables (in models: the detail model reads them)
  models/meeting/meeting_minutes_table_data.h
  models/meeting/meeting_minutes_table_data.cpp
  models/meeting/meeting_minutes_topics_markdown.h
  models/meeting/meeting_minutes_topics_markdown.cpp
  services/meeting/minutes/meeting_minutes_markdown_normalize.h
  services/meeting/minutes/meeting_minutes_markdown_normalize.cpp
  # the hotword spelling rules
  services/meeting/detail/meeting_hotword_rules.h
  services/meeting/detail/meeting_hotword_rules.cpp
)
target_sources(app_core PRIVATE
  # the per-meeting detail holder over its disk copy, and the page's loading and generation poll
  providers/meeting/meeting_detail_notifier.h
  providers/meeting/meeting_detail_notifier.cpp
  providers/meeting/meeting_detail_page_state.h
  providers/meeting/meeting_detail_page_state.cpp
  # the client of the hotword extraction
  services/meeting/detail/meeting_hotword_repository.h
  services/meeting/detail/meeting_hotword_repository.cpp
  # the hotword extraction of one meeting: its phase, terms, choices and poll
  services/meeting/detail/meeting_hotword_controller.h
  services/meeting/detail/meeting_hotword_controller.cpp
)
# the detail page: its shell, header and more menu, tabs and their frames, the knowledge tab,
# the feedback prompt and the rename dialog
target_sources(App PRIVATE
  widgets/business/meeting_feedback_prompt.h
  widgets/business/meeting_feedback_prompt.cpp
  pages/meeting/detail/utils/meeting_detail_formatters.h
  pages/meeting/detail/utils/meeting_detail_formatters.cpp
  pages/meeting/detail/widgets/meeting_detail_artifact_shell.h
  pages/meeting/detail/widgets/meeting_detail_artifact_shell.cpp
  pages/meeting/detail/widgets/meeting_detail_knowledge_tab.h
  pages/meeting/detail/widgets/meeting_detail_knowledge_tab.cpp
  pages/meeting/detail/widgets/meeting_detail_header.h
  pages/meeting/detail/widgets/meeting_detail_header.cpp
  pages/meeting/detail/widgets/meeting_field_dialog_panel.h
  pages/meeting/detail/widgets/meeting_field_dialog_panel.cpp
  pages/meeting/detail/widgets/meeting_rename_dialog.h
  pages/meeting/detail/widgets/meeting_rename_dialog.cpp
  # the hotword dialog, its access gate and the page's binding of it
  pages/meeting/detail/widgets/meeting_hotword_dialog.h
  pages/meeting/detail/widgets/meeting_hotword_dialog.cpp
  pages/meeting/detail/meeting_detail_hotwords.h
  pages/meeting/detail/meeting_detail_hotwords.cpp
  pages/meeting/detail/meeting_detail_page.h
  pages/meeting/detail/meeting_detail_page.cpp
)
# the detail's playback of its recording, its transcript's play ranges and the speaker edits
target_sources(app_core PRIVATE
  utils/row_height_offsets.h
  providers/meeting/meeting_detail_playback.h
  providers/meeting/meeting_detail_playback.cpp
  services/meeting/detail/meeting_detail_transcript.h
  services/meeting/detail/meeting_detail_transcript.cpp
)
# the detail's transcript and real-time tabs, and the speaker editor
target_sources(App PRIVATE
  widgets/business/meeting_speaker_avatar.h
  widgets/business/meeting_speaker_avatar.cpp
  pages/meeting/detail/widgets/meeting_detail_transcript_tab.h
  pages/meeting/detail/widgets/meeting_detail_transcript_tab.cpp
  pages/meeting/detail/widgets/meeting_detail_realtime_tab.h
  pages/meeting/detail/widgets/meeting_detail_realtime_tab.cpp
  pages/meeting/detail/widgets/meeting_speaker_dialog.h
  pages/meeting/detail/widgets/meeting_speaker_dialog.cpp
  pages/meeting/detail/meeting_detail_playback_views.h
  pages/meeting/detail/meeting_detail_playback_views.cpp
)
