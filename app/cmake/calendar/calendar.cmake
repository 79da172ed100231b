# calendar data: the schedule model and its lenient JSON readers, the draft
# and its body, the focus backend's client and the schedule-card
# confirmation, the agenda loader with its weekly merge, and the stand-ins of
# the calendar account sync it reads
target_sources(app_core PRIVATE
  services/calendar/calendar_json.h
  services/calendar/calendar_json.cpp
  services/calendar/calendar_schedule.h
  services/calendar/calendar_schedule.cpp
  services/calendar/calendar_agenda.h
  services/calendar/calendar_agenda.cpp
  services/calendar/calendar_entry_draft.h
  services/calendar/calendar_entry_draft.cpp
  services/calendar_sync/calendar_sync_seams.h
  services/calendar_sync/calendar_sync_seams.cpp
  services/calendar/calendar_service.h
  services/calendar/calendar_service.cpp
  services/calendar/calendar_agenda_loader.h
  services/calendar/calendar_agenda_loader.cpp
  services/calendar/calendar_agenda_snapshot.h
  services/calendar/calendar_agenda_snapshot.cpp
  services/calendar/calendar_agenda_snapshot_text.cpp
  services/calendar/calendar_date_format.h
  services/calendar/calendar_date_format.cpp
  services/calendar/focus_card_service.h
  services/calendar/focus_card_service.cpp
  providers/calendar/calendar_display_preferences.h
  providers/calendar/calendar_display_preferences.cpp
  providers/calendar/calendar_agenda_providers.h
  providers/calendar/calendar_agenda_providers.cpp
)
