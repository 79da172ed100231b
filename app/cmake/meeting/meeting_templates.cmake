# meeting templates and template notes: the catalogue, the detail page's
# template flow (submit, optimistic note, retry, note edit), the chooser and
# the template-note editor
target_sources(app_core PRIVATE
  models/meeting/meeting_template_catalog.h
  models/meeting/meeting_template_catalog.cpp
  providers/meeting/meeting_detail_template_notes.cpp
)
target_sources(App PRIVATE
  pages/meeting/minutes/meeting_template_chooser_dialog.h
  pages/meeting/minutes/meeting_template_chooser_dialog.cpp
  pages/meeting/minutes/meeting_template_note_editor_dialog.h
  pages/meeting/minutes/meeting_template_note_editor_dialog.cpp
)
