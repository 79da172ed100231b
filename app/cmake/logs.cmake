# logs: the log file, diagnostics, crash reports, log export and clearing,
# and the views they open, as interfaces the views layer fills
target_sources(app_core PRIVATE
  services/core/format_desktop_log_time.h
  services/core/format_desktop_log_time.cpp
  services/core/desktop_log_file_listing.h
  services/core/desktop_log_file_listing.cpp
  services/core/desktop_log_file_lock.h
  services/core/desktop_log_file_lock.cpp
  services/core/desktop_log_file_sink.h
  services/core/desktop_log_file_sink.cpp
  services/core/desktop_log_line_buffer.h
  services/core/desktop_log_line_buffer.cpp
  services/core/desktop_runtime_diagnostics.h
  services/core/desktop_runtime_diagnostics.cpp
  services/core/desktop_crash_handler.h
  services/core/desktop_crash_handler.cpp
  services/core/desktop_crash_report_collector.h
  services/core/desktop_crash_report_collector.cpp
  services/core/desktop_toast_presenter.h
  services/core/desktop_toast_presenter.cpp
  services/core/desktop_confirm_dialog.h
  services/core/desktop_save_file_picker.h
  services/core/desktop_file_manager_reveal.h
  services/core/desktop_file_manager_reveal.cpp
  services/core/desktop_log_support.h
  services/core/desktop_log_support.cpp
  services/core/desktop_log_export.h
  services/core/desktop_log_export.cpp
  services/core/app_archive_module.h
  services/core/desktop_log_clear.h
  services/core/desktop_log_clear.cpp
)
# the file manager over D-Bus, the writer threads
target_link_libraries(app_core PRIVATE Qt6::DBus Qt6::Concurrent)
# export archives over QuaZip, in the archive library
find_package(QuaZip-Qt6 REQUIRED)
target_sources(app_archive PRIVATE services/core/desktop_log_zip_writer.cpp)
target_link_libraries(app_archive PRIVATE QuaZip::QuaZip)
