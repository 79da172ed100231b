# login: the login page of the main window, its steps and flows
target_sources(App PRIVATE
  pages/login/login_page.h
  pages/login/login_page.cpp
  pages/login/login_page_parts.h
  pages/login/login_page_parts.cpp
)
# Until the market and the browser sign-in services land, throw-away stand-ins
# let the page build and its tests run (see the stand-ins' own comment).
if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/services/auth/desktop_web_sign_in.cpp)
  target_sources(App PRIVATE
    services/auth/app_market.h
    services/auth/desktop_web_sign_in.h
    ${CMAKE_SOURCE_DIR}/tests/views/login_page/sign_in_service_stand_ins.cpp
  )
endif()
