# system calendar: the client of the host's calendar channel, the sync format
# and its conversions, the operate service, the sync models, preferences and
# device id, the calendar-account endpoints and the system calendar's push pass
target_sources(app_core PRIVATE
  models/calendar/system_calendar_list_item.h
  models/calendar/system_calendar_list_item.cpp
  models/calendar/system_calendar_sync_models.h
  models/calendar/system_calendar_sync_models.cpp
  models/calendar/calendar_sync_models.h
  models/calendar/calendar_sync_models.cpp
  services/system_calendar/desktop_system_calendar_bridge.h
  services/system_calendar/desktop_system_calendar_bridge.cpp
  services/system_calendar/desktop_calendar_device_id.h
  services/system_calendar/desktop_calendar_device_id.cpp
  services/system_calendar/system_calendar_services.cpp
  services/system_calendar/system_calendar_event_converter.h
  services/system_calendar/system_calendar_event_converter.cpp
  services/system_calendar/system_calendar_operate_service.h
  services/system_calendar/system_calendar_operate_service.cpp
  services/system_calendar/calendar_sync_prefs.h
  services/system_calendar/calendar_sync_prefs.cpp
  services/calendar_sync/calendar_sync_repository.h
  services/calendar_sync/calendar_sync_repository.cpp
  services/calendar_sync/system_calendar_push_service.h
  services/calendar_sync/system_calendar_push_service.cpp
)
