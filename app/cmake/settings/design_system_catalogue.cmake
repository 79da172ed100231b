# developer tools: the design-system catalogue's taxonomy, with its texts as
# data under :/assets/dev/
target_sources(App PRIVATE
  pages/dev/design_system/design_system_taxonomy.h
  pages/dev/design_system/design_system_taxonomy.cpp
  pages/dev/design_system/design_system_blocks.h
  pages/dev/design_system/design_system_blocks.cpp
  pages/dev/design_system/design_system_colors.h
  pages/dev/design_system/design_system_colors.cpp
  pages/dev/design_system/design_system_typography.h
  pages/dev/design_system/design_system_typography.cpp
  pages/dev/design_system/design_system_interactive.h
  pages/dev/design_system/design_system_interactive.cpp
  pages/dev/design_system/design_system_foundations.h
  pages/dev/design_system/design_system_foundations.cpp
  pages/dev/design_system/design_system_overlays.h
  pages/dev/design_system/design_system_overlays.cpp
  pages/dev/design_system/design_system_specimens.h
  pages/dev/design_system/design_system_specimens.cpp
  pages/dev/design_system/design_system_page.h
  pages/dev/design_system/design_system_page.cpp
)
qt_add_resources(App nolk_design_system_catalogue
  PREFIX /assets
  BASE assets
  OPTIONS --no-compress
  FILES
    assets/dev/design_system_catalogue.json
)
