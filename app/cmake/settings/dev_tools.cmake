# developer tools: the environment badge and its panel over the main window,
# and the feature-test hub with the log tools
target_sources(App PRIVATE
  pages/dev/nolk_env_overlay.h
  pages/dev/nolk_env_overlay.cpp
  pages/dev/feature_test_page.h
  pages/dev/feature_test_page.cpp
  pages/dev/feature_test_meeting_detection_page.h
  pages/dev/feature_test_meeting_detection_page.cpp
  pages/dev/feature_test_kv_card.h
  pages/dev/feature_test_kv_card.cpp
  pages/dev/feature_test_user_info_page.h
  pages/dev/feature_test_user_info_page.cpp
  pages/dev/feature_test_permissions_page.h
  pages/dev/feature_test_permissions_page.cpp
  pages/dev/feature_test_location_page.h
  pages/dev/feature_test_location_page.cpp
  pages/dev/feature_test_wns_page.h
  pages/dev/feature_test_wns_page.cpp
)
