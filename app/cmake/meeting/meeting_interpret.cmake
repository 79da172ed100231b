# selection analysis and whole-meeting translation: the two streamed meeting
# requests over one event-stream reader, and the record window's selection
# analysis controller
target_sources(app_core PRIVATE
  services/meeting/interpret/meeting_sse_event_stream.h
  services/meeting/interpret/meeting_sse_event_stream.cpp
  services/meeting/interpret/meeting_word_interpret_http_service.h
  services/meeting/interpret/meeting_word_interpret_http_service.cpp
  services/meeting/interpret/meeting_translate_http_service.h
  services/meeting/interpret/meeting_translate_http_service.cpp
  services/meeting/interpret/word_interpret_controller.h
  services/meeting/interpret/word_interpret_controller.cpp
)
# the selection analysis panel, docked or floating over the interpretation column
target_sources(App PRIVATE
  pages/meeting/record/interpret/meeting_loading_dots.h
  pages/meeting/record/interpret/meeting_loading_dots.cpp
  pages/meeting/record/interpret/meeting_word_interpret_panel.h
  pages/meeting/record/interpret/meeting_word_interpret_panel.cpp
)
