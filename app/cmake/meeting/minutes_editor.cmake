# minutes editor: the block editor's document over QTextDocument, its
# transactions, history and markdown, the one table of its block types, and
# the minutes codec and block commands over it
target_sources(app_core PRIVATE
  models/rich_text/rich_text_node.h
  models/rich_text/rich_text_node.cpp
  models/rich_text/rich_text_runs.h
  models/rich_text/rich_text_runs.cpp
  models/rich_text/rich_text_document.h
  models/rich_text/rich_text_document.cpp
  models/rich_text/rich_text_editor_state.h
  models/rich_text/rich_text_editor_state.cpp
  models/rich_text/rich_text_document_loader.h
  models/rich_text/rich_text_document_loader.cpp
  models/rich_text/rich_text_markdown.h
  models/rich_text/rich_text_markdown.cpp
  models/rich_text/rich_text_block_types.h
  models/rich_text/rich_text_block_types.cpp
  models/rich_text/rich_text_commands.h
  models/rich_text/rich_text_commands.cpp
  services/meeting/minutes/meeting_minutes_editor_codec.h
  services/meeting/minutes/meeting_minutes_editor_codec.cpp
  services/meeting/minutes/meeting_minutes_block_commands.h
  services/meeting/minutes/meeting_minutes_block_commands.cpp
  # tables: their commands, the chrome's interaction state and debug lines
  services/meeting/minutes/meeting_minutes_table_commands.h
  services/meeting/minutes/meeting_minutes_table_commands.cpp
  services/meeting/minutes/meeting_minutes_editor_table_interaction.h
  services/meeting/minutes/meeting_minutes_editor_table_interaction.cpp
  services/meeting/minutes/meeting_minutes_editor_table_geometry.h
  services/meeting/minutes/meeting_minutes_editor_table_geometry.cpp
  services/meeting/minutes/meeting_minutes_editor_table_log.h
  services/meeting/minutes/meeting_minutes_editor_table_log.cpp
)
target_sources(App PRIVATE
  # the editor's view: Qt's text editor whose changes go through transactions
  widgets/business/minutes_editor/rich_text_editor_widget.h
  widgets/business/minutes_editor/rich_text_editor_widget.cpp
  # a minutes section: the editor sized to its content, in the minutes look
  widgets/business/minutes_editor/meeting_minutes_editor_theme.h
  widgets/business/minutes_editor/meeting_minutes_editor_theme.cpp
  # its tables' look, stored layout, chrome, handles and line menu
  widgets/business/minutes_editor/meeting_minutes_editor_table.h
  widgets/business/minutes_editor/meeting_minutes_editor_table.cpp
  widgets/business/minutes_editor/meeting_minutes_editor_section_editor.h
  widgets/business/minutes_editor/meeting_minutes_editor_section_editor.cpp
  widgets/business/minutes_editor/meeting_minutes_editor_debug_log.h
  widgets/business/minutes_editor/meeting_minutes_editor_debug_log.cpp
)
