# start-up: environments and runtime configuration, developer-mode flag
target_sources(App PRIVATE
  common/environment/app_environment.h
  common/environment/app_environment.cpp
  common/environment/app_constant.h
  common/environment/app_constant.cpp
  pages/dev/nolk_dev_tools_unlock.h
  pages/dev/nolk_dev_tools_unlock.cpp
)
# start-up: main bootstrap, root view and the seams to later subsystems
# (app/app_entry.* is listed in app/CMakeLists.txt)
target_sources(App PRIVATE
  app/app_bootstrap_services.h
  services/meeting/meeting_window_arguments.h
  services/meeting/meeting_window_arguments.cpp
  app/app_bootstrap_services.cpp
  app/app_start_progress.h
  app/app_start_progress.cpp
  app/app_bootstrap.h
  app/app_bootstrap.cpp
  app/nolk_desktop_app.h
  app/nolk_desktop_app.cpp
)
# start-up: window facade, display geometry, controller, channel and close guard
target_sources(App PRIVATE
  services/window/nolk_desktop_window_display_options.h
  services/window/nolk_desktop_window_display_options.cpp
  services/window/main_window_channel_name.h
  services/window/nolk_desktop_window_facade.h
  services/window/nolk_desktop_window_facade.cpp
  services/window/nolk_desktop_window_controller.h
  services/window/nolk_desktop_window_controller.cpp
  services/window/nolk_desktop_window_close_guard.h
  services/window/nolk_desktop_window_close_guard.cpp
)
# start-up: locale controller and bridge, keyboard focus guard
target_sources(App PRIVATE
  services/core/desktop_locale_controller.h
  services/core/desktop_locale_controller.cpp
  services/core/desktop_key_sound.h
  services/core/desktop_key_sound.cpp
)
