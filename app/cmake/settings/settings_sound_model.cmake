# the Voice & sound and Models entries of the settings: the voiceprint and
# read-aloud voice cards with their previews, and the default model of each
# scenario with the plans that unlock the others
target_sources(App PRIVATE
  pages/settings/sound/sound_management_panel.h
  pages/settings/sound/sound_management_panel.cpp
  pages/settings/model/model_settings_panel.h
  pages/settings/model/model_settings_panel.cpp
)
