# chat composer: the text field and its keys, paste and undo, edit mode, the
# attachments and their uploads, the attachment tiles, the add menu with the
# connector side panel and its in-place authorisation, the round buttons and
# the page's dock, voice input with its recording bar and the
# level meter
target_sources(app_core PRIVATE
  utils/voiceprint_levels.h
  utils/voiceprint_levels.cpp
  services/chat/chat_dictation_session.h
  services/chat/chat_dictation_session.cpp
)
target_sources(App PRIVATE
  widgets/business/composer/attachment_menu_item.h
  widgets/business/composer/attachment_menu_item.cpp
  widgets/business/composer/chat_attachment_tiles.h
  widgets/business/composer/chat_attachment_tiles.cpp
  widgets/business/composer/chat_input.h
  widgets/business/composer/chat_input.cpp
  widgets/business/composer/chat_input_field.h
  widgets/business/composer/chat_input_attachments.cpp
  widgets/business/composer/chat_input_voice.cpp
  widgets/composite/nolk_voiceprint_waveform.h
  widgets/composite/nolk_voiceprint_waveform.cpp
  widgets/business/composer/composer_attachment_menu.h
  widgets/business/composer/composer_attachment_menu.cpp
  widgets/business/connectors/conversation_connector_panel.h
  widgets/business/connectors/conversation_connector_panel.cpp
  widgets/base/pressed_opacity_fade.h
  widgets/base/pressed_opacity_fade.cpp
  pages/chat/widgets/chat_composer_dock.h
  pages/chat/widgets/chat_composer_dock.cpp
)
