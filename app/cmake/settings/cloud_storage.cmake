# private cloud storage: the quota overview and its number formats, the file
# groups with their kinds and deletion, and the open and download targets
target_sources(app_core PRIVATE
  services/cloud_storage/cloud_storage_overview.h
  services/cloud_storage/cloud_storage_overview.cpp
  services/cloud_storage/cloud_file_groups.h
  services/cloud_storage/cloud_file_groups.cpp
  services/cloud_storage/cloud_file_access.h
  services/cloud_storage/cloud_file_access.cpp
)
