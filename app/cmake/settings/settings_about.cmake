# the About, Feedback and Data controls & privacy entries of the settings,
# the update gate over the main window and its prompts
target_sources(app_core PRIVATE
  providers/settings/feedback_settings_provider.h
  providers/settings/feedback_settings_provider.cpp
)
target_sources(App PRIVATE
  pages/settings/about/about_panel.h
  pages/settings/about/about_panel.cpp
  pages/settings/about/app_update_views.h
  pages/settings/about/app_update_views.cpp
  pages/settings/feedback/feedback_panel.h
  pages/settings/feedback/feedback_panel.cpp
  pages/settings/privacy/privacy_panel.h
  pages/settings/privacy/privacy_panel.cpp
)
