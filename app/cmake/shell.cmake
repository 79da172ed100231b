# shell: the desktop shell page and its sidebar, account menu and attachment menu row
target_sources(App PRIVATE
  pages/shell/attachment_menu_item.h
  pages/shell/attachment_menu_item.cpp
  pages/shell/sidebar_account_menu.h
  pages/shell/sidebar_account_menu.cpp
  pages/shell/sidebar_avatar.h
  pages/shell/sidebar_avatar.cpp
  # the cached round avatar of the user (also the window chrome's)
  widgets/business/nolk_cached_avatar.h
  widgets/business/nolk_cached_avatar.cpp
)
