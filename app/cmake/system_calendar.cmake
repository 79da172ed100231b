# system calendar: the client of the host's calendar channel, the sync format
# and its conversions, the operate service, the sync models, preferences and
# device id, the calendar-account endpoints and the system calendar's push pass
target_sources(app_core PRIVATE
  models/system_calendar_list_item.h
  models/system_calendar_list_item.cpp
  models/system_calendar_sync_models.h
  models/system_calendar_sync_models.cpp
  models/calendar_sync_models.h
  models/calendar_sync_models.cpp
  services/calendar/desktop_system_calendar_bridge.h
  services/calendar/desktop_system_calendar_bridge.cpp
  services/calendar/desktop_calendar_device_id.h
  services/calendar/desktop_calendar_device_id.cpp
  services/calendar/system_calendar_services.cpp
  services/calendar/system_calendar_event_converter.h
  services/calendar/system_calendar_event_converter.cpp
  services/calendar/system_calendar_operate_service.h
  services/calendar/system_calendar_operate_service.cpp
  services/calendar/calendar_sync_prefs.h
  services/calendar/calendar_sync_prefs.cpp
  services/calendar/calendar_sync_repository.h
  services/calendar/calendar_sync_repository.cpp
  services/calendar/system_calendar_push_service.h
  services/calendar/system_calendar_push_service.cpp
)
