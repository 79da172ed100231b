# network: HTTP client, envelope, common headers, request logging, session
# guard and cross-window session loss
target_sources(App PRIVATE
  network/api_http_types.h
  network/api_http_types.cpp
  network/api_http_config.h
  network/api_http_interceptor.h
  network/api_http_transport.h
  network/api_http_transport.cpp
  network/api_http_manager.h
  network/api_http_manager.cpp
  network/api_http_json.h
  network/api_http_json.cpp
  network/api_http_log_interceptor.h
  network/api_http_log_interceptor.cpp
  network/common_request_headers.h
  network/common_request_headers.cpp
  network/auth_session_requirement.h
  network/auth_session_requirement.cpp
  network/auth_session_interceptor.h
  network/auth_session_interceptor.cpp
  network/auth_session_guard.h
  network/auth_session_guard.cpp
  network/auth_session_bridge.h
  network/auth_session_bridge.cpp
  # language tags, time zone, account client; the proxy hook and
  # reachability evidence are placeholders until their areas land
  services/core/accept_language.h
  services/core/accept_language.cpp
  services/core/timezone_service.h
  services/core/timezone_service.cpp
  services/core/api_service.h
  services/core/api_service.cpp
  services/core/system_proxy_http_overrides.h
  services/core/system_proxy_http_overrides.cpp
  services/core/network_reachability.h
  services/core/network_reachability.cpp
  # session store, user session, auth service
  services/auth/user_session.h
  services/auth/user_session.cpp
  services/auth/auth_session_store.h
  services/auth/auth_session_store.cpp
  services/auth/auth_service.h
  services/auth/auth_service.cpp
)
target_link_libraries(App PRIVATE Qt6::Network)
