# shell: the signed-in desktop shell of the main window, its sidebar and
# navigation views, the focus page, and the push landing targets it applies
target_sources(app_core PRIVATE
  # where a push or a message-center item leads
  services/push/push_landing.h
  services/push/push_landing.cpp
)
target_sources(App PRIVATE
  # the sidebar's destination tile, its count badge and hover label
  widgets/business/nav_destination_tile.h
  widgets/business/nav_destination_tile.cpp
  # the shell page, its sidebar header and new-recording button
  pages/shell/desktop_shell_page.h
  pages/shell/desktop_shell_page.cpp
  pages/shell/sidebar_navigation_views.h
  pages/shell/sidebar_navigation_views.cpp
  # what the shell calls of modules not built yet
  pages/shell/shell_seams.h
  pages/shell/shell_seams.cpp
  # the focus module
  pages/focus/focus_page.h
  pages/focus/focus_page.cpp
)
