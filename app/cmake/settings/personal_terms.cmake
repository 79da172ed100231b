# personal terms: the local check of a typed term, and the recognition,
# document extraction and batch save of the add-terms dialog; the
# transcription settings panel over them
target_sources(app_core PRIVATE
  services/personal_terms/personal_term_rules.h
  services/personal_terms/personal_term_rules.cpp
  services/personal_terms/personal_terms_repository.h
  services/personal_terms/personal_terms_repository.cpp
  services/personal_terms/term_file_extraction.h
  services/personal_terms/term_file_extraction.cpp
  services/personal_terms/term_file_extraction_controller.h
  services/personal_terms/term_file_extraction_controller.cpp
  services/personal_terms/add_personal_terms_controller.h
  services/personal_terms/add_personal_terms_controller.cpp
  services/personal_terms/transcription_settings_models.h
  services/personal_terms/transcription_settings_models.cpp
  services/personal_terms/transcription_settings_repository.h
  services/personal_terms/transcription_settings_repository.cpp
)
target_sources(App PRIVATE
  pages/personal_terms/add_personal_terms_dialog.h
  pages/personal_terms/add_personal_terms_dialog.cpp
  pages/personal_terms/add_personal_terms_file_tab.cpp
  pages/personal_terms/personal_terms_file_hooks.h
  pages/personal_terms/personal_terms_file_hooks.cpp
  pages/settings/transcription/transcription_settings_dialogs.h
  pages/settings/transcription/transcription_settings_dialogs.cpp
  pages/settings/transcription/transcription_settings_panel.h
  pages/settings/transcription/transcription_settings_panel.cpp
)
