# start-up: environments and runtime configuration, developer-mode flag
target_sources(App PRIVATE
  common/environment/app_environment.h
  common/environment/app_environment.cpp
  common/environment/app_constant.h
  common/environment/app_constant.cpp
  pages/dev/nolk_dev_tools_unlock.h
  pages/dev/nolk_dev_tools_unlock.cpp
)
