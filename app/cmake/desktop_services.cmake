# desktop services: utilities, permissions, location, analytics, update check, file picker
target_sources(app_core PRIVATE
  # utilities
  utils/open_external_url.h
  utils/open_external_url.cpp
  # agreement pages and links
  services/core/protocol_agreement.h
  services/core/protocol_agreement.cpp
  utils/desktop_computer_name.h
  utils/desktop_computer_name.cpp
  # permissions
  services/permissions/desktop_permissions.h
  services/permissions/desktop_permissions.cpp
  services/permissions/runtime_permissions.h
  services/permissions/runtime_permissions.cpp
  services/permissions/meeting_record_permissions.h
  services/permissions/meeting_record_permissions.cpp
  # location
  services/location/coord_transform.h
  services/location/coord_transform.cpp
  services/location/app_location_module.h
  services/location/desktop_geolocation.h
  services/location/desktop_geolocation.cpp
  services/location/location_service.h
  services/location/location_service.cpp
  services/location/user_location.h
  services/location/user_location.cpp
  services/location/user_location_service.h
  services/location/user_location_service.cpp
  # analytics
  services/analytics/desktop_analytics_service.h
  services/analytics/desktop_analytics_service.cpp
  services/analytics/business_analytics.h
  services/analytics/business_analytics.cpp
  # update check
  common/environment/app_distribution.h
  common/environment/app_distribution.cpp
  services/update/app_update_repository.h
  services/update/app_update_repository.cpp
  services/update/app_update_controller.h
  services/update/app_update_controller.cpp
  services/update/app_update_launcher.h
  services/update/app_update_launcher.cpp
  providers/settings/app_update_providers.h
  providers/settings/app_update_providers.cpp
  # file picker and the views services open
  services/core/desktop_file_picker.h
  services/core/desktop_file_picker.cpp
  services/core/desktop_views.h
  services/core/desktop_views.cpp
)
# positions come from GeoClue through QtPositioning, in the location library
find_package(Qt6 REQUIRED COMPONENTS Positioning)
target_sources(app_location PRIVATE
  services/location/position_source_error.h
  services/location/qt_desktop_geolocation.cpp
)
target_link_libraries(app_location PRIVATE Qt6::Positioning)

# the views: page views reported to analytics, desktop scrolling
target_sources(App PRIVATE
  app/desktop_analytics_navigator_observer.h
  app/desktop_analytics_navigator_observer.cpp
  widgets/desktop/nolk_desktop_scroll_behavior.h
  widgets/desktop/nolk_desktop_scroll_behavior.cpp
  widgets/desktop/nolk_desktop_pull_to_refresh.h
  widgets/desktop/nolk_desktop_pull_to_refresh.cpp
)
