# private cloud storage: the quota overview and its number formats, the file
# groups with their kinds and deletion, and the open and download targets
target_sources(app_core PRIVATE
  services/cloud_storage/cloud_storage_overview.h
  services/cloud_storage/cloud_storage_overview.cpp
  services/cloud_storage/cloud_file_groups.h
  services/cloud_storage/cloud_file_groups.cpp
  services/cloud_storage/cloud_file_access.h
  services/cloud_storage/cloud_file_access.cpp
  providers/settings/cloud_storage_state.h
  providers/settings/cloud_storage_state.cpp
)
# the cloud storage panel of the settings: the usage card, the filter bar and
# the file rows with their actions
target_sources(App PRIVATE
  pages/settings/cloud/cloud_storage_views.h
  pages/settings/cloud/cloud_storage_views.cpp
  pages/settings/cloud/cloud_storage_panel.h
  pages/settings/cloud/cloud_storage_panel.cpp
)
