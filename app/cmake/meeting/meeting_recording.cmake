# live meeting recording: the guards of a running recording and the sleep inhibitor it holds
target_sources(app_core PRIVATE
  services/meeting/recording/desktop_recording_power_guard.h
  services/meeting/recording/desktop_recording_power_guard.cpp
  services/meeting/recording/desktop_sleep_inhibitor.h
  services/meeting/recording/desktop_sleep_inhibitor.cpp
  # the free space of the recording's disk and the silent microphone
  services/meeting/recording/meeting_local_storage_alert.h
  services/meeting/recording/meeting_local_storage_alert.cpp
  services/meeting/recording/meeting_disk_space_monitor.h
  services/meeting/recording/meeting_disk_space_monitor.cpp
  services/meeting/recording/low_volume_audio_monitor.h
  services/meeting/recording/low_volume_audio_monitor.cpp
  # the entry gate: the record window's signed-in session, then the points pre-check and its decision
  services/meeting/recording/meeting_gate_auth_session.h
  services/meeting/recording/meeting_gate_auth_session.cpp
  models/meeting/meeting_points_precheck_result.h
  models/meeting/meeting_points_precheck_result.cpp
  services/meeting/meeting_points_precheck_service.h
  services/meeting/meeting_points_precheck_service.cpp
  services/meeting/meeting_entry_points_gate.h
  services/meeting/meeting_entry_points_gate.cpp
)
target_link_libraries(app_core PRIVATE Qt6::Concurrent)
# the points gate's views: the insufficient dialog, the helper other screens
# ask before a recording or an import, and the billing screens it opens
target_sources(App PRIVATE
  pages/meeting/meeting_points_insufficient_dialog.h
  pages/meeting/meeting_points_insufficient_dialog.cpp
  pages/meeting/meeting_entry_points_ui.h
  pages/meeting/meeting_entry_points_ui.cpp
)
# the meeting WebSocket session: its client, the wire messages and the start-time text they carry
target_sources(app_core PRIVATE
  services/meeting/meeting_ws_messages.h
  services/meeting/meeting_ws_messages.cpp
  services/meeting/meeting_ws_client.h
  services/meeting/meeting_ws_client.cpp
  utils/format_segment_start_time.h
  utils/format_segment_start_time.cpp
)
# the record session: the page's state without its widgets, the speaker
# rename, the entry gate, the microphone and its change decision and the
# neighbours it stands in for
target_sources(app_core PRIVATE
  services/meeting/recording/meeting_record_page_state.h
  services/meeting/recording/meeting_record_page_state.cpp
  services/meeting/recording/meeting_record_page_stop.cpp
  services/meeting/recording/meeting_record_page_realtime.cpp
  services/meeting/recording/meeting_record_start_time.h
  services/meeting/recording/meeting_record_start_time.cpp
  services/meeting/recording/meeting_speaker_rename_manager.h
  services/meeting/recording/meeting_speaker_rename_manager.cpp
  services/meeting/recording/meeting_record_entry_gate.h
  services/meeting/recording/meeting_record_entry_gate.cpp
  services/meeting/recording/meeting_record_microphone.h
  services/meeting/recording/meeting_record_microphone.cpp
  services/meeting/recording/meeting_mic_device_change.h
  services/meeting/recording/meeting_mic_device_change.cpp
)
find_package(ICU REQUIRED COMPONENTS i18n)
target_link_libraries(app_core PRIVATE ICU::i18n)
# the live transcript: segments and their update rules, the timeline of
# network losses among them, the item model the record window draws and the
# repaint coalescer
target_sources(app_core PRIVATE
  models/meeting/meeting_segment.h
  models/meeting/meeting_segment.cpp
  services/meeting/recording/meeting_transcript_ws_update.h
  services/meeting/recording/meeting_transcript_ws_update.cpp
  services/meeting/recording/meeting_transcript_timeline_store.h
  services/meeting/recording/meeting_transcript_timeline_store.cpp
  services/meeting/recording/meeting_transcript_model.h
  services/meeting/recording/meeting_transcript_model.cpp
  services/meeting/recording/meeting_ui_refresh_coalescer.h
  services/meeting/recording/meeting_ui_refresh_coalescer.cpp
)
