# libraries loaded on first use: what the first frame does not need (Qt
# Multimedia, Qt Positioning, QuaZip) lives beside libapp_core.so in a library
# of its own that app_core opens when a player, recorder, position or archive
# is first asked for; the areas add their sources and dependencies below
target_sources(app_core PRIVATE
  utils/app_module_loader.h
  utils/app_module_loader.cpp
)
target_link_libraries(app_core PRIVATE ${CMAKE_DL_LIBS})
foreach(module app_media app_location app_archive)
  nolk_add_library(${module} SHARED LAYER CORE)
  target_link_libraries(${module} PRIVATE app_core runtime)
  # Built with whatever runs the app, never linked: app_core opens it.
  add_dependencies(App ${module})
endforeach()
