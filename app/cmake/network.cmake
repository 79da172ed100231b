# network: HTTP client, envelope, common headers, request logging, event
# streams, session guard and cross-window session loss
target_sources(app_core PRIVATE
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
  # server-sent-event framing of streamed bodies and the idle guard
  network/sse_frame_parser.h
  network/sse_frame_parser.cpp
  network/sse_idle_watchdog.h
  network/sse_idle_watchdog.cpp
  network/auth_session_requirement.h
  network/auth_session_requirement.cpp
  network/auth_session_interceptor.h
  network/auth_session_interceptor.cpp
  network/auth_session_guard.h
  network/auth_session_guard.cpp
  network/auth_session_bridge.h
  network/auth_session_bridge.cpp
  # the session's stored credentials, which the headers read
  network/user_session.h
  network/user_session.cpp
  network/auth_session_store.h
  network/auth_session_store.cpp
  # language tags and time zone for the headers; the proxy hook and
  # reachability evidence are placeholders until their areas land
  network/accept_language.h
  network/accept_language.cpp
  network/timezone_service.h
  network/timezone_service.cpp
  network/system_proxy_http_overrides.h
  network/system_proxy_http_overrides.cpp
  network/network_reachability.h
  network/network_reachability.cpp
)

# the account client and the auth service above the transport
target_sources(app_core PRIVATE
  services/core/api_service.h
  services/core/api_service.cpp
  services/auth/auth_service.h
  services/auth/auth_service.cpp
)
