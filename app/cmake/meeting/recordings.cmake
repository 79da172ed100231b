# recordings list, audio import and meeting service
target_sources(app_core PRIVATE
  # the client of the meeting endpoints, and what it takes of the unbuilt template chooser
  services/meeting/recordings/meeting_service.h
  services/meeting/recordings/meeting_service.cpp
  services/meeting/recordings/meeting_service_request.h
  services/meeting/recordings/meeting_service_detail_operations.cpp
  # the recordings while the mock-data switch is on
  mock/meeting_mock.h
  mock/meeting_mock.cpp
  # the recordings page's filters, time texts and row texts
  services/meeting/recordings/recording_list_filter.h
  services/meeting/recordings/recording_list_filter.cpp
  services/meeting/recordings/recording_list_time.h
  services/meeting/recordings/recording_list_time.cpp
  services/push/meeting_silent_push.h
  services/push/meeting_silent_push.cpp
  # the recordings page's state, its list models, filter caches and processing poll
  providers/meeting/recording_meeting_list_model.h
  providers/meeting/recording_meeting_list_model.cpp
  providers/meeting/recording_page_state.h
  providers/meeting/recording_page_state.cpp
  providers/meeting/recording_filter_caches.h
  providers/meeting/recording_filter_caches.cpp
  providers/meeting/recording_processing_poll.h
  providers/meeting/recording_processing_poll.cpp
  services/meeting/meeting_record_launch_outcome.h
)
target_sources(App PRIVATE
  # the list's rows, filter menu, footer, section label and empty state
  pages/meeting/recording/widgets/recording_list_views.h
  pages/meeting/recording/widgets/recording_list_views.cpp
  # the recordings page and the shell's meeting section
  pages/meeting/recording/recording_page.h
  pages/meeting/recording/recording_page.cpp
  pages/meeting/recording/meeting_section.h
  pages/meeting/recording/meeting_section.cpp
)
