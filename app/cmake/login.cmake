# login: the login page of the main window, its steps and flows
target_sources(App PRIVATE
  pages/login/login_page.h
  pages/login/login_page.cpp
  pages/login/login_page_parts.h
  pages/login/login_page_parts.cpp
)
# the login page's flows, without its widgets
target_sources(app_core PRIVATE
  services/auth/login_page_controller.h
  services/auth/login_page_controller.cpp
)
