# face-to-face translation: the translation socket and its messages, the
# bridge to the real-time audio engine (its native half is absent; the local
# demo gets an engine that joins at once), the utterance list, and the page
# the shell shows for "translation"
target_sources(app_core PRIVATE
  services/translation/translation_ws_messages.h
  services/translation/translation_ws_messages.cpp
  services/translation/translation_ws_client.h
  services/translation/translation_ws_client.cpp
  services/translation/translation_language.h
  services/translation/translation_language.cpp
  services/translation/translation_utterance_model.h
  services/translation/translation_utterance_model.cpp
  services/translation/ding_rtc_bridge.h
  services/translation/ding_rtc_bridge.cpp
  services/translation/ding_rtc_demo_bridge.h
  services/translation/ding_rtc_demo_bridge.cpp
  services/translation/ding_rtc_adapter.h
  services/translation/ding_rtc_adapter.cpp
)
target_sources(App PRIVATE
  pages/translation/translation_panel_view.h
  pages/translation/translation_panel_view.cpp
  pages/translation/face_to_face_translation_page.h
  pages/translation/face_to_face_translation_page.cpp
)
