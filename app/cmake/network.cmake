# network: HTTP client, envelope, common headers, request logging, event
# streams, session guard and cross-window session loss, system proxy,
# connectivity, WebSocket
target_sources(app_core PRIVATE
  network/api_http_types.h
  network/api_http_types.cpp
  network/api_http_config.h
  network/api_http_interceptor.h
  network/api_http_transport.h
  network/api_http_transport.cpp
  # HTTP/1.1 on our own sockets: strict framing, kept connections, proxies
  network/api_http_wire.h
  network/http_syntax.h
  network/api_http_wire.cpp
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
  # language tags and time zone for the headers
  network/accept_language.h
  network/accept_language.cpp
  network/timezone_service.h
  network/timezone_service.cpp
  # the system proxy: settings and bypass rules, the desktop's settings
  # source, the engine's proxy hook and its refresh
  network/system_proxy_settings.h
  network/system_proxy_settings.cpp
  network/system_proxy_source.h
  network/system_proxy_source.cpp
  network/system_proxy_http_overrides.h
  network/system_proxy_http_overrides.cpp
  # reachability probe and evidence, the connectivity monitor and its providers
  network/network_reachability.h
  network/network_reachability.cpp
  network/connectivity_monitor.h
  network/connectivity_monitor.cpp
  providers/connectivity_providers.h
  providers/connectivity_providers.cpp
  # the one way to open a WebSocket
  network/nolk_web_socket.h
  network/nolk_web_socket.cpp
)
# WebSockets for the connector's callers
target_link_libraries(app_core PUBLIC Qt6::WebSockets)

# the account client and the auth service above the transport
target_sources(app_core PRIVATE
  services/core/api_service.h
  services/core/api_service.cpp
  services/auth/auth_service.h
  services/auth/auth_service.cpp
  # the login input rules
  services/auth/login_input_rules.h
  services/auth/login_input_rules.cpp
  # the market, the custom URL scheme and the bridge of opened return addresses
  services/auth/app_market.h
  services/auth/app_market.cpp
  services/auth/desktop_protocol_bridge.h
  services/auth/desktop_protocol_bridge.cpp
  # Google and Apple sign-in in the browser, and the platform's own (absent on Linux)
  services/auth/desktop_web_sign_in.h
  services/auth/desktop_web_sign_in.cpp
  services/auth/native_sign_in.h
  services/auth/native_sign_in.cpp
)
# The market this build is made for ("cn" or "domestic" for the domestic one);
# empty builds the overseas market.
set(NOLK_APP_MARKET "" CACHE STRING "The market of the build: empty, overseas, cn or domestic")
set_property(SOURCE services/auth/app_market.cpp APPEND PROPERTY COMPILE_DEFINITIONS "NOLK_APP_MARKET=\"${NOLK_APP_MARKET}\"")
