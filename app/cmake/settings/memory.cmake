# memory: the stored memories' fields and the memory panel of the settings
# with its list, detail, edit, delete and export
target_sources(app_core PRIVATE
  services/settings/user_memory_item.h
  services/settings/user_memory_item.cpp
)
target_sources(App PRIVATE
  pages/settings/memory/user_memory_panel.h
  pages/settings/memory/user_memory_panel.cpp
  pages/settings/memory/user_memory_panel_internal.h
  pages/settings/memory/user_memory_panel_views.cpp
)
