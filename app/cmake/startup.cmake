# start-up: environments and runtime configuration, the developer-mode flag,
# the locale controller, the windows' controller and channel name, and the
# main window's meeting exit bridge with the record window manager
target_sources(app_core PRIVATE
  common/environment/app_environment.h
  common/environment/app_environment.cpp
  common/environment/app_constant.h
  common/environment/app_constant.cpp
  common/environment/nolk_dev_tools_unlock.h
  common/environment/nolk_dev_tools_unlock.cpp
  common/text/text_values.h
  common/text/json_text_form.h
  common/text/json_text_form.cpp
  common/text/ordered_json.h
  common/text/ordered_json.cpp
  services/meeting/meeting_window_arguments.h
  services/meeting/meeting_window_arguments.cpp
  services/meeting/meeting_multi_process_entry.h
  services/meeting/meeting_multi_process_entry.cpp
  services/meeting/window/meeting_multi_process_channel.h
  services/meeting/window/meeting_multi_process_channel.cpp
  services/meeting/window/meeting_record_window_manager.h
  services/meeting/window/meeting_record_window_manager.cpp
  services/meeting/window/meeting_record_exit_bridge.h
  services/meeting/window/meeting_record_exit_bridge.cpp
  services/meeting/window/meeting_app_group_files.h
  services/meeting/window/meeting_app_group_files.cpp
  services/meeting/window/meeting_log_bridges.h
  services/meeting/window/meeting_log_bridges.cpp
  # the conferencing apps' meeting windows, and the sync prompt's main-window side
  services/meeting/window/meeting_app_detector.h
  services/meeting/window/meeting_app_detector.cpp
  services/meeting/window/meeting_sync_prompt_window_manager.h
  services/meeting/window/meeting_sync_prompt_window_manager.cpp
  services/meeting/meeting_recording_compliance_store.h
  services/meeting/meeting_recording_compliance_store.cpp
  services/core/desktop_locale_controller.h
  services/core/desktop_locale_controller.cpp
  common/channels/channel_names.h
  services/window/nolk_desktop_window_controller.h
  services/window/nolk_desktop_window_controller.cpp
)

# start-up views: entry, bootstrap, root view and the seams to later
# subsystems; the window facade, display geometry and close guard; the
# keyboard focus guard and the Qt dialogs the services open
target_sources(App PRIVATE
  app/app_entry.h
  app/app_entry.cpp
  app/app_bootstrap_services.h
  app/app_bootstrap_services.cpp
  app/app_start_progress.h
  app/app_start_progress.cpp
  app/app_bootstrap.h
  app/app_bootstrap.cpp
  # the record window's and the meeting process's start-ups, its root view,
  # its exit; the consent and the launcher the main window's screens start a recording with
  app/meeting_record_sub_window_bootstrap.h
  app/meeting_record_sub_window_bootstrap.cpp
  pages/meeting/window/meeting_record_sub_window_app.h
  pages/meeting/window/meeting_record_sub_window_app.cpp
  pages/meeting/window/meeting_record_sub_window_exit_coordinator.h
  pages/meeting/window/meeting_record_sub_window_exit_coordinator.cpp
  pages/meeting/window/meeting_recording_compliance_dialog.h
  pages/meeting/window/meeting_recording_compliance_dialog.cpp
  pages/meeting/window/meeting_record_launcher.h
  pages/meeting/window/meeting_record_launcher.cpp
  # the sync-prompt window: its start-up, root view and panel
  app/meeting_sync_prompt_sub_window.h
  app/meeting_sync_prompt_sub_window.cpp
  pages/meeting/window/meeting_sync_prompt_app.h
  pages/meeting/window/meeting_sync_prompt_app.cpp
  app/nolk_desktop_app.h
  app/nolk_desktop_app.cpp
  widgets/desktop/nolk_desktop_window_display_options.h
  widgets/desktop/nolk_desktop_window_display_options.cpp
  widgets/desktop/nolk_desktop_window_facade.h
  widgets/desktop/nolk_desktop_window_facade.cpp
  widgets/desktop/nolk_desktop_window_close_guard.h
  widgets/desktop/nolk_desktop_window_close_guard.cpp
  widgets/base/desktop_key_sound.h
  widgets/base/desktop_key_sound.cpp
  widgets/desktop/desktop_qt_views.h
  widgets/desktop/desktop_qt_views.cpp
)
# the window icon, as a Qt resource under :/assets/ (uncompressed, as the
# design assets)
qt_add_resources(App nolk_assets
  PREFIX /assets
  BASE assets
  OPTIONS --no-compress
  FILES
    assets/icons/nolk.svg
)
target_link_libraries(App PRIVATE Qt6::Svg)
