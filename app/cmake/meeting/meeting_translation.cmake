# the record window's live translation and real-time interpretation: the
# target languages and their preference, the switch controllers and the
# translation tab's segment filter
target_sources(app_core PRIVATE
  models/meeting/meeting_translation_turn_item.h
  services/meeting/translation/meeting_translation_language_prefs.h
  services/meeting/translation/meeting_translation_language_prefs.cpp
  services/meeting/translation/meeting_live_translation_controller.h
  services/meeting/translation/meeting_live_translation_controller.cpp
  services/meeting/translation/meeting_translation_tab_filter.h
  services/meeting/translation/meeting_translation_tab_filter.cpp
  services/meeting/translation/realtime_interpret_controller.h
  services/meeting/translation/realtime_interpret_controller.cpp
)
# the translation tab's bilingual column, its language dialog and the
# interpretation column, whose markdown md4c reads
target_sources(App PRIVATE
  pages/meeting/record/translation/meeting_clock_tween.h
  pages/meeting/record/translation/meeting_clock_tween.cpp
  pages/meeting/record/translation/meeting_interpret_markdown.h
  pages/meeting/record/translation/meeting_interpret_markdown.cpp
  pages/meeting/record/translation/meeting_desktop_interpret_column.h
  pages/meeting/record/translation/meeting_desktop_interpret_column.cpp
  pages/meeting/record/translation/meeting_live_translation_column.h
  pages/meeting/record/translation/meeting_live_translation_column.cpp
  pages/meeting/record/translation/meeting_translation_language_dialog.h
  pages/meeting/record/translation/meeting_translation_language_dialog.cpp
)
