# login: the login page of the main window, its steps and flows
target_sources(App PRIVATE
  pages/login/login_page.h
  pages/login/login_page.cpp
  pages/login/login_page_parts.h
  pages/login/login_page_parts.cpp
)
