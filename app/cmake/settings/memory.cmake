# memory: the stored memories' fields and the memory panel of the settings
# with its list, detail, edit, delete and export; the memory import's job
# models and calls, and its panel with the sources, overlays and preview
target_sources(app_core PRIVATE
  services/settings/memory_import_models.h
  services/settings/memory_import_models.cpp
  services/settings/settings_extras_memory_import.cpp
  services/media/private_wav_upload.h
  services/media/private_wav_upload.cpp
  services/settings/user_memory_item.h
  services/settings/user_memory_item.cpp
)
target_sources(App PRIVATE
  pages/settings/memory/user_memory_panel.h
  pages/settings/memory/user_memory_panel.cpp
  pages/settings/memory/user_memory_panel_internal.h
  pages/settings/memory/user_memory_panel_views.cpp
  pages/settings/memory/memory_import_panel.h
  pages/settings/memory/memory_import_panel.cpp
  pages/settings/memory/memory_import_views.h
  pages/settings/memory/memory_import_views.cpp
  pages/settings/memory/memory_import_preview_list.h
  pages/settings/memory/memory_import_preview_list.cpp
)
