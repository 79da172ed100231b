# recordings list, audio import and meeting service
target_sources(app_core PRIVATE
  # the client of the meeting endpoints, and what it takes of the unbuilt detail page
  services/meeting/recordings/meeting_service.h
  services/meeting/recordings/meeting_service.cpp
  services/meeting/recordings/meeting_service_request.h
  services/meeting/recordings/meeting_service_detail_operations.cpp
  services/meeting/recordings/meeting_service_seams.h
  services/meeting/recordings/meeting_service_seams.cpp
  # the recordings while the mock-data switch is on
  mock/meeting_mock.h
  mock/meeting_mock.cpp
)
