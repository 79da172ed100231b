# libraries loaded on first use: what the first frame does not need (Qt
# Multimedia, Qt Positioning, QuaZip) lives beside libapp_core.so in a library
# of its own that app_core opens when a player, recorder, position or archive
# is first asked for, through the runtime's loader; the areas add their
# sources and dependencies below
foreach(module app_media app_location app_archive)
  nolk_add_module(${module} LAYER CORE LIBS app_core runtime BUILT_WITH App)
endforeach()
